// Gear choice and the driveline: torque split, differentials, steer angles.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vehicle/drive_fixture.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car_contact.h"
#include "vehicle/car_step.h"
#include "vehicle/control.h"
#include "vehicle/driveline.h"
#include "vehicle/driveline_step.h"

namespace kvz {
namespace {

// The car at rest on the ground with every wheel gripping, clutch engaged.
void Grip(Car& car) {
  for (Wheel& w : car.wheels) {
    w.contactFlags = kGroundContact;
    w.slip = 0.0f;
    w.patchLengthLat = 0.01f;
  }
  car.engine.clutchPedal = 0.0f;
  car.engine.throttle = 1.0f;
}

// A wheel over flat ground 2 cm into its tyre, as the contact search leaves it (touching or not).
void OnFlatGround(const Car& car, Wheel& w, bool touched = true) {
  w.groundTouched = touched ? 1 : 0;
  w.groundContact.usedContact = Vec3{w.centre.x, w.centre.y, 0.02f - float(car.position.z) / 65536.0f};
  w.groundContact.usedNormal = Vec3{0.0f, 0.0f, 1.0f};
  w.groundContact.usedFriction = 1.0f;
}

TEST(DriveGears, ChooseGearLimits) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  Grip(*car);
  const Engine& e = car->engine;
  const int top = car->gearCount - 1;
  for (float w = 50.0f; w <= e.maxSpeed; w += 25.0f) {
    car->gear = uint8_t(top);
    EXPECT_NE(ChooseGear(*car, w), kGearUp) << "top gear, w " << w;
    car->gear = 2;
    EXPECT_NE(ChooseGear(*car, w), kGearDown) << "first gear, w " << w;
    car->gear = 1;
    EXPECT_EQ(ChooseGear(*car, w), kGearStay) << "neutral, w " << w;
  }
  car->gear = 3;
  EXPECT_EQ(ChooseGear(*car, 0.991f * e.maxSpeed), kGearUp) << "at the limiter the answer is up";
  car->engine.clutchPedal = 0.8f;
  EXPECT_EQ(ChooseGear(*car, 0.991f * e.maxSpeed), kGearStay) << "clutch pressed";
  car->engine.clutchPedal = 0.0f;
  car->wheels[0].slip = 1.0f;  // a driven wheel spins
  EXPECT_EQ(ChooseGear(*car, 0.991f * e.maxSpeed), kGearStay);
  Grip(*car);
  car->gear = 4;
  EXPECT_EQ(ChooseGear(*car, 0.5f * e.idleSpeed), kGearDown) << "labouring engine";
}

struct DrivelineCase {
  const char* name;
  int gear;
  uint8_t diffType, preload;
  float leftSpeed, rightSpeed, clutchTorque;
};

TEST(DriveDriveline, AxleTorqueSplit) {
  const DrivelineCase cases[] = {
      {"neutral", 1, 0, 0, 10.0f, 10.0f, 200.0f},
      {"open", 3, 0, 0, 10.0f, 12.0f, 200.0f},
      {"clutch pack, no torque, no preload", 3, 3, 0, 10.0f, 12.0f, 0.0f},
      {"clutch pack under power", 3, 3, 0, 10.0f, 12.0f, 200.0f},
      {"viscous", 3, 2, 0, 10.0f, 12.0f, 200.0f},
  };
  for (const DrivelineCase& c : cases) {
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
    car->activeSetup->axles[0].diffType = c.diffType;
    car->activeSetup->axles[0].diffPreload = c.preload;
    car->gear = uint8_t(c.gear);
    Engine& e = car->engine;
    e.totalRatio = car->gearRatios[c.gear] * car->finalDrive;
    e.clutchTorque = c.clutchTorque;
    const AxleState& ax = car->axleState[0];
    Wheel& L = car->wheels[size_t(ax.leftWheel)];
    Wheel& R = car->wheels[size_t(ax.rightWheel)];
    L.angularSpeed = ForwardSpin(L) * c.leftSpeed;
    R.angularSpeed = ForwardSpin(R) * c.rightSpeed;
    // Lift the car: no ground, so the tyre step adds nothing to the drive torques.
    for (Wheel& w : car->wheels) w.groundTouched = 0;
    StepDriveline(*car, 0.0005f, false, -9.81f);
    const float tl = ForwardSpin(L) * L.driveTorque, tr = ForwardSpin(R) * R.driveTorque;
    const float E = c.gear == 1 ? 0.0f : 0.5f * car->drivetrainEfficiency * c.clutchTorque * e.totalRatio;
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(tl + tr, 2.0f * E, 1e-2f);
    if (c.gear == 1 || c.diffType == 0) {
      EXPECT_FLOAT_EQ(tl, tr);
    } else {
      EXPECT_GE(tl, tr) << "the slower wheel gets more";
    }
    if (c.gear == 1) {
      EXPECT_EQ(tl, 0.0f);
      EXPECT_EQ(e.clutchAngle, e.angle) << "in neutral the engine turns freely";
    }
    for (const Wheel& w : car->wheels)
      if (w.axle == 1) {
        EXPECT_EQ(w.driveTorque, 0.0f) << "front wheels are not driven";
      }
  }
}

// Round a circle under power: an open rear differential lets the outer wheel run ahead of the inner
// one, a locked one (chosen in the setup, as the garage does) holds the two to one speed.
TEST(DriveDriveline, LockedDifferentialTurnsBothDrivenWheelsTogether) {
  for (const uint8_t diffType : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(diffType == 1 ? "locked" : "open");
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    car->activeSetup->axles[0].diffType = diffType;
    std::string why;
    ASSERT_TRUE(ApplySetup(*car, false, &why)) << why;
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 8 | 0x200, 50.0f);
    DriveRig rig({car.get()});
    DriveInput in;
    in.steer = 0.5f;
    in.throttle = 0.4f;
    test::Drive(rig, *car, in, 400);
    ASSERT_GT(car->speed, 3.0f);
    const AxleState& ax = car->axleState[0];
    const Wheel& L = car->wheels[size_t(ax.leftWheel)];
    const Wheel& R = car->wheels[size_t(ax.rightWheel)];
    const float wl = ForwardSpin(L) * L.angularSpeed, wr = ForwardSpin(R) * R.angularSpeed;
    if (diffType == 1) {
      EXPECT_EQ(wl, wr);
      EXPECT_EQ(L.rotationAngle, R.rotationAngle);
    } else {
      EXPECT_GT(std::fabs(wl - wr), 0.02f * std::fabs(wl + wr) * 0.5f) << wl << " " << wr;
    }
  }
}

