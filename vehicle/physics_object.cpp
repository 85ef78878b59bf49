#include "vehicle/physics_object.h"

#include <cmath>
#include <cstdlib>

#include "core/dmath.h"
#include "core/log.h"
#include "devices/car_sound.h"
#include "vehicle/car.h"
#include "vehicle/car_contact.h"
#include "vehicle/contact.h"
#include "vehicle/ground.h"

namespace kvz {

PhysicsObjectList* g_activeObjectList = nullptr;
PhysicsObject* g_currentCar = nullptr;
int g_catchUpStep = 0;
PhysicsObject* g_lessonCar = nullptr;
WorldStepHooks g_worldStepHooks;

namespace {

constexpr int kErrorColour = 9;  // the error entry of the named message colours
constexpr int32_t kLowestZ = -20 * 65536;
constexpr int32_t kHighestZ = 80 * 65536;

void RemoveSwapLast(PhysicsObjectList* list, int32_t index) {
  list->objects[index] = list->objects[list->count - 1];
  list->objects[--list->count] = nullptr;
}

}  // namespace

PhysicsObject::PhysicsObject(int dynamic, int awake, MovableObject* owner) {
  rotation.SetIdentity();
  predictedRotation.SetIdentity();
  Init(dynamic, awake, owner);
}

PhysicsObject::~PhysicsObject() { FreeShape(); }

void PhysicsObject::Init(int dynamicFlag, int awakeFlag, MovableObject* ownerObject) {
  dynamic = static_cast<uint8_t>(dynamicFlag);
  awake = static_cast<uint8_t>(awakeFlag);
  owner = ownerObject;
  mass = 0.0f;
  centreOfMass = Vec3{};
  inertia = Mat3{};
}

int PhysicsObject::GetKind() const { return kPhysicsWorldPart; }

void PhysicsObject::FreeShape() {
  delete[] contacts;
  delete[] faces;
  ClearShape();
}

void PhysicsObject::ClearShape() {
  contacts = nullptr;
  faces = nullptr;
  contactCount = 0;
  faceCount = 0;
}

void PhysicsObject::AllocateShape(int32_t contactTotal, int32_t faceTotal) {
  FreeShape();
  if (contactTotal > 0) {
    contacts = new ContactPoint[contactTotal];
    contactCount = contactTotal;
  }
  if (faceTotal > 0) {
    faces = new ContactFace[faceTotal];
    faceCount = faceTotal;
  }
}

bool PhysicsObjectList::Push(PhysicsObject* object) {
  if (count >= kMaxPhysicsObjects) return false;
  objects[count++] = object;
  return true;
}

bool PhysicsObjectList::Remove(PhysicsObject* object) {
  for (int32_t i = 0; i < count; ++i) {
    if (objects[i] != object) continue;
    for (int32_t j = i + 1; j < count; ++j) objects[j - 1] = objects[j];
    objects[--count] = nullptr;
    return true;
  }
  return false;
}

bool PhysicsObjectList::Contains(const PhysicsObject* object) const {
  for (int32_t i = 0; i < count; ++i)
    if (objects[i] == object) return true;
  return false;
}

int PhysicsObjectList::AddIfTouching(PhysicsObject* a, PhysicsObject* b) {
  if (!MayTouch(*a, *b)) return 0;
  return AddPhysicsObject(this, b);
}

int PhysicsObjectList::IsClearOf(const PhysicsObject* object) const {
  for (int32_t i = 0; i < count; ++i) {
    const PhysicsObject* o = objects[i];
    if (o != object && o->awake && MayTouch(*o, *object)) return 0;
  }
  return 1;
}

void ClearObjectList(PhysicsObjectList* list) { *list = PhysicsObjectList{}; }

void CollectRaceCars(PhysicsObjectList* list) {
  list->overflowWarning = 1;
  list->count = 0;
  const WorldStepHooks& hooks = g_worldStepHooks;
  if (!hooks.entrantCount || !hooks.entrantCar) return;
  int n = hooks.entrantCount();
  for (int e = 0; e < n; ++e) {
    PhysicsObject* car = hooks.entrantCar(e);
    if (car) list->Push(car);
  }
}

int AddPhysicsObject(PhysicsObjectList* list, PhysicsObject* object) {
  if (list->Contains(object)) return 0;
  if (list->count < kMaxPhysicsObjects) {
    list->Push(object);
    object->FindTrackContacts(kPhysicsStepTime);  // enters the next collision pass prepared
    return 1;
  }
  if (list->overflowWarning) {
    // Shown once until the list has shrunk; the error sound joins it when there is sound output.
    AddMessage("Too many physics objects", kErrorColour);
    list->overflowWarning = 0;
  }
  return 0;
}

void SetActiveObjectList(PhysicsObjectList* list) { g_activeObjectList = list; }
void ClearActiveObjectList() { g_activeObjectList = nullptr; }

void StepWorld(PhysicsObjectList* list, int collectNearObjects) {
  const WorldStepHooks& hooks = g_worldStepHooks;
  PhysicsObject* parked[kMaxParkedCars];
  int parkedCount = 0;

  // Cars at rest stay parked while nobody asks anything of them.
  if (hooks.entrantCount && hooks.entrantCar) {
    int n = hooks.entrantCount();
    for (int e = 0; e < n; ++e) {
      PhysicsObject* car = hooks.entrantCar(e);
      if (!car || car->awake) continue;
      if (hooks.carStaysParked && hooks.carStaysParked(car)) {
        if (parkedCount < kMaxParkedCars) parked[parkedCount++] = car;
      } else if (AddPhysicsObject(list, car)) {
        car->awake = 1;
        if (hooks.carWoken) hooks.carWoken(car);
      }
    }
  }

  for (int32_t i = 0; i < list->count; ++i) list->objects[i]->FindTrackContacts(kPhysicsStepTime);

  // Moving bodies wake the resting objects and parked cars they may touch.
  if (g_world) {
    const int32_t moving = list->count;
    for (int32_t i = 0; i < moving; ++i) {
      PhysicsObject* o = list->objects[i];
      if (!o->solid) continue;
      int32_t r = RoundEven(o->radius * 65536.0f);
      int32_t x0, x1, y0, y1;
      if (g_world->GetGridCellRange(o->predictedPosition.x, o->predictedPosition.y, r, &x0, &x1, &y0, &y1)) {
        for (int32_t cy = y0; cy <= y1; ++cy) {
          for (int32_t cx = x0; cx <= x1; ++cx) {
            for (MovableObject* resting : g_world->restingCells[cy * kWorldGridSize + cx])
              if (resting->physicsPart) list->AddIfTouching(o, resting->physicsPart);
          }
        }
      }
      for (int p = 0; p < parkedCount;) {
        PhysicsObject* car = parked[p];
        if (!list->AddIfTouching(o, car)) {
          ++p;
          continue;
        }
        car->awake = 1;
        car->restCount = 0;
        if (hooks.carWoken) hooks.carWoken(car);
        for (int q = p + 1; q < parkedCount; ++q) parked[q - 1] = parked[q];
        --parkedCount;
      }
    }
  }

  if (list->count <= 32) list->overflowWarning = 1;

  for (int32_t i = 0; i < list->count; ++i) {
    PhysicsObject* o = list->objects[i];
    if (!o->dynamic) continue;
    if (o->GetKind() == kPhysicsCar) g_currentCar = o;
    FindContacts(o, kPhysicsStepTime, collectNearObjects);
    g_currentCar = nullptr;
  }

  float gravity = g_world ? g_world->gravity : kDefaultGravity;

  for (int32_t i = 0; i < list->count; ++i) {
    PhysicsObject* o = list->objects[i];
    if (o->GetKind() == kPhysicsCar) {
      ReceiveWakes(static_cast<Car&>(*o), list);
      o->Step(kPhysicsStepTime, gravity);
      if (hooks.afterCarStep) hooks.afterCarStep(o);
    } else {
      o->Step(kPhysicsStepTime, gravity);
    }
  }

  for (int p = 0; p < parkedCount; ++p)
    if (hooks.parkedCarStep) hooks.parkedCarStep(parked[p]);

  // Knocked world objects that lie still are settled, and put back home once nobody is near.
  if (g_world && hooks.raceStepNumber && hooks.raceStepNumber() % 100 == 0) {
    for (MovableObject* m : g_world->movableObjects) {
      PhysicsObject* part = m->physicsPart;
      if (!m->displaced || !part) continue;
      if (m->settled) {
        int32_t reach = static_cast<int32_t>(part->radius);
        bool near = false;
        for (int32_t i = 0; i < list->count && !near; ++i) near = list->objects[i]->IsNearPoint(m->x, m->y, reach);
        for (int p = 0; p < parkedCount && !near; ++p) near = parked[p]->IsNearPoint(m->x, m->y, reach);
        if (near) continue;
        list->Remove(part);  // a part still listed must not be freed under the list
        m->FreePhysicsPart();
        m->BuildPhysicsPart();
        g_world->AddToGrid(m);
        m->displaced = 0;
        m->settled = 0;
      } else if (++part->restCount >= 8) {
        m->settled = 1;
        for (int32_t i = 0; i < list->count; ++i) {
          if (list->objects[i] != part) continue;
          RemoveSwapLast(list, i);
          break;
        }
        if (!part->awake) g_world->RemoveFromGrid(m);
      }
    }
  }

  for (int32_t i = 0; i < list->count;) {
    PhysicsObject* o = list->objects[i];
    bool gone = !o->awake ||
                (o->GetKind() == kPhysicsWorldPart && (o->position.z < kLowestZ || o->position.z > kHighestZ));
    if (gone)
      RemoveSwapLast(list, i);  // the last entry takes the place, which is visited again
    else
      ++i;
  }

  // The sound is mixed in the rhythm of the physics: one block per step, catching up on the last.
  PumpSound(collectNearObjects);
}

void UpdateCarWake(CarWake* wake, const Vec3& velocity, const Vec3& wind, float radius, float strength) {
  wake->velocity = velocity;
  Vec3 air = wind - velocity;
  float speed = std::sqrt(Dot(air, air));
  wake->axis = speed < 0.01f ? Vec3{} : air * (1.0f / speed);
  wake->halfWidth = radius;
  wake->lengthBehind = radius + 0.24f * speed;
  wake->lengthAhead = -radius;
  wake->strength = strength;
  // Where WakeFactor may rule a car out from the positions alone. Within the wake the distance along the
  // axis lies within L (the longer of the lengths) and the one across it within W (the half width).
  // With d.z within reachZ = L + W + 1 m and the unit axis at most 30 degrees from level (steeper gives
  // no wake), its level part is at least 0.866 long, so d's level part is at most
  // (L + W + reachZ / 2) / 0.866 < 1.74 (L + W) + 0.6 m, plus a rounding of the float sums far below a
  // metre anywhere in the 16.16 range: reachXY = 2.5 (L + W) + 3 m lies well beyond.
  const float span = std::fabs(radius) + std::fmax(std::fabs(wake->lengthAhead), std::fabs(wake->lengthBehind));
  if (span < 10000.0f) {
    wake->reachZ = static_cast<int64_t>((span + 1.0f) * 65536.0f);
    wake->reachXY = static_cast<int64_t>((2.5f * span + 3.0f) * 65536.0f);
  } else {  // NaN too: nothing ruled out
    wake->reachXY = INT64_MAX;
    wake->reachZ = -1;
  }
}

int32_t ControlInputSum(int32_t steer, int32_t throttle, int32_t brake, int32_t clutch, int32_t handbrake,
                        bool anyRequest) {
  return steer + throttle + brake + clutch + handbrake + (anyRequest ? 1024 : 0);
}

bool StaysParked(bool engineStartRequest, float speed, float engineSpeed, int32_t controlSum, int32_t recordedSum) {
  return !engineStartRequest && speed == 0.0f && engineSpeed == 0.0f && std::abs(controlSum - recordedSum) < 512;
}

}  // namespace kvz
