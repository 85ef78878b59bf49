// What a car derives after its move: speed, smoothed acceleration, its rotation made square again
// around its forward axis (local cars only) and the g-forces along its own axes.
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

}  // namespace
}  // namespace kvz
