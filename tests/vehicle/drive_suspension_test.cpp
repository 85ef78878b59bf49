// The car stands on its springs: at rest each wheel carries its share of the body's weight, softer
// springs and a lower ride height change how high the body sits, and a kick at the front axle makes
// the body pitch and settle again.
#include <cmath>

#include <gtest/gtest.h>

#include "tests/vehicle/drive_fixture.h"
#include "vehicle/apply_setup.h"

namespace kvz {
namespace {

struct Stance {
  float compression[4];
  float height;  // body origin above the ground, m
  float pitch;   // z component of the forward axis
};

Stance Take(const Car& car) {
  Stance s{};
  for (int i = 0; i < 4; ++i) s.compression[i] = car.wheels[size_t(i)].compression;
  s.height = float(car.position.z) / 65536.0f;
  s.pitch = car.rotation.m[7];
  return s;
}

// Two seconds on the flat ground in neutral with the engine idling.
Stance Settle(Car& car, DriveRig& rig) {
  PlaceRigCar(car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
  test::Drive(rig, car, DriveInput{}, 200);
  return Take(car);
}

TEST(DriveSuspension, CarAtRestSitsOnItsSprings) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  DriveRig rig({car.get()});
  const Stance s = Settle(*car, rig);
  float carried = 0.0f, moment = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const Wheel& w = car->wheels[size_t(i)];
    SCOPED_TRACE(i);
    EXPECT_GT(s.compression[i], 0.005f) << "the spring takes the load";
    EXPECT_LT(s.compression[i], w.maxCompression - 0.01f) << "clear of the bump stop";
    carried += w.springRate * s.compression[i];
    moment += w.springRate * s.compression[i] * w.mount[1];
  }
  // The wheels' own weight acts on the body too, so the springs carry the whole car.
  const float weight = car->mass * 9.81f;
  EXPECT_NEAR(carried, weight, 0.02f * weight) << "the springs hold the car up";
  // The springs share the weight as the lever rule of the centre of mass asks.
  EXPECT_NEAR(moment / carried, car->centreOfMass.y, 0.05f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(car->wheels[size_t(i)].compressionRate, 0.0f, 0.01f) << "at rest";
}

TEST(DriveSuspension, SpringsAndRideHeightSetHowHighTheBodySits) {
  struct Case {
    const char* what;
    float springFactor;
    float rideHeightChange;
    float compressionRatio;  // against the default setup
  };
  const Case cases[] = {
      {"half as stiff", 0.5f, 0.0f, 2.0f},
      {"a quarter stiffer", 1.25f, 0.0f, 0.8f},
      {"wheels 4 cm lower", 1.0f, -0.04f, 1.0f},
  };
  auto base = test::MakeDriveCar();
  ASSERT_TRUE(base);
  DriveRig baseRig({base.get()});
  const Stance ref = Settle(*base, baseRig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    for (SetupAxle& a : car->activeSetup->axles) {
      a.spring *= c.springFactor;
      a.rideHeight += c.rideHeightChange;
    }
    ASSERT_TRUE(ApplySetup(*car, false));
    DriveRig rig({car.get()});
    const Stance s = Settle(*car, rig);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.compression[i] / ref.compression[i], c.compressionRatio, 0.05f);
    // The body sinks by the extra compression and rises by as much as the wheels hang lower.
    const float expected = -(s.compression[0] - ref.compression[0]) - c.rideHeightChange;
    EXPECT_NEAR(s.height - ref.height, expected, 0.003f);
    if (c.rideHeightChange != 0.0f) {
      EXPECT_NEAR(s.height - ref.height, -c.rideHeightChange, 0.003f);
    }
  }
}

TEST(DriveSuspension, KickAtTheFrontPitchesTheBodyAndItSettles) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  DriveRig rig({car.get()});
  const Stance rest = Settle(*car, rig);
  // The road kicks the front axle up at 0.5 m/s.
  const float kick = 0.5f * car->mass;
  const Vec3 arm{0.0f, car->frontAxleY, 0.0f};
  car->receivedImpulse += Vec3{0.0f, 0.0f, kick};
  car->receivedAngularImpulse += Cross(arm, Vec3{0.0f, 0.0f, kick});
  float frontSwing = 0.0f, pitchSwing = 0.0f;
  for (int step = 0; step < 300; ++step) {
    test::Drive(rig, *car, DriveInput{}, 1);
    const Stance s = Take(*car);
    frontSwing = std::fmax(frontSwing, std::fabs(s.compression[2] - rest.compression[2]));
    pitchSwing = std::fmax(pitchSwing, std::fabs(s.pitch - rest.pitch));
  }
  EXPECT_GT(frontSwing, 0.01f) << "the front suspension works";
  EXPECT_GT(pitchSwing, 0.005f) << "the body pitches";
  const Stance after = Take(*car);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(after.compression[i], rest.compression[i], 0.001f) << "settled";
  EXPECT_NEAR(after.pitch, rest.pitch, 0.0005f);
}

}  // namespace
}  // namespace kvz
