// Scene nodes and vertex-lit levels built from object models without a device: culling by the view
// planes, pruning, bounds, vertex sharing by part and side, weighted normals, texture mappings and the
// levels of track objects with their merged children.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "render/colour.h"
#include "render/camera.h"
#include "render/lod.h"
#include "render/material.h"
#include "render/model_build.h"
#include "render/model_edit.h"
#include "render/scene_node.h"
#include "render/texture.h"
#include "tests/render/metre.h"

namespace kvz {
namespace {

// A 90 degree view: the side planes lean 45 degrees from the view axis.
void SquareView() {
  const int32_t h = 46341;  // 0x10000 / sqrt 2
  FrustumPlanes[0] = FixedVec3{h, 0, h};
  FrustumPlanes[1] = FixedVec3{-h, 0, h};
  FrustumPlanes[2] = FixedVec3{0, -h, h};
  FrustumPlanes[3] = FixedVec3{0, h, h};
}

TEST(SceneNode, SphereAgainstTheViewPlanes) {
  SquareView();
  struct Case {
    FixedVec3 centre;
    int32_t radius;
    int want;
  } cases[] = {
      {{0, 0, 10 * M}, M, 0},                          // wholly inside
      {{0, 0, kFrustumNear}, M / 16, 1},               // touches the near plane
      {{0, 0, -2 * M}, M, kSphereOutside},             // behind the eye
      {{0, 0, kFrustumFar + 1}, 100 * M, kSphereOutside},  // centre past the far distance
      {{-20 * M, 0, 10 * M}, M, kSphereOutside},       // left of the view
      {{10 * M, 0, 10 * M}, M, 8},                     // cut by the right plane
      {{-10 * M, 0, 10 * M}, M, 4},                    // cut by the left plane
      {{0, 10 * M, 10 * M}, M, 16},                    // cut by the top plane (camera y is up)
      {{0, -10 * M, 10 * M}, M, 32},                   // cut by the bottom plane
      {{0, 0, 10 * M}, 20 * M, 1 | 4 | 8 | 16 | 32},   // larger than the view
  };
  for (const Case& c : cases) {
    const int mask = TestSphereInFrustum(c.centre, c.radius);
    EXPECT_EQ(mask, c.want) << c.centre.x << " " << c.centre.y << " " << c.centre.z;
    EXPECT_EQ(mask & 2, 0);  // the far plane is never reported
  }
}

std::unique_ptr<MeshNode> NodeOfType(uint16_t type, int triangles) {
  auto n = std::make_unique<MeshNode>();
  n->Init();
  n->type = type;
  n->triangles.resize(size_t(triangles));
  return n;
}

TEST(SceneNode, PruningKeepsMarkerTypesAndDropsEmptyChildren) {
  MeshNode root;
  root.Init();
  const uint16_t types[] = {5, 7, 5, 5, 3, 9};
  const int tris[] = {0, 0, 0, 0, 2, 0};
  for (int i = 0; i < 6; ++i) root.children.push_back(NodeOfType(types[i], tris[i]));
  root.PruneChildren();
  ASSERT_EQ(root.ChildCount(), 3);
  EXPECT_EQ(root.Child(0)->type, 7);
  EXPECT_EQ(root.Child(1)->type, 3);
  EXPECT_EQ(root.Child(2)->type, 9);
}

TEST(SceneNode, BoundsCoverChildrenAndFlatMeshesSharpenTheirTextures) {
  Texture tex;
  Material mat;
  mat.texture = &tex;
  MeshNode flat;
  flat.Init();
  for (int32_t z : {0, 64, 30}) {
    MeshPoint p;
    p.position = FixedVec3{3 * M, 4 * M, z};
    flat.points.push_back(p);
  }
  flat.ranges.push_back(MaterialRange{0, {}, &mat, 3, 0});
  EXPECT_NEAR(flat.ComputeBounds(), 5 * M, 2);
  EXPECT_EQ(tex.mipClass, 3);

  tex.mipClass = 0;
  flat.points[1].position.z = 65;  // thicker than 1/1024 m
  flat.ComputeBounds();
  EXPECT_EQ(tex.mipClass, 0);

  auto child = std::make_unique<MeshNode>();
  child->Init();
  child->local.position = FixedVec3{0, 0, 10 * M};
  child->radius = 2 * M;
  flat.children.push_back(std::move(child));
  EXPECT_EQ(flat.ComputeBounds(), 12 * M);
}

// ---- models ----

Material g_matA, g_matB;

ModelPoint Point(float x, float y, float z, uint8_t flags = 0) {
  ModelPoint p{};
  p.flags = flags;
  p.x = int32_t(std::lround(x * 65536.0f));
  p.y = int32_t(std::lround(y * 65536.0f));
  p.z = int32_t(std::lround(z * 65536.0f));
  return p;
}

ModelTriangle Tri(int a, int b, int c, uint8_t part = 0, uint8_t flags = 0, uint8_t weight = 1, int8_t lod = 0) {
  ModelTriangle t{};
  t.flags = flags;
  t.part = part;
  t.weight = weight;
  t.lod = lod;
  t.corners[0] = uint16_t(a);
  t.corners[1] = uint16_t(b);
  t.corners[2] = uint16_t(c);
  return t;
}

// One column of two parts on one mapping (type 5, x and y over 0..2 m), materials A and B resolved.
ObjectModel Model() {
  ObjectModel m;
  InitObjectModel(m);
  m.groupCount = 1;
  m.partWidth = 1;
  m.partHeight = 2;
  m.parts.resize(2);
  m.parts[0] = ModelPart{200, 100, 50, 0, "a", 0};
  m.parts[1] = ModelPart{10, 20, 30, 0, "b", 0};
  m.textures.resize(2);
  std::strcpy(m.textures[0].name, "PAINT");
  std::strcpy(m.textures[1].name, "OTHER");
  m.materials.resize(2);
  m.materials[0].scaleU = m.materials[0].scaleV = 64;
  m.materials[0].resolved = &g_matA;
  m.materials[1].texture = 1;
  m.materials[1].scaleU = m.materials[1].scaleV = 64;
  m.materials[1].resolved = &g_matB;
  TextureMapping map{};
  map.type = 5;
  map.sLow = map.tLow = 0;
  map.sHigh = map.tHigh = 2 * M;
  m.mappings.push_back(map);
  return m;
}

std::unique_ptr<MeshNode> Build(ObjectModel& m, int lod = 0, int recurse = 0) {
  auto n = std::make_unique<MeshNode>();
  n->Init();
  BuildSceneNodes(m, *n, nullptr, lod, recurse, 0, nullptr, M, M, kAllPartGroups);
  return n;
}

TEST(ModelBuild, PointOfTwoPartsGivesTwoVerticesWithTheFirstOnesNormal) {
  ObjectModel m = Model();
  m.points = {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)};
  m.triangles = {Tri(0, 1, 2, 0), Tri(0, 2, 3, 1)};  // +z face of part a, +x face of part b
  auto built = Build(m);
  MeshNode& n = *built;
  ASSERT_EQ(n.GetPointCount(), 6);
  ASSERT_EQ(n.GetTriangleCount(), 2);
  int atOrigin = 0;
  for (const MeshPoint& p : n.points) {
    if (p.position == FixedVec3{}) {
      ++atOrigin;
      EXPECT_EQ(p.normal, (FixedVec3{0, 0, M}));
    }
  }
  EXPECT_EQ(atOrigin, 2);
  // the two parts' vertices keep their own colours
  EXPECT_NE(n.triangles[0].part, n.triangles[1].part);
}

TEST(ModelBuild, WeightedTrianglesSteerTheNormal) {
  struct Case {
    uint8_t weightA, weightB;  // +z face, +x face, both with a right angle at the origin
    FixedVec3 want;
  } cases[] = {
      {1, 1, {46341, 0, 46341}},
      {1, 2, {58617, 0, 29308}},  // (2, 0, 1) / sqrt 5
      {0, 1, {M, 0, 0}},          // the weak face is ignored once a weighted one touched the vertex
      {1, 0, {0, 0, M}},
  };
  for (const Case& c : cases) {
    ObjectModel m = Model();
    m.points = {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)};
    m.triangles = {Tri(0, 1, 2, 0, 0, c.weightA), Tri(0, 2, 3, 0, 0, c.weightB)};
    auto built = Build(m);
  MeshNode& n = *built;
    ASSERT_EQ(n.GetPointCount(), 4);
    for (const MeshPoint& p : n.points)
      if (p.position == FixedVec3{}) {
        EXPECT_NEAR(p.normal.x, c.want.x, 2) << int(c.weightA) << int(c.weightB);
        EXPECT_NEAR(p.normal.z, c.want.z, 2) << int(c.weightA) << int(c.weightB);
      }
  }
}

