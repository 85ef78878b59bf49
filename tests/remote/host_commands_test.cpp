// The host commands: what they send, what they clamp, who may use them, and the names and files they
// refuse. Game messages are caught as the next message step executes them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/program.h"
#include "net/net_context.h"
#include "net/players.h"
#include "net/session_callees.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "world/layout.h"
#include "world/world.h"
#include "world/path.h"
#include "tests/remote/remote_fixture.h"
#include "tests/temp_folder.h"

namespace kvz::test {
namespace {

// Runs host commands for the host (connection 0) or a guest's connection and checks the result,
// the reply and what was sent. Run empties the reply, executes the line and takes one message
// step, in which the message types listed here reach Record and are kept in g_sent; kicks and bans
// go to g_bans through a replaced callee. A result of 1 means the command was accepted, even if it
// had nothing to do, 2 that it was refused with a reply, and 0 that the line was chat. Much of the
// state is global, so tests save and restore what they change.
constexpr int kCaught[] = {10, 17, 27, 28, 29, 52, 53, 54, 66, 73};
// Run does not empty this list: messages of several runs add up until a test clears it. Byte 0 of
// an entry is the message type.
std::vector<std::vector<uint8_t>> g_sent;
std::vector<std::string> g_bans;

// Copies the bytes, so an entry stays valid after the handler returns.
void Record(const uint8_t* m, int length, int) { g_sent.emplace_back(m, m + length); }

struct HostCommandsTest : RemoteTest {
  TempFolder folder;
  // Copied when the fixture is built, before SetUp replaces banUser, so TearDown can put the real
  // callees back.
  SessionCallees saved = g_sessionCallees;
  void SetUp() override {
    RemoteTest::SetUp();
    MakeFolder("data/script");
    for (int type : kCaught) SetGameMessageHandler(type, Record);
    // Turns a call into one text that a test can compare: "racer ban 5" is a ban of 5 days, "racer
    // kick 0" a kick.
    g_sessionCallees.banUser = [](const char* name, int ban, int days, int) {
      g_bans.push_back(std::string(name) + (ban ? " ban " : " kick ") + std::to_string(days));
    };
    g_sent.clear();
    g_bans.clear();
  }
  void TearDown() override {
    g_sessionCallees = saved;
    for (int type : kCaught) SetGameMessageHandler(type, nullptr);
    g_netSession.hostOptions = 0;
    SetPlayerCount(1);
    RemoteTest::TearDown();
  }
  // The command for a connection: its result, its reply (or "") and the game messages it sent.
  static int Run(const char* line, int connection = 0) {
    // Emptied first, so that an empty reply afterwards means this command gave none.
    g_hostReply[0] = 0;
    const int r = ExecuteHostCommand(line, connection);
    MultiplayerStep();
    return r;
  }
};

TEST_F(HostCommandsTest, RaceLengthWordsSendTheirCodesAndRefuseWhatIsOutOfRange) {
  struct Case {
    const char* line;
    std::vector<uint8_t> sent;  // empty: refused with the reply
    const char* reply;
  };
  // Small lap counts are sent as they are. Above 100 the code grows by one for ten laps: 150 gives
  // 100 + 50 / 10 = 105 and 1000 gives 190. Hours follow from there, so 2 hours are 192. Laps over
  // 1000 are refused, while qualifying minutes and wind are clamped, 90 to 60 and 5 to 2.
  const Case cases[] = {
      {"/laps 7", {28, 0, 7, 0}, ""},
      {"/laps 150", {28, 0, 105, 0}, ""},
      {"/laps 1000", {28, 0, 190, 0}, ""},
      {"/hours 2", {28, 0, 192, 0}, ""},
      {"/qual 90", {27, 60, 0, 0}, ""},
      {"/wind 5", {29, 2, 0, 0}, ""},
      {"/laps 1001", {}, "Parameter is not valid"},
      {"/hours 0", {}, "Parameter is not valid"},
      {"/laps many", {}, "Parameter is not valid"},
      {"/laps", {}, "This command needs a parameter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_sent.clear();
    const int r = Run(c.line);
    if (c.sent.empty()) {
      EXPECT_EQ(r, 2);
      EXPECT_STREQ(g_hostReply, c.reply);
      EXPECT_TRUE(g_sent.empty());
    } else {
      EXPECT_EQ(r, 1);
      ASSERT_EQ(g_sent.size(), 1u);
      EXPECT_EQ(g_sent[0], c.sent);
    }
  }
}

TEST_F(HostCommandsTest, AGuestWithoutAdminRightsMaySetTheRaceOnlyWhenSelectIsOn) {
  // Connection 0 is the host, 1 a guest without admin rights and 2 a guest with them.
  SetPlayerCount(3);
  PlayerAt(1).admin = 0;
  PlayerAt(2).admin = 1;
  EXPECT_EQ(Run("/restart", 1), 2);
  EXPECT_STREQ(g_hostReply, "You do not have admin rights");
  EXPECT_EQ(Run("/laps 5", 1), 2);
  EXPECT_STREQ(g_hostReply, "You do not have admin rights");
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(Run("/maxguests 5", 2), 1) << "an admin guest";

  EXPECT_EQ(Run("/select yes"), 1);
  EXPECT_EQ(Run("/laps 5", 1), 1);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0][2], 5);
  // Select opens the race's words, not the admin's.
  EXPECT_EQ(Run("/kick racer", 1), 2);
  EXPECT_STREQ(g_hostReply, "You do not have admin rights");
  EXPECT_EQ(Run("/nosuchword", 0), 2);
  EXPECT_STREQ(g_hostReply, "Unknown command");
  EXPECT_EQ(Run("/me waves", 0), 0) << "a chat line";
}

TEST_F(HostCommandsTest, LimitsAreClampedToWhatTheHostCanTake) {
  struct Case {
    const char* line;
    int connToMaster;
    int* value;
    int expected;
  };
  // The connection count includes the host: 40 guests make 41 connections. It stays from 2 to 48,
  // so 0 guests still leave room for one and 99 end at 48. The packet rate has a lower ceiling
  // with connToMaster set: 20 becomes 6 instead of 12.
  const Case cases[] = {
      {"/maxguests 0", 0, &g_maxConns, 2},   {"/maxguests 40", 0, &g_maxConns, 41},
      {"/maxguests 99", 0, &g_maxConns, 48}, {"/adminslots 9", 0, &g_adminSlots, 8},
      {"/carsmax 0", 0, &g_carsInRace, 1},   {"/carsguest 7", 0, &g_carsPerGuest, 3},
      {"/pps 20", 1, &g_packsPerSec, 6},     {"/pps 20", 0, &g_packsPerSec, 12},
      {"/pps 1", 0, &g_packsPerSec, 3},
  };
  const int conn = g_connToMaster;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_connToMaster = c.connToMaster;
    // The admin slot limit depends on the connection count, so each row starts from 48, whatever
    // an earlier /maxguests left.
    g_maxConns = 48;
    EXPECT_EQ(Run(c.line), 1);
    EXPECT_EQ(*c.value, c.expected);
  }
  // Fewer connections leave room for fewer admin slots.
  g_adminSlots = 8;
  // Three guests make 4 connections, which cuts the 8 slots to 2.
  Run("/maxguests 3");
  EXPECT_EQ(g_adminSlots, 2);
  g_connToMaster = conn;
}

