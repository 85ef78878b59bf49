/*
 * Turns the coarsest level of detail of a model into float points and faces for physics.
 * FillGeometryNode gathers the geometry into a temporary node, four checks turn away empty or
 * oversized results, and the rest is converted from 16.16. Corner indices carry over unchanged
 * because the points keep their order.
 */
#include "render/physics_shape.h"

#include <utility>

#include "render/model_edit.h"

namespace kvz {

const char* BuildPhysicsShapeData(const ObjectModel& m, float scale, uint32_t partMask, PhysicsShapeData& out) {
  GeometryNode node;
  FillGeometryNode(m, node, int(m.lodCount) - 1, 0, nullptr, partMask);
  if (node.points.empty()) return ": No physics - No points in lowest LOD";
  if (node.triangles.empty()) return ": No physics - No triangles in lowest LOD";
  if (node.points.size() > size_t(kMaxShapePoints)) return ": No physics - More than 24 vertices in lowest LOD";
  if (node.triangles.size() > size_t(kMaxShapeFaces)) return ": No physics - More than 42 triangles in lowest LOD";
  PhysicsShapeData shape;
  // With scale 2, a coordinate of 98304 (1.5) becomes 3.0; the normals below are directions and
  // take no scale.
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
