#include "render/physics_shape.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/fixed.h"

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

const char* BuildPhysicsShapeData(const ObjectModel& m, float scale, uint32_t partMask,
                                  PhysicsShapeData& out) {
  const int lod = int(m.lodCount) - 1;
  std::vector<int> first(m.points.size(), -1);
  std::vector<const ModelTriangle*> used;
  size_t triangleCount = 0;
  if (lod >= 0) {
    for (const ModelTriangle& t : m.triangles) {
      if (t.lod != lod || t.group >= 32 || !((partMask >> t.group) & 1u)) continue;
      triangleCount += (t.flags & 1) ? 2 : 1;
      used.push_back(&t);
      for (uint16_t c : t.corners) first[c & 0x3FFFu] = 0;
    }
  }
  PhysicsShapeData shape;
  for (size_t i = 0; i < m.points.size(); ++i) {
    if (first[i] < 0) continue;
    const ModelPoint& p = m.points[i];
    first[i] = int(shape.points.size());
    const float k = scale / 65536.0f;
    shape.points.push_back({float(p.x) * k, float(p.y) * k, float(p.z) * k});
    if (IsMirroredPoint(p)) shape.points.push_back({-float(p.x) * k, float(p.y) * k, float(p.z) * k});
  }
  if (shape.points.empty()) return ": No physics - No points in lowest LOD";
  if (triangleCount == 0) return ": No physics - No triangles in lowest LOD";
  if (shape.points.size() > size_t(kMaxShapePoints)) return ": No physics - More than 24 vertices in lowest LOD";
  if (triangleCount > size_t(kMaxShapeFaces)) return ": No physics - More than 42 triangles in lowest LOD";

  const auto corner = [&](uint16_t c, bool twin) {
    const size_t i = c & 0x3FFFu;
    return first[i] + ((twin && IsMirroredPoint(m.points[i])) ? 1 : 0);
  };
  const auto addFace = [&](int a, int b, int c) {
    const auto& A = shape.points[size_t(a)];
    const auto& B = shape.points[size_t(b)];
    const auto& C = shape.points[size_t(c)];
    const float u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const float v[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0.0f)
      for (float& x : n) x /= len;
    shape.faces.push_back(ShapeFace{{n[0], n[1], n[2]}, {a, b, c}});
  };
  for (const ModelTriangle* t : used) {
    addFace(corner(t->corners[0], t->corners[0] & 0x8000u), corner(t->corners[1], t->corners[1] & 0x8000u),
            corner(t->corners[2], t->corners[2] & 0x8000u));
    if (t->flags & 1)
      addFace(corner(t->corners[2], true), corner(t->corners[1], true), corner(t->corners[0], true));
  }
  out = std::move(shape);
  return ": OK";
}

}  // namespace kvz
