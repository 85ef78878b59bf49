// The session messages executed as a step would: the settings with their limits, the votes by game
// mode, names and plates, the track change, participants arriving and leaving, the wind, and the pit
// settings of an entrant. Services built later are recording fakes.
#include "tests/net/net_fixture.h"

#include <cmath>
#include <limits>

#include "core/bytes.h"
#include "core/config.h"
#include "core/textutil.h"
#include "core/profile.h"
#include "core/track_sites.h"
#include "net/game_messages.h"
#include "net/session_callees.h"
#include "race/entrants.h"
#include "race/race_state.h"
#include "tests/net/session_race.h"
#include "world/world.h"

namespace kvz::test {
namespace {

// Runs single session messages through the dispatch table and checks the globals, Players and
// shown lines they change. Execute frames a message as one step's record of a chosen Player, so
// its handler runs as it would during a step, without a network. Calls to other parts of the
// program go through g_sessionCallees, where SetUp puts recorders that append to this list in
// order of arrival. Start decides whether this computer is the host or a guest, which changes both
// the links and what some handlers do.
std::vector<std::string> g_handlerCalls;

// A host or a guest of three computers (this one `own`), each with one entrant (id 100 + n).
struct SessionMessagesTest : NetTest {
  RaceState race;
  // Copied when the fixture is constructed, before SetUp installs the recorders, and put back in
  // TearDown.
  SessionCallees saved = g_sessionCallees;

