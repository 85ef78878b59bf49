// A computer's race requests (what goes out, what is refused and why, the guests' request limit and
// the host's own check of it), kick and ban votes, and the host's notices to the master server.
#include "tests/net/net_fixture.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "core/cartable.h"
#include "core/config.h"
#include "core/profile.h"
#include "core/services.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "net/bans.h"
#include "net/master_link.h"
#include "net/players.h"
#include "net/requests.h"
#include "net/session_rules.h"
#include "race/grid_file.h"
#include "race/race_progress.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "tests/net/session_race.h"
#include "tests/temp_folder.h"
#include "tests/vehicle/drive_fixture.h"
#include "vehicle/control.h"
#include "vehicle/sync_checks.h"
#include "world/layout.h"
#include "world/world.h"

namespace kvz::test {
namespace {

using Messages = std::vector<std::vector<uint8_t>>;

struct RequestsTest : NetTest {
  RaceState race;
  TempFolder folder;
  // The refused-name case overwrites g_plyName, so its first 24 bytes are kept here and put back
  // in TearDown.
  char savedName[24] = {};

  void SetUp() override {
    NetTest::SetUp();
    std::memcpy(savedName, g_plyName, sizeof savedName);
    // Bans are kept under the test's own temporary folder, so one test's ban file cannot reach
    // another test or a real ban list.
    g_banFileName = folder.path + "/bans.ban";
    g_bans = BanList{};
    // The tests move this clock by hand, in milliseconds, so the request limit gives the same
    // answer on every run.
    g_timeNow = 1000000;
    g_layoutRoute.routeCount = 0;
    ClearVoteState();
  }
  void TearDown() override {
    std::memcpy(g_plyName, savedName, sizeof savedName);
    // The race is a member of this fixture, so the global pointer to it must be cleared before the
    // fixture is destroyed.
    g_raceState = nullptr;
    g_layoutRoute.routeCount = 0;
    ClearVoteState();
    NetTest::TearDown();
  }
  // count computers seen from computer own; each of the first three drives one entrant, and only this
  // computer's is local.
  void Start(int count, int own) {
    LinkedSession(count, own);
    while (race.entrantCount) race.RemoveEntrant(0);
    // The vote line test starts four computers; its fourth Player therefore has no entrant.
    AddEntrantPerComputer(race, std::min(count, 3));
    for (int i = 0; i < race.entrantCount; ++i)
      race.entrants[i].driver.playerType = race.entrants[i].driver.connection == own ? kLocalHuman : kRemoteHuman;
    // A length of 0 means practice, in which qualifying is refused; any case that wants practice
    // sets 0 after Start.
    race.raceLengthCode = 5;
    g_raceState = &race;
  }
};

// Restart and end requests share one wait. Requests at 1000000 and 1003999 bracket the limit: the
// first restart goes, the second restart and the early end are dropped, and the end at 1004000
// goes. The dropped tries do not lengthen the wait, or that last one would fail too.
TEST_F(RequestsTest, AGuestAsksForARestartAtMostOnceInFourSecondsAndTheHostAsOftenAsItLikes) {
  Start(3, 1);
  // Starting a session may leave messages queued; draining them here makes the next comparison
  // cover the requests alone.
  QueuedMessages();
  RequestRestart();
  RequestRestart();
  g_timeNow += 3999;
  RequestEndRace();
  EXPECT_EQ(QueuedMessages(), (Messages{{17, 1, 0, 0}}));
  g_timeNow += 1;
  RequestEndRace();
  EXPECT_EQ(QueuedMessages(), (Messages{{17, 0, 0, 0}}));

  // On the host both restarts go out although the clock stands still between them.
  Start(3, 0);
  QueuedMessages();
  RequestRestart();
  RequestRestart();
  EXPECT_EQ(QueuedMessages(), (Messages{{17, 1, 0, 0}, {17, 1, 0, 0}}));
}

// A local driver's car tells the host of each 2048 m or 192 cl it counts off, in whole metres and
// centilitres, and keeps the rest; another computer's car and a replay tell nothing.
TEST_F(RequestsTest, ALocalDriversCarReportsItsDistanceAndFuelToTheHostAsTheyFill) {
  auto car = MakeDriveCar();
  ASSERT_TRUE(car);
  // The hook is global, so the old one is kept and put back at the end for the other vehicle
  // tests.
  const auto hook = g_carStepHooks.distanceCounted;
  g_carStepHooks.distanceCounted = SendDistanceCounts;  // as a running session has it
  struct Case {
    const char* what;
    int entrant;  // the own computer's is 1
    int playback;
    float metres, litres;
    Messages sent;
    float kept;  // metres
  };
  // In the first row 3000 m passes the 2048 m limit: 2048 is 0x0800, sent low byte first as 0x00,
  // 0x08, and 3000 - 2048 = 952 m stays on the car. The half litre goes along as 50 cl although it
  // is below 192. In the last two rows the car still counts off its 2048 m and keeps 952, but no
  // message leaves.
  const Case cases[] = {
      {"3000 m and half a litre", 1, 0, 3000.0f, 0.5f, {{48, 50, 0x00, 0x08}}, 952.0f},
      {"below both limits", 1, 0, 10.0f, 0.01f, {}, 10.0f},
      {"another computer's driver", 2, 0, 3000.0f, 0.0f, {}, 952.0f},
      {"a replay playing", 1, 1, 3000.0f, 0.0f, {}, 952.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(3, 1);
    const SocketPair host;
    // Connection 0 is the guest's link to the host; what is written to its near end is read back
    // with Drain.
    g_net.connections[0].socket = host.near;
    race.entrants[c.entrant].car = car.get();
    g_netSession.mprPlayback = c.playback;
    car->distanceAccum = car->fuelUsedAccum = 0;
    car->distanceReportSent = 0;
    // The whole distance is given as one step's displacement, and CommitMove adds it and the fuel
    // to the accumulators, which calls the hook when one fills.
    car->displacement = Vec3{0.0f, c.metres, 0.0f};
    car->drive.lastFuelUsed = c.litres;
    car->CommitMove();
    // The race state owns the cars of its entrants, while this one belongs to the test and serves
    // every case. It must be taken back before the next Start removes the entrants.
    race.entrants[c.entrant].car = nullptr;
    Messages sent;
    for (const std::vector<uint8_t>& p : Packets(host.Drain()))
      if (!p.empty() && p[0] == kChannelCommand) sent.emplace_back(p.begin() + 1, p.end());
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(car->distanceReportSent, c.sent.empty() ? 0 : 1);
    // The accumulator is fixed point with 65536 units to the metre.
    EXPECT_NEAR(float(car->distanceAccum) / 65536.0f, c.kept, 1e-3f);
  }
  g_netSession.mprPlayback = 0;
  g_carStepHooks.distanceCounted = hook;
}

// Each row spoils one condition after Start, makes the request and expects its line and an empty
// queue. Start makes computer 1 the own one, so entrant 1 is the local driver.
TEST_F(RequestsTest, ARefusedRequestShowsWhyAndSendsNothing) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::function<void()> request;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"qualifying in practice", [] { g_raceState->raceLengthCode = 0; }, RequestQualify, "Can't qualify - Practice session"},
      {"qualifying on an autocross route", [] { g_layoutRoute.routeCount = 2; }, RequestQualify, "Can't qualify - Autocross"},
      {"qualifying not enabled", [] { g_raceState->qualifyingMinutes = 0; }, RequestQualify, "Can't qualify - Not enabled"},
      {"joining with a driver in the race", [] {}, RequestJoinRace, "Driver already in race"},
      {"joining while a guest connects",
       [] {
         // The own driver has to be out of the race first, otherwise the join would be refused
         // with "Driver already in race" and never reach the check for a connecting guest.
         g_raceState->RemoveEntrant(1);
         g_netSession.guestConnecting = 1;
       },
       RequestJoinRace, "Can't join - a guest is connecting"},
      {"spectating while a guest connects", [] { g_netSession.guestConnecting = 1; }, RequestSpectate,
       "Can't spectate - a guest is connecting"},
      {"the pits while a guest connects", [] { g_netSession.guestConnecting = 1; }, RequestEnterPits,
       "Can't enter pits - a guest is connecting"},
      {"a new name while a guest connects", [] { g_netSession.guestConnecting = 1; },
       [] { SendDriverName(nullptr, "", 0, g_driverBodyModel, 0, g_driverPosition); }, "Please wait - a guest is connecting"},
      {"the name of another computer's driver",
       [] {
         // The own Player is number 1, and the wanted name "Player 2" belongs to the Player of
         // computer 2. The old name is passed separately, and a return of 0 reports the refusal.
         std::snprintf(g_plyName, sizeof g_plyName, "Player 2");
         std::memcpy(PlayerAt(1).driverName, "Player 1", 9);
       },
       [] {
         char old[32] = "Player 1";
         EXPECT_EQ(SendDriverName(nullptr, old, 0, g_driverBodyModel, 0, g_driverPosition), 0);
       },
       "Can't have the same name as another driver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(3, 1);
    // The selected car is the first of the table and the allowed cars are not empty, so the join
    // is not turned into a request for the pits, as the next test shows for no allowed cars.
    std::snprintf(g_selectedCar, sizeof g_selectedCar, "%s", g_cars[0].longName);
    g_net.allowedCars = 1;
    ClearMessages();
    QueuedMessages();
    c.setUp();
    c.request();
    EXPECT_TRUE(Saw(c.line));
    EXPECT_TRUE(QueuedMessages().empty());
    // Start sets the race length afresh for the next row, while these two are put back here.
    g_netSession.guestConnecting = 0;
    g_layoutRoute.routeCount = 0;
  }
}

// With no allowed car the join goes out as message 18 in place of a race request. Spectating names
// the entrant to remove: 101 is the id of computer 1's entrant.
TEST_F(RequestsTest, JoiningWithoutAnAllowedCarAsksForThePitsAndSpectatingTakesTheOwnEntrantOut) {
  Start(3, 1);
  g_net.allowedCars = 0;
  race.RemoveEntrant(1);
  QueuedMessages();
  RequestJoinRace();
  EXPECT_EQ(QueuedMessages(), (Messages{{18, 0, 0, 0}}));

  Start(3, 1);
  QueuedMessages();
  RequestSpectate();
  EXPECT_EQ(QueuedMessages(), (Messages{{17, 7, 101, 0}}));
}

// The count is kept by connection id and in steps. Guest 11 passes at step 1000, is refused one
// step before 1000 + kVoteRequestSteps and passes exactly on it, so neither the refused try nor
// the spectate request in between moves the start of the wait.
TEST_F(RequestsTest, TheHostHoldsEachGuestToItsOwnRequestLimit) {
  // A frame is a run of messages, each led by its length: 4, then the four bytes of the message.
  const uint8_t restart[] = {4, 17, 1, 0, 0};
  const uint8_t twoInOneFrame[] = {4, 17, 2, 0, 0, 4, 17, 0, 0, 0};
  const uint8_t spectate[] = {4, 17, 7, 101, 0};
  ResetGuestRequestLimit(11);
  ResetGuestRequestLimit(12);
  EXPECT_TRUE(GuestRequestsWithinLimit(11, 1000, restart, sizeof restart));
  EXPECT_TRUE(GuestRequestsWithinLimit(12, 1001, restart, sizeof restart)) << "each guest has its own count";
  EXPECT_TRUE(GuestRequestsWithinLimit(11, 1010, spectate, sizeof spectate)) << "only the votes are limited";
  EXPECT_FALSE(GuestRequestsWithinLimit(11, 1000 + kVoteRequestSteps - 1, restart, sizeof restart));
  EXPECT_TRUE(GuestRequestsWithinLimit(11, 1000 + kVoteRequestSteps, restart, sizeof restart));
  EXPECT_TRUE(GuestRequestsWithinLimit(0, 5, twoInOneFrame, sizeof twoInOneFrame)) << "the host is not held";
  // Two different requests in one frame count against the same limit, so guest 12 fails even with
  // a fresh count, because the second comes at the same step as the first.
  ResetGuestRequestLimit(12);
  EXPECT_FALSE(GuestRequestsWithinLimit(12, 5000, twoInOneFrame, sizeof twoInOneFrame));
  // A guest admitted again with the id starts afresh.
  ResetGuestRequestLimit(11);
  EXPECT_TRUE(GuestRequestsWithinLimit(11, 1000 + kVoteRequestSteps + 1, restart, sizeof restart));
}

// The line depends on its reader: the bystander is offered the key, while the target and the voter
// get the same text without it.
TEST_F(RequestsTest, AVoteLineTellsThirdPartiesToPressOneAndNeverPassesItsLength) {
  Start(4, 0);
  KickVote& v = g_net.messages.vote;
  v.kind = 1;
  // Target and voter are connection ids, not positions in the Player list; an id that belongs to
  // nobody, such as 99 below, is shown as "?".
  v.target = PlayerAt(3).connId;
  v.voter = PlayerAt(1).connId;
  v.votes = 1;
  v.needed = 2;
  std::memcpy(v.driverName, "Tim", 4);
  std::memcpy(v.userName, "tim", 4);
  EXPECT_EQ(VoteMessageText(PlayerAt(0).connId), "Player 1^8 voted to kick Tim^8 (tim^8) [1/2] (press 1)");
  EXPECT_EQ(VoteMessageText(PlayerAt(3).connId), "Player 1^8 voted to kick Tim^8 (tim^8) [1/2]");
  EXPECT_EQ(VoteMessageText(PlayerAt(1).connId), "Player 1^8 voted to kick Tim^8 (tim^8) [1/2]");
  v.kind = 2;
  v.voter = 99;
  EXPECT_EQ(VoteMessageText(PlayerAt(3).connId), "?^8 voted to ban Tim^8 (tim^8) [1/2]");
  // 23 characters and the terminator fill the 24-byte name fields. With three such names,
  // two-digit counts and the key hint the ban line comes to 110 characters, within the 127
  // allowed.
  const std::string full(23, 'W');
  std::memcpy(PlayerAt(1).driverName, full.c_str(), 24);
  std::memcpy(v.driverName, full.c_str(), 24);
  std::memcpy(v.userName, full.c_str(), 24);
  v.voter = PlayerAt(1).connId;
  v.votes = v.needed = 47;
  EXPECT_LE(VoteMessageText(PlayerAt(0).connId).size(), 127u);
}

// Player 1 casts the deciding vote against Player 2. A kick leaves removal reason 3 and no ban, a
// ban leaves reason 4 and the user name on the list; both clear the vote and the voters' marks and
// send the remaining guest message 21 with the kind and the voter's id.
TEST_F(RequestsTest, ACompletedKickVoteRemovesTheTargetAndACompletedBanVoteAlsoBansForTwelveHours) {
  for (const int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    Start(3, 0);
    g_bans = BanList{};
    std::remove(g_banFileName.c_str());
    LinkedGuests guests(2);
    std::memcpy(PlayerAt(2).userName, "target", 7);
    // The user name is held by the Player and by its connection, and on the host connection 1
    // carries Player 2, since connections start at 0 with the first guest.
    std::memcpy(g_net.connections[1].userName, "target", 7);
    KickVote& v = g_net.messages.vote;
    v.kind = uint8_t(kind);
    v.target = PlayerAt(2).connId;
    std::memcpy(v.userName, "target", 7);
    PlayerAt(1).kickVoteCast = 1;
    CompleteVote(1);
    EXPECT_EQ(PlayerAt(2).removalReason, kind == 2 ? 4 : 3);
    EXPECT_EQ(IsBanned("target"), kind == 2);
    EXPECT_TRUE(Saw("Player 1^8 completed the vote"));
    EXPECT_EQ(g_net.messages.vote.kind, 0);
    EXPECT_EQ(PlayerAt(1).kickVoteCast, 0);
    const auto packets = Packets(guests.guest(1).Drain());
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back(), (std::vector<uint8_t>{kChannelCommand, 21, uint8_t(kind), 0, PlayerAt(1).connId}));
    PlayerAt(2).removalReason = 0;
  }
  // Nothing runs: joining one says so.
  ClearMessages();
  JoinKickBanVote();
  EXPECT_TRUE(Saw("No vote in progress"));
}

