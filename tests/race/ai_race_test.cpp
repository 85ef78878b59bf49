// AI drivers race each other on the generated small circuit in a headless session: the whole field
// finishes at a pace near its knowledge files' lap times, nobody is left standing, and the run is the
// same every time.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/cartable.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/log.h"
#include "ui/message.h"
#include "core/dmath.h"
#include "race/ai_entrants.h"
#include "race/car_rules.h"
#include "race/race_services.h"
#include "race/session.h"
#include "render/colour.h"
#include "tests/race/session_fixture.h"
#include "vehicle/car.h"
#include "vehicle/control.h"
#include "vehicle/track_progress.h"
#include "world/ai_driver.h"
#include "world/ai_names.h"
#include "world/ai_path_info.h"
#include "world/world.h"

namespace kvz {
namespace {

using test::SessionTest;

const char* const kFieldCars[] = {"DE VEV",     "KORA GT",      "TAVO GT",    "PELIX 6",   "ZODOVAZUV",
                                  "KORA GT TURBO", "FORMULA QR", "SAREN GTR",  "NUXA TURBO", "FORMULA NOVA"};

class AiRaceTest : public SessionTest {
 protected:
  static void SetUpTestSuite() {
    SessionTest::SetUpTestSuite();
    // The knowledge files, as the generator writes them over the same data.
    ASSERT_TRUE(test::CopyGeneratedData("--small --only world engine carmodels vehicles knowledge", folder_));
  }
  // Each race starts from the shared random draws of a fresh program (start delay, wind, reactions), so
  // that what a test sees does not depend on the tests run before it in the same process.
  void SetUp() override {
    SessionTest::SetUp();
    g_worldRandomState = g_randomState = 0;
  }

  struct Watch {
    int32_t standing = 0, longestStand = 0;
  };

  // The race state of a race of the length code between AI drivers of the best skill.
  static RaceState* NewAiRace(int lengthCode) {
    auto* rs = new RaceState();
    rs->raceLengthCode = uint8_t(lengthCode);
    rs->aiSkill = 4;
    g_raceState = rs;
    return rs;
  }

  static constexpr const char* kRider = "MOZI 5";

  // A race of the given laps with one AI rider on the bike, started; its entry.
  const RaceEntry& StartRider(int laps) {
    RaceState* rs = NewAiRace(laps);
    EXPECT_EQ(AddAiEntrants(*rs, 1, &kRider, 1), 1);
    Start();
    return rs->entrants[0];
  }

