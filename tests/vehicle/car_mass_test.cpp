/*
 * Checks the mass model against sums done independently here: mass, centre and inertia tensor from
 * the car's parts, then the effect of ballast and of fuel. FillMassFixture supplies a small car
 * that can be worked out by hand, and BuildMassModel runs on it before ApplyHandicaps adds ballast
 * to the base values. The base and ballast tensors are about the origin, while the tensor with
 * fuel is about the centre of mass. Inverses are checked by multiplying back to the identity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vehicle/apply_setup.h"
#include "vehicle/car_step.h"
#include "vehicle/mass_model.h"

namespace kvz {
namespace {

// A car of five mass elements and no wheels: a mirrored floor tube, engine, tank and driver's seat.
void FillMassFixture(Car& c) {
  c.typeIndex = 4;
  c.vehicleFlags = int32_t(kVehTankCapacity);
  c.engine.size = 2000.0f;  // 100 kg
  c.engine.layout = kLayoutInline;
  const float engine[3] = {0.0f, 1.0f, 0.2f}, tank[3] = {0.0f, -1.0f, 0.2f};
  std::memcpy(c.enginePosition, engine, sizeof engine);
  std::memcpy(c.tankDefinedPosition, tank, sizeof tank);
  std::memset(c.seatPosition, 0, sizeof c.seatPosition);
  // 64 litres are 0.064 cubic metres, which is 0.504 x 0.504 x 0.252, so the tank is half as high
  // as it is wide.
  c.tankCapacity = 64.0f;  // a cube of 0.504 m: half sizes 0.252, 0.252, 0.126
  c.framePoints.assign(2, FramePoint{});
  c.framePoints[0].pos[0] = c.framePoints[1].pos[0] = 32768;  // x = 0.5
  // Positions are fixed point with 65536 to the metre, so the tube runs from y = 1 to y = -1. At
  // 10 kg/m that is 20 kg, or 40 kg with the mirror image.
  c.framePoints[0].pos[1] = 65536;
  c.framePoints[1].pos[1] = -65536;
  c.frameTubes.assign(1, FrameTube{0, 1, 10.0f, 0.0f, 0});  // 2 m at 10 kg/m, and its mirror image
}

struct Element {
  double m, c[3], full[3];  // mass, centre, full edge lengths
};

TEST(CarMass, FixtureCarMatchesHandComputedValues) {
  Car car;
  FillMassFixture(car);
  ASSERT_TRUE(BuildMassModel(car));

  // By hand: 20 + 20 + 100 + 30 + 5 + 10 = 185 kg; moments y = 100 - 30 + 0.25 + 3, z = 20 + 6 + 2.5 + 1.
  EXPECT_NEAR(car.baseMass, 185.0f, 1e-3f);
  EXPECT_NEAR(car.baseCentre[0], 0.0f, 1e-6f);
  EXPECT_NEAR(car.baseCentre[1], 73.25f / 185.0f, 1e-5f);
  EXPECT_NEAR(car.baseCentre[2], 29.5f / 185.0f, 1e-5f);
  EXPECT_NEAR(car.tubeMassSum, 40.0f, 1e-4f);
  EXPECT_NEAR(car.seatMassSum, 15.0f, 1e-4f);
  EXPECT_NEAR(car.engineMass, 100.0f, 1e-4f);
  EXPECT_NEAR(car.tankMass, 30.0f, 1e-4f);
  EXPECT_NEAR(car.dryMass, 185.0f, 1e-3f);
  EXPECT_EQ(car.mass, car.baseMass);

  // The tensor about the origin from the textbook cuboid m/12 (b^2 + c^2) plus m (d^2 I - d d^T).
  const double a = std::cbrt(2000.0);
  const Element el[] = {
      {20, {0.5, 0, 0}, {0, 2, 0}},
      {20, {-0.5, 0, 0}, {0, 2, 0}},
      {100, {0, 1, 0.2}, {0.032 * a, 0.068 * a, 0.036 * a}},
      {30, {0, -1, 0.2}, {0.504, 0.504, 0.252}},
      {5, {0, 0.05, 0.5}, {0.4, 0.1, 0.6}},
      {10, {0, 0.3, 0.1}, {0.4, 0.6, 0.2}},
  };
  double I[9] = {};
  for (const Element& e : el) {
    const double* f = e.full;
    I[0] += e.m / 12 * (f[1] * f[1] + f[2] * f[2]);
    I[4] += e.m / 12 * (f[0] * f[0] + f[2] * f[2]);
    I[8] += e.m / 12 * (f[0] * f[0] + f[1] * f[1]);
    const double* c = e.c;
    const double d2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) I[r * 3 + k] += e.m * ((r == k ? d2 : 0.0) - c[r] * c[k]);
  }
  EXPECT_NEAR(I[0], 159.908, 0.01);  // Ixx worked out on paper
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(car.baseInertia[i], I[i], 1e-3 * (1.0 + std::fabs(I[i]))) << i;

  // The inverse about the centre of mass undoes the tensor about the centre.
  const double m = 185.0, cy = 73.25 / 185.0, cz = 29.5 / 185.0;
  double Ic[9];
  std::memcpy(Ic, I, sizeof I);
  // The parallel axis theorem moves the tensor from the origin to the centre of mass. That centre
  // has x = 0, so the xy and xz terms stay as they are. The yz term is stored as minus the
  // product, so removing the shift adds m * cy * cz.
  Ic[0] -= m * (cy * cy + cz * cz);
  Ic[4] -= m * cz * cz;
  Ic[8] -= m * cy * cy;
  Ic[5] += m * cy * cz;
  Ic[7] += m * cy * cz;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      double sum = 0.0;
      for (int j = 0; j < 3; ++j) sum += Ic[r * 3 + j] * car.inverseInertia.m[j * 3 + k];
      EXPECT_NEAR(sum, r == k ? 1.0 : 0.0, 1e-4) << r << k;
    }
}

TEST(CarMass, MirroredDriverMovesEngineTankAndSeat) {
  Car car;
  FillMassFixture(car);
  car.enginePosition[0] = 0.3f;
  car.seatPosition[0] = 0.4f;
  car.mirroredDriver = 1;
  ASSERT_TRUE(BuildMassModel(car));
  // The tube pair cancels and the tank sits at x = 0, so only the engine and the seat count: (-30
  // - 6) / 185 is about -0.195.
  EXPECT_NEAR(car.baseCentre[0], (100.0f * -0.3f + 15.0f * -0.4f) / 185.0f, 1e-5f);
}

TEST(CarMass, BallastPointAndHandicapLimit) {
  Car car;
  FillMassFixture(car);
  ASSERT_TRUE(BuildMassModel(car));
  NamedSetup n{};
  n.setup.ballastPosition = 25;
  n.setup.ballast = 200;
  car.namedSetups.assign(1, n);
  // This points into the vector's storage, so namedSetups must not be reassigned or grown while
  // the pointer is in use.
  car.activeSetup = &car.namedSetups[0].setup;
  car.rearAxleY = -1.0f;
  car.frontAxleY = 1.0f;
  car.axles[0].restHeight = 0.2f;
  car.axles[1].restHeight = 0.6f;
  // Each allowed value is a fifth of the dry mass brought to a multiple of ten: 940 / 5 = 188
  // gives 190, and 185 / 5 = 37 gives 40. The last case leaves the car at 40 kg for the checks
  // after the loop.
  struct Case {
    float dry;
    int allowed;
  } cases[] = {{1005.0f, 200}, {990.0f, 200}, {940.0f, 190}, {185.0f, 40}};
  for (const Case& k : cases) {
    car.dryMass = k.dry;
    // ApplyHandicaps writes the allowed value back into the setup, so the request of 200 has to be
    // restored for each case.
    car.activeSetup->ballast = 200;
    car.appliedBallast = 0;
    ApplyHandicaps(car);
    EXPECT_EQ(car.activeSetup->ballast, k.allowed) << k.dry;
    EXPECT_EQ(car.appliedBallast, k.allowed);
  }
  // 40 kg at (0, -0.5, 0.3): a quarter of the way from the rear axle
  EXPECT_NEAR(car.ballastMass, 225.0f, 1e-3f);
  EXPECT_NEAR(car.ballastCentre[1], (73.25f - 20.0f) / 225.0f, 1e-5f);
  EXPECT_NEAR(car.ballastCentre[2], (29.5f + 12.0f) / 225.0f, 1e-5f);
  EXPECT_NEAR(car.ballastInertia[0] - car.baseInertia[0], 40.0f * (0.25f + 0.09f), 1e-3f);
  EXPECT_NEAR(car.ballastInertia[5] - car.baseInertia[5], -40.0f * -0.5f * 0.3f, 1e-3f);
  EXPECT_EQ(car.mass, car.ballastMass);
}

TEST(CarMass, SingularTensorIsRefused) {
  float inv[9];
  const float zero[9] = {}, c[3] = {};
  EXPECT_FALSE(InvertAboutCentre(zero, 100.0f, c, inv));
  const float unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // A mass of zero is refused even though the unit tensor itself can be inverted.
  EXPECT_FALSE(InvertAboutCentre(unit, 0.0f, c, inv));
  EXPECT_TRUE(InvertAboutCentre(unit, 1.0f, c, inv));
}

// The fuel moves the centre: the tensor kept is about the new centre, and the inverse undoes it.
TEST(CarMass, FuelShiftsTheTensorToTheNewCentre) {
  Car car;
  car.ballastMass = car.ballastSprungMass = 100.0f;
  const float diagonal[9] = {10, 0, 0, 0, 20, 0, 0, 0, 30}, tank[3] = {0.0f, 1.0f, 0.0f};
  std::memcpy(car.ballastInertia, diagonal, sizeof diagonal);
  std::memset(car.ballastCentre, 0, sizeof car.ballastCentre);
  std::memset(car.ballastSprungCentre, 0, sizeof car.ballastSprungCentre);
  std::memcpy(car.tankPosition, tank, sizeof tank);
  // With no size the tank acts as a point mass, so it adds only m * d^2 to the tensor.
  std::memset(car.tankHalfSize, 0, sizeof car.tankHalfSize);
  car.fuel = 10.0f;  // 7.4 kg
  UpdateMassWithFuel(car);
  const double total = 107.4, cy = 7.4 / total, shift = total * cy * cy;
  EXPECT_NEAR(car.centreOfMass.y, cy, 1e-6);
  // The fuel sits 1 m along y and adds 7.4 to the x and z terms. Moving to the new centre takes
  // off 107.4 * 0.0689^2, about 0.51. The y term does not change, because the shift runs along y.
  const double expected[9] = {17.4 - shift, 0, 0, 0, 20, 0, 0, 0, 37.4 - shift};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(car.inertia.m[i], expected[i], 1e-4) << i;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      double sum = 0.0;
      for (int j = 0; j < 3; ++j) sum += double(car.inertia.m[r * 3 + j]) * car.inverseInertia.m[j * 3 + k];
      EXPECT_NEAR(sum, r == k ? 1.0 : 0.0, 1e-5) << r << k;
    }
}

}  // namespace
}  // namespace kvz