// Action 1 kicks (reason 3) and action 2 bans (reason 4). Nothing happens to a guest already
// leaving, to connection 0, which is the host, or to connection 5, which does not exist here.
TEST_F(RequestsTest, TheWrongWayActionKicksOrBansAGuestOnceAndNeverTheHost) {
  struct Case {
    int connection, action, leaving;
    int removal;
    bool banned;
  } cases[] = {
      {2, 1, 0, 3, false}, {2, 2, 0, 4, true}, {2, 2, 1, 0, false}, {0, 2, 0, 0, false}, {5, 2, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.connection << " " << c.action << " " << c.leaving);
    Start(3, 0);
    g_bans = BanList{};
    std::remove(g_banFileName.c_str());
    for (int n = 0; n < 3; ++n) {
      std::snprintf(PlayerAt(n).userName, sizeof PlayerAt(n).userName, "user%d", n);
      PlayerAt(n).removalReason = 0;
      PlayerAt(n).leaving = 0;
    }
    // Connection 5 has no Player, so the test must not index the list with it here or in the
    // checks below.
    if (c.connection < 3) PlayerAt(c.connection).leaving = uint8_t(c.leaving);
    ApplyPlayerAction(c.connection, c.action);
    const int removal = c.connection < 3 ? PlayerAt(c.connection).removalReason : 0;
    EXPECT_EQ(removal, c.removal);
    EXPECT_EQ(IsBanned(c.connection < 3 ? PlayerAt(c.connection).userName : "user5"), c.banned);
  }
}

