// Wheels that slide lay skid marks unless "No Rubber" is 2; a tyre above twice its compound's best
// temperature smokes at the pace of "Dust LOD"; one exactly at twice does not.
#include <gtest/gtest.h>

#include "core/config.h"
#include "render/dust.h"
#include "render/skid_marks.h"
#include "tests/vehicle/drive_fixture.h"
#include "vehicle/car.h"
#include "vehicle/wheel_effects.h"

namespace kvz {
namespace {

// Full throttle to 80 km/h, then both brakes for 2 s; returns the segments laid while braking.
int BrakeFromSpeed(int noRubber) {
  auto car = test::MakeDriveCar();
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 8 | 0x200, 50.0f);
  DriveRig rig({car.get()});
  ClearSkidMarks();
  const int saved = g_noRubber;
  g_noRubber = noRubber;
  DriveInput go;
  go.throttle = 1.0f;
  for (int i = 0; i < 3000 && car->speed * 3.6f < 80.0f; ++i) test::Drive(rig, *car, go, 1);
  const int before = SkidNextSlot();
  DriveInput stop;
  stop.brake = stop.handbrake = 1.0f;
  test::Drive(rig, *car, stop, 200);
  g_noRubber = saved;
  return SkidNextSlot() - before;
}

TEST(WheelEffects, LockedWheelsLayMarksUnlessRubberIsOff) {
  EXPECT_GT(BrakeFromSpeed(0), 20);
  EXPECT_EQ(BrakeFromSpeed(2), 0);
}

// Puffs of the first wheel over 200 steps standing, its tread surface held at factor x best temperature.
int PuffsAt(float factor, float dustLod) {
  auto car = test::MakeDriveCar();
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 8 | 0x200, 50.0f);
  DriveRig rig({car.get()});
  const float savedLod = g_dustLod;
  g_dustLod = dustLod;
  DriveInput hold;
  hold.brake = 1.0f;
  test::Drive(rig, *car, hold, 100);  // settle on the wheels
  Wheel& w = car->wheels[0];
  const WheelDef& a = car->axles[w.axle == 1 ? 1 : 0];
  const float optimal = kTyreCompounds[a.tyreType & 7].optimalTemperature;
  const uint32_t before = ParticlesAdded();
  for (int i = 0; i < 200; ++i) {
    const float t = factor * optimal + 273.15f;
    for (TyreSegment& s : w.segments)
      for (TyreZone& z : s.zones) z.surfaceEnergy = t * a.tyreRadius * 0.001f * a.treadZoneArea * 910.0f * 2000.0f;
    test::Drive(rig, *car, hold, 1);
  }
  g_dustLod = savedLod;
  return int(ParticlesAdded() - before);
}

TEST(WheelEffects, SmokePacedByTheDustSetting) {
  EXPECT_EQ(PuffsAt(2.2f, 1.0f), 50);  // every 4th step
  EXPECT_EQ(PuffsAt(2.2f, 0.2f), 10);  // every 20th
  EXPECT_EQ(PuffsAt(1.9f, 1.0f), 0);
  ClearParticles();
}

}  // namespace
}  // namespace kvz