TEST(DriveDriveline, ParallelSteerAndTurnRadius) {
  for (int parallel : {0, 100}) {
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
    car->activeSetup->parallelSteer = uint8_t(parallel);
    CarDrive& d = car->drive;
    d.steerAngle = 0.2f;
    d.turnSide = 1;
    d.turnRadius = car->wheelbase / std::tan(0.2f);
    StepDriveline(*car, 0.0005f, false, -9.81f);
    const Wheel& L = car->wheels[size_t(car->axleState[1].leftWheel)];
    const Wheel& R = car->wheels[size_t(car->axleState[1].rightWheel)];
    if (parallel == 100) {
      EXPECT_NEAR(L.steerAngle, 0.2f + L.toe * L.sideSign, 1e-6f);
      EXPECT_NEAR(R.steerAngle, 0.2f + R.toe * R.sideSign, 1e-6f);
    } else {
      EXPECT_GT(L.steerAngle, R.steerAngle) << "the inner wheel turns more";
      EXPECT_GT(L.steerAngle, 0.2f);
      EXPECT_LT(R.steerAngle, 0.2f);
    }
    for (const Wheel& w : car->wheels)
      if (w.axle == 0) {
        EXPECT_EQ(w.steerAngle, w.toe * w.sideSign);
      }
  }
}

