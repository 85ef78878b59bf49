/*
 * Turns placed entries of the world's model table into things that can be drawn and hit. A record
 * supplies a table index, a place and angles; Init looks the index up in g_trackWorld and derives
 * the bounding sphere and detail levels, so the world must be set and the record filled first.
 * CreateBody uses the same entry: FillShape gathers points, faces and home place, and the physics
 * part is built from them. Lengths become fixed point on the way, with 65536 to the unit.
 */
#include "world/model_instance.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/datafile.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "render/colour.h"
#include "render/model_edit.h"
#include "render/physics_shape.h"
#include "core/log.h"
#include "vehicle/contact.h"
#include "vehicle/physics_object.h"
#include "world/world.h"

namespace kvz {

bool ModelInstance::Load(DataFile& f, int) {
  heading = f.ReadFloat();
  tiltX = f.ReadFloat();
  tiltY = f.ReadFloat();
  height = f.ReadFloat();
  instanceFlags = static_cast<uint32_t>(f.ReadInt());
  model = static_cast<int16_t>(f.ReadShort());
  routeIndex = static_cast<uint8_t>(f.ReadByte());
  routeWidth = static_cast<uint8_t>(f.ReadByte());
  // A model that is set up keeps only the low flags.
  if (!(instanceFlags & kInstanceNoSetup) && model != -1) instanceFlags &= 0xFFF7;
  return !f.Failed();
}

void ModelInstance::Save(DataFile& f) const {
  f.WriteFloat(heading);
  f.WriteFloat(tiltX);
  f.WriteFloat(tiltY);
  f.WriteFloat(height);
  f.WriteInt(static_cast<int32_t>(instanceFlags));
  f.WriteShort(model);
  f.WriteByte(routeIndex);
  f.WriteByte(routeWidth);
}

// The heading word is the raw bit pattern of the float, not a converted angle, so it only makes
// sense when handed back to SetPosition. Height is not reported: z is 0.
void ModelInstance::GetPosition(FixedVec3& position, uint32_t& headingWord) const {
  position = {x, y, 0};
  headingWord = std::bit_cast<uint32_t>(heading);
}

// Only the fields change here. The box, centre and radius still describe the old place until Init
// runs again.
void ModelInstance::SetPosition(const FixedVec3& position, uint32_t headingWord) {
  x = position.x;
  y = position.y;
  heading = std::bit_cast<float>(headingWord);
}

const WorldModel* ModelInstance::Entry() const {
  const World* w = g_trackWorld;
  return w && model >= 0 && model < w->modelCount ? &w->models[model] : nullptr;
}

FixedTransform ModelInstance::Placement() const {
  FixedTransform t;
  MakeRotationZXY(t.rotation, AngleWord(heading), AngleWord(tiltX), AngleWord(tiltY));
  const WorldModel* entry = Entry();
  float scale = entry ? entry->scale : 1.0f;
  // The scale goes into the matrix itself: at scale 0.5 a diagonal term of 65536 becomes 32768.
  // Points put through this placement must therefore be unscaled.
  for (int32_t& m : t.rotation.m) m = RoundEven(static_cast<float>(m) * scale);
  t.position = {x, y, RoundEven(height * 65536.0f)};
  return t;
}

void ModelInstance::Init() {
  SetBoxToPosition();
  boundingRadius = 0;
  centre = {x, y, 0};
  for (LodLevelDef& l : levels) l = LodLevelDef{};
  levelCount = 1;
  usesDistance = 0;
  const WorldModel* entry = Entry();
  // Without an entry the instance keeps a zero radius, one blank level and its own place as
  // centre.
  if (model == -1 || !entry) return;
  FixedTransform placement = Placement();
  FixedVec3 local{};
  if (entry->kind == 0 && entry->model) {
    const ObjectModel& m = *entry->model;
    int32_t r;
    GetModelBounds(m, local, r);
    boundingRadius = std::max(0, RoundEven(static_cast<float>(r) * entry->scale));
    // The cap of 64 units keeps the product at 2^30 at most; 128 units would already overflow 32
    // bits.
    int32_t reach = 256 * std::min(boundingRadius, 64 * kFixedOne);
    levelCount = static_cast<uint8_t>(std::clamp<int>(m.lodCount, 1, kMaxLodLevels));
    for (int i = 0; i < levelCount; ++i) {
      int32_t d = i < m.lodCount ? m.lodDistance[i] : reach;
      // The last level always ends at the reach, whatever the model says. With a reach of 256
      // units, model distances of 100 and 400 become 100 and 256.
      levels[i].maxDistance = (d > reach || i == levelCount - 1) ? reach : d;
    }
    usesDistance = 1;
  } else if (entry->kind == 1 && entry->outline) {
    OutlineObject& o = *entry->outline;
    // This writes to the shared table entry, so other instances of the same outline see the raised
    // count too.
    o.segmentCount = std::max(o.segmentCount, 5);
    if (o.pointCount > 0) {
      float lo = o.points[1], hi = o.points[1];
      for (int i = 0; i < o.pointCount; ++i) lo = std::min(lo, o.points[i * 2 + 1]), hi = std::max(hi, o.points[i * 2 + 1]);
      // The sphere is centred on the axis, halfway between the lowest and highest point. Points
      // (1, 0) and (1, 2) give a middle of 1 and a radius of about 1.41 before scaling.
      float mid = (lo + hi) * 0.5f;
      float far = 0.0f;
      for (int i = 0; i < o.pointCount; ++i) {
        float a = o.points[i * 2], b = o.points[i * 2 + 1] - mid;
        far = std::max(far, std::sqrt(a * a + b * b));
      }
      local = {0, 0, RoundEven(mid * 65536.0f)};
      boundingRadius = std::max(0, RoundEven(far * entry->scale * 65536.0f));
    }
    int32_t r = std::min(boundingRadius, 64 * kFixedOne);
    int32_t s = o.segmentCount;
    levels[0].along = static_cast<int16_t>(std::min(s, 32767));
    levels[0].across = 1;
    levels[0].maxDistance = 32 * r;
    int n = 1;
    // Halving must leave at least 5 segments to earn a middle level. 20 segments give levels of
    // 20, 10 and 5; 8 segments give just 8 and 3.
    if ((s >> 1) > 4) {
      levels[1].along = static_cast<int16_t>(std::min(s >> 1, 32767));
      levels[1].maxDistance = 128 * r;
      n = 2;
    }
    levels[n].along = static_cast<int16_t>(std::min(std::max(s >> 2, 3), 32767));
    levels[n].maxDistance = 256 * r;
    levelCount = static_cast<uint8_t>(n + 1);
  }
  FixedTransform::ToWorld(placement, local, centre);
}

const char* ModelInstance::FillShape(MovableObject& m) const {
  const WorldModel* entry = Entry();
  if (!entry || (entry->movable != 1 && entry->movable != 2)) return "";
  m.shapePoints.clear();
  m.shapeFaces.clear();
  const char* verdict = ": No physics - No triangles";
  if (entry->kind == 0 && entry->model) {
    PhysicsShapeData shape;
    verdict = BuildPhysicsShapeData(*entry->model, entry->scale, ~0u, shape);
    for (const auto& p : shape.points) m.shapePoints.push_back(Vec3{p[0], p[1], p[2]});
    for (const ShapeFace& f : shape.faces) m.shapeFaces.insert(m.shapeFaces.end(), f.corners.begin(), f.corners.end());
  } else if (entry->kind == 1 && entry->outline) {
    // A scratch object that only lives long enough to collect the outline's contacts and faces.
    // Its corner pointers lead into its own contact array, so they are turned into indices before
    // it goes.
    PhysicsObject turned(0, 0, nullptr);
    verdict = entry->outline->BuildPhysicsShape(turned, entry->scale);
    for (int32_t i = 0; i < turned.contactCount; ++i) m.shapePoints.push_back(turned.contacts[i].bodyPosition);
    for (int32_t i = 0; i < turned.faceCount; ++i)
      for (ContactPoint* c : turned.faces[i].corners) m.shapeFaces.push_back(static_cast<int32_t>(c - turned.contacts));
  }
  // The faces decide success, not the verdict text. Stray points are dropped so that a failed
  // shape is wholly empty.
  if (m.shapeFaces.empty()) {
    m.shapePoints.clear();
    return verdict;
  }
  m.dynamic = entry->movable == 2 ? 1 : 0;
  m.stiffness = entry->bodyParams[0];
  m.friction = entry->bodyParams[1];
  m.damping = entry->bodyParams[2];
  m.shapeDensity = entry->density;
  // No scale enters this rotation, unlike Placement: the shape was already built at the entry's
  // scale.
  Mat3 z, xy;
  z.SetRotationZ(heading);
  xy.SetRotationXY(tiltX, tiltY);
  Mat3::Multiply(z, xy, m.homeRotation);
  m.homePosition = {x, y, RoundEven(height * 65536.0f)};
  m.x = x;
  m.y = y;
  m.displaced = m.settled = 0;
  return nullptr;
}

void ModelInstance::CreateBody() {
  const WorldModel* entry = Entry();
  if (!entry || (entry->movable != 1 && entry->movable != 2)) return;
  FreeBody();
  // Any non-null result means failure, even an empty string; the test above has already turned
  // away the entries that would give one.
  if (const char* verdict = FillShape(movable)) {
    AddMessage((entry->Name() + verdict).c_str(), kColError);
    return;
  }
  movable.BuildPhysicsPart();
}

bool AnimatedInstance::Load(DataFile& f, int) {
  height = f.ReadFloat();
  reserved = f.ReadInt();
  model = f.ReadInt();
  // Built again for the new model.
  if (model != -1) node.reset();
  return !f.Failed();
}

void AnimatedInstance::Save(DataFile& f) const {
  f.WriteFloat(height);
  f.WriteInt(reserved);
  f.WriteInt(model);
}

void AnimatedInstance::GetPosition(FixedVec3& position, uint32_t& headingWord) const {
  position = {x, y, 0};
  headingWord = 0;
}

void AnimatedInstance::SetPosition(const FixedVec3& position, uint32_t) {
  x = position.x;
  y = position.y;
}

void AnimatedInstance::Init() {
  SetBoxToPosition();
  boundingRadius = 0;
  centre = {};
  const World* w = g_trackWorld;
  const WorldModel* entry = w && model >= 0 && model < w->modelCount ? &w->models[model] : nullptr;
  if (!entry || entry->kind != 0 || !entry->model) return;
  FixedVec3 c;
  GetModelBounds(*entry->model, c, boundingRadius);
  FixedTransform placement;
  placement.rotation.SetScaledIdentity(kFixedOne);
  placement.position = {x, y, RoundEven(height * 65536.0f)};
  FixedTransform::ToWorld(placement, c, centre);
  // The rotor starts at a local random angle: looks only, never the simulation.
  g_randomState = (g_randomState * 5 + 1) & 0xFFFF;
  // The step is state * 5 + 1 in 16 bits, so a state of 1 gives 6 and then 31.
  spinAngle = static_cast<uint16_t>(g_randomState);
}

}  // namespace kvz
