// The generated cars drive as real ones of their kind: anti-lock brakes beat locked wheels, braking moves
// load onto the front wheels, a road car rolls a few degrees and its anti-roll bars move the balance, a
// dropped car settles, the bike leans into the turn it is steered, and an idling engine keeps running.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "render/car_models.h"
#include "tests/vehicle/car_bytes.h"
#include "tests/vehicle/drive_fixture.h"
#include "tests/vehicle/generated_cars.h"
#include "vehicle/apply_setup.h"
#include "vehicle/control.h"
#include "vehicle/skid_pad.h"
#include "vehicle/vehdef.h"
#include "world/ai_path_info.h"

namespace kvz {
namespace {

class Handling : public test::GeneratedCars {
 protected:
  static void SetUpTestSuite() { Generate(); }
  // The car with a driver on board.
  static std::unique_ptr<Car> Load(const char* name) { return LoadCar(name, true); }
};

TEST_F(Handling, AntiLockBrakesStopShorterThanLockedWheels) {
  struct Case {
    const char* name;
    float lo, hi;  // metres from 100 km/h with the anti-lock brakes
  };
  for (const Case& c : {Case{"DE VEV", 36.0f, 45.0f}, Case{"KORA GTR", 18.0f, 32.0f}, Case{"GRANDE PRIX", 15.0f, 32.0f}}) {
    auto car = Load(c.name);
    ASSERT_TRUE(car);
    const float abs = StopFrom(*car, 100.0f, true), locked = StopFrom(*car, 100.0f, false);
    SCOPED_TRACE(c.name);
    EXPECT_LT(abs, 0.95f * locked);
    EXPECT_GT(abs, c.lo);
    EXPECT_LT(abs, c.hi);
    EXPECT_LT(car->speed, 0.05f);
  }
}

TEST_F(Handling, BrakingMovesTheLoadOntoTheFrontWheels) {
  for (const char* name : {"DE VEV", "FORMULA QR", "MOZI 5"}) {
    auto car = Load(name);
    ASSERT_TRUE(car);
    const BrakeTransfer t = BrakeSteadily(*car, 0.5f);
    SCOPED_TRACE(name);
    EXPECT_NEAR(t.decelerationG, 0.5f, 0.03f);
    EXPECT_GT(t.expected, 100.0f);
    EXPECT_NEAR(t.frontGain, t.expected, 0.2f * t.expected) << "m a h / L over the front wheels";
  }
}

// The AI turns a deceleration into a brake pedal through its plan's full braking: the pedal it would set
// for half a g gives half a g, on a car's two wheels an axle and a bike's one.
TEST_F(Handling, TheAiBrakePlanMatchesTheBrakesOfCarsAndBikes) {
  for (const char* name : {"DE VEV", "FORMULA QR", "MOZI 5"}) {
    auto car = Load(name);
    ASSERT_TRUE(car);
    AiPathInfo plan;
    plan.car = car.get();
    plan.Prepare();
    plan.car = nullptr;
    const BrakeTransfer t = BrakeSteadily(*car, 0.5f);
    SCOPED_TRACE(name);
    ASSERT_NEAR(t.decelerationG, 0.5f, 0.03f);
    EXPECT_NEAR(t.pedal * plan.fullBrakeDecel / kGravityAccel, 0.5f, 0.1f);
  }
}

TEST_F(Handling, RoadCarRollsAFewDegreesAndItsBarsMoveTheBalance) {
  auto car = Load("DE VEV");
  ASSERT_TRUE(car);
  const CircleRun run = DriveCircle(*car, 50.0f);
  EXPECT_GT(run.bestLateralG, 0.75f);
  EXPECT_LT(run.bestLateralG, 1.0f);
  EXPECT_GT(0.8f * run.rollGradient, 1.5f) << "degrees at 0.8 g";
  EXPECT_LT(0.8f * run.rollGradient, 4.0f);
  CarSetup& s = *car->activeSetup;
  s.axles[1].antiRoll = 2.0f * s.axles[1].antiRoll + 10000.0f;
  s.axles[0].antiRoll = 0.0f;
  const CircleRun bars = DriveCircle(*car, 50.0f);
  EXPECT_GT(bars.frontTransferShare, run.frontTransferShare + 0.1f) << "the front takes more of the transfer";
}

TEST_F(Handling, RacingCarsCornerHarderThanRoadCars) {
  for (const char* name : {"KORA GTR", "FORMULA QR"}) {
    auto car = Load(name);
    ASSERT_TRUE(car);
    const CircleRun run = DriveCircle(*car, 50.0f);
    EXPECT_GT(run.bestLateralG, 1.3f) << name;
    EXPECT_LT(run.bestLateralG, 1.8f) << name;
  }
  // Downforce: the grand prix car corners at well over 2.5 g at 190 km/h.
  auto gp = Load("GRANDE PRIX");
  ASSERT_TRUE(gp);
  const CircleRun fast = DriveCircle(*gp, 115.0f);
  EXPECT_GT(fast.bestLateralG, 2.5f);
  EXPECT_GT(fast.bestSpeed, 190.0f);
}

// A quick turn of the wheel at 150 km/h: a road car's yaw rate settles with at most about a third of
// it again on the way, as a real car's does, while on the skid pad it understeers by 2-4 degrees of
// steering per g, as road cars do, and still holds its grip.
TEST_F(Handling, RoadCarsTurnInAtSpeedWithoutSwingingFarPastTheirYawRate) {
  for (const char* name : {"DE VEV", "KORA GT", "KORA GT TURBO", "TAVO GT", "NUXA TURBO", "PELIX 4", "PELIX 6",
                           "BUMO 1000", "ZODOVAZUV", "SAREN 50"}) {
    auto car = Load(name);
    ASSERT_TRUE(car);
    SCOPED_TRACE(name);
    const float a = car->frontAxleY - car->centreOfMass.y, b = car->centreOfMass.y - car->rearAxleY;
    EXPECT_NEAR(car->inertia.m[8] / (car->mass * a * b), 0.85f, 0.1f) << "yaw inertia over m a b";
    const StepSteerRun fast = StepSteer(*car, 150.0f, 0.4f), slow = StepSteer(*car, 100.0f, 0.4f);
    ASSERT_TRUE(fast.held && slow.held);
    EXPECT_LT(fast.overshoot, 0.32f);
    EXPECT_LT(slow.overshoot, 0.15f);
    const CircleRun pad = DriveCircle(*car, 50.0f);
    EXPECT_GT(pad.understeerGradient, 2.0f) << "degrees of steering per g";
    EXPECT_LT(pad.understeerGradient, 4.0f) << "degrees of steering per g";
    EXPECT_GT(pad.bestLateralG, 0.75f);
    EXPECT_LT(pad.bestLateralG, 1.0f);
  }
}

TEST_F(Handling, DroppedCarSettlesWithoutBouncingBack) {
  for (const char* name : {"DE VEV", "KORA GTR", "MOZI 5"}) {
    auto car = Load(name);
    ASSERT_TRUE(car);
    const DropRun drop = DropFrom(*car, 1.0f);
    SCOPED_TRACE(name);
    EXPECT_LT(drop.settleSeconds, 1.5f);
    EXPECT_GT(drop.rebound, 0.0f);
    EXPECT_LT(drop.rebound, 0.2f);
  }
}

TEST_F(Handling, BikeLeansIntoTheTurnItIsSteeredAndRunsStraightWithoutSteering) {
  auto bike = Load("MOZI 5");
  ASSERT_TRUE(bike);
  ASSERT_EQ(bike->WheelCount(), 2);
  for (float steer : {0.3f, -0.3f}) {
    const RideRun r = RideAt(*bike, steer, 40.0f, 20.0f);
    SCOPED_TRACE(steer);
    EXPECT_TRUE(r.upright);
    EXPECT_GT(r.yawRate * steer, 0.0f) << "a left steer turns left";
    EXPECT_NEAR(r.radius, 30.0f, 5.0f);
    EXPECT_NEAR(r.speed, 40.0f, 2.0f);
  }
  const RideRun line = RideAt(*bike, 0.0f, 60.0f, 30.0f);
  EXPECT_TRUE(line.upright);
  EXPECT_LT(std::fabs(line.sideways), 1.0f) << "500 m with the steering centred";
}

// The bike is a light sport bike of its power: about 260 kg with its rider, on 17-inch motorcycle tyres
// with round profiles, a bike's lock and front brake, and quick to 100 km/h.
TEST_F(Handling, TheBikeIsALightSportBikeOnMotorcycleTyres) {
  auto bike = Load("MOZI 5");
  ASSERT_TRUE(bike);
  EXPECT_GT(bike->mass, 240.0f);
  EXPECT_LT(bike->mass, 290.0f);
  for (const WheelDef& d : bike->axles) {
    EXPECT_NEAR(d.rimRadius, 17.0f * 0.0127f, 0.001f);
    EXPECT_EQ(d.roundProfile, 1);
  }
  EXPECT_LT(bike->axles[1].tyreWidth, bike->axles[0].tyreWidth) << "a narrower front tyre";
  EXPECT_GT(bike->activeSetup->maxLock, 20);
  EXPECT_LT(bike->activeSetup->maxLock, 35) << "a bike's steering lock";
  EXPECT_GE(bike->activeSetup->brakeBalance, 80) << "a bike stops on its front brake";
  PlaceRigCar(*bike, 0.0f, 0.0f, 0.0f, 8 | 0x200, 50.0f);
  const StraightRunResult r = RunStraight(*bike, 0, nullptr);
  EXPECT_LT(r.zeroTo100, 6.0f);
  EXPECT_GT(r.topSpeed, 240.0f);
}

// Leaned slowly further, the bike holds about 45 degrees and about 1 g before its tyres let go; it
// brakes in a lean on its front brake without falling, and leans steadily at 150 km/h.
TEST_F(Handling, TheBikeLeansToAboutFortyFiveDegreesAndBrakesInALean) {
  auto bike = Load("MOZI 5");
  ASSERT_TRUE(bike);
  for (float kmh : {40.0f, 70.0f}) {
    const LeanLimitRun r = LeanToTheLimit(*bike, kmh);
    SCOPED_TRACE(kmh);
    EXPECT_GT(r.lean, 45.0f);
    EXPECT_LT(r.lean, 60.0f);
    EXPECT_GT(r.lateralG, 0.9f);
    EXPECT_LT(r.lateralG, 1.3f);
  }
  const LeanBrakeRun braked = BrakeInALean(*bike, 80.0f, 0.2f, 0.2f);
  EXPECT_GT(braked.leanBefore, 20.0f);
  EXPECT_TRUE(braked.upright) << "deepest lean " << braked.deepest;
  EXPECT_LT(braked.kmhAfter, 40.0f) << "it slowed";
  const RideRun fast = RideAt(*bike, 0.1f, 150.0f, 10.0f);
  EXPECT_TRUE(fast.upright);
  EXPECT_NEAR(fast.speed, 150.0f, 5.0f);
  EXPECT_GT(fast.yawRate, 0.0f);
}

TEST_F(Handling, IdlingEngineRunsForTenMinutes) {
  auto car = Load("DE VEV");
  ASSERT_TRUE(car);
  const IdleRun idle = IdleAtRest(*car, 600.0f);
  EXPECT_TRUE(idle.running);
  EXPECT_GT(idle.lowestRpm, 0.9f * car->engine.idleSpeed * 9.5492966f);
  EXPECT_LT(idle.highestRpm, 1.05f * car->engine.idleSpeed * 9.5492966f);
}

// An upshift with the match-speed aid cuts the throttle until the engine has come down to the new gear;
// in a turn the front-driven wheels turn faster than the car's own speed says, and the cut must still
// end.
TEST_F(Handling, MatchSpeedCutEndsInATurn) {
  auto car = Load("KORA GT");
  ASSERT_TRUE(car);
  ASSERT_EQ(car->driveKind, 1);
  PlaceAndSettle(*car);
  DriveRig rig({car.get()});
  DriveInput in;
  in.steer = 0.25f;
  int step = 0;
  for (; step < 2000 && car->speed < 14.0f; ++step) {
    in.throttle = 0.6f;
    test::Drive(rig, *car, in, 1);
  }
  ASSERT_GE(car->speed, 14.0f);
  ASSERT_GT(std::fabs(GetYawRate(*car)), 0.2f) << "turning";
  const int gear = car->gear;
  ASSERT_LT(gear + 1, car->gearCount);
  car->controls[kCtlGearRequest] = uint16_t(gear + 1);
  test::Drive(rig, *car, in, 1);
  car->controls[kCtlGearRequest] = 255;
  EXPECT_EQ(car->gear, 1) << "the lever passes through neutral";
  // The auto-clutch takes the clutch down and the gear goes in.
  for (int i = 0; i < 20 && car->gear != gear + 1; ++i) test::Drive(rig, *car, in, 1);
  EXPECT_EQ(car->gear, gear + 1);
  test::Drive(rig, *car, in, 50);
  EXPECT_EQ(car->drive.matchSpeedCut, 0);
  EXPECT_GT(car->engine.throttle, 0.3f) << "the throttle is back half a second after the change";
}

// The balance follows a lean asked first to one side, then the other, and settles after each flip
// rather than swinging further past the lean every time, through the speeds of a straight's end.
TEST_F(Handling, TheBikeFollowsAFlippingLeanWithoutGrowingSwings) {
  for (float kmh : {60.0f, 80.0f, 108.0f, 150.0f}) {
    auto bike = Load("MOZI 5");
    ASSERT_TRUE(bike);
    const LeanSwingRun r = SwingLean(*bike, kmh, 0.04f, 2.0f, 5);
    EXPECT_TRUE(r.upright) << kmh << " km/h";
    EXPECT_LT(r.firstSwing, 1.5f) << kmh << " km/h: degrees past the asked lean after the first flip";
    EXPECT_LE(r.lastSwing, r.firstSwing + 0.1f) << kmh << " km/h: the swing grows flip by flip";
    EXPECT_LT(r.offAtEnd, 1.0f) << kmh << " km/h: the lean settles on the asked one";
  }
}

}  // namespace
}  // namespace kvz