// A step's sub-steps give the same bits with the angles planned at its start as with each sub-step
// working them out alone, also when the plan goes stale part way (toe bent, steering reset; also with
// part parallel steer), and for wheel layouts other than the rig car's (toe on every wheel, also below
// the angles that need the sine and cosine calls; one front wheel; one on the centre line), and with
// what each wheel takes of the step (brakes, handbrake, wing loads, ground found, surface, anti-roll,
// drive share) different from wheel to wheel; the same again with the tyre inputs set up once for the step.
TEST(DriveDriveline, PlannedWheelAnglesMatchTheSubStepsAlone) {
  enum Change { kNone, kToe, kReset };
  enum Layout { kRig, kToed, kSlightToe, kOneFront, kCentreFront, kLoaded, kParallel, kRimOnWall };
  const struct {
    const char* name;
    float from, to;
    Change change;
    Layout layout = kRig;
  } cases[] = {{"straight ahead", 0.0f, 0.0f, kNone},
               {"turning in", 0.0f, 0.3f, kNone},
               {"unwinding", 0.2f, -0.1f, kNone},
               {"full lock", 1.0f, 1.0f, kNone},
               {"toe bent mid-step", 0.1f, 0.2f, kToe},
               {"steering reset mid-step", 0.2f, -0.1f, kReset},
               {"toed wheels turning in", 0.0f, 0.3f, kNone, kToed},
               {"slightly toed wheels turning in", 0.0f, 0.3f, kNone, kSlightToe},
               {"one front wheel turning in", 0.0f, 0.3f, kNone, kOneFront},
               {"centre front wheel turning in", 0.0f, 0.3f, kNone, kCentreFront},
               {"braking on mixed ground with the wings loading the wheels", 0.0f, 0.3f, kNone, kLoaded},
               {"part parallel steer, toe bent mid-step", 0.1f, 0.2f, kToe, kParallel},
               {"a rim against a wall", 0.0f, 0.3f, kNone, kRimOnWall}};
  const float dts = 0.0005f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 0: worked out at every sub-step; 1: planned; 2: planned, with the tyre inputs set up once for the step;
    // 3: as the car step runs a four-wheel car's sub-steps, with what it sets up once for the step (the
    // brakes, the wheel list, the contacts as lanes, the steering taken only where read). Changes within
    // the step that only the car step's own sub-steps could make (a rim bending the toe) are left to the
    // others.
    const bool byCarStep = c.change == kNone;
    std::vector<uint32_t> bits[4];
    bool frontSteered = false;
    for (int run = 0; run < (byCarStep ? 4 : 3); ++run) {
      const int planned = run > 0;
      auto car = test::MakeDriveCar();
      ASSERT_TRUE(car);
      PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 20.0f);
      std::vector<Wheel*> front;
      for (Wheel& w : car->wheels) {
        if (c.layout == kToed) w.toe = w.axle == 1 ? -0.004f : 0.012f;
        if (c.layout == kSlightToe) w.toe = w.axle == 1 ? -0.0001f : 0.0002f;
        if (w.axle == 1) front.push_back(&w);
      }
      ASSERT_EQ(front.size(), 2u);
      if (c.layout == kOneFront) front[0]->axle = 0;
      if (c.layout == kCentreFront) front[1]->sideSign = front[1]->mount[0] = 0.0f;
      // Every wheel on flat ground 2 cm into its tyre, so the tyre steps take the steer angles' sines and
      // cosines.
      for (Wheel& w : car->wheels) OnFlatGround(*car, w);
      CarDrive& d = car->drive;
      if (c.layout == kParallel) car->activeSetup->parallelSteer = 40;
      if (c.layout == kLoaded) {
        d.brake = 0.3f;
        d.handbrake = 0.5f;
        car->vehicleFlags |= kVehWingLoad;
        d.aeroVertical[0] = Vec3{0.0f, 0.0f, -900.0f};
        d.aeroVertical[1] = Vec3{0.0f, 0.0f, -300.0f};
        for (size_t k = 0; k < 4; ++k) car->wheels[k].maxBrakeTorque = 400.0f + 150.0f * float(k);
        car->wheels[1].surfaceType = 4;  // loose
        car->wheels[2].groundTouched = 0;
        car->activeSetup->axles[0].antiRoll = 2000.0f;
        car->activeSetup->axles[1].antiRoll = 7000.0f;
        for (Wheel& w : car->wheels) w.driven = 1;  // four-wheel drive, split unevenly
        car->axleDriveShare[0] = 1.4f;
        car->axleDriveShare[1] = 0.6f;
      }
      if (c.layout == kRimOnWall) {
        // A wall (no body) through the rear wheel's centre, facing in: its rim is pressed into it.
        Wheel& w = car->wheels[0];
        w.sideState = 1;
        w.sideContact.usedContact = Vec3{w.centre.x, w.centre.y, w.centre.z};
        w.sideContact.usedNormal = Vec3{w.sideSign * (w.wheelAxis.x > 0.0f ? -1.0f : 1.0f), 0.0f, 0.0f};
        w.sideContact.usedFriction = 1.0f;
      }
      const float lock = float(car->activeSetup->maxLock) * 3.14159265f / 180.0f;
      d.previousTarget = d.subTarget = d.steerAngle = c.from == 1.0f ? lock : c.from;
      d.currentTarget = c.to == 1.0f ? lock : c.to;
      d.steerRate = 0.0f;
      SteerPlan steer;
      WheelAnglePlan angles;
      StepTyreLanes tyres;
      if (planned) {
        PlanSteering(*car, dts, &steer);
        PlanWheelAngles(*car, steer, &angles);
        ASSERT_TRUE(angles.valid);
        ASSERT_TRUE(angles.wheels.four);
        if (run >= 2) PrepareStepTyreLanes(*car, dts, -9.81f, angles, &tyres);
      }
      // The contacts' last and present values apart, so that each sub-step's blend differs.
      for (Wheel& w : car->wheels) {
        ContactPoint& g = w.groundContact;
        g.contact = g.usedContact;
        g.previousContact = g.usedContact + Vec3{0.002f, -0.001f, -0.003f};
        g.normal = g.usedNormal;
        g.previousNormal = Vec3{0.01f, 0.02f, 1.0f};
        g.frictionFactor = g.usedFriction;
        g.previousFriction = 0.9f;
        ContactPoint& r = w.sideContact;
        r.previousContact = r.contact = r.usedContact;
        r.previousNormal = r.normal = r.usedNormal;
        r.previousFriction = r.frictionFactor = r.usedFriction;
      }
      driveline_step::FourWheelStep four;
      if (run == 3) {
        driveline_step::StepFourWheels<false>(*car, angles, FourOnGround(*car), tyres, four);
        four.steer = &steer;
      }
      for (int k = 0; k < kSubSteps; ++k) {
        if (k == 7 && c.change == kToe)
          for (Wheel& w : car->wheels) w.toe += 0.01f;
        if (k == 7 && c.change == kReset) {
          d.currentTarget = 0.0f;
          SetSteeringDirect(*car);
        }
        if (run == 3) {
          if (!four.onGround || k == kSubSteps - 1) BlendWheelContacts(*car, k);
          driveline_step::StepDrivelineOf<false, true>(*car, dts, false, -9.81f, &angles, k, &tyres, true, &four);
          if (k == kSubSteps - 1) driveline_step::ApplySteerPlanThrough(d, steer, k);
        } else {
          UpdateSteering(*car, dts, planned ? &steer : nullptr, k);
          BlendWheelContacts(*car, k);
          StepDriveline(*car, dts, false, -9.81f, planned ? &angles : nullptr, k, run == 2 ? &tyres : nullptr);
        }
        bits[run].push_back(std::bit_cast<uint32_t>(d.driveshaftSpeed));
        for (const Wheel& w : car->wheels) {
          if (w.groundTouched) {
            ASSERT_GT(w.normalForce, 0.0f);
          }
          for (float v : {w.steerAngle, w.force.x, w.force.y, w.force.z, w.angularSpeed, w.patchSide.x, w.patchSide.y,
                          w.slipLat, w.compression, w.centre.x, w.centre.z, w.antiRollForce, w.driveTorque})
            bits[run].push_back(std::bit_cast<uint32_t>(v));
          if (w.axle == 1 && w.steerAngle != w.toe * w.sideSign) frontSteered = true;
          if (c.layout == kRimOnWall && &w == &car->wheels[0]) {
            EXPECT_TRUE(w.contactFlags & kRimContact);
          }
        }
      }
      // What the step leaves: the steering state and the contacts' records.
      for (float v : {d.subTarget, d.targetRate, d.steerAngle, d.steerRate, d.turnRadius, float(d.turnSide)})
        bits[run].push_back(std::bit_cast<uint32_t>(v));
      for (const Wheel& w : car->wheels)
        for (const Vec3& v : {w.groundContact.usedContact, w.groundContact.usedNormal})
          for (float f : {v.x, v.y, v.z}) bits[run].push_back(std::bit_cast<uint32_t>(f));
    }
    EXPECT_EQ(bits[0], bits[1]);
    EXPECT_EQ(bits[0], bits[2]);
    if (byCarStep) {
      EXPECT_EQ(bits[0], bits[3]);
    }
    EXPECT_EQ(frontSteered, c.to != 0.0f || c.from != 0.0f);
  }
}