  // A race of the given laps between AI drivers in the field's cars, run to its end; returns the hash
  // of the position checksums of every step.
  uint32_t RunRace(int cars, int laps, std::vector<Watch>* watch) {
    RaceState* rs = NewAiRace(laps);
    EXPECT_EQ(AddAiEntrants(*rs, cars, kFieldCars, 10), cars);
    Start();
    watch->assign(size_t(cars), Watch{});
    uint32_t hash = 0;
    for (int step = 0; step < 100 * 60 * 6 && rs->resultCount < cars; ++step) {
      Frame(10);
      hash = hash * 31u + rs->PositionChecksum();
      if (g_trackWorld->startLightState != 4) continue;
      for (int i = 0; i < cars; ++i) {
        const Car* c = rs->entrants[i].car;
        Watch& w = (*watch)[size_t(i)];
        w.standing = c && c->speed < 0.5f && !c->finished ? w.standing + 1 : 0;
        w.longestStand = std::max(w.longestStand, w.standing);
      }
    }
    return hash;
  }
};

TEST_F(AiRaceTest, TenAiCarsFinishThreeLapsNearTheirKnowledgeLapTimes) {
  std::vector<Watch> watch;
  const uint32_t hash = RunRace(10, 3, &watch);
  RaceState* rs = g_raceState;
  ASSERT_EQ(rs->resultCount, 10) << "every car finishes";
  std::printf(" pos  car            laps    total   best lap  knowledge  ratio  longest stand\n");
  for (int r = 0; r < rs->resultCount; ++r) {
    const ResultRow& row = rs->results[r];
    const int i = rs->IndexById(row.entrantId);
    ASSERT_GE(i, 0);
    const RaceEntry& e = rs->entrants[i];
    AiPathInfo k;
    ASSERT_TRUE(k.Load(MakeKnowledgeFilePath("DO1", GetCarCode(e.choice.carName)), g_trackWorld->drivenPath->nodeCount));
    const float best = float(e.car->bestLapTime) * 0.01f;
    std::printf(" %3d  %-14s %4d %8.2f %9.2f %9.2f %6.3f %9.2f\n", r + 1, e.choice.carName, row.laps, row.totalTime * 0.01,
                double(best), double(k.lapTime), double(best / k.lapTime), watch[size_t(i)].longestStand * 0.01);
    // A car lapped by the winner finishes at its next crossing.
    EXPECT_GE(row.laps, r == 0 ? 3 : 2);
    EXPECT_NEAR(best / k.lapTime, 1.0f, 0.15f) << e.choice.carName;
    // Three stuck checks 1.28 s apart send a car reversing; one spinning its wheels in the gravel creeps
    // below 0.5 m/s for a while before the checks find it standing. None stands longer.
    EXPECT_LT(watch[size_t(i)].longestStand, 5 * 128) << e.choice.carName;
  }
  std::printf("hash: %08x\n", hash);
}

// An AI rider's steer input asks the bike for a lean towards its line: put well off the line it aims for
// on a straight, the lean it asks for points back across to it. Two laps leave time for two moves
// however fast the rider laps; a lean past 60 degrees (not the 49 it may ask for) ends the run. The aim
// moves once the bike is within a metre of it on a straight (with warm tyres it rides 0.9 m off on the
// straights of this circuit, never within half a metre).
TEST_F(AiRaceTest, AnAiRiderAsksTheBikeToLeanTowardsItsLine) {
  const RaceEntry& e = StartRider(2);
  ASSERT_TRUE(e.aiDriver && e.car);
  int towards = 0, away = 0, moved = -1, shifts = 0;
  for (int step = 0; step < 100 * 60 && e.car->rotation.m[8] > 0.5f && shifts < 6; ++step) {
    Frame(10);
    const int node = e.aiDriver->follower.currentNode;
    const TrackPath* path = e.aiDriver->follower.path;
    if (g_trackWorld->startLightState != 4 || node < 0 || !path || e.car->speed < 10.0f ||
        e.aiDriver->mode != kAiRacing) continue;
    const AiPathNode& k = e.aiDriver->lineInfo.nodes[node];
    if (std::fabs(k.curvature) > 0.002f) continue;  // a corner asks for its own lean
    // Metres right of the line the rider aims for; the lean asked for, positive to the left.
    const float off =
        path->nodes[node].Across(e.car->position.x, e.car->position.y) - k.offset - e.aiDriver->lateralOffset;
    if (std::fabs(off) < 1.0f && (moved < 0 || step - moved > 300)) {
      // The aim moves 3 m across, to either side in turn; the rider eases it back only slowly.
      e.aiDriver->lateralOffset += (shifts++ % 2) ? 3.0f : -3.0f;
      moved = step;
      continue;
    }
    // An aim moved near the edge is held inside the drive limits (below): only aims well inside count.
    const float aim = k.offset + e.aiDriver->lateralOffset;
    if (aim < path->nodes[node].driveLeft + 2.0f || aim > path->nodes[node].driveRight - 2.0f) continue;
    const float lean = GetSteerAngleFromInput(*e.car, e.car->controls[kCtlSteer]);
    // Soon after the move; nearer the line the rider leans the other way to stop its drift across.
    if (moved < 0 || step - moved < 20 || step - moved > 80 || lean == 0.0f) continue;
    (off * lean > 0.0f ? towards : away)++;
  }
  EXPECT_GE(shifts, 2);
  EXPECT_GT(towards, 20);
  EXPECT_EQ(away, 0);
}

// An aim moved past the track's edge (a grid slot's or a pass's offset carried along a line that runs near
// the edge) is held inside the drive limits: the rider stays on the road and upright rather than
// following it onto the grass, where the bike falls.
TEST_F(AiRaceTest, AnAiRiderHeldAimingPastTheEdgeStaysOnTheRoad) {
  const RaceEntry& e = StartRider(1);
  ASSERT_TRUE(e.aiDriver && e.car);
  float widest = -1e9f;
  int held = 0;
  for (int step = 0; step < 100 * 40 && e.car->rotation.m[8] > 0.5f; ++step) {
    Frame(10);
    const int node = e.aiDriver->follower.currentNode;
    const TrackPath* path = e.aiDriver->follower.path;
    if (g_trackWorld->startLightState != 4 || node < 0 || !path || e.aiDriver->mode != kAiRacing) continue;
    // Ten metres right of the line, whatever the line does: past the edge on most of the lap.
    e.aiDriver->lateralOffset = e.aiDriver->lateralTarget = 10.0f;
    if (e.car->speed < 10.0f) continue;
    ++held;
    const PathNode& pn = path->nodes[node];
    widest = std::max(widest, pn.Across(e.car->position.x, e.car->position.y) - pn.driveRight);
  }
  EXPECT_GT(held, 100 * 20) << "riding with the aim held past the edge";
  EXPECT_GT(e.car->rotation.m[8], 0.5f) << "upright";
  EXPECT_LT(widest, 0.0f) << "metres past the right drive limit";
}

// An AI rider takes the bike round a lap from the grid without falling, however the race starts: the
// start delay and its own reaction come from the shared random draws, and the lap from the grid differs
// with them. The lean it asks for follows the line a lean lag ahead, and its corners and braking stay
// within the grip it can hold while leaned.
TEST_F(AiRaceTest, AnAiRiderCompletesALapWithoutFallingFromAnyStart) {
  // Two of these starts brought the bike down on the first lap when its lone pace had been tuned on a
  // bike without its rider.
  for (const int seed : {0, 9357, 56142}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    g_worldRandomState = g_randomState = seed;
    const RaceEntry& e = StartRider(2);
    ASSERT_TRUE(e.aiDriver && e.car);
    float deepest = 0.0f;
    for (int step = 0; step < 100 * 60 * 3 && e.car->raceLaps < 2; ++step) {
      Frame(10);
      if (e.car->speed > 5.0f && !e.car->finished) deepest = std::max(deepest, std::fabs(e.car->rotation.m[6]));
    }
    AiPathInfo k;
    ASSERT_TRUE(k.Load(MakeKnowledgeFilePath("DO1", GetCarCode(kRider)), g_trackWorld->drivenPath->nodeCount));
    const float best = float(e.car->bestLapTime) * 0.01f;
    std::printf(" seed %5d  laps %d  best lap %.2f s  knowledge %.2f s  deepest lean %.1f deg\n", seed,
                int(e.car->raceLaps), double(best), double(k.lapTime), double(DAsin(deepest) * 57.29578f));
    EXPECT_GE(e.car->raceLaps, 2) << "a flying lap after the lap from the grid";
    // The knowledge lap is the bike's with its rider on.
    EXPECT_LT(best / k.lapTime, 1.2f) << "it laps at 1.15 here";
    // Upright enough never to have lain on the ground.
    EXPECT_LT(deepest, DSin(50.0f / 57.29578f));
    // Back to the race setup, as the race screens go, before the next start.
    ReturnToSinglePlayer();
    g_gameSession->Step();
    delete g_raceState;
    g_raceState = nullptr;
  }
}

// A lone AI rider braking for a corner keeps its brake on until the plan lets it off: ridden to each
// node's speed in turn against its coasting band, the pedal went from 0.85 to nothing and back every
// tenth of a second (62 times in two laps here) and pitched the bike as it braked.
TEST_F(AiRaceTest, ALoneAiRiderHoldsItsBrakeOnThroughABrakingZone) {
  const RaceEntry& e = StartRider(3);
  ASSERT_TRUE(e.aiDriver && e.car);
  int braking = 0, reapplied = 0, firm = -1, released = -1;
  for (int step = 0; step < 100 * 60 * 3 && e.car->raceLaps < 2 && e.car->rotation.m[8] > 0.5f; ++step) {
    Frame(10);
    const float b = e.aiDriver->brakeTarget;
    if (b >= 0.3f) {
      ++braking;
      if (released >= 0 && step - released <= 15) ++reapplied;
      firm = step, released = -1;
    } else if (b == 0.0f && firm == step - 1) {
      released = step;
    }
  }
  EXPECT_GE(e.car->raceLaps, 2);
  EXPECT_GT(braking, 100) << "steps braking firmly";
  EXPECT_EQ(reapplied, 0) << "brakes let off and put back on within 0.15 s";
}

// An AI rider down on the loose ground past the road's edge is put back on the road beside where it lay,
// and rides on: put back on the loose ground, its first lean towards the road slid it down again.
TEST_F(AiRaceTest, AnAiRiderDownOffTheRoadIsPutBackOnTheRoad) {
  const RaceEntry& e = StartRider(2);
  ASSERT_TRUE(e.aiDriver && e.car);
  Car& bike = *e.car;
  // Away from the grid, where its slot's offset has faded.
  for (int i = 0; i < 100 * 60 && !(g_trackWorld->startLightState == 4 && bike.speed > 10.0f &&
                                    e.aiDriver->lateralOffset == 0.0f); ++i)
    Frame(10);
  ASSERT_GT(bike.speed, 10.0f);
  ASSERT_EQ(e.aiDriver->lateralOffset, 0.0f);
  const TrackPath& path = *g_trackWorld->drivenPath;
  ASSERT_GE(bike.pathFollower->currentNode, 0);
  const PathNode& pn = path.nodes[bike.pathFollower->currentNode];
  ASSERT_GT(pn.outerRight, pn.driveRight + 3.0f) << "loose ground past the right drive limit";
  // On its side, 2.5 m past the right drive limit, dropped from just above the ground.
  const float across = pn.driveRight + 2.5f;
  bike.position.x = pn.position.x + RoundEven(across * pn.dir[1] * 65536.0f);
  bike.position.y = pn.position.y - RoundEven(across * pn.dir[0] * 65536.0f);
  bike.position.z = pn.position.z + RoundEven(0.6f * 65536.0f);
  for (int row = 0; row < 3; ++row) {
    const float x = bike.rotation.m[3 * row], z = bike.rotation.m[3 * row + 2];
    bike.rotation.m[3 * row] = z;
    bike.rotation.m[3 * row + 2] = -x;
  }
  bike.predictedPosition = bike.position;
  bike.predictedRotation = bike.rotation;
  bike.velocity = Vec3{};
  bike.angularMomentum = Vec3{};
  bike.speed = 0.0f;
  bool down = false;
  int upright = -1;
  for (int step = 0; step < 100 * 20 && upright < 0; ++step) {
    Frame(10);
    down = down || bike.rotation.m[8] < 0.5f;
    if (down && bike.rotation.m[8] > 0.9f) upright = step;
  }
  ASSERT_TRUE(down);
  ASSERT_GE(upright, 0) << "the stuck check had it put back on its wheels";
  const PathNode& at = path.nodes[bike.pathFollower->currentNode];
  const float now = at.Across(bike.position.x, bike.position.y);
  EXPECT_GT(now, at.driveLeft);
  EXPECT_LT(now, at.driveRight) << "on the road, not on the loose ground";
  // It rides on without falling again.
  bool again = false;
  for (int step = 0; step < 100 * 10; ++step) {
    Frame(10);
    again = again || bike.rotation.m[8] < 0.5f;
  }
  EXPECT_FALSE(again);
  EXPECT_GT(bike.speed, 10.0f);
}

// Five AI riders race a lap from the grid: braking for the first corners in a bunch, leaned and held
// back by one another, every one of them finishes (one that falls is put back on its wheels and rides on).
TEST_F(AiRaceTest, FiveAiRidersRaceALapFromTheGridAndAllFinish) {
  constexpr int kRiders = 5;
  RaceState* rs = NewAiRace(1);
  const char* const riders[] = {kRider};
  ASSERT_EQ(AddAiEntrants(*rs, kRiders, riders, 1), kRiders);
  Start();
  int fell = 0;
  bool down[kRiders] = {};
  for (int step = 0; step < 100 * 60 * 3 && rs->resultCount < kRiders; ++step) {
    Frame(10);
    if (g_trackWorld->startLightState != 4) continue;
    for (int i = 0; i < kRiders; ++i) {
      const Car* c = rs->entrants[i].car;
      const bool now = c && !c->finished && c->rotation.m[8] < 0.5f;
      fell += now && !down[i];
      down[i] = now;
    }
  }
  std::printf(" %d riders finished, %d falls\n", int(rs->resultCount), fell);
  EXPECT_EQ(int(rs->resultCount), kRiders) << "every rider finishes";
}

// An AI driver's own set-up takes the wings and the final drive that its knowledge file was made for;
// without the file the car's set-up stays and the message says which file is missing.
TEST_F(AiRaceTest, AnAiSetupTakesTheWingsAndFinalDriveOfItsKnowledge) {
  const char* const car[] = {"DE VEV"};
  std::string path;
  AiPathInfo k;
  ASSERT_TRUE(LoadCarKnowledge(*g_trackWorld, GetCarCode(car[0]), &k, &path));
  const CarSetup made = [&] {
    CarSetup s{};
    k.GetKey(&s);
    return s;
  }();
  struct Restore {
    std::string path;
    std::vector<uint8_t> bytes;
    ~Restore() { WriteFileAtomic(path, bytes.data(), bytes.size()); }
  } restore{path, {}};
  ASSERT_TRUE(ReadWholeFile(path, restore.bytes));
  k.key[0] = uint8_t(made.rearWing + 3);
  k.key[1] = uint8_t(made.frontWing + 2);
  k.keyValue = int16_t(made.finalDrive + 150);
  ASSERT_TRUE(k.Save(path));
  auto* rs = new RaceState();
  g_raceState = rs;
  ASSERT_EQ(AddAiEntrants(*rs, 1, car, 1), 1);
  const CarSetup& taken = rs->entrants[0].choice.setup;
  EXPECT_EQ(taken.rearWing, made.rearWing + 3);
  EXPECT_EQ(taken.frontWing, made.frontWing + 2);
  EXPECT_EQ(taken.finalDrive, made.finalDrive + 150);

  ClearMessages();
  ASSERT_EQ(std::remove(path.c_str()), 0);
  ASSERT_EQ(AddAiEntrants(*rs, 1, car, 1), 1);
  const CarSetup& kept = rs->entrants[1].choice.setup;
  EXPECT_EQ(kept.rearWing, made.rearWing) << "the car's own set-up, which the generated knowledge matches";
  EXPECT_EQ(kept.finalDrive, made.finalDrive);
  bool told = false;
  for (const MessageLine& l : g_messageLines) told = told || std::strstr(l.text, "Could not load AI path info") != nullptr;
  EXPECT_TRUE(told);
}

// With "AI use player colours" an AI driver in the player's car wears the player's colours, unless a
// colours file of its own exists for the car: then it wears that.
TEST_F(AiRaceTest, AnAiDriversOwnColoursFileWinsOverThePlayersColours) {
  const char* const car[] = {"DE VEV"};
  char selected[32];
  std::memcpy(selected, g_selectedCar, sizeof selected);
  const int usePly = g_aiUsePlyColours, coloursIndex = g_coloursIndex;
  std::snprintf(g_selectedCar, sizeof g_selectedCar, "%s", car[0]);
  g_aiUsePlyColours = 1;
  g_coloursIndex = 1;
  SetDefaultAiNames();
  const std::string own = std::string("data/colours/") + GetCarCode(car[0]) + "_" + g_aiNames[0].name + ".col";
  ColourConfig mine{};
  std::memcpy(mine.name, g_aiNames[0].name, std::min(sizeof mine.name - 1, std::strlen(g_aiNames[0].name)));
  for (int i = 0; i < 8; ++i) mine.colours[i] = ColourBytes{uint8_t(20 + i), 30, 40, 255};
  ASSERT_TRUE(SaveColourConfig(mine, own.c_str()));
  CarChoice player;
  ASSERT_TRUE(SetCarChoice(player, car[0]));

  auto* rs = new RaceState();
  g_raceState = rs;
  const int added = AddAiEntrants(*rs, 2, car, 1);
  std::remove(own.c_str());
  std::memcpy(g_selectedCar, selected, sizeof selected);
  g_aiUsePlyColours = usePly;
  g_coloursIndex = coloursIndex;
  ASSERT_EQ(added, 2);
  ASSERT_TRUE(ColourConfigDiffers(player.colours, mine));
  EXPECT_STREQ(rs->entrants[0].choice.colours.name, mine.name);
  EXPECT_FALSE(ColourConfigDiffers(rs->entrants[0].choice.colours, mine));
  EXPECT_FALSE(ColourConfigDiffers(rs->entrants[1].choice.colours, player.colours)) << "no file of its own";
}

// A car driving out of the pit lane tells outside programs; with none listening nothing complains.
TEST_F(AiRaceTest, PitLaneEventsGoQuietlyToOutsidePrograms) {
  SetLogFileName(folder_ + "/pits.log");
  EnableLog();
  RaceState* rs = NewAiRace(0);  // practice: the car starts in its box
  ASSERT_EQ(AddAiEntrants(*rs, 1, kFieldCars, 1), 1);
  Start();
  RaceEntry& e = rs->entrants[0];
  bool inLane = false, out = false;
  for (int i = 0; i < 100 * 90 && !out; ++i) {
    Frame(10);
    inLane = inLane || e.rules.pitLaneState != kPitLaneOut;
    out = inLane && e.rules.pitLaneState == kPitLaneOut && e.rules.reportCountdown == 0;
  }
  ASSERT_TRUE(out) << "the AI car drove out of the pit lane";
  for (int i = 0; i < 10; ++i) Frame(10);
  std::ifstream in(LogFileName());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("no handler"), std::string::npos) << text.str();
}

TEST_F(AiRaceTest, ADriverWithARequiredStopPitsInItsBoxRefuelsAndRejoins) {
  g_netSession.hostOptions = 0x40;  // the host asks for a pit stop
  RaceState* rs = NewAiRace(4);
  ASSERT_EQ(AddAiEntrants(*rs, 1, kFieldCars, 1), 1);
  Start();
  g_racePhase = kPhaseRace;
  RaceEntry& e = rs->entrants[0];
  ASSERT_TRUE(e.aiDriver && e.car);
  int maxLane = 0, stoppedInLane = 0;
  bool planned = false;
  float fuelBefore = 0.0f, fuelAfter = 0.0f;
  for (int step = 0; step < 100 * 60 * 5 && rs->resultCount < 1; ++step) {
    Frame(10);
    planned = planned || e.aiDriver->pitState == kAiService;
    const int lane = e.rules.pitLaneState;
    maxLane = std::max(maxLane, lane);
    if (lane != kPitLaneOut && e.car->speed < 0.1f) ++stoppedInLane;
    if (lane == kPitLaneOut && !e.car->pitStopCount) fuelBefore = e.car->fuel;
    if (e.car->pitStopCount) fuelAfter = std::max(fuelAfter, e.car->fuel);
  }
  g_netSession.hostOptions = 0;
  EXPECT_TRUE(planned) << "the stop is planned at the last checkpoint of a lap";
  EXPECT_GE(maxLane, int(kPitLaneService)) << "the car is served in its box";
  EXPECT_GT(stoppedInLane, 100) << "it stands in the box";
  EXPECT_EQ(e.car->pitStopCount, 1);
  EXPECT_GT(fuelAfter, fuelBefore);
  ASSERT_EQ(rs->resultCount, 1) << "it rejoins and finishes";
  EXPECT_FALSE(rs->results[0].resultFlags & kResultDqPitStop);
}

// One AI car racing round the small circuit, its driver racing with its knowledge loaded.
class AiSoloTest : public AiRaceTest {
 protected:
  void SetUp() override {
    AiRaceTest::SetUp();
    rs_ = new RaceState();
    rs_->raceLengthCode = 5;
    rs_->aiSkill = 4;
    g_raceState = rs_;
    ASSERT_EQ(AddAiEntrants(*rs_, 1, kFieldCars, 1), 1);
    Start();
    e_ = &rs_->entrants[0];
    for (int i = 0; i < 100 * 30 && !(g_trackWorld->startLightState == 4 && e_->car->speed > 10.0f); ++i) Frame(10);
    ASSERT_GT(e_->car->speed, 10.0f);
    ASSERT_EQ(e_->aiDriver->mode, uint32_t(kAiRacing));
  }
  static float Metres(int32_t a, int32_t b) { return float(int64_t(a) - b) / 65536.0f; }

