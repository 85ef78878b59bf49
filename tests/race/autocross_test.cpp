// Runs on the generated slalom of the Autocross lot, in a session started as the race screens start one:
// the layout is loaded through the message stream as the editor loads it, the race restarted on it, and
// a scripted car driven from the route's start. A clean run is timed from the green light to the finish
// line; cutting through a restricted area past the route checker, knocking cones and leaving before the
// green each cost the car its penalty, added to the result.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/dmath.h"
#include "core/fileutil.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "tests/race/session_fixture.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/track_progress.h"
#include "world/layout.h"
#include "world/world.h"

namespace kvz {
namespace {

using test::SessionTest;

struct Point {
  double x, y;
};

// Steers for the point and holds a speed; true once within 3 m of it.
bool DriveTo(Car& car, const Point& p, float kmh) {
  const float dx = float(p.x - car.position.x / 65536.0), dy = float(p.y - car.position.y / 65536.0);
  const float want = DAtan2(dy, dx), facing = DAtan2(car.rotation.m[4], car.rotation.m[1]);
  const float error = std::remainder(want - facing, 2.0f * 3.14159265f);
  const float lock = car.activeSetup ? float(car.activeSetup->maxLock) * 3.14159265f / 180.0f : 0.5f;
  const float s = std::fmax(-1.0f, std::fmin(1.0f, 2.0f * error / lock));
  car.controls[kCtlSteer] = uint16_t(32768 - int(s * 32000.0f));
  const float v = car.speed * 3.6f;
  car.controls[kCtlThrottle] = v < kmh ? 40000 : 0;
  car.controls[kCtlBrake] = v > kmh + 8.0f ? 30000 : 0;
  // The automatic gearbox changes between the forward gears: the driver puts it into first to pull away.
  car.controls[kCtlGearRequest] = car.gear == 1 && car.controls[kCtlThrottle] ? 2 : 255;
  return dx * dx + dy * dy < 9.0f;
}

void Hold(Car& car) {
  car.controls[kCtlThrottle] = 0;
  car.controls[kCtlBrake] = 65535;
  car.controls[kCtlSteer] = 32768;
}

// Weaving round the slalom's cones (at x = 0 every 15 m from y = -60), through the route checker at
// (0, 62) and over the finish line at y = 80.
std::vector<Point> CleanRoute() {
  std::vector<Point> route;
  for (int k = 0; k < 8; ++k) route.push_back({k % 2 ? -4.0 : 4.0, -60.0 + 15.0 * k});
  route.push_back({0.0, 62.0});
  route.push_back({0.0, 95.0});
  return route;
}

class AutocrossTest : public SessionTest {
 protected:
  AutocrossTest() { track_ = "Autocross"; }
  static void SetUpTestSuite() {
    SessionTest::SetUpTestSuite();
    InitMessageLines();
  }

  // A race of one lap whose only entrant the test drives; the generated slalom loaded into it as the
  // editor loads a layout, and the race started again on it.
  Car* StartOnSlalom(bool human) {
    RaceState* rs = MakeRace(1, 1);
    rs->entrants[0].driver.playerType = kLocalAi;
    rs->entrants[0].driver.playerFlags = 0x0008 | 0x0200;  // automatic gears and clutch
    Start();
    Unseat(rs);
    EXPECT_EQ(OpenLayoutForSending("AU1_slalom"), nullptr);
    if (LayoutTransferRunning()) SendLayoutPacket();
    for (int i = 0; i < 50 && LayoutObjectCount() == 0; ++i) Frame(10);
    EXPECT_EQ(LayoutObjectCount(), 11);
    EXPECT_EQ(g_layoutState.circleCount, 3);
    RequestRestart();
    Car* car = rs->entrants[0].car;
    for (int i = 0; i < 300 && g_racePhase != kPhaseRace; ++i) {
      if (car) Hold(*car);
      Frame(10);
    }
    EXPECT_EQ(g_racePhase, kPhaseRace);
    // Knocked cones are charged to a local human; this one is no one's own car, so its controls stay
    // the test's.
    if (human) rs->entrants[0].driver.playerType = kLocalHuman;
    return car;
  }

  struct Run {
    int32_t crossStep = -1;  // the step of the finish crossing, as the test's own clock sees it
    std::vector<std::string> lines;
  };