// The planned rows hold, lane by lane, what a sub-step alone gives each wheel (its steer angle from the
// turn, its sine and cosine, and whether any wheel of the row is steered), wherever the front wheels sit
// among the four: side by side first or last, apart, one alone, none; with and without part parallel
// steer, toe on every wheel; in the AVX copy and the plain one. Three front wheels are not planned.
TEST(DriveDriveline, PlannedWheelAnglesSitInTheFrontWheelsOwnLanes) {
  // toe: 1 on every wheel, 0 on the rear ones alone, -1 on none; straight: no steering at all.
  const struct {
    const char* name;
    int axle[4];
    int parallel = 0, toe = 1;
    bool straight = false;
  } cases[] = {{"front last", {0, 0, 1, 1}},
               {"front first", {1, 1, 0, 0}, 40},
               {"front first", {1, 1, 0, 0}},
               {"front apart", {0, 1, 0, 1}, 40},
               {"front outside", {1, 0, 0, 1}},
               {"one front", {0, 0, 0, 1}},
               {"none in front", {0, 0, 0, 0}},
               {"three in front", {1, 1, 0, 1}},
               {"front first, straight, rear toe", {1, 1, 0, 0}, 0, 0, true},
               {"front last, straight, no toe", {0, 0, 1, 1}, 0, -1, true}};
  const float dts = 0.0005f;
  const bool avx = g_simAvx;
  for (const auto& c : cases) {
    for (bool lanes : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << " parallel " << c.parallel << (lanes && avx ? " AVX" : " SSE2"));
      g_simAvx = lanes && avx;
      auto car = test::MakeDriveCar();
      ASSERT_TRUE(car);
      ASSERT_EQ(car->wheels.size(), 4u);
      int fronts = 0;
      for (int k = 0; k < 4; ++k) {
        Wheel& w = car->wheels[size_t(k)];
        w.axle = c.axle[k];
        w.toe = c.toe > 0 || (c.toe == 0 && w.axle == 0) ? 0.003f * float(k + 1) - 0.006f : 0.0f;
        fronts += w.axle == 1;
      }
      car->activeSetup->parallelSteer = uint8_t(c.parallel);
      CarDrive& d = car->drive;
      d.previousTarget = d.subTarget = d.steerAngle = c.straight ? 0.0f : -0.05f;
      d.currentTarget = c.straight ? 0.0f : 0.3f;
      d.steerRate = 0.0f;
      SteerPlan steer;
      PlanSteering(*car, dts, &steer);
      ASSERT_TRUE(steer.valid);
      WheelAnglePlan plan;
      PlanWheelAngles(*car, steer, &plan);
      if (fronts > 2) {
        EXPECT_FALSE(plan.valid);
        continue;
      }
      ASSERT_TRUE(plan.valid);
      const float blend = float(c.parallel) * 0.01f;
      bool ways[3] = {false, false, false}, anySteered = false;
      for (int s = 0; s < kSubSteps; ++s) {
        bool steered = false;
        ways[steer.turnSide[s]] = true;
        for (int k = 0; k < 4; ++k) {
          const Wheel& w = car->wheels[size_t(k)];
          const bool sided = driveline_step::Sided(w);
          const bool left = sided && steer.turnSide[s] == 1, right = sided && steer.turnSide[s] == 2;
          float y, x;
          driveline_step::TurnInput(w, car->wheelbase, left, right, steer.turnRadius[s], &y, &x);
          const float angle = driveline_step::SteerAngleOf(w, left, right, steer.angle[s + 1], blend, DAtan2(y, x));
          steered = steered || angle != 0.0f;
          EXPECT_EQ(std::bit_cast<uint32_t>(plan.angle[s][k]), std::bit_cast<uint32_t>(angle)) << s << " " << k;
          EXPECT_EQ(std::bit_cast<uint32_t>(plan.sin[s][k]), std::bit_cast<uint32_t>(DSin(angle))) << s << " " << k;
          EXPECT_EQ(std::bit_cast<uint32_t>(plan.cos[s][k]), std::bit_cast<uint32_t>(DCos(angle))) << s << " " << k;
        }
        EXPECT_EQ(plan.steered[s], steered) << s;
        anySteered = anySteered || steered;
      }
      if (c.straight) {
        EXPECT_TRUE(ways[0] && !ways[1] && !ways[2]);
        EXPECT_EQ(anySteered, c.toe == 0) << "only the rear toe steers";
      } else {
        EXPECT_TRUE(ways[1] && ways[2]) << "the plan turns right, then left";
      }
    }
  }
  g_simAvx = avx;
}

