// The active-object list and the world step: capacity and its message, waking, resting, settling,
// removal, parked cars, car wakes and repeatable trajectories.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/dmath.h"
#include "tests/vehicle/physics_fixture.h"
#include "vehicle/rigid_body.h"

namespace kvz::test {
namespace {

class PhysicsWorld : public PhysicsTest {
 protected:
  // A unit box owned by a movable world object at (x, y), resting in the grid or thrown at vx.
  MovableObject* AddMovable(WorldGround& world, float x, float y, float vx, bool resting) {
    auto m = std::make_unique<MovableObject>();
    m->shapePoints = BoxCorners(1, 1, 1);
    m->shapeFaces = BoxFaceIndices();
    m->shapeDensity = 100.0f / 6.0f;
    m->stiffness = 50000.0f;
    m->damping = 2000.0f;
    m->friction = 0.3f;
    m->homePosition = Metres(x, y, 0.495f);
    m->homeRotation = Identity();
    m->x = m->homePosition.x;
    m->y = m->homePosition.y;
    m->BuildPhysicsPart();
    MovableObject* raw = m.get();
    world.movableObjects.push_back(raw);
    movables_.push_back(std::move(m));
    if (resting) {
      world.AddToGrid(raw);
    } else {
      raw->physicsPart->awake = 1;
      raw->physicsPart->velocity = Vec3{vx, 0, 0};
      raw->displaced = 1;
      AddPhysicsObject(&list_, raw->physicsPart);
    }
    return raw;
  }

  void TearDown() override {
    movables_.clear();
    PhysicsTest::TearDown();
  }

