// Points dropped and pushed onto fixture roads get the surface's height, normal and material; the road
// sections between their profiles hold their shape.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/world/road_fixture.h"
#include "world/path.h"

namespace kvz {
namespace {

using test::Across;
using test::Point;

enum { kAsphalt, kGrass, kConcrete };

// A road along +y from y = 0 to 20: walls 1 m high at x = -5 and 5, asphalt to x = 3, grass beyond;
// a bridge deck 3 m up over it from x = -2 to 2; a road banked 1 m across its 10 m from y = 20 to 40; and
// a left bend of radius 40 m turning 30 degrees in one section, from (100, 0).
class RoadContactTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    test::TempFolderTest::SetUp();
    test::WorldBuilder b({{"asphalt", 0}, {"grass", 2}, {"concrete", 6}});
    walled_ = {{-5, 1, kConcrete}, {-5, 0, kAsphalt}, {3, 0, kGrass}, {5, 0, kConcrete}, {5, 1, -1}};
    road_ = b.Road(0, 0, 20, walled_, 2, 1 << 1);
    b.Road(0, 0, 20, {{-2, 3, kAsphalt}, {2, 3, -1}});
    b.Road(0, 20, 40, {{-5, 0, kAsphalt}, {5, 1, -1}});
    const double a = 30.0 * 3.14159265358979 / 180.0;
    std::vector<Across> flat{{-5, 0, kAsphalt}, {0, 0, kAsphalt}, {5, 0, -1}};
    int from = b.Profile(100, 0, 0, 1, flat, false);
    int to = b.Profile(60 + 40 * std::cos(a), 40 * std::sin(a), -std::sin(a), std::cos(a), flat, true);
    b.Section(from, to, flat);
    ASSERT_TRUE(b.Save());
    ASSERT_EQ(test::LoadFixture(w_), kLoadFinished);
  }

  World w_;
  std::vector<Across> walled_;
  int road_ = 0;
};