  RaceState* rs_ = nullptr;
  RaceEntry* e_ = nullptr;
};

TEST_F(AiSoloTest, ACarOnItsRoofIsPutBackOnItsWheelsAndDrivesOn) {
  Car& car = *e_->car;
  // Over onto its roof where it stands, dropped from just above the ground.
  // Half a turn about its forward axis: the right and up axes turn over.
  for (int row = 0; row < 3; ++row) {
    car.rotation.m[3 * row] = -car.rotation.m[3 * row];
    car.rotation.m[3 * row + 2] = -car.rotation.m[3 * row + 2];
  }
  car.predictedRotation = car.rotation;
  car.position.z += RoundEven((car.maxZ + 0.3f) * 65536.0f);
  car.predictedPosition = car.position;
  car.velocity = Vec3{};
  car.angularMomentum = Vec3{};
  car.speed = 0.0f;
  const FixedVec3 rolled = car.position;
  bool onRoof = false;
  int upright = -1;
  for (int step = 0; step < 100 * 10 && upright < 0; ++step) {
    Frame(10);
    onRoof = onRoof || car.rotation.m[8] < -0.5f;
    if (onRoof && car.rotation.m[8] > 0.9f) upright = step;
  }
  EXPECT_TRUE(onRoof) << "the car lay on its roof";
  ASSERT_GE(upright, 0) << "the stuck check had it put back on its wheels";
  EXPECT_LT(std::hypot(Metres(car.position.x, rolled.x), Metres(car.position.y, rolled.y)), 4.0f)
      << "where it lay";
  const FixedVec3 reset = car.position;
  for (int step = 0; step < 100 * 8; ++step) Frame(10);
  EXPECT_GT(std::hypot(Metres(car.position.x, reset.x), Metres(car.position.y, reset.y)), 20.0f) << "it drives on";
  EXPECT_EQ(e_->aiDriver->mode, uint32_t(kAiRacing));
}

// Two AI cars on their roofs side by side: each lies where the other would be put back, and the reset
// check refuses a reset onto a car. One is put back a little further on, then the other where it lay.
TEST_F(AiRaceTest, TwoAiCarsOnTheirRoofsSideBySideAreBothPutBackOnTheirWheels) {
  RaceState* rs = NewAiRace(5);
  ASSERT_EQ(AddAiEntrants(*rs, 2, kFieldCars, 1), 2);
  Start();
  Car& a = *rs->entrants[0].car;
  Car& b = *rs->entrants[1].car;
  for (int i = 0; i < 100 * 30 && !(g_trackWorld->startLightState == 4 && a.speed > 10.0f && b.speed > 10.0f); ++i)
    Frame(10);
  ASSERT_GT(std::min(a.speed, b.speed), 10.0f);
  // Half a turn about a's forward axis, b 2 m to a's right, both dropped from just above the ground.
  Mat3 over = a.rotation;
  for (int row = 0; row < 3; ++row) {
    over.m[3 * row] = -over.m[3 * row];
    over.m[3 * row + 2] = -over.m[3 * row + 2];
  }
  FixedVec3 at = a.position;
  at.z += RoundEven((a.maxZ + 0.3f) * 65536.0f);
  for (Car* c : {&a, &b}) {
    c->position = at;
    if (c == &b) {
      c->position.x += RoundEven(2.0f * a.rotation.m[0] * 65536.0f);
      c->position.y += RoundEven(2.0f * a.rotation.m[3] * 65536.0f);
    }
    c->predictedPosition = c->position;
    c->rotation = c->predictedRotation = over;
    c->velocity = Vec3{};
    c->angularMomentum = Vec3{};
    c->speed = 0.0f;
  }
  bool onRoof[2] = {}, upright[2] = {};
  for (int step = 0; step < 100 * 20 && !(upright[0] && upright[1]); ++step) {
    Frame(10);
    for (int i = 0; i < 2; ++i) {
      const Car& c = *rs->entrants[i].car;
      onRoof[i] = onRoof[i] || c.rotation.m[8] < -0.5f;
      upright[i] = upright[i] || (onRoof[i] && c.rotation.m[8] > 0.9f);
    }
  }
  EXPECT_TRUE(onRoof[0] && onRoof[1]) << "both cars lay on their roofs";
  EXPECT_TRUE(upright[0]) << "the first car was put back on its wheels";
  EXPECT_TRUE(upright[1]) << "the second car was put back on its wheels";
}

TEST_F(AiSoloTest, AFinishedCarParksInItsOwnBox) {
  AiDriver& d = *e_->aiDriver;
  Car& car = *e_->car;
  ASSERT_TRUE(d.hasPitLine);
  car.finished = 1;
  d.UpdatePitStop();
  EXPECT_EQ(d.mode, uint32_t(kAiCruising));
  ASSERT_EQ(d.pitState, kAiEndOfRun);
  FixedVec3 box;
  float heading = 0.0f;
  g_trackWorld->GetPitBoxPose(&box, &heading, e_->driver.startSlot, nullptr, 0);
  EXPECT_EQ(d.stopPoint[0], box.x);
  EXPECT_EQ(d.stopPoint[1], box.y);
  // A cruising lap ends in a retirement after at most 17 s: this run gets the whole lap to reach the box.
  int stoppedAt = -1;
  for (int step = 0; step < 100 * 120 && stoppedAt < 0; ++step) {
    d.reactionCounter = 1000;
    Frame(10);
    if (d.mode == kAiStopped && car.speed < 0.1f) stoppedAt = step;
  }
  ASSERT_GE(stoppedAt, 0) << "the car comes to rest";
  EXPECT_LT(std::hypot(Metres(car.position.x, box.x), Metres(car.position.y, box.y)), 4.0f) << "in its box";
  for (int step = 0; step < 100; ++step) Frame(10);
  EXPECT_FALSE(car.engine.running) << "and switches off";
}

std::vector<std::string> g_infoLines;
void CollectInfo(const char* text, int, int, int, int) { g_infoLines.push_back(text); }
std::vector<std::vector<uint8_t>> g_fuelMessages;
void CollectFuel(const uint8_t* m, int length, int) { g_fuelMessages.emplace_back(m, m + length); }

TEST_F(AiSoloTest, ANewFuelPlanIsSentOnlyWhenItChanges) {
  g_messageForward = CollectInfo;
  SetGameMessageHandler(kMsgAiFuel, CollectFuel);
  g_infoLines.clear();
  g_fuelMessages.clear();
  const int planned = e_->driver.fuelStart;
  UpdateFuelStrategy(*e_, false);
  Frame(10);
  EXPECT_TRUE(g_fuelMessages.empty()) << "the plan of the race start stands";
  ASSERT_EQ(g_infoLines.size(), 1u);
  EXPECT_NE(g_infoLines[0].find("DE VEV : lap fuel "), std::string::npos) << g_infoLines[0];
  EXPECT_NE(g_infoLines[0].find("- total " + std::to_string(planned) + "% (1 stint)"), std::string::npos)
      << g_infoLines[0];
  // Qualifying plans three laps.
  UpdateFuelStrategy(*e_, true);
  Frame(10);
  ASSERT_EQ(g_fuelMessages.size(), 1u);
  const std::vector<uint8_t>& m = g_fuelMessages[0];
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[1], e_->driver.entrantId);
  EXPECT_LT(m[4], planned);
  EXPECT_EQ(m[5], m[4]);
  EXPECT_EQ(m[6], 30);
  EXPECT_EQ(m[7], 1);
  SetGameMessageHandler(kMsgAiFuel, nullptr);
  g_messageForward = nullptr;
}

