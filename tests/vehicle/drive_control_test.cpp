// The control half of the car step: pedal rates, pit limiter, steering input, ABS, brake help,
// traction control, sleeping and the dashboard's wheel speed and engine gauge.
#include <gtest/gtest.h>

#include <bit>

#include "tests/vehicle/drive_fixture.h"
#include "vehicle/car.h"
#include "vehicle/apply_setup.h"
#include "vehicle/control.h"
#include "vehicle/driveline.h"
#include "vehicle/physics_object.h"

namespace kvz {
namespace {

TEST(DriveControl, PedalsMoveAFifthPerStep) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
  DriveRig rig({car.get()});
  test::Drive(rig, *car, DriveInput{}, 100);
  ASSERT_EQ(car->gear, 1);  // no automatic gears: stays in neutral
  DriveInput in;
  in.throttle = in.brake = in.clutch = 1.0f;
  float lastThrottle = car->engine.throttle;
  for (int i = 1; i <= 5; ++i) {
    test::Drive(rig, *car, in, 1);
    EXPECT_NEAR(car->drive.brake, 0.2f * float(i), 1e-5f) << "step " << i;
    EXPECT_NEAR(car->engine.clutchPedal, 0.2f * float(i), 1e-5f) << "step " << i;
    EXPECT_LE(car->engine.throttle - lastThrottle, 0.2f + 1e-6f);
    lastThrottle = car->engine.throttle;
  }
  EXPECT_FLOAT_EQ(car->engine.throttle, 1.0f);
  EXPECT_FLOAT_EQ(car->drive.brake, 1.0f);
}

// Sequential shifts by gearbox: a motorbike keeps neutral between first and second; both inputs together
// keep the gear; a shifter's gear wins over the inputs.
TEST(DriveControl, ShiftRequestsFollowTheGearboxPattern) {
  enum Input { kUp, kDown, kBoth, kShifter5Up };
  struct Case {
    int gearbox, from;
    float speed;
    Input input;
    int to;
  } cases[] = {
      {2, 1, 0.0f, kDown, 2}, {2, 2, 0.0f, kDown, 2}, {2, 0, 0.0f, kDown, 1}, {2, 4, 10.0f, kDown, 3},
      {2, 0, 0.0f, kUp, 1},   {2, 1, 0.0f, kUp, 1},   {2, 2, 1.0f, kUp, 1},   {2, 2, 3.0f, kUp, 3},
      {2, 7, 30.0f, kUp, 7},  {1, 1, 0.0f, kDown, 0}, {1, 0, 0.0f, kDown, 0}, {1, 2, 0.0f, kUp, 3},
      {1, 7, 30.0f, kUp, 7},  {1, 3, 10.0f, kBoth, 3}, {1, 3, 10.0f, kShifter5Up, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gearbox " << c.gearbox << " from " << c.from << " input " << c.input);
    Car car;
    car.driveKind = c.gearbox;
    car.gearCount = 8;
    for (int g = 0; g < car.gearCount; ++g) car.gearRatios[g] = g == 1 ? 0.0f : 3.0f / float(g + 1);
    car.finalDrive = 4.0f;
    car.gear = uint8_t(c.from);
    car.speed = c.speed;
    // Clutch down and no torque through it: every box lets the gear in.
    car.engine.clutchPedal = 1.0f;
    car.engine.clutchCapacity = 500.0f;
    car.controls[kCtlGearRequest] = c.input == kShifter5Up ? 5 : 255;
    car.controls[kCtlShiftUp] = c.input != kDown;
    car.controls[kCtlShiftDown] = c.input == kDown || c.input == kBoth;
    UpdateCarGears(car, 0.01f, 0);
    if (c.input == kShifter5Up) {
      EXPECT_EQ(car.gear, 1) << "an H-pattern lever moved without the shift inputs passes through neutral";
      UpdateCarGears(car, 0.01f, 0);
    }
    EXPECT_EQ(car.gear, c.to);
    // Held inputs shift once.
    UpdateCarGears(car, 0.01f, 0);
    if (c.input != kShifter5Up) {
      EXPECT_EQ(car.gear, c.to);
    }
  }
}

// When a requested gear goes in: out of neutral at matched speed or with the clutch down, an H-pattern
// worked by the shift inputs only with the clutch down, other boxes only with little torque through
// the clutch.
TEST(DriveControl, GearsGoInOnlyWhenTheGearboxAllows) {
  enum Way { kShiftUp, kShiftDown, kLever };
  struct Case {
    const char* what;
    int gearbox, from, to;
    Way way;
    float clutch, engineSpeed, wheelMatch, torque;  // wheelMatch: driven wheels' engine speed / engine speed
    bool engaged;
  } cases[] = {
      {"neutral, matched", 3, 1, 2, kShiftUp, 0.0f, 300.0f, 1.0f, 0.0f, true},
      {"neutral, 1.9 % off", 3, 1, 2, kShiftUp, 0.0f, 300.0f, 1.019f, 0.0f, true},
      {"neutral, 3 % off", 3, 1, 2, kShiftUp, 0.0f, 300.0f, 1.03f, 0.0f, false},
      {"neutral, 3 % off, clutch down", 3, 1, 2, kShiftUp, 0.95f, 300.0f, 1.03f, 0.0f, true},
      {"neutral, engine still", 1, 1, 2, kLever, 0.0f, 0.5f, 0.0f, 0.0f, true},
      {"sequential, light torque", 3, 3, 4, kShiftUp, 0.0f, 300.0f, 1.0f, 0.29f, true},
      {"sequential, torque on", 3, 3, 4, kShiftUp, 0.0f, 300.0f, 1.0f, 0.31f, false},
      {"paddle down, torque on", 5, 4, 3, kShiftDown, 0.0f, 300.0f, 1.0f, -0.5f, false},
      {"H by inputs, clutch half", 1, 3, 4, kShiftUp, 0.85f, 300.0f, 1.0f, 0.0f, false},
      {"H by inputs, clutch down", 1, 4, 3, kShiftDown, 0.95f, 300.0f, 1.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    car->driveKind = c.gearbox;
    SetDriveAids(*car, 0);
    car->gear = uint8_t(c.from);
    Engine& e = car->engine;
    e.clutchPedal = c.clutch;
    e.speed = c.engineSpeed;
    e.clutchCapacity = 400.0f;
    e.clutchTorque = c.torque * e.clutchCapacity;
    for (Wheel& w : car->wheels) w.angularSpeed = ForwardSpin(w);
    const float perUnit = DrivenWheelEngineSpeed(*car, c.to);
    ASSERT_NE(perUnit, 0.0f);
    for (Wheel& w : car->wheels) w.angularSpeed = ForwardSpin(w) * c.wheelMatch * c.engineSpeed / perUnit;
    car->controls[kCtlGearRequest] = c.way == kLever ? uint16_t(c.to) : 255;
    car->controls[kCtlShiftUp] = c.way == kShiftUp;
    car->controls[kCtlShiftDown] = c.way == kShiftDown;
    UpdateCarGears(*car, 0.01f, 0);
    EXPECT_EQ(car->gear, c.engaged ? c.to : c.from);
    EXPECT_EQ(car->drive.gearPending != 0, !c.engaged) << "a change that waits stays asked for";
  }
}

// The aids a change starts, and letting go of the shift input before the gear went in.
TEST(DriveControl, ShiftAidsAndGivingUpAChange) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  Engine& e = car->engine;
  e.clutchCapacity = 400.0f;
  e.speed = 300.0f;
  auto shift = [&](int gearbox, int options, int from, bool up) {
    car->driveKind = gearbox;
    SetDriveAids(*car, options);
    car->gear = uint8_t(from);
    car->drive = CarDrive{};
    e.clutchTorque = e.clutchCapacity;  // full drive: the gear waits
    e.clutchPedal = 0.0f;
    car->controls[kCtlGearRequest] = 255;
    car->controls[kCtlShiftUp] = up;
    car->controls[kCtlShiftDown] = !up;
    UpdateCarGears(*car, 0.01f, 0);
  };
  shift(4, 0, 3, true);
  EXPECT_GT(car->drive.ignitionCut, 0.0f) << "a box with ignition cut cuts on every up-shift";
  shift(3, 0, 3, true);
  EXPECT_EQ(car->drive.ignitionCut, 0.0f);
  EXPECT_EQ(car->drive.throttleCut, 0.0f);
  EXPECT_EQ(car->drive.clutchHold, 0.0f);
  shift(3, 8, 3, true);
  EXPECT_GT(car->drive.throttleCut, 0.0f) << "the cut aid";
  EXPECT_EQ(car->drive.clutchHold, 0.0f) << "a sequential box shifts without the clutch";
  shift(5, 0x200, 4, false);
  EXPECT_GT(car->drive.blip, 0.0f) << "the blip aid on a down-shift";
  EXPECT_GT(car->drive.clutchHold, 0.0f) << "a paddle box with the auto-clutch";
  EXPECT_EQ(car->gear, 4);
  // Still held: the change waits; let go: it is given up and the gear stays.
  UpdateCarGears(*car, 0.01f, 0);
  EXPECT_EQ(car->gear, 4);
  car->controls[kCtlShiftDown] = 0;
  e.clutchTorque = 0.0f;
  UpdateCarGears(*car, 0.01f, 0);
  EXPECT_EQ(car->gear, 4);
  EXPECT_EQ(car->drive.gearPending, 0);
}

TEST(DriveControl, PitLimiterCutsOverTheLastEighth) {
  const struct {
    float speed, factor;
  } cases[] = {{0.0f, 1.0f}, {19.40f, 1.0f}, {20.833f, 0.5f}, {22.2223f, 0.0f}, {30.0f, 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(PitLimiterFactor(c.speed, 80), c.factor, 1e-3f) << c.speed;
}

TEST(DriveControl, SteerInputAboveCentreTurnsRight) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  const float lock = float(car->activeSetup->maxLock) * 3.14159265f / 180.0f;
  EXPECT_EQ(GetSteerAngleFromInput(*car, 32768), 0.0f);
  EXPECT_LT(GetSteerAngleFromInput(*car, 65535), 0.0f);
  EXPECT_NEAR(GetSteerAngleFromInput(*car, 0), lock, 1e-4f);
}

// Asked for twice the lock either way, the steering runs into the lock and stays there without rate,
// planned or sub-step by sub-step.
TEST(DriveControl, SteeringStopsAtTheLock) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  const float lock = float(car->activeSetup->maxLock) * 3.14159265f / 180.0f;
  const float dts = 0.0005f;
  for (float side : {1.0f, -1.0f}) {
    for (bool planned : {false, true}) {
      SCOPED_TRACE(testing::Message() << "side " << side << (planned ? " planned" : " alone"));
      CarDrive& d = car->drive;
      d.previousTarget = d.subTarget = d.steerAngle = side * 0.9f * lock;
      d.currentTarget = side * 2.0f * lock;
      d.steerRate = 0.0f;
      d.steerAligning = 0.0f;
      bool reached = false;
      for (int step = 0; step < 20; ++step) {
        SteerPlan plan;
        if (planned) PlanSteering(*car, dts, &plan);
        for (int k = 0; k < kSubSteps; ++k) {
          UpdateSteering(*car, dts, planned ? &plan : nullptr, k);
          ASSERT_LE(side * d.steerAngle, lock) << step << " " << k;
          if (side * d.steerAngle == lock) {
            reached = true;
            EXPECT_EQ(d.steerRate, 0.0f) << step << " " << k;
          }
        }
        d.previousTarget = d.currentTarget;
        d.subTarget = d.previousTarget;
      }
      EXPECT_TRUE(reached);
      EXPECT_EQ(d.steerAngle, side * lock);
    }
  }
}

// The steering worked out ahead gives the sub-steps the turn radius they work out alone, also when the
// plan went stale (the aligning torque, the target or the wheelbase changed after planning, or the wheel
// was moved between sub-steps), through the lock and back to straight.
TEST(DriveControl, PlannedSteeringTurnsAsTheSubStepsAlone) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  const float lock = float(car->activeSetup->maxLock) * 3.14159265f / 180.0f;
  const struct {
    float from, to, aligning = 0.0f;
    bool stale = false;     // planned without the aligning torque
    float nudge = 0.0f;     // added to the angle before sub-step 5
    float spin = 0.0f;      // added to the steering rate before sub-step 5
    float retarget = 0.0f;  // added to the target for planning only
    float stretch = 0.0f;   // added to the wheelbase after planning
  } cases[] = {{.from = 0.0f, .to = 0.3f},
               {.from = 0.1f, .to = -0.2f, .aligning = 40.0f},
               {.from = 0.2f, .to = 0.2f, .aligning = -5.0f, .stale = true},
               {.from = 0.0f, .to = 2.0f * lock},
               {.from = 0.05f, .to = 0.0f},
               {.from = 0.1f, .to = 0.2f, .nudge = 0.01f},
               {.from = 0.1f, .to = 0.2f, .spin = 0.5f},
               {.from = 0.1f, .to = 0.2f, .retarget = 0.05f},
               {.from = 0.1f, .to = -0.2f, .stretch = 0.25f}};
  const float dts = 0.0005f;
  const float wheelbase = car->wheelbase;
  const bool avx = g_simAvx;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " aligning " << c.aligning << " nudge "
                                    << c.nudge << " spin " << c.spin << " retarget " << c.retarget
                                    << " stretch " << c.stretch);
    CarDrive& d = car->drive;
    d.previousTarget = d.subTarget = d.steerAngle = c.from;
    d.currentTarget = c.to;
    d.steerRate = 0.0f;
    d.steerAligning = c.aligning;
    const CarDrive start = d;
    car->wheelbase = wheelbase + c.stretch;
    float alone[kSubSteps], aloneAngle[kSubSteps];
    int aloneSide[kSubSteps];
    for (int k = 0; k < kSubSteps; ++k) {
      if (k == 5) d.steerAngle += c.nudge, d.steerRate += c.spin;
      UpdateSteering(*car, dts);
      alone[k] = d.turnRadius;
      aloneSide[k] = d.turnSide;
      aloneAngle[k] = d.steerAngle;
    }
    // Planned by the AVX copy where the processor has it, then by the plain SSE2 one.
    for (bool lanes : {true, false}) {
      SCOPED_TRACE(lanes && avx ? "AVX" : "SSE2");
      g_simAvx = lanes && avx;
      d = start;
      SteerPlan plan;
      if (c.stale) d.steerAligning = 0.0f;
      d.currentTarget = c.to + c.retarget;
      car->wheelbase = wheelbase;
      PlanSteering(*car, dts, &plan);
      d.steerAligning = c.aligning;
      d.currentTarget = c.to;
      car->wheelbase = wheelbase + c.stretch;
      ASSERT_TRUE(plan.valid);
      for (int k = 0; k < kSubSteps; ++k) {
        if (k == 5) d.steerAngle += c.nudge, d.steerRate += c.spin;
        UpdateSteering(*car, dts, &plan, k);
        EXPECT_EQ(d.steerAngle, aloneAngle[k]) << k;
        EXPECT_EQ(d.turnSide, aloneSide[k]) << k;
        if (d.turnSide != 0) {
          EXPECT_EQ(d.turnRadius, alone[k]) << k;
        }
      }
    }
  }
  g_simAvx = avx;
}

