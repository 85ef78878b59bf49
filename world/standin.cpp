// Least track-world services until their Parts land: the sky and environment textures, the AI names and
// function-key messages, the tree table, the AI drivers (none exist yet), and the road-section
// geometry. Until the sections' own curved strips land, a section answers contact queries with flat triangles between the end points of its
// curves, and the world asks every bounded section; that is enough for the path's ground fit and its
// checkpoints.
#include <algorithm>
#include <cmath>

#include "core/dmath.h"
#include "core/services.h"
#include "world/ai_driver.h"
#include "world/model_instance.h"
#include "world/path.h"
#include "world/road_section.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {
bool IsWorldLoading() { return g_trackWorld && g_trackWorld->IsLoading(); }
void BuildSpherePointTable() {}
void ReadAiNames() {}
void LoadFKeyMessages() {}
const char* FunctionKeyMessage(int) { return ""; }
void MakeFlatEnvironmentTexture() {}
void FreeEnvironmentTexture() {}

void FreeAiDriver(AiDriver*) {}
void StepAiDriver(AiDriver*, float, bool) {}
void ResetAiDriver(AiDriver*, int, int) {}
void FreeAiPathInfo(AiPathInfo*) {}
void DecidePitStop(AiDriver*, int) {}
void UpdatePitStop(AiDriver*) {}

namespace {

struct Point3 {
  double x, y, z;
};

Point3 ToMetres(const FixedVec3& p) { return {p.x / 65536.0, p.y / 65536.0, p.z / 65536.0}; }

// Height of the triangle's plane under (px, py) when the point lies over the triangle (edges included).
bool HeightOver(const Point3& a, const Point3& b, const Point3& c, double px, double py, double* z, Point3* n) {
  double d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
  if (std::fabs(d) < 1e-9) return false;
  double l0 = ((b.y - c.y) * (px - c.x) + (c.x - b.x) * (py - c.y)) / d;
  double l1 = ((c.y - a.y) * (px - c.x) + (a.x - c.x) * (py - c.y)) / d;
  double l2 = 1.0 - l0 - l1;
  const double e = -1e-9;
  if (l0 < e || l1 < e || l2 < e) return false;
  *z = l0 * a.z + l1 * b.z + l2 * c.z;
  Point3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  Point3 m{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  double len = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
  if (len <= 0.0) return false;
  if (m.z < 0.0) len = -len;
  *n = {m.x / len, m.y / len, m.z / len};
  return true;
}

}  // namespace

void CurveObject::Init() {
  if (!endProfile[0] || !endProfile[1]) {
    SetBoxToPosition();
    return;
  }
  x = static_cast<int32_t>((static_cast<int64_t>(endProfile[0]->x) + endProfile[1]->x) >> 1);
  y = static_cast<int32_t>((static_cast<int64_t>(endProfile[0]->y) + endProfile[1]->y) >> 1);
  SetBoxToPosition();
  int32_t zMin = 0, zMax = 0;
  for (int i = 0; i < curveCount; ++i)
    for (int e = 0; e < 2; ++e) {
      FixedVec3 p = endProfile[e]->GetPointWorld(endSide[e], curves[i].endPoint[e]);
      if (i == 0 && e == 0) boxMinX = boxMaxX = p.x, boxMinY = boxMaxY = p.y, zMin = zMax = p.z;
      boxMinX = std::min(boxMinX, p.x), boxMaxX = std::max(boxMaxX, p.x);
      boxMinY = std::min(boxMinY, p.y), boxMaxY = std::max(boxMaxY, p.y);
      zMin = std::min(zMin, p.z), zMax = std::max(zMax, p.z);
    }
  centre = {static_cast<int32_t>((static_cast<int64_t>(boxMinX) + boxMaxX) >> 1),
            static_cast<int32_t>((static_cast<int64_t>(boxMinY) + boxMaxY) >> 1),
            static_cast<int32_t>((static_cast<int64_t>(zMin) + zMax) >> 1)};
  boundingRadius = IntLength3D(boxMaxX - centre.x, boxMaxY - centre.y, zMax - centre.z);
  usesDistance = 0;
  levelCount = 1;
}

bool CurveObject::IsNear(const FixedVec3& point, int32_t distance) const {
  return static_cast<int64_t>(point.x) + distance > boxMinX && static_cast<int64_t>(point.x) - distance < boxMaxX &&
         static_cast<int64_t>(point.y) + distance > boxMinY && static_cast<int64_t>(point.y) - distance < boxMaxY;
}

bool CurveObject::FindContact(const FixedVec3& point, const FixedVec3& movement, WorldContact& contact) const {
  if (!endProfile[0] || !endProfile[1] || curveCount == 0) return false;
  Point3 q = ToMetres(point);
  double startZ = q.z - movement.z / 65536.0;
  bool found = false;
  for (int i = 0; i < partCount; ++i) {
    const SurfacePart& part = parts[i];
    if (!part.collide) continue;
    const SectionCurve& ca = curves[part.curveA];
    const SectionCurve& cb = curves[part.curveB];
    Point3 a0 = ToMetres(endProfile[0]->GetPointWorld(endSide[0], ca.endPoint[0]));
    Point3 a1 = ToMetres(endProfile[1]->GetPointWorld(endSide[1], ca.endPoint[1]));
    Point3 b0 = ToMetres(endProfile[0]->GetPointWorld(endSide[0], cb.endPoint[0]));
    Point3 b1 = ToMetres(endProfile[1]->GetPointWorld(endSide[1], cb.endPoint[1]));
    double z;
    Point3 n;
    if (!HeightOver(a0, a1, b1, q.x, q.y, &z, &n) && !HeightOver(a0, b1, b0, q.x, q.y, &z, &n)) continue;
    double span = startZ - q.z;
    if (span <= 0.0 || z < q.z || z > startZ) continue;
    int32_t f = static_cast<int32_t>(std::lround((z - q.z) / span * 65536.0));
    if (f <= contact.fraction) continue;
    contact.position = {point.x, point.y, static_cast<int32_t>(std::lround(z * 65536.0))};
    contact.normal[0] = static_cast<float>(n.x), contact.normal[1] = static_cast<float>(n.y);
    contact.normal[2] = static_cast<float>(n.z);
    contact.material = g_trackWorld ? g_trackWorld->materials.Get(part.material) : nullptr;
    contact.word = 0;
    contact.fraction = std::max(f, 1);
    contact.checkpoint = (checkpoint && (static_cast<uint32_t>(configMaskCheckpoint) & g_checkpointSelectMask)) ? checkpoint : 0;
    found = true;
  }
  return found;
}

bool World::FindContactAt(const FixedVec3& point, const FixedVec3& motion, WorldContact& contact) const {
  contact = WorldContact{};
  bool found = false;
  for (int i = 0; i < objectCount; ++i) {
    const WorldObject& o = *objects[i];
    if (!o.HasBounds()) continue;
    if (point.x <= o.boxMinX || point.x >= o.boxMaxX || point.y <= o.boxMinY || point.y >= o.boxMaxY) continue;
    if (o.FindContact(point, motion, contact)) found = true;
  }
  return found;
}

Material* WorldSkyMaterial() { return nullptr; }
Material* WorldEnvironmentMaterial() { return nullptr; }
Texture* WorldEnvironmentTexture() { return nullptr; }
}  // namespace kvz
