// The list-of-hosts screen opened as the player opens it, against a master server played by the test
// on a loopback socket: the list arriving in chunks, a chunk announcing more hosts than the first one
// did, an empty list, and the sizes of the room's chat packets.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/bytes.h"
#include "core/textutil.h"
#include "net/host_list.h"
#include "net/master_link.h"
#include "net/meeting_room.h"
#include "screens/meeting_room.h"
#include "tests/net/peer_process.h"
#include "tests/screens/menu_fixture.h"
#include "ui/line_edit.h"
#include "ui/message.h"

namespace kvz {
namespace {

using test::NowMs;

// The master's side of the link: one listener on loopback, one accepted link, NetPackets both ways.
struct FakeMaster {
  int listener = -1, link = -1;
  int port = 0;
  std::vector<uint8_t> in;
  FakeMaster() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port = ntohs(a.sin_port);
    fcntl(listener, F_SETFL, O_NONBLOCK);
  }
  ~FakeMaster() {
    if (link >= 0) close(link);
    if (listener >= 0) close(listener);
  }
  // Reads what has come; the packets received whole.
  std::vector<std::vector<uint8_t>> Poll() {
    if (link < 0) {
      link = accept(listener, nullptr, nullptr);
      if (link >= 0) fcntl(link, F_SETFL, O_NONBLOCK);
    }
    uint8_t b[1024];
    for (ssize_t n; link >= 0 && (n = recv(link, b, sizeof b, 0)) > 0;) in.insert(in.end(), b, b + n);
    std::vector<std::vector<uint8_t>> packets;
    while (!in.empty() && in.size() >= size_t(in[0]) + 1) {
      packets.emplace_back(in.begin() + 1, in.begin() + 1 + in[0]);
      in.erase(in.begin(), in.begin() + 1 + in[0]);
    }
    return packets;
  }
  void Send(const std::vector<uint8_t>& p) {
    std::vector<uint8_t> b{uint8_t(p.size())};
    b.insert(b.end(), p.begin(), p.end());
    ASSERT_EQ(send(link, b.data(), b.size(), 0), ssize_t(b.size()));
  }
};

// A chunk of the list: `left` hosts to come, ports from firstPort on, on a loopback address where
// nothing listens (the check finds no reply).
std::vector<uint8_t> Chunk(int left, int firstPort) {
  std::vector<uint8_t> c(116);
  PutLe16(c.data(), uint16_t(left));
  c[2] = 4;
  for (int i = 0; i < 16 && i < left; ++i) {
    c[20 + 4 * i] = 127, c[23 + 4 * i] = 1;
    PutLe16(c.data() + 84 + 2 * i, uint16_t(firstPort + i));
  }
  return c;
}

class MeetingRoomTest : public test::MenuTest {
 protected:
  FakeMaster master;
  std::vector<std::vector<uint8_t>> hellos, others;

  void SetUp() override {
    MenuTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_GT(master.port, 0);
    CopyText(g_masterHost, "127.0.0.1", sizeof g_masterHost);
    g_masterPort = master.port;
    CopyText(g_userName, "Player", sizeof g_userName);
    ASSERT_TRUE(FramesUntil([&] { return MenuShown(); }));
    ASSERT_TRUE(ClickText(Tx("3a_mpselect")));
    Frame();
    ASSERT_TRUE(ClickText(Tx("3a_dispgame")));
  }
  // Frames with the real clock moving until done; the master's hellos are gathered.
  template <typename Pred>
  bool Until(Pred done, uint64_t ms = 15000) {
    const uint64_t end = NowMs() + ms;
    for (;;) {
      for (auto& p : master.Poll()) (p.size() == kHelloBytes ? hellos : others).push_back(p);
      if (done()) return true;
      if (NowMs() > end) return false;
      Frame();
      usleep(5000);
    }
  }
  int State() const { return g_meetingRoom ? g_meetingRoom->state : -1; }
};

TEST_F(MeetingRoomTest, AListOfFortyHostsArrivesInThreeChunksAndIsChecked) {
  // Each chunk is asked for with the host-list hello.
  const int ports[3] = {30000, 30016, 30032};
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(Until([&] { return int(hellos.size()) == k + 1; })) << k;
    EXPECT_EQ(hellos[size_t(k)][6] & 15, kMasterHostList);
    master.Send(Chunk(40 - 16 * k, ports[k]));
  }
  ASSERT_TRUE(Until([&] { return State() == kMeetList; }, 60000)) << State();
  EXPECT_EQ(g_meetingRoom->hostTotal, 40);
  EXPECT_EQ(g_meetingRoom->hostsReceived, 40);
  ASSERT_EQ(g_meetingRoom->masterList.size(), 40u);
  EXPECT_EQ(g_meetingRoom->masterList[39].port, 30032 + 7);
  // Nothing answers on those ports: every host is counted without a reply, none is listed.
  EXPECT_EQ(g_hostLists.noReply, 40);
  EXPECT_TRUE(g_hostLists.shown.empty());
  EXPECT_EQ(g_meetingRoom->racers, 4);
  Frame();
  char status[160];
  std::snprintf(status, sizeof status, Tx("3a_end_stat"), 0, 40, 0, "");
  EXPECT_TRUE(Shows(status)) << status;
}

