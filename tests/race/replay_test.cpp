// Single-player replays on the generated small circuit: a race recorded while it runs plays back to the
// same checksums and results, seeking backwards lands on the state of a straight playback, saving
// numbers its names, damaged files are refused, the command line's hot-lap check gives its codes, the
// save key asks for a name, and dragging the replay bar seeks.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/program.h"
#include "display/results_table.h"
#include "platform/events.h"
#include "render/display_mode.h"
#include "race/ai_entrants.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "tests/race/session_fixture.h"
#include "ui/line_edit.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace kvz {
namespace {

using test::Drive;
using test::SessionTest;

const char* const kAiCars[] = {"DE VEV", "KORA GT", "TAVO GT", "PELIX 6", "ZODOVAZUV"};

// Where the packet stream of a replay of n entrants starts (no layout objects).
size_t StreamStart(int entrants) { return 1168 + size_t(entrants) * (12 + 260) + 4; }

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(ReadWholeFile(path, out)) << path;
  return out;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(WriteFileAtomic(path, bytes.data(), bytes.size())) << path;
}

// The offset of the first control packet of the stream at or after the step, -1 when none.
// The first packet of the type whose time key is fromStep or later, or -1.
long FindPacket(const std::vector<uint8_t>& b, int entrants, int wanted, int fromStep) {
  size_t at = StreamStart(entrants);
  while (at + 4 <= b.size()) {
    const int key = b[at] | b[at + 1] << 8, type = b[at + 2], param = b[at + 3];
    if (type == wanted && key >= fromStep) return long(at);
    if (type == 255) return -1;
    if (type == 254)
      at += 4 + 4 * size_t(b[at + 4]);
    else if (type == 252)
      at += 8;
    else
      at += 4 + size_t(param);
  }
  return -1;
}

long FindControlPacket(const std::vector<uint8_t>& b, int entrants, int fromStep) {
  return FindPacket(b, entrants, 254, fromStep);
}

struct Row {
  int id, laps;
  uint32_t total, best;
  bool operator==(const Row&) const = default;
};

std::vector<Row> Results(const RaceState& rs) {
  std::vector<Row> rows;
  for (int i = 0; i < rs.resultCount; ++i)
    rows.push_back({rs.results[i].entrantId, rs.results[i].laps, rs.results[i].totalTime, rs.results[i].bestLap});
  return rows;
}

