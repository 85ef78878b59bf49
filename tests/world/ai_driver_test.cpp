// The AI driver's control output and simple modes on a rig car: pedals that never overlap, the steering
// rate, the start delays, the stuck check and the brakes of a stopped driver.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/dmath.h"
#include "core/frame.h"
#include "tests/temp_folder.h"
#include "vehicle/car.h"
#include "vehicle/drive_rig.h"
#include "vehicle/drive_state.h"
#include "vehicle/vehicle_class.h"
#include "world/ai_driver.h"
#include "world/path.h"

namespace kvz {
namespace {

class AiDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTrigTables();
    std::string why;
    car_ = MakeRigCar("rig.veh", &why);
    ASSERT_TRUE(car_) << why;
    PlaceRigCar(*car_, 0.0f, 0.0f, 0.0f, 0x200, 50.0f);
    driver_ = std::make_unique<AiDriver>(car_.get(), 4);
    driver_->Reset(0);
  }
  float Pedal(int word) const { return float(car_->controls[word]) / 65535.0f; }

  test::TempFolder temp_;
  std::unique_ptr<Car> car_;
  std::unique_ptr<AiDriver> driver_;
};

TEST_F(AiDriverTest, ThePedalsNeverOverlap) {
  car_->controls[kCtlBrake] = uint16_t(0.4f * 65535.0f);
  car_->controls[kCtlThrottle] = 0;
  driver_->throttleTarget = 1.0f;
  driver_->brakeTarget = 0.0f;
  int brakeZeroAt = -1, throttleFirstAt = -1;
  for (int step = 0; step < 20; ++step) {
    const float brakeBefore = Pedal(kCtlBrake);
    driver_->WriteControls(0.01f);
    if (brakeBefore > 0.0f) {
      EXPECT_NEAR(brakeBefore - Pedal(kCtlBrake), std::min(0.1f, brakeBefore), 2e-5f) << step;
    }
    if (brakeZeroAt < 0 && car_->controls[kCtlBrake] == 0) brakeZeroAt = step;
    if (throttleFirstAt < 0 && car_->controls[kCtlThrottle] > 0) throttleFirstAt = step;
    EXPECT_FALSE(car_->controls[kCtlBrake] && car_->controls[kCtlThrottle]) << step;
  }
  EXPECT_EQ(brakeZeroAt, 3);
  EXPECT_EQ(throttleFirstAt, brakeZeroAt + 1);
}

// A heel and toe (revs kept up while braking) leaves both pedals down when it ends: the pedal not wanted
// comes up, then the other moves to its target; neither stays frozen where the heel and toe left it.
TEST_F(AiDriverTest, BothPedalsLeftDownAfterAHeelAndToeAreSorted) {
  driver_->mode = kAiRacing;
  car_->typeIndex = 0;  // its engine's own stall guard: no heel and toe from here on
  car_->engine.idleSpeed = 0.5f * LowerHoldSpeed(*car_);
  car_->engine.speed = 2.0f * LowerHoldSpeed(*car_);
  ASSERT_FALSE(driver_->KeepEngineTurning());
  struct Case {
    float throttle, brake;  // targets
  };
  for (const Case& c : {Case{0.0f, 0.5f}, Case{0.6f, 0.0f}}) {
    SCOPED_TRACE(c.brake);
    car_->controls[kCtlThrottle] = uint16_t(0.8f * 65535.0f);
    car_->controls[kCtlBrake] = uint16_t(0.2f * 65535.0f);
    for (int step = 0; step < 30; ++step) {
      driver_->throttleTarget = c.throttle, driver_->brakeTarget = c.brake;
      driver_->WriteControls(0.01f);
    }
    EXPECT_NEAR(Pedal(kCtlThrottle), c.throttle, 1e-3f);
    EXPECT_NEAR(Pedal(kCtlBrake), c.brake, 1e-3f);
  }
}

TEST_F(AiDriverTest, FullLockTakesAThirdOfASecondAtThreePerSecond) {
  driver_->steeringRate = 3.0f;
  driver_->steerTarget = 1.0f;
  car_->controls[kCtlSteer] = 0x8000;
  int steps = 0;
  while (car_->controls[kCtlSteer] < 0xFFFF && steps < 100) {
    driver_->WriteControls(0.01f);
    ++steps;
  }
  EXPECT_EQ(steps, 34);  // 33 steps of 0.03 leave 0.01
}

TEST_F(AiDriverTest, StartDelaysOfGridAndPits) {
  for (int i = 0; i < 200; ++i) {
    g_randomState = i * 331;
    driver_->Reset(1);
    EXPECT_EQ(driver_->mode, kAiPits);
    EXPECT_GE(driver_->reactionCounter, 100);
    EXPECT_LE(driver_->reactionCounter, 3376);
  }
  driver_->Reset(2);
  EXPECT_EQ(driver_->reactionCounter, 100);
  driver_->Reset(0);
  EXPECT_EQ(driver_->mode, kAiGrid);
  EXPECT_EQ(driver_->reactionCounter, 0);
}

