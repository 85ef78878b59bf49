// Whole-car behaviour on the flat ground: accelerating, shifting, braking, circling, locking and
// spinning wheels, and a repeatable trajectory.
#include <cmath>

#include <gtest/gtest.h>

#include "core/dmath.h"
#include "tests/vehicle/drive_fixture.h"
#include "vehicle/control.h"
#include "vehicle/driveline.h"
#include "vehicle/wheel.h"

namespace kvz {
namespace {

constexpr int kAutoGears = 8 | 0x200;

float SurfaceSpeed(const Car& car, const Wheel& w) {
  return ForwardSpin(w) * w.angularSpeed * car.axles[w.axle == 1 ? 1 : 0].tyreRadius;
}

// The run's hash is stored: replays and races between computers rely on these exact bits, so a change
// of results shows here. A deliberate change of the physics or the test car updates the hash.
TEST(DriveRun, AcceleratesShiftsAndStopsTheSameWayEveryTime) {
  // The third run takes the plain SSE2 copies of the hot loops: the same bits as the AVX ones.
  uint64_t hashes[3];
  const bool avx = g_simAvx;
  for (uint64_t& h : hashes) {
    g_simAvx = &h == &hashes[2] ? false : avx;
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, kAutoGears, 50.0f);
    const float fuel = car->fuel;
    StraightRunResult r = RunStraight(*car, 0, nullptr);
    EXPECT_GT(r.zeroTo100, 2.0f);
    EXPECT_LT(r.zeroTo100, 15.0f);
    EXPECT_GE(r.highestGear - 1, 4) << "the automatic gearbox goes up through the gears";
    EXPECT_GT(r.topSpeed, 120.0f);
    EXPECT_LT(r.topSpeed, 350.0f);
    EXPECT_NEAR(r.stopFrom, 100.0f, 1.0f);
    EXPECT_GT(r.stoppingDistance, 25.0f);
    EXPECT_LT(r.stoppingDistance, 80.0f);
    EXPECT_LT(car->speed, 0.05f);
    EXPECT_LT(car->fuel, fuel) << "driving uses fuel";
    EXPECT_LT(std::fabs(float(car->position.x) / 65536.0f), 5.0f) << "a straight run stays straight";
    h = r.hash;
  }
  g_simAvx = avx;
  // The stored hash moved when the springs started carrying the car (suspension travel set), again when
  // the tyres started pushing the body at their contact patches with real grip and damping, and when the
  // wheels found the ground through their own contact search instead of a flat-plane check, and when the
  // plane started gripping as asphalt does, when gears started going in only as the gearbox allows, and
  // when the tyres' thermal areas became one segment's (warmer treads, other grip).
  EXPECT_EQ(hashes[0], 0x79c548bb03aa708bull) << std::hex << "run hash 0x" << hashes[0];
  EXPECT_EQ(hashes[1], hashes[0]) << "a second run in the same process differs";
  EXPECT_EQ(hashes[2], hashes[0]) << std::hex << "SSE2 run hash 0x" << hashes[2];
}

// The engine burns fuel by the work it does, and the lighter tank lightens the car: litres from joules,
// kilograms from litres, each at its own rate.
TEST(DriveRun, FuelBurnsByTheEnginesWorkAndLightensTheCar) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, kAutoGears, 50.0f);
  DriveRig rig({car.get()});
  const float fuel = car->fuel, mass = car->mass;
  double work = 0.0;  // J, from each step's last sub-step
  for (int step = 0; step < 1000; ++step) {
    DriveInput in;
    in.throttle = 1.0f;
    in.steer = HoldLine(*car);
    test::Drive(rig, *car, in, 1);
    work += double(car->drive.powerOutput) * 0.01;
  }
  const float used = fuel - car->fuel;
  EXPECT_GT(work, 1.0e6) << "the engine worked";
  EXPECT_NEAR(used, work * 1.75 * 3.3333333e-08, 0.01 * used) << "about 17 g of fuel a megajoule";
  EXPECT_NEAR(mass - car->mass, 0.74f * used, 0.01f * 0.74f * used);
}

TEST(DriveRun, ConstantSteeringGivesASteadyCircle) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, kAutoGears, 50.0f);
  DriveRig rig({car.get()});
  float radius[2] = {0.0f, 0.0f};
  for (int step = 0; step < 3000; ++step) {
    DriveInput in;
    in.throttle = car->speed < 10.0f ? 0.5f : 0.15f;
    if (step >= 300) in.steer = 0.3f;
    test::Drive(rig, *car, in, 1);
    if (step == 1999 || step == 2999) radius[step / 1000 - 1] = car->speed / GetYawRate(*car);
  }
  EXPECT_GT(radius[0], 5.0f) << "positive steer input turns left";
  EXPECT_LT(radius[0], 100.0f);
  EXPECT_NEAR(radius[1], radius[0], 0.03f * radius[0]);
}