TEST(ModelBuild, MirroredTriangleUsesTwinsAndSharesPointsOnTheMirrorPlane) {
  ObjectModel m = Model();
  m.points = {Point(0, 0, 0, 1 | 2), Point(1, 0, 0, 1), Point(1, 1, 0, 1)};
  m.triangles = {Tri(0, 1, 2, 0, 1)};
  auto built = Build(m);
  MeshNode& n = *built;
  ASSERT_EQ(n.GetTriangleCount(), 2);
  ASSERT_EQ(n.GetPointCount(), 5);  // the point on the plane serves both sides
  const MeshTriangle& a = n.triangles[0];
  const MeshTriangle& b = n.triangles[1];
  // the twin runs backwards over the mirrored points
  EXPECT_EQ(n.points[b.corners[0]].position, (FixedVec3{-M, M, 0}));
  EXPECT_EQ(n.points[b.corners[1]].position, (FixedVec3{-M, 0, 0}));
  EXPECT_EQ(b.corners[2], a.corners[0]);
  EXPECT_EQ(n.points[b.corners[0]].flags & 1, 1);
  // both faces point the same way: the mirror image of an up face is an up face
  EXPECT_EQ(n.points[b.corners[0]].normal, (FixedVec3{0, 0, M}));
}

TEST(ModelBuild, TriangleAcrossSidesOfTwoMaterialsTakesTheNormalSidesMaterial) {
  ObjectModel m = Model();
  m.mappings[0].mirrorMaterial = 1;
  m.points = {Point(0, 0, 0, 1), Point(1, 0, 0, 1), Point(1, 1, 0, 1), Point(0.5f, 2, 0, 1)};
  m.triangles = {Tri(0x8000 | 0, 1, 2), Tri(1, 2, 3)};  // the first corner is a twin
  auto built = Build(m);
  MeshNode& n = *built;
  EXPECT_EQ(m.mappings[0].mirrorMaterial, 0);
  ASSERT_EQ(n.RangeCount(), 1);
  EXPECT_EQ(n.ranges[0].material, &g_matA);
  EXPECT_EQ(n.GetTriangleCount(), 2);
  EXPECT_EQ(n.ranges[0].pointCount, 4);  // the twin of point 0, then points 1 to 3
}

