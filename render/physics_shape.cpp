#include "render/physics_shape.h"

#include <algorithm>
#include <utility>

#include "core/fixed.h"
#include "render/model_edit.h"

namespace kvz {

void GetModelBounds(const ObjectModel& m, int32_t centre[3], int32_t* halfDiagonal) {
  std::vector<uint8_t> used(m.points.size(), 0);
  for (const ModelTriangle& t : m.triangles)
    for (uint16_t c : t.corners)
      if ((c & 0x3FFFu) < used.size()) used[c & 0x3FFFu] = 1;
  int32_t lo[3] = {}, hi[3] = {};
  bool any = false;
  auto take = [&](int32_t x, int32_t y, int32_t z) {
    const int32_t v[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = any ? std::min(lo[k], v[k]) : v[k];
      hi[k] = any ? std::max(hi[k], v[k]) : v[k];
    }
    any = true;
  };
  for (size_t i = 0; i < m.points.size(); ++i) {
    if (!used[i]) continue;
    const ModelPoint& p = m.points[i];
    take(p.x, p.y, p.z);
    if (IsMirroredPoint(p)) take(Low32(-static_cast<int64_t>(p.x)), p.y, p.z);
  }
  for (int k = 0; k < 3; ++k) centre[k] = static_cast<int32_t>((static_cast<int64_t>(hi[k]) + lo[k]) >> 1);
  auto span = [&](int k) { return Low32(static_cast<int64_t>(hi[k]) - lo[k]); };
  *halfDiagonal = IntLength3D(span(0), span(1), span(2)) >> 1;
}

const char* BuildPhysicsShapeData(const ObjectModel& m, float scale, uint32_t partMask, PhysicsShapeData& out) {
  GeometryNode node;
  FillGeometryNode(m, node, int(m.lodCount) - 1, 0, nullptr, partMask);
  if (node.points.empty()) return ": No physics - No points in lowest LOD";
  if (node.triangles.empty()) return ": No physics - No triangles in lowest LOD";
  if (node.points.size() > size_t(kMaxShapePoints)) return ": No physics - More than 24 vertices in lowest LOD";
  if (node.triangles.size() > size_t(kMaxShapeFaces)) return ": No physics - More than 42 triangles in lowest LOD";
  PhysicsShapeData shape;
  for (const GeometryPoint& p : node.points)
    shape.points.push_back({float(p.position.x) * scale / 65536.0f, float(p.position.y) * scale / 65536.0f,
                            float(p.position.z) * scale / 65536.0f});
  for (const CollisionTriangle& t : node.triangles)
    shape.faces.push_back(ShapeFace{{float(t.normal.x) / 65536.0f, float(t.normal.y) / 65536.0f, float(t.normal.z) / 65536.0f},
                                    {t.corners[0], t.corners[1], t.corners[2]}});
  out = std::move(shape);
  return ": OK";
}

}  // namespace kvz