class ReplayTest : public SessionTest {
 protected:
  static void SetUpTestSuite() {
    SessionTest::SetUpTestSuite();
    ASSERT_TRUE(test::CopyGeneratedData("--small --only world engine carmodels vehicles knowledge", folder_));
  }
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_EQ(std::system("rm -rf data/spr"), 0);
    g_programMode = kModeNormal;
    g_timeFactor = 1.0f;
    g_sprAutoSave = 1;
  }
  void TearDown() override {
    if (SprPlaying()) CloseSprReplay();
    SessionTest::TearDown();
  }

  // A session whose first entrant is the player's car, driven by the test's script, with AI cars
  // behind it; runs until the stop step or until every car has a result. The checksum of every step
  // goes to sums. The session then ends, which finishes the recording.
  void Record(int aiCars, int lengthCode, int hotLapping, int32_t stopStep, std::map<int32_t, uint32_t>* sums) {
    RaceState* rs = MakeRace(1, lengthCode);
    rs->entrants[0].driver.playerFlags = 0x0008 | 0x0200;  // automatic gears and clutch
    rs->hotLapping = uint8_t(hotLapping);
    rs->aiSkill = 4;
    if (aiCars) {
      ASSERT_EQ(AddAiEntrants(*rs, aiCars, kAiCars, 5), aiCars);
    }
    Start();
    // The script, not the input devices, drives the player's car.
    g_gameSession->ownCar = nullptr;
    ASSERT_TRUE(IsSprRecording());
    Car* car = rs->entrants[0].car;
    ASSERT_NE(car, nullptr);
    const int32_t green = int32_t(rs->startDelay) * 100;
    // A frame is a step of the race clock; the count only ends a clock that stopped.
    for (int frames = 0; rs->raceClock < stopStep && rs->resultCount < rs->entrantCount; ++frames) {
      ASSERT_LT(frames, stopStep + 100000) << "the race clock stopped at " << rs->raceClock;
      if (rs->raceClock >= green) Drive(*car, 80.0f);
      Frame(10);
      (*sums)[rs->raceClock] = rs->PositionChecksum();
      // A flying lap: the standing first lap's data would start before its timing does.
      if (hotLapping && rs->bestHotLap.lap >= 2 && stopStep > rs->raceClock + 100) stopStep = rs->raceClock + 100;
    }
    ReturnToSinglePlayer();
    Frame(10);
    ASSERT_EQ(g_gameSession, nullptr);
    ASSERT_FALSE(IsSprRecording());
  }

  // Starts the saved replay in a new session that ends with it.
  void Play(const char* name) {
    g_endAtReplayEndRequest = 1;
    ASSERT_TRUE(PlaySprReplayOn(&owner_, name));
    g_sessionStartTime = g_totalTime;
    ASSERT_NE(g_gameSession, nullptr);
    ASSERT_EQ(g_gameMode, kModeSprPlayback);
  }

  // A practice of the player and aiCars AI cars recorded up to the stop step, saved under the name and
  // being played.
  void RecordAndPlay(int aiCars, int32_t stopStep, const char* name, std::map<int32_t, uint32_t>* sums) {
    Record(aiCars, 0, 0, stopStep, sums);
    ASSERT_TRUE(SaveSprReplay(name, false));
    delete g_raceState;
    g_raceState = nullptr;
    Play(name);
  }

  // Steps the playback; every step found in sums must match. Returns the steps compared.
  int PlayAndCompare(const std::map<int32_t, uint32_t>& sums, int32_t untilStep) {
    int compared = 0;
    for (int frames = 0; g_gameSession && g_raceState->raceClock < untilStep; ++frames) {
      if (frames > untilStep + 100000) {
        ADD_FAILURE() << "the playback's clock stopped at " << g_raceState->raceClock;
        break;
      }
      Frame(10);
      if (!g_gameSession) break;
      auto it = sums.find(g_raceState->raceClock);
      if (it == sums.end()) continue;
      EXPECT_EQ(g_raceState->PositionChecksum(), it->second) << "step " << g_raceState->raceClock;
      if (g_raceState->PositionChecksum() != it->second) return compared;
      ++compared;
    }
    return compared;
  }
};

TEST_F(ReplayTest, RecordedRacePlaysBackToTheSameChecksumsAndResults) {
  std::map<int32_t, uint32_t> sums;
  Record(5, 2, 0, 100 * 60 * 4, &sums);
  const std::vector<Row> recorded = Results(*g_raceState);
  const int32_t lastStep = g_raceState->raceClock;
  ASSERT_EQ(recorded.size(), 6u) << "every car finishes the two laps";

  char saved[64];
  ASSERT_TRUE(SaveSprReplay("race", false, saved, sizeof saved));
  EXPECT_STREQ(saved, "race");
  ReplayInfo info;
  ASSERT_EQ(ReadSprInfo("race", &info), 0);
  EXPECT_EQ(info.entrantCount, 6);
  EXPECT_EQ(info.raceLengthCode, 2);
  EXPECT_EQ(info.length, lastStep);
  EXPECT_EQ(std::string(info.trackCode, 3), "DO1");

  delete g_raceState;
  g_raceState = nullptr;
  Play("race");
  const int compared = PlayAndCompare(sums, lastStep + 10);
  EXPECT_EQ(g_gameSession, nullptr) << "the replay ends where the recording ended";
  EXPECT_EQ(compared, lastStep) << "every step of the race was compared";
  EXPECT_FALSE(SprReplayOutOfSync());
  ASSERT_NE(g_raceState, nullptr);
  EXPECT_EQ(Results(*g_raceState), recorded);
}