// The request takes effect at once on the guest's own side: UdpPositions turns false and the UDP
// confirmation is cleared without waiting for an answer.
TEST_F(RequestsTest, AGuestAsksForPositionsByTcpAndStopsItsUdpKeepAlive) {
  Start(2, 1);
  g_net.udpConfirmed = 1;
  ASSERT_TRUE(UdpPositions());
  RequestTcpPositions();
  EXPECT_TRUE(Saw("Requested TCP for position updates"));
  EXPECT_FALSE(UdpPositions());
  EXPECT_EQ(g_net.udpConfirmed, 0);
  // The host has nothing to ask of itself.
  ClearMessages();
  Start(2, 0);
  RequestTcpPositions();
  EXPECT_FALSE(Saw("Requested TCP for position updates"));
}

TEST_F(RequestsTest, TimesPackForTheMasterAsTheirFieldsWithLapTimesCappedAtAnHour) {
  struct Case {
    uint32_t t;
    std::vector<uint8_t> lap, longTime;
  };
  // Times are in hundredths of a second: 6543 is 1:05.43, packed as minutes, seconds, hundredths
  // and a zero. The long form puts hours in front. One hour is 360000, from which a lap stays at
  // 60 minutes while the long form counts on, up to 48 hours in the last row.
  for (const Case& c : std::vector<Case>{{6543, {1, 5, 43, 0}, {0, 1, 5, 43, 0}},
                                         {360000, {60, 0, 0, 0}, {1, 0, 0, 0, 0}},
                                         {360001, {60, 0, 0, 0}, {1, 0, 0, 1, 0}},
                                         {17280000, {60, 0, 0, 0}, {48, 0, 0, 0, 0}}}) {
    std::vector<uint8_t> lap(4), longTime(5);
    PackLapTime(c.t, lap.data());
    PackLongTime(c.t, longTime.data());
    EXPECT_EQ(lap, c.lap) << c.t;
    EXPECT_EQ(longTime, c.longTime) << c.t;
  }
}