// The tyres' definitions as the steps read them change only between car steps (a new compound fitted, the
// car turned remote), and the next step takes the change from its first sub-step on: a car changed after a
// step with its wheels in the air (where the change shows nowhere) comes out of the next step, on the
// ground, with the bits of a car that had the change all along.
TEST(DriveDriveline, TyreChangesBetweenStepsAreTakenAtTheNextStep) {
  const struct {
    const char* name;
    void (*change)(Car&);
  } cases[] = {{"new compound", [](Car& car) { car.axles[1].tyreType = 6; }},
               {"turned remote", [](Car& car) { car.isRemote = 1; }},
               {"warmer tyre air", [](Car& car) {
                  for (Wheel& w : car.wheels) w.airEnergy *= 1.2f;
                }}};
  const float dts = 0.0005f;
  // One car step's sub-steps, the wheels on flat ground 2 cm into their tyres or in the air; each
  // sub-step's outcome goes to bits.
  auto step = [&](Car& car, bool onGround, std::vector<uint32_t>& bits) {
    for (Wheel& w : car.wheels) OnFlatGround(car, w, onGround);
    for (int k = 0; k < kSubSteps; ++k) {
      StepDriveline(car, dts, false, -9.81f, nullptr, k);
      for (const Wheel& w : car.wheels)
        for (float v : {w.force.x, w.force.y, w.force.z, w.angularSpeed, w.slipLat, w.frictionCoefficient})
          bits.push_back(std::bit_cast<uint32_t>(v));
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    enum { kBetween, kAllAlong, kNever };
    std::vector<uint32_t> air[3], ground[3];
    for (int run : {kBetween, kAllAlong, kNever}) {
      auto car = test::MakeDriveCar();
      ASSERT_TRUE(car);
      PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 20.0f);
      car->drive.brake = 0.3f;
      if (run == kAllAlong) c.change(*car);
      step(*car, false, air[run]);
      if (run == kBetween) c.change(*car);
      step(*car, true, ground[run]);
    }
    ASSERT_EQ(air[kBetween], air[kAllAlong]) << "in the air the change shows nowhere";
    EXPECT_EQ(ground[kBetween], ground[kAllAlong]);
    EXPECT_NE(ground[kBetween], ground[kNever]) << "on the ground the change shows";
  }
}

