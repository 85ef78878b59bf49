// A car's wheels search below their tyres and out through their rims: they stand on a plank lying on the
// ground, rub their rims on a body beside them, and take the grip of their tyre on what they touch.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/vehicle/drive_fixture.h"
#include "tests/vehicle/physics_fixture.h"
#include "vehicle/car.h"
#include "vehicle/car_contact.h"
#include "core/dmath.h"

namespace kvz {
namespace {

class CarContactTest : public test::PhysicsTest {};

TEST_F(CarContactTest, WheelsStandOnAPlankAndRubARimOnABodyBeside) {
  WorldGround world(100.0f);
  g_world = &world;
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
  // A hull for the rig car, between its wheels.
  test::MakeBoxShape(*car, 1.2f, 3.0f, 0.3f);
  for (int i = 0; i < car->contactCount; ++i) car->contacts[i].bodyPosition.z += 0.1f;
  ComputeExtents(*car);
  ResetMotion(*car);
  const Wheel* frontLeft = nullptr;
  const Wheel* rearRight = nullptr;
  for (const Wheel& w : car->wheels) {
    if (w.axle == 1 && w.sideSign < 0.0f) frontLeft = &w;
    if (w.axle == 0 && w.sideSign > 0.0f) rearRight = &w;
  }
  ASSERT_TRUE(frontLeft && rearRight);
  // A plank 10 cm thick under the front left wheel, not moved by the physics; a block against the
  // right rear rim.
  test::BoxSpec plankSpec;
  plankSpec.sx = 1.0f, plankSpec.sy = 1.0f, plankSpec.sz = 0.1f;
  // Off the wheel's line by 10 cm: a search down a triangle's edge would find neither triangle.
  plankSpec.at = test::Metres(frontLeft->definedMount[0] + 0.1f, frontLeft->definedMount[1] + 0.25f, 0.05f);
  auto plank = test::MakeBox(plankSpec);
  plank->dynamic = 0;
  test::BoxSpec blockSpec;
  blockSpec.sx = 0.5f, blockSpec.sy = 0.6f, blockSpec.sz = 0.6f;
  blockSpec.at = test::Metres(0.55f + 0.25f, rearRight->definedMount[1], 0.3f);
  auto block = test::MakeBox(blockSpec);
  PhysicsObjectList list;
  for (PhysicsObject* o : {static_cast<PhysicsObject*>(car.get()), plank.get(), block.get()}) list.Push(o);
  SetActiveObjectList(&list);
  for (PhysicsObject* o : {static_cast<PhysicsObject*>(car.get()), plank.get(), block.get()})
    o->FindTrackContacts(0.01f);
  FindContacts(car.get(), 0.01f, 0);
  for (const Wheel& w : car->wheels) {
    SCOPED_TRACE(&w - car->wheels.data());
    EXPECT_TRUE(w.groundTouched);
    if (&w == frontLeft) {
      EXPECT_EQ(w.groundContact.hitBody, plank.get());
      EXPECT_NEAR(test::ToMetres(w.groundContact.hitPoint.z), 0.1f, 0.002f) << "on the plank's top";
      EXPECT_EQ(w.surfaceType, 13) << "no surface on a body";
      EXPECT_EQ(w.groundContact.frictionFactor, GripFactor(car->axles[1].tyreType, 13));
    } else {
      EXPECT_EQ(w.groundContact.hitBody, nullptr);
      EXPECT_NEAR(test::ToMetres(w.groundContact.hitPoint.z), 0.0f, 0.002f) << "on the ground";
      EXPECT_EQ(w.surfaceType, 0) << "the plane stands in for asphalt";
      EXPECT_EQ(w.groundContact.frictionFactor, GripFactor(car->axles[w.axle == 1 ? 1 : 0].tyreType, 0))
          << "with the asphalt's grip";
    }
    if (&w == rearRight) {
      EXPECT_EQ(w.sideContact.hitBody, block.get());
      EXPECT_EQ(w.sideState, 1);
      EXPECT_NEAR(w.sideContact.hitNormal.x, -1.0f, 1e-4f) << "the block's face towards the car";
    } else {
      EXPECT_EQ(w.sideState, 0);
    }
  }
  EXPECT_TRUE(block->touched) << "the block takes the rim's reaction in its next step";
}

// Each wheel searches out through its rim along its own axle turned by its own steer angle about its
// steering axis: wheels steered apart (as on a lock, inner and outer) and straight ones alike; on a car
// at rest and on one spinning fast enough that the body's own turn takes a cosine and sine too (worked
// out in the same calls), with the AVX and the plain SSE2 code giving the same bits.
TEST_F(CarContactTest, EachWheelSearchesOutAlongItsOwnSteeredAxle) {
  const bool avx = g_simAvx;
  for (const bool spinning : {false, true}) {
    FixedVec3 spokes[2][8] = {};
    for (const bool lanes : {false, true}) {
      SCOPED_TRACE(testing::Message() << "spinning " << spinning << " avx " << lanes);
      g_simAvx = lanes && avx;
      auto car = test::MakeDriveCar();
      ASSERT_TRUE(car);
      ASSERT_LE(car->wheels.size(), 8u);
      PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
      if (spinning) car->angularMomentum = Vec3{150.0f, -220.0f, 2400.0f};
      const Mat3 was = car->rotation;
      const float angles[] = {0.3f, -0.2f, 0.0f, 0.05f};
      int steered = 0;
      for (size_t i = 0; i < car->wheels.size(); ++i) car->wheels[i].steerAngle = angles[i % 4];
      car->FindTrackContacts(0.01f);
      const Mat3& R = car->predictedRotation;
      // The predicted turn: about the angular velocity R I^-1 R^T L by its length times the step.
      double spin[3], local[3], body[3], turnAxis[3], turn = 0.0;
      const Mat3& I = car->inverseInertia;
      const Vec3& L = car->angularMomentum;
      for (int j = 0; j < 3; ++j) local[j] = was.m[j] * L.x + was.m[3 + j] * L.y + was.m[6 + j] * L.z;
      for (int j = 0; j < 3; ++j) body[j] = I.m[3 * j] * local[0] + I.m[3 * j + 1] * local[1] + I.m[3 * j + 2] * local[2];
      for (int j = 0; j < 3; ++j) {
        spin[j] = (was.m[3 * j] * body[0] + was.m[3 * j + 1] * body[1] + was.m[3 * j + 2] * body[2]) * 0.01;
        turn += spin[j] * spin[j];
      }
      turn = std::sqrt(turn);
      if (spinning) {
        ASSERT_GT(turn, 10.0 * kTinyAngle);
      }
      for (int j = 0; j < 3; ++j) turnAxis[j] = turn > 0.0 ? spin[j] / turn : 0.0;
      const double tc = std::cos(turn), ts = std::sin(turn);
      const double T[9] = {tc + turnAxis[0] * turnAxis[0] * (1 - tc), turnAxis[0] * turnAxis[1] * (1 - tc) - ts * turnAxis[2],
                           turnAxis[0] * turnAxis[2] * (1 - tc) + ts * turnAxis[1], turnAxis[1] * turnAxis[0] * (1 - tc) + ts * turnAxis[2],
                           tc + turnAxis[1] * turnAxis[1] * (1 - tc), turnAxis[1] * turnAxis[2] * (1 - tc) - ts * turnAxis[0],
                           turnAxis[2] * turnAxis[0] * (1 - tc) - ts * turnAxis[1], turnAxis[2] * turnAxis[1] * (1 - tc) + ts * turnAxis[0],
                           tc + turnAxis[2] * turnAxis[2] * (1 - tc)};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          const double expected = T[3 * r] * was.m[c] + T[3 * r + 1] * was.m[3 + c] + T[3 * r + 2] * was.m[6 + c];
          EXPECT_NEAR(R.m[3 * r + c], expected, 1e-6) << "predicted rotation row " << r << " column " << c;
        }
      for (const Wheel& w : car->wheels) {
        if (w.sideSign == 0.0f) continue;
        SCOPED_TRACE(&w - car->wheels.data());
        const double a = w.steerAngle, c = std::cos(a), s = std::sin(a);
        const double v[3] = {w.wheelAxis.x, w.wheelAxis.y, w.wheelAxis.z};
        const double k[3] = {w.steeringAxis.x, w.steeringAxis.y, w.steeringAxis.z};
        const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
        const double kxv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
        double r[3], out[3], length = 0.0;
        for (int j = 0; j < 3; ++j) r[j] = v[j] * c + kxv[j] * s + k[j] * kv * (1.0 - c);
        for (int j = 0; j < 3; ++j) {
          out[j] = (R.m[3 * j] * r[0] + R.m[3 * j + 1] * r[1] + R.m[3 * j + 2] * r[2]) * w.sideSign;
          length += out[j] * out[j];
        }
        const FixedVec3& spoke = w.sideContact.spoke;
        EXPECT_NEAR(test::ToMetres(spoke.x), out[0] / std::sqrt(length), 1e-4);
        EXPECT_NEAR(test::ToMetres(spoke.y), out[1] / std::sqrt(length), 1e-4);
        EXPECT_NEAR(test::ToMetres(spoke.z), out[2] / std::sqrt(length), 1e-4);
        if (w.steerAngle != 0.0f) ++steered;
        spokes[lanes][&w - car->wheels.data()] = spoke;
      }
      EXPECT_GE(steered, 2);
    }
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(spokes[0][i].x, spokes[1][i].x) << "wheel " << i;
      EXPECT_EQ(spokes[0][i].y, spokes[1][i].y) << "wheel " << i;
      EXPECT_EQ(spokes[0][i].z, spokes[1][i].z) << "wheel " << i;
    }
  }
  g_simAvx = avx;
}

