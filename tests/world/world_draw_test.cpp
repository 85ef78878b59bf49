// The generated track drawn from the start straight under each light scheme, the order of the passes,
// and the level switching of level-of-detail objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>
#include <memory>
#include <string>

#include "../render/gfx_test_util.h"
#include "../temp_folder.h"
#include "core/dmath.h"
#include "core/fixed.h"
#include "core/log.h"
#include "core/services.h"
#include "render/camera.h"
#include "render/lod.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "render/transform.h"
#include "vehicle/physics_object.h"
#include "world/model_instance.h"
#include "world/road_section.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {
namespace {

// Counts the levels it builds; each reaches as its definition says.
class CountingObject : public LodMeshObject {
 public:
  bool Load(DataFile&, int) override { return true; }
  void Save(DataFile&) const override {}
  void GetPosition(FixedVec3&, uint32_t&) const override {}
  void SetPosition(const FixedVec3&, uint32_t) override {}
  int GetType() const override { return kObjModelInstance; }
  void Init() override {}
  bool BuildLod(int level, int) override {
    currentLevel = std::make_unique<LodLevel>();
    SetLevelReach(level);
    ++builds;
    lastLevel = level;
    return true;
  }
  int builds = 0, lastLevel = -1;
};

TEST(LodObjectTest, LevelsSwitchWithHysteresisAndNothingBeyondTheLastReach) {
  CountingObject o;
  o.levelCount = 2;
  o.usesDistance = 1;
  o.levels[0].maxDistance = 50 * kFixedOne;
  o.levels[1].maxDistance = 200 * kFixedOne;
  const struct {
    double metres;
    int builds, level;
  } steps[] = {
      {49, 1, 0},   // level 0
      {52, 1, 0},   // past its reach but within 1.05 of it: kept
      {53, 2, 1},   // beyond: level 1
      {48, 2, 1},   // back inside level 0's reach but above 0.95 of it: kept
      {47, 3, 0},   // below: level 0 again
      {300, 3, 0},  // beyond the last level: an empty level, no build
      {205, 3, 0},  // still past the last reach
      {199, 4, 1},  // within it again
  };
  for (const auto& s : steps) {
    o.DrawLevel(static_cast<int32_t>(s.metres * 65536.0), false);
    EXPECT_EQ(o.builds, s.builds) << s.metres;
    EXPECT_EQ(o.lastLevel, s.level) << s.metres;
  }
  o.usesDistance = 0;  // every distance draws level 0
  o.FreeCurrentLevel();
  o.DrawLevel(1000 * kFixedOne, false);
  EXPECT_EQ(o.lastLevel, 0);
}

// The bump map is a relief of round drops that runs on across its edges; its table is the 32-step
// raised cosine.
TEST(BumpMapTest, DropsWrapAcrossTheEdgesAndTheTableRisesAndFalls) {
  BuildTrigTables();
  auto map = std::make_unique<BumpMap>();
  BuildBumpMap(*map);
  auto at = [&](int x, int y) { return int(map->texels[(y & 255) * 256 + (x & 255)]); };
  int steepest = 0, acrossEdge = 0, raised = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const int step = std::max(std::abs(at(x + 1, y) - at(x, y)), std::abs(at(x, y + 1) - at(x, y)));
      (x == 255 || y == 255 ? acrossEdge : steepest) = std::max(x == 255 || y == 255 ? acrossEdge : steepest, step);
      EXPECT_LE(std::abs(at(x, y)), 32);
      raised += at(x, y) != 0;
    }
  EXPECT_GT(raised, 256 * 256 / 4);
  EXPECT_GT(steepest, 0);
  EXPECT_LE(acrossEdge, steepest) << "a seam at the edge";
  EXPECT_EQ(map->table[0], 0);
  EXPECT_EQ(map->table[64], 32);
  EXPECT_EQ(map->table[128], 64);
  EXPECT_EQ(map->table[192], 32);
}