TEST_F(ReplayTest, SeekingBackThirtySecondsLandsOnTheStateOfAStraightPlayback) {
  std::map<int32_t, uint32_t> sums;
  ASSERT_NO_FATAL_FAILURE(RecordAndPlay(2, 6000, "practice", &sums));
  Car* viewed = g_gameSession->viewedCar;
  ASSERT_NE(viewed, nullptr);
  const uint8_t viewedId = g_raceState->FindByCar(viewed)->driver.entrantId;
  // Another car viewed before the seek stays viewed after it.
  g_gameSession->CycleViewedCar();
  const uint8_t followedId = g_raceState->FindByCar(g_gameSession->viewedCar)->driver.entrantId;
  ASSERT_NE(followedId, viewedId);
  ASSERT_GT(PlayAndCompare(sums, 5000), 4900);

  EXPECT_EQ(g_gameSession->SeekReplay(5000 - 3000, 1), 0);
  EXPECT_TRUE(SeekRunning());
  for (int frame = 0; frame < 5000 && SeekRunning(); ++frame) Frame(10);
  ASSERT_FALSE(SeekRunning());
  EXPECT_EQ(g_raceState->raceClock, 2000);
  EXPECT_EQ(g_raceState->PositionChecksum(), sums.at(2000));
  EXPECT_TRUE(g_paused) << "the seek asked to pause at its target";
  EXPECT_EQ(g_raceState->FindByCar(g_gameSession->viewedCar)->driver.entrantId, followedId);
  // The same step again only keeps the pause as asked.
  EXPECT_EQ(g_gameSession->SeekReplay(2000, 0), 1);
  EXPECT_FALSE(g_paused);
  EXPECT_FALSE(SprReplayOutOfSync());
}

TEST_F(ReplayTest, ReplaySpeedStepsBetweenAnEighthAndThirtyTwo) {
  GameSession s;
  struct Case {
    float from;
    bool faster;
    float to;
  };
  for (const Case& c : {Case{16.0f, true, 32.0f}, Case{32.0f, true, 32.0f}, Case{0.25f, false, 0.125f},
                        Case{0.125f, false, 0.125f}, Case{0.5f, true, 1.0f}}) {
    g_timeFactor = c.from;
    if (c.faster)
      s.FasterReplay();
    else
      s.SlowerReplay();
    EXPECT_FLOAT_EQ(g_timeFactor, c.to) << c.from << (c.faster ? " faster" : " slower");
  }
  // A factor set from outside near 1 becomes exactly 1 when shown.
  g_timeFactor = 0.95f;
  s.ShowTimeFactor();
  EXPECT_EQ(g_timeFactor, 1.0f);
}

TEST_F(ReplayTest, SavingTakesTheNextFreeNumberAndNeverOverwrites) {
  std::map<int32_t, uint32_t> sums;
  Record(0, 0, 0, 300, &sums);
  ASSERT_TRUE(MakeFolder("data/spr"));
  const std::vector<uint8_t> mark = {1, 2, 3};
  WriteBytes("data/spr/lap.spr", mark);
  WriteBytes("data/spr/lap_2.spr", mark);
  char saved[64];
  ASSERT_TRUE(SaveSprReplay("lap", false, saved, sizeof saved));
  EXPECT_STREQ(saved, "lap_3");
  EXPECT_EQ(ReadFileBytes("data/spr/lap.spr"), mark);
  EXPECT_EQ(ReadFileBytes("data/spr/lap_2.spr"), mark);
  EXPECT_GT(ReadFileBytes("data/spr/lap_3.spr").size(), StreamStart(1));
  EXPECT_FALSE(FileExists("data/spr/temp_spr.spr"));
  // Nothing more to save.
  EXPECT_FALSE(SaveSprReplay("other", false));
}

TEST_F(ReplayTest, NamesComeFromDriverTrackCarAndTime) {
  struct Case {
    int32_t t;
    const char* text;
  };
  for (const Case& c : {Case{6523, "_10523"}, Case{0, "_00000"}, Case{60000 + 907, "_100907"}}) {
    char buffer[32];
    FormatTimeForName(buffer, sizeof buffer, "_", c.t);
    EXPECT_STREQ(buffer, c.text) << c.t;
  }
  std::map<int32_t, uint32_t> sums;
  Record(0, 0, 0, 300, &sums);
  char name[64];
  MakeSprName(name, sizeof name);
  EXPECT_STREQ(name, "Driver 0_DO1_VEC");
  // A name too long for the folder is refused and the recording kept.
  const std::string longName(70, 'a');
  EXPECT_FALSE(SaveSprReplay(longName.c_str(), false));
  EXPECT_TRUE(FileExists("data/spr/temp_spr.spr"));
}