// A car takes the wake of each other solid car it sits in, once: a body that is no car, a car that is
// not solid and the car itself (each inside the wake it would give) are passed over, whether their
// kinds were asked before or not.
TEST_F(CarContactTest, WakesComeFromOtherSolidCarsAlone) {
  auto g = test::MakeDriveCar(), ahead = test::MakeDriveCar(), ghost = test::MakeDriveCar();
  ASSERT_TRUE(g && ahead && ghost);
  ASSERT_TRUE(g->aero[3].flags & 1);
  test::BoxSpec spec;
  spec.at = test::Metres(0.0f, 5.0f, 0.5f);
  auto box = test::MakeBox(spec);
  const float along[3] = {0.0f, 5.0f, 5.0f};
  Car* cars[3] = {g.get(), ahead.get(), ghost.get()};
  for (int i = 0; i < 3; ++i) {
    cars[i]->predictedPosition = test::Metres(0.0f, along[i], 0.5f);
    cars[i]->solid = 1;
    UpdateCarWake(&cars[i]->wake, Vec3{0.0f, 20.0f, 0.0f}, Vec3{}, 2.0f, 0.5f);
  }
  ghost->solid = 0;
  const float c = WakeFactor(g->predictedPosition, ahead->predictedPosition, ahead->wake);
  ASSERT_GT(c, 0.0f);
  ASSERT_GT(WakeFactor(g->predictedPosition, g->predictedPosition, g->wake), 0.0f) << "in its own wake";
  PhysicsObjectList list;
  for (PhysicsObject* o : {static_cast<PhysicsObject*>(box.get()), static_cast<PhysicsObject*>(ghost.get()),
                           static_cast<PhysicsObject*>(g.get()), static_cast<PhysicsObject*>(ahead.get())})
    list.Push(o);
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(testing::Message() << "kinds asked before " << asked);
    for (int i = 0; i < list.count; ++i) list.objects[i]->kindKept = -1;
    if (asked)
      for (int i = 0; i < list.count; ++i) list.objects[i]->Kind();
    g->receivedWake = 0.0f;
    for (Vec3& air : g->drive.elementAir) air = Vec3{};
    ReceiveWakes(*g, &list);
    const float d = c * g->aero[3].wakeFactor;
    EXPECT_EQ(g->receivedWake, d);
    EXPECT_EQ(g->drive.elementAir[3].y, d * 20.0f);
  }
}