  // Drives the route from the car's own start (the green light, unless it joined late); with jump the
  // car leaves a second before it.
  static Run Drive(Car& car, const std::vector<Point>& route, bool jump) {
    Run run;
    const int32_t green = car.timing.raceStart;
    size_t next = 0;
    for (int frame = 0; frame < 20000 && run.crossStep < 0; ++frame) {
      if (car.raceClock >= green - (jump ? 100 : 0) && next < route.size()) {
        if (DriveTo(car, route[next], 35.0f)) ++next;
      } else {
        Hold(car);
      }
      Frame(10);
      for (MessageLine& l : g_messageLines) {
        if (l.text[0]) run.lines.push_back(l.text);
        l = MessageLine{};
      }
      if (car.timingLaps == 1) run.crossStep = car.raceClock - 1;
    }
    // The lap message comes back through the stream and enters the result.
    for (int i = 0; i < 5; ++i) Frame(10);
    return run;
  }

  static int Count(const Run& run, const char* text) {
    int n = 0;
    for (const std::string& l : run.lines) n += l == text ? 1 : 0;
    return n;
  }
};

TEST_F(AutocrossTest, ACleanRunIsTimedFromTheGreenLightToTheFinishLine) {
  Car* car = StartOnSlalom(false);
  ASSERT_NE(car, nullptr);
  RaceState* rs = g_raceState;
  EXPECT_EQ(rs->startDelay, 6) << "an autocross start counts down 6 s";
  EXPECT_EQ(g_layoutRoute.routeCount, 2);
  EXPECT_EQ(g_trackWorld->GetCheckpointCount(), 2);
  // The car stands at the route's start, facing along it.
  EXPECT_LT(std::abs(car->position.x), 65536);
  EXPECT_LT(std::abs(car->position.y + 85 * 65536), 65536);
  const Run run = Drive(*car, CleanRoute(), false);
  ASSERT_GT(run.crossStep, 0) << "the finish was never crossed";
  const int32_t green = 600;
  EXPECT_EQ(car->timing.raceStart, green);
  EXPECT_EQ(car->lastLapTime, run.crossStep - green);
  EXPECT_GT(car->lastLapTime, 1000);
  EXPECT_EQ(car->timing.sectorTimes[0] > 0 && car->timing.sectorTimes[0] < car->lastLapTime, true)
      << "the checkpoint's split lies within the run";
  EXPECT_EQ(car->timing.penaltyTime, 0);
  EXPECT_TRUE(car->finished);
  ASSERT_EQ(rs->resultCount, 1);
  EXPECT_EQ(rs->results[0].totalTime, uint32_t(car->lastLapTime));
  EXPECT_EQ(rs->results[0].penaltySeconds, 0);
  EXPECT_EQ(Count(run, "Wrong route"), 0);
  EXPECT_EQ(Count(run, "Restricted area"), 0);
}

// A second driver leaves the pits once the first has run: the car counts down on its own clock and its
// run is timed from there, not from the race's green light.
TEST_F(AutocrossTest, ACarJoiningLateIsTimedFromItsOwnStart) {
  Car* first = StartOnSlalom(false);
  ASSERT_NE(first, nullptr);
  ASSERT_GT(Drive(*first, CleanRoute(), false).crossStep, 0);
  Hold(*first);
  RaceState* rs = g_raceState;
  DriverInfo d{};
  std::snprintf(d.name, 24, "Driver 1");
  d.playerType = kLocalAi;
  d.playerFlags = 0x0008 | 0x0200;
  d.fuelStart = 50;
  RaceEntry* e = rs->AddEntrant(d);
  ASSERT_NE(e, nullptr);
  e->choice = rs->entrants[0].choice;
  g_gameSession->AddEntrantCar(rs->entrantCount - 1);
  Unseat(rs);
  Car* late = rs->entrants[rs->entrantCount - 1].car;
  ASSERT_NE(late, nullptr);
  const int32_t start = late->timing.raceStart;
  EXPECT_EQ(start, rs->raceClock + 600) << "a late car counts down 6 s from joining";
  const Run run = Drive(*late, CleanRoute(), false);
  ASSERT_GT(run.crossStep, 0);
  EXPECT_EQ(late->lastLapTime, run.crossStep - start);
  EXPECT_EQ(late->timing.penaltyTime, 0) << "no jump start";
}

TEST_F(AutocrossTest, CuttingThroughARestrictedAreaPastTheRouteCheckerCostsTwoPenalties) {
  Car* car = StartOnSlalom(false);
  ASSERT_NE(car, nullptr);
  // Wide of the cones on the east side, through the restricted area at (14, -30), back in for the
  // checkpoint and the finish, wide of the route checker at (0, 62).
  const std::vector<Point> cut = {{14.0, -50.0}, {14.0, -20.0}, {9.0, -7.5}, {12.0, 40.0}, {12.0, 70.0}, {5.0, 95.0}};
  const Run run = Drive(*car, cut, false);
  ASSERT_GT(run.crossStep, 0);
  EXPECT_EQ(Count(run, "Restricted area"), 1);
  EXPECT_EQ(Count(run, "Wrong route"), 1) << "the route checker was missed";
  EXPECT_EQ(car->timing.penaltyTime, 9000);
  ASSERT_EQ(g_raceState->resultCount, 1);
  EXPECT_EQ(g_raceState->results[0].totalTime, uint32_t(run.crossStep - 600 + 9000));
  EXPECT_EQ(g_raceState->results[0].penaltySeconds, 90);
}

TEST_F(AutocrossTest, KnockedConesAndAJumpStartAddTheirSeconds) {
  Car* car = StartOnSlalom(true);
  ASSERT_NE(car, nullptr);
  // Straight up the line of cones, then through the route checker.
  const Run run = Drive(*car, {{0.0, 50.0}, {0.0, 95.0}}, true);
  ASSERT_GT(run.crossStep, 0);
  const int32_t jump = 3000;
  const int32_t cones = car->timing.penaltyTime - jump;
  EXPECT_GE(cones, 2 * 200) << "at least two cones were knocked";
  EXPECT_EQ(cones % 200, 0) << "two seconds a cone";
  EXPECT_EQ(Count(run, "Wrong route"), 0);
  ASSERT_EQ(g_raceState->resultCount, 1);
  EXPECT_EQ(g_raceState->results[0].totalTime, uint32_t(car->lastLapTime + car->timing.penaltyTime));
}

// Creeping off the start too slowly to count as moving still leaves the place: the run's 30 s, not a
// race's jump-start penalty.
TEST_F(AutocrossTest, CreepingHalfAMetreOffTheStartBeforeTheGreenCostsTheRunsPenalty) {
  Car* car = StartOnSlalom(false);
  ASSERT_NE(car, nullptr);
  ASSERT_NE(g_trackWorld->startLightState, 4);
  ASSERT_LT(car->raceClock + 50, car->timing.raceStart);
  struct Case {
    int32_t offset;
    bool reported;
  };
  for (const Case& c : {Case{32767, false}, Case{32768, true}}) {
    SCOPED_TRACE(c.offset);
    car->position.x = car->timing.gridPlace[0] + c.offset;
    car->position.y = car->timing.gridPlace[1];
    UpdateCarEvents(*car);
    for (int i = 0; i < 5; ++i) {
      Hold(*car);
      Frame(10);
    }
    EXPECT_EQ(car->timing.jumpStartReported, c.reported ? 1 : 0);
    EXPECT_EQ(car->timing.penaltyTime, c.reported ? 3000 : 0);
    EXPECT_EQ(car->penaltyByte, 0) << "no drive-through or race time penalty asked for";
    EXPECT_EQ(car->penalty, 0);
  }
}

TEST_F(AutocrossTest, TheRunsReplayBringsItsLayoutAndTimesTheRunAlike) {
  ASSERT_TRUE(MakeFolder("data/spr"));
  g_sprAutoSave = 1;
  Car* car = StartOnSlalom(false);
  ASSERT_NE(car, nullptr);
  const Run run = Drive(*car, CleanRoute(), false);
  ASSERT_GT(run.crossStep, 0);
  const int32_t lap = car->lastLapTime;
  ReturnToSinglePlayer();
  Frame(10);
  ASSERT_TRUE(SaveSprReplay("slalom_run", false));
  delete g_raceState;
  g_raceState = nullptr;
  // The replay brings its own layout in place of the loaded one.
  g_trackWorld->ClearLayoutObjects();
  g_endAtReplayEndRequest = 1;
  ASSERT_TRUE(PlaySprReplayOn(&owner_, "slalom_run"));
  g_sessionStartTime = g_totalTime;
  EXPECT_EQ(LayoutObjectCount(), 11);
  EXPECT_EQ(g_layoutState.circleCount, 3);
  EXPECT_EQ(g_layoutRoute.routeCount, 2);
  Car* played = g_raceState->entrants[0].car;
  ASSERT_NE(played, nullptr);
  for (int i = 0; i < 20000 && g_gameSession && played->timingLaps == 0; ++i) Frame(10);
  EXPECT_EQ(played->timingLaps, 1);
  EXPECT_EQ(played->lastLapTime, lap);
  if (SprPlaying()) CloseSprReplay();
  g_sprAutoSave = 0;
}

}  // namespace
}  // namespace kvz