TEST(DriveRun, LockedBrakesStopTheWheelsAndAbsKeepsThemTurning) {
  for (int abs : {0, 1}) {
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, kAutoGears, 50.0f);
    car->absActive = uint8_t(abs);
    DriveRig rig({car.get()});
    DriveInput go;
    go.throttle = 1.0f;
    test::Drive(rig, *car, DriveInput{}, 100);
    test::Drive(rig, *car, go, 400);
    ASSERT_GT(car->speed, 15.0f);
    DriveInput stop;
    stop.brake = 1.0f;
    int lockedSteps = 0, released = 0;
    for (int i = 0; i < 100; ++i) {
      test::Drive(rig, *car, stop, 1);
      const Wheel& front = car->wheels[size_t(car->axleState[1].leftWheel)];
      if (front.angularSpeed == 0.0f && car->speed > 5.0f) ++lockedSteps;
      for (uint8_t r : car->drive.absRelease) released += r == 100;
    }
    SCOPED_TRACE(abs ? "with ABS" : "without ABS");
    if (abs) {
      EXPECT_GT(released, 0);
      EXPECT_LT(lockedSteps, 10);
    } else {
      EXPECT_EQ(released, 0);
      EXPECT_GT(lockedSteps, 50) << "the front wheels lock and the car slides";
    }
  }
}

TEST(DriveRun, FullThrottleFromRestSpinsTheDrivenWheels) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, kAutoGears, 50.0f);
  DriveRig rig({car.get()});
  test::Drive(rig, *car, DriveInput{}, 100);
  DriveInput go;
  go.throttle = 1.0f;
  float spin = 0.0f;
  for (int i = 0; i < 50; ++i) {
    test::Drive(rig, *car, go, 1);
    for (const Wheel& w : car->wheels) {
      if (w.driven) {
        spin = std::fmax(spin, SurfaceSpeed(*car, w) - car->speed);
      } else {
        EXPECT_LT(std::fabs(SurfaceSpeed(*car, w) - car->speed), 1.0f) << "free wheels roll";
      }
    }
  }
  EXPECT_GT(spin, 1.0f);
}

TEST(DriveRun, ParkedCarWithItsEngineOffFallsAsleep) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
  DriveRig rig({car.get()});
  test::Drive(rig, *car, DriveInput{}, 100);
  StopEngine(car->engine);
  int steps = 0;
  while (car->awake && steps < 1000) {
    test::Drive(rig, *car, DriveInput{}, 1);
    ++steps;
  }
  EXPECT_FALSE(car->awake);
  EXPECT_GE(steps, 100);
  const int32_t x = car->position.x, y = car->position.y;
  test::Drive(rig, *car, DriveInput{}, 50);
  EXPECT_EQ(car->position.x, x);
  EXPECT_EQ(car->position.y, y);
}

// Mean tread temperature of the car's tyres, kelvin.
float MeanTread(const Car& car) {
  float sum = 0.0f;
  int n = 0;
  for (const Wheel& w : car.wheels)
    for (const TyreSegment& s : w.segments)
      for (const TyreZone& z : s.zones) sum += ZoneTemperature(z, car.axles[w.axle == 1 ? 1 : 0]), ++n;
  return sum / float(n);
}

// Rolling heat against the air's cooling: tyres set to the ambient temperature warm well clear of it
// within a minute at 100 km/h, and stay warm while the car keeps going.
TEST(DriveRun, TyresWarmAtSpeedFromTheAmbientTemperature) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, kAutoGears, 50.0f);
  for (Wheel& w : car->wheels) {
    const float cool = kAmbient / TyreAirTemperature(w);
    w.airEnergy *= cool;
    w.rimEnergy *= cool;
    for (TyreSegment& s : w.segments) {
      for (TyreZone& z : s.zones) z.treadEnergy *= cool, z.surfaceEnergy *= cool;
      s.wallEnergy[0] *= cool, s.wallEnergy[1] *= cool;
    }
  }
  ASSERT_NEAR(MeanTread(*car), kAmbient, 0.01f);
  DriveRig rig({car.get()});
  float tread[2] = {0.0f, 0.0f};
  for (int step = 0; step < 9000; ++step) {
    DriveInput in;
    in.throttle = car->speed < 27.8f ? 0.7f : 0.1f;
    in.steer = HoldLine(*car);
    test::Drive(rig, *car, in, 1);
    if (step == 5999 || step == 8999) tread[step / 3000 - 1] = MeanTread(*car);
  }
  EXPECT_GT(car->speed, 25.0f);
  float air = 0.0f;
  for (const Wheel& w : car->wheels) air += TyreAirTemperature(w) / float(car->WheelCount());
  EXPECT_GT(tread[0], kAmbient + 5.0f);
  EXPECT_GT(tread[1], tread[0] - 1.0f) << "the tread holds its warmth at a steady speed";
  EXPECT_GT(air, kAmbient + 5.0f) << "the tread and walls warm the air inside";
}

}  // namespace
}  // namespace kvz
