#pragma once
// Everything that moves under physics, the list of active objects and the world step.
// Positions are 16.16 metres; every dynamic quantity is a float in SI units; z points up.
#include <cmath>
#include <cstdint>

#include "core/fixed.h"
#include "core/vecmath.h"

namespace kvz {

struct ContactPoint;
struct ContactFace;
struct MovableObject;
struct PhysicsObjectList;
struct AnglesAlong;
class GroundObject;

enum PhysicsKind : int32_t { kPhysicsWorldPart = 0, kPhysicsCar = 1, kPhysicsRigidBody = 2 };

constexpr int kMaxPhysicsObjects = 80;
constexpr int kMaxParkedCars = 32;
constexpr float kPhysicsStepTime = 0.01f;
constexpr int kSubSteps = 20;
constexpr float kDefaultGravity = -9.81f;

class PhysicsObject {
 public:
  PhysicsObject(int dynamic, int awake, MovableObject* owner);
  PhysicsObject(const PhysicsObject&) = delete;
  PhysicsObject& operator=(const PhysicsObject&) = delete;
  // Frees the shape; an object that shares arrays it does not own calls ClearShape first.
  virtual ~PhysicsObject();

  virtual int GetKind() const;
  // GetKind's answer, kept after the first ask: an object's kind never changes, and every car asks it
  // of every other at every step.
  int Kind() const {
    if (kindKept < 0) kindKept = int8_t(GetKind());
    return kindKept;
  }
  // Asks a world collision object for hits of the points chosen by the flags: points above the centre
  // of mass, lower points in front of the origin, the other lower points.
  virtual void TestPointsAgainst(const GroundObject* object, int upper, int lowerFront, int lowerRear);
  // Hits of this body's points against the other body's faces; separation = other minus this (16.16).
  virtual void CollidePoints(PhysicsObject* other, const FixedVec3& separation);
  // Hits against the flat ground plane at height 0.
  virtual void UpdateContactPoints();
  virtual void ProcessContacts();
  virtual void Step(float dt, float gravity);
  virtual void FindTrackContacts(float dt);
  // FindTrackContacts's own work, with the cosines and sines of the given angles worked out along when
  // they are wanted and the body moves.
  void FindTrackContactsAlong(float dt, AnglesAlong* along);
  virtual void CommitMove();

  void Init(int dynamic, int awake, MovableObject* owner);
  // Casts a ray (16.16) from origin against this body's faces into the record.
  void CastAgainstFaces(const FixedVec3& origin, const FixedVec3& ray, ContactPoint& record);
  // Whether the object may come within r whole metres of (x, y) (16.16) within one second.
  bool IsNearPoint(int32_t x, int32_t y, int32_t r) const;
  // Separating test in a's x-y frame: false when all of b lies beyond one side of a's extents.
  static bool MayOverlap(const PhysicsObject& a, const PhysicsObject& b);
  void FreeShape();
  void ClearShape();
  // Allocates cleared contact points and faces (faces get no corners); frees any earlier shape.
  void AllocateShape(int32_t contacts, int32_t faces);

  uint8_t dynamic = 0;
  uint8_t awake = 0;
  uint8_t touched = 0;
  uint8_t solid = 0;
  mutable int8_t kindKept = -1;  // Kind()'s, -1 until asked
  int32_t restCount = 0;
  float radius = 0.0f;
  float mass = 0.0f;
  float maxY = 0.0f, minY = 0.0f, maxX = 0.0f, minX = 0.0f, maxZ = 0.0f;
  Vec3 centreOfMass{};
  Mat3 inertia{};
  Mat3 inverseInertia{};
  FixedVec3 position{};
  Mat3 rotation{};
  Vec3 displacement{};
  Vec3 velocity{};
  Vec3 angularMomentum{};
  FixedVec3 predictedPosition{};
  Mat3 predictedRotation{};
  Vec3 force{};
  Vec3 torque{};
  Vec3 receivedImpulse{};
  Vec3 receivedAngularImpulse{};
  float stiffness = 0.0f;
  float friction = 0.0f;
  float damping = 0.0f;
  int32_t contactCount = 0;
  ContactPoint* contacts = nullptr;
  int32_t faceCount = 0;
  ContactFace* faces = nullptr;
  MovableObject* owner = nullptr;
};

// Proximity pair test: predicted positions closer than the summed radii and both separating tests pass.
bool MayTouch(const PhysicsObject& a, const PhysicsObject& b);

struct PhysicsObjectList {
  int32_t overflowWarning = 0;  // 1 while the overflow message may still be shown
  int32_t count = 0;
  PhysicsObject* objects[kMaxPhysicsObjects] = {};

