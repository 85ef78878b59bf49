// What a car derives after its move: speed, smoothed acceleration, its rotation made square again
// around its forward axis (local cars only) and the g-forces along its own axes; the distance and fuel it
// counts for the host as it commits its move.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/dmath.h"
#include "core/vecmath.h"
#include "tests/vehicle/drive_fixture.h"
#include "tests/vehicle/physics_fixture.h"
#include "vehicle/car.h"
#include "vehicle/car_step.h"

namespace kvz {
namespace {

class CarMotionValuesTest : public test::PhysicsTest {};

Vec3 MatColumn(const Mat3& r, int c) { return Vec3{r.m[c], r.m[3 + c], r.m[6 + c]}; }
float VecLength(const Vec3& v) { return std::sqrt(Dot(v, v)); }

// A turned rotation whose columns have drifted off square and off unit length.
Mat3 DriftedRotation() {
  Mat3 yaw, pitch, R;
  yaw.SetAxisRotation(Vec3{0.0f, 0.0f, 1.0f}, 0.7f);
  pitch.SetAxisRotation(Vec3{1.0f, 0.0f, 0.0f}, 0.2f);
  Mat3::Multiply(yaw, pitch, R);
  const float drift[9] = {0.01f, -0.02f, 0.005f, 0.0f, 0.015f, -0.01f, 0.02f, 0.0f, 0.01f};
  for (int i = 0; i < 9; ++i) R.m[i] += drift[i];
  return R;
}

TEST_F(CarMotionValuesTest, SpeedSquaredUpRotationAndGForces) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    car->isRemote = remote ? 1 : 0;
    const Mat3 drifted = DriftedRotation();
    car->rotation = drifted;
    car->velocity = Vec3{3.0f, -4.0f, 12.0f};
    car->force = Vec3{1000.0f, 0.0f, -500.0f};
    car->drive.smoothedAccel = Vec3{2.0f, 1.0f, 0.0f};
    car->drive.smoothedForce = Vec3{2000.0f, -9000.0f, 4000.0f};
    const bool avx = g_simAvx;
    g_simAvx = false;
    UpdateCarMotionValues(*car);
    const Mat3 plainRotation = car->rotation;
    const Vec3 plainG = car->drive.gForce, plainAccel = car->drive.smoothedAccel;
    car->rotation = drifted;
    car->drive.smoothedAccel = Vec3{2.0f, 1.0f, 0.0f};
    g_simAvx = avx;
    UpdateCarMotionValues(*car);
    // The AVX code gives the plain one's bits.
    EXPECT_EQ(std::memcmp(&car->rotation, &plainRotation, sizeof(Mat3)), 0);
    EXPECT_EQ(std::memcmp(&car->drive.gForce, &plainG, sizeof(Vec3)), 0);
    EXPECT_EQ(std::memcmp(&car->drive.smoothedAccel, &plainAccel, sizeof(Vec3)), 0);

    EXPECT_FLOAT_EQ(car->speed, 13.0f);
    const float im = 1.0f / car->mass;
    EXPECT_NEAR(car->drive.smoothedAccel.x, 0.1f * im * 1000.0f + 1.8f, 1e-5f);
    EXPECT_NEAR(car->drive.smoothedAccel.z, 0.1f * im * -500.0f, 1e-5f);
    const Mat3& R = car->rotation;
    if (remote) {
      EXPECT_EQ(std::memcmp(&R, &drifted, sizeof(Mat3)), 0) << "a remote car's rotation is its sender's";
    } else {
      // Square and unit, forward kept along its old direction, up on the old up's side.
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(VecLength(MatColumn(R, a)), 1.0f, 1e-5f) << a;
        for (int b = a + 1; b < 3; ++b) EXPECT_NEAR(Dot(MatColumn(R, a), MatColumn(R, b)), 0.0f, 1e-5f) << a << b;
      }
      const Vec3 oldFwd = MatColumn(drifted, 1);
      EXPECT_NEAR(Dot(MatColumn(R, 1), oldFwd), VecLength(oldFwd), 1e-5f);
      EXPECT_GT(Dot(MatColumn(R, 2), MatColumn(drifted, 2)), 0.99f);
      EXPECT_GT(Dot(MatColumn(R, 0), MatColumn(drifted, 0)), 0.99f);
    }
    // The smoothed force along the car's own axes, in g of its mass.
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR((&car->drive.gForce.x)[a], Dot(MatColumn(R, a), car->drive.smoothedForce) * im / 9.81f, 1e-5f) << a;
  }
}


// The host is told of distance in whole metres (at most 2048) and fuel in centilitres (at most 192) each
// time an accumulator fills; one that ran to twice that is dropped rather than reported.
TEST_F(CarMotionValuesTest, CommittedMovesCountMetresAndCentilitresForTheHost) {
  struct Case {
    const char* what;
    int32_t distanceBefore, fuelBefore;  // whole metres, centilitres
    float metres, litres;                // this step's move and fuel
    float distanceAfter, fuelAfter;      // metres, centilitres
  };
  const Case cases[] = {
      {"below both limits", 10, 5, 1.5f, 0.02f, 11.5f, 7.0f},
      {"3000 m in one step", 0, 0, 3000.0f, 0.0f, 952.0f, 0.0f},
      {"fuel past 192 cl: the metres so far go with it", 100, 150, 1.0f, 0.5f, 0.0f, 8.0f},
      {"distance past twice the limit", 4000, 0, 100.0f, 0.0f, 0.0f, 0.0f},
      {"fuel past twice the limit", 0, 380, 0.0f, 0.1f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto car = test::MakeDriveCar();
    ASSERT_TRUE(car);
    car->distanceAccum = c.distanceBefore << 16;
    car->fuelUsedAccum = c.fuelBefore << 16;
    car->drive.lastFuelUsed = c.litres;
    car->displacement = Vec3{0.0f, c.metres, 0.0f};
    const int32_t y = car->position.y;
    car->CommitMove();
    EXPECT_EQ(car->drive.stepDistance, int32_t(c.metres * 65536.0f));
    EXPECT_EQ(car->position.y - y, int32_t(c.metres * 65536.0f));
    EXPECT_NEAR(float(car->distanceAccum) / 65536.0f, c.distanceAfter, 1e-3f);
    EXPECT_NEAR(float(car->fuelUsedAccum) / 65536.0f, c.fuelAfter, 1e-3f);
  }
}

}  // namespace
}  // namespace kvz
