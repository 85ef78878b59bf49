// Model instances take their levels of detail, bounds and bodies from their model entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/log.h"
#include "render/object_file.h"
#include "tests/world/road_fixture.h"
#include "vehicle/physics_object.h"

namespace kvz {
namespace {

// Log texts in the order they arrive. SetUp empties the list, so a test can check the exact count.
std::vector<std::string> g_messages;
void Capture(const char* text, int) { g_messages.push_back(text); }

// A world whose model table holds the entries given; it is the loaded world while the test runs.
class ModelInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTrigTables();
    // Place calls Init without passing a world, and an instance holds just a model index, so this
    // global has to be set before a test places anything.
    g_trackWorld = &world_;
    g_messages.clear();
    SetMessageSink(Capture);
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    // gtest runs TearDown before it destroys the fixture, so the global is cleared while world_
    // still exists and never dangles.
    g_trackWorld = nullptr;
  }

  // An outline of two points turned into a cone with the given segment count.
  WorldModel& AddOutline(int segments, uint8_t movable) {
    WorldModel& m = Add();
    m.kind = 1;
    m.movable = movable;
    m.density = 6.0f;
    m.bodyParams[0] = 5000.0f, m.bodyParams[1] = 0.6f, m.bodyParams[2] = 50.0f;
    m.outline = std::make_unique<OutlineObject>();
    OutlineObject& o = *m.outline;
    o.segmentCount = segments;
    o.pointCount = 2;
    // Pairs of radius and height: the tip (0, 0.5) lies on the axis and the rim (0.15, 0) at the
    // foot. The one edge below joins them into the cone's side.
    o.points.reset(new float[4]{0.0f, 0.5f, 0.15f, 0.0f});
    o.edgeCount = 1;
    o.edges.reset(new SurfacePart[1]);
    o.edges[0].collide = 1, o.edges[0].curveA = 0, o.edges[0].curveB = 1;
    return m;
  }

  // A box model of the given half size with one level that reaches far.
  WorldModel& AddBox(float half, int triangles) {
    WorldModel& m = Add();
    m.kind = 0;
    m.movable = 1;
    m.model = std::make_unique<ObjectModel>();
    ObjectModel& o = *m.model;
    InitObjectModel(o);
    o.lodCount = 1;
    o.lodDistance[0] = test::Fix(50000.0);
    // The bits of k pick the corner: bit 0 the side in x, bit 1 in y, bit 2 in z. The box stands
    // on z = 0 and is only half high, so a half size of 100 puts its centre at 50.
    for (int k = 0; k < 8; ++k) {
      ModelPoint p{};
      p.x = test::Fix(k & 1 ? half : -half), p.y = test::Fix(k & 2 ? half : -half), p.z = test::Fix(k & 4 ? half : 0.0);
      o.points.push_back(p);
    }
    // The tests need just the number of triangles, not a closed surface. The modulo keeps corners
    // within the eight points: t = 7 gives 7, 0, 1.
    for (int t = 0; t < triangles; ++t) {
      ModelTriangle tri{};
      tri.corners[0] = static_cast<uint16_t>(t % 8), tri.corners[1] = static_cast<uint16_t>((t + 1) % 8);
      tri.corners[2] = static_cast<uint16_t>((t + 2) % 8);
      o.triangles.push_back(tri);
    }
    std::strcpy(o.name, "bigbox");
    return m;
  }

  // Replaces the table with one an entry longer and moves the old entries over. References
  // returned earlier dangle after the next call, so the tests name their models by index.
  WorldModel& Add() {
    std::unique_ptr<WorldModel[]> more(new WorldModel[world_.modelCount + 1]);
    for (int i = 0; i < world_.modelCount; ++i) more[i] = std::move(world_.models[i]);
    world_.models = std::move(more);
    return world_.models[world_.modelCount++];
  }