TEST_F(RoadContactTest, MovingPointsMeetTheSurface) {
  struct Case {
    const char* what;
    FixedVec3 end, motion;
    bool hit;
    double x, y, z;       // contact
    float nx, ny, nz;     // normal
    int kind;
    double fraction;
  } cases[] = {
      {"dropped on the asphalt", Point(0, 10, -1), Point(0, 0, -2), true, 0, 10, 0, 0, 0, 1, 0, 0.5},
      {"dropped on the grass", Point(4, 10, -0.25), Point(0, 0, -1), true, 4, 10, 0, 0, 0, 1, 2, 0.25},
      {"through the bridge deck first", Point(0, 10, -1), Point(0, 0, -6), true, 0, 10, 3, 0, 0, 1, 0, 4.0 / 6.0},
      {"beside the deck, through the road", Point(3.5, 10, -1), Point(0, 0, -6), true, 3.5, 10, 0, 0, 0, 1, 2, 1.0 / 6.0},
      {"dropped on the banked road", Point(0, 30, 0), Point(0, 0, -1), true, 0, 30, 0.5, -0.0995037f, 0, 0.995037f, 0, 0.5},
      {"moving parallel to the road", Point(1, 10, -0.1), Point(0, 2, 0), false},
      {"starting below the road", Point(0, 10, -1), Point(0, 0, -0.5), false},
      {"moving up through it", Point(0, 10, 0.5), Point(0, 0, 1), false},
      {"past the end of every road", Point(0, 45, -1), Point(0, 0, -2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorldContact contact;
    ASSERT_EQ(w_.FindContactAt(c.end, c.motion, contact), c.hit);
    if (!c.hit) {
      EXPECT_EQ(contact.fraction, 0);
      continue;
    }
    EXPECT_NEAR(contact.position.x / 65536.0, c.x, 0.002);
    EXPECT_NEAR(contact.position.y / 65536.0, c.y, 0.002);
    EXPECT_NEAR(contact.position.z / 65536.0, c.z, 0.002);
    EXPECT_NEAR(contact.normal[0], c.nx, 1e-3f);
    EXPECT_NEAR(contact.normal[1], c.ny, 1e-3f);
    EXPECT_NEAR(contact.normal[2], c.nz, 1e-3f);
    EXPECT_EQ(contact.SurfaceKind(), c.kind);
    EXPECT_NEAR(contact.fraction / 65536.0, c.fraction, 0.001);
  }
}

// The physics asks a section for points that leave its box: a body corner pushed into a wall.
TEST_F(RoadContactTest, PointsPushedIntoTheWallsMeetThem) {
  const CurveObject& road = static_cast<const CurveObject&>(*w_.objects[road_]);
  struct Case {
    FixedVec3 end, motion;
    double x;
    float nx;
  } cases[] = {{Point(5.5, 10, 0.5), Point(1, 0, 0), 5, -1}, {Point(-5.25, 10, 0.5), Point(-0.5, 0, 0), -5, 1}};
  for (const Case& c : cases) {
    WorldContact contact;
    ASSERT_TRUE(road.FindContact(c.end, c.motion, contact)) << c.x;
    EXPECT_NEAR(contact.position.x / 65536.0, c.x, 0.002);
    EXPECT_NEAR(contact.position.z / 65536.0, 0.5, 0.002);
    EXPECT_NEAR(contact.normal[0], c.nx, 1e-4f);
    EXPECT_EQ(contact.SurfaceKind(), 6);
    EXPECT_NEAR(contact.fraction / 65536.0, 0.5, 0.001);
  }
  // Above the wall's top the point passes over it.
  WorldContact contact;
  EXPECT_FALSE(road.FindContact(Point(5.5, 10, 1.5), Point(1, 0, 0), contact));
}

TEST_F(RoadContactTest, TheBendIsSolidAcrossItsWidthAndOpenBeyondIt) {
  for (int degrees = 1; degrees < 30; degrees += 4) {
    const double a = degrees * 3.14159265358979 / 180.0;
    for (double across : {-3.0, 0.0, 3.0, 6.5, -6.5}) {
      // Across the bend on the line from its centre (60, 0); positive to the right of the road.
      const double r = 40 + across;
      FixedVec3 end = Point(60 + r * std::cos(a), r * std::sin(a), -0.5);
      WorldContact contact;
      const bool hit = w_.FindContactAt(end, Point(0, 0, -1), contact);
      SCOPED_TRACE(testing::Message() << degrees << " degrees, " << across << " m across");
      EXPECT_EQ(hit, std::fabs(across) < 5.0);
      if (hit) {
        EXPECT_NEAR(contact.position.z / 65536.0, 0.0, 0.002);
        EXPECT_NEAR(contact.normal[2], 1.0f, 1e-4f);
      }
    }
  }
  // The edges are straight between the profiles' edge points; the centre curve follows the arc within
  // 10 cm, where a straight line would leave it by 1.4 m.
  const CurveObject& bend = static_cast<const CurveObject&>(*w_.objects[w_.objectCount - 1]);
  std::vector<FixedVec3> rows;
  bend.BuildRows(8, rows);
  for (size_t k = 1; k < rows.size(); k += 3) {
    const double x = rows[k].x / 65536.0 - 60, y = rows[k].y / 65536.0;
    EXPECT_NEAR(std::sqrt(x * x + y * y), 40.0, 0.1) << "row " << k / 3;
  }
}

TEST_F(RoadContactTest, CheckpointOnlyInItsConfigurations) {
  const CurveObject& road = static_cast<const CurveObject&>(*w_.objects[road_]);
  for (uint32_t select : {1u << 1, 1u << 17, 0u}) {
    g_checkpointSelectMask = select;
    WorldContact contact;
    ASSERT_TRUE(road.FindContact(Point(0, 10, -1), Point(0, 0, -2), contact));
    EXPECT_EQ(contact.checkpoint, select == (1u << 1) ? 2 : 0) << select;
  }
  g_checkpointSelectMask = 0;
}

// Bumps of kind 1 are a triangle wave along the section, here 20 ridges of 1 m on the 20 m road, 6.25 cm
// high. A wheel's state takes the height where it touched and meets the surface that much higher the next
// time; arriving on other bumps it keeps its height for one contact. Without a state the bare surface.
TEST_F(RoadContactTest, BumpsRaiseTheSurfaceWhereAWheelMeetsThem) {
  w_.materials.materials[kAsphalt].value = TrackMaterial::BumpValue(1, 64, 16);
  const CurveObject& road = static_cast<const CurveObject&>(*w_.objects[road_]);
  auto contactZ = [&](double y, BumpState* bump) {
    WorldContact contact;
    EXPECT_TRUE(road.FindContact(Point(0, y, -0.5), Point(0, 0, -1), contact, bump));
    return contact.position.z / 65536.0;
  };
  BumpState bump;
  EXPECT_NEAR(contactZ(10.25, &bump), 0.0, 0.001) << "new bumps: the height of the last ones";
  EXPECT_EQ(bump.value, 0);
  EXPECT_EQ(bump.signature, w_.materials.materials[kAsphalt].BumpSignature());
  EXPECT_NEAR(contactZ(10.25, &bump), 0.0, 0.001);
  EXPECT_NEAR(bump.value / 65536.0, 0.03125, 0.0005) << "a quarter of the way up the ridge";
  EXPECT_NEAR(contactZ(10.5, &bump), 0.03125, 0.001);
  EXPECT_NEAR(bump.value / 65536.0, 0.0625, 0.0005) << "on its top";
  EXPECT_NEAR(contactZ(10.5, &bump), 0.0625, 0.001);
  EXPECT_NEAR(contactZ(10.5, nullptr), 0.0, 0.001) << "the bare surface";
  // Onto the grass, which has no bumps: one more contact at the kerb's height, then the bare ground.
  WorldContact grass;
  ASSERT_TRUE(road.FindContact(Point(4, 10.5, -0.5), Point(0, 0, -1), grass, &bump));
  EXPECT_NEAR(grass.position.z / 65536.0, 0.0625, 0.001);
  grass = WorldContact{};
  ASSERT_TRUE(road.FindContact(Point(4, 10.5, -0.5), Point(0, 0, -1), grass, &bump));
  EXPECT_NEAR(grass.position.z / 65536.0, 0.0625, 0.001);
  EXPECT_EQ(bump.value, 0);
  w_.materials.materials[kAsphalt].value = 0;
}

TEST_F(RoadContactTest, RowsMeetTheProfilesExactly) {
  const CurveObject& road = static_cast<const CurveObject&>(*w_.objects[road_]);
  EXPECT_EQ(road.levels[0].along, 5);  // 20 m in 4 m segments
  std::vector<FixedVec3> rows;
  road.BuildRows(road.levels[0].along, rows);
  ASSERT_EQ(rows.size(), 6u * 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i], road.endProfile[0]->GetPointWorld(1, i));
    EXPECT_EQ(rows[5 * 5 + i], road.endProfile[1]->GetPointWorld(1, 4 - i));
    // Between the ends every curve runs straight along the road at its own offset and height.
    EXPECT_NEAR(rows[2 * 5 + i].x / 65536.0, walled_[i].offset, 0.001);
    EXPECT_NEAR(rows[2 * 5 + i].y / 65536.0, 8.0, 0.001);
    EXPECT_NEAR(rows[2 * 5 + i].z / 65536.0, walled_[i].height, 0.001);
  }
  EXPECT_NEAR(road.boxMinX / 65536.0, -5.0, 0.001);
  EXPECT_NEAR(road.boxMaxX / 65536.0, 5.0, 0.001);
  EXPECT_NEAR(road.boxMinY / 65536.0, 0.0, 0.001);
  EXPECT_NEAR(road.boxMaxY / 65536.0, 20.0, 0.001);
  // The floor faces up, the walls face the road.
  std::vector<FixedVec3> normals;
  road.GetNormals(32768, normals);
  ASSERT_EQ(normals.size(), 8u);
  EXPECT_EQ(normals[2], (FixedVec3{0, 0, 65536}));
  EXPECT_EQ(normals[0], (FixedVec3{65536, 0, 0}));
  EXPECT_EQ(normals[7], (FixedVec3{-65536, 0, 0}));
}