TEST_F(AiDriverTest, ACarThatMovesUnderAnEighthOfAMetreInThreeChecksIsStuck) {
  for (const float moved : {0.12f, 0.13f}) {
    driver_->SeedPositionHistory();
    const FixedVec3 start = car_->position;
    bool stuck = false;
    for (int check = 0; check < 4; ++check) {
      car_->position.x = start.x + RoundEven(moved * 65536.0f * float(check) / 3.0f);
      const bool now = driver_->CheckStuck();
      if (check >= 1) stuck = stuck || now;
    }
    EXPECT_EQ(stuck, moved < 0.125f) << moved;
    car_->position = start;
  }
}

TEST_F(AiDriverTest, AStoppedDriverWithoutKnowledgeBrakesFully) {
  car_->speed = 10.0f;
  driver_->SetMode(kAiStopped);
  driver_->HoldStopped(true);
  EXPECT_EQ(driver_->brakeTarget, 1.0f);
  EXPECT_EQ(driver_->throttleTarget, 0.0f);
  // At rest the engine is switched off.
  car_->speed = 0.0f;
  driver_->HoldStopped(true);
  EXPECT_EQ(driver_->brakeTarget, 0.0f);
  EXPECT_EQ(car_->controls[kCtlClutch], 65535);
  EXPECT_TRUE(car_->controls[kCtlRequests] & 1);
}

TEST_F(AiDriverTest, TheLineCheckEndsOnAPathOfZeroStepsAndAStandingCarIsBlocked) {
  // Every node at the same place: the walk would never use up its time.
  TrackPath path;
  path.flags = kPathClosed;
  path.nodeCount = 8;
  path.nodes = std::make_unique<PathNode[]>(8);
  for (int i = 0; i < 8; ++i) {
    path.nodes[size_t(i)].dir[1] = 1.0f;
    path.nodes[size_t(i)].driveLeft = -8.0f, path.nodes[size_t(i)].driveRight = 8.0f;
  }
  driver_->follower.path = &path;
  driver_->lineInfo.nodeCount = 8;
  driver_->lineInfo.nodes = std::make_unique<AiPathNode[]>(8);
  EXPECT_EQ(driver_->IsLineClear(0, 1.0f, 20.0f, 2.0f), 2);
  EXPECT_EQ(driver_->IsLineClear(0, 1.0f, 0.0f, 2.0f), 1);
  // An offset beyond the road is blocked at once.
  EXPECT_EQ(driver_->IsLineClear(0, 7.5f, 20.0f, 2.0f), 1);
  driver_->follower.path = nullptr;
}

// A stalled engine is switched off and started again; a car without a starter motor is left alone, or
// switching off would strand it for good.
TEST_F(AiDriverTest, AStalledEngineIsRestartedOnlyWithAStarterMotor) {
  for (const int typeIndex : {0, kClassGrandPrix}) {
    SCOPED_TRACE(typeIndex);
    car_->typeIndex = typeIndex;
    car_->engine.running = 1;
    car_->engine.speed = 0.0f;
    car_->controls[kCtlRequests] = 0;
    driver_->restartPhase = 0;
    const bool acting = driver_->RestartStalledEngine();
    const bool ignition = car_->controls[kCtlRequests] & 1;
    EXPECT_EQ(acting, typeIndex != kClassGrandPrix);
    EXPECT_EQ(ignition, typeIndex != kClassGrandPrix);
  }
}

// An engine that cannot idle or be started again must never be dragged down to a standstill: below its
// lower hold speed the clutch is pressed and the throttle brings the revs back; driving on from rest the
// clutch bites as the revs rise; braking, it stays pressed.
TEST_F(AiDriverTest, AnEngineWithoutAStarterIsKeptTurningByClutchAndThrottle) {
  car_->typeIndex = kClassGrandPrix;
  car_->engine.running = 1;
  car_->gear = 2;
  car_->speed = 0.0f;
  driver_->mode = kAiRacing;
  const float low = LowerHoldSpeed(*car_);
  ASSERT_GT(low, 0.0f);
  struct Case {
    float revs;       // x the lower hold speed
    float throttle;   // the racing step's targets
    float brake;
    float clutch;     // pressed share expected
    float throttleOut;
  };
  const Case cases[] = {
      {0.5f, 0.0f, 0.0f, 1.0f, 1.0f},  // revs falling: declutch and rev up
      {0.5f, 0.0f, 0.6f, 1.0f, 1.0f},  // braking: the same, both pedals at once
      {1.2f, 0.3f, 0.0f, 0.6f, 1.0f},  // pulling away: the clutch bites as the revs rise
      {1.6f, 0.3f, 0.0f, 0.0f, 0.3f},  // revs up: fully engaged, the racing step's throttle
      {1.2f, 0.0f, 0.6f, 1.0f, 0.0f},  // braking with the revs up: pressed, no throttle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revs * 10.0f + c.brake);
    car_->engine.speed = c.revs * low;
    driver_->throttleTarget = c.throttle;
    driver_->brakeTarget = c.brake;
    car_->controls[kCtlClutch] = 0;
    EXPECT_TRUE(driver_->KeepEngineTurning());
    EXPECT_NEAR(car_->controls[kCtlClutch] / 65535.0f, c.clutch, 1e-3f);
    EXPECT_EQ(driver_->throttleTarget, c.throttleOut);
  }
  // A car with a starter and an idle speed is left to its own stall guard.
  car_->typeIndex = 0;
  car_->engine.idleSpeed = 0.5f * low;
  car_->engine.speed = 0.5f * low;
  EXPECT_FALSE(driver_->KeepEngineTurning());
}

}  // namespace
}  // namespace kvz
