// Rigid bodies and body-state snapshots.
#include "tests/vehicle/physics_fixture.h"
#include "vehicle/rigid_body.h"

namespace kvz::test {
namespace {

TEST(PhysicsRigid, NewRigidBodyIsAnAwakeDynamicBodyOfEightPoints) {
  RigidBody body;
  const PhysicsObject& base = body;
  EXPECT_EQ(base.GetKind(), kPhysicsRigidBody);
  EXPECT_EQ(body.dynamic, 1);
  EXPECT_EQ(body.awake, 1);
  EXPECT_EQ(body.owner, nullptr);
  EXPECT_EQ(body.stiffness, 18000.0f);
  EXPECT_EQ(body.friction, 0.5f);
  EXPECT_EQ(body.damping, 250.0f);
  ASSERT_EQ(body.contactCount, kRigidBodyContacts);
  EXPECT_EQ(body.faceCount, 0);
  EXPECT_EQ(body.faces, nullptr);
  EXPECT_EQ(body.contacts[7].hitFraction, 0);
  EXPECT_EQ(body.mass, 0.0f);
}

// A set of bodies with given rotations about z (radians) and positions in 16.16.
void Fill(BodyPartSet& set, const std::vector<std::pair<float, FixedVec3>>& poses) {
  set.count = static_cast<int32_t>(poses.size());
  set.bodies = new RigidBody[poses.size()];
  for (size_t i = 0; i < poses.size(); ++i) {
    set.bodies[i].rotation.SetRotationZ(poses[i].first);
    set.bodies[i].position = poses[i].second;
  }
}

TEST(PhysicsRigid, SnapshotsSaveRestoreAndBlend) {
  BodyPartSet set;
  Fill(set, {{0.0f, FixedVec3{0, 0, 0}}, {0.5f, FixedVec3{100000, -3, 65536 * 30000}}});
  std::unique_ptr<BodyState[]> a = SaveBodyStates(set);
  EXPECT_EQ(a[0].rotation.m[0], 65536);
  EXPECT_EQ(a[1].position.z, 65536 * 30000);
  FixedMat3 expected;
  Mat3::ToFixed(set.bodies[1].rotation, expected);
  EXPECT_EQ(a[1].rotation, expected);

  // Second pose: a half turn and moved.
  set.bodies[0].rotation.SetRotationZ(kTwoPi / 2.0f);
  set.bodies[0].position = FixedVec3{65536, 2, -5};
  set.bodies[1].position = FixedVec3{100003, -4, 65536 * 30000 + 1};
  std::unique_ptr<BodyState[]> b = SaveBodyStates(set);

  RestoreBodyStates(set, a.get());
  EXPECT_EQ(set.bodies[0].position, (FixedVec3{0, 0, 0}));
  EXPECT_EQ(set.bodies[0].rotation.m[0], 1.0f);

  LerpBodyStates(set, a.get(), b.get(), 0.0f);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(set.bodies[i].position, a[i].position) << i;  // exact even far from the origin
    FixedMat3 back;
    Mat3::ToFixed(set.bodies[i].rotation, back);
    EXPECT_EQ(back, a[i].rotation) << i;
  }
  LerpBodyStates(set, a.get(), b.get(), 1.0f);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(set.bodies[i].position, b[i].position) << i;

  LerpBodyStates(set, a.get(), b.get(), 0.5f);
  // Halves round away from zero; the rotation between identity and a half turn is used as it is,
  // though it squashes everything to nothing along x and y.
  EXPECT_EQ(set.bodies[0].position, (FixedVec3{32768, 1, -3}));
  EXPECT_EQ(set.bodies[1].position, (FixedVec3{100002, -4, 65536 * 30000 + 1}));
  EXPECT_NEAR(set.bodies[0].rotation.m[0], 0.0f, 1e-6f);
  EXPECT_NEAR(set.bodies[0].rotation.m[4], 0.0f, 1e-6f);
  EXPECT_EQ(set.bodies[0].rotation.m[8], 1.0f);
}

TEST(PhysicsRigid, EmptySetSavesNothingAndChangesNothing) {
  BodyPartSet set;
  std::unique_ptr<BodyState[]> states = SaveBodyStates(set);
  EXPECT_NE(states.get(), nullptr);
  RestoreBodyStates(set, states.get());
  LerpBodyStates(set, states.get(), states.get(), 0.5f);
  EXPECT_EQ(set.count, 0);
}

TEST(PhysicsRigid, RigidBodyFallsAndRestsOnItsPoints) {
  // No faces of its own, but its eight points find the ground like any body.
  RigidBody body;
  std::vector<Vec3> corners = BoxCorners(0.4f, 0.3f, 0.2f);
  for (int i = 0; i < 8; ++i) body.contacts[i].bodyPosition = corners[i];
  body.mass = 5.0f;
  body.inertia.SetIdentity();
  body.inertia.m[0] = body.inertia.m[4] = body.inertia.m[8] = 0.1f;
  Mat3::Invert(body.inertia, body.inverseInertia);
  body.radius = Vec3Length(corners[7]);
  ComputeExtents(body);
  ResetMotion(body);
  PlaceBody(body, Metres(0, 0, 1), Identity());
  PhysicsObjectList list;
  AddPhysicsObject(&list, &body);
  SetActiveObjectList(&list);
  for (int i = 0; i < 300; ++i) StepWorld(&list, 0);
  ClearActiveObjectList();
  // Depth of four points carrying 5 kg on 18000 N/m: about 0.7 mm.
  EXPECT_NEAR(ToMetres(body.position.z), 0.1f - 5.0f * 9.81f / (4.0f * 18000.0f), 5e-4f);
  EXPECT_EQ(list.count, 1);  // no owner: never taken out
}

}  // namespace
}  // namespace kvz::test