class WorldDrawTest : public test::GfxTest {
 protected:
  static void SetUpTestSuite() {
    folder_ = test::MakeGeneratedData("world pictures");
    ASSERT_FALSE(folder_.empty());
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + folder_).c_str()); }
  void SetUp() override {
    test::GfxTest::SetUp();
    if (IsSkipped()) return;
    inFolder_ = std::make_unique<test::WorkIn>(folder_);
    BuildTrigTables();
    InitIdentityTransform();
    ASSERT_TRUE(world_.Open("Dozezedov", "DO", 0, 0, Configuration(), 0, 0));
    int r = kLoadWorking;
    for (int steps = 0; r == kLoadWorking && steps < 100000; ++steps) r = world_.LoadStep();
    ASSERT_EQ(r, kLoadFinished) << "the track did not finish loading";
    g_trackWorld = &world_;
  }
  virtual int Configuration() const { return 1; }
  void TearDown() override {
    FreeWorldDrawing(world_);
    g_trackWorld = nullptr;
    inFolder_.reset();
    test::GfxTest::TearDown();
  }
  void Draw() {
    StartFrame();
    SetWorldStartCamera(world_, &camera_, 320, 240, 1.6f, 6.0f);
    DrawWorld(world_);
  }
  static int Channel(uint32_t c, int i) { return (c >> (16 - 8 * i)) & 255; }
  // Black pixels (of every fourth) left of a black clear when the world is drawn from 150 m above a
  // place, looking down and leaning forward along the heading by tilt (0: straight down).
  int BlackFromAbove(const FixedVec3& place, float heading, float tilt) {
    StartFrame();
    const float n = std::sqrt(1.0f + tilt * tilt), fx = -DSin(heading), fy = DCos(heading);
    const FixedVec3 eye{place.x, place.y, place.z + 150 * kFixedOne};
    const FixedVec3 back{RoundEven(-fx * tilt / n * 65536.0f), RoundEven(-fy * tilt / n * 65536.0f),
                         RoundEven(1.0f / n * 65536.0f)};
    InitCamera(&camera_, eye, back, 1.6f, {0, 0, kFixedOne});
    OrthoScale = 0;
    BuildViewMatrix();
    SetCameraViewport(0, 0, 320, 240, 0.0f, 0.0f, 1.6f, 1.0f);
    DrawWorld(world_, false);
    int black = 0;
    for (int y = 0; y < 240; y += 2)
      for (int x = 0; x < 320; x += 2) black += (test::Pixel(x, y) & 0xF0F0F0) == 0;
    return black;
  }

  static std::string folder_;
  std::unique_ptr<test::WorkIn> inFolder_;
  World world_;
  Camera camera_;
};
std::string WorldDrawTest::folder_;

TEST_F(WorldDrawTest, StartStraightShowsRoadGrassAndSkyLitByEachScheme) {
  uint32_t road[3] = {}, grass[3] = {}, sky[3] = {};
  for (int s = 0; s < 3; ++s) {
    world_.SelectLightScheme(s);
    Draw();
    sky[s] = test::Pixel(160, 20);
    road[s] = test::Pixel(160, 220);
    grass[s] = test::Pixel(10, 130);
    // road: grey and lit; grass: green above red and blue
    EXPECT_LT(std::abs(Channel(road[s], 0) - Channel(road[s], 2)), 24) << s;
    EXPECT_GT(Channel(road[s], 1), 15) << s;
    EXPECT_GT(Channel(grass[s], 1), Channel(grass[s], 0) + 20) << s;
    EXPECT_GT(Channel(grass[s], 1), Channel(grass[s], 2) + 20) << s;
    EXPECT_LT(g_worldDrawStats.order[0], g_worldDrawStats.order[1]);
    EXPECT_LT(g_worldDrawStats.order[1], g_worldDrawStats.order[2]);
  }
  // Each scheme's sky picture gives its own sky: blue by day, orange at sunset.
  EXPECT_GT(Channel(sky[0], 2), Channel(sky[0], 0) + 30);
  EXPECT_GT(Channel(sky[2], 0), Channel(sky[2], 2) + 30);
  EXPECT_FALSE(test::Near(sky[0], sky[1], 10));
  // The day is brighter than the afternoon, the afternoon than the sunset.
  for (int s = 0; s < 2; ++s) {
    EXPECT_GT(Channel(road[s], 1), Channel(road[s + 1], 1)) << s;
    EXPECT_GT(Channel(grass[s], 1), Channel(grass[s + 1], 1)) << s;
  }
  // A change of scheme relights what was built: back to the day, the day's colours.
  world_.SelectLightScheme(0);
  Draw();
  EXPECT_GT(g_worldDrawStats.levelsBuilt, 0);
  EXPECT_TRUE(test::Near(test::Pixel(160, 220), road[0], 2));
  // The reflections take the light of the driven path, or half the sun where it has none.
  const Texture* env = WorldEnvironmentTexture();
  ASSERT_TRUE(env);
  EXPECT_TRUE(env->image);
  // Nothing moved: the next frame builds nothing.
  Draw();
  EXPECT_EQ(g_worldDrawStats.levelsBuilt, 0);
  EXPECT_GT(g_worldDrawStats.objectsDrawn, 0);
}

