// The mesh batcher: rings swept from a cross-section joined into lit levels and mesh nodes, with its
// room limits, degenerate triangles, texture seams, patterns, ranges per material and edge splits.
#include <gtest/gtest.h>

#include <vector>

#include "render/colour.h"
#include "render/material.h"
#include "render/mesh_batcher.h"
#include "tests/render/metre.h"

namespace kvz {
namespace {

class MeshBatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_vertexLighting = LightingState{};
    g_vertexLighting.packer = PackColour;
    surfaces_.resize(3);
    for (BatchSurface& s : surfaces_) {
      s.flags[0] = 2;  // drawn in the single-material mode too
      s.colour[0] = 100, s.colour[1] = 150, s.colour[2] = 200;
    }
    surfaces_[0].material = &a_;
    surfaces_[1].material = &b_;
    surfaces_[2].material = &a_;
    SetBatchSurfaces(surfaces_.data(), int(surfaces_.size()), nullptr, 0, false);
  }
  void TearDown() override { SetBatchSurfaces(nullptr, 0, nullptr, 0, false); }

  // A wall along x: segment i runs up from (i, y, 0) to (i, y, 1); rings step along y.
  std::vector<FixedVec3> Ring(int segments, int32_t y) const {
    std::vector<FixedVec3> p;
    for (int i = 0; i < segments; ++i) {
      p.push_back(FixedVec3{i * M, y, 0});
      p.push_back(FixedVec3{i * M, y, M});
    }
    return p;
  }

  void Sweep(const std::vector<BatchSegment>& segs, int rings, bool perMaterial, float tiling = 1.0f) {
    const auto first = Ring(int(segs.size()), 0);
    g_meshBatcher.Setup(false, nullptr, 0, int(segs.size()), segs.data(), int(first.size()), first.data(), nullptr,
                        rings, perMaterial, 0, 0.0f, tiling, false);
    for (int r = 1; r <= rings; ++r) {
      const auto ring = Ring(int(segs.size()), r * M);
      ASSERT_TRUE(g_meshBatcher.AddSegment(ring.data(), nullptr));
    }
  }

  Material a_, b_;
  std::vector<BatchSurface> surfaces_;
};

TEST_F(MeshBatcherTest, RingsBeyondTheRoomAreRefusedWhole) {
  const std::vector<BatchSegment> segs(3);  // six vertices a ring
  const auto first = Ring(3, 0);
  g_meshBatcher.Setup(true, nullptr, 0, 3, segs.data(), 6, first.data(), nullptr, 1000, false, 0, 0.0f, 1.0f, false);
  surfaces_[0].flags[0] = 0;  // no triangles: only the vertices count
  int added = 0;
  for (int r = 1; r <= 1000; ++r) {
    const auto ring = Ring(3, r * M);
    if (!g_meshBatcher.AddSegment(ring.data(), nullptr)) break;
    ++added;
  }
  EXPECT_EQ(g_meshBatcher.VertexCount(), 4092);
  EXPECT_EQ(added, 681);
  EXPECT_EQ(g_meshBatcher.RingsAdded(), 681);
  EXPECT_FALSE(g_meshBatcher.AddSegment(nullptr, nullptr));  // nor does the closing ring fit
  EXPECT_EQ(g_meshBatcher.VertexCount(), 4092);
}

TEST_F(MeshBatcherTest, TrianglesWithCornersCloserThanOneUnitAreDropped) {
  for (int32_t gap : {255, 256}) {
    const BatchSegment seg;
    // the first ring's segment is only (gap, gap, gap) long, the next ring is a metre on
    const FixedVec3 first[2] = {{0, 0, 0}, {gap, gap, gap}};
    const FixedVec3 next[2] = {{0, M, 0}, {0, M, M}};
    g_meshBatcher.Setup(true, nullptr, 0, 1, &seg, 2, first, nullptr, 1, false, 0, 0.0f, 1.0f, false);
    ASSERT_TRUE(g_meshBatcher.AddSegment(next, nullptr));
    EXPECT_EQ(g_meshBatcher.TriangleCount(), gap == 255 ? 1 : 2) << gap;
  }
}

TEST_F(MeshBatcherTest, SeamRingOfARepeatingTextureIsEmittedTwice) {
  surfaces_[0].repeatCount = 2.0f;
  const std::vector<BatchSegment> segs(1);
  Sweep(segs, 4, true);
  // rings 0..4: ring 2 closes one repeat and opens the next
  EXPECT_EQ(g_meshBatcher.VertexCount(), 12);
  EXPECT_EQ(g_meshBatcher.TriangleCount(), 8);
  auto level = g_meshBatcher.Flush(nullptr, 0);
  ASSERT_EQ(level->RangeCount(), 1);
  int atSeam = 0;
  std::vector<float> seamV;
  for (const LitVertex& v : level->vertices)
    if (v.position.y == 2 * M) ++atSeam, seamV.push_back(v.v);
  EXPECT_EQ(atSeam, 4);
  ASSERT_EQ(seamV.size(), 4u);
  EXPECT_FLOAT_EQ(seamV[0], 0.0f);  // the end of one repeat
  EXPECT_FLOAT_EQ(seamV[2], 1.0f);  // the start of the next
}

