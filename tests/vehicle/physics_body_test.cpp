// Body dynamics: contact springs, friction anchors, integration about the centre of mass, round
// obstacles and the mass of a shell.
#include <cmath>
#include <cstring>

#include "tests/vehicle/physics_fixture.h"
#include "vehicle/contact.h"
#include "vehicle/drive_state.h"
#include "vehicle/wheel.h"

namespace kvz::test {
namespace {

class PhysicsBody : public PhysicsTest {};

TEST_F(PhysicsBody, DroppedBoxSettlesWhereTheSpringsCarryItsWeight) {
  for (float stiffness : {50000.0f, 20000.0f}) {
    BoxSpec s;
    s.stiffness = stiffness;
    s.at = Metres(0, 0, 1.5f);  // bottom 1 m above the ground
    auto box = MakeBox(s);
    PhysicsObjectList list;
    ASSERT_EQ(AddPhysicsObject(&list, box.get()), 1);
    Run(list, 300);
    EXPECT_NEAR(box->velocity.z, 0.0f, 1e-3f) << stiffness;
    // The four bottom points carry the weight between them. Their friction anchors keep a little of
    // the impact's height, so the depth is near, not at, m g / (4 k).
    float carried = 0.0f;
    for (int i = 0; i < box->contactCount; ++i) carried += box->contacts[i].force.z;
    EXPECT_NEAR(carried, 100.0f * 9.81f, 5.0f) << stiffness;
    float depth = 100.0f * 9.81f / (4.0f * stiffness);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(box->contacts[i].depth, depth, 0.2f * depth) << stiffness;
      EXPECT_EQ(box->contacts[i].depth, box->contacts[0].depth) << stiffness;
    }
    for (int i = 4; i < 8; ++i) EXPECT_EQ(box->contacts[i].state, kContactFree) << stiffness;
    EXPECT_NEAR(ToMetres(box->position.z), 0.5f - box->contacts[0].depth, 1e-4f) << stiffness;
  }
}

TEST_F(PhysicsBody, ContactSpringDamperAndRateClamp) {
  struct Case {
    const char* what;
    float e, previousDepth;
    float rate;  // expected after the clamp
    uint8_t state;
  };
  const float h = 0.0005f;
  const Case cases[] = {
      {"pressing in slowly", 0.01f, 0.0095f, 1.0f, kContactPressing},
      {"pressing in faster than 4 m/s", 0.01f, 0.0f, 4.0f, kContactPressing},
      {"releasing faster than 4 m/s", 0.01f, 0.02f, -4.0f, kContactReleasing},
  };
  for (const Case& c : cases) {
    PhysicsObject o(1, 1, nullptr);
    o.AllocateShape(1, 0);
    o.stiffness = 50000.0f;
    o.damping = 2000.0f;
    o.friction = 1.0f;
    ContactPoint& p = o.contacts[0];
    p.bodyPosition = Vec3{0, 0, -c.e};
    p.contactKind = 1;
    p.usedNormal = Vec3{0, 0, 1};
    p.usedFriction = 1.0f;
    p.depth = c.previousDepth;
    p.state = kContactPressing;
    p.anchor = Vec3{0, 0, 0};
    ComputeContactForces(o, h);
    EXPECT_FLOAT_EQ(p.force.z, 2000.0f * c.rate + 50000.0f * c.e) << c.what;
    EXPECT_EQ(p.depth, c.e) << c.what;
    EXPECT_EQ(p.state, c.state) << c.what;
    EXPECT_EQ(p.sliding, 0) << c.what;
  }
}

TEST_F(PhysicsBody, FrictionAnchorHoldsSlidesOrFollows) {
  struct Case {
    const char* what;
    float anchorX;   // anchor offset along x from the point
    float e;         // depth
    float damping;
    bool sliding;
    float forceX;    // expected friction force
  };
  // N = k e with k = 1000 (no rate: the depth does not change); limit = N x friction 1.
  const Case cases[] = {
      {"held within the limit", 0.001f, 0.01f, 0.0f, false, 1.0f},
      {"beyond the limit: slides", 0.05f, 0.01f, 0.0f, true, 10.0f},
      {"no normal force: the anchor follows", 0.05f, 0.000001f, 0.0f, false, 0.0f},
  };
  for (const Case& c : cases) {
    PhysicsObject o(1, 1, nullptr);
    o.AllocateShape(1, 0);
    o.stiffness = 1000.0f;
    o.damping = c.damping;
    o.friction = 1.0f;
    ContactPoint& p = o.contacts[0];
    p.bodyPosition = Vec3{0, 0, -c.e};
    p.contactKind = 1;
    p.usedNormal = Vec3{0, 0, 1};
    p.usedFriction = 1.0f;
    p.depth = c.e;
    p.state = kContactPressing;
    p.anchor = Vec3{c.anchorX, 0, 0};
    ComputeContactForces(o, 0.0005f);
    EXPECT_EQ(p.sliding, c.sliding ? 1 : 0) << c.what;
    EXPECT_NEAR(p.force.x, c.forceX, 1e-3f) << c.what;
    if (c.sliding) {
      EXPECT_NEAR(p.anchor.x, 10.0f / 1000.0f, 1e-6f) << c.what;  // the spring at its limit
    }
    if (c.forceX == 0.0f) {
      EXPECT_EQ(p.anchor.x, 0.0f) << c.what;  // on the point
    }
    EXPECT_EQ(p.anchor.z, 0.0f) << c.what;                                    // moved onto the surface
  }
}

TEST_F(PhysicsBody, SofterBodySetsTheSpringAndGetsTheReaction) {
  PhysicsObject other(1, 1, nullptr);
  other.stiffness = 1000.0f;
  other.damping = 10.0f;
  other.predictedPosition = Metres(0, 0, -1);
  PhysicsObject o(1, 1, nullptr);
  o.AllocateShape(1, 0);
  o.stiffness = 50000.0f;
  o.damping = 2000.0f;
  ContactPoint& p = o.contacts[0];
  p.bodyPosition = Vec3{0, 0, -0.01f};
  p.predictedPosition = Metres(1, 0, -0.01f);
  p.contactKind = 1;
  p.usedNormal = Vec3{0, 0, 1};
  p.depth = 0.01f;
  p.hitBody = &other;
  ComputeContactForces(o, 0.0005f);
  EXPECT_FLOAT_EQ(p.force.z, 1000.0f * 0.01f);
  EXPECT_FLOAT_EQ(other.receivedImpulse.z, -0.0005f * p.force.z);
  // The reaction acts at the point, 1 m along x from the other body's origin: it turns it about y.
  EXPECT_GT(other.receivedAngularImpulse.y, 0.0f);
}

TEST_F(PhysicsBody, BlockOnASlopeSticksOrSlidesByTheFrictionLimit) {
  struct Case {
    float degrees, friction;
    bool slides;
  };
  const Case cases[] = {{20, 0.5f, false}, {35, 0.5f, true}, {20, 0.3f, true}, {10, 0.3f, false}};
  for (const Case& c : cases) {
    WorldGround world(100.0f);
    g_world = &world;
    float a = c.degrees * kTwoPi / 360.0f;
    Vec3 n{0, -DSin(a), DCos(a)};
    PlaneObject slope(FixedVec3{}, n, -10 * 65536, -10 * 65536, 10 * 65536, 10 * 65536, nullptr);
    world.AddCollisionObject(&slope);
    BoxSpec s;
    s.friction = c.friction;
    s.rotation = RotationX(a);
    s.at = Metres(0, 0.5f * n.y, 0.5f * n.z);
    auto box = MakeBox(s);
    PhysicsObjectList list;
    AddPhysicsObject(&list, box.get());
    Run(list, 20);  // settles onto its springs
    FixedVec3 start = box->position;
    Run(list, 100);
    float moved = FixedDistance(start, box->position);
    int sliding = 0;
    for (int i = 0; i < box->contactCount; ++i) sliding += box->contacts[i].sliding;
    if (c.slides) {
      EXPECT_GT(moved, 0.3f) << c.degrees << " " << c.friction;
      EXPECT_GT(sliding, 0) << c.degrees << " " << c.friction;
    } else {
      EXPECT_LT(moved, 0.002f) << c.degrees << " " << c.friction;
      EXPECT_EQ(sliding, 0) << c.degrees << " " << c.friction;
    }
    g_world = nullptr;
  }
}

TEST_F(PhysicsBody, SpinningAboutTheCentreOfMassLeavesItInPlace) {
  PhysicsObject o(1, 1, nullptr);
  o.mass = 10.0f;
  o.centreOfMass = Vec3{0.3f, -0.2f, 0.1f};
  o.inertia.SetIdentity();
  o.inverseInertia.SetIdentity();
  o.angularMomentum = Vec3{0.5f, 1.0f, 3.0f};
  Vec3 before;
  Mat3::Transform(o.rotation, o.centreOfMass, before);
  Vec3 w;
  for (int i = 0; i < 2000; ++i) IntegrateMotion(o, 0.0005f, &w);
  Vec3 after;
  Mat3::Transform(o.rotation, o.centreOfMass, after);
  after += o.displacement;
  EXPECT_NEAR(after.x, before.x, 1e-5f);
  EXPECT_NEAR(after.y, before.y, 1e-5f);
  EXPECT_NEAR(after.z, before.z, 1e-5f);
  EXPECT_GT(Vec3Length(o.displacement), 0.1f);  // the origin itself went round
  // Identity inertia: w = L in the world frame, up to the drift of a matrix that is not re-orthonormalised.
  EXPECT_NEAR(w.x, 0.5f, 1e-3f);
  EXPECT_NEAR(w.y, 1.0f, 1e-3f);
  EXPECT_NEAR(w.z, 3.0f, 1e-3f);
}

// Lanes held over the sub-steps follow every turn: the body ends where the plain integration, which
// takes them afresh each sub-step, puts it, bit for bit, through turns too small to count (below 1e-5
// radians), small ones and large ones, also when the angular momentum changes between sub-steps.
TEST_F(PhysicsBody, IntegrationWithHeldLanesMatchesThePlainOne) {
  for (const Vec3 spin : {Vec3{0.001f, -0.002f, 0.01f}, Vec3{0.3f, -0.2f, 0.4f}, Vec3{40.0f, -25.0f, 60.0f}}) {
    PhysicsObject plain(1, 1, nullptr), held(1, 1, nullptr);
    for (PhysicsObject* o : {&plain, &held}) {
      o->mass = 10.0f;
      o->centreOfMass = Vec3{0.3f, -0.2f, 0.1f};
      o->inverseInertia = Mat3{{0.9f, 0.05f, -0.02f, 0.05f, 0.7f, 0.01f, -0.02f, 0.01f, 1.3f}};
      o->rotation = RotationX(0.4f);
      o->velocity = Vec3{3.0f, -1.0f, 0.5f};
      o->angularMomentum = spin;
    }
    MotionLanes lanes;
    PrepareMotionLanes(held, &lanes);
    for (int k = 0; k < 20; ++k) {
      Vec3 a, b;
      IntegrateMotion(plain, 0.0005f, &a);
      IntegrateMotion(held, 0.0005f, &b, &lanes);
      ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << k;
      for (PhysicsObject* o : {&plain, &held}) o->angularMomentum += Vec3{0.01f, 0.02f, -0.03f} * float(k % 3);
    }
    EXPECT_EQ(0, std::memcmp(plain.rotation.m, held.rotation.m, sizeof plain.rotation.m)) << spin.x;
    EXPECT_EQ(0, std::memcmp(&plain.displacement, &held.displacement, sizeof plain.displacement)) << spin.x;
  }
}

// A sub-step turns the body by Mat3::SetAxisRotation about h w by |h w|, w = R I^-1 R^T L, and moves its
// origin so that the centre of mass stays; the prediction of a step turns it the same way by dt w. Both
// copies (SSE2 and AVX), bit for bit, for turns too small to take, tiny ones (sine taken as the angle)
// and large ones, about axes with every sign.
TEST_F(PhysicsBody, TurnsAreTheAxisRotationOfTheAngularVelocity) {
  const bool avx = g_simAvx;
  for (const bool lanes8 : {false, avx}) {
    g_simAvx = lanes8;
    for (const Vec3 spin : {Vec3{0.001f, -0.002f, 0.01f}, Vec3{0.3f, -0.2f, 0.4f}, Vec3{-40.0f, 25.0f, -60.0f},
                            Vec3{0.0f, -300.0f, 0.0f}}) {
      PhysicsObject o(1, 1, nullptr);
      o.mass = 10.0f;
      o.centreOfMass = Vec3{0.3f, -0.2f, 0.1f};
      o.inverseInertia = Mat3{{0.9f, 0.05f, -0.02f, 0.05f, 0.7f, 0.01f, -0.02f, 0.01f, 1.3f}};
      o.rotation = o.predictedRotation = RotationX(0.4f);
      o.velocity = Vec3{3.0f, -1.0f, 0.5f};
      o.angularMomentum = spin;
      const Mat3 start = o.rotation;
      // What the turn by h w does to the start, in the library's scalar operations.
      auto turned = [&](float h, Vec3* w, Mat3* rotation, Vec3* shift) {
        Vec3 local, spun;
        Mat3::TransformTransposed(start, spin, local);
        Mat3::Transform(o.inverseInertia, local, spun);
        Mat3::Transform(start, spun, *w);
        const Vec3 a = h * *w;
        const float turn = std::sqrt(Dot(a, a));
        *rotation = start;
        *shift = Vec3{};
        if (!(turn > 1e-5f)) return;
        Mat3 by;
        by.SetAxisRotation(Vec3{a.x / turn, a.y / turn, a.z / turn}, turn);
        Mat3::Multiply(by, start, *rotation);
        Vec3 before, after;
        Mat3::Transform(start, o.centreOfMass, before);
        Mat3::Transform(*rotation, o.centreOfMass, after);
        *shift = before - after;
      };
      Vec3 w, expectedW, shift;
      Mat3 expected;
      turned(0.0005f, &expectedW, &expected, &shift);
      IntegrateMotion(o, 0.0005f, &w);
      EXPECT_EQ(0, std::memcmp(&w, &expectedW, sizeof w)) << spin.x << " avx " << lanes8;
      EXPECT_EQ(0, std::memcmp(o.rotation.m, expected.m, sizeof expected.m)) << spin.x << " avx " << lanes8;
      const Vec3 moved = Vec3{} + 0.0005f * o.velocity + shift;
      EXPECT_EQ(0, std::memcmp(&o.displacement, &moved, sizeof moved)) << spin.x << " avx " << lanes8;

      o.rotation = start;
      o.FindTrackContacts(0.01f);
      turned(0.01f, &expectedW, &expected, &shift);
      EXPECT_EQ(0, std::memcmp(o.predictedRotation.m, expected.m, sizeof expected.m)) << spin.x << " avx " << lanes8;
    }
  }
  g_simAvx = avx;
}

TEST_F(PhysicsBody, RoundObstaclePushesOutHorizontallyWhateverTheHeight) {
  for (float z : {0.5f, 5.0f}) {
    WorldGround world(100.0f);
    g_world = &world;
    // Reaches 0.1 m into the box; off the axis so that the cast misses the face's diagonal.
    world.AddRoundObstacle(RoundObstacle{RoundEven(0.8f * 65536.0f), RoundEven(0.1f * 65536.0f), 40});
    BoxSpec s;
    s.at = Metres(0, 0, z);
    auto box = MakeBox(s);
    box->FindTrackContacts(0.01f);
    // Out along the face's normal: N = dt k p = 0.01 x 50000 x 0.1 on 100 kg.
    EXPECT_NEAR(box->velocity.x, -0.5f, 0.02f) << z;
    EXPECT_EQ(box->velocity.y, 0.0f) << z;
    EXPECT_EQ(box->velocity.z, 0.0f) << z;
    g_world = nullptr;
  }
  // Out of reach: nothing happens.
  WorldGround world(100.0f);
  g_world = &world;
  world.AddRoundObstacle(RoundObstacle{RoundEven(1.0f * 65536.0f), RoundEven(0.1f * 65536.0f), 40});
  BoxSpec s;
  auto box = MakeBox(s);
  box->FindTrackContacts(0.01f);
  EXPECT_EQ(box->velocity, Vec3{});
}

TEST_F(PhysicsBody, ReceivedImpulsesActAboutTheCentreOfMass) {
  BoxSpec s;
  auto box = MakeBox(s);
  box->centreOfMass = Vec3{0, 0, -0.2f};
  box->receivedImpulse = Vec3{10, 0, 0};
  box->receivedAngularImpulse = Vec3{0, 3, 0};
  box->FindTrackContacts(0.01f);
  EXPECT_FLOAT_EQ(box->velocity.x, 10.0f / box->mass);
  // About the centre of mass: 3 + (10, 0, 0) x (0, 0, -0.2) = 3 + 2 about y.
  EXPECT_FLOAT_EQ(box->angularMomentum.y, 5.0f);
  EXPECT_EQ(box->receivedImpulse, Vec3{});
  EXPECT_EQ(box->receivedAngularImpulse, Vec3{});
}

TEST_F(PhysicsBody, CommitMoveCarriesAnchorsAlong) {
  BoxSpec s;
  auto box = MakeBox(s);
  box->displacement = Vec3{0.5f, -0.25f, 0.00001f};
  box->contacts[0].anchor = Vec3{1, 1, 1};
  box->contacts[0].contact = Vec3{2, 2, 2};
  box->CommitMove();
  EXPECT_EQ(box->position, (FixedVec3{32768, -16384, 1}));
  EXPECT_EQ(box->contacts[0].anchor, (Vec3{0.5f, 1.25f, 1 - 0.00001f}));
  EXPECT_EQ(box->contacts[0].contact, (Vec3{1.5f, 2.25f, 2 - 0.00001f}));
}

// A point with nothing under it stays free the whole step; its anchor must still end the step on the
// point, where the friction spring starts from once it touches.
TEST_F(PhysicsBody, FreePointsAnchorsEndTheStepOnThePoints) {
  BoxSpec s;
  s.at = Metres(0, 0, 20.0f);
  auto box = MakeBox(s);
  box->velocity = Vec3{10.0f, -5.0f, 0.0f};
  box->angularMomentum = Vec3{0.0f, 0.0f, 40.0f};
  PhysicsObjectList list;
  ASSERT_EQ(AddPhysicsObject(&list, box.get()), 1);
  Run(list, 3);
  ASSERT_GT(std::fabs(box->velocity.x), 1.0f);
  for (int i = 0; i < box->contactCount; ++i) {
    const ContactPoint& p = box->contacts[i];
    ASSERT_EQ(p.contactKind, 0) << i;
    Vec3 at;
    Mat3::Transform(box->rotation, p.bodyPosition, at);
    EXPECT_EQ(p.state, kContactFree) << i;
    EXPECT_NEAR(p.anchor.x, at.x, 1e-5f) << i;
    EXPECT_NEAR(p.anchor.y, at.y, 1e-5f) << i;
    EXPECT_NEAR(p.anchor.z, at.z, 1e-5f) << i;
  }
}

// Predicted points are rounded to 16.16 half away from zero, and a point too far to fit gets INT32_MIN;
// six points, so that a group of four and a part-filled one both show it.
TEST_F(PhysicsBody, PlacedPointsRoundHalvesAwayFromZero) {
  PhysicsObject o(1, 1, nullptr);
  o.AllocateShape(6, 0);
  const float k = 1.0f / 65536.0f;
  const Vec3 at[6] = {{2.5f * k, -2.5f * k, 3.5f * k}, {-3.5f * k, 0.25f * k, -0.75f * k}, {40000.0f, 1.0f, -1.0f},
                      {0.0f, -0.0f, 7.49f * k},        {-40000.0f, 0.5f, 2.0f},             {1.5f * k, -1.5f * k, 0.0f}};
  const FixedVec3 rounded[6] = {{3, -3, 4}, {-4, 0, -1}, {INT32_MIN, 65536, -65536},
                                {0, 0, 7},  {INT32_MIN, 32768, 131072}, {2, -2, 0}};
  for (int i = 0; i < 6; ++i) o.contacts[i].bodyPosition = at[i];
  o.centreOfMass = Vec3{0.0f, -0.5f * k, 0.0f};  // rounds to -1 unit
  Mat3 identity;
  identity.SetIdentity();
  const FixedVec3 position{1000, -70, 30};
  PlaceBody(o, position, identity);
  for (int i = 0; i < 6; ++i) {
    const FixedVec3& r = rounded[i];
    const ContactPoint& p = o.contacts[i];
    EXPECT_EQ(p.predictedPosition, (FixedVec3{r.x + position.x, r.y + position.y, r.z + position.z})) << i;
    EXPECT_EQ(p.spoke, (FixedVec3{r.x, r.y + 1, r.z})) << i;
  }
}

// Small bodies step their points side by side, bodies with many points one point at a time: both ways
// must move a body the same to the bit, in the SSE2 copy of the lanes and in the AVX one. The second box
// carries 57 extra points at its centre, which never touch, so only the way it is stepped differs. It
// lands spinning and sliding, faster than the damping's rate limit: springs hold, slide and let go.
TEST_F(PhysicsBody, ManyPointsStepLikeFew) {
  const bool avx = g_simAvx;
  for (const bool lanes8 : {false, avx}) {
    g_simAvx = lanes8;
    SCOPED_TRACE(lanes8 ? "avx" : "sse2");
    BoxSpec s;
    s.at = Metres(0.0f, 0.0f, 2.5f);  // lands faster than the springs' damping rate limit
    s.rotation = RotationX(0.3f);
    s.friction = 0.4f;
    auto few = MakeBox(s);
    auto many = std::make_unique<PhysicsObject>(1, 1, nullptr);
    many->AllocateShape(65, 12);
    for (int i = 0; i < 8; ++i) many->contacts[i].bodyPosition = few->contacts[i].bodyPosition;
    for (int i = 8; i < 65; ++i) many->contacts[i].bodyPosition = few->centreOfMass;
    for (int f = 0; f < 12; ++f) {
      many->faces[f].localNormal = few->faces[f].localNormal;
      for (int k = 0; k < 3; ++k) many->faces[f].corners[k] = &many->contacts[few->faces[f].corners[k] - few->contacts];
    }
    many->stiffness = few->stiffness;
    many->damping = few->damping;
    many->friction = few->friction;
    many->mass = few->mass;
    many->centreOfMass = few->centreOfMass;
    many->inertia = few->inertia;
    many->inverseInertia = few->inverseInertia;
    many->radius = few->radius;
    ComputeExtents(*many);
    ResetMotion(*many);
    PlaceBody(*many, s.at, s.rotation);
    for (PhysicsObject* o : {few.get(), many.get()}) {
      o->velocity = Vec3{3.0f, -1.0f, 0.0f};
      o->angularMomentum = Vec3{2.0f, -5.0f, 9.0f};
    }
    PhysicsObjectList a, b;
    ASSERT_EQ(AddPhysicsObject(&a, few.get()), 1);
    ASSERT_EQ(AddPhysicsObject(&b, many.get()), 1);
    int slid = 0;
    for (int step = 0; step < 300; ++step) {
      Run(a, 1);
      Run(b, 1);
      ASSERT_EQ(few->position, many->position) << step;
      for (int k = 0; k < 9; ++k) ASSERT_EQ(FloatBits(few->rotation.m[k]), FloatBits(many->rotation.m[k])) << step;
      ASSERT_EQ(few->velocity, many->velocity) << step;
      ASSERT_EQ(few->angularMomentum, many->angularMomentum) << step;
      for (int i = 0; i < 8; ++i) {
        const ContactPoint &p = few->contacts[i], &q = many->contacts[i];
        ASSERT_EQ(p.force, q.force) << step << " " << i;
        ASSERT_EQ(p.anchor, q.anchor) << step << " " << i;
        ASSERT_EQ(p.state, q.state) << step << " " << i;
        ASSERT_EQ(p.sliding, q.sliding) << step << " " << i;
        slid += p.sliding;
      }
    }
    EXPECT_GT(slid, 0);
    EXPECT_LT(few->position.z, 40000);  // it landed
  }
  g_simAvx = avx;
}

// What a step leaves as the body's whole force is its last sub-step's: the drag, the forces of the points
// still in contact, in their order, and the weight. The box lands sliding, so the forces change from one
// sub-step to the next.
TEST_F(PhysicsBody, TheWholeForceIsTheLastSubSteps) {
  const bool avx = g_simAvx;
  for (const bool lanes8 : {false, avx}) {
    g_simAvx = lanes8;
    BoxSpec s;
    s.at = Metres(0.0f, 0.0f, 0.6f);
    s.friction = 0.4f;
    auto box = MakeBox(s);
    box->velocity = Vec3{3.0f, 0.0f, -1.0f};
    PhysicsObjectList list;
    ASSERT_EQ(AddPhysicsObject(&list, box.get()), 1);
    int pressed = 0;
    for (int step = 0; step < 40; ++step) {
      const Vec3 v = box->velocity;
      Run(list, 1);
      Vec3 f = -std::sqrt(Dot(v, v)) * v;
      for (int i = 0; i < box->contactCount; ++i) {
        if (box->contacts[i].state == kContactFree) continue;
        f += box->contacts[i].force;
        ++pressed;
      }
      f += Vec3{0.0f, 0.0f, box->mass * kDefaultGravity};
      ASSERT_EQ(box->force, f) << "step " << step << (lanes8 ? " avx" : " sse2");
    }
    EXPECT_GT(pressed, 0);
  }
  g_simAvx = avx;
}

TEST_F(PhysicsBody, ShellMassOfACube) {
  // A thin cube shell of side 1 and mass M: inertia 5/18 M about every axis through its centre,
  // wherever the cube sits in the body frame.
  for (float offset : {0.0f, 2.0f}) {
    PhysicsObject o(1, 1, nullptr);
    MakeBoxShape(o, 1, 1, 1);
    for (int i = 0; i < 8; ++i) o.contacts[i].bodyPosition += Vec3{offset, offset * 0.5f, -offset};
    ComputeShellMass(o, 2.0f);
    EXPECT_FLOAT_EQ(o.mass, 12.0f);
    EXPECT_NEAR(o.centreOfMass.x, offset, 1e-5f);
    EXPECT_NEAR(o.centreOfMass.y, offset * 0.5f, 1e-5f);
    EXPECT_NEAR(o.centreOfMass.z, -offset, 1e-5f);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(o.inertia.At(r, c), r == c ? 5.0f / 18.0f * 12.0f : 0.0f, 1e-4f) << offset << r << c;
        EXPECT_NEAR(o.inverseInertia.At(r, c), r == c ? 18.0f / 60.0f : 0.0f, 1e-4f) << offset << r << c;
      }
    Vec3 far{offset + 0.5f, offset * 0.5f + 0.5f, -offset - 0.5f};
    EXPECT_FLOAT_EQ(o.radius, Vec3Length(far));
  }
}