// From 150 m above the start line, looking steeply down and along the straight, the track, the banks
// behind its walls and the ground beyond fill the whole picture: nothing of the black clear shows.
TEST_F(WorldDrawTest, GroundFillsTheViewFromHighAboveTheStartStraight) {
  FixedVec3 place;
  float heading = 0.0f;
  world_.GetStartPosition(&place, &heading, 0, 1, nullptr);
  for (const float tilt : {0.1f, 0.5f}) EXPECT_EQ(BlackFromAbove(place, heading, tilt), 0) << "tilt " << tilt;
}

// After the rebuild the start straight comes from a few merged meshes and looks as it did.
TEST_F(WorldDrawTest, MergedMeshesDrawTheWorldAsTheObjectsOwnLevelsDid) {
  const int points[][2] = {{160, 20}, {160, 220}, {10, 130}, {300, 150}, {80, 180}};
  Draw();
  uint32_t own[5];
  for (int i = 0; i < 5; ++i) own[i] = test::Pixel(points[i][0], points[i][1]);
  const uint32_t callsBefore = MeshDrawCallCount();
  BeginWorldRebuild(world_, 0);
  EXPECT_EQ(world_.loadStage, 16);
  EXPECT_FALSE(world_.IsLoading());
  int r = kLoadWorking, steps = 0;
  while (r == kLoadWorking && steps++ < 10000) r = world_.LoadStep();
  ASSERT_EQ(r, kLoadFinished);
  EXPECT_STREQ(world_.progressText, "FINISHED");
  ASSERT_TRUE(WorldRenderMesh(world_, 0));
  EXPECT_FALSE(WorldRenderMesh(world_, kMaxWorldMeshes));
  Draw();
  EXPECT_EQ(g_worldDrawStats.levelsBuilt, 0);
  EXPECT_GT(MeshDrawCallCount(), callsBefore);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(test::Near(test::Pixel(points[i][0], points[i][1]), own[i], 12)) << points[i][0] << "," << points[i][1];
  // The device goes and a new one comes: materials, meshes and levels are made again on it.
  ShutdownGraphics();
  test::GfxTest::SetUp();
  Draw();
  EXPECT_GT(g_worldDrawStats.levelsBuilt, 0);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(test::Near(test::Pixel(points[i][0], points[i][1]), own[i], 12)) << points[i][0] << "," << points[i][1];
  // A scheme change gives the objects back their own levels, lit anew.
  world_.SelectLightScheme(2);
  EXPECT_FALSE(WorldRenderMesh(world_, 0));
  Draw();
  EXPECT_GT(g_worldDrawStats.levelsBuilt, 0);
  // Rebuilt, then the device goes first: freeing the drawing must not touch what went with it.
  BeginWorldRebuild(world_, 0);
  int rebuilt = kLoadWorking;
  for (int steps = 0; rebuilt == kLoadWorking && steps < 100000; ++steps) rebuilt = world_.LoadStep();
  ASSERT_EQ(rebuilt, kLoadFinished) << "the rebuild did not finish";
  ASSERT_TRUE(WorldRenderMesh(world_, 0));
  ShutdownGraphics();
  FreeWorldDrawing(world_);
  EXPECT_FALSE(WorldRenderMesh(world_, 0));
}

// Road sections given baked light for the current scheme take their vertex colours from it.
TEST_F(WorldDrawTest, BakedLightingColoursTheRoadUnderItsScheme) {
  Draw();
  const uint32_t plain = test::Pixel(160, 220);
  constexpr uint32_t kBlue = 0x00FF0000u;  // red 0, green 0, blue 255, not lit by the sun
  for (int i = 0; i < world_.objectCount; ++i) {
    if (world_.objects[i]->GetType() != kObjCurve) continue;
    auto& o = static_cast<LodMeshObject&>(*world_.objects[i]);
    o.AllocateLighting(world_.lightSchemeCount);
    SchemeLighting& s = o.schemeLighting[world_.lightScheme];
    s.flags = 3;
    s.levels = std::make_unique<LevelLighting[]>(kMaxLodLevels);
    for (int l = 0; l < kMaxLodLevels; ++l) {
      s.levels[l].count2 = 8192;
      s.levels[l].words2 = std::make_unique<uint32_t[]>(8192);
      std::fill_n(s.levels[l].words2.get(), 8192, kBlue);
    }
  }
  RelightWorld(world_);
  Draw();
  const uint32_t baked = test::Pixel(160, 220);
  EXPECT_GT(Channel(baked, 2), Channel(baked, 0) + 40) << std::hex << baked << " was " << plain;
  // Another scheme has no lists: the road is lit by the sun and sky again.
  world_.SelectLightScheme(1);
  Draw();
  EXPECT_LT(std::abs(Channel(test::Pixel(160, 220), 0) - Channel(test::Pixel(160, 220), 2)), 24);
}

