// The cross-section of a tyre and rim built from an axle's wheel definition, and the static rim mesh
// revolved from its rigid points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "display/tyre_profile.h"
#include "display/wheel_shape.h"
#include "vehicle/rim.h"

namespace kvz {
namespace {

// A 205/55 tyre on a 16" rim with its derived values.
WheelDef Definition(bool round = false) {
  WheelDef d;
  d.tyreWidth = 0.205f;
  d.aspectRatio = 0.55f;
  d.rimRadius = 0.2032f;
  d.rimWidth = 0.17f;
  d.rimBytes[1] = 10;  // hub 10 mm wider
  d.tyreType = 4;
  EXPECT_TRUE(DeriveWheelShape(d, 0.0f, round));
  return d;
}
const uint8_t kBlue[4] = {40, 80, 200, 0};

TEST(TyreProfile, RimStepAddsTwoRigidPointsAndTheMeshRevolvesThem) {
  WheelDef d = Definition();
  d.rimBytes[2] = 8;  // an inner ring 8 mm below the rim edge
  TyreProfile p;
  ASSERT_TRUE(BuildTyreProfile(d, kBlue, false, false, false, false, p));
  EXPECT_EQ(p.pointCount, 18);
  EXPECT_EQ(p.edgeCount, 13);
  EXPECT_NEAR(p.points[16].y, d.rimRadius + 0.015f - 0.008f, 1e-6f);
  WheelMesh m;
  BuildWheelMesh(p, 12, WheelTextureRegion{}, m);
  EXPECT_EQ(m.vertices.size(), 72u);
  EXPECT_EQ(m.triangles.size(), 96u * 3u);
  for (uint16_t i : m.triangles) ASSERT_LT(i, m.vertices.size());
  // Segment 3 of 12 is a quarter turn: radius along the third axis, negative.
  const WheelMeshVertex& v = m.vertices[3 * 6];
  EXPECT_EQ(v.position[1], 0);
  EXPECT_NEAR(v.position[2], -std::lround(65536.0f * p.points[10].y), 1);
}

TEST(TyreProfile, ShoulderPointsOfAFlatProfileShareTheirNormal) {
  TyreProfile p;
  ASSERT_TRUE(BuildTyreProfile(Definition(false), kBlue, false, false, false, false, p));
  for (auto [a, b] : {std::pair{8, 14}, std::pair{9, 15}}) {
    EXPECT_EQ(p.points[a].x, p.points[b].x);
    EXPECT_EQ(p.points[a].y, p.points[b].y);
    EXPECT_FLOAT_EQ(p.points[a].normal[0], p.points[b].normal[0]);
    EXPECT_FLOAT_EQ(p.points[a].normal[1], p.points[b].normal[1]);
  }
  // The tread faces out from the axis and the sidewalls sideways.
  EXPECT_GT(p.points[3].normal[1], 0.9f);
  EXPECT_LT(p.points[1].normal[0], -0.5f);
  EXPECT_GT(p.points[6].normal[0], 0.5f);
  // A tread of type 4 reads its own row of the tyre picture.
  EXPECT_FLOAT_EQ(p.points[2].v, 0.5f + 0.0125f);
}

TEST(TyreProfile, ShadingStrengthDarkensTheRimTowardsItsCentre) {
  struct Case {
    uint8_t strength;
    bool asymmetric;
    uint8_t inner[3], outer[3];  // colours of points 12 (inner face) and 13 (outer face)
  } cases[] = {
      {0, false, {40, 80, 200}, {40, 80, 200}},  // no shading: the colour as given
      {10, true, {0, 0, 0}, {0, 0, 0}},          // full strength, one-sided: the inner face black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.strength));
    WheelDef d = Definition();
    d.rimBytes[5] = c.strength;
    TyreProfile p;
    ASSERT_TRUE(BuildTyreProfile(d, kBlue, false, false, false, c.asymmetric, p));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.points[12].colour[k], c.inner[k]);
    if (c.strength == 0) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(p.points[13].colour[k], c.outer[k]);
    }
  }
  // The outer face of a one-sided rim at full strength is lit by its distance from the centre.
  WheelDef d = Definition();
  d.rimBytes[5] = 10;
  TyreProfile p;
  ASSERT_TRUE(BuildTyreProfile(d, kBlue, false, false, false, true, p));
  EXPECT_GT(p.points[11].colour[2], p.points[13].colour[2]) << "the hub ring lies further out than the face";
}

// The rim design's outline joins the cross-section: an edge of the rim's own edge points with both
// numbers 0 uses the rim faces' points, a point used twice with the same numbers is shared, the hub cap
// on the axis is the unshaded spoke material, and records naming no point or beyond the room are left
// out.
TEST(TyreProfile, TheRimOutlineJoinsTheCrossSection) {
  WheelDef d = Definition();
  d.rimBytes[5] = 8;  // strong shading
  RimDesign rim;
  rim.outline = {{-1.0f, 4.0f}, {1.0f, 4.0f}, {0.5f, 2.0f}, {0.5f, 0.0f}};
  RimMaterial face{}, spoke{};
  face.bytes[0] = 200, face.bytes[1] = 100, face.bytes[2] = 50;
  spoke.bytes[0] = spoke.bytes[1] = spoke.bytes[2] = 210;
  std::memcpy(spoke.bytes + 4, "m2SPOKE", 7);
  rim.materials = {face, spoke};
  rim.spokes = {SpokeRecord{{1, 2, 0, 0}}, SpokeRecord{{2, 3, 1, 0}}, SpokeRecord{{2, 9, 0, 0}}, SpokeRecord{{-1, 2, 0, 0}}};
  TyreProfile p;
  ASSERT_TRUE(BuildTyreProfile(d, kBlue, false, false, false, false, p, &rim));
  ASSERT_EQ(p.edgeCount, 11 + 2) << "the records naming no point are left out";
  ASSERT_EQ(p.pointCount, 16 + 3);
  const float h = d.rimWidth / 2.0f + 0.005f, Rh = d.rimRadius - 0.001f * float(d.rimBytes[4]);
  EXPECT_EQ(p.edges[11].a, 13) << "the rim's outer edge point is the face's own";
  EXPECT_EQ(p.edges[11].b, 16);
  EXPECT_NEAR(p.points[16].x, 0.5f * h, 1e-6f);
  EXPECT_NEAR(p.points[16].y, 2.0f * Rh / 4.0f, 1e-6f);
  // The second record's numbers differ: its first point is a point of its own, on the axis edge.
  EXPECT_EQ(p.edges[12].a, 17);
  EXPECT_EQ(p.points[18].y, 0.0f);
  EXPECT_EQ(p.points[18].kind, kProfileRigid);
  EXPECT_EQ(p.points[18].colour[0], 210) << "the spoke material is not shaded";
  EXPECT_LT(p.points[16].colour[0], 200) << "the face material is";
  WheelMesh m;
  BuildWheelMesh(p, 8, WheelTextureRegion{}, m);
  EXPECT_EQ(m.triangles.size(), size_t(2 * 8 * (p.edgeCount - 9)) * 3u);
}

TEST(TyreProfile, ADefinitionWithoutATyreBuildsNothing) {
  WheelDef d;
  TyreProfile p;
  EXPECT_FALSE(BuildTyreProfile(d, kBlue, false, false, false, false, p));
  EXPECT_EQ(p.pointCount, 0);
  WheelMesh m;
  BuildWheelMesh(p, 12, WheelTextureRegion{}, m);
  EXPECT_TRUE(m.vertices.empty());
}

}  // namespace
}  // namespace kvz