  PhysicsObjectList list_;
  std::vector<std::unique_ptr<MovableObject>> movables_;
};

// An object that counts how often it is prepared for a step.
class CountingObject : public PhysicsObject {
 public:
  CountingObject() : PhysicsObject(1, 1, nullptr) {}
  void FindTrackContacts(float dt) override {
    ++prepared;
    PhysicsObject::FindTrackContacts(dt);
  }
  int prepared = 0;
};

TEST_F(PhysicsWorld, ListKeepsOrderAndCapacity) {
  PhysicsObject a(1, 1, nullptr), b(1, 1, nullptr), c(1, 1, nullptr);
  PhysicsObjectList list;
  ClearObjectList(&list);
  EXPECT_TRUE(list.Push(&a));
  EXPECT_TRUE(list.Push(&b));
  EXPECT_TRUE(list.Push(&c));
  EXPECT_TRUE(list.Push(&a));  // no duplicate test
  EXPECT_TRUE(list.Remove(&a));  // the first occurrence, the rest moving down
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.objects[0], &b);
  EXPECT_EQ(list.objects[1], &c);
  EXPECT_EQ(list.objects[2], &a);
  EXPECT_EQ(list.objects[3], nullptr);
  PhysicsObject stranger(1, 1, nullptr);
  EXPECT_FALSE(list.Remove(&stranger));
  while (list.count < kMaxPhysicsObjects) list.Push(&a);
  EXPECT_FALSE(list.Push(&b));
  EXPECT_EQ(list.count, kMaxPhysicsObjects);
}

TEST_F(PhysicsWorld, AddingTwiceDoesNotPrepareAgain) {
  CountingObject o;
  PhysicsObjectList list;
  EXPECT_EQ(AddPhysicsObject(&list, &o), 1);
  EXPECT_EQ(o.prepared, 1);
  EXPECT_EQ(AddPhysicsObject(&list, &o), 0);
  EXPECT_EQ(o.prepared, 1);
  EXPECT_EQ(list.count, 1);
}

TEST_F(PhysicsWorld, TooManyObjectsIsShownOnceUntilTheListShrinks) {
  // Bodies far apart in the air, so that nothing collides and nothing rests.
  std::vector<std::unique_ptr<PhysicsObject>> bodies;
  for (int i = 0; i < 84; ++i) {
    BoxSpec s;
    s.at = Metres(static_cast<float>(i % 10) * 5.0f, static_cast<float>(i / 10) * 5.0f, 50.0f);
    bodies.push_back(MakeBox(s));
  }
  PhysicsObjectList list;
  ClearObjectList(&list);
  list.overflowWarning = 1;
  for (int i = 0; i < 80; ++i) ASSERT_EQ(AddPhysicsObject(&list, bodies[i].get()), 1);
  EXPECT_EQ(AddPhysicsObject(&list, bodies[80].get()), 0);
  EXPECT_EQ(AddPhysicsObject(&list, bodies[81].get()), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Too many physics objects");

  // Still full after a step: the warning stays off.
  Run(list, 1);
  EXPECT_EQ(AddPhysicsObject(&list, bodies[82].get()), 0);
  EXPECT_EQ(Messages().size(), 1u);

  // Down to 32, a step arms it again.
  while (list.count > 32) list.Remove(list.objects[list.count - 1]);
  Run(list, 1);
  while (list.count < 80) list.Push(bodies[0].get());
  EXPECT_EQ(AddPhysicsObject(&list, bodies[83].get()), 0);
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(PhysicsWorld, WithoutAWorldBodiesFallAtStandardGravityOntoTheGround) {
  BoxSpec s;
  s.at = Metres(0, 0, 10);
  auto box = MakeBox(s);
  PhysicsObjectList list;
  AddPhysicsObject(&list, box.get());
  Run(list, 10);
  // Air drag |v| v is about 1 N against 981 N here.
  EXPECT_NEAR(box->velocity.z, -9.81f * 0.1f, 0.005f);
  Run(list, 290);
  EXPECT_NEAR(ToMetres(box->position.z), 0.495f, 0.003f);
  EXPECT_EQ(list.count, 1);  // no owner: it never rests
}

TEST_F(PhysicsWorld, RemovalOfRestingAndLostObjects) {
  struct Case {
    const char* what;
    bool rigid;
    float z;
    int awake;
    bool stays;
  };
  const Case cases[] = {
      {"world part fallen below -20 m", false, -25, 1, false},
      {"world part flown above 80 m", false, 85, 1, false},
      {"world part in between", false, 40, 1, true},
      {"rigid body below -20 m", true, -25, 1, true},
      {"not awake", false, 40, 0, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PhysicsObject> o;
    if (c.rigid) {
      o = std::make_unique<RigidBody>();
      o->mass = 1.0f;
      o->inverseInertia.SetIdentity();
      PlaceBody(*o, Metres(0, 0, c.z), Identity());
    } else {
      BoxSpec s;
      s.at = Metres(0, 0, c.z);
      o = MakeBox(s);
    }
    o->awake = static_cast<uint8_t>(c.awake);
    PhysicsObjectList list;
    list.Push(o.get());
    Run(list, 1);
    EXPECT_EQ(list.count, c.stays ? 1 : 0) << c.what;
  }
}

TEST_F(PhysicsWorld, TwoBoxesCollidePushApartAndComeToRest) {
  WorldGround world(100.0f);
  g_world = &world;
  MovableObject* left = AddMovable(world, -2, 0, 5, false);
  MovableObject* right = AddMovable(world, 2, 0, -5, false);
  Run(list_, 40);
  // They met near the middle and are now moving apart.
  EXPECT_LT(left->physicsPart->velocity.x, 0.0f);
  EXPECT_GT(right->physicsPart->velocity.x, 0.0f);
  Run(list_, 260);
  for (MovableObject* m : {left, right}) {
    EXPECT_EQ(m->physicsPart->awake, 0);
    EXPECT_TRUE(m->linked);  // back in the resting grid
    EXPECT_EQ(m->displaced, 1);
    EXPECT_EQ(m->physicsPart->velocity, Vec3{});
  }
  EXPECT_EQ(list_.count, 0);
  float gap = ToMetres(right->physicsPart->position.x - left->physicsPart->position.x);
  EXPECT_GT(gap, 1.2f);
  EXPECT_LT(gap, 3.0f);
}

int g_spoiledFor = 0;
bool HotLapRuns() { return true; }
void SpoilHotLap(int reason) { g_spoiledFor = reason; }

TEST_F(PhysicsWorld, MovingBodyWakesARestingOneOnlyWhenTheirShapesMayMeet) {
  WorldGround world(100.0f);
  g_world = &world;
  g_spoiledFor = 0;
  g_worldStepHooks.hotLapRunning = HotLapRuns;
  g_worldStepHooks.invalidateHotLap = SpoilHotLap;
  MovableObject* still = AddMovable(world, 2, 0, 0, true);
  // Passing 1.3 m to the side: within the summed radii (1.73 m) but clear of its rectangle.
  MovableObject* aside = AddMovable(world, 2, 1.3f, 0, true);
  MovableObject* mover = AddMovable(world, -1, 0, 6, false);
  bool wasListed = false;
  for (int i = 0; i < 300; ++i) {
    Run(list_, 1);
    wasListed = wasListed || list_.Contains(still->physicsPart);
    EXPECT_FALSE(list_.Contains(aside->physicsPart)) << i;
  }
  EXPECT_TRUE(wasListed);
  EXPECT_EQ(still->displaced, 1);
  EXPECT_GT(ToMetres(still->physicsPart->position.x), 2.5f);  // knocked along
  EXPECT_EQ(aside->displaced, 0);
  EXPECT_EQ(aside->physicsPart->position, Metres(2, 1.3f, 0.495f));
  EXPECT_EQ(mover->physicsPart->awake, 0);
  EXPECT_EQ(g_spoiledFor, 2);  // knocking an object spoils a hot lap
}

int32_t g_raceStep = 0;
int32_t RaceStep() { return g_raceStep; }

TEST_F(PhysicsWorld, KnockedObjectIsSettledAndPutBackWhenNobodyIsNear) {
  for (bool bodyNear : {false, true}) {
    WorldGround world(100.0f);
    g_world = &world;
    g_worldStepHooks.raceStepNumber = RaceStep;
    g_raceStep = 0;
    list_ = PhysicsObjectList{};
    MovableObject* cone = AddMovable(world, 0, 0, 3, false);  // knocked: displaced and sliding
    std::unique_ptr<PhysicsObject> watcher;
    if (bodyNear) {  // a body hovering near the cone's home keeps it from being put back
      BoxSpec s;
      s.at = Metres(0.5f, 0, 30);
      watcher = MakeBox(s);
      watcher->dynamic = 0;
      watcher->solid = 0;
    }
    for (int i = 1; i <= 900; ++i) {
      g_raceStep = i;
      if (watcher) {
        watcher->position = Metres(0.5f, 0, 30);
        watcher->velocity = Vec3{};
        if (!list_.Contains(watcher.get())) list_.Push(watcher.get());
      }
      Run(list_, 1);
      if (i == 800) {
        EXPECT_EQ(cone->settled, 1) << bodyNear;  // eight periods of 100 steps
        EXPECT_FALSE(cone->linked) << bodyNear;
        EXPECT_FALSE(list_.Contains(cone->physicsPart)) << bodyNear;
      }
      if (i == 700) {
        EXPECT_EQ(cone->settled, 0) << bodyNear;
      }
    }
    if (bodyNear) {
      EXPECT_EQ(cone->settled, 1);
      EXPECT_NE(cone->physicsPart->position, cone->homePosition);
    } else {
      EXPECT_EQ(cone->settled, 0);
      EXPECT_EQ(cone->displaced, 0);
      EXPECT_TRUE(cone->linked);
      EXPECT_EQ(cone->physicsPart->position, cone->homePosition);
      EXPECT_EQ(cone->physicsPart->awake, 0);
    }
    movables_.clear();
    g_world = nullptr;
  }
}

// A stand-in car: kind 1, parked unless asked to move.
class TestCar : public PhysicsObject {
 public:
  TestCar() : PhysicsObject(1, 0, nullptr) {}
  int GetKind() const override { return kPhysicsCar; }
  bool wantsToMove = false;
  int parkedSteps = 0, stepped = 0, woken = 0;
};

TestCar* g_cars[2];
int CarCount() { return 2; }
PhysicsObject* CarOf(int i) { return g_cars[i]; }
bool Parked(PhysicsObject* car) { return !static_cast<TestCar*>(car)->wantsToMove; }
void Woken(PhysicsObject* car) { ++static_cast<TestCar*>(car)->woken; }
void ParkedStep(PhysicsObject* car) { ++static_cast<TestCar*>(car)->parkedSteps; }
void AfterStep(PhysicsObject* car) { ++static_cast<TestCar*>(car)->stepped; }

TEST_F(PhysicsWorld, ParkedCarsWaitUntilAskedOrApproached) {
  WorldGround world(100.0f);
  g_world = &world;
  TestCar parked, driven;
  for (TestCar* car : {&parked, &driven}) {
    MakeBoxShape(*car, 2, 4, 1.2f);
    car->stiffness = 50000.0f;
    car->damping = 2000.0f;
    car->friction = 1.0f;
    ComputeShellMass(*car, 50.0f);
    ComputeExtents(*car);
    ResetMotion(*car);
  }
  PlaceBody(parked, Metres(10, 0, 0.6f), Identity());
  PlaceBody(driven, Metres(-10, 0, 0.6f), Identity());
  driven.wantsToMove = true;
  g_cars[0] = &parked;
  g_cars[1] = &driven;
  g_worldStepHooks.entrantCount = CarCount;
  g_worldStepHooks.entrantCar = CarOf;
  g_worldStepHooks.carStaysParked = Parked;
  g_worldStepHooks.carWoken = Woken;
  g_worldStepHooks.parkedCarStep = ParkedStep;
  g_worldStepHooks.afterCarStep = AfterStep;

  Run(list_, 5);
  EXPECT_FALSE(list_.Contains(&parked));
  EXPECT_EQ(parked.parkedSteps, 5);
  EXPECT_TRUE(list_.Contains(&driven));
  EXPECT_EQ(driven.awake, 1);
  EXPECT_EQ(driven.woken, 1);
  EXPECT_EQ(driven.stepped, 5);

  // A box sliding into the parked car wakes it in the same step as it comes near.
  MovableObject* box = AddMovable(world, 7, 0, 6, false);
  int steps = 0;
  while (!list_.Contains(&parked) && steps < 100) {
    Run(list_, 1);
    ++steps;
  }
  EXPECT_TRUE(list_.Contains(&parked));
  EXPECT_EQ(parked.awake, 1);
  EXPECT_EQ(parked.woken, 1);
  EXPECT_EQ(parked.stepped, 1);
  EXPECT_LT(ToMetres(box->physicsPart->position.x), 8.6f);
}

PhysicsObject* g_entrants[3];
int EntrantCount() { return 3; }
PhysicsObject* EntrantCar(int i) { return g_entrants[i]; }

TEST_F(PhysicsWorld, CollectRaceCarsTakesEveryEntrantsCarInOrder) {
  TestCar first, third;
  PhysicsObject stale(1, 1, nullptr);
  g_entrants[0] = &first;
  g_entrants[1] = nullptr;  // an entrant without a car
  g_entrants[2] = &third;
  g_worldStepHooks.entrantCount = EntrantCount;
  g_worldStepHooks.entrantCar = EntrantCar;
  PhysicsObjectList list;
  list.Push(&stale);
  CollectRaceCars(&list);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.objects[0], &first);
  EXPECT_EQ(list.objects[1], &third);
  EXPECT_EQ(list.overflowWarning, 1);
}

TEST_F(PhysicsWorld, ParkedCarRulesAndControlSums) {
  EXPECT_EQ(ControlInputSum(100, 200, 300, 400, 500, false), 1500);
  EXPECT_EQ(ControlInputSum(0, 0, 0, 0, 0, true), 1024);
  struct Case {
    bool start;
    float speed, engine;
    int32_t sum, recorded;
    bool parked;
  };
  const Case cases[] = {
      {false, 0, 0, 1000, 1000, true},  {false, 0, 0, 1511, 1000, true},  {false, 0, 0, 1512, 1000, false},
      {false, 0, 0, 488, 1000, false},  {true, 0, 0, 1000, 1000, false},  {false, 0.1f, 0, 1000, 1000, false},
      {false, 0, 800, 1000, 1000, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StaysParked(c.start, c.speed, c.engine, c.sum, c.recorded), c.parked) << c.sum << " " << c.recorded;
}

TEST_F(PhysicsWorld, WakeOfACarAhead) {
  CarWake wake;
  UpdateCarWake(&wake, Vec3{20, 0, 0}, Vec3{}, 2.0f, 0.5f);  // air flows along -x past it
  EXPECT_EQ(wake.axis, (Vec3{-1, 0, 0}));
  EXPECT_FLOAT_EQ(wake.lengthBehind, 2.0f + 0.24f * 20.0f);
  EXPECT_EQ(wake.lengthAhead, -2.0f);
  struct Case {
    const char* what;
    float dx, dy;
    float factor;
  };
  const float behind = wake.lengthBehind;
  const Case cases[] = {
      {"right behind, half way", -behind / 2, 0, 0.5f * (1 - 0.25f)},
      {"behind and half a width aside", -behind / 2, 1, 0.5f * (1 - 0.25f - 0.25f)},
      {"beyond its length", -behind - 0.1f, 0, 0},
      {"too far aside", -1, 2.1f, 0},
      {"level with it, ahead", 1, 0, 0.5f * (1 - 0.25f)},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(WakeFactor(Metres(100 + c.dx, 50 + c.dy, 0), Metres(100, 50, 0), wake), c.factor, 1e-5f) << c.what;

  CarWake still;  // no air flow past it: no wake anywhere, not a full wake everywhere
  UpdateCarWake(&still, Vec3{}, Vec3{}, 2.0f, 0.5f);
  EXPECT_EQ(WakeFactor(Metres(300, 0, 0), Metres(0, 0, 0), still), 0.0f);
  CarWake steep = wake;
  steep.axis = Vec3{0.6f, 0, -0.8f};
  EXPECT_EQ(WakeFactor(Metres(99, 50, 0), Metres(100, 50, 0), steep), 0.0f);
}

// The positions alone rule a car out only where the whole test would: points laid out in the wake's own
// terms (along the flow, across it and up to four times the vertical reach, where a steep flow carries
// the wake far along the ground) and points all around give the bits of the same wake with nothing
// ruled out.
TEST_F(PhysicsWorld, WakeRulesOutByPositionOnlyWhatLiesOutsideIt) {
  std::mt19937 rng(11);
  auto uniform = [&rng](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  const FixedVec3 m = Metres(100, 50, 2);
  int inside = 0, farInside = 0, ruledOut = 0;
  for (int n = 0; n < 300; ++n) {
    const Vec3 velocity{uniform(-45, 45), uniform(-45, 45), uniform(-20, 20)};
    CarWake wake;
    UpdateCarWake(&wake, velocity, Vec3{}, uniform(0.5f, 3.0f), 0.7f);
    const Vec3& a = wake.axis;
    if (!(std::fabs(a.z) < 0.5f)) continue;
    CarWake open = wake;
    open.reachXY = INT64_MAX;
    open.reachZ = -1;
    const float level = std::sqrt(a.x * a.x + a.y * a.y);
    const float span = wake.halfWidth + wake.lengthBehind;
    const float reachZ = float(wake.reachZ) / 65536.0f;
    for (int k = 0; k < 400; ++k) {
      // Every other point anywhere in a box twice the reach across.
      const float u = uniform(1.2f * wake.lengthAhead, 1.2f * wake.lengthBehind);
      const float lateral = uniform(-1.2f, 1.2f) * wake.halfWidth;
      const float dz = uniform(-4.0f, 4.0f) * reachZ;
      const float p = (u - dz * a.z) / level, q = lateral / level;
      const float box = 2.0f * float(wake.reachXY) / 65536.0f;
      const float dx = k % 2 ? uniform(-box, box) : (p * a.x - q * a.y) / level;
      const float dy = k % 2 ? uniform(-box, box) : (p * a.y + q * a.x) / level;
      const FixedVec3 g{m.x + RoundEven(dx * 65536.0f), m.y + RoundEven(dy * 65536.0f), m.z + RoundEven(dz * 65536.0f)};
      const float c = WakeFactor(g, m, wake);
      ASSERT_EQ(FloatBits(c), FloatBits(WakeFactor(g, m, open))) << "wake " << n << " point " << k;
      if (c > 0.0f) {
        ++inside;
        if (std::max(std::fabs(dx), std::fabs(dy)) > 1.2f * span) ++farInside;
      }
      const int64_t ex = std::llabs(int64_t(g.x) - m.x), ey = std::llabs(int64_t(g.y) - m.y);
      if (std::llabs(int64_t(g.z) - m.z) <= wake.reachZ && std::max(ex, ey) > wake.reachXY) ++ruledOut;
    }
  }
  // Both sides of the line were tried: cars in the wake well beyond its own length, and cars ruled out.
  EXPECT_GT(farInside, 50) << inside;
  EXPECT_GT(ruledOut, 1000);
}

// The reach rules a car out only beyond it: a car inside the wake 3 m back and 0.5 m aside (the wake
// running either way along x, the car on either side) keeps its factor with a reach of exactly that far
// and with the unbounded reach, and loses it a 16.16 step short of it; an unlimited vertical reach never
// rules out, whatever the level reach.
TEST_F(PhysicsWorld, WakeReachHoldsExactlyUpToItsBounds) {
  const FixedVec3 m = Metres(100, 50, 0);
  const int64_t back = 3 * 65536;
  struct Case {
    const char* what;
    int64_t reachXY, reachZ;
    bool kept;
  };
  const Case cases[] = {
      {"reach exactly as far", back, 0, true},
      {"reach a step short", back - 1, 0, false},
      {"unbounded level reach", INT64_MAX, INT64_MAX, true},
      {"no level reach", 0, 0, false},
      {"no vertical reach", 0, -1, true},
  };
  for (const float along : {1.0f, -1.0f}) {
    CarWake wake;
    UpdateCarWake(&wake, Vec3{-20 * along, 0, 0}, Vec3{}, 2.0f, 0.5f);  // the air flows along +x times along
    for (const float aside : {0.5f, -0.5f}) {
      const FixedVec3 g = Metres(100 + 3 * along, 50 + aside, 0);
      CarWake open = wake;
      open.reachXY = INT64_MAX;
      open.reachZ = -1;
      const float full = WakeFactor(g, m, open);
      ASSERT_GT(full, 0.0f);
      for (const Case& c : cases) {
        CarWake w = wake;
        w.reachXY = c.reachXY;
        w.reachZ = c.reachZ;
        EXPECT_EQ(FloatBits(WakeFactor(g, m, w)), FloatBits(c.kept ? full : 0.0f))
            << c.what << " along " << along << " aside " << aside;
      }
    }
  }
}

TEST_F(PhysicsWorld, IsClearOfAnAwakeNeighbour) {
  BoxSpec s;
  auto a = MakeBox(s);
  s.at = Metres(0.9f, 0, 0);
  auto b = MakeBox(s);
  s.at = Metres(5, 0, 0);
  auto c = MakeBox(s);
  PhysicsObjectList list;
  list.Push(a.get());
  list.Push(b.get());
  EXPECT_EQ(list.IsClearOf(a.get()), 0);
  EXPECT_EQ(list.IsClearOf(c.get()), 1);
  b->awake = 0;
  EXPECT_EQ(list.IsClearOf(a.get()), 1);
}

// Positions, rotations and velocities of a mixed scene, as raw bits.
std::vector<uint32_t> Trajectory() {
  WorldGround world(50.0f);
  world.wind = Vec3{1.0f, 0.5f, 0.0f};
  g_world = &world;
  SurfaceMaterial kerb{1, 0};
  PlaneObject slope(Metres(-10, 0, 0), Vec3{0, -0.2079117f, 0.9781476f}, -15 * 65536, -5 * 65536, -5 * 65536,
                    5 * 65536, &kerb);
  world.AddCollisionObject(&slope);
  world.AddRoundObstacle(RoundObstacle{3 * 65536, 3 * 65536, 40});
  std::vector<std::unique_ptr<PhysicsObject>> bodies;
  const float places[5][3] = {{-10, -0.1f, 0.5f}, {0, 0, 0.5f}, {0.3f, 0.2f, 1.6f}, {3, 1.5f, 0.5f}, {0.8f, -0.2f, 2.8f}};
  PhysicsObjectList list;
  for (const auto& p : places) {
    BoxSpec s;
    s.at = Metres(p[0], p[1], p[2]);
    s.rotation.SetRotationXY(0.1f * p[0], 0.05f * p[1]);
    s.friction = 0.3f;
    bodies.push_back(MakeBox(s));
    bodies.back()->velocity = Vec3{0.2f * p[1], 3.0f - p[0] * 0.1f, 0};
    bodies.back()->angularMomentum = Vec3{1, 2, 3};
    AddPhysicsObject(&list, bodies.back().get());
  }
  SetActiveObjectList(&list);
  std::vector<uint32_t> bits;
  for (int step = 0; step < 200; ++step) {
    StepWorld(&list, 0);
    for (const auto& b : bodies) {
      bits.push_back(static_cast<uint32_t>(b->position.x));
      bits.push_back(static_cast<uint32_t>(b->position.y));
      bits.push_back(static_cast<uint32_t>(b->position.z));
      for (float r : b->rotation.m) bits.push_back(FloatBits(r));
      bits.push_back(FloatBits(b->velocity.x));
      bits.push_back(FloatBits(b->angularMomentum.z));
    }
  }
  ClearActiveObjectList();
  g_world = nullptr;
  return bits;
}

uint64_t HashOf(const std::vector<uint32_t>& bits) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t v : bits) h = (h ^ v) * 0x100000001B3ull;
  return h;
}

// The trajectory is stored as a hash: replays and races between computers rely on these exact bits,
// so a change of results shows here. A deliberate change of the physics updates the hash.
TEST_F(PhysicsWorld, SameSceneGivesTheStoredTrajectory) {
  const uint64_t first = HashOf(Trajectory());
  EXPECT_EQ(first, 0x4d0ac65ede3d57d3ull) << std::hex << "trajectory hash 0x" << first;
  EXPECT_EQ(HashOf(Trajectory()), first) << "a second run in the same process differs";
  // The plain SSE2 copies of the hot loops give the same bits as the AVX ones this processor may take.
  const bool avx = g_simAvx;
  g_simAvx = false;
  const uint64_t plain = HashOf(Trajectory());
  g_simAvx = avx;
  EXPECT_EQ(plain, first) << std::hex << "SSE2 trajectory hash 0x" << plain;
}

}  // namespace
}  // namespace kvz::test
