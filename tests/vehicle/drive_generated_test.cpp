// Every generated car, with its body model's contact points, stands on its wheels at rest and drives: it
// pulls away, goes up through the gears, reaches a plausible top speed, stops under braking and stands on
// its springs.
#include <gtest/gtest.h>

#include <memory>

#include "tests/vehicle/drive_fixture.h"
#include "tests/vehicle/generated_cars.h"

namespace kvz {
namespace {

const char* const kNames[] = {"DE VEV",   "KORA GT",    "KORA GT TURBO", "TAVO GT",     "NUXA TURBO",
                              "PELIX 4",  "PELIX 6",    "MOZI 5",        "BUMO 1000",   "ZODOVAZUV",
                              "SAREN 50", "FORMULA QR", "DE VEV GTR",    "BUMO GTR",    "FORMULA Q8",
                              "NUXA GTR", "KORA GTR",   "SAREN GTR",     "GRANDE PRIX", "FORMULA NOVA"};

class DriveGenerated : public test::GeneratedCars {
 protected:
  static void SetUpTestSuite() { Generate(); }
  static std::unique_ptr<Car> Load(const char* name) { return LoadCar(name, false); }
};

TEST_F(DriveGenerated, EveryCarAcceleratesShiftsAndStops) {
  for (const char* name : kNames) {
    auto car = Load(name);
    ASSERT_NE(car, nullptr);
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 8 | 0x200, 50.0f);
    const StraightRunResult r = RunStraight(*car, 0, nullptr);
    SCOPED_TRACE(name);
    EXPECT_GT(r.zeroTo100, 2.0f);
    EXPECT_LT(r.zeroTo100, 20.0f);
    EXPECT_GE(r.highestGear - 1, 3);
    EXPECT_GT(r.topSpeed, 140.0f);
    EXPECT_LT(r.topSpeed, 400.0f);
    EXPECT_GT(r.stoppingDistance, 18.0f);
    EXPECT_LT(r.stoppingDistance, 100.0f);
    EXPECT_LT(car->speed, 0.05f);
    EXPECT_GT(float(car->position.z) / 65536.0f, 0.0f) << "still on its wheels above the ground";
    EXPECT_GT(car->rotation.m[8], 0.9f) << "upright";
    for (const Wheel& w : car->wheels) {
      EXPECT_GT(w.compression, 0.005f) << "stands on its springs";
      EXPECT_LT(w.compression, w.maxCompression - 0.01f) << "clear of the bump stops";
    }
  }
}

// A car put down on the ground rests on its tyres alone: a body point below the wheels would hold it up
// with its wheels turning in the air.
TEST_F(DriveGenerated, EveryFourWheeledCarAtRestStandsOnItsWheels) {
  for (const char* name : kNames) {
    auto car = Load(name);
    ASSERT_NE(car, nullptr);
    if (car->wheels.size() != 4) continue;  // a bike stands only while it rides
    SCOPED_TRACE(name);
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 8 | 0x200, 50.0f);
    DriveRig rig({car.get()});
    int touching = 0;
    for (int step = 0; step < 300; ++step) {
      SetControls(*car, DriveInput{});
      rig.Step();
      if (step >= 50 && !StandsOnWheels(*car)) ++touching;
    }
    EXPECT_EQ(touching, 0) << "steps with a wheel off the ground or a body point on it";
    for (const Wheel& w : car->wheels) EXPECT_GT(w.normalForce, 0.1f * car->mass * 9.81f / 4.0f);
    EXPECT_LT(car->speed, 0.01f);
  }
}

}  // namespace
}  // namespace kvz