// A lifted car's wheels spinning on in neutral: each sub-step the brake takes dt / inertia times the wheel's
// brake torque off its spin. The ABS releases a share of each wheel's own brake; the handbrake holds only
// the rear wheels. The same holds over a whole car step, which sets the torques once for its sub-steps.
TEST(DriveDriveline, BrakeTorquesTakeTheAbsReleaseAndTheHandbrakeOnTheRear) {
  const struct {
    const char* name;
    uint8_t release[4];
    float handbrake;
  } cases[] = {{"pedal only", {0, 0, 0, 0}, 0.0f},
               {"releases", {100, 50, 0, 25}, 0.0f},
               {"handbrake", {0, 0, 0, 0}, 1.0f},
               {"releases and half the handbrake", {0, 75, 30, 100}, 0.5f}};
  const float dts = 0.0005f, spin = 100.0f, brake = 0.8f, handbrakeTorque = 300.0f;
  for (const auto& c : cases)
  for (const bool carStep : {false, true}) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(carStep ? "a car step" : "one sub-step");
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    ASSERT_EQ(car->WheelCount(), 4);
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
    car->gear = 1;
    car->drive.brake = brake;
    car->drive.handbrake = c.handbrake;
    car->activeSetup->brakeTorque = handbrakeTorque;
    for (int k = 0; k < 4; ++k) {
      Wheel& w = car->wheels[size_t(k)];
      w.groundTouched = 0;
      w.angularSpeed = spin;
      w.maxBrakeTorque = 400.0f + 100.0f * float(k);  // each its own, so that a swapped lane shows
      car->drive.absRelease[k] = c.release[k];
    }
    if (carStep) IntegrateCar(*car, dts * kSubSteps, -9.81f);
    else StepDriveline(*car, dts, false, -9.81f);
    for (int k = 0; k < 4; ++k) {
      const Wheel& w = car->wheels[size_t(k)];
      const float torque = (spin - w.angularSpeed) * w.spinInertia / (carStep ? dts * kSubSteps : dts);
      const float expected = brake * w.maxBrakeTorque * float(100 - c.release[k]) * 0.01f + 0.1f +
                             (w.axle == 0 ? c.handbrake * handbrakeTorque : 0.0f);
      EXPECT_NEAR(torque, expected, 1e-3f * expected + 0.05f) << "wheel " << k << " axle " << w.axle;
    }
  }
}

// Bodies under some wheels: each takes the reaction of the wheels on it, pushed down, and the wheels
// beside them step as they would on plain ground.
TEST(DriveDriveline, BodiesUnderWheelsTakeTheirReactionsAndNoOtherWheelNotices) {
  const float dts = 0.0005f;
  struct Outcome {
    std::vector<uint32_t> bits[4];  // per wheel
    Vec3 impulse;
  };
  // onBody: a bit per wheel standing on the body.
  auto run = [&](unsigned onBody) {
    PhysicsObject body(1, 1, nullptr);
    body.stiffness = 80000.0f;
    body.damping = 500.0f;
    auto car = test::MakeDriveCar();
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 20.0f);
    body.predictedPosition = car->position;
    Outcome out;
    for (int k = 0; k < car->WheelCount(); ++k) {
      Wheel& w = car->wheels[size_t(k)];
      OnFlatGround(*car, w);
      const bool on = (onBody >> k) & 1;
      w.groundContact.hitBody = on ? &body : nullptr;
      w.groundContact.hitFraction = on ? 65536 : 0;
    }
    for (int s = 0; s < kSubSteps; ++s) {
      StepDriveline(*car, dts, false, -9.81f, nullptr, s);
      for (int k = 0; k < car->WheelCount(); ++k) {
        const Wheel& w = car->wheels[size_t(k)];
        for (float v : {w.force.x, w.force.y, w.force.z, w.angularSpeed, w.compression})
          out.bits[k].push_back(std::bit_cast<uint32_t>(v));
      }
    }
    out.impulse = body.receivedImpulse;
    return out;
  };
  const Outcome plain = run(0);
  EXPECT_EQ(plain.impulse, Vec3{}) << "no wheel on it: nothing passes";
  for (unsigned onBody : {0x1u, 0x6u, 0xFu}) {
    SCOPED_TRACE(onBody);
    const Outcome o = run(onBody);
    EXPECT_LT(o.impulse.z, 0.0f) << "the wheels on it push it down";
    for (int k = 0; k < 4; ++k)
      if (!((onBody >> k) & 1)) {
        EXPECT_EQ(o.bits[k], plain.bits[k]) << "wheel " << k << " is not on the body";
      }
  }
}

// Wheels spinning on firm ground wear their tread, a local car's only: a remote car's tyres heat up the same
// way but keep their thickness.
TEST(DriveDriveline, OnlyALocalCarsSpinningWheelsWearTheirTread) {
  const float dts = 0.0005f;
  for (int remote = 0; remote < 2; ++remote) {
    SCOPED_TRACE(remote);
    auto car = test::MakeDriveCar();
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 20.0f);
    car->isRemote = remote;
    std::vector<float> before;
    for (Wheel& w : car->wheels) {
      OnFlatGround(*car, w);
      w.angularSpeed = 150.0f * ForwardSpin(w);  // far faster than the car rolls
      for (const TyreSegment& s : w.segments)
        for (const TyreZone& z : s.zones) before.push_back(z.thickness);
    }
    for (int s = 0; s < kSubSteps; ++s) StepDriveline(*car, dts, false, -9.81f, nullptr, s);
    size_t i = 0, worn = 0;
    float heat = 0.0f;
    for (const Wheel& w : car->wheels) {
      EXPECT_GT(w.slidingWork, 0.0f);
      for (const TyreSegment& s : w.segments)
        for (const TyreZone& z : s.zones) {
          worn += z.thickness < before[i++];
          heat += z.surfaceEnergy;
        }
    }
    EXPECT_GT(heat, 0.0f);
    if (remote) {
      EXPECT_EQ(worn, 0u);
    } else {
      EXPECT_GT(worn, 0u);
    }
  }
}