TEST_F(HostCommandsTest, KicksAndBansNeedAValidUserNameAndAnOnlineGame) {
  EXPECT_EQ(Run("/kick racer"), 1);
  EXPECT_TRUE(g_bans.empty()) << "no online game";
  g_netSession.multiplayer = 1;
  struct Case {
    const char* line;
    const char* reply;
    const char* ban;
  };
  // The last word of /ban is the number of days and what stands before it is the name, so a name
  // may contain blanks: "Big Racer 2000" bans Big Racer, with the days clamped to 999. With a
  // single word one of the two is missing.
  const Case cases[] = {
      {"/kick racer", "", "racer kick 0"},
      {"/ban racer 5", "", "racer ban 5"},
      {"/ban Big Racer 2000", "", "Big Racer ban 999"},
      {"/ban ra 5", "User name is not valid", nullptr},
      {"/ban racer", "This command needs 2 parameters", nullptr},
      {"/ban", "This command needs 2 parameters", nullptr},
      {"/kick ra", "User name is not valid", nullptr},
      {"/kick", "This command needs a parameter", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_bans.clear();
    Run(c.line);
    EXPECT_STREQ(g_hostReply, c.reply);
    if (c.ban) {
      ASSERT_EQ(g_bans.size(), 1u);
      EXPECT_EQ(g_bans[0], c.ban);
    } else {
      EXPECT_TRUE(g_bans.empty());
    }
  }
  g_netSession.multiplayer = 0;
}

TEST_F(HostCommandsTest, TrackCodesMustNameAConfigurationOfASite) {
  for (const char* line : {"/track DO9", "/track XX1", "/track DO", "/track DO1x", "/track DO12r"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(line), 2);
    EXPECT_STREQ(g_hostReply, "Unknown track parameter");
  }
  // Case does not matter in a track code: "do2" is taken like "DO2".
  EXPECT_EQ(Run("/track do2"), 1);
  ASSERT_EQ(g_sent.size(), 1u);
  // 4 bytes of header, with the configuration number in byte 1, and 32 bytes for the site's name.
  ASSERT_EQ(g_sent[0].size(), 36u);
  EXPECT_EQ(g_sent[0][0], 10);
  EXPECT_EQ(g_sent[0][1], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_sent[0].data() + 4)), "Dozezedov");
}