// The registered host's link to the master: a socket pair stands for it.
struct MasterNoticeTest : RequestsTest {
  std::unique_ptr<SocketPair> master;
  void SetUp() override {
    RequestsTest::SetUp();
    master = std::make_unique<SocketPair>();
    g_masterLink.socket = master->near;
    // Notices go out only while the link counts as connected, so the flag is set by hand in place
    // of a real registration.
    g_masterConnected.store(1);
    g_registrationBusy.store(0);
    // The last host information sent is remembered outside the fixture; without forgetting it, an
    // equal one from an earlier test would keep the first packet from going.
    ForgetHostInfo();
  }
  void TearDown() override {
    CloseMasterConnection();
    master.reset();
    RequestsTest::TearDown();
  }
};

TEST_F(MasterNoticeTest, HostInformationGoesOnlyWhenItChangedAndNoticesOnlyWhileOnTheMaster) {
  Start(3, 0);
  const int rules = g_mpRules;
  SendHostInfoToMaster();
  SendHostInfoToMaster();
  auto packets = Packets(master->Drain());
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].size(), 20u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(packets[0].data())), "HIP");
  // Flipping one bit of the rules is change enough for a new packet, and byte 8 carries the low
  // byte of the rules.
  g_mpRules = rules ^ 2;
  SendHostInfoToMaster();
  packets = Packets(master->Drain());
  // The rules are restored before the assertion, which would leave the test on failure and skip
  // anything after it.
  g_mpRules = rules;
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0][8], uint8_t(rules ^ 2));

  // These packets start with a three-letter tag and a zero, followed by little-endian numbers: 23
  // for the setting, 77 for the user.
  SendRaceSettingsToMaster(23, 0);
  SendJoinedToMaster(77);
  SendLeftToMaster(77);
  packets = Packets(master->Drain());
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0], (std::vector<uint8_t>{'H', 'R', 'S', 0, 23, 0, 0, 0}));
  EXPECT_EQ(packets[1], (std::vector<uint8_t>{'J', 'O', 'J', 0, 77, 0, 0, 0}));
  EXPECT_EQ(packets[2], (std::vector<uint8_t>{'J', 'O', 'L', 0, 77, 0, 0, 0, 0, 0, 0, 0}));
  // A guest computer is not on the master.
  Start(3, 1);
  SendRaceSettingsToMaster(23, 0);
  EXPECT_TRUE(master->Drain().empty());
}

