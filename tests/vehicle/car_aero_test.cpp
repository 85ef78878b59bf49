// A car's aerodynamic elements: each pushes against the air it meets, a wing's adjuster marks take the
// vertical part out of its force, and the car takes their sum and moments; the AVX and the plain SSE2
// code give the same bits.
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

class CarAeroTest : public test::PhysicsTest {};

Vec3 Col(const Mat3& r, int c) { return Vec3{r.m[c], r.m[3 + c], r.m[6 + c]}; }
float Len(const Vec3& v) { return std::sqrt(Dot(v, v)); }

// Yawed, pitched and rolled a little, moving forward and sideways through a crosswind; two wings (the
// first with adjuster marks), an unused element and the body.
void SetUpAir(Car& car) {
  Mat3 yaw, pitch, roll, yp;
  yaw.SetAxisRotation(Vec3{0.0f, 0.0f, 1.0f}, 0.3f);
  pitch.SetAxisRotation(Vec3{1.0f, 0.0f, 0.0f}, 0.05f);
  roll.SetAxisRotation(Vec3{0.0f, 1.0f, 0.0f}, -0.04f);
  Mat3::Multiply(yaw, pitch, yp);
  Mat3::Multiply(yp, roll, car.rotation);
  car.velocity = Vec3{-9.0f, 31.0f, 0.4f};
  const uint32_t flags[4] = {1u | 2u, 1u, 0u, 1u};
  for (int i = 0; i < 4; ++i) {
    AeroElement& e = car.aero[i];
    e.flags = flags[i];
    e.angle = 0.1f * float(i + 1);
    e.liftFactor = -1.2f + 0.3f * float(i);
    e.dragFactor = 0.4f;
    e.thirdFactor = 0.05f;
    e.liftCoefficient = -0.3f;
    e.dragCoefficient = 0.6f;
    const float at[3] = {0.1f * float(i), i == 0 ? -2.0f : 1.8f, 0.7f};
    std::memcpy(e.position, at, sizeof at);
    car.drive.elementAir[i] = Vec3{3.0f, -1.0f + float(i), 0.0f};
  }
}

bool Same(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(CarAeroTest, ElementsPushAgainstTheAirAndTheCarTakesTheirSumAndMoments) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  SetUpAir(*car);
  const bool avx = g_simAvx;
  g_simAvx = false;
  ComputeAeroForces(*car);
  const CarDrive plain = car->drive;
  g_simAvx = avx;
  ComputeAeroForces(*car);
  const CarDrive& d = car->drive;
  EXPECT_TRUE(Same(d.aeroForce, plain.aeroForce) && Same(d.aeroTorque, plain.aeroTorque));
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(Same(d.aeroElementForce[i], plain.aeroElementForce[i])) << i;
    EXPECT_TRUE(Same(d.aeroVertical[i], plain.aeroVertical[i])) << i;
  }

  const Mat3& R = car->rotation;
  const Vec3 up = Col(R, 2);
  Vec3 sum{}, moment{};
  for (int i = 0; i < 4; ++i) {
    const Vec3& f = d.aeroElementForce[i];
    sum += f;
    Vec3 at;
    Mat3::Transform(R, Vec3{car->aero[i].position[0], car->aero[i].position[1], car->aero[i].position[2]}, at);
    moment += Cross(at, f);
    if (car->aero[i].flags & 1) {
      // Drag: no element is pulled along with the air it meets.
      EXPECT_LT(Dot(f + d.aeroVertical[i], car->velocity - d.elementAir[i]), 0.0f) << i;
    } else {
      EXPECT_TRUE(Same(f, Vec3{}) && Same(d.aeroVertical[i], Vec3{})) << "unused element " << i;
    }
  }
  EXPECT_TRUE(Same(d.aeroForce, sum));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR((&d.aeroTorque.x)[k], (&moment.x)[k], 1e-3f * Len(moment));
  EXPECT_EQ(d.referenceAirSpeed, Len(car->velocity - d.elementAir[3]));

  // The marks take the part along the car's up axis out of the wing's force into its vertical part; the
  // two together are the force without marks.
  EXPECT_NEAR(Dot(d.aeroElementForce[0], up), 0.0f, 1e-4f * Len(d.aeroElementForce[0]));
  EXPECT_NEAR(Len(Cross(d.aeroVertical[0], up)), 0.0f, 1e-4f * Len(d.aeroVertical[0]));
  EXPECT_GT(Len(d.aeroVertical[0]), 0.0f);
  EXPECT_TRUE(Same(d.aeroVertical[1], Vec3{}));
  const Vec3 marked = d.aeroElementForce[0] + d.aeroVertical[0];
  car->aero[0].flags = 1;
  ComputeAeroForces(*car);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR((&marked.x)[k], (&car->drive.aeroElementForce[0].x)[k], 1e-4f * Len(marked));
}

// The body element in air from ahead, from the side and from behind (the car upright and square): lift
// and the full drag only from ahead, the third factor's drag alone otherwise.
TEST_F(CarAeroTest, BodyLiftsAndDragsByTheAirsAngleToTheNose) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  SetUpAir(*car);
  car->rotation = Mat3{};
  car->rotation.m[0] = car->rotation.m[4] = car->rotation.m[8] = 1.0f;
  for (int i = 0; i < 3; ++i) car->aero[i].flags = 0;
  AeroElement& body = car->aero[3];
  car->drive.elementAir[3] = Vec3{};
  const float q = 400.0f, lift = body.liftCoefficient * q;
  struct Case {
    const char* from;
    Vec3 velocity, force;
  };
  for (const Case& c : {Case{"ahead", {0.0f, 20.0f, 0.0f}, {0.0f, -body.dragCoefficient * q, lift}},
                        Case{"the side", {20.0f, 0.0f, 0.0f}, {-body.thirdFactor * q, 0.0f, 0.0f}},
                        Case{"behind", {0.0f, -20.0f, 0.0f}, {0.0f, body.thirdFactor * q, 0.0f}}}) {
    SCOPED_TRACE(c.from);
    car->velocity = c.velocity;
    ComputeAeroForces(*car);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((&car->drive.aeroForce.x)[k], (&c.force.x)[k], 1e-3f);
  }
}

TEST_F(CarAeroTest, StillAirPushesNothing) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  SetUpAir(*car);
  for (Vec3& air : car->drive.elementAir) air = car->velocity;
  car->drive.referenceAirSpeed = 5.0f;
  ComputeAeroForces(*car);
  const CarDrive& d = car->drive;
  EXPECT_TRUE(Same(d.aeroForce, Vec3{}) && Same(d.aeroTorque, Vec3{}));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Same(d.aeroElementForce[i], Vec3{})) << i;
  EXPECT_EQ(d.referenceAirSpeed, 0.0f);
}

}  // namespace
}  // namespace kvz
