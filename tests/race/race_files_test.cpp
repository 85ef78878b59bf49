// Grid files saved and loaded on the generated track, damaged grids refused whole, and the start check:
// the race length a configuration allows, a field that fits the start places, AI drivers that cannot
// drive rallycross sent away. Also the rubber a race lays, kept for the next session on the same track.
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "race/grid_file.h"
#include "race/race_services.h"
#include "race/session.h"
#include "ui/message.h"
#include "tests/race/session_fixture.h"
#include "vehicle/car.h"

namespace kvz {
namespace {

using test::Drive;
using test::SessionTest;

class RaceFilesTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    std::strcpy(g_plyName, "Local Driver");
    SetMessageSink([](const char* text, int) { g_said += std::string(text) + "\n"; });
    g_said.clear();
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    SessionTest::TearDown();
  }
  // Three entrants in DE VEV with options of their own: a local human, two AI drivers.
  static RaceState* Field() {
    RaceState* rs = MakeRace(3, 7);
    rs->qualifyingMinutes = 10, rs->startDelay = 3, rs->aiSkill = 2, rs->wind = 2, rs->hotLapping = 1;
    std::strcpy(rs->trackName, "Dozezedov");
    rs->configuration = 2;  // saved on another configuration than the current one
    rs->entrants[2].choice.setup.brakeBalance = 61;
    rs->entrants[0].driver.entrantId = 9;
    return rs;
  }
  // Said through the message sink or shown as a message line.
  static bool Said(const char* part) {
    if (g_said.find(part) != std::string::npos) return true;
    for (const MessageLine& l : g_messageLines)
      if (std::strstr(l.text, part)) return true;
    return false;
  }
  static inline std::string g_said;
};

TEST_F(RaceFilesTest, ASavedGridLoadsOntoTheCurrentTrackWithOrWithoutItsOptions) {
  RaceState* saved = Field();
  ASSERT_TRUE(SaveGrid(*saved, "field"));
  ASSERT_TRUE(FileExists("data/grids/field.rac"));

  for (bool options : {true, false}) {
    SCOPED_TRACE(options ? "with options" : "without options");
    RaceState rs;
    EXPECT_EQ(LoadGrid(rs, "field", nullptr, options), 1);
    const RaceState defaults;
    EXPECT_EQ(rs.qualifyingMinutes, options ? 10 : defaults.qualifyingMinutes);
    EXPECT_EQ(rs.startDelay, options ? 3 : defaults.startDelay);
    EXPECT_EQ(rs.raceLengthCode, options ? 7 : defaults.raceLengthCode);
    EXPECT_EQ(rs.aiSkill, options ? 2 : defaults.aiSkill);
    EXPECT_EQ(rs.wind, options ? 2 : defaults.wind);
    EXPECT_EQ(rs.hotLapping, options ? 1 : defaults.hotLapping);
    // The current configuration, not the one the grid was saved on.
    EXPECT_EQ(rs.configuration, 1);
    EXPECT_EQ(rs.carsCreated, 1);
    ASSERT_EQ(rs.entrantCount, 3);
    // The local driver takes this computer's name and keeps its id.
    EXPECT_STREQ(rs.entrants[0].driver.name, "Local Driver");
    EXPECT_EQ(rs.entrants[0].driver.entrantId, 9);
    EXPECT_STREQ(rs.entrants[1].driver.name, "Driver 1");
    EXPECT_STREQ(rs.entrants[2].choice.carName, "DE VEV");
    EXPECT_EQ(rs.entrants[2].choice.setup.brakeBalance, 61);
  }
}