// Two equal reports give three packets: the skin, the car and the car again.
TEST_F(MasterNoticeTest, ACarChoiceNamesItsSkinOnceAndItsCarEachTimeAndAClearedGridIsTold) {
  Start(3, 0);
  RaceEntry& e = race.entrants[1];
  ASSERT_EQ(e.driver.connection, 1);
  PlayerAt(1).masterUserId = 0x55;
  std::snprintf(e.choice.carName, sizeof e.choice.carName, "%s", g_cars[2].longName);
  std::snprintf(e.choice.colours.name, sizeof e.choice.colours.name, "RED");
  std::snprintf(e.driver.helmetSkin, sizeof e.driver.helmetSkin, "DEFAULT");
  ReportCarChoiceToMaster(1, e);
  ReportCarChoiceToMaster(1, e);
  const auto packets = Packets(master->Drain());
  ASSERT_EQ(packets.size(), 3u);
  // The skin packet has 24 bytes: the tag with its zero, then 20 bytes holding the car's code, an
  // underscore and the colour name, padded with zeros.
  std::vector<uint8_t> skin(24);
  std::memcpy(skin.data(), "SK2", 4);
  std::snprintf(reinterpret_cast<char*>(skin.data() + 4), 20, "%s_RED", g_cars[2].code);
  EXPECT_EQ(packets[0], skin);
  // After the tag and the kind 19 come the driver's master user id 0x55 and the car's index 2 in
  // the table, both as four bytes, low byte first.
  const std::vector<uint8_t> car = {'T', 'G', 'W', 0, 19, 0x55, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(packets[1], car);
  EXPECT_EQ(packets[2], car);
  ClearGrid();
  EXPECT_EQ(Packets(master->Drain()), (Messages{{'H', 'C', 'L', 0, 0, 0, 0, 0}}));
  EXPECT_EQ(race.entrantCount, 0);
}

// A human driver's laps and splits on a track whose times the master keeps reach it as they are
// driven; an autocross route's or an AI driver's do not.
TEST_F(MasterNoticeTest, LapsAndSplitsOfHumanDriversAreReportedToTheMaster) {
  Start(3, 0);
  // This enters the lap and split handlers in the message table through which HandleGamePacket
  // finds them.
  RegisterProgressMessages();
  World world;
  std::snprintf(world.siteName, sizeof world.siteName, "%s", g_trackSites[0].name);
  world.configuration = 2;
  world.reversed = 1;
  g_trackWorld = &world;
  std::unique_ptr<Car> car = MakeDriveCar();
  RaceEntry& e = race.entrants[0];
  e.car = car.get();
  PlayerAt(0).masterUserId = 0x55;
  std::snprintf(e.choice.carName, sizeof e.choice.carName, "%s", g_cars[2].longName);
  // The lap time 0x198F is 6543, which the master receives as 1, 5, 43, 0.
  const std::vector<uint8_t> lap = {kMsgLap, e.driver.entrantId, 2, 0, 0x8F, 0x19, 0, 0, 0x1E, 0x33, 0, 0};  // 1:05.43
  const std::vector<uint8_t> split = {kMsgSplit, e.driver.entrantId, 4, 0, 0x8F, 0x19, 0, 0};
  struct Case {
    const char* what;
    int routes, playerType;
    Messages sent;
  } cases[] = {
      {"a human's lap and split", 0, kLocalHuman,
       {{'T', 'G', 'W', 0, 1, 0x55, 0, 0, 0, 0, 1, 1, 2, 1, 5, 43, 0}, {'T', 'G', 'W', 0, 14, 0x55, 0, 0, 0, 1, 5, 43, 0}}},
      {"an autocross route", 2, kLocalHuman, {}},
      {"an AI driver", 0, kLocalAi, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_layoutRoute.routeCount = c.routes;
    e.driver.playerType = uint8_t(c.playerType);
    HandleGamePacket(PlayerAt(0), 0, lap.data(), int(lap.size()));
    HandleGamePacket(PlayerAt(0), 0, split.data(), int(split.size()));
    EXPECT_EQ(Packets(master->Drain()), c.sent);
  }
  g_layoutRoute.routeCount = 0;
  // The car and the world are locals of this test, so the entrant and the global must let go of
  // them before they are destroyed.
  e.car = nullptr;
  g_trackWorld = nullptr;
}

}  // namespace
}  // namespace kvz::test