TEST_F(HostCommandsTest, NamedFilesArePlainNamesInTheirFolder) {
  std::ofstream("data/script/remote.kvz") << "/exec touch by_remote_admin\n";
  std::ofstream("welcome.txt") << "Hello\n";
  struct Case {
    const char* line;
    const char* reply;
  };
  // A name with a folder part is refused before it matters whether the file exists:
  // data/script/remote.kvz is there, yet it is not valid. The long script name has 33 characters
  // and the /msg text 64, and both are over their limits.
  const Case cases[] = {
      {"/hrun ../remote", "Parameter is not valid"},
      {"/hrun missing", "File not found"},
      {"/hrun abcdefghijklmnopqrstuvwxyz0123456", "Parameter is too long"},
      {"/welcome data/script/remote.kvz", "Parameter is not valid"},
      {"/welcome nothere.txt", "File not found"},
      {"/welcome welcome.txt", ""},
      {"/tracks ../tracks.txt", "Parameter is not valid"},
      {"/msg " "0123456789012345678901234567890123456789012345678901234567890123", "Parameter is too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Run(c.line);
    EXPECT_STREQ(g_hostReply, c.reply);
  }
  // A remote admin's script runs as outside lines: it starts no program.
  SetPlayerCount(2);
  PlayerAt(1).admin = 1;
  // The command itself succeeds, as the admin may run the script; it is the line inside that is
  // refused.
  EXPECT_EQ(Run("/hrun remote", 1), 1);
  EXPECT_TRUE(Saw("Not allowed : exec"));
}

TEST_F(HostCommandsTest, HelpListsTheCommandsAndRaceControlMessagesReachTheirEntrants) {
  ClearMessages();
  EXPECT_EQ(Run("/help"), 1);
  EXPECT_TRUE(Saw(": restart qualify end names reinit exit track weather qual laps"));
  EXPECT_TRUE(Saw(": p_dt p_sg p_30 p_45 p_clear hlog ndebug"));

  // /rcm stores the text and sends nothing. The single message found below comes from /rcm_all.
  EXPECT_EQ(Run("/rcm Slow down in sector 2"), 1);
  EXPECT_EQ(Run("/rcm_all"), 1);
  ASSERT_EQ(g_sent.size(), 1u);
  ASSERT_EQ(g_sent[0].size(), 68u);
  EXPECT_EQ(g_sent[0][0], 73);
  EXPECT_EQ(g_sent[0][1], 0) << "everybody";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_sent[0].data() + 4)), "Slow down in sector 2");
  g_sent.clear();
  // Without a parameter /rcm empties the stored text, and /rcm_all then sends a different message,
  // type 17, in place of an empty type 73.
  EXPECT_EQ(Run("/rcm"), 1);
  EXPECT_EQ(Run("/rcm_all"), 1);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0], (std::vector<uint8_t>{17, 12, 0, 0})) << "no text: the message is cleared";
  // A penalty needs an entrant of that name.
  RaceState* saved = g_raceState;
  // A race state without entrants, so no name can match. It lives on the stack, so the global
  // pointer must be put back before the test returns.
  RaceState race;
  g_raceState = &race;
  EXPECT_EQ(Run("/p_dt nobody"), 2);
  EXPECT_STREQ(g_hostReply, "Parameter is not valid");
  g_raceState = saved;
}