// Three DE VEVs past the green light, their drivers racing with their knowledge loaded; the session
// is not stepped again, so the cars stay where the cases put them.
class AiTrafficTest : public AiRaceTest {
 protected:
  void SetUp() override {
    AiRaceTest::SetUp();
    rs_ = new RaceState();
    rs_->raceLengthCode = 5;
    g_raceState = rs_;
    ASSERT_EQ(AddAiEntrants(*rs_, 3, kFieldCars, 1), 3);
    Start();
    for (int i = 0; i < 3000 && !(g_trackWorld->startLightState == 4 && Ready()); ++i) Frame(10);
    ASSERT_TRUE(Ready());
    a_ = rs_->entrants[0].aiDriver;
    n_ = g_trackWorld->drivenPath->nodeCount;
  }
  bool Ready() const {
    for (int i = 0; i < 3; ++i) {
      const AiDriver* d = rs_->entrants[i].aiDriver;
      if (!d || d->mode != kAiRacing || !d->lineInfo.nodes || rs_->entrants[i].car->gear < 2) return false;
    }
    return true;
  }
  Car& CarOf(int i) { return *rs_->entrants[i].car; }
  // Puts the car on the path node, across it by the offset (metres), moving along it at the speed.
  void Put(int i, int node, float offset, float speed) {
    Car& c = CarOf(i);
    const PathNode& p = g_trackWorld->drivenPath->nodes[size_t(node)];
    c.position.x = p.position.x + RoundEven(offset * p.dir[1] * 65536.0f);
    c.position.y = p.position.y - RoundEven(offset * p.dir[0] * 65536.0f);
    c.velocity = Vec3{p.dir[0] * speed, p.dir[1] * speed, 0.0f};
    c.speed = speed;
    c.pathFollower->currentNode = node;
    c.progress.lateralOffset = offset;
    c.drive.smoothedAccel = Vec3{};
    if (i == 0) {
      a_->follower.currentNode = node;
      // The car faces along the path.
      c.rotation.m[1] = p.dir[0], c.rotation.m[4] = p.dir[1], c.rotation.m[7] = 0.0f;
      c.rotation.m[0] = p.dir[1], c.rotation.m[3] = -p.dir[0], c.rotation.m[6] = 0.0f;
    }
  }
  // The driver looks at the other car from where they stand.
  void Examine(int other) {
    const Car &a = CarOf(0), &b = CarOf(other);
    a_->relative[0] = float(int64_t(b.position.x) - a.position.x) / 65536.0f;
    a_->relative[1] = float(int64_t(b.position.y) - a.position.y) / 65536.0f;
    a_->relative[3] = std::sqrt(a_->relative[0] * a_->relative[0] + a_->relative[1] * a_->relative[1]);
    a_->CheckCarAhead(other, CarOf(other));
  }
  // A straight stretch of the line to stage the cases on.
  int StraightNode() const {
    for (int i = 0; i < n_; ++i)
      if (std::fabs(a_->lineInfo.nodes[size_t(i)].curvature) < 0.002f &&
          std::fabs(a_->lineInfo.nodes[size_t((i + 25) % n_)].curvature) < 0.002f)
        return i;
    return 0;
  }

