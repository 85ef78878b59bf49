// Multiplayer replay files through their recorder and reader: the automatic names, a recording stopped
// before any result, the position stash running out of room and recovering, and damaged files refused
// by the reader. Playing a guest's recording back step by step is tested with the real program in
// tests/soak.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/program.h"
#include "race/session.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "tests/temp_folder.h"
#include "ui/message.h"

namespace kvz {
namespace {

// Counts the message slots whose text contains the part, not its occurrences: a text shown twice
// in two slots gives 2, one slot holding it twice gives 1. Lines from before the last
// ClearMessages would count too.
int Shown(const char* part) {
  int n = 0;
  for (int i = 0; i < kMessageSlots; ++i) n += std::strstr(g_messageLines[i].text, part) != nullptr;
  return n;
}

void ClearMessages() {
  for (MessageLine& l : g_messageLines) l = MessageLine{};
}

// A failed read is recorded as a test failure but does not stop the test, so a caller that indexes
// the bytes has to check the size first.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(ReadWholeFile(path, out)) << path;
  return out;
}

// The fixture owns the race state that g_raceState points to, from SetUp to TearDown.
class MprReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLines();
    ClearMessages();
    g_mprFolder = "mpr";
    rs_ = new RaceState();
    // Track name and configuration together give the code the tests expect: "Dozezedov" with
    // configuration 1 reads back as "DO1".
    std::snprintf(rs_->trackName, sizeof rs_->trackName, "%s", "Dozezedov");
    rs_->configuration = 1;
    g_raceState = rs_;
  }
  void TearDown() override {
    // Ends a recording that a failed assertion left running. It comes before the race state goes,
    // because the length of a recording follows raceClock.
    StopMprRecording();
    g_raceState = nullptr;
    delete rs_;
    g_racePhase = kPhaseNone;
  }
  // Names restart at "Driver 0" on each call and the connections alternate: three entrants get 0,
  // 1, 0. A failed assertion leaves only this helper; the calling test goes on.
  void AddEntrants(int count) {
    for (int i = 0; i < count; ++i) {
      DriverInfo d{};
      std::snprintf(d.name, 24, "Driver %d", i);
      d.connection = uint8_t(i % 2);
      d.playerType = kRemoteHuman;
      ASSERT_NE(rs_->AddEntrant(d), nullptr);
    }
  }
  // A recording from step 0 to `steps` with one step record of connection 1 every 10 steps.
  void Record(int steps) {
    MprStartRecording(0);
    ASSERT_TRUE(IsMprRecording());
    const uint8_t horn[5] = {4, 30, 1, 0, 0};
    for (int step = 0; step < steps; ++step) {
      rs_->raceClock = step;
      if (step % 10 == 0) MprStashStepMessages(1, horn, sizeof horn);
    }
    // The loop ends with the clock at steps - 1. Moved on to steps, it gives the length read back:
    // Record(500) makes a replay of length 500.
    rs_->raceClock = steps;
    ASSERT_TRUE(StopMprRecording());
  }
  // As a fixture member it is built before SetUp and destroyed after TearDown, so it outlives the
  // recording stopped there.
  test::TempFolder folder_;
  RaceState* rs_ = nullptr;
};