TEST_F(MeetingRoomTest, AChunkAnnouncingMoreHostsThanTheFirstIsRefused) {
  ASSERT_TRUE(Until([&] { return hellos.size() == 1; }));
  master.Send(Chunk(20, 30000));
  ASSERT_TRUE(Until([&] { return hellos.size() == 2; }));
  // Four hosts are left to come, the chunk claims twenty.
  master.Send(Chunk(20, 30016));
  ASSERT_TRUE(Until([&] { return Shows(Tx("3a_unexsrvr")); }));
  EXPECT_EQ(g_meetingRoom->hostsReceived, 16);
  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  EXPECT_TRUE(Until([&] { return g_meetingRoom == nullptr; }, 5000));
  EXPECT_TRUE(Shows(Tx("3a_dispgame")));
}

TEST_F(MeetingRoomTest, AnEmptyListIsShownAtOnce) {
  ASSERT_TRUE(Until([&] { return hellos.size() == 1; }));
  master.Send(Chunk(0, 0));
  ASSERT_TRUE(Until([&] { return State() == kMeetList; }, 5000));
  Frame();
  char status[160];
  std::snprintf(status, sizeof status, Tx("3a_end_stat"), 0, 0, 0, "");
  EXPECT_TRUE(Shows(status)) << status;
}

// Outside the room "H" shows the lines that have left the screen, and hides them again.
TEST_F(MeetingRoomTest, TheHistoryKeyShowsTheOlderMessageLines) {
  ASSERT_TRUE(Until([&] { return hellos.size() == 1; }));
  master.Send(Chunk(0, 0));
  ASSERT_TRUE(Until([&] { return State() == kMeetList; }, 5000));
  for (int i = 0; i < 4; ++i) AddInfoMessage("An older line that has left the screen");
  // The lines leave the screen for the history as they do when they expire.
  ClearMessages();
  Frame();
  const auto lit = [&] { return BrightIn(Screenshot(), -1.0f, -0.9f, -0.3f, -0.3f); };
  const int hidden = lit();
  Type("h");
  EXPECT_TRUE(g_showMessageHistory);
  const int shown = lit();
  Type("h");
  const int hiddenAgain = lit();
  EXPECT_GT(shown, 2 * hidden + 100) << hidden << " " << shown;
  EXPECT_LT(hiddenAgain, shown / 2) << hiddenAgain << " " << shown;
}

TEST_F(MeetingRoomTest, ChatLinesGoInPacketsSizedToTheirText) {
  ASSERT_TRUE(Until([&] { return hellos.size() == 1; }));
  master.Send(Chunk(0, 0));
  ASSERT_TRUE(Until([&] { return State() == kMeetList; }, 5000));
  // Into the room: a new link with the room's hello; the master lists the player alone.
  ::close(master.link);
  master.link = -1;
  master.in.clear();
  const std::string room = std::string(Tx("3b_meetroom")) + " (4)";
  ASSERT_TRUE(ClickText(room.c_str())) << room;
  ASSERT_TRUE(Until([&] { return hellos.size() == 2; }));
  EXPECT_EQ(hellos[1][6] & 15, kMasterLobby);
  std::vector<uint8_t> users(132);
  PutLe32(users.data() + 4, 55);
  master.Send(users);
  ASSERT_TRUE(Until([&] { return CanChat(g_meetingRoom); }, 5000));
  const struct {
    size_t length;
    size_t packet;
  } cases[] = {{23, 28}, {24, 68}, {63, 68}, {64, 100}, {95, 100}};
  for (const auto& c : cases) {
    g_meetingRoom->lastChat = 0;
    const std::string text(c.length, 'x');
    Type((text + "\r").c_str());
    std::vector<uint8_t> got;
    ASSERT_TRUE(Until([&] {
      for (auto& p : others)
        if (p.size() != 8) got = p;  // name requests aside
      others.clear();
      return !got.empty();
    }, 5000)) << c.length;
    EXPECT_EQ(got.size(), c.packet) << c.length;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data() + 4)), text);
  }
  // Lines within a second of the last one sent are dropped.
  Type("again\r");
  Type("again\r");
  others.clear();
  Until([] { return false; }, 300);
  int lines = 0;
  for (auto& p : others) lines += p.size() == 28;
  EXPECT_EQ(lines, 0);
}

}  // namespace
}  // namespace kvz