  RaceState* rs_ = nullptr;
  AiDriver* a_ = nullptr;
  int n_ = 0;
};

TEST_F(AiTrafficTest, ACarAheadIsExaminedWithinNineteenNodesAndNotAtTwenty) {
  const int k = StraightNode();
  for (const int gap : {19, 20}) {
    Put(0, k, 0.0f, 25.0f);
    Put(1, (k + gap) % n_, 0.0f, 15.0f);
    Put(2, (k + n_ / 2) % n_, 0.0f, 10.0f);
    a_->watch[1] = AiCarWatch{};
    Examine(1);
    ASSERT_LT(a_->relative[3], 100.0f);
    // Closing at 10 m/s with braking room to spare: looked at again in 10 steps.
    EXPECT_EQ(a_->watch[1].countdown, gap < 20 ? 10 : 100) << gap;
    EXPECT_EQ(a_->watch[1].passing, 0);
  }
  // Nearly on its tail: it is passed on a side with room, or followed.
  Put(0, k, 0.0f, 30.0f);
  Put(1, (k + 4) % n_, 0.0f, 10.0f);
  a_->speedCap = 200.0f;
  a_->holdingBack = 0;
  Examine(1);
  EXPECT_EQ(a_->watch[1].countdown, 0);
  EXPECT_TRUE(a_->watch[1].passing || (a_->holdingBack && a_->speedCap == 7.0f));
}