TEST_F(MprReplayTest, TheAutomaticNameTellsTheSessionEntrantsAndResults) {
  struct Case {
    int phase, lengthCode, qualifyingMinutes, entrants, results;
    const char* name;
  };
  // Length code 5 is named 5L and 193 is named 3H. Qualifying gives its minutes and ends in Q
  // instead of F, and without a phase only track and entrants remain.
  const Case cases[] = {
      {kPhaseRace, 5, 0, 12, 10, "DO1_race_5L_12R_10F"},
      {kPhaseRace, 193, 0, 4, 2, "DO1_race_3H_4R_2F"},
      {kPhaseQualifying, 0, 15, 6, 3, "DO1_qual_15M_6R_3Q"},
      {kPhaseNone, 0, 0, 3, 0, "DO1_3R"},
  };
  for (const Case& c : cases) {
    // Without the reset the entrants and results of one case would add to those of the next: 12
    // and then 4 would be named 16R.
    rs_->entrantCount = 0;
    rs_->resultCount = 0;
    AddEntrants(c.entrants);
    for (int i = 0; i < c.results; ++i) std::snprintf(rs_->results[rs_->resultCount++].name, 24, "Driver %d", i);
    g_racePhase = c.phase;
    rs_->raceLengthCode = uint8_t(c.lengthCode);
    rs_->qualifyingMinutes = uint8_t(c.qualifyingMinutes);
    Record(20);
    char name[64];
    MakeMprName(name, sizeof name);
    EXPECT_STREQ(name, c.name);
  }
  // Saved under the name, then under the next free number.
  ASSERT_TRUE(SaveMprRecordingAutomatically());
  // The last case left no phase and three entrants, so the automatic save took DO1_3R. A new
  // recording is needed for the second save, which finds that name in use and reports the one it
  // chose.
  Record(20);
  char saved[64];
  ASSERT_TRUE(SaveMprReplay("DO1_3R", false, saved, sizeof saved));
  EXPECT_STREQ(saved, "DO1_3R_2");
  EXPECT_EQ(Shown("Saved MP replay -"), 2);
  EXPECT_TRUE(FileExists("data/mpr/DO1_3R.mpr"));
  EXPECT_FALSE(FileExists("data/mpr/temp_mpr.mpr"));
}

TEST_F(MprReplayTest, TheSavePromptStopsTheRecordingAndReplacesAReplayOfItsName) {
  AddEntrants(2);
  Record(300);
  ASSERT_TRUE(SaveMprReplay("mine", false));
  // A second recording still running when the player names it.
  rs_->raceClock = 0;
  // Started directly and not through Record, which would stop it before the prompt is answered.
  MprStartRecording(0);
  const uint8_t horn[5] = {4, 30, 1, 0, 0};
  for (int step = 0; step < 700; ++step) {
    rs_->raceClock = step;
    if (step % 10 == 0) MprStashStepMessages(1, horn, sizeof horn);
  }
  rs_->raceClock = 700;
  SaveMprFromPrompt("mine");
  EXPECT_FALSE(IsMprRecording());
  EXPECT_FALSE(FileExists("data/mpr/mine_2.mpr"));
  ReplayInfo info;
  ASSERT_EQ(ReadMprInfo("mine", &info), 0);
  // The first recording had length 300, so 700 can only come from the second.
  EXPECT_EQ(info.length, 700) << "the second recording replaced the first";
  // Without a recording the name saves nothing.
  SaveMprFromPrompt("other");
  EXPECT_FALSE(FileExists("data/mpr/other.mpr"));
}

TEST_F(MprReplayTest, ARecordingStoppedBeforeAnyResultReadsBackWithNone) {
  AddEntrants(3);
  rs_->raceLengthCode = 2;
  rs_->weather = 2;
  Record(500);
  const std::vector<uint8_t> b = ReadBytes("data/mpr/temp_mpr.mpr");
  ASSERT_GT(b.size(), 3920u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "KVZMPR");
  EXPECT_EQ(b[8], kMprFormatVersion);
  EXPECT_EQ(b[23], 3) << "entrants at the start";
  EXPECT_EQ(b[75], 0) << "result count";
  // The 2560 bytes from 80 up to 2640 stay zero when there are no results.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 80, b.begin() + 2640), std::vector<uint8_t>(2560, 0));
  ASSERT_TRUE(SaveMprReplay("none", false));
  ReplayInfo info;
  ASSERT_EQ(ReadMprInfo("none", &info), 0);
  EXPECT_EQ(info.length, 500);
  EXPECT_EQ(info.spare2, 0);
  EXPECT_EQ(info.weather, 2);
  EXPECT_EQ(std::string(info.trackCode, 3), "DO1");
  int32_t length = 0;
  EXPECT_TRUE(ScanMprReplay("none", &length));
  EXPECT_EQ(length, 500);
}

