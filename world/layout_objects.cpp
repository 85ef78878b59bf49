// Layout objects and circles: the record packed from and unpacked to a placed object, the placing of a
// record in the world with its limits and checks, the intersection test of a new object, the circle list.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/dmath.h"
#include "core/fixed.h"
#include "core/program.h"
#include "core/uitext.h"
#include "ui/message.h"
#include "vehicle/ground.h"
#include "vehicle/physics_object.h"
#include "world/layout.h"
#include "world/layout_services.h"
#include "world/model_instance.h"
#include "world/world.h"

namespace kvz {

LayoutState g_layoutState;

namespace {

const ColourBytes kLightBlue{160, 160, 255};

// Byte 0 is -pi, 128 is 0 and 192 is a quarter turn, pi/2.
float HeadingOfByte(uint8_t b) { return float(b) * (kTwoPi / 256.0f) - kPi; }

// The body shape of a placed object for the test: its resting body, or one built at its place when it
// has none or is on the move.
struct TestShape {
  MovableObject fresh;
  // Points either at the instance's own body or into fresh, so it may be used only while both the
  // instance and this TestShape are alive.
  const PhysicsObject* body = nullptr;
};

// A true result from FillShape counts as failure here; the caller then has no shape to test.
bool ShapeFor(const ModelInstance& m, TestShape& out) {
  const PhysicsObject* body = m.Body();
  if (body && !body->awake) {
    out.body = body;
    return true;
  }
  if (m.FillShape(out.fresh)) return false;
  out.fresh.BuildPhysicsPart();
  out.body = out.fresh.physicsPart;
  return out.body != nullptr;
}

bool IsLayoutModel(const World& w, int model) { return model >= 0 && model < w.modelCount && w.models[model].layoutFlag; }

// Later route checkers of a list shifted by one from index `from`; false when one would pass 255.
bool ShiftRouteCheckers(int from, int by, bool apply) {
  // The first loop only checks and the second changes, so a refused shift leaves every index as it
  // was. With from 3 and by 1, indices 2, 3, 4 become 2, 4, 5.
  LayoutState& s = g_layoutState;
  for (int i = 0; i < s.circleCount; ++i) {
    const LayoutObject& c = s.circles[i];
    if (!c.IsRouteChecker() || c.heading < from) continue;
    if (int(c.heading) + by > 255 || int(c.heading) + by < 0) return false;
  }
  if (apply)
    for (int i = 0; i < s.circleCount; ++i) {
      LayoutObject& c = s.circles[i];
      if (c.IsRouteChecker() && c.heading >= from) c.heading = uint8_t(c.heading + by);
    }
  return true;
}

bool AddCircle(const LayoutObject& o, const FixedVec3& position, float heading) {
  LayoutState& s = g_layoutState;
  if (s.circleCount >= kMaxLayoutCircles) return false;
  const int r = o.Size();
  for (int i = 0; i < s.circleCount; ++i) {
    const LayoutObject& c = s.circles[i];
    // Coordinates are in 1/16 m, so a shift by 12 gives 16.16 metres. Centres 80 units apart are 5
    // m, or 327680; radii of 2 and 3 m give the same sum, and circles that just touch are
    // accepted.
    const int64_t d = int64_t(IntLength2D(int32_t(o.x) - c.x, int32_t(o.y) - c.y)) << 12;
    if (d < int64_t(c.Size() + r) * 65536) return false;
  }
  if (o.IsRouteChecker()) {
    // Later checkers move up only when the index is already in use. A free index is taken as it
    // is, which keeps the indices unique.
    bool taken = false;
    for (int i = 0; i < s.circleCount; ++i)
      if (s.circles[i].IsRouteChecker() && s.circles[i].heading == o.heading) taken = true;
    // Route indices are bytes: an insert that would push one past 255 is refused.
    if (taken && !ShiftRouteCheckers(o.heading, 1, true)) return false;
  }
  FixedTransform& t = s.circlePlacements[s.circleCount];
  t.rotation.SetScaledIdentity(kFixedOne);
  // A route checker's heading byte is its route index, not an angle, so only restricted areas are
  // turned by it.
  if (o.IsRestrictedArea()) t.rotation.SetRotationZ(AngleWord(heading));
  t.position = position;
  s.circles[s.circleCount++] = o;
  return true;
}

}  // namespace

void LayoutObject::Read(const uint8_t* p) {
  // Going through uint16_t joins the two bytes before the sign is applied: F0 FF reads as -16,
  // which is -1 m. The caller must supply all eight bytes.
  x = int16_t(uint16_t(p[0] | p[1] << 8));
  y = int16_t(uint16_t(p[2] | p[3] << 8));
  z = int8_t(p[4]);
  flags = p[5];
  kind = p[6];
  heading = p[7];
}

void LayoutObject::Write(uint8_t* p) const {
  p[0] = uint8_t(uint16_t(x)), p[1] = uint8_t(uint16_t(x) >> 8);
  p[2] = uint8_t(uint16_t(y)), p[3] = uint8_t(uint16_t(y) >> 8);
  p[4] = uint8_t(z);
  p[5] = flags;
  p[6] = kind;
  p[7] = heading;
}

void PackLayoutObject(LayoutObject& out, const ModelInstance& m) {
  // 16.16 metres become 1/16 m: 2.5 m is 163840, stored as 40. The 16 bits reach from -2048 m to
  // just under 2048 m.
  out.x = int16_t(m.x >> 12);
  out.y = int16_t(m.y >> 12);
  // The shift rounds down to a quarter metre, so 3.3 m is stored as 13, or 3.25 m. The byte covers
  // -32 to 31.75 m.
  out.z = int8_t(RoundEven(m.height * 65536.0f) >> 14);
  if (m.instanceFlags & (kInstanceRoute | kInstanceNumbered)) {
    // A width of 10 m with route index 2 gives 0x80 | 40 | 2 = 0xAA. The high bit keeps the flags
    // non-zero even for width 0 and index 0, which is how a marker is told from a plain object.
    out.flags = uint8_t(kLayoutMarkerBit | (m.routeWidth & 15) << 2 | (m.routeIndex & 3));
    out.kind = 0;
  } else {
    out.flags = 0;
    out.kind = uint8_t(m.model);
  }
  // A heading of pi gives 256, which wraps to byte 0, or -pi: the same direction.
  out.heading = uint8_t(RoundEven((m.heading + kPi) * (256.0f / kTwoPi)));
}

bool UnpackLayoutObject(const LayoutObject& o, FixedVec3* position, float* height, float* heading, float* pitch,
                        float* roll) {
  *position = FixedVec3{int32_t(o.x) * 4096, int32_t(o.y) * 4096, int32_t(o.z) * 16384};
  *height = float(position->z) / 65536.0f;
  *heading = HeadingOfByte(o.heading);
  *pitch = *roll = 0.0f;
  // Here the record counts as placed at its stored height with no tilt, and the result is true
  // although no ground was looked for.
  if (g_dedicatedMode >= kDedicatedNoGfx) return true;
  const World* w = g_trackWorld;
  if (!w) return false;
  WorldContact c;
  const FixedVec3 from{position->x, position->y, position->z - 4 * kFixedOne};
  // The second search, with the longer vector, runs only when the first finds nothing.
  if (!w->FindContactAt(from, FixedVec3{0, 0, -6 * kFixedOne}, c) &&
      !w->FindContactAt(from, FixedVec3{0, 0, -10 * kFixedOne}, c))
    return false;
  position->z = c.position.z;
  *height = float(position->z) / 65536.0f;
  // The ground normal is turned by minus the heading into the object's own axes, so the tilt
  // follows the slope whichever way the object faces. Level ground, with normal (0, 0, 1), gives
  // zero pitch and roll.
  const float h = -*heading, ch = DCos(h), sh = DSin(h);
  const float a = c.normal[0] * ch - c.normal[1] * sh;
  const float b = c.normal[0] * sh + c.normal[1] * ch;
  *pitch = DAsin(-b);
  *roll = DAsin(a);
  return true;
}

bool UnpackLayoutObjectPosition(const LayoutObject& o, FixedVec3* position, float* heading) {
  float height, pitch, roll;
  if (!UnpackLayoutObject(o, position, &height, heading, &pitch, &roll)) return false;
  // 8192 is 1/8 m in 16.16: a height of 2 m gives 131072 + 8192 = 139264.
  position->z = RoundEven(height * 65536.0f + 8192.0f);
  return true;
}

int LayoutObjectCount() { return g_trackWorld ? g_trackWorld->dynamicObjectCount : 0; }

ModelInstance* LayoutObjectAt(int i) {
  World* w = g_trackWorld;
  if (!w || i < 0 || i >= w->dynamicObjectCount) return nullptr;
  // Layout objects follow the static ones in the list, so index i counts from the end of the
  // static part.
  WorldObject* o = w->Object(w->StaticObjectCount() + i);
  return o && o->GetType() == kObjModelInstance ? static_cast<ModelInstance*>(o) : nullptr;
}

int CountLayoutExtraObjects() {
  int n = 0;
  for (int i = 0; i < g_layoutState.circleCount; ++i) n += g_layoutState.circles[i].IsRouteChecker() ? 1 : 0;
  return n;
}

bool LayoutObjectIntersects(ModelInstance& m) {
  World* w = g_trackWorld;
  if (!w) return false;
  TestShape mine;
  if (!ShapeFor(m, mine)) return false;
  const uint32_t bit = w->ConfigurationBit();
  for (int i = 0; i < w->objectCount; ++i) {
    WorldObject* o = w->objects[i].get();
    if (o == &m || o->GetType() != kObjModelInstance || !o->InConfiguration(bit)) continue;
    const ModelInstance& other = static_cast<const ModelInstance&>(*o);
    if (other.model == -1 || !IsLayoutModel(*w, other.model)) continue;
    // Bounding spheres are compared first, so a shape is built only for near objects. The 64-bit
    // sum keeps two large radii from overflowing.
    const int64_t reach = int64_t(m.boundingRadius) + other.boundingRadius;
    if (IntLength3D(m.centre.x - other.centre.x, m.centre.y - other.centre.y, m.centre.z - other.centre.z) >= reach)
      continue;
    TestShape theirs;
    if (!ShapeFor(other, theirs)) continue;
    // Both directions of the test must agree before the objects count as meeting.
    if (PhysicsObject::MayOverlap(*mine.body, *theirs.body) && PhysicsObject::MayOverlap(*theirs.body, *mine.body))
      return true;
  }
  return false;
}

// Each refusal returns before the object joins the world, so a false result adds nothing to its
// list. Circles branch off early to their own list and do not count towards the object limits.
bool AddLayoutObject(const LayoutObject& o, bool fromHere, bool byEdit, bool* rebuildNeeded, bool* startPlaced,
                     int sender) {
  World* w = g_trackWorld;
  if (!w) return false;
  FixedVec3 position;
  float height, heading, pitch, roll;
  // Missing ground does not refuse a record: it keeps its stored height, and only a request made
  // here reports the problem.
  const bool ground = UnpackLayoutObject(o, &position, &height, &heading, &pitch, &roll);

  if (o.IsCircle()) return AddCircle(o, position, heading);
  if (o.kind >= w->modelCount) return false;

  if (w->dynamicObjectCount >= kMaxLayoutObjects || w->objectCount >= kMaxWorldObjects) return false;
  const bool marker = o.flags != 0;
  if (!marker) {
    const WorldModel& entry = w->models[o.kind];
    if (!entry.layoutFlag) return false;
    // The grid is not rebuilt here; the caller must do it once its records are placed.
    if (entry.movable != 0 && rebuildNeeded) *rebuildNeeded = true;
  }
  auto m = std::make_unique<ModelInstance>();
  m->x = position.x;
  m->y = position.y;
  m->height = height;
  m->heading = heading;
  m->tiltX = pitch;
  m->tiltY = roll;
  m->instanceFlags = 0;
  if (marker) {
    m->routeWidth = uint8_t(o.Size());
    m->routeIndex = uint8_t(o.flags & 3);
    // Width 0 denotes the start marker, which has no line to cross; the other markers carry their
    // width in metres.
    m->instanceFlags = m->routeWidth > 0 ? kInstanceRoute : kInstanceNumbered;
    m->model = -1;
    // Markers are not objects of any configuration: never drawn, classified or in the grid.
    m->configMask = 0;
    // Each route role can be held by one marker, so a second finish line, for example, is refused.
    if (LayoutRoleExists(GetRouteRole(*m))) return false;
    if (m->routeWidth == 0 && startPlaced) *startPlaced = true;
  } else {
    m->model = o.kind;
  }
  m->Init();

  if (!marker && fromHere) {
    const char* problem = !ground ? "3h_inva_pos" : (LayoutObjectIntersects(*m) ? "3h_inte_obj" : nullptr);
    if (problem) {
      AddMessagePair(Tx("3h_cant_add"), Tx(problem), &kLightBlue);
      // Placed all the same: the request takes it away again on every computer.
      uint8_t remove[kLayoutEditBytes] = {kMsgLayoutEdit, kLayoutRemove, 0, 0};
      LayoutObject again;
      // Packed again from the placed instance, so the request describes the object as it now
      // stands. The record follows the four header bytes, making 12 in all.
      PackLayoutObject(again, *m);
      again.Write(remove + 4);
      QueueLayoutMessage(remove, sizeof remove);
      FlushLayoutMessages();
    }
  }

  // Taken before the push, this is the slot the new object gets. Appending keeps the layout
  // objects last, as LayoutObjectAt expects.
  const int index = w->objectCount;
  w->objects.push_back(std::move(m));
  ++w->objectCount;
  ++w->dynamicObjectCount;
  if (!marker) w->AddObjectToNodeLists(index, false);
  if (marker && byEdit) {
    ClearSessionQualifying();
    // Only the computer that sent the edit asks for a report on the route.
    BuildLayoutRoute(sender == LayoutOwnConnection());
  }
  return true;
}

void RemoveLayoutCircle(int i) {
  LayoutState& s = g_layoutState;
  if (i < 0 || i >= s.circleCount) return;
  // Copied first, because the loop overwrites this slot.
  const LayoutObject gone = s.circles[i];
  for (int k = i; k + 1 < s.circleCount; ++k) {
    s.circles[k] = s.circles[k + 1];
    s.circlePlacements[k] = s.circlePlacements[k + 1];
  }
  --s.circleCount;
  // Closes the gap in the route: removing index 3 from 2, 3, 4 leaves 2, 3.
  if (gone.IsRouteChecker()) ShiftRouteCheckers(gone.heading + 1, -1, true);
}

void RemoveLayoutObject(int i) {
  World* w = g_trackWorld;
  if (!w || i < 0 || i >= w->dynamicObjectCount) return;
  // The grid and the active list are emptied before the object goes and filled again afterwards,
  // so neither keeps an entry for the removed object.
  w->FreeObjectGrid();
  if (g_activeObjectList) ClearObjectList(g_activeObjectList);
  w->RemoveObject(w->StaticObjectCount() + i, false);
  --w->dynamicObjectCount;
  w->BuildObjectGrid();
  if (g_activeObjectList) CollectRaceCars(g_activeObjectList);
}

// Old entries stay in the arrays but count for nothing; AddCircle overwrites them from slot 0.
void ClearLayoutCircles() { g_layoutState.circleCount = 0; }

}  // namespace kvz