TEST_F(AiTrafficTest, TwoCarsToPassOnOppositeSidesHoldTheDriverBack) {
  const int k = StraightNode();
  Put(0, k, 0.0f, 20.0f);
  Put(1, (k + 5) % n_, 0.0f, 10.0f);
  Put(2, (k + 7) % n_, 0.0f, 10.0f);
  a_->lateralOffset = a_->lateralTarget = 0.0f;
  for (int i = 0; i < 3; ++i) a_->watch[i] = AiCarWatch{50, 0, 0.0f};
  a_->watch[1].passing = 1, a_->watch[1].passingOffset = 3.0f;
  a_->watch[2].passing = 1, a_->watch[2].passingOffset = -2.0f;
  a_->DriveRace(0.01f);
  EXPECT_EQ(a_->holdingBack, 1);
  EXPECT_EQ(a_->lateralTarget, 0.0f) << "neither side is chosen";

  // One car to pass: its side becomes the target.
  Put(2, (k + n_ / 2) % n_, 0.0f, 10.0f);
  a_->watch[2] = AiCarWatch{50, 0, 0.0f};
  a_->watch[1] = AiCarWatch{50, 1, 3.0f};
  a_->DriveRace(0.01f);
  EXPECT_EQ(a_->holdingBack, 0);
  EXPECT_EQ(a_->lateralTarget, 3.0f);
  EXPECT_FLOAT_EQ(a_->lateralOffset, 0.08f);
}