TEST_F(RaceFilesTest, DamagedGridsChangeNothingAndUnknownEntrantsAreLeftOut) {
  RaceState* saved = Field();
  ASSERT_TRUE(SaveGrid(*saved, "field"));
  std::vector<uint8_t> good;
  ASSERT_TRUE(ReadWholeFile("data/grids/field.rac", good));
  ASSERT_EQ(good.size(), size_t(kGridHeaderBytes + 3 * 260));
  constexpr size_t kCarName = kGridHeaderBytes + 260 + 60;  // the second entrant's car name
  struct Case {
    const char* what;
    size_t keep;
    int at;
    std::vector<uint8_t> bytes;
    int result, entrants;  // entrants after the load; 1 stands for the one the race state held
    const char* said;
  } cases[] = {
      {"an entrant count beyond the table", good.size(), 51, {200}, 0, 1, "Corrupted file"},
      {"more entrants than the file holds", good.size() - 100, -1, {}, 0, 1, "Corrupted file"},
      {"file version 249", good.size(), 6, {0, 249}, 0, 1, ""},
      {"entrant records of version 11", good.size(), 55, {11}, 0, 0, "wrong version"},
      {"a car this program lacks", good.size(), int(kCarName), {'N', 'O', 'P', 'E', 0}, 1, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad(good.begin(), good.begin() + long(c.keep));
    for (size_t k = 0; k < c.bytes.size(); ++k) bad[size_t(c.at) + k] = c.bytes[k];
    ASSERT_TRUE(WriteFileAtomic("data/grids/bad.rac", bad.data(), bad.size()));
    RaceState rs;
    DriverInfo d{};
    std::strcpy(d.name, "Waiting");
    ASSERT_NE(rs.AddEntrant(d), nullptr);
    rs.qualifyingMinutes = 42;
    g_said.clear();
    EXPECT_EQ(LoadGrid(rs, "bad", nullptr, true), c.result);
    EXPECT_EQ(rs.entrantCount, c.entrants);
    if (c.result == 0) {
      EXPECT_EQ(rs.qualifyingMinutes, 42);
      EXPECT_NE(g_said.find(c.said), std::string::npos) << g_said;
    }
    if (c.entrants == 1 && c.result == 0) {
      EXPECT_STREQ(rs.entrants[0].driver.name, "Waiting");
    }
  }
  // A name that leaves the grid folder is no grid at all.
  RaceState rs;
  EXPECT_FALSE(SaveGrid(rs, ".."));
  EXPECT_EQ(LoadGrid(rs, "", nullptr, true), 0);
}

TEST_F(RaceFilesTest, AnAiDriverBearingTheLocalDriversNameIsLeftOut) {
  RaceState* saved = Field();
  std::strcpy(saved->entrants[1].driver.name, "Local Driver");
  ASSERT_TRUE(SaveGrid(*saved, "field"));
  RaceState rs;
  ASSERT_EQ(LoadGrid(rs, "field", nullptr, true), 1);
  ASSERT_EQ(rs.entrantCount, 2);
  EXPECT_STREQ(rs.entrants[1].driver.name, "Driver 2");
}

TEST_F(RaceFilesTest, TheStartCheckFitsTheFieldAndTheRaceLengthToTheTrack) {
  RaceState* rs = MakeRace(2, 250);
  World& w = *g_trackWorld;
  EXPECT_EQ(ApplyRaceLength(*rs, 250), 238);
  EXPECT_EQ(ApplyRaceLength(*rs, 5), 5);
  // A timing line that is not a loop (a drag strip) races one lap.
  TrackPath* lapped = w.lappedPath;
  w.lappedPath = nullptr;
  EXPECT_EQ(ApplyRaceLength(*rs, 5), 1);
  w.lappedPath = lapped;

  rs->raceLengthCode = 250;
  EXPECT_EQ(rs->CheckStart(), 1);
  EXPECT_EQ(rs->raceLengthCode, 238);
  EXPECT_EQ(rs->entrantCount, 2);
  // An autocross start takes one car: a field of two is cleared.
  w.routeStart.set = true;
  EXPECT_EQ(rs->CheckStart(), 1);
  EXPECT_EQ(rs->entrantCount, 0);
  w.routeStart.set = false;
}

TEST_F(RaceFilesTest, OnRallycrossAnAiDriverWhoseCarCannotDriveThereIsRemoved) {
  RaceState* rs = MakeRace(3, 5);
  ASSERT_TRUE(SetCarChoice(rs->entrants[2].choice, "PELIX 6"));
  ASSERT_EQ(CanAiDriveRallycross("PELIX 6"), 0);
  ASSERT_TRUE(CanAiDriveRallycross("DE VEV"));
  g_trackWorld->SelectConfiguration(2, 0);
  ASSERT_TRUE(g_trackWorld->CheckRallycross());
  RegisterGridMessages();
  const uint8_t removed = rs->entrants[2].driver.entrantId;
  g_said.clear();
  EXPECT_EQ(rs->CheckStart(), 1);
  for (int i = 0; i < 3; ++i) MultiplayerStep();
  ASSERT_EQ(rs->entrantCount, 2);
  EXPECT_EQ(rs->IndexById(removed), -1);
  // The local driver's road tyres on a rallycross configuration are worth a warning.
  EXPECT_TRUE(Said("Road tyres on rallycross track"));
  g_trackWorld->SelectConfiguration(1, 0);
}

// The rubber a race lays is saved when the session ends and is there when the track is opened again;
// another configuration has its own.
TEST_F(RaceFilesTest, RubberLaidInOneSessionIsThereAfterARestartOnTheSameTrackOnly) {
  std::remove("data/knw/DO1.trs");
  const int updatePath = g_updatePath;
  const float rubberLay = g_rubberLay;
  g_updatePath = 2;  // AI drivers lay rubber too
  g_rubberLay = 1.0f;
  Car* car = StartDriven(5);
  ASSERT_NE(car, nullptr);
  RaceState* rs = g_raceState;
  const int32_t green = int32_t(rs->startDelay) * 100;
  for (int frame = 0; frame < 40000 && car->timingLaps < 1; ++frame) {
    if (car->raceClock >= green) Drive(*car, 70.0f);
    Frame(10);
  }
  ASSERT_EQ(car->timingLaps, 1);
  const TrackPath& path = *g_trackWorld->lappedPath;
  std::vector<float> laid;
  int withRubber = 0;
  for (int i = 0; i < path.nodeCount; ++i)
    for (const RubberPoint& r : path.nodes[i].rubber) {
      laid.push_back(r.weight);
      laid.push_back(r.across);
      withRubber += r.weight > 0.0f;
    }
  EXPECT_GT(withRubber, path.nodeCount / 2);
  ReturnToSinglePlayer();
  g_gameSession->Step();
  ASSERT_EQ(g_gameSession, nullptr);
  ASSERT_TRUE(FileExists("data/knw/DO1.trs"));

  for (int config : {1, 2}) {
    SCOPED_TRACE(config);
    g_trackChoice.configuration = config;
    LoadWorld();
    ASSERT_FALSE(HasFatalFailure());
    const TrackPath& p = *g_trackWorld->lappedPath;
    std::vector<float> now;
    for (int i = 0; i < p.nodeCount; ++i)
      for (const RubberPoint& rp : p.nodes[i].rubber) {
        now.push_back(rp.weight);
        now.push_back(rp.across);
        if (config == 2) {
          EXPECT_EQ(rp.weight, 0.0f);
        }
      }
    if (config == 1) {
      EXPECT_EQ(now, laid);
    }
  }
  g_updatePath = updatePath;
  g_rubberLay = rubberLay;
  std::remove("data/knw/DO1.trs");
}

}  // namespace
}  // namespace kvz
