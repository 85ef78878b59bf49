// The host's sync requests and its judgement of the guests' replies (executed as a step executes
// them), the sections of the game-state checksum, and the lag side: the smoothed lead, the simulation
// delay within its bounds, the lag report and the emergency restart.
#include "tests/net/net_fixture.h"

#include "core/bytes.h"
#include "core/frame.h"
#include "net/sync_checks.h"
#include "ui/message.h"
#include "ui/prims.h"
#include "core/input.h"

namespace kvz::test {
namespace {

// The messages queued into the outgoing frame since it was last flushed.
std::vector<std::vector<uint8_t>> Queued() {
  std::vector<std::vector<uint8_t>> out;
  for (int at = kFrameHeaderBytes; at < g_net.fill; at += 1 + g_net.frame[at])
    out.emplace_back(g_net.frame + at + 1, g_net.frame + at + 1 + g_net.frame[at]);
  return out;
}

// A host (or a guest) of three computers; the host's guests on loopback sockets.
struct SyncChecksTest : NetTest {
  std::unique_ptr<LinkedGuests> guests;

  void Start(int own) {
    Session(3, own, own == 0);
    if (own == 0)
      guests = std::make_unique<LinkedGuests>(2);
    else
      Link(0, 0);
    g_processedStep = 5000;
    g_sync.nextRequestStep = 0;
  }
  void SetUp() override {
    NetTest::SetUp();
    Start(0);
  }
  void TearDown() override {
    guests.reset();
    NetTest::TearDown();
  }
  static void Execute(int n, std::vector<uint8_t> m) {
    std::vector<uint8_t> record = {uint8_t(m.size())};
    record.insert(record.end(), m.begin(), m.end());
    DispatchStepMessages(PlayerAt(n), n, int(record.size()), record.data());
  }
  // Report texts and their byte 2 that guest n received.
  std::vector<std::pair<std::string, int>> Reports(int n) const {
    std::vector<std::pair<std::string, int>> out;
    for (const std::vector<uint8_t>& p : Packets(guests->guest(n).Drain()))
      if (p.size() == 69 && p[0] == kChannelCommand && p[1] == 43)
        out.emplace_back(reinterpret_cast<const char*>(p.data() + 5), p[3]);
    return out;
  }
};

TEST_F(SyncChecksTest, RepliesAreJudgedBySectionAndAJoiningGuestsRaceProgressIsRepairedFiveTimes) {
  struct Case {
    const char* what;
    std::vector<int> changed;  // bytes of the reply that differ from the host's
    bool everInSync;
    int resyncs;
    const char* line;          // "" when nothing is reported
    int removal, resyncsAfter;
  };
  const Case cases[] = {
      {"equal", {}, false, 0, "", 0, 0},
      {"total only", {16}, false, 0, "JOOS - MAIN", 5, 0},
      {"wind and total", {10, 17}, true, 0, "OOS - WIND", 5, 0},
      {"race progress, joining", {15, 16}, false, 0, "", 0, 1},
      {"race progress, sixth time", {15}, false, 5, "JOOS - RES", 5, 5},
      {"race progress after being in sync", {15}, true, 0, "OOS - RES", 5, 0},
      {"car and race progress, joining", {12, 15}, false, 0, "JOOS - CAR RES", 5, 0},
      {"count and players", {1, 3, 7}, true, 0, "OOS - COUNT CONNS PLY", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearMessages();
    Execute(0, {36, 0, 0, 0, 1, 2, 1, 2});
    ASSERT_TRUE(g_sync.ownValid);
    Player& guest = PlayerAt(1);
    guest.syncReplyDue = 1;
    guest.everInSync = c.everInSync;
    guest.resyncCount = uint8_t(c.resyncs);
    guest.removalReason = 0;
    std::vector<uint8_t> reply(g_sync.own, g_sync.own + kSyncReplyBytes);
    for (int i : c.changed) reply[size_t(i)] ^= 0x5A;
    Execute(1, reply);
    EXPECT_EQ(guest.syncReplyDue, 0);
    EXPECT_EQ(guest.removalReason, c.removal);
    EXPECT_EQ(guest.resyncCount, c.resyncsAfter);
    EXPECT_EQ(guest.everInSync, c.everInSync || c.changed.empty());
    const auto toGuest = Reports(1), toOther = Reports(2);
    if (!*c.line) {
      EXPECT_TRUE(toGuest.empty() && toOther.empty());
      continue;
    }
    EXPECT_TRUE(Saw(std::string("Player 1^1 : ") + c.line));
    // Everybody is told; the guest's own copy ends its join (2) or says it lost the sync (3).
    ASSERT_EQ(toGuest.size(), 1u);
    ASSERT_EQ(toOther.size(), 1u);
    EXPECT_EQ(toGuest[0].first, "\x9b Player 1^1 : " + std::string(c.line));
    EXPECT_EQ(toGuest[0].second, c.everInSync ? 3 : 2);
    EXPECT_EQ(toOther[0].second, 0);
  }
}

TEST_F(SyncChecksTest, RepliesOutsideACheckAreNotJudged) {
  Execute(0, {36, 0, 0, 0, 7, 0, 7, 0});
  std::vector<uint8_t> wrong(g_sync.own, g_sync.own + kSyncReplyBytes);
  wrong[12] ^= 1;
  // Not asked for: reported and ignored.
  Execute(1, wrong);
  EXPECT_TRUE(Saw("Player 1^8 - Unexpected Sync Reply"));
  EXPECT_EQ(PlayerAt(1).removalReason, 0);
  // While a newcomer is held, and soon after a removal, a reply only clears the due flag.
  PlayerAt(1).syncReplyDue = 1;
  g_net.messages.syncHold = 1;
  Execute(1, wrong);
  g_net.messages.syncHold = 0;
  HoldSyncChecksAfterRemoval();
  PlayerAt(2).syncReplyDue = 1;
  Execute(2, wrong);
  EXPECT_EQ(PlayerAt(1).syncReplyDue + PlayerAt(2).syncReplyDue, 0);
  EXPECT_EQ(PlayerAt(1).removalReason + PlayerAt(2).removalReason, 0);
  // Guests do not judge replies.
  Start(1);
  PlayerAt(2).syncReplyDue = 1;
  Execute(2, wrong);
  EXPECT_EQ(PlayerAt(2).syncReplyDue, 1);
}

TEST_F(SyncChecksTest, RequestsWaitForConnectingGuestsAndALateReplyEndsTheGuest) {
  g_randomState = 3;
  RunGuestChecks();
  auto queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  // The seed: the random state moved to 25 x + 6, in both halves.
  EXPECT_EQ(queued[0], (std::vector<uint8_t>{36, 0, 0, 0, 81, 0, 81, 0}));
  EXPECT_TRUE(PlayerAt(1).syncReplyDue && PlayerAt(2).syncReplyDue);
  EXPECT_EQ(g_sync.nextRequestStep, 5000u + 1200u);
  g_net.fill = kFrameHeaderBytes;

  // The request executes at the step the frame gives it; guest 2 answers, guest 1 does not.
  Execute(0, queued[0]);
  Execute(2, std::vector<uint8_t>(g_sync.own, g_sync.own + kSyncReplyBytes));
  EXPECT_EQ(PlayerAt(2).syncReplyDue, 0);

  // A guest connecting: no request, and the next one moves on.
  g_processedStep = 6200;
  g_netSession.guestConnecting = 1;
  RunGuestChecks();
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(g_sync.nextRequestStep, 6400u);
  g_netSession.guestConnecting = 0;

  // Not yet late (1,400 steps): the check waits for the reply.
  g_processedStep = 6400;
  RunGuestChecks();
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(PlayerAt(1).removalReason, 0);
  EXPECT_EQ(g_sync.nextRequestStep, 6600u);
  // More than 2,000 steps: everybody is told and the guest is removed; the others are asked again.
  g_processedStep = 7001;
  g_sync.nextRequestStep = 7001;
  RunGuestChecks();
  EXPECT_EQ(PlayerAt(1).removalReason, 5);
  EXPECT_TRUE(Saw("Player 1^1 : Sync Late"));
  ASSERT_FALSE(Reports(2).empty());
  EXPECT_EQ(g_sync.nextRequestStep, 7201u);
  g_processedStep = 7201;
  RunGuestChecks();
  ASSERT_EQ(Queued().size(), 1u);
  EXPECT_EQ(Queued()[0][0], 36);
}

TEST_F(SyncChecksTest, EachPartOfTheStateMovesItsOwnSectionAndTheTotal) {
  uint8_t base[kSyncReplyBytes];
  BuildSyncChecksum(1234, base);
  uint8_t again[kSyncReplyBytes];
  BuildSyncChecksum(1234, again);
  EXPECT_EQ(0, std::memcmp(base, again, sizeof base));
  EXPECT_EQ(base[0], 47);
  struct Case {
    const char* what;
    void (*change)();
    uint32_t seed;
    int section;  // 0: the total alone
  };
  const Case cases[] = {
      {"seed", [] {}, 1235, 0},
      {"step", [] { ++g_processedStep; }, 1234, 1},
      {"track changing", [] { g_net.messages.changingTrack = 1; }, 1234, 2},
      {"admin", [] { PlayerAt(2).admin = 1; }, 1234, 3},
      {"driver name", [] { PlayerAt(1).driverName[0] = 'Q'; }, 1234, 3},
      {"game vote", [] { PlayerAt(2).gameVote = 2; }, 1234, 4},
      {"entry vote", [] { PlayerAt(1).entryVote = 1; }, 1234, 5},
      {"time factor", [] { g_timeFactor = 0.5f; }, 1234, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(0);
    g_timeFactor = 1.0f;
    c.change();
    uint8_t now[kSyncReplyBytes];
    BuildSyncChecksum(c.seed, now);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(now[i] != base[i], i == c.section) << "byte " << i;
    EXPECT_NE(GetLe32(now + 16), GetLe32(base + 16));
  }
  g_timeFactor = 1.0f;

  // A guest answers with its own checksum of the request's step.
  Start(1);
  Execute(0, {36, 0, 0, 0, 0xD2, 0x04, 0, 0});
  ASSERT_EQ(Queued().size(), 1u);
  EXPECT_EQ(0, std::memcmp(Queued()[0].data(), base, kSyncReplyBytes));
}

TEST_F(SyncChecksTest, TheSimulationDelayFollowsTheFramesBehindWithinItsBounds) {
  // Each check period of 400 frames ends with message 12, executed as the step executes it.
  auto period = [](int behindFrames) {
    g_lagCounter = behindFrames;
    for (int i = 0; i < 400; ++i) CheckConnectionLag();
    for (const auto& m : Queued())
      if (m[0] == 12) Execute(0, m);
    g_net.fill = kFrameHeaderBytes;
  };
  period(30);
  EXPECT_EQ(g_stepLead, 1);
  for (int i = 0; i < 150; ++i) period(400);
  EXPECT_EQ(g_stepLead, 100);
  period(10);  // between 5 and 25: unchanged
  EXPECT_EQ(g_stepLead, 100);
  for (int i = 0; i < 150; ++i) period(0);
  EXPECT_EQ(g_stepLead, 0);
  // Not while a guest connects; the count starts again all the same.
  g_netSession.guestConnecting = 1;
  period(400);
  EXPECT_EQ(g_stepLead, 0);
  EXPECT_EQ(g_lagCounter, 0);
}

TEST_F(SyncChecksTest, TheSmoothedLeadDecaysAloneAndIsReportedWithinAByte) {
  Session(1, 0, true);
  g_sync.smoothedLead = 50.0f;
  PlayerAt(0).recordsReceived = uint32_t(g_processedStep) + 60;
  for (int i = 0; i < 500; ++i) CheckConnectionLag();
  EXPECT_LT(g_sync.smoothedLead, 0.01f);
  EXPECT_EQ(PlayerAt(0).stepsAhead, 60);

  for (const auto& [lead, reported] : {std::pair{300.0f, 255}, {255.0f, 255}, {100.4f, 100}, {-3.0f, 0}}) {
    g_sync.smoothedLead = lead;
    g_net.fill = kFrameHeaderBytes;
    for (int i = 0; i < 799; ++i) SendAverageLag();
    EXPECT_TRUE(Queued().empty());
    SendAverageLag();
    ASSERT_EQ(Queued().size(), 1u);
    EXPECT_EQ(Queued()[0], (std::vector<uint8_t>{13, uint8_t(reported), 0, 0})) << lead;
  }
}

TEST_F(SyncChecksTest, AHostFarBehindItsOwnRecordsRestartsInAnEmergency) {
  PlayerAt(1).recordsReceived = uint32_t(g_processedStep) + 30;
  PlayerAt(0).recordsReceived = uint32_t(g_processedStep) + 4001;
  CheckConnectionLag();
  EXPECT_TRUE(Saw("HOST^1 : Emergency Restart"));
  ASSERT_EQ(Reports(1).size(), 1u);
  EXPECT_EQ(g_net.sessionOver, 0);
  // The Players after the host keep their old values, and nothing is smoothed.
  EXPECT_EQ(PlayerAt(1).stepsAhead, 0);
  EXPECT_EQ(g_sync.smoothedLead, 0.0f);
  PlayerAt(0).recordsReceived = uint32_t(g_processedStep) + 4050;
  CheckConnectionLag();
  EXPECT_EQ(g_net.sessionOver, 0);
  EXPECT_TRUE(Reports(1).empty());
  PlayerAt(0).recordsReceived = uint32_t(g_processedStep) + 4101;
  CheckConnectionLag();
  EXPECT_EQ(g_net.sessionOver, 4);
}

TEST_F(SyncChecksTest, TheLagBarsShowEachComputersLeadInPlayerOrder) {
  PlayerAt(0).stepsAhead = 60;
  PlayerAt(1).stepsAhead = 0;
  PlayerAt(2).stepsAhead = 150;
  PlayerAt(2).averageLag = 20;
  g_stepLead = 10;
  SortPlayersByName();
  std::vector<UiRecordedShape> shapes;
  g_uiRecord = &shapes;
  auto bars = [&shapes](int mode, bool details) {
    shapes.clear();
    g_interfaceDisplayMode = mode;
    g_shift = g_alt = details;
    DrawLagBars();
    std::vector<std::array<float, 4>> out;  // left, bottom, right, top
    for (const UiRecordedShape& q : shapes) out.push_back({q.v[0].x, q.v[0].y, q.v[2].x, q.v[1].y});
    return out;
  };
  const auto plain = bars(0, false);
  ASSERT_EQ(plain.size(), 3u);  // the quiet guest draws nothing
  EXPECT_NEAR(plain[0][0], 1.0f - 0.036f, 1e-6f);
  EXPECT_NEAR(plain[0][1], -1.0f, 1e-6f);
  EXPECT_NEAR(plain[0][3], -0.995f, 1e-6f);
  // Past 100 steps a second segment, ten times finer.
  EXPECT_NEAR(plain[1][0], 1.0f - 0.06f, 1e-6f);
  EXPECT_NEAR(plain[1][1], -0.99f, 1e-6f);
  EXPECT_NEAR(plain[2][2], 1.0f - 0.06f, 1e-6f);
  EXPECT_NEAR(plain[2][0], 1.0f - 0.06f - 0.003f, 1e-6f);
  EXPECT_NE(shapes[0].v[0].colour, shapes[1].v[0].colour);
  // Shift and Alt: the delay first, each Player's reported lag after its bar.
  const auto details = bars(1, true);
  ASSERT_EQ(details.size(), 5u);
  EXPECT_NEAR(details[0][0], 0.85f - 0.006f, 1e-6f);
  EXPECT_NEAR(details[1][1], -0.995f, 1e-6f);
  EXPECT_NEAR(details[4][0], 0.85f - 0.012f, 1e-6f);
  EXPECT_NEAR(details[4][1], -0.97f, 1e-6f);
  EXPECT_TRUE(bars(2, false).empty());
  g_uiRecord = nullptr;
  g_interfaceDisplayMode = 0;
  g_shift = g_alt = 0;
  g_stepLead = 0;
}

}  // namespace
}  // namespace kvz::test
