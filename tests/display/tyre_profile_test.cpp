// The cross-section of a tyre and rim built from an axle's wheel definition, and the static rim mesh
// revolved from its rigid points.
#include <gtest/gtest.h>

#include <cmath>

#include "display/tyre_profile.h"
#include "display/wheel_shape.h"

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