std::vector<std::string> g_drawMessages;

TEST_F(WorldDrawTest, AMissingEnvironmentPictureIsReportedAndLeavesNoEnvironmentMaterial) {
  ASSERT_EQ(0, std::rename("data/pic/DOSKY0_E.raw", "data/pic/DOSKY0_E.keep"));
  std::rename("data/dds/DOSKY0_E.dds", "data/dds/DOSKY0_E.keep");
  g_drawMessages.clear();
  SetMessageSink([](const char* text, int) { g_drawMessages.push_back(text); });
  world_.SelectLightScheme(0);
  ApplyWorldLightScheme(world_);
  SetMessageSink(nullptr);
  std::rename("data/pic/DOSKY0_E.keep", "data/pic/DOSKY0_E.raw");
  std::rename("data/dds/DOSKY0_E.keep", "data/dds/DOSKY0_E.dds");
  EXPECT_EQ(WorldEnvironmentMaterial(), nullptr);
  ASSERT_EQ(g_drawMessages.size(), 1u);
  EXPECT_EQ(g_drawMessages[0], "Can't open : DOSKY0_E");
  // Back in place, the picture is found again.
  ApplyWorldLightScheme(world_);
  EXPECT_NE(WorldEnvironmentMaterial(), nullptr);
}

// DO3's paddock lot: cones stand in two rows at y -20 and -10, 4 m apart across x -3000.
class ConeDrawTest : public WorldDrawTest {
 protected:
  int Configuration() const override { return 3; }
  // Eye 0.25 m up, 3 m short of the middle cone of the first row, looking along +y.
  void DrawFromLot() {
    StartFrame();
    InitCamera(&camera_, {-3000 * kFixedOne, -23 * kFixedOne, kFixedOne / 4}, {0, -kFixedOne, 0}, 2.0f,
               {0, 0, kFixedOne});
    OrthoScale = 0;
    BuildViewMatrix();
    SetCameraViewport(0, 0, 320, 240, 0.0f, 0.0f, 2.0f, 1.0f);
    DrawWorld(world_);
  }
  ModelInstance* MiddleCone() {
    for (int i = 0; i < world_.objectCount; ++i)
      if (world_.objects[i]->GetType() == kObjModelInstance && world_.objects[i]->x == -3000 * kFixedOne &&
          world_.objects[i]->y == -20 * kFixedOne)
        return static_cast<ModelInstance*>(world_.objects[i].get());
    return nullptr;
  }
};

TEST_F(ConeDrawTest, ConeStandsTurnedFromItsOutlineAndIsDrawnWhereItsBodyLies) {
  world_.RebuildObjectGrid();
  ModelInstance* cone = MiddleCone();
  ASSERT_TRUE(cone);
  ASSERT_TRUE(cone->Body());
  DrawFromLot();
  // Red from the kerb material where the cone stands, the lot's grey beside it.
  auto red = [](uint32_t c) { return Channel(c, 0) > Channel(c, 1) + 40 && Channel(c, 0) > Channel(c, 2) + 40; };
  const uint32_t aside = test::Pixel(230, 130);
  EXPECT_TRUE(red(test::Pixel(160, 130)));
  EXPECT_FALSE(red(aside));
  // Knocked 1.3 m to the right: drawn from its body there, no longer at home.
  cone->movable.displaced = 1;
  cone->Body()->position.x += 13 * kFixedOne / 10;
  DrawFromLot();
  EXPECT_EQ(g_worldDrawStats.bodiesDrawn, 1);
  EXPECT_TRUE(test::Near(test::Pixel(160, 130), aside, 12));
  EXPECT_TRUE(red(test::Pixel(230, 130)));
  world_.FreeObjectGrid();
}

// The paddock lot and the rallycross loop stand in the same ground as the circuit.
TEST_F(ConeDrawTest, GroundFillsTheViewFromHighAboveTheLot) {
  for (const float tilt : {0.1f, 0.8f}) EXPECT_EQ(BlackFromAbove({-3000 * kFixedOne, 0, 0}, 0.0f, tilt), 0) << tilt;
}

