// The registered host's master link in a session: keep-alive and time-out on a silent link, the
// randomised back-off of the reconnections with its long tail, and the master's packets.
#include "tests/net/net_fixture.h"

#include "core/bytes.h"
#include "net/master_link.h"
#include "net/master_link_session.h"
#include "net/session_callees.h"
#include "net/session_rules.h"
#include "screens/online_screens.h"

namespace kvz::test {
namespace {

std::vector<std::string> g_commands;

struct MasterLinkSessionTest : NetTest {
  std::unique_ptr<SocketPair> master;
  SessionCallees saved = g_sessionCallees;

  void SetUp() override {
    NetTest::SetUp();
    g_commands.clear();
    g_sessionCallees.executeHostCommand = [](const char* text, int, char*) {
      g_commands.emplace_back(text);
      return 1;
    };
    Session(3, 0, true);
    for (int n = 1; n < 3; ++n) Link(n - 1, n);
    g_net.admission.masterMode = 1;
    g_masterSession = MasterSessionLink{};
    g_masterClosedByButton = 0;
    g_timeNow = 5000000;
    g_frameTime = 1000;
  }
  void TearDown() override {
    CloseMasterConnection();
    // A registration started by a test ends before the next test (no master host is set).
    for (int i = 0; i < 500 && g_registrationBusy.load(); ++i) platform::SleepMs(2);
    master.reset();
    g_sessionCallees = saved;
    NetTest::TearDown();
  }
  void Open() {
    master = std::make_unique<SocketPair>();
    g_masterLink.socket = master->near;
    g_masterConnected.store(1);
  }
  void FromMaster(std::vector<uint8_t> packet) {
    packet.insert(packet.begin(), uint8_t(packet.size()));
    platform::SendBytes(master->far, packet.data(), int(packet.size()));
    // Every packet clears the keep-alive flag: a mark that no keep-alive is due shows its arrival.
    g_masterSession.keepAliveSent = 2;
    for (int i = 0; i < 200 && g_masterSession.keepAliveSent == 2; ++i) {
      PollMasterLink();
      if (g_masterSession.keepAliveSent == 2) platform::SleepMs(1);
    }
  }
  static void WaitForRegistration() {
    for (int i = 0; i < 1000 && g_registrationBusy.load(); ++i) platform::SleepMs(1);
  }
};

TEST_F(MasterLinkSessionTest, ASilentLinkGetsOneKeepAliveAndClosesAfterTwoMinutes) {
  Open();
  for (int s = 1; s < 80; ++s) PollMasterLink();
  const auto first = Packets(master->Drain());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(first[0].data()), "HIP");
  PollMasterLink();
  PollMasterLink();
  EXPECT_EQ(master->Drain(), (std::vector<uint8_t>{1, 0})) << "one keep-alive for the silent period";
  // A packet from the master starts the period again (its poll counts the first second).
  FromMaster({0});
  for (int s = 1; s < 81; ++s) PollMasterLink();
  EXPECT_EQ(master->Drain(), (std::vector<uint8_t>{1, 0}));
  for (int s = 81; s < 119; ++s) PollMasterLink();
  EXPECT_TRUE(g_masterConnected.load());
  PollMasterLink();
  EXPECT_FALSE(g_masterConnected.load());
  // The loss starts the short back-off: 30 to 90 s.
  EXPECT_EQ(g_masterSession.reconnections, 0);
  const int32_t wait = int32_t(g_masterSession.nextReconnect - g_timeNow);
  EXPECT_GE(wait, 30000);
  EXPECT_LE(wait, 90000);
}

TEST_F(MasterLinkSessionTest, ReconnectionsBackOffInStepsAndStopAfterFourHundred) {
  g_masterSession.nextReconnect = g_timeNow;
  std::vector<int32_t> waits;
  for (int attempt = 1; attempt <= 401; ++attempt) {
    PollMasterLink();
    WaitForRegistration();
    waits.push_back(int32_t(g_masterSession.nextReconnect - g_timeNow));
    g_timeNow = g_masterSession.nextReconnect;
  }
  EXPECT_EQ(g_masterSession.reconnections, kMostReconnections);
  struct Band {
    int first, last;
    int32_t base;
  };
  for (const Band& b : {Band{1, 10, 60000}, Band{11, 20, 300000}, Band{21, 60, 1200000}, Band{61, 400, 3600000}})
    for (int a = b.first; a <= b.last; ++a) {
      EXPECT_GE(waits[size_t(a - 1)], b.base / 2) << a;
      EXPECT_LT(waits[size_t(a - 1)], b.base + b.base / 2) << a;
    }
  // The 401st is no attempt: an hour later the loss is told again.
  EXPECT_EQ(waits[400], 3600000);
  EXPECT_TRUE(Saw("Lost connection to master server"));
}

// The host screen's button closes the link and the poll then leaves it closed, however long it waits;
// the button opens it again.
TEST_F(MasterLinkSessionTest, ALinkClosedByTheHostsButtonIsNotReopenedByThePoll) {
  Open();
  ToggleMasterConnection(nullptr);
  EXPECT_FALSE(g_masterConnected.load());
  EXPECT_EQ(g_masterClosedByButton, 1);
  for (int hour = 0; hour < 3; ++hour) {
    g_timeNow += 3600000;
    PollMasterLink();
  }
  EXPECT_EQ(g_masterSession.reconnections, 0);
  EXPECT_FALSE(g_registrationBusy.load());
  ToggleMasterConnection(nullptr);
  EXPECT_EQ(g_masterClosedByButton, 0);
  WaitForRegistration();
  // Without the button's flag the closed link is retried.
  g_masterSession.nextReconnect = g_timeNow;
  PollMasterLink();
  EXPECT_EQ(g_masterSession.reconnections, 1);
}

TEST_F(MasterLinkSessionTest, TheMastersPacketsAreToldApartByLengthAndTag) {
  Open();
  LinkedGuests guests(2);
  PlayerAt(2).masterUserId = 4242;
  PlayerAt(0).masterUserId = 7;
  auto text = [](int32_t target, const char* line) {
    std::vector<uint8_t> p(68, 0);
    PutLe32(p.data(), uint32_t(target));
    std::snprintf(reinterpret_cast<char*>(p.data() + 4), 64, "%s", line);
    return p;
  };
  // To a user no Player has: nothing goes anywhere.
  FromMaster(text(999, "nobody hears this"));
  EXPECT_TRUE(guests.guest(1).Drain().empty());
  EXPECT_TRUE(guests.guest(2).Drain().empty());
  // To a guest's user id: only that guest gets it, as command 43.
  FromMaster(text(4242, "just you"));
  EXPECT_TRUE(guests.guest(1).Drain().empty());
  const auto got = Packets(guests.guest(2).Drain());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][1], 43);
  EXPECT_STREQ(reinterpret_cast<const char*>(got[0].data() + 5), "just you");
  // To the host itself: shown here.
  FromMaster(text(7, ":for the host"));
  EXPECT_TRUE(Saw(":for the host"));
  // As a host command: only the allowed words run.
  FromMaster(text(-1, "/kick someone"));
  FromMaster(text(-1, "/exec rm -rf /"));
  EXPECT_EQ(g_commands, (std::vector<std::string>{"/kick someone"}));
  // A user id to kick: its guest is marked for removal.
  FromMaster({0x92, 0x10, 0, 0});
  EXPECT_EQ(PlayerAt(2).removalReason, 3);
  // Flags are stored; a tag that does not fit its length is unexpected.
  FromMaster({'M', 'G', 'S', 0, 1, 0, 0, 0});
  EXPECT_EQ(g_net.admission.masterFlags, 1u);
  ClearMessages();
  FromMaster(std::vector<uint8_t>(60, 'x'));
  EXPECT_TRUE(Saw("Unexpected master packet"));
}

TEST_F(MasterLinkSessionTest, AFlagsPacketWithoutGuestsOnlyStoresTheFlags) {
  Session(1, 0, true);
  g_net.inUse.store(0);
  Open();
  QueuedMessages();
  FromMaster({'M', 'G', 'S', 0, 3, 0, 0, 0});
  EXPECT_EQ(g_net.admission.masterFlags, 3u);
  EXPECT_TRUE(QueuedMessages().empty());
  // With guests they hear of it at the same step.
  Session(3, 0, true);
  for (int n = 1; n < 3; ++n) Link(n - 1, n);
  QueuedMessages();
  FromMaster({'M', 'G', 'S', 0, 1, 0, 0, 0});
  EXPECT_EQ(QueuedMessages(), (std::vector<std::vector<uint8_t>>{{72, 0, 1, 0}}));
}

}  // namespace
}  // namespace kvz::test