TEST(ModelBuild, TextureCoordinatesFollowMappingAndOrientation) {
  for (uint8_t orientation : {0, 5}) {
    ObjectModel m = Model();
    m.materials[0].orientation = orientation;
    m.points = {Point(1, 0.5f, 0), Point(2, 0.5f, 0), Point(1, 2, 0)};
    m.triangles = {Tri(0, 1, 2)};
    auto built = Build(m);
  MeshNode& n = *built;
    ASSERT_EQ(n.GetPointCount(), 3);
    // s = x, t = y over 0..2 m: u = x / 2, v = 1 - y / 2
    const float u = 0.5f, v = 0.75f;
    EXPECT_FLOAT_EQ(n.points[0].u, orientation == 5 ? v : u);
    EXPECT_FLOAT_EQ(n.points[0].v, orientation == 5 ? u : v);
  }
}

TEST(ModelBuild, LevelPastTheLastBuildsNoMeshButStillItsChildren) {
  ObjectModel m = Model();
  m.points = {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)};
  m.triangles = {Tri(0, 1, 2)};
  ObjectModel child = Model();
  child.points = m.points;
  child.triangles = {Tri(0, 1, 2)};
  child.position[2] = 3 * M;
  m.children.push_back(child);
  auto built = Build(m, 1, 1);
  MeshNode& n = *built;
  EXPECT_EQ(n.GetPointCount(), 0);
  ASSERT_EQ(n.ChildCount(), 1);
  EXPECT_EQ(n.Child(0)->GetTriangleCount(), 1);  // built at its own last level
  EXPECT_EQ(n.Child(0)->local.position.z, 3 * M);
  EXPECT_GE(n.radius, 3 * M);
}