// A replay plays under the light scheme it was recorded in and takes the car count it was made with;
// asked for while its track still loads, it says so in a box over the screen.
TEST_F(ReplayTest, AReplayTakesItsLightSchemeAndCarCountAndWaitsForItsTrackInABox) {
  const int savedCars = g_carsInRace;
  g_carsInRace = 7;
  std::map<int32_t, uint32_t> sums;
  Record(0, 0, 0, 300, &sums);
  ASSERT_TRUE(SaveSprReplay("scheme", false));
  EXPECT_EQ(ReadFileBytes("data/spr/scheme.spr").at(9), 7);
  delete g_raceState;
  g_raceState = nullptr;
  ASSERT_GE(g_trackWorld->lightSchemeCount, 2);
  ASSERT_EQ(g_trackWorld->lightScheme, 0);
  g_trackWorld->SelectLightScheme(1);
  g_carsInRace = 20;
  Play("scheme");
  EXPECT_EQ(g_trackWorld->lightScheme, 0);
  EXPECT_EQ(g_carsInRace, 7);
  ReturnToSinglePlayer();
  Frame(10);
  ASSERT_EQ(g_gameSession, nullptr);
  CloseSprReplay();
  delete g_raceState;
  g_raceState = nullptr;

  ASSERT_EQ(LoadTrackWorld(), 1);
  ASSERT_TRUE(g_trackWorld->IsLoading());
  InitScreen(&owner_, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
  g_interfaceUp = 1;
  EXPECT_FALSE(PlaySprReplayOn(&owner_, "scheme"));
  g_interfaceUp = 0;
  ASSERT_NE(owner_.child, nullptr) << "a message box over the screen";
  CloseScreen(owner_.child);
  g_carsInRace = savedCars;
}

// When the replay's session ends the replay gives everything back: its file, the qualifying length it
// replaced and the replay version of an older file, so that the next race is recorded again.
TEST_F(ReplayTest, AnEndedReplayGivesBackItsSettingsAndTheNextRaceIsRecorded) {
  std::map<int32_t, uint32_t> sums;
  Record(0, 0, 0, 300, &sums);
  ASSERT_TRUE(SaveSprReplay("older", false));
  std::vector<uint8_t> bytes = ReadFileBytes("data/spr/older.spr");
  bytes[8] = 13;  // an older replay version, still played
  WriteBytes("data/spr/older.spr", bytes);
  delete g_raceState;
  g_raceState = nullptr;
  g_netSession.qualifyingMinutes = 7;
  Play("older");
  EXPECT_EQ(g_netSession.qualifyingMinutes, 0) << "the replay's own";
  for (int i = 0; i < 1000 && g_gameSession; ++i) Frame(10);
  ASSERT_EQ(g_gameSession, nullptr) << "the replay ended its session";
  EXPECT_FALSE(SprPlaying());
  EXPECT_EQ(g_netSession.qualifyingMinutes, 7);
  delete g_raceState;
  g_raceState = nullptr;
  MakeRace(1, 0);
  Start();
  EXPECT_TRUE(IsSprRecording()) << "the next practice is recorded";
}

TEST_F(ReplayTest, DamagedReplaysAreRefusedOrEndWithoutTouchingTheRace) {
  std::map<int32_t, uint32_t> sums;
  Record(0, 0, 0, 600, &sums);
  ASSERT_TRUE(SaveSprReplay("good", false));
  const std::vector<uint8_t> good = ReadFileBytes("data/spr/good.spr");
  const long control = FindControlPacket(good, 1, 1);
  ASSERT_GT(control, 0);
  delete g_raceState;
  g_raceState = nullptr;

  struct Case {
    const char* what;
    size_t offset;
    int value;  // -1: the file is cut there
    bool opens;
  };
  const Case cases[] = {
      {"later format", 8, 15, false},
      {"obsolete format", 8, 11, false},
      {"no entrants", 131, 0, false},
      {"too many entrants", 131, 33, false},
      {"unknown car", 1168 + 12 + 60, 'Q', false},
      {"cut in the entrants", 1300, -1, false},
      {"entrant index of a control packet", size_t(control) + 3, 7, true},
      {"record count of a control packet", size_t(control) + 4, 40, true},
      {"word index of a control packet", size_t(control) + 5, 18, true},
      {"packet type", size_t(control) + 2, 253, true},
      {"cut in the stream", size_t(control) + 2, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    if (c.value < 0)
      bad.resize(c.offset);
    else
      bad[c.offset] = uint8_t(c.value);
    WriteBytes("data/spr/bad.spr", bad);
    auto* before = new RaceState();
    g_raceState = before;
    g_endAtReplayEndRequest = 1;
    const bool opened = PlaySprReplayOn(&owner_, "bad");
    ASSERT_EQ(opened, c.opens);
    if (!opened) {
      EXPECT_EQ(g_raceState, before) << "the race state stays";
      EXPECT_EQ(g_gameSession, nullptr);
    } else {
      // The damage ends the replay when it is reached, before the recording's own end.
      for (int frame = 0; frame < 1000 && g_gameSession; ++frame) Frame(10);
      EXPECT_EQ(g_gameSession, nullptr);
      EXPECT_LE(g_raceState->raceClock, (good[control] | good[control + 1] << 8) + 1);
    }
    if (SprPlaying()) CloseSprReplay();
    delete g_raceState;
    g_raceState = nullptr;
    g_endAtReplayEndRequest = 0;
  }
  // Names that leave the replay folder are not opened.
  EXPECT_FALSE(PlaySprReplayOn(&owner_, "../good"));
  ReplayInfo info;
  EXPECT_EQ(ReadSprInfo("../spr/good", &info), 6);
}

std::vector<std::string> SprFiles() {
  std::vector<std::string> files = ListFiles("data/spr", ".spr");
  std::sort(files.begin(), files.end());
  return files;
}

bool ReplayMessageShown(const char* part) {
  for (const MessageLine& l : g_messageLines)
    if (std::strstr(l.text, part)) return true;
  return false;
}

void TypeChars(const char* text) {
  for (const char* p = text; *p; ++p) HandleCharacter(uint8_t(*p));
}

// The save key in a practice: the prompt offers the automatic name; Esc and a refused name leave the
// recording running with nothing written; a confirmed name is saved (the next number when a replay
// has it) and played at once.
TEST_F(ReplayTest, SaveKeyAsksForANameThenSavesAndPlaysTheReplay) {
  MakeRace(1, 0);
  Start();
  g_gameSession->ownCar = nullptr;
  for (int frames = 0; g_gameSession->stepCount <= 600; ++frames) {
    ASSERT_LT(frames, 100000) << "the session's steps stopped at " << g_gameSession->stepCount;
    Frame(10);
  }
  ASSERT_TRUE(IsSprRecording());
  ASSERT_TRUE(MakeFolder("data/spr"));
  const std::vector<uint8_t> mark = {1, 2, 3};
  WriteBytes("data/spr/mine.spr", mark);
  g_interfaceUp = 1;  // the prompt belongs to the interface
  for (MessageLine& l : g_messageLines) l = MessageLine{};
  auto openPrompt = [&] {
    g_gameSession->HandleKey('2');
    ASSERT_NE(owner_.child, nullptr) << "the save key opens the prompt";
    for (int i = 0; i < 80 && g_lineEdit.text[0]; ++i) HandleCharacter(8);
  };

  g_gameSession->HandleKey('2');
  ASSERT_NE(owner_.child, nullptr);
  EXPECT_STREQ(g_lineEdit.text, "Driver 0_DO1_VEC") << "the automatic name is offered";
  TypeChars("\x1b");
  EXPECT_EQ(owner_.child, nullptr);

  openPrompt();
  TypeChars("a/b\r");
  EXPECT_TRUE(ReplayMessageShown("Invalid characters"));
  ASSERT_NE(owner_.child, nullptr) << "the refused name comes back to be mended";
  TypeChars("\x1b");
  EXPECT_TRUE(IsSprRecording());
  EXPECT_EQ(SprFiles(), std::vector<std::string>{"mine.spr"}) << "nothing is written";
  EXPECT_EQ(g_gameMode, kModeRunning);

  openPrompt();
  TypeChars("mine\r");
  EXPECT_EQ(owner_.child, nullptr);
  EXPECT_EQ(SprFiles(), (std::vector<std::string>{"mine.spr", "mine_2.spr"}));
  EXPECT_EQ(ReadFileBytes("data/spr/mine.spr"), mark) << "the older replay is kept";
  ReplayInfo info;
  ASSERT_EQ(ReadSprInfo("mine_2", &info), 0);
  EXPECT_GT(info.length, 600);
  EXPECT_EQ(g_gameMode, kModeSprPlayback);
  EXPECT_STREQ(PlayingSprName(), "mine_2");
  SetFocusScreen(nullptr);
}

// A press on the replay bar's timeline, a drag and the release seek the replay to the step under the
// mouse; a drag that the right button ends leaves the replay where it was.
TEST_F(ReplayTest, DraggingTheTimelineSeeksToTheStepUnderTheMouse) {
  std::map<int32_t, uint32_t> sums;
  ASSERT_NO_FATAL_FAILURE(RecordAndPlay(0, 2000, "drag", &sums));
  for (int i = 0; i < 50; ++i) Frame(10);
  int32_t first = 0, length = 0;
  GetReplayRange(&first, &length);
  ASSERT_GT(length, 1500);
  owner_.onMouse = [](Screen*, const MouseRecord& m) {
    g_gameSession->HandleMouse(m);
    return 1;
  };
  SetFocusScreen(&owner_);
  g_display.interfaceWidth = 800;
  g_display.interfaceHeight = 600;
  g_replayBarRight = 1.0f;  // the timeline runs from -0.8 to 0.8
  auto mouse = [](platform::MouseEvent e, float x, bool left, bool right) {
    HandleMouse({e, int((x + 1.0f) * 400.0f), int((0.975f + 1.0f) * 300.0f), left, right, 0});
  };
  using E = platform::MouseEvent;
  g_paused = 1;
  const int32_t before = g_raceState->raceClock;

  mouse(E::LeftDown, -0.4f, true, false);
  mouse(E::Move, 0.0f, true, false);
  mouse(E::RightDown, 0.0f, true, true);
  mouse(E::RightUp, 0.0f, true, false);
  mouse(E::LeftUp, 0.0f, false, false);
  EXPECT_FALSE(SeekRunning());
  for (int i = 0; i < 10; ++i) Frame(10);
  EXPECT_EQ(g_raceState->raceClock, before) << "the right button cancels the drag";

  mouse(E::LeftDown, -0.4f, true, false);
  mouse(E::Move, 0.1f, true, false);
  mouse(E::Move, 0.4f, true, false);
  EXPECT_FALSE(SeekRunning()) << "nothing moves before the release";
  mouse(E::LeftUp, 0.4f, false, false);
  ASSERT_TRUE(SeekRunning());
  for (int frame = 0; frame < 5000 && SeekRunning(); ++frame) Frame(10);
  EXPECT_NEAR(g_raceState->raceClock, first + length * 3 / 4, 1) << "three quarters along the timeline";
  EXPECT_EQ(g_raceState->PositionChecksum(), sums.at(g_raceState->raceClock));
  EXPECT_TRUE(g_paused) << "a paused replay stays paused at the target";
  SetFocusScreen(nullptr);
}

// A hot-lap run started again on the same grid (as the race setup starts each run) times its laps from
// nothing: the last run's best lap no longer names the new run's replay.
TEST_F(ReplayTest, AHotLapRunStartedAgainForgetsTheLastRunsBestLap) {
  std::map<int32_t, uint32_t> sums;
  Record(0, 0, 1, 100 * 60 * 3, &sums);
  RaceState* rs = g_raceState;
  ASSERT_GT(rs->bestHotLap.lap, 0) << "a valid hot lap was driven";
  char name[64];
  MakeSprName(name, sizeof name);
  ASSERT_STRNE(name, "Driver 0_DO1_VEC") << "the first run's replay is named with its best lap";
  Start();
  g_gameSession->ownCar = nullptr;
  for (int i = 0; i < 100; ++i) Frame(10);
  EXPECT_EQ(rs->bestHotLap.timeCount, 0);
  EXPECT_EQ(rs->bestHotLap.lap, 0);
  MakeSprName(name, sizeof name);
  EXPECT_STREQ(name, "Driver 0_DO1_VEC");
}

// The program's hot-lap check on a folder of its own: the recorded lap passes, a copy with one control
// value changed fails.
TEST_F(ReplayTest, HotLapCheckOfTheCommandLineGivesItsExitCodes) {
  std::map<int32_t, uint32_t> sums;
  Record(0, 0, 1, 100 * 60 * 3, &sums);
  ASSERT_GT(g_raceState->bestHotLap.lap, 0) << "a valid hot lap was driven";
  ASSERT_TRUE(SaveSprReplay("hotlap", false));
  const std::vector<uint8_t> good = ReadFileBytes("data/spr/hotlap.spr");
  const int32_t green = int32_t(g_raceState->startDelay) * 100;
  const long control = FindControlPacket(good, 1, green + 300);
  ASSERT_GT(control, 0);
  std::vector<uint8_t> tampered = good;
  tampered[size_t(control) + 7] ^= 0x40;  // the high byte of the first changed value
  // A packet of no known type before the lap is done: the stream cannot be followed past it.
  std::vector<uint8_t> damaged = good;
  const long checksum = FindPacket(good, 1, 252, green + 300);
  ASSERT_GT(checksum, 0);
  damaged[size_t(checksum) + 2] = 253;

  char tmpl[] = "/tmp/kvz-hlc-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  ASSERT_TRUE(test::CopyGeneratedData("--small", home));
  ASSERT_TRUE(MakeFolder(home + "/data/spr"));
  WriteBytes(home + "/data/spr/hotlap.spr", good);
  WriteBytes(home + "/data/spr/tampered.spr", tampered);
  WriteBytes(home + "/data/spr/damaged.spr", damaged);
  auto check = [&](const char* name) {
    const std::string cmd = "cd / && KVZ_HOME=" + home +
                            " SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk KVZ_NO_MSGBOX=1 ASAN_OPTIONS=detect_leaks=0 "
                            "timeout 300 " + KVZ_BUILD_DIR + "/kvz /hlc=" + name + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(check("hotlap"), 1);
  // The checked lap is written as lap data under the replay's name, a frame every tenth step.
  const std::vector<uint8_t> raf = ReadFileBytes(home + "/data/raf/hotlap.raf");
  const BestHotLap& best = g_raceState->bestHotLap;
  ASSERT_GE(raf.size(), 1024u);
  const int32_t lapTime = best.times[best.timeCount - 1];
  const int32_t frames = int32_t(raf[20] | raf[21] << 8 | raf[22] << 16 | raf[23] << 24);
  EXPECT_EQ(raf[9], 100);
  EXPECT_EQ(raf[170], 1) << "a valid lap";
  EXPECT_NEAR(frames, lapTime / 10, 1);
  EXPECT_EQ(raf.size(), 1024u + 192u * size_t(frames));
  const size_t slot = 172 + 4 * size_t(best.timeCount - 1);
  EXPECT_EQ(int32_t(raf[slot] | raf[slot + 1] << 8 | raf[slot + 2] << 16 | raf[slot + 3] << 24), lapTime * 10);
  EXPECT_EQ(check("tampered"), 10);
  EXPECT_EQ(check("damaged"), 10);
  EXPECT_EQ(check("missing"), 2);
  std::system(("rm -rf " + home).c_str());
}

}  // namespace
}  // namespace kvz
