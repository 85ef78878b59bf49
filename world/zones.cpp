// The spatial questions of the race code: which speed-limit or visibility zone holds a point, the lowest
// limit of the pit lane, and which lamp lights a point.
#include <algorithm>

#include "world/scenery.h"
#include "world/world.h"

namespace kvz {

ZoneObject* World::FindSpeedZone(int32_t px, int32_t py) const {
  if (speedZoneCount == 0) return nullptr;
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
  int lowest = 255;
  for (int i = 0; i < speedZoneCount; ++i) lowest = std::min<int>(lowest, speedZones[i]->speedLimit);
  return lowest;
}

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

}  // namespace kvz