class RallycrossDrawTest : public WorldDrawTest {
 protected:
  int Configuration() const override { return 2; }
};

TEST_F(RallycrossDrawTest, GroundFillsTheViewFromHighAboveTheStart) {
  FixedVec3 place;
  float heading = 0.0f;
  world_.GetStartPosition(&place, &heading, 0, 1, nullptr);
  for (const float tilt : {0.1f, 0.8f}) EXPECT_EQ(BlackFromAbove(place, heading, tilt), 0) << tilt;
}

int g_raceStep = 0;

// A wind-turned model's rotor turns by the gusts for each race step since its last draw, four at most.
TEST_F(ConeDrawTest, ARotorCatchesUpAtMostFourStepsAtATime) {
  AnimatedInstance a;
  a.x = -3000 * kFixedOne, a.y = -15 * kFixedOne;
  a.model = 5;  // a 3D model of the table
  ASSERT_EQ(world_.models[a.model].kind, 0);
  a.centre = {a.x, a.y, 0};
  a.boundingRadius = 2 * kFixedOne;
  a.node = std::make_unique<MeshNode>();
  a.node->Init();
  a.node->children.push_back(std::make_unique<MeshNode>());
  a.node->Child(0)->Init();
  world_.wind.gustScale = 1.0f;
  g_worldStepHooks.raceStepNumber = [] { return int32_t(g_raceStep); };
  const struct {
    int step;
    int turn;  // 16-bit angle units
  } cases[] = {{100, -278}, {101, -70}, {101, 0}, {99, -278}, {103, -278}};
  DrawFromLot();
  for (const auto& c : cases) {
    g_raceStep = c.step;
    const uint16_t before = a.spinAngle;
    a.Draw();
    EXPECT_EQ(int16_t(uint16_t(a.spinAngle - before)), c.turn) << c.step;
    FixedMat3 want;
    want.SetRotationY(a.spinAngle);
    EXPECT_EQ(std::memcmp(want.m, a.node->Child(0)->local.rotation.m, sizeof want.m), 0) << c.step;
  }
  g_worldStepHooks.raceStepNumber = nullptr;
}

// A wall end 1 m wide and 1 m high across the lot, 2 m ahead of the camera, facing it.
TEST_F(ConeDrawTest, AProfileCapIsDrawnFromTheSideItFacesOnly) {
  int tyre = -1;
  for (int i = 0; i < world_.materials.count; ++i)
    if (std::strcmp(world_.materials.materials[i].name, "tyre_wall") == 0) tyre = i;
  ASSERT_GE(tyre, 0);
  ProfileObject cap;
  cap.x = -3000 * kFixedOne, cap.y = -21 * kFixedOne;
  cap.profileFlags = 8;
  cap.capMaterial = uint16_t(tyre);
  cap.pointCount = 4;
  cap.points = std::make_unique<ProfilePoint[]>(4);
  const int32_t corners[4][2] = {{-1, 0}, {1, 0}, {1, 2}, {-1, 2}};  // half metres: lateral, height
  for (int i = 0; i < 4; ++i) cap.points[i].lateralOffset = corners[i][0] * kFixedOne / 2, cap.points[i].height = corners[i][1] * kFixedOne / 2;
  cap.capCount = 2;
  cap.caps = std::make_unique<CapTriangle[]>(2);
  cap.caps[0] = {{0, 1, 2}, 0};
  cap.caps[1] = {{0, 2, 3}, 0};
  cap.Init();
  EXPECT_EQ(cap.profileFlags & 0xC0, 0x80);
  DrawFromLot();
  const uint32_t lot = test::Pixel(160, 100);
  DrawFromLot();
  cap.Draw();
  const uint32_t front = test::Pixel(160, 100);
  EXPECT_LT(Channel(front, 1), 60) << "the tyre wall's black";
  EXPECT_FALSE(test::Near(front, lot, 20));
  // From beyond it, looking back: no triangle faces this way.
  StartFrame();
  InitCamera(&camera_, {-3000 * kFixedOne, -19 * kFixedOne, kFixedOne / 4}, {0, kFixedOne, 0}, 2.0f,
             {0, 0, kFixedOne});
  OrthoScale = 0;
  BuildViewMatrix();
  SetCameraViewport(0, 0, 320, 240, 0.0f, 0.0f, 2.0f, 1.0f);
  DrawWorld(world_);
  const uint32_t behind = test::Pixel(160, 100);
  cap.Draw();
  EXPECT_EQ(test::Pixel(160, 100), behind);
}

}  // namespace
}  // namespace kvz
