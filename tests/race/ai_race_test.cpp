// AI drivers race each other on the generated small circuit in a headless session: the whole field
// finishes at a pace near its knowledge files' lap times, nobody is left standing, and the run is the
// same every time.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/cartable.h"
#include "core/dmath.h"
#include "race/ai_entrants.h"
#include "race/car_rules.h"
#include "race/race_services.h"
#include "race/session.h"
#include "tests/race/session_fixture.h"
#include "vehicle/car.h"
#include "world/ai_driver.h"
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
    // The knowledge files are written by the generator over the same data.
    const std::string cmd = std::string(KVZ_BUILD_DIR) + "/kvz-mkdata --small --only knowledge --out " + folder_ + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  struct Watch {
    int32_t standing = 0, longestStand = 0;
  };

  // A race of the given laps between AI drivers in the field's cars, run to its end; returns the hash
  // of the position checksums of every step.
  uint32_t RunRace(int cars, int laps, std::vector<Watch>* watch) {
    auto* rs = new RaceState();
    rs->raceLengthCode = uint8_t(laps);
    rs->aiSkill = 4;
    g_raceState = rs;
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
    // Three stuck checks 1.28 s apart send a car reversing: none stands longer.
    EXPECT_LT(watch[size_t(i)].longestStand, 3 * 128 + 128) << e.choice.carName;
  }
  std::printf("hash: %08x\n", hash);
}

TEST_F(AiRaceTest, ADriverWithARequiredStopPitsInItsBoxRefuelsAndRejoins) {
  g_netSession.hostOptions = 0x40;  // the host asks for a pit stop
  auto* rs = new RaceState();
  rs->raceLengthCode = 4;
  rs->aiSkill = 4;
  g_raceState = rs;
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

}  // namespace
}  // namespace kvz