  // Appends without a duplicate test; false when full.
  bool Push(PhysicsObject* object);
  // Removes the first occurrence keeping the order; false when not listed.
  bool Remove(PhysicsObject* object);
  int AddIfTouching(PhysicsObject* a, PhysicsObject* b);
  int IsClearOf(const PhysicsObject* object) const;
  bool Contains(const PhysicsObject* object) const;
};

void ClearObjectList(PhysicsObjectList* list);
void CollectRaceCars(PhysicsObjectList* list);
int AddPhysicsObject(PhysicsObjectList* list, PhysicsObject* object);
void StepWorld(PhysicsObjectList* list, int collectNearObjects);

void SetActiveObjectList(PhysicsObjectList* list);
void ClearActiveObjectList();

extern PhysicsObjectList* g_activeObjectList;
extern PhysicsObject* g_currentCar;  // the car whose collision pass runs, else null
extern int g_catchUpStep;            // set while the car code steps one car alone; no body-to-body tests
extern PhysicsObject* g_lessonCar;   // set by the training screens

// The wake a car leaves in the air; its own step refreshes it.
struct CarWake {
  Vec3 velocity{};
  Vec3 axis{};  // unit vector along the air flow relative to the car; zero when that flow is below 0.01 m/s
  float halfWidth = 0.0f;
  float lengthBehind = 0.0f;
  float lengthAhead = 0.0f;
  float strength = 0.0f;
  // 16.16: a car no further than reachZ above or below and further than reachXY along x or y lies
  // outside the wake. UpdateCarWake sets them with the rest; the defaults rule nothing out. reachXY >= 0.
  int64_t reachXY = INT64_MAX;
  int64_t reachZ = -1;
};

// Refreshes a car's wake from its velocity, the wind, its radius and its definition's strength.
void UpdateCarWake(CarWake* wake, const Vec3& velocity, const Vec3& wind, float radius, float strength);

// The factor C by which car g at predicted position g sits in the wake of car m; 0 outside it. Inline:
// every car asks it of every other at every step, and nearly all lie far outside.
// g's coordinates come widened, as a caller asking of many cars holds them.
inline float WakeFactor(int64_t gx, int64_t gy, int64_t gz, const FixedVec3& m, const CarWake& wake) {
  // The first test takes m less g, the same either way round: each difference is then a load and a
  // subtract, with g's coordinates left in their registers for the next car.
  const int64_t ex = m.x - gx, ey = m.y - gy, ez = m.z - gz;
  // |e| > R (R >= 0) as one unsigned compare: e + R wraps past 2R exactly when e lies outside [-R, R].
  const uint64_t R = uint64_t(wake.reachXY);
  if ((ez < 0 ? -ez : ez) <= wake.reachZ && (uint64_t(ex) + R > R + R || uint64_t(ey) + R > R + R)) return 0.0f;
  const int64_t dx = -ex, dy = -ey, dz = -ez;
  const Vec3& axis = wake.axis;
  // Without an air flow there is no wake; every car would otherwise lie on its axis.
  if (axis == Vec3{}) return 0.0f;
  if (!(std::fabs(axis.z) < 0.5f)) return 0.0f;
  const Vec3 d{static_cast<float>(dx) * kFixedToFloat, static_cast<float>(dy) * kFixedToFloat,
               static_cast<float>(dz) * kFixedToFloat};
  const float u = Dot(d, axis);
  const float lateral = std::fabs(d.x * axis.y - d.y * axis.x);
  if (!(wake.lengthAhead < u && u < wake.lengthBehind && lateral < wake.halfWidth)) return 0.0f;
  const float v = u > 0.0f ? u / wake.lengthBehind : u / wake.lengthAhead;
  const float w = lateral / wake.halfWidth;
  const float b = v * v + w * w;
  if (!(b < 1.0f)) return 0.0f;
  return (1.0f - b) * wake.strength;
}
inline float WakeFactor(const FixedVec3& g, const FixedVec3& m, const CarWake& wake) {
  return WakeFactor(g.x, g.y, g.z, m, wake);
}

// The five 16-bit control channels and 1024 when a control request is set.
int32_t ControlInputSum(int32_t steer, int32_t throttle, int32_t brake, int32_t clutch, int32_t handbrake,
                        bool anyRequest);
// A car stays parked while it is asked for nothing and its controls moved by less than 512.
bool StaysParked(bool engineStartRequest, float speed, float engineSpeed, int32_t controlSum,
                 int32_t recordedSum);

// What the world step needs of the race session and the cars. Each part fills its entries when it
// exists; an empty entry means "none" (no entrants, no hot lap).
struct WorldStepHooks {
  int (*entrantCount)() = nullptr;
  PhysicsObject* (*entrantCar)(int entrant) = nullptr;  // the entrant's car, or null
  bool (*carStaysParked)(PhysicsObject* car) = nullptr;
  void (*carWoken)(PhysicsObject* car) = nullptr;       // zero its quiet-step and rest counters
  void (*afterCarStep)(PhysicsObject* car) = nullptr;   // step counter and timing event
  void (*parkedCarStep)(PhysicsObject* car) = nullptr;  // blink counters, requests, idle update, counter
  int32_t (*raceStepNumber)() = nullptr;                // settled-object checks run only with a race step
  bool (*hotLapRunning)() = nullptr;
  void (*invalidateHotLap)(int reason) = nullptr;       // 1 wall, 2 object
  bool (*layoutRouteSet)() = nullptr;
  void (*objectHit)(PhysicsObject* object) = nullptr;   // an autocross object was knocked
  void (*lessonCollision)() = nullptr;                  // "You had a collision with another car"
  void (*emptyNearLists)(PhysicsObject* car) = nullptr;
  void (*addNearObject)(PhysicsObject* car, const GroundObject* object) = nullptr;
};

extern WorldStepHooks g_worldStepHooks;

}  // namespace kvz
