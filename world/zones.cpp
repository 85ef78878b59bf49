// The spatial questions of the race code: which speed-limit or visibility zone holds a point, the lowest
// limit of the pit lane, and which lamp lights a point.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "render/camera.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {

// A cheap circle test comes before the zone scan. speedZoneReach is compared with a squared
// distance, so a point 3 and 4 units off the centre is tested as 25. The circle must cover all
// speed zones, or points in the uncovered parts are missed. Where zones overlap, the first in the
// array wins.
ZoneObject* World::FindSpeedZone(int32_t px, int32_t py) const {
  if (speedZoneCount == 0) return nullptr;
  // Subtracting in 64 bits keeps far-apart 16.16 coordinates from overflowing.
  const float dx = static_cast<float>(static_cast<int64_t>(px) - speedZoneCentre[0]) / 65536.0f;
  const float dy = static_cast<float>(static_cast<int64_t>(py) - speedZoneCentre[1]) / 65536.0f;
  if (dy * dy + dx * dx > speedZoneReach) return nullptr;
  for (int i = 0; i < speedZoneCount; ++i)
    if (speedZones[i]->Contains(px, py)) return speedZones[i];
  return nullptr;
}

ZoneObject* World::FindVisibilityZone(int32_t px, int32_t py) const {
  for (int i = 0; i < visibilityZoneCount; ++i)
    if (visibilityZones[i]->Contains(px, py)) return visibilityZones[i];
  return nullptr;
}

int World::GetLowestSpeedLimit() const {
  // Also the answer when there are no speed zones.
  int lowest = 255;
  for (int i = 0; i < speedZoneCount; ++i) lowest = std::min<int>(lowest, speedZones[i]->speedLimit);
  return lowest;
}

// Among the triangles over or under the point in plan, picks the highest floor strictly below it;
// on equal floors the earlier triangle stays. Returns -1 when none qualifies.
int World::FindLampRegion(const FixedVec3& point) const {
  int lamp = -1;
  float best = 0.0f;
  const float z = static_cast<float>(point.z) / 65536.0f;
  const double x = point.x, y = point.y;
  for (int i = 0; i < lampTriangleCount; ++i) {
    const LampRegionTriangle& t = lampTriangles[i];
    if (!(t.floorHeight < z)) continue;
    // The loader keeps every point index inside the point table.
    static const int kEdges[3][2] = {{2, 0}, {0, 1}, {1, 2}};
    bool inside = true;
    for (const auto& e : kEdges) {
      const int32_t* s = lampPoints[t.point[e[0]]];
      const int32_t* r = lampPoints[t.point[e[1]]];
      // Positive means right of the edge from s to r, with x to the right and y up, so corners
      // must run counter-clockwise. A point exactly on an edge gives 0 and counts as inside.
      const double side = (x - s[0]) * (static_cast<double>(r[1]) - s[1]) - (y - s[1]) * (static_cast<double>(r[0]) - s[0]);
      if (side > 0.0) {
        inside = false;
        break;
      }
    }
    if (inside && (lamp < 0 || t.floorHeight > best)) {
      lamp = t.lamp;
      best = t.floorHeight;
    }
  }
  return lamp;
}

namespace {
int32_t RoundFixed(double v) { return static_cast<int32_t>(std::lround(v)); }
}  // namespace

// Leaves brightness untouched when the index gives no lamp. Both outputs are optional: the
// camera's light is set only if there is a current camera.
void World::PickLampLight(const FixedVec3& p, int lampIndex, float* brightness) const {
  const WorldObject* o = Object(lampIndex);
  if (!o || o->GetType() != kObjLamp) return;
  const LampObject& L = *static_cast<const LampObject*>(o);
  Camera* cam = CurrentCamera;
  float b = L.brightness;
  // The height is in whole units, unlike x and y, so it is scaled to 16.16 here.
  const FixedVec3 P{L.x, L.y, RoundFixed(double(L.height) * 65536.0)};
  if (L.lampFlags & 1) {
    // A spot shines along its heading and pitch: the light comes from the way it faces, reversed.
    const double h = L.heading, q = L.pitch;
    if (cam) {
      // With heading and pitch 0 this gives (0, -1, 0) in 16.16, for a lamp facing along +y.
      cam->lightDirection = FixedVec3{RoundFixed(std::sin(h) * std::cos(q) * 65536.0),
                                      RoundFixed(-std::cos(h) * std::cos(q) * 65536.0),
                                      RoundFixed(-std::sin(q) * 65536.0)};
      cam->lightPosition = P;
    }
    if (brightness) *brightness = b;
    return;
  }
  const double dx = double(P.x) - p.x, dy = double(P.y) - p.y, dz = double(P.z) - p.z;
  const int64_t across = std::llround(std::sqrt(dx * dx + dy * dy));
  const int64_t length = std::llround(std::sqrt(dx * dx + dy * dy + dz * dz));
  const double d = double(length) / 65536.0;
  // A lamp straight above or below, or at the point itself, gives no usable direction.
  const bool aimed = std::llabs((int64_t(P.z) - p.z) >> 4) < across && length > 256;
  const bool point = L.lampFlags & 6;
  if ((L.lampFlags & 6) == 4 && d < L.range) {
    // Linear between the two distances: from 4 at 10 to 2 at 30, a point at 20 gets 3. The
    // division is reached only when nearDistance is below range, so it cannot be by zero.
    b = d < L.nearDistance
            ? L.nearBrightness
            : L.nearBrightness + (d - L.nearDistance) / (L.range - L.nearDistance) * (L.brightness - L.nearBrightness);
  }
  if (aimed) {
    if (cam) {
      cam->lightPosition = P;
      cam->lightDirection = FixedVec3{RoundFixed(dx * 65536.0 / double(length)), RoundFixed(dy * 65536.0 / double(length)),
                                      RoundFixed(dz * 65536.0 / double(length))};
    }
    // Falls off with distance and is capped: brightness 1 gives 0.5 at 30 m, and 6 from 2.5 m
    // inwards.
    if (!point) b = std::min(15.0f * L.brightness / float(d), 6.0f);
  }
  if (brightness) *brightness = b;
}

}  // namespace kvz