TEST(DriveControl, AbsReleasesALockingWheelAndBringsItBackInFifths) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  CarDrive& d = car->drive;
  d.brake = 1.0f;
  const float r = car->axles[0].tyreRadius;
  for (Wheel& w : car->wheels) w.angularSpeed = 6.0f / r;
  car->wheels[1].angularSpeed = 0.79f * 6.0f / car->axles[0].tyreRadius;
  UpdateAbs(*car, 0.01f);
  EXPECT_EQ(d.absRelease[1], 100);
  EXPECT_EQ(d.absRelease[0], 0);
  car->wheels[1].angularSpeed = 6.0f / r;
  const uint8_t expected[] = {80, 60, 40, 20, 0};
  for (uint8_t e : expected) {
    UpdateAbs(*car, 0.01f);
    EXPECT_EQ(d.absRelease[1], e);
  }
  d.brake = 0.0f;
  UpdateAbs(*car, 0.01f);
  EXPECT_EQ(d.absReference, 0.0f);
}

TEST(DriveControl, BrakeHelpReleasesWhenAnAxleLocks) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  car->speed = 10.0f;
  for (Wheel& w : car->wheels) {
    w.contactFlags = kGroundContact;
    w.patchLengthLat = 0.01f;
    w.slip = w.axle == 1 ? 0.5f : 0.001f;  // front axle sliding
  }
  CheckBrakeLock(*car);
  EXPECT_FLOAT_EQ(car->drive.brakeRelease, 0.2f);
  car->drive.brakeRelease = 0.0f;
  for (Wheel& w : car->wheels) w.slip = 0.001f;
  CheckBrakeLock(*car);
  EXPECT_EQ(car->drive.brakeRelease, 0.0f);
  car->speed = 4.0f;
  for (Wheel& w : car->wheels) w.slip = 0.5f;
  CheckBrakeLock(*car);
  EXPECT_EQ(car->drive.brakeRelease, 0.0f) << "no help at 5 m/s and below";
}

