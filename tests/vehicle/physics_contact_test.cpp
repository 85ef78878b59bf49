// Contact points: ray casts against faces and the ground, contact records, separating tests and the
// collision pass's choice between track objects and the ground plane.
#include "tests/vehicle/physics_fixture.h"

namespace kvz::test {
namespace {

// A body made of one big triangle in the plane z = 0 with its normal up, corners
// (-50, -50), (50, -50), (-50, 50) metres, and optionally a second face.
struct Plate {
  PhysicsObject body{1, 1, nullptr};
  // Six points are allocated whatever the face count, so with one face the lower three belong to
  // no face. Each face takes the next three points as its corners, so a second face lies at z =
  // -0.1, parallel to the first.
  explicit Plate(int faces = 1) {
    body.AllocateShape(6, faces);
    const float corners[6][3] = {{-50, -50, 0}, {50, -50, 0}, {-50, 50, 0}, {-50, -50, -0.1f}, {50, -50, -0.1f}, {-50, 50, -0.1f}};
    // The plate is never placed by PlaceBody. The test writes the predicted corner positions and
    // the turned face normals by hand, as the casts read them.
    for (int i = 0; i < 6; ++i) body.contacts[i].predictedPosition = Metres(corners[i][0], corners[i][1], corners[i][2]);
    for (int f = 0; f < faces; ++f) {
      body.faces[f].normal = Vec3{0, 0, 1};
      for (int k = 0; k < 3; ++k) body.faces[f].corners[k] = &body.contacts[f * 3 + k];
    }
  }
};

// The ray is a spoke that ends at the origin given here, so its start is origin - ray. The
// fraction is the share of the spoke beyond the face in 1/65536: ending at z = -0.25 with a 1 m
// spoke gives 0.25 x 65536 = 16384, and 20 m of 40 m gives 32768.
TEST(PhysicsContact, CastAgainstFacesTable) {
  struct Case {
    const char* what;
    FixedVec3 origin, ray;
    int32_t fraction;  // 0: no hit
  };
  // The refusals mark the limits of a hit. The long edge is the line x + y = 0, and a point on it
  // counts as outside. The spoke along the face does cross it, but drops just 59 units over 65536,
  // too flat to give a usable crossing. In the last miss the start is at -1.5 + 1 = -0.5, so the
  // spoke never passes through the face.
  const Case cases[] = {
      {"inside, a quarter of the spoke beyond", Metres(-0.2f, -0.3f, -0.25f), Metres(0, 0, -1), 16384},
      {"exactly on the long edge", Metres(0.5f, -0.5f, -0.25f), Metres(0, 0, -1), 0},
      {"outside the triangle", Metres(30, 30, -0.25f), Metres(0, 0, -1), 0},
      {"running along the face", Metres(-0.2f, -0.3f, -0.0004f), FixedVec3{65536, 0, -59}, 0},
      {"end still in front of the face", Metres(-0.2f, -0.3f, 0.1f), Metres(0, 0, -1), 0},
      {"start already behind the face", Metres(-0.2f, -0.3f, -1.5f), Metres(0, 0, -1), 0},
      {"twenty metres deep: no 32-bit overflow", Metres(-0.2f, -0.3f, -20), Metres(0, 0, -40), 32768},
  };
  for (const Case& c : cases) {
    Plate plate;
    // A fresh record per case matters because a cast replaces a hit only with a deeper one, so a
    // fraction left by the previous case could hide this one's result.
    ContactPoint record;
    plate.body.CastAgainstFaces(c.origin, c.ray, record);
    EXPECT_EQ(record.hitFraction, c.fraction) << c.what;
    if (c.fraction) {
      EXPECT_EQ(record.hitBody, &plate.body) << c.what;
      EXPECT_EQ(record.hitPoint.z, 0) << c.what;
      // The spokes that hit are vertical, so the crossing keeps the origin's x and only z moves up
      // to the face.
      EXPECT_EQ(record.hitPoint.x, c.origin.x) << c.what;
      EXPECT_EQ(record.hitNormal, (Vec3{0, 0, 1})) << c.what;
    } else {
      // A miss must leave the record alone, since the same record is offered to one face after
      // another.
      EXPECT_EQ(record.hitBody, nullptr) << c.what;
    }
  }
}

TEST(PhysicsContact, DeepestCrossingWinsAndTiesKeepTheFirst) {
  // Faces at z = 0 and z = -0.1: the crossing at z = 0 lies deeper along the spoke, in either order.
  for (int order = 0; order < 2; ++order) {
    Plate plate(2);
    // Swapping whole faces takes their corner pointers along, so the geometry stays and only the
    // visiting order changes. The lower face alone would give (0.25 - 0.1) x 65536, about 9830,
    // which must lose to 16384 both ways.
    if (order) std::swap(plate.body.faces[0], plate.body.faces[1]);
    ContactPoint record;
    plate.body.CastAgainstFaces(Metres(-0.2f, -0.3f, -0.25f), Metres(0, 0, -1), record);
    EXPECT_EQ(record.hitPoint.z, 0) << order;
    EXPECT_EQ(record.hitFraction, 16384) << order;
  }
  Plate plate;
  ContactPoint record;
  record.hitFraction = 16384;  // an equal earlier hit is kept
  plate.body.CastAgainstFaces(Metres(-0.2f, -0.3f, -0.25f), Metres(0, 0, -1), record);
  // The fraction would read 16384 whether or not the record was rewritten; the body pointer still
  // being null is what shows that the tie left it alone.
  EXPECT_EQ(record.hitBody, nullptr);
}

// The ground follows the same rules as a face: the plane z = 0 must lie between the point and the
// start of its spoke, and the fraction is z / spoke.z. At -1.5 with a 1 m spoke the start is at
// -0.5, already under the ground, so there is no hit. An earlier hit of 20000 beats the 16384
// found here.
TEST(PhysicsContact, HitGroundPlaneTable) {
  struct Case {
    const char* what;
    float z, spokeZ;
    int32_t before, after;
  };
  const Case cases[] = {
      {"a quarter below", -0.25f, -1, 0, 16384},
      {"above the ground", 0.1f, -1, 0, 0},
      {"centre of mass below the ground too", -1.5f, -1, 0, 0},
      {"spoke nearly flat", -0.0004f, -0.0009f, 0, 0},
      {"twenty metres deep", -20, -40, 0, 32768},
      {"a deeper hit is kept", -0.25f, -1, 20000, 20000},
  };
  for (const Case& c : cases) {
    ContactPoint p;
    p.predictedPosition = Metres(3, 4, c.z);
    p.spoke = Metres(0, 0, c.spokeZ);
    p.hitFraction = c.before;
    p.HitGroundPlane();
    EXPECT_EQ(p.hitFraction, c.after) << c.what;
    // The hit point and normal are checked only where the fraction changed, because otherwise the
    // ground wrote nothing.
    if (c.after != c.before) {
      EXPECT_EQ(p.hitPoint, Metres(3, 4, 0)) << c.what;
      EXPECT_EQ(p.hitNormal, (Vec3{0, 0, 1})) << c.what;
    }
  }
}

class PhysicsProcess : public PhysicsTest {};

TEST_F(PhysicsProcess, ContactKindsBlendStartsAndTouchedFlags) {
  PhysicsObject o(1, 1, nullptr);
  o.AllocateShape(5, 0);
  o.position = Metres(1, 2, 3);
  PhysicsObject other(1, 0, nullptr);
  PhysicsObject sleeper(1, 0, nullptr);
  // The two surfaces differ in their first field alone: non-zero gives contact kind 2, zero gives
  // kind 1.
  SurfaceMaterial kerb{1, 0}, road{0, 0};

  o.contacts[1].hitFraction = 100;  // new contact on a flagged surface
  o.contacts[1].hitSurface = &kerb;
  o.contacts[1].hitPoint = Metres(1.5f, 2, 3);
  o.contacts[2].hitFraction = 100;  // continuing contact
  o.contacts[2].hitSurface = &road;
  // The state left from the last step is what makes this contact a continuing one. Its old
  // contact, normal and friction then move to the previous values, so the sub-steps can blend from
  // them to the new hit.
  o.contacts[2].state = kContactPressing;
  o.contacts[2].contact = Vec3{5, 5, 5};
  o.contacts[2].normal = Vec3{0, 1, 0};
  o.contacts[2].frictionFactor = 0.5f;
  o.contacts[2].hitPoint = Metres(1, 2, 2);
  o.contacts[2].hitNormal = Vec3{0, 0, 1};
  o.contacts[3].hitFraction = 100;  // another body
  o.contacts[3].hitBody = &other;
  o.contacts[0].contactKind = 1;  // stale kind, no hit now
  o.ProcessContacts();

  EXPECT_EQ(o.contacts[0].contactKind, 0);
  EXPECT_EQ(o.contacts[1].contactKind, 2);
  // Contacts are kept in metres relative to the body's position: (1.5, 2, 3) - (1, 2, 3) = (0.5,
  // 0, 0).
  EXPECT_EQ(o.contacts[1].contact, (Vec3{0.5f, 0, 0}));
  EXPECT_EQ(o.contacts[1].previousContact, o.contacts[1].contact);  // no blend in from elsewhere
  EXPECT_EQ(o.contacts[2].contactKind, 1);
  EXPECT_EQ(o.contacts[2].previousContact, (Vec3{5, 5, 5}));
  EXPECT_EQ(o.contacts[2].previousNormal, (Vec3{0, 1, 0}));
  EXPECT_EQ(o.contacts[2].contact, (Vec3{0, 0, -1}));
  EXPECT_EQ(o.contacts[2].previousFriction, 0.5f);
  EXPECT_EQ(o.contacts[2].frictionFactor, 1.0f);
  EXPECT_EQ(o.contacts[3].contactKind, 1);
  EXPECT_EQ(o.touched, 1);
  // One awake body of the two is enough to mark both as touched, including the sleeping one that
  // was hit.
  EXPECT_EQ(other.touched, 1);

  // Neither body awake: a plain contact, nobody touched.
  PhysicsObject resting(1, 0, nullptr);
  resting.AllocateShape(1, 0);
  resting.contacts[0].hitFraction = 100;
  resting.contacts[0].hitBody = &sleeper;
  resting.ProcessContacts();
  EXPECT_EQ(resting.contacts[0].contactKind, 1);
  EXPECT_EQ(resting.touched, 0);
  EXPECT_EQ(sleeper.touched, 0);
}

int g_invalidations = 0;
int g_lastReason = 0;
// Reporting a running hot lap leaves the number of wall points as the only thing that decides
// whether the lap is spoiled.
bool HotLap() { return true; }
void Invalidate(int reason) {
  ++g_invalidations;
  g_lastReason = reason;
}

TEST_F(PhysicsProcess, MoreThanTwoWallPointsSpoilTheHotLap) {
  g_worldStepHooks.hotLapRunning = HotLap;
  g_worldStepHooks.invalidateHotLap = Invalidate;
  // The second field alone tells the wall from the road here, 10 against 1.
  SurfaceMaterial wall{0, 10}, road{0, 1};
  for (int walls : {2, 3}) {
    g_invalidations = 0;
    PhysicsObject o(1, 1, nullptr);
    o.AllocateShape(4, 0);
    for (int i = 0; i < 4; ++i) {
      o.contacts[i].hitFraction = 10;
      o.contacts[i].hitSurface = i < walls ? &wall : &road;
    }
    o.ProcessContacts();
    // Three wall points give one call, not one per point, and two give none.
    EXPECT_EQ(g_invalidations, walls > 2 ? 1 : 0) << walls;
  }
  EXPECT_EQ(g_lastReason, 1);
}

class KindOneBody : public PhysicsObject {
 public:
  KindOneBody() : PhysicsObject(1, 1, nullptr) {}
  int GetKind() const override { return kPhysicsCar; }
};

int g_lessonEvents = 0;
void LessonEvent() { ++g_lessonEvents; }

// The event needs a current car, and the lesson car must be one of the two that collide, on either
// side. Both bodies report the car kind, so the cases vary nothing but the two global pointers.
TEST_F(PhysicsProcess, CollisionWithTheLessonCarRunsTheLessonEvent) {
  g_worldStepHooks.lessonCollision = LessonEvent;
  KindOneBody stepped, hit, lesson;
  struct Case {
    const char* what;
    PhysicsObject* lessonCar;
    PhysicsObject* current;
    int events;
  };
  const Case cases[] = {
      {"the hit car is the lesson car", &hit, &stepped, 1},
      {"the car being stepped is the lesson car", &stepped, &stepped, 1},
      {"neither is", &lesson, &stepped, 0},
      {"no current car", &hit, nullptr, 0},
  };
  for (const Case& c : cases) {
    g_lessonEvents = 0;
    g_lessonCar = c.lessonCar;
    g_currentCar = c.current;
    stepped.AllocateShape(1, 0);
    stepped.contacts[0].hitFraction = 100;
    stepped.contacts[0].hitBody = &hit;
    stepped.ProcessContacts();
    EXPECT_EQ(g_lessonEvents, c.events) << c.what;
  }
  // Both globals point at locals of this test and must be cleared before those are destroyed.
  g_lessonCar = nullptr;
  g_currentCar = nullptr;
}

// One call tests the second body against the face directions of the first, so a true result proves
// nothing alone. MayTouch needs both directions to say true, which makes its answer independent of
// the argument order.
TEST_F(PhysicsProcess, MayOverlapIsOneSidedAndBothSidesAreNeeded) {
  BoxSpec bar;
  bar.sx = 4.0f;
  bar.sy = 0.2f;
  auto a = MakeBox(bar);
  BoxSpec diamond;
  diamond.at = Metres(0, 0.85f, 0);
  diamond.rotation.SetRotationZ(kTwoPi / 8.0f);
  auto b = MakeBox(diamond);
  // All of the diamond lies beyond the bar's long side, but the bar reaches past the diamond's corners.
  EXPECT_FALSE(PhysicsObject::MayOverlap(*a, *b));
  EXPECT_TRUE(PhysicsObject::MayOverlap(*b, *a));
  EXPECT_FALSE(MayTouch(*a, *b));
  EXPECT_FALSE(MayTouch(*b, *a));
  b->predictedPosition = Metres(0, 0.6f, 0);  // the corner now dips into the bar
  // Setting the predicted position does not move the corner points; PlaceBody does, and the
  // separating test needs them at the new place.
  PlaceBody(*b, b->predictedPosition, diamond.rotation);
  EXPECT_TRUE(MayTouch(*a, *b));
  // Here the points stay where they overlapped a moment ago, so the false answer comes from the
  // distance between the bodies and not from their faces.
  b->predictedPosition = Metres(0, 0.6f, 3);  // too far apart for the radii
  EXPECT_FALSE(MayTouch(*a, *b));
}

// The distance is judged one second ahead against the sum of the radii: 3 m closing at 2 m/s
// leaves 1, within 1 + 1, while standing still leaves 3. The 80 m limit comes first, as 81 m at
// 100 m/s would otherwise count as near.
TEST_F(PhysicsProcess, IsNearPointTable) {
  struct Case {
    const char* what;
    float px, vx, radius;
    int32_t r;
    bool near;
  };
  const Case cases[] = {
      {"within a metre whatever the radii", 0.9f, 0, 0, 0, true},
      {"beyond 80 m", 81, 100, 50, 50, false},
      {"standing off", 3, 0, 1, 1, false},
      {"coming within reach in a second", 3, 2, 1, 1, true},
      {"moving away", 3, -2, 1, 1, false},
      {"reach of the other radius", 2.5f, 0, 1, 2, true},
  };
  for (const Case& c : cases) {
    PhysicsObject o(1, 1, nullptr);
    o.position = Metres(10, 20, 0);
    o.velocity = Vec3{c.vx, 0, 0};
    o.radius = c.radius;
    FixedVec3 p = Metres(10 + c.px, 20, 0);
    // The point is in 16.16 units but the other radius is in whole metres.
    EXPECT_EQ(o.IsNearPoint(p.x, p.y, c.r), c.near) << c.what;
  }
}

// A track object whose shape never comes near anything.
class FarObject : public GroundObject {
 public:
  // Bounds of 1000 m each way put the object in the grid cells under the box, so it is found there
  // although IsNear then turns it down.
  FarObject() {
    minX = minY = -1000 * 65536;
    maxX = maxY = 1000 * 65536;
  }
  bool IsNear(int32_t, int32_t, int32_t) const override { return false; }
  void FindContact(const FixedVec3&, const FixedVec3&, ContactPoint&, BumpState*, void*, void*) const override {}
};

// What matters is whether the cells hold an object, not whether it is hit: a listed object that is
// not near still keeps the ground plane out, and the box finds nothing at all.
TEST_F(PhysicsProcess, CollisionPassUsesTheGroundOnlyWhereNoTrackObjectIs) {
  enum Setup { kNoWorld, kEmptyGrid, kObjectNotNear, kSlope };
  struct Case {
    const char* what;
    Setup setup;
    int hits;     // bottom points that found a hit
    int kind;     // their contact kind
  };
  const Case cases[] = {
      {"no world: the ground plane", kNoWorld, 4, 1},
      {"nothing in the cells: the ground plane", kEmptyGrid, 4, 1},
      {"an object that is not near: no ground", kObjectNotNear, 0, 0},
      {"a flagged flat plane at 0.1 m", kSlope, 4, 2},
  };
  for (const Case& c : cases) {
    WorldGround world(100.0f);
    FarObject far;
    SurfaceMaterial flagged{1, 0};
    PlaneObject plane(Metres(0, 0, 0.1f), Vec3{0, 0, 1}, -65536 * 10, -65536 * 10, 65536 * 10, 65536 * 10, &flagged);
    // Without a world the pointer stays null from the reset at the end of the previous case.
    if (c.setup != kNoWorld) g_world = &world;
    if (c.setup == kObjectNotNear) world.AddCollisionObject(&far);
    if (c.setup == kSlope) world.AddCollisionObject(&plane);
    BoxSpec s;
    s.at = Metres(0, 0, 0.45f);  // bottom 5 cm below the ground
    auto box = MakeBox(s);
    FindContacts(box.get(), 0.01f, 0);
    int hits = 0, kind = 0;
    for (int i = 0; i < box->contactCount; ++i) {
      // A fraction of zero means no hit, so anything from 1 up counts.
      if (box->contacts[i].hitFraction < 1) continue;
      ++hits;
      kind = box->contacts[i].contactKind;
    }
    EXPECT_EQ(hits, c.hits) << c.what;
    EXPECT_EQ(kind, c.kind) << c.what;
    g_world = nullptr;
  }
}

// Wipes the hits of an earlier pass, so that those found afterwards can only come from the next
// one.
void FindTrackContactsClear(PhysicsObject& o) {
  for (int i = 0; i < o.contactCount; ++i) o.contacts[i].ClearHit();
}

TEST_F(PhysicsProcess, BodyPointsHitOnlyTheOtherBodysFaces) {
  // A smaller box sunk 5 cm into another one from above: its lower points hit the other's top faces,
  // and only when one of the two is awake. (Off-centre, so that no corner lies on a face's diagonal.)
  for (int awake : {1, 0}) {
    BoxSpec lower, upper;
    upper.sx = upper.sy = upper.sz = 0.6f;
    upper.at = Metres(0.05f, 0.1f, 0.75f);
    auto a = MakeBox(lower, awake);
    auto b = MakeBox(upper, awake);
    a->solid = b->solid = 1;
    PhysicsObjectList list;
    // FindContacts meets the other body through the active list, so both must be on it, and the
    // list has to be cleared before it goes out of scope.
    list.Push(a.get());
    list.Push(b.get());
    SetActiveObjectList(&list);
    WorldGround world(100.0f);
    g_world = &world;
    // Only the upper box is stepped. Its bottom is at 0.75 - 0.3 = 0.45, under the lower box's top
    // at 0.5 but well above the ground, so its four lower corners can hit nothing but that top.
    FindContacts(b.get(), 0.01f, 0);
    int hits = 0;
    for (int i = 0; i < b->contactCount; ++i)
      if (b->contacts[i].hitBody == a.get()) {
        ++hits;
        EXPECT_EQ(b->contacts[i].hitNormal.z, 1.0f);
      }
    EXPECT_EQ(hits, awake ? 4 : 0) << awake;
    EXPECT_EQ(a->touched, awake) << awake;
    // While one car is stepped alone to catch up, bodies do not collide.
    g_catchUpStep = 1;
    a->touched = 0;
    FindTrackContactsClear(*b);
    FindContacts(b.get(), 0.01f, 0);
    // The flag is global and is put back at once, before the checks, so it cannot switch off body
    // collisions in the next pass.
    g_catchUpStep = 0;
    for (int i = 0; i < b->contactCount; ++i) EXPECT_EQ(b->contacts[i].hitBody, nullptr) << awake;
    EXPECT_EQ(a->touched, 0) << awake;
    g_world = nullptr;
    ClearActiveObjectList();
  }
}

}  // namespace
}  // namespace kvz::test
