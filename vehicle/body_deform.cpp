/*
 * Turns stored four-byte impact records into a dented car and back. DeformBody decodes each
 * record, weighs what lies near the struck contact point with Falloff, shifts it along the impact
 * direction, then has RebuildNormals recompute the normals of moved vertices. Shifts add to
 * whatever shape is present, so a repeatable result needs SaveUndamagedShape before the first dent
 * and RestoreUndamagedShape before each DeformBody. Mesh data is 16.16 fixed point while mounts
 * and contact points are float metres, hence the factors of 65536.
 */
#include "vehicle/body_deform.h"

#include <cmath>
#include <cstring>

#include "core/dmath.h"
#include "core/fixed.h"
#include "render/scene_node.h"
#include "vehicle/car.h"
#include "vehicle/car_step.h"
#include "vehicle/contact.h"

namespace kvz {

namespace {

// Set by DeformBody on a vertex it shifts, cleared by RebuildNormals or RestoreUndamagedShape.
constexpr uint8_t kMovedVertex = 0x02;

// The falloff of an impact at offset v (metres) from its point: 0 outside its reach.
float Falloff(const float v[3], const ImpactDirection& d, float r, float depth) {
  const float along = v[0] * d.x + v[1] * d.y + v[2] * d.z;
  const float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // Negated comparisons make a NaN offset count as outside too. Outside gives -1, so callers test
  // for a result below zero.
  if (!(along < depth) || !(len2 < r * r)) return -1.0f;
  // Ahead of the point the weight fades to nothing at depth; behind it only distance counts. With
  // along = depth / 2 at distance r / 2 the result is (1 - 0.25) * 0.5 = 0.375.
  const float g = along >= 0.0f ? 1.0f - along / depth : 1.0f;
  return (1.0f - len2 / (r * r)) * g;
}

// Sums, for each moved vertex, the face normals of its triangles weighted by the corner's angle.
// The sums start from the zero normals DeformBody leaves; unmoved corners keep their old normal
// even when their triangle changed.
void RebuildNormals(MeshNode& node) {
  auto& pts = node.points;
  for (const MeshTriangle& t : node.triangles) {
    const size_t i[3] = {t.corners[0], t.corners[1], t.corners[2]};
    if (i[0] >= pts.size() || i[1] >= pts.size() || i[2] >= pts.size()) continue;
    if (!((pts[i[0]].flags | pts[i[1]].flags | pts[i[2]].flags) & kMovedVertex)) continue;
    float p[3][3];
    for (int c = 0; c < 3; ++c) {
      p[c][0] = float(pts[i[c]].position.x) / 65536.0f;
      p[c][1] = float(pts[i[c]].position.y) / 65536.0f;
      p[c][2] = float(pts[i[c]].position.z) / 65536.0f;
    }
    float e[3][3];
    for (int k = 0; k < 3; ++k) {
      e[0][k] = p[1][k] - p[0][k];
      e[1][k] = p[2][k] - p[1][k];
      e[2][k] = p[0][k] - p[2][k];
    }
    // The cross product's length is twice the triangle's area, so larger triangles weigh more.
    const float n[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                        e[0][0] * e[1][1] - e[0][1] * e[1][0]};
    // The two edges that meet at each corner. They follow one another round the triangle, so the
    // angle between them is pi less the corner's: 120 degrees in an equilateral triangle, which
    // leaves w at 60.
    const int pairs[3][2] = {{0, 2}, {1, 0}, {2, 1}};
    for (int c = 0; c < 3; ++c) {
      MeshPoint& m = pts[i[c]];
      if (!(m.flags & kMovedVertex)) continue;
      const float* a = e[pairs[c][0]];
      const float* b = e[pairs[c][1]];
      const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
      const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
      // A zero-length edge would divide by zero; its cosine hardly matters, since n is zero then.
      // The clamp keeps rounding from pushing the arccosine out of its domain.
      float cosine = (la > 0.0f && lb > 0.0f) ? (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb) : 1.0f;
      cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
      const float w = (kPi - DAcos(cosine)) * 65536.0f;
      // Subtracted, because the stored normals point opposite to e[0] x e[1].
      m.normal.x -= RoundAway(n[0] * w);
      m.normal.y -= RoundAway(n[1] * w);
      m.normal.z -= RoundAway(n[2] * w);
    }
  }
  // A separate pass: the flags must stay set until the last triangle has been summed.
  for (MeshPoint& m : pts) {
    if (!(m.flags & kMovedVertex)) continue;
    m.normal.Normalise();
    m.flags = uint8_t(m.flags & ~kMovedVertex);
  }
}

}  // namespace

MeshNode* CarModelPart(const Car& car, int i) {
  if (i < 0 || i >= 4 || !car.modelParts[i]) return nullptr;
  return static_cast<MeshNode*>(car.modelParts[i]);
}

ImpactDirection DecodeImpactDirection(uint16_t u) {
  // Each field is moved to the top of a 16-bit word so the cast gives its sign; bit 0 is unused.
  // 30720 is 15 * 2048, so a field of 15 gives 1.0 and -16 gives about -1.067. 0x7800 decodes to
  // (1, 0, 0).
  const int16_t x = int16_t(uint16_t(u & 0xF800));
  const int16_t y = int16_t(uint16_t((u & 0xFFC0) << 5));
  const int16_t z = int16_t(uint16_t((u & 0xFFFE) << 10));
  return ImpactDirection{float(x) / 30720.0f, float(y) / 30720.0f, float(z) / 30720.0f};
}

void DeformBody(Car& car) {
  const float r = 0.5f * car.wheelbase;
  const float depth = 0.333f * r;
  // Falloff divides by r * r and by depth, so a car without a wheelbase is left alone.
  if (!(r > 0.0f)) return;
  bool moved[4] = {};
  const int n = car.impactCount < 16 ? car.impactCount : 16;
  for (int k = 0; k < n; ++k) {
    const uint8_t* rec = car.drive.impacts[k];
    // The index arrives in damage packets: one naming no contact point is left out.
    if (rec[0] >= car.contactCount) continue;
    // A reference: the point itself moves at the end of this pass, and a later impact on it starts
    // from there.
    Vec3& P = car.contacts[rec[0]].bodyPosition;
    const ImpactDirection d = DecodeImpactDirection(uint16_t(rec[2] | rec[3] << 8));
    // Full magnitude 255 shifts by r. With a wheelbase of 2.6 m, r is 1.3 and a magnitude of 51
    // gives 0.26 m.
    const float a = float(rec[1]) * r / 255.0f;
    for (int part = 0; part < 4; ++part) {
      MeshNode* node = CarModelPart(car, part);
      if (!node) continue;
      for (MeshPoint& m : node->points) {
        const float v[3] = {float(m.position.x) / 65536.0f - P.x, float(m.position.y) / 65536.0f - P.y,
                            float(m.position.z) / 65536.0f - P.z};
        const float fall = Falloff(v, d, r, depth);
        if (fall < 0.0f) continue;
        // A crumple factor from the position itself, 0.5 to just under 1 in 16.16; low bits of 64
        // give 49152, or 0.75. Coinciding vertices get the same shift, so seams stay closed, and
        // the same impacts repeat the same dent. Unsigned addition lets the sum wrap.
        const uint32_t sum = uint32_t(m.position.x) + uint32_t(m.position.y) + uint32_t(m.position.z);
        const float s = float((sum & 127u) * 256u + 32768u);
        const float f = fall * a * s;
        m.position.x += RoundAway(d.x * f);
        m.position.y += RoundAway(d.y * f);
        m.position.z += RoundAway(d.z * f);
        m.flags |= kMovedVertex;
        m.normal = FixedVec3{0, 0, 0};
        moved[part] = true;
      }
      for (int c = 0; c < node->ChildCount(); ++c) {
        FixedVec3& q = node->Child(c)->local.position;
        const float v[3] = {float(q.x) / 65536.0f - P.x, float(q.y) / 65536.0f - P.y, float(q.z) / 65536.0f - P.z};
        const float fall = Falloff(v, d, r, depth);
        if (fall < 0.0f) continue;
        // Child nodes take the plain falloff, without the crumple factor.
        const float f = fall * a * 65536.0f;
        q.x += RoundAway(d.x * f);
        q.y += RoundAway(d.y * f);
        q.z += RoundAway(d.z * f);
      }
    }
    for (Wheel& w : car.wheels) {
      const float v[3] = {w.mount[0] - P.x, w.mount[1] - P.y, w.mount[2] - P.z};
      const float fall = Falloff(v, d, r, depth);
      if (fall < 0.0f) continue;
      w.mount[0] += d.x * fall * a;
      w.mount[1] += d.y * fall * a;
      w.mount[2] += d.z * fall * a;
    }
    // Moved last, since the falloffs above measure from the point before this impact. It takes the
    // full shift, as its own falloff is 1.
    P.x += d.x * a;
    P.y += d.y * a;
    P.z += d.z * a;
  }
  // Once per part after the last impact, so overlapping dents share one rebuild.
  for (int part = 0; part < 4; ++part)
    if (moved[part]) RebuildNormals(*CarModelPart(car, part));
}

void RestoreUndamagedShape(Car& car, bool withVertices) {
  for (Wheel& w : car.wheels)
    for (int i = 0; i < 3; ++i) w.mount[i] = w.definedMount[i];
  for (int i = 0; i < car.contactCount && size_t(i) < car.savedContactPoints.size(); ++i) {
    const auto& p = car.savedContactPoints[size_t(i)];
    car.contacts[i].bodyPosition = Vec3{p[0], p[1], p[2]};
  }
  if (!withVertices) return;
  for (int part = 0; part < 4; ++part) {
    MeshNode* node = CarModelPart(car, part);
    const std::vector<int32_t>& sv = car.savedVertices[part];
    const std::vector<int32_t>& sc = car.savedChildPositions[part];
    // Copies that don't match the part's present counts are not used: the indexing below relies on
    // six values per vertex and three per child.
    if (!node || sv.size() != node->points.size() * 6 || sc.size() != size_t(node->ChildCount()) * 3) continue;
    for (size_t i = 0; i < node->points.size(); ++i) {
      MeshPoint& m = node->points[i];
      m.position = FixedVec3{sv[6 * i], sv[6 * i + 1], sv[6 * i + 2]};
      m.normal = FixedVec3{sv[6 * i + 3], sv[6 * i + 4], sv[6 * i + 5]};
      m.flags = uint8_t(m.flags & ~kMovedVertex);
    }
    for (int c = 0; c < node->ChildCount(); ++c)
      node->Child(c)->local.position = FixedVec3{sc[3 * size_t(c)], sc[3 * size_t(c) + 1], sc[3 * size_t(c) + 2]};
  }
}

void SaveUndamagedShape(Car& car) {
  for (int part = 0; part < 4; ++part) {
    MeshNode* node = CarModelPart(car, part);
    // Saved vertices are kept, so a later call on a dented car does not replace them with dented
    // ones.
    if (!node || !car.savedVertices[part].empty()) continue;
    std::vector<int32_t>& sv = car.savedVertices[part];
    for (const MeshPoint& m : node->points) {
      // This order, position then normal, is the one RestoreUndamagedShape reads back.
      for (int32_t v : {m.position.x, m.position.y, m.position.z, m.normal.x, m.normal.y, m.normal.z}) sv.push_back(v);
    }
    std::vector<int32_t>& sc = car.savedChildPositions[part];
    for (int c = 0; c < node->ChildCount(); ++c) {
      const FixedVec3& q = node->Child(c)->local.position;
      for (int32_t v : {q.x, q.y, q.z}) sc.push_back(v);
    }
  }
}

// With both lists empty, RestoreUndamagedShape skips a part that has vertices, and
// SaveUndamagedShape would copy its current shape afresh.
void FreeSavedMeshVertices(Car& car) {
  for (int part = 0; part < 4; ++part) {
    car.savedVertices[part] = {};
    car.savedChildPositions[part] = {};
  }
}

int ApplyImpact(Car& car, const uint8_t record[4]) {
  if (!AddImpact(car, record)) return 0;
  ReshapeAfterImpacts(car);
  return 1;
}

}  // namespace kvz