TEST(DriveControl, TractionControlCutsBetweenTheSlipLimits) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  CarSetup& s = *car->activeSetup;
  const float slip = float(s.tcSlip) * 0.001f;
  Engine& e = car->engine;
  e.totalRatio = 10.0f;
  const float ratio = car->axles[0].tyreRadius / car->axles[1].tyreRadius;
  car->speed = 2.0f * float(s.tcMinSpeed);
  const struct {
    float J, factor, spin;
  } cases[] = {{1.0f, 1.0f, 50.0f},
               {1.0f + slip, 1.0f, 40.0f},
               {1.0f + 1.25f * slip, 0.5f, 50.0f},
               {1.0f + 1.5f * slip, 0.0f, 65.0f},
               {1.5f, 0.0f, 50.0f}};
  // A car step takes the constants once and its sub-steps spin the wheels and the engine: the cut
  // follows them as the car's own reading at each sub-step does.
  const TractionControlConstants once = TractionControlConstantsOf(*car);
  for (const auto& c : cases) {
    for (Wheel& w : car->wheels) w.angularSpeed = w.driven ? 0.0f : ForwardSpin(w) * c.spin;
    e.speed = c.J * c.spin * e.totalRatio / ratio;
    float cut[2];
    for (int taken = 0; taken < 2; ++taken) {
      car->drive.tcFactor = 1.0f;
      car->drive.pedalThrottle = 0.8f;
      e.throttle = 0.8f;
      if (taken) ApplyTractionControl(*car, once);
      else ApplyTractionControl(*car);
      EXPECT_NEAR(car->drive.tcFactor, c.factor, 1e-3f) << "J " << c.J;
      EXPECT_NEAR(e.throttle, 0.8f * c.factor, 1e-3f) << "J " << c.J;
      cut[taken] = e.throttle;
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(cut[0]), std::bit_cast<uint32_t>(cut[1])) << "J " << c.J;
  }
}