TEST_F(MeshBatcherTest, OneRangePerMaterialAndEdgesSplitAtTheirMidpoints) {
  const std::vector<BatchSegment> segs = {BatchSegment{0}, BatchSegment{1}, BatchSegment{2}};
  Sweep(segs, 2, true);
  EXPECT_EQ(g_meshBatcher.StateCount(), 2);  // surfaces 0 and 2 share material a
  EXPECT_EQ(g_meshBatcher.TriangleCount(), 12);
  // the first two name the diagonal the two triangles of one quad share; the last two are invalid
  const int32_t edges[] = {0, 2, 1, 3, 2, 3, 99, 1, 1, 7};
  auto level = g_meshBatcher.Flush(edges, 5);
  ASSERT_EQ(level->RangeCount(), 2);
  EXPECT_EQ(level->ranges[0].material, &a_);
  EXPECT_EQ(level->ranges[1].material, &b_);
  EXPECT_EQ(level->ranges[0].triangleCount, 8 + 2);
  EXPECT_EQ(level->ranges[1].triangleCount, 4 + 1);
  EXPECT_EQ(level->ranges[0].pointCount, 12 + 1);  // one midpoint serves both triangles
  EXPECT_EQ(level->ranges[1].pointCount, 6 + 1);
  // every triangle stays within its range's vertices
  size_t first = 0, t0 = 0;
  for (const MaterialRange& r : level->ranges) {
    for (size_t t = t0; t < t0 + size_t(r.triangleCount); ++t)
      for (int32_t i : level->triangles[t].index) {
        EXPECT_GE(i, int32_t(first));
        EXPECT_LT(i, int32_t(first + size_t(r.pointCount)));
      }
    first += size_t(r.pointCount);
    t0 += size_t(r.triangleCount);
  }

  MeshNode node;
  node.Init();
  g_meshBatcher.ToMeshNode(node);
  EXPECT_EQ(node.GetTriangleCount(), 12);
  EXPECT_EQ(node.RangeCount(), 2);
  EXPECT_EQ(node.GetPointCount(), 18);
}

TEST_F(MeshBatcherTest, PatternsPickTrianglesAndColours) {
  BatchSurface& s = surfaces_[0];
  s.subdivisions = {M / 2};  // two quads across the segment
  s.colours = {ColourBytes{255, 0, 0, 1}, ColourBytes{0, 255, 0, 1}};
  s.patternCount = 2;
  s.patterns = {0, 255, 1, 1};  // row 0: red quad, gap; row 1: two green quads
  const std::vector<BatchSegment> segs(1);
  Sweep(segs, 2, true);
  EXPECT_EQ(g_meshBatcher.TriangleCount(), 6);
  auto level = g_meshBatcher.Flush(nullptr, 0);
  int red = 0, green = 0;
  for (const LitVertex& v : level->vertices) {
    red += v.colour == PackColour(255, 0, 0);
    green += v.colour == PackColour(0, 255, 0);
  }
  EXPECT_EQ(red, 4);
  EXPECT_EQ(green, 6);
}

TEST_F(MeshBatcherTest, ColourTableTakesThePlaceOfTheAmbientLight) {
  g_vertexLighting.worldLight = LightVec{-M, 0, 0};  // the sun faces the wall's -x side
  for (int i = 0; i < 3; ++i) g_vertexLighting.sun[i] = 200;
  surfaces_[0].colour[3] = 0;
  const BatchSegment seg;
  const FixedVec3 first[2] = {{0, 0, 0}, {0, 0, M}};
  const FixedVec3 next[2] = {{0, M, 0}, {0, M, M}};
  std::vector<ColourBytes> table(4, ColourBytes{64, 64, 64, 0});
  table[1].a = 1;  // lit by the sun as well
  g_meshBatcher.Setup(true, table.data(), int(table.size()), 1, &seg, 2, first, nullptr, 1, false, 0, 0.0f, 1.0f, false);
  ASSERT_TRUE(g_meshBatcher.AddSegment(next, nullptr));
  auto level = g_meshBatcher.Flush(nullptr, 0);
  ASSERT_EQ(level->VertexCount(), 4);
  // surface 100/150/200 x table 64 >> 7; the second vertex adds half the sun (100)
  EXPECT_EQ(level->vertices[0].colour, PackColour(50, 75, 100));
  EXPECT_EQ(level->vertices[1].colour, PackColour(128, 192, 255));
  EXPECT_EQ(level->vertices[1].colourNoSun, PackColour(50, 75, 100));
}

}  // namespace
}  // namespace kvz