TEST_F(AiTrafficTest, APassGoesOnAndACarThatCannotBeReachedInTimeIsFollowed) {
  const int k = StraightNode();
  Put(2, (k + n_ / 2) % n_, 0.0f, 10.0f);
  // Already moving out to pass with the line clear: the pass goes on instead of the line pulling the
  // car back in front of the one it is passing.
  Put(0, k, 0.0f, 20.0f);
  Put(1, (k + 5) % n_, 0.0f, 10.0f);
  a_->lateralOffset = a_->lateralTarget = 0.5f;
  for (int i = 0; i < 3; ++i) a_->watch[i] = AiCarWatch{50, 0, 0.0f};
  a_->watch[1] = AiCarWatch{50, 1, 3.0f};
  a_->DriveRace(0.01f);
  EXPECT_EQ(a_->lateralTarget, 3.0f);
  EXPECT_NEAR(a_->lateralOffset, 0.58f, 1e-5f);

  // Closing at 30 m/s a few metres behind: no side can be reached before the noses meet, so the driver
  // holds back at the other car's speed less 3 m/s.
  const float line = a_->lineInfo.nodes[size_t(k)].offset;
  Put(0, k, line, 45.0f);
  Put(1, (k + 3) % n_, line, 15.0f);
  a_->lateralOffset = a_->lateralTarget = 0.0f;
  a_->watch[1] = AiCarWatch{};
  a_->speedCap = 200.0f;
  a_->holdingBack = 0;
  Examine(1);
  EXPECT_EQ(a_->watch[1].passing, 0);
  EXPECT_EQ(a_->holdingBack, 1);
  EXPECT_EQ(a_->speedCap, 12.0f);

  // Beside the car only because it left the line to pass: the offset is kept until it is by.
  Put(0, k, line + 3.2f, 25.0f);
  Put(1, (k + 2) % n_, line, 15.0f);
  a_->lateralOffset = a_->lateralTarget = 3.2f;
  a_->watch[1] = AiCarWatch{};
  Examine(1);
  EXPECT_EQ(a_->watch[1].passing, 1);
  EXPECT_EQ(a_->watch[1].passingOffset, 3.2f);
}

// A car wedged at the road's edge beside another waits for it to go by, but not for a car that stands.
TEST_F(AiTrafficTest, AtTheEdgeTheDriverWaitsForACarAlongsideUnlessItStands) {
  const int k = StraightNode();
  const float line = a_->lineInfo.nodes[size_t(k)].offset;
  const float edge = g_trackWorld->drivenPath->nodes[size_t(k)].driveRight - line - 0.5f;
  Put(2, (k + n_ / 2) % n_, 0.0f, 10.0f);
  for (const float speed : {10.0f, 0.0f}) {
    SCOPED_TRACE(speed);
    Put(0, k, line + edge, 10.0f);
    Put(1, k, line + edge - 2.0f, speed);
    a_->lateralOffset = a_->lateralTarget = edge;
    for (int i = 0; i < 3; ++i) a_->watch[i] = AiCarWatch{50, 0, 0.0f};
    a_->DriveRace(0.01f);
    EXPECT_EQ(a_->edgeBlocked, 1);
    EXPECT_EQ(a_->holdingBack, 1);
    EXPECT_EQ(a_->speedCap, speed > 0.0f ? 0.0f : 3.0f);
  }
}

TEST_F(AiTrafficTest, ACarAlongsideOnTheLeftMovesTheLineRightAtEightCentimetresAStep) {
  const int k = StraightNode();
  const float line = a_->lineInfo.nodes[size_t(k)].offset;
  const float w = (CarOf(0).halfWidth + CarOf(1).halfWidth) * 1.4f;
  Put(0, k, line, 20.0f);
  // Its reach ends 0.5 m right of the racing line.
  Put(1, k, line + 0.5f - w, 20.0f);
  Put(2, (k + n_ / 2) % n_, 0.0f, 10.0f);
  a_->lateralOffset = a_->lateralTarget = 0.0f;
  for (int i = 0; i < 3; ++i) a_->watch[i] = AiCarWatch{50, 0, 0.0f};
  a_->DriveRace(0.01f);
  EXPECT_NEAR(a_->lateralTarget, 0.5f, 1e-4f);
  EXPECT_NEAR(a_->lateralOffset, 0.08f, 1e-6f);
  a_->DriveRace(0.01f);
  EXPECT_NEAR(a_->lateralOffset, 0.16f, 1e-6f);
}