TEST(DriveControl, ParkedCarSleepsOnTheHundredthQuietStep) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PhysicsObjectList list;
  ClearObjectList(&list);
  list.Push(car.get());
  SetActiveObjectList(&list);
  car->engine.running = 0;
  car->engine.speed = 0.0f;
  car->speed = 0.0f;
  for (int i = 1; i < 100; ++i) ASSERT_EQ(IsReadyToSleep(*car), 0) << i;
  EXPECT_EQ(IsReadyToSleep(*car), 1);
  EXPECT_EQ(IsReadyToSleep(*car), 0) << "the count starts again";
  car->engine.running = 1;
  for (int i = 1; i < 150; ++i) ASSERT_EQ(IsReadyToSleep(*car), 0);
  ClearActiveObjectList();
}

TEST(DriveControl, CarThatFallsAsleepShowsItsWheelsAndEngineAtRest) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 8 | 0x200, 50.0f);
  DriveRig rig({car.get()});
  DriveInput go;
  go.throttle = 0.6f;
  test::Drive(rig, *car, go, 300);
  EXPECT_GT(car->drive.smoothedWheelSpeed, 5.0f) << "the wheels roll";
  EXPECT_GT(car->drive.engineGauge, 2.0f) << "the engine runs above idle";
  EXPECT_GT(car->drive.odometer, int64_t(10) << 16) << "the odometer counts";
  StopEngine(car->engine);
  DriveInput stop;
  stop.brake = 1.0f;
  int steps = 0;
  while (car->awake && steps < 2000) {
    test::Drive(rig, *car, stop, 1);
    ++steps;
  }
  ASSERT_FALSE(car->awake);
  EXPECT_EQ(car->drive.smoothedWheelSpeed, 0.0f);
  EXPECT_EQ(car->drive.engineGauge, 0.0f);
}

}  // namespace
}  // namespace kvz
