/*
 * Places trees of nodes in camera space, culls them, and draws mesh nodes by transforming and
 * lighting their points on the CPU. The usual draw composes the parent's transform with the node's
 * own into combined, draws the children if asked, fills a shared scratch with positions and then
 * walks the material ranges, which own consecutive runs of points and triangles. Mesh nodes can
 * also be copied into retained render meshes, while geometry nodes hold only data and bounds.
 * ComputeBounds reads the children's radii without computing them, so it has to run from the
 * leaves up, and before Draw, which culls by radius.
 */
#include "render/scene_node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/dmath.h"
#include "core/vecmath.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/render_state.h"
#include "render/shared_textures.h"
#include "render/texture.h"
#include "render/transform.h"

namespace kvz {

namespace {

constexpr int kAlphaBlendState = 27;

// Per-draw scratch shared by every node: each point's batch index and camera-space position.
struct ScratchPoint {
  // Index in the current batch, or -1 while the point has not been emitted to it.
  int32_t batchIndex;
  FixedVec3 p;
};
ScratchPoint g_scratch[kMaxNodePoints];
// Poses already composed with the parent, refilled by ComposePoses for each posed draw.
FixedTransform g_posed[kMaxPoses];
int g_renderMeshNumber = 0;

void TransformPoint(const FixedTransform& t, const FixedVec3& p, FixedVec3& out) { FixedTransform::ToWorld(t, p, out); }

// Points into the scratch by one transform, or each by its pose; false when a pose index names a
// pose the caller did not give (nothing is drawn then).
bool TransformPoints(const MeshNode& node, const FixedTransform* posed, int poseCount) {
  const size_t n = std::min(node.points.size(), size_t(kMaxNodePoints));
  for (size_t i = 0; i < n; ++i) {
    const MeshPoint& pt = node.points[i];
    if (posed) {
      if (pt.poseIndex >= poseCount) return false;
      TransformPoint(posed[pt.poseIndex], pt.position, g_scratch[i].p);
    } else {
      TransformPoint(node.combined, pt.position, g_scratch[i].p);
    }
    g_scratch[i].batchIndex = -1;
  }
  return true;
}

// Poses are relative to the parent, so the node's own local transform does not enter them. Returns
// false for missing poses or a count outside 1 to 256, the size of g_posed.
bool ComposePoses(const FixedTransform& parent, const FixedTransform* poses, int poseCount) {
  if (!poses || poseCount <= 0 || poseCount > kMaxPoses) return false;
  for (int i = 0; i < poseCount; ++i) FixedTransform::Compose(parent, poses[i], g_posed[i]);
  return true;
}

// A node is drawn only while its geometry fits the scratch and its ranges partition it.
bool Drawable(const MeshNode& node) {
  if (node.points.empty() || node.points.size() > size_t(kMaxNodePoints)) return false;
  size_t p = 0, t = 0;
  for (const MaterialRange& r : node.ranges) {
    // Negative counts are refused before the casts below, which would turn them into huge sizes.
    if (r.pointCount < 0 || r.triangleCount < 0) return false;
    p += size_t(r.pointCount);
    t += size_t(r.triangleCount);
  }
  // Ranges of 10 and 6 points need at least 16 points in the node; points or triangles beyond the
  // last range are allowed and not drawn.
  return p <= node.points.size() && t <= node.triangles.size();
}

const uint8_t kWhite[4] = {255, 255, 255, 0};
ColourRef ColourOf(const MeshPoint& p) { return p.colour ? p.colour : kWhite; }


// Draws the ranges from the scratch positions, one batch per range, emitting each point once per
// batch and starting again every 5120 triangles. zOffset moves the points away from the eye.
void DrawRanges(const MeshNode& node, const FixedMat3& normalRotation, bool plainCarTextures, float zOffset) {
  // The scratch positions are in camera space already, so the view matrix must not be applied a
  // second time; it is put back at the end.
  ResetViewMatrix();
  size_t firstPoint = 0, firstTriangle = 0;
  for (size_t k = 0; k < node.ranges.size(); ++k) {
    const MaterialRange& r = node.ranges[k];
    // Blending stays on from this range to the last one, so the blended ranges have to come after
    // all solid ones.
    if (k == node.firstAlphaRange) QueueRenderState(kAlphaBlendState, 1);
    Material* material = (plainCarTextures && (r.flags & kRangePerCar)) ? g_shared.plainWhite : r.material;
    const auto begin = [&] { Begin3DBatch(material, r.pointCount, std::min(r.triangleCount, kNodeBatchTriangles)); };
    // Indices of a flushed batch mean nothing in the next one. Only this range's points need
    // resetting, since its triangles can use no others.
    const auto resetIndices = [&] {
      for (size_t i = firstPoint; i < firstPoint + size_t(r.pointCount); ++i) g_scratch[i].batchIndex = -1;
    };
    begin();
    int inBatch = 0;
    for (size_t t = firstTriangle; t < firstTriangle + size_t(r.triangleCount); ++t) {
      const MeshTriangle& tri = node.triangles[t];
      int index[3];
      for (int c = 0; c < 3; ++c) {
        const size_t i = tri.corners[c];
        // A corner outside its range's points would reach another range's batch.
        if (i < firstPoint || i >= firstPoint + size_t(r.pointCount)) {
          index[c] = -1;
          continue;
        }
        ScratchPoint& s = g_scratch[i];
        // A point is lit and emitted when a triangle first uses it in the batch; later corners
        // reuse the index, and unused points are never emitted.
        if (s.batchIndex == -1) {
          const MeshPoint& pt = node.points[i];
          FixedVec3 n;
          FixedMat3::Transform(normalRotation, pt.normal, n);
          const uint32_t colour = LightNodePoint(n, ColourOf(pt), pt.LightShift());
          s.batchIndex = Add3DVertex(float(s.p.x) * kFixedToFloat, float(s.p.y) * kFixedToFloat,
                                     float(s.p.z) * kFixedToFloat + zOffset, pt.u, pt.v, colour);
        }
        index[c] = s.batchIndex;
      }
      Add3DTriangle(index[0], index[2], index[1]);  // device winding (see FillRenderMesh)
      // A range of 12000 triangles goes out as batches of 5120, 5120 and 1760.
      if (++inBatch == kNodeBatchTriangles) {
        Flush3DBatch();
        resetIndices();
        begin();
        inBatch = 0;
      }
    }
    Flush3DBatch();
    firstPoint += size_t(r.pointCount);
    firstTriangle += size_t(r.triangleCount);
  }
  if (node.firstAlphaRange != kNoAlphaRange) QueueRenderState(kAlphaBlendState, 0);
  SetViewMatrix(ViewMatrixFloat);
}

}  // namespace

// Texture coordinates and diffuse keep the defaults of MeshVertex; FillRenderMesh sets them
// afterwards, FillShapeMesh leaves them.
MeshVertex ToMeshVertex(const MeshPoint& p) {
  MeshVertex v;
  v.x = float(p.position.x) * kFixedToFloat;
  v.y = float(p.position.y) * kFixedToFloat;
  v.z = float(p.position.z) * kFixedToFloat;
  v.nx = float(p.normal.x) * kFixedToFloat;
  v.ny = float(p.normal.y) * kFixedToFloat;
  v.nz = float(p.normal.z) * kFixedToFloat;
  return v;
}

// Stores part as a pointer, so the colour bytes have to outlive the triangle.
void InitCollisionTriangle(CollisionTriangle& t, const std::vector<GeometryPoint>& points, int a, int b, int c,
                           ColourRef part, uint8_t group) {
  t = CollisionTriangle{};
  t.group = group;
  t.part = part;
  t.corners[0] = a;
  t.corners[1] = b;
  t.corners[2] = c;
  const Vec3 A = FixedToVec3(points[size_t(a)].position);
  const Vec3 e1 = FixedToVec3(points[size_t(b)].position) - A;
  const Vec3 e2 = FixedToVec3(points[size_t(c)].position) - A;
  Vec3 n = Cross(e1, e2);
  const float len = Vec3Length(n);
  // Scales the normal to 0x10000: edges (2, 0, 0) and (0, 3, 0) give (0, 0, 6) and then (0, 0,
  // 65536). A shorter cross product is left alone and rounds to zero, which avoids dividing by
  // nothing.
  if (len > 1e-6f) n *= 65536.0f / len;
  t.normal = FixedVec3{RoundEven(n.x), RoundEven(n.y), RoundEven(n.z)};
}

uint32_t LightNodePoint(const FixedVec3& normal, ColourRef colour, int lightShift) {
  const ColourBytes c{colour[0], colour[1], colour[2], colour[3]};
  return LightMeshVertex(LightVec{normal.x, normal.y, normal.z}, c, lightShift);
}

// Starts with all planes set and clears the bit of each one the sphere lies wholly inside. With
// the near plane cleared, radius 5 and distances of 3 from the left plane and more than 5 from the
// others, the result is 4.
int TestSphereInFrustum(const FixedVec3& centre, int32_t radius) {
  const int64_t z = centre.z, r = radius;
  if (z + r < kFrustumNear) return kSphereOutside;
  int mask = 63;
  if (z - r > kFrustumNear) mask = 62;
  // The far limit is judged by the centre alone, so a sphere goes as soon as its centre passes it.
  // The far bit is therefore dropped from the mask just below.
  if (z > kFrustumFar) return kSphereOutside;
  mask -= 2;
  // Left, right, bottom, top; the camera keeps them as left, right, top, bottom.
  static const int kPlane[4] = {0, 1, 3, 2};
  static const int kBits[4] = {4, 8, 32, 16};
  for (int i = 0; i < 4; ++i) {
    if (!(mask & kBits[i])) continue;
    const FixedVec3& n = FrustumPlanes[kPlane[i]];
    // The products of two 16.16 values need 64 bits; the shift brings the sum back to 16.16, to
    // compare with the radius.
    const int64_t d = (int64_t(n.x) * centre.x + int64_t(n.y) * centre.y + int64_t(n.z) * centre.z) >> 16;
    if (d < -r) return kSphereOutside;
    if (d > r) mask &= ~kBits[i];
  }
  return mask;
}

// ---- the base node ----

SceneNode::~SceneNode() = default;

// The render mesh pointer is dropped, not deleted, so a node that has built one needs FreeGeometry
// before it is initialised again.
void SceneNode::InitBase() {
  local = IdentityTransform;
  combined = IdentityTransform;
  lodNear = lodFar = radius = 0;
  type = 0;
  hasAlphaTest = 0;
  firstAlphaRange = kNoAlphaRange;
  children.clear();
  renderMesh = nullptr;
}

void SceneNode::FreeGeometry() {}

int32_t SceneNode::ComputeBounds() { return radius; }

// Geometry goes through the virtual FreeGeometry at every level before the children themselves are
// destroyed.
void SceneNode::DestroyTree() {
  FreeGeometry();
  for (auto& c : children) c->DestroyTree();
  children.clear();
}

void SceneNode::PruneChildren() {
  for (size_t i = 0; i < children.size();) {
    SceneNode& c = *children[i];
    // Only the child's own triangles count: an empty child goes together with everything below it.
    // Since erase moves the next child into place i, the index advances only past children that
    // are kept.
    if ((c.type >= 6 && c.type <= 9) || c.GetTriangleCount() != 0) {
      ++i;
      continue;
    }
    c.DestroyTree();
    children.erase(children.begin() + long(i));
  }
  if (children.empty()) children.shrink_to_fit();
}

// Builds the mesh on first use. A node whose class does not override BuildRenderMesh gets null.
RenderMesh* SceneNode::GetRenderMesh() {
  if (!renderMesh) BuildRenderMesh();
  return renderMesh;
}

// ---- mesh nodes ----

MeshNode::~MeshNode() { MeshNode::FreeGeometry(); }

void MeshNode::Init() {
  InitBase();
  points.clear();
  triangles.clear();
  ranges.clear();
}

void MeshNode::FreeGeometry() {
  triangles = {};
  points = {};
  ranges = {};
  DeleteRenderMesh(&renderMesh);
}

// The radius is measured from the node's origin, not from the middle of its points. Without points
// the old radius is the starting value and can only grow.
int32_t MeshNode::ComputeBounds() {
  if (!points.empty()) {
    int32_t zLow = points[0].position.z, zHigh = zLow;
    float largest = 0.0f;
    for (const MeshPoint& p : points) {
      zLow = std::min(zLow, p.position.z);
      zHigh = std::max(zHigh, p.position.z);
      RaiseMaxLengthSq(largest, p.position);
    }
    radius = RoundEven(std::sqrt(largest) * 65536.0f);
    // A flat mesh (decals, markings) gets the sharper mip bias of flat textures.
    if (int64_t(zHigh) - zLow <= 64)
      for (const MaterialRange& r : ranges)
        if (r.material && r.material->texture) r.material->texture->mipClass = 3;
  }
  // A child reaches as far as its distance plus its own radius: at distance 3.0 with radius 0.5 it
  // raises a radius of 2.0 to 3.5.
  for (const auto& c : children) {
    const FixedVec3& p = c->local.position;
    const int32_t r = IntLength3D(p.x, p.y, p.z) + c->radius;
    if (r > radius) radius = r;
  }
  return radius;
}

void MeshNode::Draw(int drawChildren, const FixedTransform& parent) {
  // With an orthographic scale set, drawing goes through DrawGeneral, which makes no frustum test.
  if (OrthoScale != 0) {
    DrawGeneral(drawChildren, parent, nullptr, 0, 0);
    return;
  }
  FixedTransform::Compose(parent, local, combined);
  // The radius takes in the children, so one test drops the whole subtree.
  if (TestSphereInFrustum(combined.position, radius) == kSphereOutside) return;
  // Children come before TransformPoints because they use the same scratch and would overwrite
  // this node's positions.
  if (drawChildren)
    for (auto& c : children) c->Draw(1, combined);
  if (!Drawable(*this)) return;
  TransformPoints(*this, nullptr, 0);
  DrawRanges(*this, combined.rotation, false, 0.0f);
}

// Draws the node without its children and without a frustum test. Every point of a range is
// emitted in order and the range goes out as one batch, so no scratch is needed.
void MeshNode::DrawPosed(const FixedTransform& parent, const FixedTransform* poses, int poseCount) {
  if (OrthoScale != 0) {
    DrawGeneral(0, parent, poses, poseCount, 0);
    return;
  }
  FixedTransform::Compose(parent, local, combined);
  if (!Drawable(*this) || !ComposePoses(parent, poses, poseCount)) return;
  ResetViewMatrix();
  size_t firstPoint = 0, firstTriangle = 0;
  for (const MaterialRange& r : ranges) {
    Begin3DBatch(r.material, r.pointCount, r.triangleCount);
    bool ok = true;
    for (size_t i = firstPoint; i < firstPoint + size_t(r.pointCount); ++i) {
      const MeshPoint& pt = points[i];
      // A pose index past the given poses ends this range without triangles; the following ranges
      // are still tried.
      if (pt.poseIndex >= poseCount) {
        ok = false;
        break;
      }
      const FixedTransform& P = g_posed[pt.poseIndex];
      FixedVec3 p, n;
      TransformPoint(P, pt.position, p);
      FixedMat3::Transform(P.rotation, pt.normal, n);
      // This path lights every point fully, fixed colours included.
      const ColourRef c = ColourOf(pt);
      const uint8_t lit[4] = {c[0], c[1], c[2], 0};
      Add3DVertex(float(p.x) * kFixedToFloat, float(p.y) * kFixedToFloat, float(p.z) * kFixedToFloat, pt.u, pt.v,
                  LightNodePoint(n, lit, 0));
    }
    for (size_t t = firstTriangle; ok && t < firstTriangle + size_t(r.triangleCount); ++t) {
      const MeshTriangle& tri = triangles[t];
      // Batch indices count from the range's first point: with the range starting at 100, corner
      // 103 becomes 3.
      Add3DTriangle(int(tri.corners[0]) - int(firstPoint), int(tri.corners[2]) - int(firstPoint),
                    int(tri.corners[1]) - int(firstPoint));
    }
    Flush3DBatch();
    firstPoint += size_t(r.pointCount);
    firstTriangle += size_t(r.triangleCount);
  }
  SetViewMatrix(ViewMatrixFloat);
}

// Serves plain, posed and orthographic draws without culling. Poses and the plain car textures
// apply to this node alone; the children are drawn with neither.
void MeshNode::DrawGeneral(int drawChildren, const FixedTransform& parent, const FixedTransform* poses,
                           int poseCount, int plainCarTextures) {
  FixedTransform::Compose(parent, local, combined);
  if (drawChildren)
    for (auto& c : children) c->DrawGeneral(1, combined, nullptr, 0, 0);
  if (!Drawable(*this)) return;
  if (poses) {
    if (!ComposePoses(parent, poses, poseCount) || !TransformPoints(*this, g_posed, poseCount)) return;
  } else {
    TransformPoints(*this, nullptr, 0);
  }
  // The orthographic projection keeps depths 0..1024 in front of the eye.
  DrawRanges(*this, combined.rotation, plainCarTextures != 0, 1000.0f);
}

void MeshNode::BuildRenderMesh() {
  Material* materials[kMaxNodeMaterials];
  int count = 0;
  // Ranges with the same material share one sub-mesh, so count can be smaller than the number of
  // ranges.
  for (const MaterialRange& r : ranges) FindOrAddIndex(&count, materials, kMaxNodeMaterials, r.material);
  char name[16];
  std::snprintf(name, sizeof name, "SUB%d", g_renderMeshNumber++);
  renderMesh = CreateRenderMesh(name);
  renderMesh->CreateSubMeshes(count, 1);
  // Materials must be set before the fill, which finds each range's sub-mesh by its material.
  for (int j = 0; j < count; ++j) renderMesh->SetSubMeshMaterial(j, materials[j]);
  FillRenderMesh(renderMesh, 2);
  renderMesh->Finish(false);
}

// Copies unlit colours and model-space positions, unlike the immediate draws. The element is
// opened and closed even when no range matches the kind.
void MeshNode::FillRenderMesh(RenderMesh* mesh, int kind) const {
  if (!mesh) return;
  mesh->BeginElement();
  size_t firstPoint = 0, firstTriangle = 0;
  for (const MaterialRange& r : ranges) {
    // The starts are saved and advanced before any range is skipped, so that the ranges after it
    // still find their own points.
    const size_t p0 = firstPoint, t0 = firstTriangle;
    firstPoint += size_t(r.pointCount);
    firstTriangle += size_t(r.triangleCount);
    if (firstPoint > points.size() || firstTriangle > triangles.size()) break;
    if (kind != 2 && (kind == 1) != ((r.flags & kRangeAlpha) != 0)) continue;
    SubMesh* sub = mesh->FindSubMesh(r.material);
    if (!sub) continue;
    int b = 0, tris = 0;
    // b is the number of vertices already in the sub-mesh, so it has to be read before any are
    // added. With b = 100 and a range starting at point 10, corner 12 becomes 102.
    sub->GetCounts(&tris, &b);
    sub->Reserve(r.triangleCount, r.pointCount);
    for (size_t i = p0; i < firstPoint; ++i) {
      const MeshPoint& p = points[i];
      const ColourRef c = ColourOf(p);
      // Fixed colours are not darkened; for others a shift of 2 turns 200 into 50.
      const int s = (c[3] & 1) ? 0 : p.LightShift();
      MeshVertex v = ToMeshVertex(p);
      v.u = p.u;
      v.v = p.v;
      v.diffuse = PackColour(c[0] >> s, c[1] >> s, c[2] >> s);
      sub->AddVertex(v);
    }
    for (size_t t = t0; t < firstTriangle; ++t) {
      const MeshTriangle& tri = triangles[t];
      // Models wind counter-clockwise seen from outside (their normals and contact faces rely on
      // it); the device keeps faces that run clockwise on the screen.
      sub->AddTriangle(b + int(tri.corners[0]) - int(p0), b + int(tri.corners[2]) - int(p0),
                       b + int(tri.corners[1]) - int(p0));
    }
  }
  mesh->EndElement();
}

// Ignores ranges and materials: the node's points and triangles all go to one sub-mesh. If the
// mesh has none for the white shape material, the element stays empty.
void MeshNode::FillShapeMesh(RenderMesh* mesh) const {
  if (!mesh) return;
  mesh->BeginElement();
  if (SubMesh* sub = mesh->FindSubMesh(g_shared.whiteShape)) {
    sub->Reserve(GetTriangleCount(), GetPointCount());
    for (const MeshPoint& p : points) {
      sub->AddVertex(ToMeshVertex(p));  // white, u = v = 0
    }
    for (const MeshTriangle& t : triangles) sub->AddTriangle(t.corners[0], t.corners[2], t.corners[1]);
  }
  mesh->EndElement();
}

// ---- geometry nodes ----

GeometryNode::~GeometryNode() { GeometryNode::FreeGeometry(); }

void GeometryNode::Init() {
  InitBase();
  points.clear();
  triangles.clear();
}

void GeometryNode::FreeGeometry() {
  triangles = {};
  points = {};
}

// Works like the mesh version, children included, but has no materials and so leaves texture
// settings alone.
int32_t GeometryNode::ComputeBounds() {
  if (!points.empty()) {
    float largest = 0.0f;
    for (const GeometryPoint& p : points) RaiseMaxLengthSq(largest, p.position);
    radius = RoundEven(std::sqrt(largest) * 65536.0f);
  }
  for (const auto& c : children) {
    const FixedVec3& p = c->local.position;
    const int32_t r = IntLength3D(p.x, p.y, p.z) + c->radius;
    if (r > radius) radius = r;
  }
  return radius;
}

}  // namespace kvz