  ModelInstance& Place(int model, double x, double y) {
    auto m = std::make_unique<ModelInstance>();
    m->x = test::Fix(x), m->y = test::Fix(y);
    m->model = static_cast<int16_t>(model);
    m->instanceFlags = 0;
    ModelInstance& raw = *m;
    // The world owns the instance through a pointer, so the returned reference stays good when the
    // vector grows. objectCount has to be kept in step by hand.
    world_.objects.push_back(std::move(m));
    world_.objectCount = static_cast<int32_t>(world_.objects.size());
    raw.Init();
    return raw;
  }

  World world_;
};

// The levels start at the outline's own segment count, except that 3 is raised to 5, and end at 3
// segments. Of these cases only 10 gets a level between, with half the segments.
TEST_F(ModelInstanceTest, OutlineLevelsFollowTheSegmentCount) {
  struct Case {
    int segments;
    std::vector<int> along;
    std::vector<int> reach;  // in multiples of r
  } cases[] = {{9, {9, 3}, {32, 256}}, {10, {10, 5, 3}, {32, 128, 256}}, {3, {5, 3}, {32, 256}}};
  for (const Case& c : cases) {
    AddOutline(c.segments, 0);
    ModelInstance& m = Place(world_.modelCount - 1, 0, 0);
    SCOPED_TRACE(c.segments);
    // Asserted rather than expected, because the loop below indexes the levels by the expected
    // count.
    ASSERT_EQ(m.levelCount, c.along.size());
    EXPECT_EQ(m.usesDistance, 0);
    // The radius about the cone's middle height: from (0, 0.25) to the rim (0.15, -0.25).
    EXPECT_EQ(m.boundingRadius, RoundEven(std::sqrt(0.15f * 0.15f + 0.25f * 0.25f) * 65536.0f));
    EXPECT_EQ(m.centre, test::Point(0, 0, 0.25));
    for (size_t l = 0; l < c.along.size(); ++l) {
      EXPECT_EQ(m.levels[l].along, c.along[l]) << l;
      EXPECT_EQ(m.levels[l].maxDistance, c.reach[l] * m.boundingRadius) << l;
    }
  }
}

TEST_F(ModelInstanceTest, AModelBeyond64MetresReachesNoFurtherThan16384) {
  AddBox(100.0f, 12);
  ModelInstance& m = Place(0, 10, 20);
  EXPECT_EQ(m.usesDistance, 1);
  EXPECT_EQ(m.levelCount, 1);
  // As 16.16 fixed point this is 2^30, which still fits a signed 32-bit distance.
  EXPECT_EQ(m.levels[0].maxDistance, 16384 * 65536);
  EXPECT_EQ(m.centre, test::Point(10, 20, 50));
}

TEST_F(ModelInstanceTest, MovableEntriesGetABodyAtTheirPlace) {
  AddOutline(8, 2);
  AddOutline(8, 0);
  AddBox(1.0f, 60);  // too many triangles in its lowest level
  ModelInstance& cone = Place(0, 5, 6);
  // Set after Init but before CreateBody, which adds it to the body's z: the expected position is
  // 0.5 m above the placed point.
  cone.height = 0.5f;
  cone.CreateBody();
  ASSERT_NE(cone.Body(), nullptr);
  EXPECT_EQ(cone.Body()->position, test::Point(5, 6, 0.5));
  EXPECT_EQ(cone.Body()->dynamic, 1);
  EXPECT_EQ(cone.Body()->owner, &cone.movable);
  EXPECT_EQ(cone.Body()->stiffness, 5000.0f);
  EXPECT_GT(cone.Body()->mass, 1.0f);
  EXPECT_LT(cone.Body()->mass, 2.0f);
  ModelInstance& post = Place(1, 0, 0);
  post.CreateBody();
  EXPECT_EQ(post.Body(), nullptr) << "not movable";
  ModelInstance& big = Place(2, 0, 0);
  big.CreateBody();
  EXPECT_EQ(big.Body(), nullptr);
  // The cone and the fixed post must log nothing, so the one message comes from the box, whose 60
  // triangles exceed the limit of 42.
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_NE(g_messages[0].find("More than 42 triangles"), std::string::npos) << g_messages[0];
  cone.FreeBody();
  EXPECT_EQ(cone.Body(), nullptr);
}

}  // namespace
}  // namespace kvz
