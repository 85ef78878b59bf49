#include <gtest/gtest.h>

#include "render/physics_shape.h"

namespace kvz {
namespace {

// n points in the lowest of two levels, joined by t triangles (corner indices wrap); one level-0
// triangle that must never count.
ObjectModel Shape(int n, int t, uint8_t triFlags = 0, uint8_t pointFlags = 0) {
  ObjectModel m;
  InitObjectModel(m);
  m.lodCount = 2;
  for (int i = 0; i < n; ++i) {
    ModelPoint p{};
    p.flags = pointFlags;
    p.x = 65536 * (i + 1);
    p.y = 65536 * (i % 3);
    p.z = 32768 * (i % 2);
    m.points.push_back(p);
  }
  m.points.push_back(ModelPoint{});  // used only by the level-0 triangle
  for (int i = 0; i < t; ++i)
    m.triangles.push_back(ModelTriangle{triFlags, 0, 0, 1, 1, 0,
                                        {uint16_t(i % n), uint16_t((i + 1) % n), uint16_t((i + 2) % n)}});
  m.triangles.push_back(ModelTriangle{0, 0, 0, 1, 0, 0, {0, 1, uint16_t(n)}});
  return m;
}

TEST(PhysicsShape, LimitsOfTheLowestLevel) {
  struct Case {
    int points, triangles;
    const char* text;
  } cases[] = {
      {24, 42, ": OK"},
      {25, 43, ": No physics - More than 24 vertices in lowest LOD"},
      {24, 43, ": No physics - More than 42 triangles in lowest LOD"},
      {3, 0, ": No physics - No points in lowest LOD"},
  };
  for (const Case& c : cases) {
    PhysicsShapeData s;
    EXPECT_STREQ(BuildPhysicsShapeData(Shape(c.points, c.triangles), 1.0f, ~0u, s), c.text) << c.points;
  }
  // a part mask without the triangles' group leaves no points either
  PhysicsShapeData s;
  EXPECT_STREQ(BuildPhysicsShapeData(Shape(4, 2), 1.0f, 2u, s), ": No physics - No points in lowest LOD");
}

TEST(PhysicsShape, MirroredTriangleGivesReversedTwinFace) {
  ObjectModel m = Shape(3, 1, 1, 1);
  m.triangles[0].corners[0] |= 0x8000;  // first corner uses its point's twin
  PhysicsShapeData s;
  ASSERT_STREQ(BuildPhysicsShapeData(m, 0.5f, 1u, s), ": OK");
  ASSERT_EQ(s.points.size(), 6u);  // every point and its twin
  EXPECT_EQ(s.points[0][0], 0.5f);
  EXPECT_EQ(s.points[1][0], -0.5f);
  ASSERT_EQ(s.faces.size(), 2u);
  EXPECT_EQ(s.faces[0].corners, (std::array<int, 3>{1, 2, 4}));
  EXPECT_EQ(s.faces[1].corners, (std::array<int, 3>{5, 3, 1}));
  const auto& n = s.faces[0].normal;
  EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f);  // a 16.16 unit normal
}

}  // namespace
}  // namespace kvz