TEST_F(MprReplayTest, PositionsBeyondTheStashAreDroppedOnceAndTheStashRecovers) {
  AddEntrants(2);
  MprStartRecording(0);
  const uint8_t horn[5] = {4, 30, 1, 0, 0};
  uint8_t position[kMprPositionBytes] = {};
  rs_->raceClock = 1;
  // Positions are kept only once the first connection's step messages arrived.
  MprStashPosition(1, 1, position);
  // Opens the stash for positions. The one sent just before is not kept, so the 1024 that follow
  // fill it exactly and the two after them find no room.
  MprStashStepMessages(1, horn, sizeof horn);
  for (int i = 0; i < 1024; ++i) MprStashPosition(1, 1, position);
  EXPECT_EQ(Shown("Out of stash space"), 0);
  MprStashPosition(1, 1, position);
  MprStashPosition(1, 1, position);
  EXPECT_EQ(Shown("MP Replay : Out of stash space"), 1) << "shown once";
  // The next step writes the stash out; the next position is stored and says so.
  rs_->raceClock = 2;
  MprStashPosition(2, 1, position);
  EXPECT_EQ(Shown("MP Replay : Stash space recovered"), 1);
  rs_->raceClock = 3;
  ASSERT_TRUE(StopMprRecording());
  ASSERT_TRUE(SaveMprReplay("full", false));
  // Step 1 holds the messages and 1024 positions, step 2 one position.
  std::vector<uint8_t> b = ReadBytes("data/mpr/full.mpr");
  int positions = 0;
  // Walks the last 1025 records of 72 bytes, which end four bytes before the end of the file, and
  // counts those with the position type 254 in their third byte. 1024 from step 1 and one from
  // step 2 make 1025.
  for (size_t at = b.size() - 4 - 1025 * 72; at + 72 <= b.size() - 4; at += 72) positions += b[at + 2] == 254;
  EXPECT_EQ(positions, 1025);
  int32_t length = 0;
  EXPECT_TRUE(ScanMprReplay("full", &length));
  EXPECT_EQ(length, 3) << "stopped at step 3";
}

TEST_F(MprReplayTest, DamagedOrForeignFilesAreRefused) {
  AddEntrants(2);
  Record(40);
  ASSERT_TRUE(SaveMprReplay("good", false));
  const std::vector<uint8_t> good = ReadBytes("data/mpr/good.mpr");
  int32_t length = 0;
  ASSERT_TRUE(ScanMprReplay("good", &length));
  // The first packet: after the blocks up to block 19 and the start clock.
  size_t at = 3920;
  while (good[at + 1] != 19) at += 1 + good[at];
  // A block is a length byte and as many bytes as it says, the first of them its number. Block 19
  // is stepped over whole, then the four bytes of the clock.
  at += 1 + good[at] + 4;
  // The offsets in the cases below count from a step message packet, so its type is checked first.
  ASSERT_EQ(good[at + 2], 252);
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    int info;  // ReadMprInfo's result
  };
  // A wrong format already fails in ReadMprInfo with 7. Damage behind the header still gives 0
  // there, and only ScanMprReplay refuses it, so a 0 does not mean the replay can be played.
  const Case cases[] = {
      {"a later format", 8, {15}, 7},
      {"an older format", 8, {13}, 7},
      {"a connection beyond the player table", at + 3, {48}, 0},
      {"step messages of no bytes", at + 4, {0, 0}, 0},
      {"step messages longer than a packet", at + 4, {1, 1}, 0},
      {"a command shorter than four bytes", at + 2, {253, 0, 3, 0}, 0},
      {"an unknown packet type", at + 2, {200}, 0},
      {"a session state block shorter than four bytes", 3920, {3}, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from the good bytes again, so a refusal comes from its own damage alone.
    std::vector<uint8_t> bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + long(c.offset));
    ASSERT_TRUE(WriteFileAtomic("data/mpr/bad.mpr", bad.data(), bad.size()));
    ReplayInfo info;
    EXPECT_EQ(ReadMprInfo("bad", &info), c.info) << c.what;
    EXPECT_FALSE(ScanMprReplay("bad", &length)) << c.what;
  }
  // Cut short anywhere in the stream.
  std::vector<uint8_t> cut(good.begin(), good.end() - 3);
  ASSERT_TRUE(WriteFileAtomic("data/mpr/bad.mpr", cut.data(), cut.size()));
  EXPECT_FALSE(ScanMprReplay("bad", &length));
  ReplayInfo info;
  EXPECT_EQ(ReadMprInfo("missing", &info), 6);
  // A name that leads out of the folder gets the same result as a missing file.
  EXPECT_EQ(ReadMprInfo("../good", &info), 6);
}

}  // namespace
}  // namespace kvz