// A car of fewer than four wheels steps its group with the count known only at run time: each wheel's
// outcome is still its own, bit for bit the same wheel's in the car of four (no anti-roll or drive ties
// the wheels together here).
TEST(DriveDriveline, FewerWheelsStepAsTheSameWheelsOfFour) {
  const float dts = 0.0005f;
  auto run = [&](int wheelCount) {
    auto car = test::MakeDriveCar();
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 20.0f);
    car->gear = 1;
    car->drive.brake = 0.3f;
    for (SetupAxle& a : car->activeSetup->axles) a.antiRoll = 0.0f;
    for (int k = 0; k < car->WheelCount(); ++k) {
      Wheel& w = car->wheels[size_t(k)];
      OnFlatGround(*car, w);
      w.angularSpeed = 10.0f * float(k + 1);  // each its own, so that a lane taken from another shows
      car->drive.absRelease[k] = uint8_t(20 * k);
    }
    car->wheels.resize(size_t(wheelCount));
    for (AxleState& ax : car->axleState) {
      if (ax.leftWheel >= wheelCount) ax.leftWheel = -1;
      if (ax.rightWheel >= wheelCount) ax.rightWheel = -1;
    }
    std::vector<uint32_t> bits[4];
    for (int s = 0; s < kSubSteps; ++s) {
      StepDriveline(*car, dts, false, -9.81f, nullptr, s);
      for (int k = 0; k < wheelCount; ++k) {
        const Wheel& w = car->wheels[size_t(k)];
        for (float v : {w.force.x, w.force.y, w.force.z, w.angularSpeed, w.slipLat, w.compression, w.steerAngle})
          bits[k].push_back(std::bit_cast<uint32_t>(v));
      }
    }
    return std::vector<std::vector<uint32_t>>(bits, bits + 4);
  };
  const auto four = run(4);
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    const auto fewer = run(n);
    for (int k = 0; k < n; ++k) EXPECT_EQ(fewer[size_t(k)], four[size_t(k)]) << "wheel " << k;
  }
}

// Four wheels sliding along fixed directions step side by side: each wheel's compression stops at its
// own ends and its centre follows its own mount, direction and damage offset.
TEST(DriveDriveline, SlidingWheelsStopAtTheirOwnEnds) {
  const float dts = 0.0005f;
  struct Case {
    uint8_t type;
    float compression, rate, offset;
  };
  // Below the bottom, past the top, inside, and resting on the top.
  const Case cases[4] = {{1, 0.001f, -4.0f, 0.0f}, {2, 0.095f, 30.0f, 0.002f}, {5, 0.03f, 1.5f, 0.001f},
                         {1, 0.1f, 0.0f, 0.0f}};
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  ASSERT_EQ(car->WheelCount(), 4);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
  car->gear = 1;
  for (Wheel& w : car->wheels) w.groundTouched = 0;
  const float dirs[4][3] = {{0.0f, 0.0f, 1.0f}, {0.1f, 0.0f, 0.99f}, {-0.2f, 0.05f, 0.97f}, {0.0f, -0.1f, 0.99f}};
  for (int k = 0; k < 4; ++k) {
    Wheel& w = car->wheels[size_t(k)];
    w.suspensionType = cases[k].type;
    w.maxCompression = 0.1f;
    w.compression = cases[k].compression;
    w.compressionRate = cases[k].rate;
    w.travelOffset = cases[k].offset;
    w.travelDirection = {dirs[k][0], dirs[k][1], dirs[k][2]};
  }
  StepDriveline(*car, dts, false, -9.81f, nullptr, 1);
  // (The tyre step then moves the rates by the springs: only the compressions and centres tell.)
  const float wantCompression[4] = {0.0f, 0.1f, 0.03f + dts * 1.5f, 0.1f};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const Wheel& w = car->wheels[size_t(k)];
    EXPECT_EQ(std::bit_cast<uint32_t>(w.compression), std::bit_cast<uint32_t>(wantCompression[k]));
    const float t = wantCompression[k] + cases[k].offset;
    EXPECT_EQ(w.centre.x, w.mount[0] + t * dirs[k][0]);
    EXPECT_EQ(w.centre.y, w.mount[1] + t * dirs[k][1]);
    EXPECT_EQ(w.centre.z, w.baseHeight + t * dirs[k][2]);
    EXPECT_EQ(w.travelOffset, cases[k].offset);
  }
}

// Wings that load the wheels hand each axle's vertical force to its two wheels, half each, on top of the
// wheels' weight; wings that do not leave the wheels their weight alone. The car is lifted: nothing else
// adds to the wheels' forces.
TEST(DriveDriveline, WingLoadGoesHalfToEachWheelOfItsAxle) {
  for (bool wingLoad : {true, false}) {
    SCOPED_TRACE(wingLoad);
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
    car->gear = 1;
    if (wingLoad) car->vehicleFlags |= kVehWingLoad;
    else car->vehicleFlags &= ~int32_t(kVehWingLoad);
    car->drive.aeroVertical[0] = Vec3{0.0f, 0.0f, -1000.0f};  // rear
    car->drive.aeroVertical[1] = Vec3{10.0f, 0.0f, -400.0f};  // front
    for (Wheel& w : car->wheels) w.groundTouched = 0;
    const float g = -9.81f;
    StepDriveline(*car, 0.0005f, false, g);
    for (const Wheel& w : car->wheels) {
      const Vec3 share = wingLoad ? 0.5f * car->drive.aeroVertical[w.axle == 1 ? 1 : 0] : Vec3{};
      EXPECT_FLOAT_EQ(w.force.x, share.x) << "axle " << w.axle;
      EXPECT_FLOAT_EQ(w.force.z, share.z + g * w.mass) << "axle " << w.axle;
    }
  }
}