TEST_F(PhysicsBody, ResetMotionClearsAndTurnsFaceNormals) {
  BoxSpec s;
  s.rotation = RotationX(kTwoPi / 4.0f);
  auto box = MakeBox(s);
  box->velocity = Vec3{1, 2, 3};
  box->restCount = 5;
  box->touched = 1;
  box->contacts[0].depth = 0.3f;
  box->contacts[0].state = kContactPressing;
  ResetMotion(*box);
  EXPECT_EQ(box->velocity, Vec3{});
  EXPECT_EQ(box->restCount, 0);
  EXPECT_EQ(box->touched, 0);
  EXPECT_EQ(box->solid, 1);
  EXPECT_EQ(box->contacts[0].depth, 0.0f);
  EXPECT_EQ(box->contacts[0].state, 0);
  EXPECT_NE(box->contacts[0].bodyPosition, Vec3{});
  for (int f = 0; f < box->faceCount; ++f) {
    Vec3 turned;
    Mat3::Transform(box->rotation, box->faces[f].localNormal, turned);
    EXPECT_EQ(box->faces[f].normal, turned);
  }
}

// The body and car steps read some vectors four floats wide, the fourth being the next member: each must
// have one after it inside its record, or the read would leave the record.
TEST_F(PhysicsBody, VectorsReadFourWideHaveAMemberAfterThem) {
  auto inside = [](const auto& record, const auto& v) {
    return reinterpret_cast<const char*>(&v) + 4 * sizeof(float) <=
           reinterpret_cast<const char*>(&record) + sizeof(record);
  };
  PhysicsObject o(1, 1, nullptr);
  EXPECT_TRUE(inside(o, o.displacement) && inside(o, o.velocity) && inside(o, o.angularMomentum));
  const CarDrive d{};
  EXPECT_TRUE(inside(d, d.aeroForce) && inside(d, d.aeroTorque) && inside(d, d.smoothedForce) &&
              inside(d, d.worldCrankAxis));
  const Wheel w{};
  EXPECT_TRUE(inside(w, w.force) && inside(w, w.patchPoint) && inside(w, w.prevPatchPoint) && inside(w, w.centre) &&
              inside(w, w.rimAnchor) && inside(w, w.dragAnchor));
  const ContactPoint c{};
  EXPECT_TRUE(inside(c, c.bodyPosition) && inside(c, c.force) && inside(c, c.anchor) && inside(c, c.contact));
  const ContactFace f{};
  EXPECT_TRUE(inside(f, f.localNormal));
}

}  // namespace
}  // namespace kvz::test
