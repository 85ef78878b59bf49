/*
 * Changes object models in place (mirroring, side swaps, clock textures, copies around the x axis)
 * and derives collision geometry and bounds from them. MirrorModel and FlipMapping undo themselves
 * when applied twice, and the tree builders rely on this to build a mirrored copy and restore the
 * model. ReplicateAroundAxis saves the original arrays in a single file-wide slot until
 * RestoreReplicatedModel moves them back. FillGeometryNode first numbers the points its selected
 * triangles use, then writes the triangles against those numbers.
 */
#include "render/model_edit.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "render/shared_textures.h"

namespace kvz {

namespace {

int LowerEdit(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? u + 32 : u;
}

int16_t Negate16(int16_t v) { return int16_t(-int32_t(v)); }
int32_t Negate32(int32_t v) { return Low32(-int64_t(v)); }

// These types take s from x, so mirroring has to change their window. Types 3 and 4 look along x
// and are handled by exchanging the materials of the two sides.
bool IsPlanar(uint8_t type) { return type == 1 || type == 2 || type == 5 || type == 6; }

// The texture keeps its handedness on a mirror: per-car skins, the mirror, clock and plate slots.
bool KeepsHandedness(const ObjectModel& m, int32_t material) {
  // An index outside the model counts as an ordinary texture, which mirrors along with the
  // geometry.
  if (material < 0 || size_t(material) >= m.materials.size()) return false;
  const uint8_t t = m.materials[size_t(material)].texture;
  if (t >= m.textures.size()) return false;
  const ModelTexture& tex = m.textures[t];
  return (tex.flags & 1) || IsSpecialSlotName(tex.name);
}

// The saved arrays of the one replicated model.
struct ReplicationSlot {
  // Identifies the saved model by address. There is one slot, so a second replication before the
  // restore replaces the first one's arrays.
  const ObjectModel* model = nullptr;
  std::vector<ModelPoint> points;
  std::vector<ModelTriangle> triangles;
};
ReplicationSlot g_replication;

}  // namespace

void FlipMapping(TextureMapping& M, const ObjectModel& m) {
  // A non-planar mapping swaps its two materials, so either of them decides: mirroring twice then
  // always swaps back.
  const bool keep = KeepsHandedness(m, M.material) || (!IsPlanar(M.type) && KeepsHandedness(m, M.mirrorMaterial)) ||
                    (LowerEdit(M.name[0]) == 'u' && M.name[1] == '_');
  if (keep) {
    // Negating and exchanging the bounds turns 10..50 into -50..-10. The window still runs
    // upwards, so lettering stays readable on the mirrored side.
    if (IsPlanar(M.type)) {
      const int32_t low = M.sLow;
      M.sLow = Negate32(M.sHigh);
      M.sHigh = Negate32(low);
    } else {
      std::swap(M.material, M.mirrorMaterial);
    }
  } else if (IsPlanar(M.type)) {
    // Here the bounds keep their places: 10..50 becomes -10..-50. A point moved from x = 20 to -20
    // still gets 0.25 of the window, so the picture mirrors with the surface, and its rotation
    // changes sense.
    M.rotation = int8_t(-int32_t(M.rotation));
    M.sLow = Negate32(M.sLow);
    M.sHigh = Negate32(M.sHigh);
  }
}

// Reflects the model and its children in x. Pitch keeps its sign because a turn about x looks the
// same after this reflection, while heading and roll reverse. A second call restores the model.
void MirrorModel(ObjectModel& m) {
  m.heading = Negate16(m.heading);
  m.roll = Negate16(m.roll);
  m.position[0] = Negate32(m.position[0]);
  for (ModelPoint& p : m.points) p.x = Negate32(p.x);
  // Negating x reverses the winding, and exchanging two corners puts it right.
  for (ModelTriangle& t : m.triangles) std::swap(t.corners[1], t.corners[2]);
  for (TextureMapping& map : m.mappings) FlipMapping(map, m);
  for (ObjectModel& c : m.children) MirrorModel(c);
}

// Moves triangles with flag 0x10 to the other side by toggling the twin bit of their corners.
// Those with bit 0 set already exist on both sides and are left alone. A second call moves them
// back.
void SwapModelSide(ObjectModel& m) {
  std::vector<uint8_t> marked(m.mappings.size(), 0);
  for (ModelTriangle& t : m.triangles) {
    if (!(t.flags & 0x10) || (t.flags & 1)) continue;
    t.corners[0] ^= 0x8000u;
    std::swap(t.corners[1], t.corners[2]);
    t.corners[1] ^= 0x8000u;
    t.corners[2] ^= 0x8000u;
    if (t.part < m.parts.size() && m.parts[t.part].mapping < marked.size()) marked[m.parts[t.part].mapping] = 1;
  }
  // Mappings are flipped once each after the loop; flipping per triangle would cancel out for an
  // even number of triangles.
  for (size_t i = 0; i < marked.size(); ++i)
    if (marked[i]) FlipMapping(m.mappings[i], m);
  for (ObjectModel& c : m.children) {
    // A value of 2 mirrors the child with its contents, 3 moves it across without changing its
    // shape, and other values leave it where it is.
    if (c.sideSwap == 2)
      MirrorModel(c);
    else if (c.sideSwap == 3)
      c.position[0] = Negate32(c.position[0]);
  }
}

void ReplaceClockTextures(ObjectModel& m, const char* name) {
  for (ModelTexture& t : m.textures) {
    if (LowerEdit(t.name[0]) != 's' || t.name[1] != '_' || !IsClockName(t.name)) continue;
    // Clearing the whole name and copying one character less than its size guarantees a
    // terminator; longer names are cut. The new texture takes effect when LoadModelMaterials next
    // resolves the materials.
    std::memset(t.name, 0, sizeof t.name);
    std::strncpy(t.name, name, sizeof t.name - 1);
  }
  for (ObjectModel& c : m.children) ReplaceClockTextures(c, name);
}

void SetClockStyle(ObjectModel& m, int style) {
  // Styles count from 1, so style 1 uses entry 0; a value out of range changes nothing.
  if (style >= 1 && style <= kClockStyleCount) ReplaceClockTextures(m, kClockTextureNames[style - 1]);
}

// Copies one segment around the x axis. A corner with the twin bit means the same point in the
// next segment, so triangles can bridge from one copy to the next and close the ring.
bool ReplicateAroundAxis(ObjectModel& m, int count) {
  const size_t N = m.points.size(), T = m.triangles.size();
  bool twins = false;
  for (const ModelTriangle& t : m.triangles)
    for (uint16_t c : t.corners) {
      const ModelPoint& p = m.points[c & 0x3FFFu];
      // Points on the axis coincide in every copy, so a twin corner there does not call for a
      // second copy.
      if ((c & 0x8000u) && !(p.y == 0 && p.z == 0)) twins = true;
    }
  // Every copy's points must stay addressable by a 14-bit corner, and a twin corner needs a next copy.
  if (count < 1 || (twins && count < 2) || (T > 0 && N == 0) || uint64_t(count) * N > 16383 || uint64_t(count) * T > 65535) {
    WriteLogFormat("ReplicateAroundAxis : %s cannot make %d copies", m.name, count);
    return false;
  }
  g_replication.model = &m;
  g_replication.points = m.points;
  g_replication.triangles = m.triangles;
  const uint32_t total = uint32_t(count * N);
  std::vector<ModelPoint> points(size_t(count) * N);
  std::vector<ModelTriangle> triangles(size_t(count) * T);
  std::copy(m.points.begin(), m.points.end(), points.begin());
  for (size_t i = 0; i < T; ++i) {
    ModelTriangle t = m.triangles[i];
    for (uint16_t& c : t.corners) {
      const uint16_t index = c & 0x3FFFu;
      const ModelPoint& p = m.points[index];
      // Bit 0x4000 marks an axis corner, which all copies take from the first. Other twin corners
      // become an index in the following copy, so bit 15 is no longer needed.
      if (p.y == 0 && p.z == 0)
        c = uint16_t(index | 0x4000u);
      else
        c = uint16_t((c & 0x8000u) ? index + N : index);
    }
    triangles[i] = t;
  }
  if (count >= 2) {
    const float h = kTwoPi / float(count);
    float a = 0.0f;
    for (int k = 1; k < count; ++k) {
      // With count 4, the copies stand at 90, 180 and 270 degrees; copy 0 is the original.
      a += h;
      FixedMat3 R;
      R.SetRotationX(int32_t(a * 10430.0f));
      for (size_t i = 0; i < N; ++i) {
        // Each copy is turned from the original points, so fixed-point rounding does not build up
        // from copy to copy.
        ModelPoint p = m.points[i];
        FixedVec3 q{p.x, p.y, p.z};
        FixedMat3::Transform(R, q, q);
        p.x = q.x, p.y = q.y, p.z = q.z;
        points[size_t(k) * N + i] = p;
      }
      for (size_t i = 0; i < T; ++i) {
        ModelTriangle t = triangles[i];
        // The remainder closes the ring. With 10 points and 4 copies, point 3 of the next segment
        // is 13; in copy 3 it becomes 43, which wraps to 3.
        for (uint16_t& c : t.corners)
          if (!(c & 0x4000u)) c = uint16_t((uint32_t(k) * N + c) % total);
        triangles[size_t(k) * T + i] = t;
      }
    }
  }
  m.points = std::move(points);
  m.triangles = std::move(triangles);
  return true;
}

void RestoreReplicatedModel(ObjectModel& m, int count) {
  // Does nothing unless this very model is the saved one, so a refused replication can be followed
  // by a restore.
  if (g_replication.model != &m) return;
  m.points = std::move(g_replication.points);
  m.triangles = std::move(g_replication.triangles);
  g_replication = ReplicationSlot{};
}

void FillGeometryNode(const ObjectModel& m, GeometryNode& node, int lod, int column, const PoseSet* poses,
                      uint32_t partMask) {
  node.type = m.type;
  node.firstAlphaRange = kNoAlphaRange;
  node.hasAlphaTest = 0;
  node.local.position = FixedVec3{m.position[0], m.position[1], m.position[2]};
  MakeRotationZXY(node.local.rotation, m.heading, m.pitch, m.roll);
  node.lodFar = lod >= 0 && lod < kMaxModelLods ? m.lodDistance[lod] : 0;
  node.lodNear = lod > 0 && lod <= kMaxModelLods ? m.lodDistance[lod - 1] : 0;
  node.points.clear();
  node.triangles.clear();
  if (lod < 0 || lod >= m.lodCount) return;
  if (poses && (!poses->bones || !poses->poses)) poses = nullptr;
  const ModelPart* partColumn = nullptr;
  if (m.partWidth && m.partHeight)
    partColumn = m.parts.data() + size_t(std::clamp(column, 0, int(m.partWidth) - 1)) * m.partHeight;

  // Holds -1 for a point no selected triangle uses, 0 once one does, and then the index of its
  // first entry in node.points.
  std::vector<int32_t> first(m.points.size(), -1);
  std::vector<const ModelTriangle*> used;
  size_t triangleCount = 0;
  for (const ModelTriangle& t : m.triangles) {
    if (t.lod != lod || !GroupSelected(partMask, t.group)) continue;
    triangleCount += (t.flags & 1) ? 2 : 1;
    used.push_back(&t);
    for (uint16_t c : t.corners) first[c & 0x3FFFu] = 0;
  }
  const auto place = [&](const ModelPoint& p, int side, GeometryPoint& g) {
    const FixedVec3 raw{side ? Negate32(p.x) : p.x, p.y, p.z};
    g.position = raw;
    if (!poses) return true;
    const int pose = PoseIndexOf(*poses, p, side);
    if (pose < 0) return false;
    FixedTransform::ToLocal(poses->poses[pose], raw, g.position);
    g.poseIndex = uint8_t(pose);
    return true;
  };
  for (size_t i = 0; i < m.points.size(); ++i) {
    if (first[i] < 0) continue;
    const ModelPoint& p = m.points[i];
    first[i] = int32_t(node.points.size());
    // A mirrored point takes two consecutive entries, the plain side first. The corner lookup
    // below depends on this order.
    for (int side = 0; side < (IsMirroredPoint(p) ? 2 : 1); ++side) {
      GeometryPoint g;
      // One bad bone empties the whole node, whereas BuildModelMesh drops just the triangle. No
      // triangles have been added at this stage.
      if (!place(p, side, g)) {
        WriteLogFormat("BuildGeometryNode : a point of %s names a bone outside the pose set", m.name);
        node.points.clear();
        return;
      }
      node.points.push_back(g);
    }
  }
  const auto corner = [&](uint16_t c, bool twin) {
    const size_t i = c & 0x3FFFu;
    // A twin corner on a point without a twin falls back to its single entry.
    return first[i] + ((twin && IsMirroredPoint(m.points[i])) ? 1 : 0);
  };
  node.triangles.reserve(triangleCount);
  for (const ModelTriangle* t : used) {
    const ColourRef part = partColumn && t->part < m.partHeight ? PartColour(partColumn[t->part]) : nullptr;
    CollisionTriangle c;
    InitCollisionTriangle(c, node.points, corner(t->corners[0], t->corners[0] & 0x8000u),
                          corner(t->corners[1], t->corners[1] & 0x8000u), corner(t->corners[2], t->corners[2] & 0x8000u),
                          part, t->group);
    node.triangles.push_back(c);
    if (t->flags & 1) {
      // The mirror image lists its corners in reverse to keep the winding, as AddModelTriangle
      // does.
      InitCollisionTriangle(c, node.points, corner(t->corners[2], true), corner(t->corners[1], true),
                            corner(t->corners[0], true), part, t->group);
      node.triangles.push_back(c);
    }
  }
}

void BuildGeometryNode(ObjectModel& m, GeometryNode& node, std::vector<NodePlacement>* placementsOut, int lod,
                       int column, const PoseSet* poses, uint32_t partMask) {
  m.builtNode = &node;
  if (placementsOut)
    placementsOut->push_back(NodePlacement{m.position[0], m.position[1], m.position[2], m.pitch, m.roll, m.heading});
  FillGeometryNode(m, node, lod, column, poses, partMask);
}

// Measures the box around the points used by triangles of any level or group, in the model's own
// space. Unreferenced points do not count.
void GetModelBounds(const ObjectModel& m, FixedVec3& centre, int32_t& halfDiagonal) {
  std::vector<uint8_t> used(m.points.size(), 0);
  for (const ModelTriangle& t : m.triangles)
    for (uint16_t c : t.corners) used[c & 0x3FFFu] = 1;
  bool any = false;
  int64_t lo[3] = {}, hi[3] = {};
  const auto grow = [&](int64_t x, int64_t y, int64_t z) {
    const int64_t v[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
      // The first point sets both bounds, so the zeros they start with never widen the box.
      lo[k] = any ? std::min(lo[k], v[k]) : v[k];
      hi[k] = any ? std::max(hi[k], v[k]) : v[k];
    }
    any = true;
  };
  for (size_t i = 0; i < m.points.size(); ++i) {
    if (!used[i]) continue;
    const ModelPoint& p = m.points[i];
    grow(p.x, p.y, p.z);
    if (IsMirroredPoint(p)) grow(-int64_t(p.x), p.y, p.z);
  }
  if (!any) {
    centre = FixedVec3{};
    halfDiagonal = 0;
    return;
  }
  centre = FixedVec3{Low32((hi[0] + lo[0]) >> 1), Low32((hi[1] + lo[1]) >> 1), Low32((hi[2] + lo[2]) >> 1)};
  // A box of 30 by 40 by 0 has a diagonal of 50, so the result is 25.
  halfDiagonal = IntLength3D(Low32(hi[0] - lo[0]), Low32(hi[1] - lo[1]), Low32(hi[2] - lo[2])) >> 1;
}

}  // namespace kvz