// A car step leaves each touching wheel's ground contact as its last sub-step blended it, and the wheel's
// first grip factor at the blended friction, whichever way its sub-steps took the contacts: as the
// wheels' records, or as lanes while all four wheels stand on the ground. A wheel in the air keeps its
// record as it was.
TEST(DriveDriveline, ACarStepLeavesEachWheelsContactAsItsLastSubStepBlend) {
  const __m128 t = _mm_load_ps(wheel_blend::kWeights[kSubSteps - 1].t);
  const __m128 u = _mm_load_ps(wheel_blend::kWeights[kSubSteps - 1].u);
  const auto bits = [](const ContactPoint& c) {
    std::vector<uint32_t> b;
    for (float v : {c.usedContact.x, c.usedContact.y, c.usedContact.z, c.usedNormal.x, c.usedNormal.y, c.usedNormal.z,
                    c.usedFriction})
      b.push_back(std::bit_cast<uint32_t>(v));
    return b;
  };
  for (const int inAir : {-1, 2}) {
    SCOPED_TRACE(inAir < 0 ? "all four on the ground" : "one wheel in the air");
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    ASSERT_EQ(car->WheelCount(), 4);
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 20.0f);
    std::vector<ContactPoint> want;
    for (int k = 0; k < 4; ++k) {
      Wheel& w = car->wheels[size_t(k)];
      OnFlatGround(*car, w, k != inAir);
      // The last step's and this step's values each the wheel's own, so that a lane taken from another shows.
      ContactPoint& g = w.groundContact;
      const float f = float(k);
      g.previousContact = g.usedContact + Vec3{0.01f * f, -0.02f, 0.003f};
      g.contact = g.usedContact + Vec3{-0.005f, 0.01f * f, -0.001f};
      g.previousNormal = Vec3{0.01f * f, 0.0f, 1.0f};
      g.normal = Vec3{0.0f, -0.02f * f, 1.0f};
      g.previousFriction = 0.9f + 0.01f * f;
      g.frictionFactor = 1.1f - 0.02f * f;
      want.push_back(g);
      if (k != inAir) wheel_blend::Blend(want.back(), t, u);
    }
    IntegrateCar(*car, 0.01f, -9.81f);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const Wheel& w = car->wheels[size_t(k)];
      EXPECT_EQ(bits(w.groundContact), bits(want[size_t(k)]));
      EXPECT_EQ(std::bit_cast<uint32_t>(w.gripFactors[0]), std::bit_cast<uint32_t>(want[size_t(k)].usedFriction));
    }
  }
}

// Steering taken from a plan only where it is read comes out as the plan's sub-steps taken one by one:
// the state and turn side of the last, and the radius of the last one that turned, or the radius the car
// had where none did.
TEST(DriveDriveline, PlannedSteeringTakenAtOnceEqualsItsSubStepsInTurn) {
  const struct {
    const char* name;
    int32_t sides[kSubSteps];
  } cases[] = {{"straight throughout", {}},
               {"turning throughout", {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
               {"turning, then straight", {2, 2, 2, 2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
               {"straight, then turning", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}},
               {"in and out of turns", {0, 1, 0, 0, 2, 2, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteerPlan p;
    for (int k = 0; k <= kSubSteps; ++k)
      for (int i = 0; i < 4; ++i) p.state[k][i] = 0.01f * float(k) + 0.1f * float(i);
    for (int k = 0; k < kSubSteps; ++k) {
      p.turnSide[k] = c.sides[k];
      p.turnRadius[k] = c.sides[k] ? 10.0f + float(k) : 0.0f;
    }
    for (int s = 0; s < kSubSteps; ++s) {
      SCOPED_TRACE(s);
      CarDrive inTurn, atOnce;
      inTurn.turnRadius = atOnce.turnRadius = 99.0f;
      for (int k = 0; k <= s; ++k) ApplySteerPlan(inTurn, p, k);
      driveline_step::ApplySteerPlanThrough(atOnce, p, s);
      EXPECT_EQ(atOnce.subTarget, inTurn.subTarget);
      EXPECT_EQ(atOnce.targetRate, inTurn.targetRate);
      EXPECT_EQ(atOnce.steerAngle, inTurn.steerAngle);
      EXPECT_EQ(atOnce.steerRate, inTurn.steerRate);
      EXPECT_EQ(atOnce.turnSide, inTurn.turnSide);
      EXPECT_EQ(atOnce.turnRadius, inTurn.turnRadius);
    }
  }
}

}  // namespace
}  // namespace kvz