bool SameVec(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A sub-step's contact is the last step's and this step's weighted by how far the step has gone, and the
// blend writes its three results and nothing else: a record's neighbouring fields and a record not
// touching keep their values, with the AVX and the plain SSE2 code alike, and in the sub-step loop's
// straight-line form for four wheels on the ground as in the general one.
TEST_F(CarContactTest, BlendWeighsTheTwoStepsAndWritesOnlyItsResults) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  ASSERT_EQ(car->wheels.size(), 4u);
  const bool avx = g_simAvx;
  for (bool lanes : {true, false}) {
    g_simAvx = lanes && avx;
    for (int k : {0, 7, 19, 20}) {
      for (bool rim : {true, false}) {
        for (Wheel& w : car->wheels) {
          const float i = float(&w - car->wheels.data());
          for (ContactPoint* r : {&w.groundContact, &w.sideContact}) {
            r->previousContact = Vec3{1.0f + i, -2.0f, 0.25f};
            r->contact = Vec3{3.0f, 5.0f + i, -0.75f};
            r->usedContact = r->usedNormal = Vec3{9.0f, 9.0f, 9.0f};
            r->previousFriction = 0.5f, r->frictionFactor = 1.5f + i, r->usedFriction = 9.0f;
            r->previousNormal = Vec3{0.0f, 0.6f, 0.8f};
            r->normal = Vec3{0.28f, 0.0f, 0.96f};
          }
          w.groundTouched = 1;
          w.sideState = rim && &w == &car->wheels[1] ? 2 : 0;
        }
        const std::vector<Wheel> before = car->wheels;
        // The loop's form takes the straight-line blend exactly when no rim touches.
        EXPECT_EQ(FourOnGround(*car), !rim);
        if (k % 2)
          BlendWheelContactsOf(*car, k, FourOnGround(*car));
        else
          BlendWheelContacts(*car, k);
        const float t = float(kSubSteps - k) * 0.05f, u = float(k) * 0.05f;
        for (size_t n = 0; n < car->wheels.size(); ++n) {
          SCOPED_TRACE(testing::Message() << "wheel " << n << " k " << k << " avx " << g_simAvx);
          const Wheel& w = car->wheels[n];
          const Wheel& b = before[n];
          for (const ContactPoint* r : {&w.groundContact, &w.sideContact}) {
            const ContactPoint& was = r == &w.groundContact ? b.groundContact : b.sideContact;
            const bool blended = r == &w.groundContact || w.sideState != 0;
            const Vec3 c = blended ? t * was.previousContact + u * was.contact : was.usedContact;
            const Vec3 nrm = blended ? t * was.previousNormal + u * was.normal : was.usedNormal;
            EXPECT_TRUE(SameVec(r->usedContact, c));
            EXPECT_TRUE(SameVec(r->usedNormal, nrm));
            EXPECT_EQ(r->usedFriction, blended ? t * was.previousFriction + u * was.frictionFactor : 9.0f);
            EXPECT_EQ(r->previousFriction, was.previousFriction);
            EXPECT_EQ(r->contact.x, was.contact.x);
            EXPECT_EQ(r->normal.x, was.normal.x);
          }
          EXPECT_EQ(w.groundTouched, b.groundTouched);
          EXPECT_EQ(w.sideState, b.sideState);
        }
      }
    }
  }
  g_simAvx = avx;
}

// The straight-line blend is only for four wheels all on the ground with no rim touching.
TEST_F(CarContactTest, FourOnGroundOnlyWithFourPlainGroundContacts) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  ASSERT_EQ(car->wheels.size(), 4u);
  struct Case {
    const char* what;
    int wheel;
    uint8_t groundTouched, sideState;
    bool four;
  };
  for (const Case& c : {Case{"all on the ground", 0, 1, 0, true}, Case{"a wheel in the air", 3, 0, 0, false},
                        Case{"a rim touching", 2, 1, 1, false}, Case{"a rim on a flagged surface", 0, 1, 2, false}}) {
    SCOPED_TRACE(c.what);
    for (Wheel& w : car->wheels) w.groundTouched = 1, w.sideState = 0;
    car->wheels[c.wheel].groundTouched = c.groundTouched;
    car->wheels[c.wheel].sideState = c.sideState;
    EXPECT_EQ(FourOnGround(*car), c.four);
  }
  car->wheels.pop_back();
  for (Wheel& w : car->wheels) w.groundTouched = 1, w.sideState = 0;
  EXPECT_FALSE(FourOnGround(*car)) << "three wheels";
}

}  // namespace
}  // namespace kvz