// A fan: both ends share the point (-5, 0) (a pole); the other curve runs from (5, 0) to (5, 10).
TEST(RoadShapeTest, APoleKeepsItsPointAndFacesUp) {
  BuildTrigTables();
  ProfileObject near, far;
  for (ProfileObject* p : {&near, &far}) {
    p->x = test::Fix(-5), p->y = 0;
    p->pointCount = 2;
    p->points.reset(new ProfilePoint[2]);
    p->points[0].edgeKind = 1, p->points[1].edgeKind = 2;
  }
  near.points[1].lateralOffset = test::Fix(10);
  // The far end faces back: its axis points from (5, 10) back to the pole.
  far.heading = static_cast<float>(std::atan2(-1.0, -1.0));
  far.points[0].lateralOffset = -IntLength2D(test::Fix(10), test::Fix(10));
  near.Init();
  far.Init();
  CurveObject fan;
  fan.endProfile[0] = &near, fan.endProfile[1] = &far;
  fan.curveCount = 2;
  fan.curves.reset(new SectionCurve[2]);
  fan.curves[0].endPoint[0] = 0, fan.curves[0].endPoint[1] = 1;
  fan.curves[1].endPoint[0] = 1, fan.curves[1].endPoint[1] = 0;
  fan.partCount = 1;
  fan.parts.reset(new SurfacePart[1]);
  fan.parts[0].collide = 1, fan.parts[0].curveA = 0, fan.parts[0].curveB = 1;
  fan.segmentLength = 2.0f;
  fan.Init();
  ASSERT_TRUE(fan.curves[0].curveFlags & 2) << "the left curve is a pole";
  EXPECT_FALSE(fan.curves[1].curveFlags & 2);
  std::vector<FixedVec3> rows;
  fan.BuildRows(fan.levels[0].along, rows);
  for (size_t k = 0; k < rows.size(); k += 2) EXPECT_EQ(rows[k], test::Point(-5, 0, 0)) << k;
  std::vector<FixedVec3> normals;
  fan.GetNormals(32768, normals);
  EXPECT_EQ(normals[0], (FixedVec3{0, 0, 65536}));
}

