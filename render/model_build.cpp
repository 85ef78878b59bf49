/*
 * Turns an object model into drawable geometry, either a tree of mesh nodes or one flat vertex-lit
 * level. BuildSceneNodes and BuildLitLevel choose the part column and call BuildModelMesh, which
 * fills pools through AddModelTriangle one smoothing group at a time, settles the normals and then
 * sorts the result into material ranges. Pools, part column and texture scale are file-wide
 * variables, so two builds must not overlap. LoadModelMaterials has to run before a mesh is built,
 * because materials without a resolved pointer are skipped. The builders call it for child models;
 * for the root model the caller does.
 */
#include "render/model_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dmath.h"
#include "core/vecmath.h"
#include "core/log.h"
#include "render/material.h"
#include "render/model_edit.h"
#include "render/shared_textures.h"
#include "render/texture.h"

namespace kvz {

int g_carSkinFolderKind = 1;

namespace {

// End of a vertex chain. Pool indices stay below 16384, so this value cannot be mistaken for a
// vertex.
constexpr uint16_t kNone = 0xFFFF;
// A triangle is added only while the pools hold at most this many (a mirrored pair adds two
// triangles and six vertices).
constexpr int kPoolTriangleLimit = kBuildPoolTriangles - 2;
constexpr int kPoolVertexLimit = kBuildPoolVertices - 6;

// Build scratch shared by all builds (one build at a time).
MeshPoint g_vertices[kBuildPoolVertices];
// Links the vertices made for one point side, one per colour key. The chain starts at
// ModelPoint::chain and ends with kNone.
uint16_t g_next[kBuildPoolVertices];
// Model-space position with the mirroring applied but neither pose nor scale, so texture
// projection does not depend on either.
FixedVec3 g_raw[kBuildPoolVertices];
// Summed normals are kept wide: large faces of world models would overflow 32 bits.
int64_t g_normalSum[kBuildPoolVertices][3];
int g_vertexCount = 0;
MeshTriangle g_triangles[kBuildPoolTriangles];
int g_triangleCount = 0;
// Must be set just before each BuildModelMesh call, since building a child replaces it. Null means
// the model has no parts and nothing is built.
const ModelPart* g_partColumn = nullptr;
// Set by BuildModelMesh for the material being written and read by ComputeMappedUV.
float g_scaleS = 1.0f, g_scaleT = 1.0f, g_offsetS = 0.0f, g_offsetT = 0.0f;
int g_badBones = 0;
// Nodes made so far in the current tree. Zero tells BuildSceneNodes that it is the outermost call.
int g_treeNodes = 0;

int Lower(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? u + 32 : u;
}

// Ignores ASCII case. Names of five characters or fewer never match, so a texture called just
// "ALPHA" is not an alpha texture.
bool EndsWith(const char* name, const char* suffix) {
  const size_t n = std::strlen(name), k = std::strlen(suffix);
  if (n <= 5 || n < k) return false;
  for (size_t i = 0; i < k; ++i)
    if (Lower(name[n - k + i]) != Lower(suffix[i])) return false;
  return true;
}

bool IsAlphaName(const char* name) {
  return EndsWith(name, "ALPHA") || EndsWith(name, "ALP15") || EndsWith(name, "ALP24");
}

int32_t LodDistance(const ObjectModel& m, int lod) { return lod >= 0 && lod < kMaxModelLods ? m.lodDistance[lod] : 0; }

// The part column a build takes, or null when the model has no parts.
const ModelPart* PartColumn(const ObjectModel& m, int column) {
  if (m.partWidth == 0 || m.partHeight == 0) return nullptr;
  column = std::clamp(column, 0, int(m.partWidth) - 1);
  // Parts are stored column after column: with a height of 10, column 2 starts at entry 20.
  return m.parts.data() + size_t(column) * m.partHeight;
}

// The outer max matters for a child with no columns, where the upper limit is -1 and the result
// must still be 0. ChildLod works the same way, so a child with fewer levels is built at its last
// one.
int ChildColumn(const ObjectModel& child, int column) { return std::max(0, std::min(column, int(child.partWidth) - 1)); }
int ChildLod(const ObjectModel& child, int lod) { return std::max(0, std::min(lod, int(child.lodCount) - 1)); }

Vec3 ToMetres(const FixedVec3& p) { return FixedToVec3(p); }

// Bit 15 of a corner selects the twin side. Mirroring does not toggle it: a corner already on the
// twin side stays there.
int CornerSide(uint16_t corner, bool mirrored) { return ((corner & 0x8000u) || mirrored) ? 1 : 0; }

// Vertex of a corner: an existing one of the same part on the point side's chain, or a new one.
int CornerVertex(ObjectModel& m, uint16_t corner, bool mirrored, ColourRef key, uint8_t mapping,
                 const PoseSet* poses, int32_t xScale, int32_t yzScale) {
  const int side = CornerSide(corner, mirrored);
  ModelPoint& pt = m.points[corner & 0x3FFFu];
  uint16_t last = kNone;
  // The key is compared as an address, so two parts with identical colour bytes still get separate
  // vertices.
  for (uint16_t v = pt.chain[side]; v != kNone; v = g_next[v]) {
    if (g_vertices[v].colour == key) return v;
    last = v;
  }
  const int v = g_vertexCount++;
  if (last == kNone) {
    pt.chain[side] = uint16_t(v);
    // Both sides of such a point start at the same vertex, so a triangle and its mirror image
    // share it and their normals blend across the seam.
    if (IsSharedTwinPoint(pt)) pt.chain[0] = pt.chain[1] = uint16_t(v);
  } else {
    g_next[last] = uint16_t(v);
  }
  MeshPoint& out = g_vertices[v];
  out = MeshPoint{};
  // The twin lies at negated x. Negating in 64 bits keeps the lowest 32-bit value from
  // overflowing.
  const FixedVec3 raw{side ? Low32(-int64_t(pt.x)) : pt.x, pt.y, pt.z};
  g_raw[v] = raw;
  out.colour = key;
  out.mappingIndex = mapping;
  out.normalFixed = 0;
  // Bit 0 records the side. BuildModelMesh reads it later to choose between a mapping's material
  // and its mirror material.
  out.flags = uint8_t((pt.flags & 0xC0) | side);
  if (poses) {
    // The index needs no check here, because AddModelTriangle has already refused triangles with a
    // corner outside the set. Posed vertices are stored in the space of their pose and ignore the
    // two scales.
    const int pose = PoseIndexOf(*poses, pt, side);
    FixedTransform::ToLocal(poses->poses[pose], raw, out.position);
    out.poseIndex = uint8_t(pose);
  } else {
    out.position = FixedVec3{FixMul(raw.x, xScale), FixMul(raw.y, yzScale), FixMul(raw.z, yzScale)};
    out.poseIndex = 0;
  }
  g_next[v] = kNone;
  g_normalSum[v][0] = g_normalSum[v][1] = g_normalSum[v][2] = 0;
  return v;
}

}  // namespace

int PoseIndexOf(const PoseSet& set, const ModelPoint& p, int side) {
  if (p.bone >= set.boneCount) return -1;
  const PoseBone& b = set.bones[p.bone];
  // For a bone with pose 5 and flag bit 0 set, side 0 gives 5 and side 1 gives 6. The 64-bit sum
  // cannot overflow, whatever the bone holds.
  const int64_t pose = int64_t(b.pose) + ((side == 1) ? (b.flags & 1) : 0);
  return (pose >= 0 && pose < set.poseCount && pose < kMaxPoses) ? int(pose) : -1;
}

void OrientUV(int orientation, float& u, float& v) {
  // Both inputs are copied first because the cases overwrite u and v. Orientations 1 to 3 are
  // turns and 4 to 7 include a reflection; orientation 1, for example, takes (0.25, 0) to (0,
  // 0.75).
  const float a = u, b = v;
  switch (orientation & 7) {
    case 0: break;
    case 1: u = b, v = 1.0f - a; break;
    case 2: u = 1.0f - a, v = 1.0f - b; break;
    case 3: u = 1.0f - b, v = a; break;
    case 4: u = 1.0f - a, v = b; break;
    case 5: u = b, v = a; break;
    case 6: u = a, v = 1.0f - b; break;
    case 7: u = 1.0f - b, v = 1.0f - a; break;
  }
}

// Projects the point onto a plane, folds and rotates it as the mapping asks, then scales the
// mapping's window to texture space. The file-wide scale and offset must already belong to the
// same material.
void ComputeMappedUV(MeshPoint& vertex, const FixedVec3& p, const TextureMapping& M, const ModelMaterial& m) {
  int32_t s = 0, t = 0;
  // Types 1 and 2 look along y, 3 and 4 along x, 5 and 6 along z; the two of a pair differ in the
  // sign of s. Other types leave both coordinates at 0.
  switch (M.type) {
    case 1: s = Low32(-int64_t(p.x)), t = p.z; break;
    case 2: s = p.x, t = p.z; break;
    case 3: s = p.y, t = p.z; break;
    case 4: s = Low32(-int64_t(p.y)), t = p.z; break;
    case 5: s = p.x, t = p.y; break;
    case 6: s = Low32(-int64_t(p.x)), t = p.y; break;
    default: break;
  }
  const int32_t cs = int32_t((int64_t(M.sLow) + M.sHigh) >> 1);
  const int32_t ct = int32_t((int64_t(M.tLow) + M.tHigh) >> 1);
  // For magnitudes below 2^27, bit 27 equals the sign, so this folds a point onto the side of zero
  // where the window centre lies. With s = -5 and a centre of 100 the bits differ and s becomes 5.
  if (M.flip && ((uint32_t(s) ^ uint32_t(cs)) & 0x08000000u)) s = Low32(-int64_t(s));
  if (M.rotation != 0) {
    // The cast makes negative rotations wrap, so -1 reads entry 255. The turn is about the window
    // centre, which keeps the centre of the picture in place.
    const AnglePair& a = ByteAngleTable[uint8_t(M.rotation)];
    const int64_t ds = int64_t(s) - cs, dt = int64_t(t) - ct;
    s = Low32(cs + ((ds * a.c - dt * a.s) >> 16));
    t = Low32(ct + ((ds * a.s + dt * a.c) >> 16));
  }
  float u = 0.0f, v = 0.0f;
  // A window of 0 to 200 with scale 1 and offset 0 puts s = 50 at u = 0.25; the same numbers on t
  // give v = 0.75, as v runs downwards. A window of zero width leaves the coordinate at 0 and
  // avoids the division.
  if (M.sHigh != M.sLow)
    u = float(int64_t(s) - M.sLow) * g_scaleS / float(int64_t(M.sHigh) - M.sLow) + g_offsetS;
  if (M.tHigh != M.tLow)
    v = 1.0f - (float(int64_t(t) - M.tLow) * g_scaleT / float(int64_t(M.tHigh) - M.tLow) + g_offsetT);
  // Orientation comes last, so scale and offset act along the axes before the turn.
  OrientUV(m.orientation, u, v);
  vertex.u = u;
  vertex.v = v;
}

void MakeLitVertex(const FixedTransform& transform, const FixedMat3& rotation, const MeshPoint& v, LitVertex& out) {
  FixedTransform::ToWorld(transform, v.position, out.position);
  out.u = v.u;
  out.v = v.v;
  static const uint8_t kWhite[4] = {255, 255, 255, 0};
  const ColourRef c = v.colour ? v.colour : kWhite;
  FixedVec3 n{0, 0, kFixedOne};
  // Bit 2 of the fourth colour byte leaves the normal at +z, so the lighting of such a part
  // ignores its surface direction. The white fallback has the bit clear.
  if (!(c[3] & 4)) FixedMat3::Transform(rotation, v.normal, n);
  out.normal[0] = float(n.x) * kFixedToFloat;
  out.normal[1] = float(n.y) * kFixedToFloat;
  out.normal[2] = float(n.z) * kFixedToFloat;
  LightLevelVertex(out, c, n, v.LightShift());
}

// Finds the parts used by selected triangles, then the materials of their mappings, and resolves
// just those. Triangles of every level from 0 up count, so one load serves builds of different
// levels with the same mask.
void LoadModelMaterials(ObjectModel& model, bool plainOnly, bool reflective, int platePage, uint32_t partMask) {
  std::vector<uint8_t> partUsed(model.partHeight, 0), materialUsed(model.materials.size(), 0);
  for (const ModelTriangle& t : model.triangles)
    if (t.lod >= 0 && GroupSelected(partMask, t.group) && t.part < partUsed.size()) partUsed[t.part] = 1;
  // Mappings are read from the first part column here and in AddModelTriangle, so the chosen
  // column affects colours but not textures.
  for (size_t p = 0; p < partUsed.size() && p < model.parts.size(); ++p) {
    if (!partUsed[p]) continue;
    const TextureMapping& map = model.mappings[model.parts[p].mapping];
    // Both sides are marked, because twin vertices take the mirror material and mirroring a model
    // may swap the two.
    materialUsed[size_t(map.material)] = 1;
    materialUsed[size_t(map.mirrorMaterial)] = 1;
  }
  const int kind = plainOnly ? 0 : (reflective ? 2 : 1);
  for (size_t i = 0; i < model.materials.size(); ++i) {
    ModelMaterial& mat = model.materials[i];
    if (!materialUsed[i]) {
      // BuildModelMesh skips a material whose pointer is null, so a pointer from an earlier load
      // must not remain.
      mat.resolved = nullptr;
      continue;
    }
    // Drops the range bits set by an earlier load, so the same model can be loaded again with
    // other options.
    mat.flags &= 1;
    const ModelTexture& tex = model.textures[mat.texture];
    bool env = false;
    if (reflective && !(mat.flags & 1)) {
      if (EndsWith(tex.name, "ATEST"))
        mat.flags |= 1;
      else
        env = true;
    }
    const bool savedCompression = g_textureLoader.compression;
    // The loader's folder mode is a global switch. It is set for this one texture and returned to
    // 0 after the call, or the next material would load from the skin folder too.
    if (tex.flags & 1) {
      g_textureLoader.folderMode = g_carSkinFolderKind;
      mat.flags |= kRangePerCar;
    }
    if (kind != 0 && !(mat.flags & 1)) mat.flags |= kRangeReflective;
    int envMapped = mat.envMapped;
    mat.resolved = GetModelMaterial(tex.name, kind, env, platePage, &envMapped);
    mat.envMapped = uint8_t(envMapped);
    g_textureLoader.folderMode = 0;
    g_textureLoader.compression = savedCompression;
  }
}

// Adds one triangle (or its mirror image) to the pools with its face-normal contributions.
void AddModelTriangle(ObjectModel& m, const ModelTriangle& tri, bool mirrored, const PoseSet* poses, int32_t xScale,
                      int32_t yzScale) {
  // The colour comes from the chosen column, and its address doubles as the sharing key in
  // CornerVertex.
  const ColourRef key = PartColour(g_partColumn[tri.part]);
  const uint8_t mapping = uint8_t(m.parts[tri.part].mapping);
  // Reflection in x reverses the winding, so the mirror image takes its corners as 2, 1, 0 to face
  // outwards again.
  const int order[3] = {mirrored ? 2 : 0, 1, mirrored ? 0 : 2};
  if (poses) {
    // A bone outside the set would pick a pose that was not given: the triangle is left out.
    for (int i : order) {
      const uint16_t c = tri.corners[i];
      // The three corners are tested before a vertex is made, so a refused triangle leaves nothing
      // behind in the pools.
      if (PoseIndexOf(*poses, m.points[c & 0x3FFFu], CornerSide(c, mirrored)) < 0) {
        ++g_badBones;
        return;
      }
    }
  }
  int v[3];
  for (int k = 0; k < 3; ++k)
    v[k] = CornerVertex(m, tri.corners[order[k]], mirrored, key, mapping, poses, xScale, yzScale);
  MeshTriangle& out = g_triangles[g_triangleCount++];
  out = MeshTriangle{};
  for (int k = 0; k < 3; ++k) out.corners[k] = uint16_t(v[k]);
  out.part = key;

  Vec3 p[3];
  for (int k = 0; k < 3; ++k) {
    FixedVec3 q = g_vertices[v[k]].position;
    // The corners may follow different poses, so they are brought back to one common space before
    // edges are taken.
    if (poses) FixedTransform::ToWorld(poses->poses[g_vertices[v[k]].poseIndex], q, q);
    p[k] = ToMetres(q);
  }
  const Vec3 e[3] = {p[1] - p[0], p[2] - p[1], p[0] - p[2]};
  const float len[3] = {Vec3Length(e[0]), Vec3Length(e[1]), Vec3Length(e[2])};
  // The cross product is twice the triangle's area long, so large faces count for more.
  Vec3 n = Cross(e[0], e[1]);
  const float nn = Vec3LengthSquared(n);
  // Caps the influence of one face: a length of 16384 is halved. With the largest angle and weight
  // 1, a contribution then stays near 1.7e9, far inside 64 bits.
  if (nn > 8192.0f * 8192.0f) n *= 8192.0f / std::sqrt(nn);
  if (tri.weight > 1) n *= float(tri.weight);
  for (int k = 0; k < 3; ++k) {
    MeshPoint& vert = g_vertices[v[k]];
    // The first weighted triangle at a vertex discards what unweighted ones have summed, and later
    // unweighted ones are skipped. Weighted faces therefore decide the normal alone, whatever the
    // triangle order.
    if (tri.weight != 0 && vert.normalFixed == 0) {
      g_normalSum[v[k]][0] = g_normalSum[v[k]][1] = g_normalSum[v[k]][2] = 0;
      vert.normalFixed = 1;
    } else if (tri.weight == 0 && vert.normalFixed) {
      continue;
    }
    // The edge arriving at corner k and the edge leaving it. The angle between them is the turn at
    // the corner, so the inner angle is pi minus it: in an equilateral triangle the turn is 120
    // degrees and 60 remain.
    const Vec3& a = e[(k + 2) % 3];
    const Vec3& b = e[k];
    const float la = len[(k + 2) % 3], lb = len[k];
    // A corner next to a collapsed edge has no angle, and the division below would fail.
    if (la * lb < 0.000001f) continue;
    // Rounding can push the cosine slightly past 1, outside the range of the arc cosine.
    const float c = std::clamp(Dot(a, b) / (la * lb), -1.0f, 1.0f);
    const float angle = (3.14159265f - DAcos(c)) * 65536.0f;
    g_normalSum[v[k]][0] += int64_t(RoundEven(double(angle) * double(n.x)));
    g_normalSum[v[k]][1] += int64_t(RoundEven(double(angle) * double(n.y)));
    g_normalSum[v[k]][2] += int64_t(RoundEven(double(angle) * double(n.z)));
  }
}

namespace {

// Gives a 16.16 fraction: component 12 over length 16 is 49152, or 0.75. The 128-bit product
// allows for sums that would pass 64 bits once multiplied.
int32_t Scale(int64_t component, int64_t length) { return Low32(int64_t(__int128(component) * 65536 / length)); }

// Every vertex of a point side's chain gets the normal summed on its first vertex.
void FinishNormals(ObjectModel& m, const PoseSet* poses) {
  for (ModelPoint& pt : m.points) {
    // Equal heads mean a point shared by both sides or one this group did not touch; one pass
    // covers either case.
    const int sides = (pt.chain[0] != pt.chain[1]) ? 2 : 1;
    for (int side = 0; side < sides; ++side) {
      const uint16_t head = side == 0 ? pt.chain[0] : pt.chain[1];
      if (head == kNone) continue;
      const int64_t* s = g_normalSum[head];
      FixedVec3 n;
      const double length = double(float(std::sqrt(double(s[0]) * double(s[0]) + double(s[1]) * double(s[1]) +
                                                   double(s[2]) * double(s[2]))));
      const int64_t len = int64_t(std::nearbyint(length));
      // A shorter sum has no reliable direction. The test also rules out dividing by zero in
      // Scale.
      if (len >= 16) {
        n = FixedVec3{Scale(s[0], len), Scale(s[1], len), Scale(s[2], len)};
        if (poses) {
          const FixedMat3& r = poses->poses[g_vertices[head].poseIndex].rotation;
          // The sum is in model space while posed positions are stored in the space of their pose,
          // so the normal is moved there as well. The copy is needed because n is overwritten
          // component by component.
          const FixedVec3 w = n;
          n.x = FixDot3(r.m[0], w.x, r.m[3], w.y, r.m[6], w.z);
          n.y = FixDot3(r.m[1], w.x, r.m[4], w.y, r.m[7], w.z);
          n.z = FixDot3(r.m[2], w.x, r.m[5], w.y, r.m[8], w.z);
        }
      }
      for (uint16_t v = head; v != kNone; v = g_next[v]) g_vertices[v].normal = n;
    }
  }
}

}  // namespace

// Collects the selected triangles into the pools, then writes them out grouped by material. A
// refused or empty build returns without touching node or level, so the caller must clear its
// output first.
void BuildModelMesh(ObjectModel& m, MeshNode* node, LitMeshLevel* level, const FixedTransform* transform,
                    const FixedMat3* rotation, const PoseSet* poses, int32_t xScale, int32_t yzScale, int lod,
                    uint32_t partMask) {
  g_vertexCount = g_triangleCount = 0;
  g_badBones = 0;
  if (!g_partColumn || (!node && !level) || (level && (!transform || !rotation))) return;
  // A set lacking either array counts as no set at all, and the two scales then apply.
  if (poses && (!poses->bones || !poses->poses)) poses = nullptr;
  bool poolFull = false;
  for (int g = 0; g < m.groupCount; ++g) {
    // Clearing the chains stops vertices being shared between smoothing groups, which keeps a hard
    // edge where groups meet. FinishNormals finds vertices through these chains, so it must run
    // before the next group clears them.
    for (ModelPoint& pt : m.points) pt.chain[0] = pt.chain[1] = kNone;
    for (const ModelTriangle& t : m.triangles) {
      if (t.smooth != g || t.lod != lod || !GroupSelected(partMask, t.group)) continue;
      // One step adds at most six vertices: from 16378 the pool ends exactly full at 16384, while
      // 16379 is refused.
      if (g_triangleCount > kPoolTriangleLimit || g_vertexCount > kPoolVertexLimit) {
        poolFull = true;
        break;
      }
      AddModelTriangle(m, t, false, poses, xScale, yzScale);
      if (t.flags & 1) AddModelTriangle(m, t, true, poses, xScale, yzScale);
    }
    FinishNormals(m, poses);
  }
  if (poolFull)
    WriteLogFormat("BuildModelMesh : %s passes %d triangles or %d vertices, the rest are left out", m.name,
                   kBuildPoolTriangles, kBuildPoolVertices);
  if (g_badBones) WriteLogFormat("BuildModelMesh : %d triangles of %s name a bone outside the pose set", g_badBones, m.name);
  if (g_vertexCount == 0 || g_triangleCount == 0) return;

  for (TextureMapping& map : m.mappings) {
    // These types take s from x. Folding is enabled when the window lies on one side of x = 0, so
    // 20 to 100 folds and -100 to 100 does not. The flag is cleared again at the end of the build.
    if (map.type == 1 || map.type == 2 || map.type == 5 || map.type == 6)
      map.flip = (map.sLow == 0 || map.sHigh == 0 || (map.sLow < 0) == (map.sHigh < 0)) ? 1 : 0;
  }

  // Pool vertex to output index, or -1 while the vertex has not been written in this pass.
  std::vector<int32_t> remap(size_t(g_vertexCount), -1);
  std::vector<MaterialRange> ranges;
  uint8_t firstAlpha = kNoAlphaRange, alphaTest = 0;
  // A mapping whose two sides differ in material while one triangle spans both sides takes the normal
  // side's material and the ranges start again; each pass fixes one mapping.
  for (size_t pass = 0; pass <= m.mappings.size(); ++pass) {
    // A restart makes everything written so far invalid, so output and ranges are emptied on every
    // pass.
    ranges.clear();
    firstAlpha = kNoAlphaRange;
    alphaTest = 0;
    if (node) {
      node->points.clear();
      node->triangles.clear();
    } else {
      level->vertices.clear();
      level->triangles.clear();
    }
    int32_t outVertices = 0;
    bool restart = false;
    for (size_t mi = 0; mi < m.materials.size() && !restart; ++mi) {
      const ModelMaterial& mat = m.materials[mi];
      if (!mat.resolved) continue;
      const char* texName = m.textures[mat.texture].name;
      MaterialRange r;
      if (IsAlphaName(texName)) {
        r.flags = kRangeAlpha;
        // The range is not pushed yet, so the current size is the index it takes when it is. The
        // cap keeps the index within a byte.
        if (firstAlpha == kNoAlphaRange) firstAlpha = uint8_t(std::min<size_t>(ranges.size(), 254));
      }
      if (EndsWith(texName, "ATEST")) alphaTest = 1;
      r.material = static_cast<Material*>(mat.resolved);
      if (mat.envMapped) r.flags |= kRangeEnvMapped;
      // Passes on the top three bits; bit 0, which LoadModelMaterials uses as its own marker,
      // stays out.
      r.flags |= mat.flags & 0xE0;
      // Stored in 64ths: 64 means 1.0 and 32 means 0.5. These must be set before the vertex loop
      // calls ComputeMappedUV.
      g_scaleS = float(mat.scaleU) / 64.0f;
      g_scaleT = float(mat.scaleV) / 64.0f;
      g_offsetS = float(mat.offsetU) / 64.0f;
      g_offsetT = float(mat.offsetV) / 64.0f;

      const int32_t firstOut = outVertices;
      for (int v = 0; v < g_vertexCount; ++v) {
        MeshPoint& vert = g_vertices[v];
        const TextureMapping& M = m.mappings[vert.mappingIndex < m.mappings.size() ? vert.mappingIndex : 0];
        const int32_t side = (vert.flags & 1) ? M.mirrorMaterial : M.material;
        // A vertex has one mapping and one side, hence one material, so it is written at most once
        // per pass.
        if (side != int32_t(mi)) continue;
        remap[size_t(v)] = outVertices++;
        ComputeMappedUV(vert, g_raw[v], M, mat);
        if (node) {
          node->points.push_back(vert);
        } else {
          LitVertex lv;
          MakeLitVertex(*transform, *rotation, vert, lv);
          level->vertices.push_back(lv);
        }
      }
      int32_t triangles = 0;
      for (int t = 0; t < g_triangleCount; ++t) {
        const MeshTriangle& tri = g_triangles[t];
        int in = 0;
        // Indices from firstOut up belong to the current material. A count of 3 means the triangle
        // is wholly inside it, 0 that it belongs elsewhere, and 1 or 2 that it straddles two
        // materials.
        for (uint16_t c : tri.corners) in += (remap[c] >= firstOut) ? 1 : 0;
        if (in == 3) {
          ++triangles;
          if (node) {
            MeshTriangle out = tri;
            // Indices refer to the whole point array of the node, not to the start of the range.
            for (uint16_t& c : out.corners) c = uint16_t(remap[c]);
            node->triangles.push_back(out);
          } else {
            LitTriangle lt;
            // Corners go in as 0, 2, 1, the opposite winding to the node triangles.
            lt.Set(remap[tri.corners[0]], remap[tri.corners[2]], remap[tri.corners[1]]);
            level->triangles.push_back(lt);
          }
        } else if (in > 0) {
          TextureMapping& M = m.mappings[g_vertices[tri.corners[0]].mappingIndex];
          // With both sides equal, this mapping cannot cause another restart, which bounds the
          // number of passes. The change stays in the model for later builds.
          M.mirrorMaterial = M.material;
          restart = true;
          break;
        }
      }
      if (restart) break;
      const int32_t points = outVertices - firstOut;
      if (points == 0 && triangles == 0) continue;
      // Vertices and triangles are written consecutively, so joining neighbouring ranges takes no
      // more than adding the counts.
      if (!ranges.empty() && ranges.back().material == r.material && ranges.back().flags == r.flags) {
        ranges.back().pointCount += points;
        ranges.back().triangleCount += triangles;
      } else {
        r.pointCount = points;
        r.triangleCount = triangles;
        ranges.push_back(r);
      }
    }
    // Old indices would make the next pass count corners as already placed.
    std::fill(remap.begin(), remap.end(), -1);
    if (!restart) break;
  }
  if (node) {
    node->ranges = std::move(ranges);
    node->firstAlphaRange = firstAlpha;
    node->hasAlphaTest = alphaTest;
  } else {
    level->ranges = std::move(ranges);
    level->firstAlphaRange = firstAlpha;
    level->hasAlphaTest = alphaTest;
  }
  for (TextureMapping& map : m.mappings) map.flip = 0;
}

// Builds this model's node, then calls itself for the children. Placements are appended parent
// first, and the mirrored copy of a child comes before the plain one.
int32_t BuildSceneNodes(ObjectModel& m, MeshNode& node, std::vector<NodePlacement>* placementsOut, int lod,
                        int recurse, int column, const PoseSet* poseSet, int32_t xScale, int32_t yzScale,
                        uint32_t partMask) {
  const bool top = g_treeNodes == 0;
  ++g_treeNodes;
  // A child built twice ends up pointing at its plain copy, which is made second.
  m.builtNode = &node;
  node.type = m.type;
  node.firstAlphaRange = kNoAlphaRange;
  node.hasAlphaTest = 0;
  node.local.position = FixedVec3{m.position[0], m.position[1], m.position[2]};
  MakeRotationZXY(node.local.rotation, m.heading, m.pitch, m.roll);
  node.ranges.clear();
  node.points.clear();
  node.triangles.clear();
  if (placementsOut) placementsOut->push_back(NodePlacement{m.position[0], m.position[1], m.position[2], m.pitch, m.roll, m.heading});
  node.lodFar = LodDistance(m, lod);
  // With distances 100 and 300, level 1 covers 100 to 300 and level 0 starts at 0.
  node.lodNear = lod > 0 ? LodDistance(m, lod - 1) : 0;
  g_partColumn = PartColumn(m, column);
  if (lod >= 0 && lod < m.lodCount)
    BuildModelMesh(m, &node, nullptr, nullptr, nullptr, poseSet, xScale, yzScale, lod, partMask);
  if (recurse) {
    for (ObjectModel& child : m.children) {
      const int copies = (child.flags & 1) ? 2 : 1;
      // Both copies are counted before either is made, so a mirrored pair is never left half
      // built.
      if (g_treeNodes + copies > kMaxTreeNodes) {
        WriteLogFormat("BuildSceneNodes : %s has more than %d nodes, the rest are left out", m.name, kMaxTreeNodes);
        break;
      }
      const int childLod = ChildLod(child, lod);
      const int childColumn = ChildColumn(child, column);
      LoadModelMaterials(child, false, recurse == 2, 0, partMask);
      for (int k = 0; k < copies; ++k) {
        auto c = std::make_unique<MeshNode>();
        c->Init();
        const bool mirror = copies == 2 && k == 0;
        // The child is mirrored in place for the first copy and mirrored back afterwards, which
        // works because MirrorModel undoes itself.
        if (mirror) MirrorModel(child);
        BuildSceneNodes(child, *c, placementsOut, childLod, recurse, childColumn, poseSet, xScale, yzScale, partMask);
        if (mirror) MirrorModel(child);
        node.children.push_back(std::move(c));
      }
    }
  }
  const int32_t r = node.ComputeBounds();
  // The outermost call alone resets the count; nested calls must leave it running for the limit to
  // cover the whole tree.
  if (top) g_treeNodes = 0;
  return r;
}

// Builds the model's own mesh in its final placement, then lets MergeChildLevel add the children,
// which in turn calls back here for each child. A level the model lacks leaves the output
// untouched.
void BuildLitLevel(ObjectModel& m, LitMeshLevel& level, const FixedTransform& transform, const FixedMat3& rotation,
                   int lod, int column) {
  if (lod < 0 || lod >= m.lodCount) return;
  level.ranges.clear();
  g_partColumn = PartColumn(m, column);
  BuildModelMesh(m, nullptr, &level, &transform, &rotation, nullptr, kFixedOne, kFixedOne, lod, kAllPartGroups);
  if (level.ranges.empty()) level.ranges.shrink_to_fit();
  for (ObjectModel& child : m.children) {
    const int childLod = ChildLod(child, lod);
    const int childColumn = ChildColumn(child, column);
    LoadModelMaterials(child, true, false, 0, kAllPartGroups);
    // A flagged child appears twice, once mirrored and once plain, and is restored in between.
    if (child.flags & 1) {
      MirrorModel(child);
      MergeChildLevel(child, level, transform, rotation, childLod, childColumn);
      MirrorModel(child);
    }
    MergeChildLevel(child, level, transform, rotation, childLod, childColumn);
  }
  if (!m.points.empty()) {
    int32_t zLow = m.points[0].z, zHigh = zLow;
    for (const ModelPoint& p : m.points) zLow = std::min(zLow, p.z), zHigh = std::max(zHigh, p.z);
    // The model's own points span at most 64 raw units in height, so it is practically flat. The
    // mip class is written to the texture itself, so other materials using that texture see it
    // too.
    if (int64_t(zHigh) - zLow <= 64)
      for (const MaterialRange& r : level.ranges)
        if (r.material && r.material->texture) r.material->texture->mipClass = 3;
  }
}

// Builds the child into a temporary level with the parent's transform already applied, then
// splices it in range by range so that each material stays contiguous.
void MergeChildLevel(ObjectModel& child, LitMeshLevel& level, const FixedTransform& transform,
                     const FixedMat3& rotation, int lod, int column) {
  FixedMat3 childRotation;
  MakeRotationZXY(childRotation, child.heading, child.pitch, child.roll);
  FixedMat3 rot;
  // The rotation is combined separately from the transform because MakeLitVertex needs it on its
  // own for the normals.
  FixedMat3::Multiply(rotation, childRotation, rot);
  FixedTransform placement;
  placement.Set(childRotation, FixedVec3{child.position[0], child.position[1], child.position[2]});
  FixedTransform t;
  FixedTransform::Compose(transform, placement, t);
  LitMeshLevel temp;
  BuildLitLevel(child, temp, t, rot, lod, column);
  if (temp.triangles.empty()) return;
  // Tested before anything is inserted, so a child is merged whole or not at all.
  if (level.vertices.size() + temp.vertices.size() > size_t(kMaxLevelVertices)) {
    WriteLogFormat("MergeChildLevel : %s would pass %d vertices and is left out", child.name, kMaxLevelVertices);
    return;
  }
  size_t tv = 0, tt = 0;
  for (const MaterialRange& tr : temp.ranges) {
    const size_t nv = size_t(tr.pointCount), nt = size_t(tr.triangleCount);
    size_t gapVertex = level.vertices.size(), gapTriangle = level.triangles.size();
    // Only the material is compared; a range found this way keeps its own flags.
    auto found = std::find_if(level.ranges.begin(), level.ranges.end(),
                              [&](const MaterialRange& r) { return r.material == tr.material; });
    if (found != level.ranges.end()) {
      gapVertex = gapTriangle = 0;
      // Sums the counts up to and including the matching range, which gives the position just past
      // its data.
      for (auto it = level.ranges.begin(); it <= found; ++it) {
        gapVertex += size_t(it->pointCount);
        gapTriangle += size_t(it->triangleCount);
      }
      // Inserting vertices moves those of the later ranges up by nv, so their triangles must
      // follow. Earlier triangles refer to vertices below the gap and keep their indices.
      for (size_t i = gapTriangle; i < level.triangles.size(); ++i)
        for (int32_t& x : level.triangles[i].index) x += int32_t(nv);
      found->pointCount += int32_t(nv);
      found->triangleCount += int32_t(nt);
    } else {
      level.ranges.push_back(tr);
    }
    level.vertices.insert(level.vertices.begin() + long(gapVertex), temp.vertices.begin() + long(tv),
                          temp.vertices.begin() + long(tv + nv));
    std::vector<LitTriangle> moved(temp.triangles.begin() + long(tt), temp.triangles.begin() + long(tt + nt));
    // Rebases from the child's array to the merged one: index 12 in a range starting at 10,
    // inserted at 50, becomes 52.
    for (LitTriangle& x : moved)
      for (int32_t& i : x.index) i = int32_t(int64_t(i) - int64_t(tv) + int64_t(gapVertex));
    level.triangles.insert(level.triangles.begin() + long(gapTriangle), moved.begin(), moved.end());
    tv += nv;
    tt += nt;
  }
  temp.Reset();
}

}  // namespace kvz
