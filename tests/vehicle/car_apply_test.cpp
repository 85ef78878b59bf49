#include <gtest/gtest.h>

#include "tests/vehicle/car_fixture.h"
#include "vehicle/apply_setup.h"
#include "vehicle/ground.h"

namespace kvz {
namespace {

// The fixture car filled in memory with its first named setup active.
struct Applied {
  Car car;
  Applied() {
    test::FillFixtureCar(car);
    car.activeSetup = &car.namedSetups[0].setup;
    car.activeSetupIndex = 0;
    car.activeColour = &car.colours[0];
  }
  CarSetup& S() { return *car.activeSetup; }
};

TEST(ApplySetup, GearsNeverRiseAndRatiosAreDecoded) {
  Applied a;
  a.S().gearRatios[2] = 30000;  // above the second gear
  ASSERT_TRUE(ApplySetup(a.car, false));
  EXPECT_EQ(a.S().gearRatios[2], a.S().gearRatios[1]);
  EXPECT_EQ(a.car.gearRatios[4], a.car.gearRatios[3]);
  EXPECT_FLOAT_EQ(a.car.finalDrive, 30000.0f * 7.0f / 65535.0f + 0.5f);
}

TEST(ApplySetup, DrivenAxlesAndShares) {
  {  // all-wheel drive of a class that leaves the driven axles to the car
    Applied a;
    a.car.typeIndex = 1;
    a.car.drivenAxles = 3;
    a.S().frontTorqueSplit = 40;
    ASSERT_TRUE(ApplySetup(a.car, false));
    EXPECT_EQ(a.car.drivenAxles, 3);
    EXPECT_FLOAT_EQ(a.car.axleDriveShare[0], 1.2f);
    EXPECT_FLOAT_EQ(a.car.axleDriveShare[1], 0.8f);
    EXPECT_FLOAT_EQ(a.car.drivetrainEfficiency, 0.8f);
  }
  {  // a missing wheel of a pair takes the drive back to one axle
    Applied a;
    a.car.typeIndex = 1;
    a.car.drivenAxles = 3;
    a.car.wheels.erase(a.car.wheels.begin());
    ASSERT_TRUE(ApplySetup(a.car, false));
    EXPECT_EQ(a.car.drivenAxles, 1);
    EXPECT_EQ(a.car.axleDriveShare[0], 1.0f);
    EXPECT_EQ(a.car.axleDriveShare[1], 1.0f);
    EXPECT_EQ(a.car.axles[0].pair, 0);
  }
  {  // a formula class is rear driven whatever the car says
    Applied a;
    a.car.drivenAxles = 2;
    ASSERT_TRUE(ApplySetup(a.car, false));
    EXPECT_EQ(a.car.drivenAxles, 1);
    EXPECT_FLOAT_EQ(a.car.drivetrainEfficiency, 0.85f);
  }
}

TEST(ApplySetup, CasterBrakesAndDampers) {
  {  // front caster 0 on suspension type 0 takes the first named setup's, then its limits
    Applied a;
    for (WheelDef& d : a.car.axles) d.rimBytes[0] = 0;
    a.car.namedSetups[0].setup.axles[1].caster = 20;
    ASSERT_TRUE(ApplySetup(a.car, false));
    EXPECT_EQ(a.S().axles[1].caster, 40);
    EXPECT_FLOAT_EQ(a.car.axles[1].casterAngle, 40.0f * 3.14159265f / 1800.0f);
  }
  {  // a class without brake balance puts the torque on the rear axle
    Applied a;
    a.car.typeIndex = 6;
    ASSERT_TRUE(ApplySetup(a.car, false));
    EXPECT_EQ(a.S().brakeBalance, 0);
    EXPECT_EQ(a.car.axleState[1].brakeTorque, 0.0f);
    EXPECT_FLOAT_EQ(a.car.axleState[0].brakeTorque, 2.0f * a.S().brakeTorque);
    EXPECT_EQ(a.S().axles[0].diffType, 1);  // karts are fixed: locked rear differential
    EXPECT_EQ(a.car.fixedSetup, 1);
  }
  {  // one damper value: bump is half the rebound
    Applied a;
    a.car.vehicleFlags |= int32_t(kVehOneDamper | kVehNoFrontAntiRoll);
    ASSERT_TRUE(ApplySetup(a.car, false));
    for (const SetupAxle& x : a.S().axles) EXPECT_FLOAT_EQ(x.bump, x.rebound * 0.5f);
    EXPECT_EQ(a.S().axles[1].antiRoll, 0.0f);
    EXPECT_GT(a.S().axles[0].antiRoll, 0.0f);
    EXPECT_EQ(a.car.wheels[0].springRate, a.S().axles[0].spring);
  }
}

TEST(ApplySetup, CallersSetupIsLimitedToTheCar) {
  Applied a;
  CarSetup mine = a.S();
  mine.rearWing = 30;
  mine.maxLock = 40;
  mine.axles[0].pressureLeft = 900;
  mine.axles[1].rideHeight = 1.0f;
  mine.axles[0].tyreType = 7;
  a.car.activeSetup = &mine;
  a.car.activeSetupIndex = -1;
  ASSERT_TRUE(ApplySetup(a.car, false));
  EXPECT_EQ(mine.rearWing, 20);                         // the car's wing range
  EXPECT_EQ(mine.maxLock, 20);                          // the largest lock of its named setups
  EXPECT_EQ(mine.axles[0].pressureLeft, 255);           // 1.5 x the first setup's 170 kPa
  EXPECT_FLOAT_EQ(mine.axles[1].rideHeight, 0.08f);     // within 8 cm
  EXPECT_EQ(mine.axles[0].tyreType, 2);                 // formula: around the first setup's type 1
}

TEST(ApplySetup, DesignLoadFollowsTheWorldsGravity) {
  Applied a;
  ASSERT_TRUE(ApplySetup(a.car, false));
  const float standard = EstimateDesignLoad(a.car);
  WorldGround light;
  light.gravity = -4.905f;
  g_world = &light;
  const float half = EstimateDesignLoad(a.car);
  const float springMax = GetSuspensionRanges(a.car).springMax;
  g_world = nullptr;
  bool seat, bench;
  GetDriverLayoutFlags(a.car, &seat, &bench);
  const float people = 70.0f * (bench ? 5.0f : 2.0f);
  EXPECT_NEAR(standard - half, (people + a.car.dryMass) * 4.905f, 1.0f);
  EXPECT_LT(springMax, GetSuspensionRanges(a.car).springMax) << "softer springs suffice on a lighter world";
}

TEST(ApplySetup, RefusesWhatThePhysicsWouldDivideBy) {
  struct Case {
    const char* what;
    void (*spoil)(Car&);
  } cases[] = {
      {"bad tyre or rim size", [](Car& c) { c.axles[0].tyreWidth = -0.2f; }},
      {"no wheelbase", [](Car& c) { for (Wheel& w : c.wheels) w.definedMount[1] = -1.0f; }},
      {"bad engine values", [](Car& c) { c.engine.inertiaFactor = 0.0f; }},
  };
  for (const Case& k : cases) {
    Applied a;
    k.spoil(a.car);
    std::string why;
    EXPECT_FALSE(ApplySetup(a.car, false, &why)) << k.what;
    EXPECT_EQ(why, k.what);
  }
}

}  // namespace
}  // namespace kvz
