// AI drivers race each other on the generated small circuit in a headless session: the whole field
// finishes at a pace near its knowledge files' lap times, nobody is left standing, and the run is the
// same every time.
#include <algorithm>
#include <string>
#include <vector>

#include "core/cartable.h"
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

}  // namespace
}  // namespace kvz