TEST_F(AiTrafficTest, APenaltyTakesTheCarThroughThePitsOrStopsItWithoutService) {
  const int last = g_trackWorld->GetCheckpointCount();
  ASSERT_TRUE(a_->hasPitLine);
  const struct {
    uint8_t penalty;
    uint8_t state;
  } cases[] = {{0, kAiNoStop}, {1, kAiPassThrough}, {2, kAiPassThrough}, {3, kAiStopOnly}, {4, kAiStopOnly}};
  for (const auto& c : cases) {
    a_->pitState = kAiNoStop;
    CarOf(0).penalty = c.penalty;
    a_->DecidePitStop(last);
    EXPECT_EQ(a_->pitState, c.state) << "penalty " << int(c.penalty);
  }
  CarOf(0).penalty = 0;
}

// Damage slows a driver's line in proportion to how near it is to breaking, and takes it into the pits
// at the last checkpoint once it adds up to a broken part or a tyre has failed.
TEST_F(AiTrafficTest, DamageSlowsTheDriverAndTakesItIntoThePits) {
  const int last = g_trackWorld->GetCheckpointCount();
  ASSERT_TRUE(a_->hasPitLine);
  Car& car = CarOf(0);
  Wheel& w = car.wheels[0];
  const WheelDef& axle = car.axles[w.axle == 1 ? 1 : 0];
  ASSERT_GT(axle.ArmLength(), 0.0f);
  const Wheel sound = w;
  const struct {
    const char* what;
    void (*damage)(Wheel&, const WheelDef&);
    float factor;
    bool pits;
  } cases[] = {
      {"sound", [](Wheel&, const WheelDef&) {}, 1.0f, false},
      {"wheel bent half way", [](Wheel& x, const WheelDef& a) { x.travelOffset = 0.015f * a.tyreRadius; }, 1.0f - 0.125f * 0.25f, false},
      {"toe knocked out by 5.6 degrees", [](Wheel& x, const WheelDef&) { x.toe = kPi / 200.0f + kPi / 32.0f; }, 0.9375f, false},
      {"lower arm shortened to its break", [](Wheel& x, const WheelDef& a) { x.lowerArmShortening = 0.333f * a.ArmLength(); }, 0.75f, true},
      {"failed tyre", [](Wheel& x, const WheelDef&) { x.failed = 1; }, 0.5f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w = sound;
    w.toe = 0.0f;
    c.damage(w, axle);
    float f = 0.0f;
    EXPECT_EQ(a_->TyreWearScore(&f), c.pits);
    EXPECT_NEAR(f, c.factor, 1e-4f);
    a_->pitState = kAiNoStop;
    a_->DecidePitStop(last);
    if (c.pits) EXPECT_EQ(a_->pitState, kAiService);
    else EXPECT_NE(a_->pitState, kAiService);
  }
  // The line's speeds come down with the factor: the slowest corner's by about its square root.
  auto slowest = [&] {
    a_->RecomputeSpeeds();
    float least = 1e9f;
    for (int i = 0; i < a_->lineInfo.nodeCount; ++i) least = std::min(least, a_->lineInfo.nodes[size_t(i)].speed);
    return least;
  };
  w = sound;
  const float whole = slowest();
  w.toe = kPi / 200.0f + kPi / 32.0f;
  EXPECT_NEAR(slowest() / whole, std::sqrt(0.9375f), 0.01f);
  w = sound;
  a_->RecomputeSpeeds();
  a_->pitState = kAiNoStop;
}

TEST_F(AiTrafficTest, AResetIsRefusedBesideAnotherCarAndAPointOffTheRoadMovesInside) {
  const int node = StraightNode();
  Put(0, node, 0.0f, 0.0f);
  Put(1, (node + 40) % n_, 0.0f, 0.0f);
  Put(2, (node + 80) % n_, 0.0f, 0.0f);
  Car& car = CarOf(0);
  const RaceEntry* own = &rs_->entrants[0];
  auto record = [&](int at, float offset, uint8_t force) {
    std::vector<uint8_t> r(24, 0);
    r[0] = 80, r[1] = own->driver.entrantId, r[2] = force;
    PutLe32(r.data() + 4, uint32_t(at));
    PutLeFloat(r.data() + 8, offset);
    PutLe32(r.data() + 12, uint32_t(car.position.x));
    PutLe32(r.data() + 16, uint32_t(car.position.y));
    PutLe32(r.data() + 20, uint32_t(car.position.z));
    return r;
  };
  for (int bad : {-1, n_}) {
    std::vector<uint8_t> r = record(bad, 0.0f, 0);
    EXPECT_EQ(TestResetSafety(car, r.data(), own), 4) << bad;
  }
  // On the road it stays where it is.
  std::vector<uint8_t> r = record(node, 0.0f, 0);
  EXPECT_EQ(TestResetSafety(car, r.data(), own), 0);
  EXPECT_EQ(r[3], 0);
  EXPECT_EQ(int32_t(GetLe32(r.data() + 12)), car.position.x);
  // Far outside the walls, or forced: the point comes inside the outer limits halfway to the next node.
  const PathNode& p = g_trackWorld->drivenPath->nodes[size_t(node)];
  r = record(node, 60.0f, 0);
  EXPECT_EQ(TestResetSafety(car, r.data(), own), 0);
  EXPECT_EQ(r[3], 1);
  const float moved = GetLeFloat(r.data() + 8);
  EXPECT_LE(moved, p.outerRight - car.halfWidth + 0.01f);
  const int32_t x = int32_t(GetLe32(r.data() + 12)), y = int32_t(GetLe32(r.data() + 16));
  EXPECT_NEAR(p.Across(x, y), moved, 0.05f);
  r = record(node, 0.0f, 1);
  EXPECT_EQ(TestResetSafety(car, r.data(), own), 0);
  EXPECT_EQ(r[3], 1) << "a car in the gravel is always moved";
  // Another car standing at the point, or one reset there a moment ago.
  Put(1, node, 0.5f, 0.0f);
  r = record(node, 0.0f, 0);
  EXPECT_EQ(TestResetSafety(car, r.data(), own), 1);
  Put(1, (node + 40) % n_, 0.0f, 0.0f);
  CarOf(1).recentlyReset = 1;
  CarOf(1).lastResetPosition[0] = car.position.x;
  CarOf(1).lastResetPosition[1] = car.position.y;
  r = record(node, 0.0f, 0);
  EXPECT_EQ(TestResetSafety(car, r.data(), own), 2);
  CarOf(1).recentlyReset = 0;
}

}  // namespace
}  // namespace kvz