TEST(ModelBuild, TreesStopAtTheirNodeAndPoolLimits) {
  ObjectModel m = Model();
  ObjectModel leaf = Model();
  for (int i = 0; i < kMaxTreeNodes + 10; ++i) m.children.push_back(leaf);
  auto built = Build(m, 0, 1);
  EXPECT_EQ(built->ChildCount(), kMaxTreeNodes - 1);

  // More mirrored triangles than the triangle pool holds: the mesh stops at the pool, whole.
  ObjectModel big = Model();
  big.points = {Point(1, 0, 0), Point(2, 0, 0), Point(1, 1, 0)};
  big.triangles.assign(size_t(kBuildPoolTriangles), Tri(0, 1, 2, 0, 1));
  built = Build(big);
  EXPECT_GT(built->GetTriangleCount(), kBuildPoolTriangles - 4);
  EXPECT_LE(built->GetTriangleCount(), kBuildPoolTriangles);
  for (const MeshTriangle& t : built->triangles)
    for (uint16_t c : t.corners) ASSERT_LT(c, built->GetPointCount());
}

// ---- vertex-lit levels ----

TEST(LitLevel, VertexColoursFromTheLevelLighting) {
  g_vertexLighting = LightingState{};
  g_vertexLighting.packer = PackColour;
  g_vertexLighting.worldLight = LightVec{0, 0, M};
  for (int i = 0; i < 3; ++i) {
    g_vertexLighting.ambientBase[i] = 100;
    g_vertexLighting.ambientRange[i] = 60;
    g_vertexLighting.sun[i] = 200;
  }
  const uint8_t grey[4] = {128, 128, 128, 0};
  LitVertex up, down, fixed;
  LightLevelVertex(up, grey, FixedVec3{0, 0, M}, 0);
  LightLevelVertex(down, grey, FixedVec3{0, 0, -M}, 0);
  // facing the sun: ambient (100 + 60) / 2 = 80 plus sun 200, limited to 255, x 128 >> 7
  EXPECT_EQ(up.colour, PackColour(255, 255, 255));
  EXPECT_EQ(up.colourNoSun, PackColour(80, 80, 80));
  // facing away: base only, halved, and no sun term at all
  EXPECT_EQ(down.colour, PackColour(50, 50, 50));
  EXPECT_EQ(down.colour, down.colourNoSun);
  const uint8_t lamp[4] = {10, 20, 30, 1};
  LightLevelVertex(fixed, lamp, FixedVec3{0, 0, M}, 0);
  EXPECT_EQ(fixed.colour, PackColour(10, 20, 30));
  EXPECT_EQ(fixed.colourNoSun, PackColour(10, 20, 30));
}

TEST(LitLevel, MirroredChildrenMergeIntoTheirMaterialsRange) {
  ObjectModel m = Model();
  m.points = {Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)};
  m.triangles = {Tri(0, 1, 2)};
  ObjectModel child = Model();
  child.flags |= 1;  // drawn twice, the second time mirrored in x
  child.points = {Point(1, 0, 0), Point(2, 0, 0), Point(1, 1, 0)};
  child.triangles = {Tri(0, 1, 2, 1)};  // part b
  child.position[1] = 5 * M;
  m.children.push_back(child);
  LitMeshLevel level;
  FixedTransform at = IdentityTransform;
  at.position = FixedVec3{100 * M, 0, 0};
  BuildLitLevel(m, level, at, IdentityTransform.rotation, 0, 0);
  // the children's materials come from the lookup: without a device every used one is present
  ASSERT_GE(level.RangeCount(), 1);
  EXPECT_EQ(level.TriangleCount(), 3);
  EXPECT_EQ(level.VertexCount(), 9);
  int32_t at100 = 0, mirrored = 0;
  for (const LitVertex& v : level.vertices) {
    if (v.position.y >= 5 * M && v.position.x < 100 * M) ++mirrored;
    if (v.position.y == 0) ++at100;
  }
  EXPECT_EQ(mirrored, 3);
  EXPECT_EQ(at100, 2);
  // every triangle names vertices of its own range
  size_t first = 0, t0 = 0;
  for (const MaterialRange& r : level.ranges) {
    for (size_t t = t0; t < t0 + size_t(r.triangleCount); ++t)
      for (int32_t i : level.triangles[t].index) {
        EXPECT_GE(i, int32_t(first));
        EXPECT_LT(i, int32_t(first + size_t(r.pointCount)));
      }
    first += size_t(r.pointCount);
    t0 += size_t(r.triangleCount);
  }
  EXPECT_EQ(first, level.vertices.size());
}

}  // namespace
}  // namespace kvz