// A joined profile lays the group points of its two sources on the line between the groups.
TEST(RoadShapeTest, AJoinedProfileTakesItsSourcesPoints) {
  BuildTrigTables();
  ProfileObject a, b, joined;
  for (ProfileObject* p : {&a, &b}) {
    p->pointCount = 3;
    p->points.reset(new ProfilePoint[3]);
    for (int i = 0; i < 3; ++i) {
      p->points[i].lateralOffset = test::Fix(2.0 * i - 2.0);
      p->points[i].height = test::Fix(0.5 * i);
      p->points[i].edgeKind = static_cast<uint8_t>(i == 2 ? 7 : 0);
    }
  }
  a.x = 0, a.y = 0;                            // group point at (2, 0, 1)
  b.x = test::Fix(10), b.y = test::Fix(4);     // group point at (12, 4, 1)
  joined.profileFlags = 1;
  joined.group[0] = joined.group[1] = 7;
  joined.pointCount = 2;
  joined.points.reset(new ProfilePoint[2]);
  joined.sourceProfile[0] = &a, joined.sourceProfile[1] = &b;
  joined.Init();
  EXPECT_EQ(joined.x, test::Fix(7));
  EXPECT_EQ(joined.y, test::Fix(2));
  const int32_t half = IntLength2D(test::Fix(10), test::Fix(4)) / 2;
  EXPECT_EQ(joined.points[0].lateralOffset, -half);
  EXPECT_EQ(joined.points[1].lateralOffset, half);
  EXPECT_EQ(joined.points[1].height, test::Fix(1));
  EXPECT_EQ(joined.GetPointWorld(1, 1), test::Point(12, 4, 1));
  EXPECT_EQ(joined.GetPointWorld(0, 1), test::Point(2, 0, 1)) << "the reversed side reads from the other end";
  EXPECT_NEAR(joined.heading, std::atan2(4.0, 10.0), 1e-6);
}

}  // namespace
}  // namespace kvz