TEST_F(HostCommandsTest, MasterWordsAndSessionWordsRefuseWhatTheyCannotDo) {
  struct Case {
    const char* line;
    int result;
    const char* reply;
  };
  // Off the master server the words are checked and then do nothing; the session's words need one.
  const Case cases[] = {
      {"/ws XX1 VEC fast", 2, "Unknown track parameter"},
      {"/ws DO9 VEC fast", 2, "Unknown track parameter"},
      {"/ws DO1", 2, "Not enough parameters"},
      {"/ws DO1 ZZZ fast", 2, "Unknown car parameter"},
      {"/ws DO1 VEC fast", 1, ""},
      {"/w fast", 1, ""},
      {"/m", 2, "This command needs a parameter"},
      {"/find Ben", 1, ""},
      {"/reinit", 2, "Unknown command"},
      {"/save_mpr race", 2, "File not found"},
      {"/layoutlaps 1001", 2, "Parameter is not valid"},
      {"/layoutlaps", 2, "This command needs a parameter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.result);
    EXPECT_STREQ(g_hostReply, c.reply);
  }
  // Neither the refused rows nor the accepted ones may have queued one of the caught messages.
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(HostCommandsTest, LayoutLapsNeedAFinishAndRulesReachTheSession) {
  // Without a finish line the laps mean nothing; with one, 0 laps is one lap.
  const LayoutRoute route = g_layoutRoute;
  EXPECT_EQ(Run("/layoutlaps 5"), 1);
  EXPECT_TRUE(g_sent.empty());
  g_layoutRoute.routeCount = 2;
  EXPECT_EQ(Run("/layoutlaps 150"), 1);
  EXPECT_EQ(Run("/layoutlaps 0"), 1);
  // The run without a route added nothing. 150 laps use the same code as in /laps, 105.
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0], (std::vector<uint8_t>{52, 105, 0, 0}));
  EXPECT_EQ(g_sent[1], (std::vector<uint8_t>{52, 1, 0, 0}));
  EXPECT_EQ(g_layoutState.status, kLayoutChanged);
  g_layoutRoute = route;

  // In an online game the rule flags and allowed cars go to every computer as game messages.
  g_sent.clear();
  g_netSession.multiplayer = 1;
  EXPECT_EQ(Run("/fcv yes"), 1);
  EXPECT_EQ(Run("/cars VEC+KOG"), 1);
  EXPECT_EQ(Run("/cars nosuchcar"), 2);
  g_netSession.multiplayer = 0;
  ASSERT_EQ(g_sent.size(), 2u);
  // The rules travel as bits from byte 4 on: /fcv sets one in byte 5, and the two cars set two in
  // byte 4, 1 + 2 = 3. The unknown car was refused and sent no third message.
  EXPECT_EQ(g_sent[0], (std::vector<uint8_t>{54, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(g_sent[1], (std::vector<uint8_t>{53, 0, 0, 0, 3, 0, 0, 0}));
}

TEST_F(HostCommandsTest, AutokickActsOnTheRunningRaceByItsPhase) {
  // A timed race under way: the word turns the kick on while no result exists, and "no" turns it off.
  RaceState race;
  World world;
  TrackPath path;
  world.timingPath = &path;
  RaceState* savedRace = g_raceState;
  World* savedWorld = g_trackWorld;
  // Both objects live on the stack, so the saved pointers have to return to the globals at the end
  // of the test.
  g_raceState = &race;
  g_trackWorld = &world;
  g_netSession.multiplayer = 1;
  g_gameMode = kModeRunning;
  g_racePhase = kPhaseRace;
  const int kick = g_autoKick;
  g_autoKickActive = 0;
  EXPECT_EQ(Run("/autokick kick"), 1);
  EXPECT_EQ(g_autoKickActive, 1);
  EXPECT_EQ(Run("/autokick no"), 1);
  EXPECT_EQ(g_autoKickActive, 0);
  // Qualifying with its time run out keeps it off.
  g_racePhase = kPhaseQualifying;
  race.qualifyingMinutes = 1;
  // Far past the single minute of qualifying; with the clock at 0 below, the same phase lets the
  // kick turn on.
  race.raceClock = 100000;
  EXPECT_EQ(Run("/autokick ban"), 1);
  EXPECT_EQ(g_autoKickActive, 0);
  race.raceClock = 0;
  EXPECT_EQ(Run("/autokick spec"), 1);
  EXPECT_EQ(g_autoKickActive, 1);
  EXPECT_EQ(Run("/autokick maybe"), 2);
  EXPECT_STREQ(g_hostReply, "Parameter is not valid");
  g_autoKick = kick;
  g_autoKickActive = 0;
  g_racePhase = kPhaseNone;
  g_gameMode = kModeNoSession;
  g_netSession.multiplayer = 0;
  g_raceState = savedRace;
  g_trackWorld = savedWorld;
}

}  // namespace
}  // namespace kvz::test

namespace kvz::test {
namespace {

TEST_F(HostCommandsTest, LayoutsAreListedByTrackWithoutTheirPrefix) {
  const std::string folder = g_layoutFolder;
  g_layoutFolder = "layout";
  MakeFolder("data/layout");
  // Two layouts of DO1, one of another site and one of another DO configuration: the list must
  // tell both parts of the code apart.
  for (const char* name : {"DO1_hill climb", "DO1_two", "VA1_other", "DO2_next"})
    std::ofstream("data/layout/" + std::string(name) + ".lyt") << "x";
  ClearMessages();
  EXPECT_EQ(Run("/layoutlist DO1"), 1);
  EXPECT_TRUE(Saw(": hill climb, two"));
  struct Case {
    const char* line;
    const char* reply;
  };
  // KE1 is a valid track that has no layouts here, so its reply differs from that of the codes
  // that name no track.
  for (const Case& c : {Case{"/layoutlist KE1", "No layouts found for this track"},
                        Case{"/layoutlist DO", "Unknown track parameter"}, Case{"/layoutlist XX1", "Unknown track parameter"},
                        Case{"/layoutload ../two", "Parameter is not valid"}}) {
    SCOPED_TRACE(c.line);
    Run(c.line);
    EXPECT_STREQ(g_hostReply, c.reply);
  }
  // Loading is for admins (or everybody with select).
  SetPlayerCount(2);
  PlayerAt(1).admin = 0;
  Run("/layoutload two", 1);
  EXPECT_STREQ(g_hostReply, "You do not have admin rights");
  g_layoutFolder = folder;
}

}  // namespace
}  // namespace kvz::test
