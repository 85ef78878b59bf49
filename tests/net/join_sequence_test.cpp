// The guest's join as the join screen runs it, frame by frame: a host that never answers the connect is
// given up at the join's limit while the frames go on, and a late connection is never added; a
// local-network join to an outside address is refused before anything is sent.
#include "net/client_connect.h"
#include "net/join_sequence.h"
#include "tests/net/net_fixture.h"

namespace kvz::test {
namespace {

struct JoinSequenceTest : NetTest {
  void TearDown() override {
    CancelJoinSequence();
    NetTest::TearDown();
  }
};

TEST_F(JoinSequenceTest, AConnectThatIsNeverAnsweredIsGivenUpWhileTheFramesGoOn) {
  // A listening socket whose queue is full and that never accepts: the connect is never answered.
  const int listener = platform::OpenTcpSocket();
  platform::NetAddress host{0x7F000001u, 0};
  ASSERT_TRUE(platform::BindSocket(listener, host) && platform::ListenSocket(listener, 0) &&
              platform::LocalAddress(listener, &host));
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) fillers.push_back(platform::StartTcpConnect(host));
  platform::SleepMs(50);
  char port[8];
  std::snprintf(port, sizeof port, "%u", unsigned(host.port));
  ASSERT_TRUE(StartJoinToAddress(nullptr, "127.0.0.1", port, ""));
  const uint32_t begin = platform::TimeMs();
  int frames = 0;
  while (g_join.state != kJsForm && platform::TimeMs() - begin < 20000) {
    UpdateJoin(nullptr);
    ++frames;
    platform::SleepMs(5);
  }
  EXPECT_EQ(g_join.state, kJsForm);
  EXPECT_STREQ(g_join.message, "Connect timed out");
  // A frame every few milliseconds all along: nothing waited for the connect.
  EXPECT_GT(frames, int(kJoinConnectLimitMs / 5 / 4));
  // The thread ends by itself and adds nothing.
  for (int i = 0; i < 200 && BusyThreadSlots() > 0; ++i) platform::SleepMs(10);
  EXPECT_EQ(BusyThreadSlots(), 0);
  EXPECT_EQ(ConnectionsInUse(), 0);
  for (int s : fillers) platform::CloseSocket(s);
  platform::CloseSocket(listener);
}

TEST_F(JoinSequenceTest, ALocalNetworkJoinNeedsALocalNetworkAddress) {
  EXPECT_FALSE(StartJoinToAddress(nullptr, "8.8.8.8", "53392", ""));
  EXPECT_STREQ(g_join.message, "You must enter a valid local network IP address");
  EXPECT_FALSE(g_net.open);
  EXPECT_EQ(BusyThreadSlots(), 0);
}

}  // namespace
}  // namespace kvz::test