  void SetUp() override {
    NetTest::SetUp();
    g_handlerCalls.clear();
    g_sessionCallees.applyTrackChange = [] { g_handlerCalls.push_back("apply track"); };
    g_sessionCallees.checkAllReady = [] { g_handlerCalls.push_back("check ready"); };
    g_sessionCallees.showRemovalMessage = [](Player&, int reason) {
      g_handlerCalls.push_back("removal " + std::to_string(reason));
    };
    g_sessionCallees.sendZiZuvDriverRenamed = [](int n, const char* name) {
      g_handlerCalls.push_back("renamed " + std::to_string(n) + " " + name);
    };
    // Tests begin as the host; those that need a guest's view call Start(1) again.
    Start(0);
  }
  void TearDown() override {
    g_sessionCallees = saved;
    g_raceState = nullptr;
    NetTest::TearDown();
  }
  // On the host, connection n - 1 leads to Player n; a guest has a single link, connection 0 to
  // the host. The entrants are rebuilt each time, so a second Start does not add to the first.
  void Start(int own) {
    Session(3, own, own == 0);
    for (int n = 0; n < 3; ++n) std::memcpy(PlayerAt(n).plate, "PLATE", 5);
    if (own == 0)
      for (int n = 1; n < 3; ++n) Link(n - 1, n);
    else
      Link(0, 0);
    while (race.entrantCount) race.RemoveEntrant(0);
    AddEntrantPerComputer(race, 3);
    // Each computer's driver is its Player's.
    for (int n = 0; n < 3; ++n) std::memcpy(race.entrants[n].driver.name, PlayerAt(n).driverName, 24);
    g_raceState = &race;
  }
  // One message of Player n through the table, as its step executes it.
  static void Execute(int n, std::vector<uint8_t> m) {
    // A record is the messages of one step, each led by its length byte; this one holds a single
    // message.
    std::vector<uint8_t> record = {uint8_t(m.size())};
    record.insert(record.end(), m.begin(), m.end());
    DispatchStepMessages(PlayerAt(n), n, int(record.size()), record.data());
  }
  // Fills a message with zeros up to its full length, so a test spells out just the leading bytes.
  static std::vector<uint8_t> Sized(std::vector<uint8_t> head, size_t size) {
    head.resize(size, 0);
    return head;
  }
};

TEST_F(SessionMessagesTest, SettingsTakeTheirLimitsAndWaitWhileAGuestConnects) {
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    bool guestConnecting;
    // The values sit in different globals, so each row brings a function that reads its own after
    // the message has run.
    int32_t (*read)();
    int32_t expected;
  };
  // Values out of range are brought to the nearest limit and not refused: delay 150 becomes 100,
  // rate 2 becomes 3 and 20 becomes 12, wind 5 becomes 2, laps 200 become 190. The rows with a
  // connecting guest expect the value set before the message. Allowed cars are read from byte 4,
  // low byte first, so 0x34, 0x12 gives 0x1234.
  const Case kCases[] = {
      {"delay 150", {12, 150, 0, 0}, false, [] { return g_stepLead; }, 100},
      {"delay while connecting", {12, 30, 0, 0}, true, [] { return g_stepLead; }, 0},
      {"rate 2", {42, 2, 0, 0}, false, [] { return g_net.positionRate; }, 3},
      {"rate 20", {42, 20, 0, 0}, false, [] { return g_net.positionRate; }, 12},
      {"rate while connecting", {42, 8, 0, 0}, true, [] { return g_net.positionRate; }, 4},
      {"wind 5", {29, 5, 0, 0}, false, [] { return int32_t(g_raceState->wind); }, 2},
      {"qualifying", {27, 20, 0, 0}, false, [] { return int32_t(g_raceState->qualifyingMinutes); }, 20},
      {"laps 200", {52, 200, 0, 0}, false, [] { return int32_t(g_raceState->raceLengthCode); }, 190},
      {"laps end qualifying", {52, 7, 0, 0}, false, [] { return g_netSession.qualifyingMinutes; }, 0},
      {"cars", {53, 0, 0, 0, 0x34, 0x12, 0, 0}, false, [] { return int32_t(g_net.allowedCars); }, 0x1234},
      {"cars while connecting", {53, 0, 0, 0, 1, 0, 0, 0}, true, [] { return int32_t(g_net.allowedCars); }, 0},
      {"options", {54, 0, 0, 0, 0x80, 0, 0, 0}, false, [] { return int32_t(g_netSession.hostOptions); }, 0x80},
      {"skin flags", {72, 0, 1, 0}, false, [] { return int32_t(g_net.skinDownloadFlags); }, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each row starts from values that differ from its expected result, or equal it where the
    // message must change nothing; a rate of 4 still there shows that the message was held back.
    g_stepLead = 0;
    g_net.positionRate = 4;
    g_net.allowedCars = 0;
    g_netSession = NetSessionState{};
    g_netSession.multiplayer = 1;
    g_netSession.connectionCount = 3;
    // Not 0, so that the row in which a race length ends qualifying has something to clear.
    g_netSession.qualifyingMinutes = 9;
    g_netSession.guestConnecting = c.guestConnecting;
    Execute(0, c.message);
    EXPECT_EQ(c.read(), c.expected);
    EXPECT_FALSE(Saw("Invalid"));
  }
  g_stepLead = 0;
}

// The same message of Player 0 runs on the host and on a guest. Both leave the cars unchanged, but
// the line appears only where Player 0 is this computer.
TEST_F(SessionMessagesTest, AllowedCarsWhileAGuestConnectsAreRefusedOnTheSendersComputerOnly) {
  for (int own : {0, 1}) {
    Start(own);
    ClearMessages();
    g_netSession.guestConnecting = 1;
    Execute(0, {53, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(Saw("Can't change info - a guest is connecting"), own == 0) << own;
    EXPECT_EQ(g_net.allowedCars, 0u);
  }
}

TEST_F(SessionMessagesTest, VoteListsTakeTheirModeAndNothingInTheOther) {
  // Byte 1 tells an entry list (0) from a game list (1), and the votes start at byte 4 in Player
  // order. In the game list byte 2 is the outcome and byte 3 its delay in seconds, so 2, 3 gives
  // outcome 2 after 300 hundredths.
  std::vector<uint8_t> entry = Sized({85, 0, 0, 0, 1, 1, 0}, 52), game = Sized({85, 1, 2, 3, 0, 2, 2}, 52);
  g_gameMode = kModeRunning;
  Execute(0, entry);
  EXPECT_TRUE(Saw("Received entry screen votes in wrong mode"));
  EXPECT_EQ(PlayerAt(0).entryVote + PlayerAt(1).entryVote, 0);
  Execute(0, game);
  EXPECT_EQ(g_pendingOutcome, 2);
  EXPECT_EQ(g_outcomeDelay, 300);
  EXPECT_EQ(PlayerAt(2).gameVote, 2);
  // Cleared so that the list sent in the wrong mode below can be seen to set nothing.
  g_pendingOutcome = g_outcomeDelay = 0;

  g_gameMode = kModeNoSession;
  // An accepted entry list ends the wait for it and then runs the start check; the refused game
  // list before it must do neither.
  g_net.messages.voteListPending = 1;
  Execute(0, game);
  EXPECT_TRUE(Saw("Received game vote packets in wrong mode"));
  EXPECT_EQ(g_pendingOutcome, 0);
  Execute(0, entry);
  EXPECT_EQ(PlayerAt(0).entryVote, 1);
  EXPECT_EQ(PlayerAt(2).entryVote, 0);
  EXPECT_EQ(g_net.messages.voteListPending, 0);
  EXPECT_EQ(g_handlerCalls, std::vector<std::string>{"check ready"});
  // An entry vote runs the start check only while no vote list is awaited.
  g_net.messages.voteListPending = 1;
  Execute(2, {14, 1, 0, 0});
  EXPECT_EQ(PlayerAt(2).entryVote, 1);
  EXPECT_EQ(g_handlerCalls.size(), 1u);
}

TEST_F(SessionMessagesTest, NamesAndPlatesFollowTheirSenderAndATakenNameIsRefused) {
  // The message has 36 bytes: kind 6, the take-over flag, the name at byte 4 and the plate at byte
  // 28. A plate of eight characters fills its field with no terminator, which is why the checks
  // read it with a length.
  auto nameMessage = [](int takeOver, const char* name, const char* plate) {
    std::vector<uint8_t> m(36, 0);
    m[0] = 6;
    m[1] = uint8_t(takeOver);
    std::memcpy(m.data() + 4, name, std::strlen(name));
    std::memcpy(m.data() + 28, plate, std::strlen(plate));
    return m;
  };
  // A take-over that changes only the plate shows no line.
  Execute(1, nameMessage(1, "Player 1", "NEWPLATE"));
  EXPECT_EQ(std::string(PlayerAt(1).plate, 8), "NEWPLATE");
  // In the entrant's driver data the plate lies directly behind the 24 bytes of the name.
  EXPECT_EQ(std::string(race.entrants[1].driver.name + 24, 8), "NEWPLATE");
  EXPECT_FALSE(Saw("took over"));
  EXPECT_FALSE(Saw("renamed"));
  Execute(1, nameMessage(0, "Newton", "NEWPLATE"));
  EXPECT_TRUE(Saw("renamed to Newton"));
  EXPECT_STREQ(PlayerAt(1).driverName, "Newton");
  // The outside programs hear of the new name and plate, not the old ones.
  EXPECT_EQ(g_handlerCalls, (std::vector<std::string>{"renamed 1 Player 1", "renamed 1 Newton"}));
  // The name of another driver: refused, and this computer's own name and plate go back.
  ClearMessages();
  // Stands for a name the player has just chosen; the refusal must replace it with the name the
  // Player still has.
  std::snprintf(g_plyName, sizeof g_plyName, "Wanted");
  Execute(0, nameMessage(0, "Newton", "X"));
  EXPECT_TRUE(Saw("Can't have the same name as another driver"));
  EXPECT_STREQ(g_plyName, "Player 0");
  EXPECT_STREQ(PlayerAt(0).driverName, "Player 0");
}

TEST_F(SessionMessagesTest, ATrackChangeIsAppliedOnceUntilTheTrackIsLoaded) {
  const TrackChoice kept = g_trackChoice;
  TrackChoice choice;
  CopyText(choice.name, g_trackSites[1].name, sizeof choice.name);
  choice.configuration = 1;
  std::vector<uint8_t> m(kTrackChoiceBytes);
  WriteTrackChoice(choice, m.data());
  g_trackChoice = TrackChoice{};
  // Starts from the autocross area with race length 0, so the change to another site also has to
  // give the race a length, 5 laps.
  CopyText(g_trackChoice.name, g_trackSites[kAutocrossSite].name, sizeof g_trackChoice.name);
  g_netSession.raceLengthCode = 0;
  Execute(0, m);
  EXPECT_STREQ(g_trackChoice.name, g_trackSites[1].name);
  EXPECT_EQ(g_net.messages.changingTrack, 1);
  EXPECT_EQ(g_net.messages.trackChangePending, 1);
  EXPECT_EQ(g_netSession.raceLengthCode, 5) << "leaving the autocross area";
  // While the track changes another change waits; a choice of no site changes nothing.
  choice.configuration = 2;
  // Configuration 2 serves as a marker: as long as the choice still says 1, this second change has
  // not been taken.
  WriteTrackChoice(choice, m.data());
  Execute(0, m);
  EXPECT_EQ(g_trackChoice.configuration, 1);
  // Message 23 ends the change. From here a refusal can come only from the choice itself, not from
  // a change under way.
  Execute(0, {23, 0, 0, 0});
  EXPECT_EQ(g_net.messages.changingTrack, 0);
  // Byte 4 is the first letter of the site name; altering it leaves a name that matches no site.
  m[4] = 'Q';
  Execute(0, m);
  EXPECT_EQ(g_trackChoice.configuration, 1);
  EXPECT_EQ(g_handlerCalls, std::vector<std::string>{"apply track"});
  g_trackChoice = kept;
}

// Follows a newcomer on a guest's computer: message 32 opens the wait, 20 adds the Player and
// closes it, 63 marks the Player, and the removal itself happens in MultiplayerStep. Until then
// the marked Player stays in the list.
TEST_F(SessionMessagesTest, AParticipantArrivesOnAGuestAndLeavesAfterItsStep) {
  Start(1);
  Execute(0, {32, 0, 0, 0});
  EXPECT_EQ(g_netSession.guestConnecting, 1);
  EXPECT_EQ(g_net.messages.voteListPending, 1);
  std::vector<uint8_t> arrival = Sized({20, 77, 1, 0}, 60);
  std::memcpy(arrival.data() + 4, "Newcomer", 8);
  std::memcpy(arrival.data() + 36, "newuser", 7);
  // The newcomer counts as having delivered everything up to the step being executed, so after
  // step 40 its count is 41 and nobody waits for records it never sent.
  g_processedStep = 40;
  Execute(0, arrival);
  ASSERT_EQ(PlayerCount(), 4);
  const Player& p = PlayerAt(3);
  EXPECT_EQ(p.connId, 77);
  EXPECT_EQ(p.admin, 1);
  EXPECT_EQ(p.recordsReceived, 41u);
  EXPECT_STREQ(p.userName, "newuser");
  EXPECT_TRUE(Saw("Newcomer^8 connected (newuser^8)"));
  EXPECT_EQ(g_netSession.guestConnecting, 0);
  Execute(0, {63, 77, 2, 0});
  EXPECT_EQ(PlayerAt(3).removeAfterStep, 1);
  Execute(0, {63, 99, 2, 0});
  EXPECT_TRUE(Saw("Can't remove - Unknown!"));
  for (int n = 0; n < 4; ++n) PlayerAt(n).recordsReceived = uint32_t(g_processedStep);
  MultiplayerStep();
  EXPECT_EQ(PlayerCount(), 3);
  // A failed guest ends the wait.
  Execute(0, {32, 0, 0, 0});
  Execute(0, {33, 0, 0, 0});
  EXPECT_EQ(g_netSession.guestConnecting, 0);
  EXPECT_EQ(g_net.messages.voteListPending, 0);
}

TEST_F(SessionMessagesTest, TheHostStartsAnArrivingGuestWithItsStartInformationAndTheVotes) {
  // SetUp has already linked two guests; those links are dropped so that LinkedGuests can fill the
  // connections from the first one.
  for (Connection& c : g_net.connections) ClearConnection(c);
  g_net.inUse.store(0);
  LinkedGuests guests(3);  // the third is the joiner: it becomes Player 3
  // The joiner is connected but not yet sent the session's frames, and the host is in the
  // protected state of a join; the arrival message has to end that state.
  g_net.connections[2].sendPermitted = 0;
  g_net.joinState = JS_PROTECTED;
  g_net.messages.sessionStartStep = 7;
  g_processedStep = 500;
  g_targetStep = 500;
  std::vector<uint8_t> arrival = Sized({20, 44, 0, 0}, 60);
  std::memcpy(arrival.data() + 4, "Joiner", 6);
  Execute(0, arrival);
  EXPECT_EQ(PlayerCount(), 4);
  EXPECT_EQ(g_net.joinState, JS_NONE);
  const std::vector<std::vector<uint8_t>> got = Packets(guests.guest(3).Drain());
  ASSERT_GE(got.size(), 3u);
  // The start information carries the next step to execute, 500 + 1 = 501 or 0x1F5, then the
  // session's start step 7, both low byte first.
  EXPECT_EQ(got[0], (std::vector<uint8_t>{kChannelCommand, 34, 0, 0, 0, 0xF5, 1, 0, 0, 7, 0, 0, 0}));
  EXPECT_EQ(got[1].size(), 5u) << "the empty frame";
  // The vote lists follow in a frame to everyone.
  const std::vector<uint8_t>& votes = got[2];
  ASSERT_GT(votes.size(), 6u);
  EXPECT_EQ(votes[6], 85);
}

TEST_F(SessionMessagesTest, TheWindStateIsTakenOnlyWhenItIsANumber) {
  World world;
  g_trackWorld = &world;
  // Bytes 2 and 3 carry the random state, here 0x1234, and the two floats follow at bytes 4 and 8.
  auto windMessage = [](float strength, float direction) {
    uint8_t m[12] = {40, 0, 0x34, 0x12};
    PutLeFloat(m + 4, strength);
    PutLeFloat(m + 8, direction);
    return std::vector<uint8_t>(m, m + 12);
  };
  // A bad number rejects the message as a whole: the random state must stay at 1 too, not just the
  // wind.
  g_worldRandomState = 1;
  Execute(0, windMessage(std::numeric_limits<float>::quiet_NaN(), 1.0f));
  EXPECT_EQ(g_worldRandomState, 1);
  EXPECT_EQ(world.wind.strength, 0.0f);
  Execute(0, windMessage(3.5f, 1.25f));
  EXPECT_EQ(world.wind.strength, 3.5f);
  EXPECT_EQ(world.wind.direction, 1.25f);
  EXPECT_EQ(g_worldRandomState, 0x1234);
  g_trackWorld = nullptr;
}

TEST_F(SessionMessagesTest, PitSettingsOfAnEntrantAreKeptWithinAHundredPercent) {
  RegisterEntrantMessages();
  Start(1);
  // Byte 1 is the entrant id 101, Player 1's own. The settings follow from byte 4, where the 250
  // for the pit fuel is cut to 100 and the others are within range.
  Execute(1, {56, 101, 0, 0, 40, 250, 30, 1});
  const DriverInfo& d = race.entrants[1].driver;
  EXPECT_EQ(d.fuelStart, 40);
  EXPECT_EQ(d.fuelPit, 100);
  EXPECT_EQ(d.tyreLimit, 30);
  EXPECT_EQ(d.pitStrategy, 1);
}

TEST_F(SessionMessagesTest, NoticesOfTheSender) {
  Execute(2, {13, 77, 0, 0});
  EXPECT_EQ(PlayerAt(2).averageLag, 77);
  // Blocking messages is told even while this computer suppresses them.
  g_messageSuppression = 2;
  Execute(0, {64, 1, 0, 0});
  EXPECT_TRUE(Saw("Player 0^8 blocked messages"));
  g_messageSuppression = 0;
  Execute(1, {64, 0, 0, 0});
  EXPECT_TRUE(Saw("Player 1^8 unblocked messages"));
}

}  // namespace
}  // namespace kvz::test
