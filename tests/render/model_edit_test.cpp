// Object model edits: mirroring, the side swap, clock styles, wheel replication, and the bare geometry
// of collision shapes and bounds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/car_models.h"
#include "render/model_edit.h"
#include "tests/temp_folder.h"
#include "tests/render/metre.h"

namespace kvz {
namespace {

std::vector<char> FileBytes(const ObjectModel& m, const std::string& tag) {
  const std::string path = ::testing::TempDir() + "kvz_edit_" + std::to_string(getpid()) + "_" + tag + ".vob";
  EXPECT_TRUE(SaveObjectFile(m, path.c_str()));
  std::ifstream in(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
  std::remove(path.c_str());
  return b;
}

TextureMapping Mapping(const char* name, uint8_t type, int32_t material, int32_t mirror) {
  TextureMapping t{};
  std::strncpy(t.name, name, 16);
  t.type = type;
  t.rotation = 30;
  t.sLow = -M;
  t.sHigh = 3 * M;
  t.tLow = 0;
  t.tHigh = M;
  t.material = material;
  t.mirrorMaterial = mirror;
  return t;
}

// Textures: 0 per car, 1 plain, 2 the mirror slot. Materials 0..2 on them.
ObjectModel Tangled() {
  ObjectModel m;
  InitObjectModel(m);
  m.heading = -32768;
  m.roll = 1234;
  m.position[0] = 5 * M;
  m.textures.resize(3);
  m.textures[0].flags = 1;
  std::strcpy(m.textures[0].name, "XX_SKIN");
  std::strcpy(m.textures[1].name, "PLAIN");
  std::strcpy(m.textures[2].name, "s_mirr");
  m.materials.resize(3);
  for (int i = 0; i < 3; ++i) m.materials[size_t(i)].texture = uint8_t(i);
  m.mappings = {Mapping("body", 2, 1, 1), Mapping("u_logo", 5, 1, 1), Mapping("skin", 2, 0, 0),
                Mapping("wrap", 3, 0, 1), Mapping("wrap2", 3, 1, 0), Mapping("glass", 6, 2, 2)};
  m.points = {ModelPoint{1, 0, 0, {}, M, 2 * M, 3 * M, nullptr}, ModelPoint{0, 0, 0, {}, INT32_MIN, 0, 0, nullptr}};
  m.triangles = {ModelTriangle{0, 0, 0, 1, 0, 0, {0, 1, 0x8000}}};
  ObjectModel child = m;
  child.children.clear();
  child.position[0] = -2 * M;
  m.children.push_back(child);
  return m;
}

TEST(ModelEdit, MirroringTwiceGivesTheSameBytes) {
  std::vector<ObjectModel> models = {Tangled()};
  const std::string dir = test::SharedGeneratedData("--force --only carmodels");
  ASSERT_FALSE(dir.empty());
  for (int i = 0; i < kCarModelCount; ++i) {
    ObjectModel m;
    InitObjectModel(m);
    ASSERT_TRUE(LoadObjectFile(m, nullptr, (dir + "/data/veh/" + kCarModelCodes[i] + ".vob").c_str(), false,
                               kCarModelCodes[i]));
    models.push_back(m);
  }
  for (ObjectModel& m : models) {
    const std::vector<char> before = FileBytes(m, "before");
    MirrorModel(m);
    EXPECT_NE(FileBytes(m, "once"), before) << m.name;
    MirrorModel(m);
    EXPECT_EQ(FileBytes(m, "twice"), before) << m.name;
  }
}

TEST(ModelEdit, MirrorReflectsGeometryAndKeepsSkinsReadable) {
  ObjectModel m = Tangled();
  MirrorModel(m);
  EXPECT_EQ(m.heading, -32768);  // a half turn stays a half turn
  EXPECT_EQ(m.roll, -1234);
  EXPECT_EQ(m.position[0], -5 * M);
  EXPECT_EQ(m.children[0].position[0], 2 * M);
  EXPECT_EQ(m.points[0].x, -M);
  EXPECT_EQ(m.triangles[0].corners[1], 0x8000);  // winding reversed
  const auto& map = m.mappings;
  // a plain texture mirrors with the geometry
  EXPECT_EQ(map[0].sLow, M);
  EXPECT_EQ(map[0].sHigh, -3 * M);
  EXPECT_EQ(map[0].rotation, -30);
  // "u_" names, skins and the mirror slot keep their handedness: the range flips instead
  for (int i : {1, 2, 5}) {
    EXPECT_EQ(map[size_t(i)].sLow, -3 * M) << i;
    EXPECT_EQ(map[size_t(i)].sHigh, M) << i;
    EXPECT_EQ(map[size_t(i)].rotation, 30) << i;
  }
  // a wrapping mapping of a skin swaps its two sides' materials
  EXPECT_EQ(map[3].material, 1);
  EXPECT_EQ(map[3].mirrorMaterial, 0);
  EXPECT_EQ(map[4].material, 0);
}

TEST(ModelEdit, SideSwapMovesFlaggedTrianglesAndChildren) {
  ObjectModel m;
  InitObjectModel(m);
  m.partWidth = m.partHeight = 1;
  m.parts.resize(1);
  m.materials.resize(1);
  m.textures.resize(1);
  std::strcpy(m.textures[0].name, "DASH");
  m.mappings = {Mapping("dash", 2, 0, 0)};
  m.points.resize(3);
  m.triangles = {ModelTriangle{0x10, 0, 0, 1, 0, 0, {0, 1, 0x8002}}, ModelTriangle{0x11, 0, 0, 1, 0, 0, {0, 1, 2}}};
  ObjectModel keep, mirror, move;
  for (ObjectModel* c : {&keep, &mirror, &move}) {
    InitObjectModel(*c);
    c->position[0] = 3 * M;
    c->heading = 100;
  }
  mirror.sideSwap = 2;
  move.sideSwap = 3;
  m.children = {keep, mirror, move};
  SwapModelSide(m);
  EXPECT_EQ(m.triangles[0].corners[0], 0x8000);
  EXPECT_EQ(m.triangles[0].corners[1], 2);
  EXPECT_EQ(m.triangles[0].corners[2], 0x8001);
  EXPECT_EQ(m.triangles[1].corners[0], 0);  // a mirrored pair already has both sides
  EXPECT_EQ(m.mappings[0].sLow, M);         // the moved triangles' mapping flipped
  EXPECT_EQ(m.children[0].position[0], 3 * M);
  EXPECT_EQ(m.children[1].position[0], -3 * M);
  EXPECT_EQ(m.children[1].heading, -100);
  EXPECT_EQ(m.children[2].position[0], -3 * M);
  EXPECT_EQ(m.children[2].heading, 100);
}

TEST(ModelEdit, ClockStylesRenameEveryClockTexture) {
  ObjectModel m;
  InitObjectModel(m);
  m.textures.resize(2);
  std::strcpy(m.textures[0].name, "S_CLOCK");
  std::strcpy(m.textures[1].name, "clock");
  ObjectModel child = m;
  std::strcpy(child.textures[0].name, "s_clock_q3");
  m.children.push_back(child);
  SetClockStyle(m, 7);
  EXPECT_STREQ(m.textures[0].name, "S_CLOCK");
  SetClockStyle(m, 4);
  EXPECT_STREQ(m.textures[0].name, "s_clock_gp");
  EXPECT_STREQ(m.textures[1].name, "clock");
  EXPECT_STREQ(m.children[0].textures[0].name, "s_clock_gp");
}

TEST(ModelEdit, ReplicationTurnsCopiesAboutTheAxis) {
  ObjectModel m;
  InitObjectModel(m);
  m.points = {ModelPoint{0, 0, 0, {}, M, 0, 0, nullptr}, ModelPoint{1, 0, 0, {}, 0, 0, M, nullptr},
              ModelPoint{0, 0, 0, {}, 0, M, 0, nullptr}};
  m.triangles = {ModelTriangle{0, 0, 0, 1, 0, 0, {0, 1, 0x8002}}};
  ASSERT_TRUE(ReplicateAroundAxis(m, 8));
  ASSERT_EQ(m.points.size(), 24u);
  ASSERT_EQ(m.triangles.size(), 8u);
  // copy 2 is a quarter turn: (0, 0, 1) turns to (0, -1, 0)
  EXPECT_EQ(m.points[7].y, -M);
  EXPECT_NEAR(m.points[7].z, 0, 8);  // the angle is cut to 16383 of 65536 per turn, not rounded
  for (const ModelTriangle& t : m.triangles) EXPECT_EQ(t.corners[0], 0x4000);  // on the axis: shared
  EXPECT_EQ(m.triangles[0].corners[2], 3 + 2);   // the twin is the point of the next copy
  EXPECT_EQ(m.triangles[7].corners[2], 2);       // and the last copy's wraps to the first
  EXPECT_EQ(m.triangles[7].corners[1], 21 + 1);
  RestoreReplicatedModel(m, 8);
  EXPECT_EQ(m.points.size(), 3u);
  EXPECT_EQ(m.triangles[0].corners[2], 0x8002);

  EXPECT_FALSE(ReplicateAroundAxis(m, 1));  // a twin corner needs a next copy
  EXPECT_FALSE(ReplicateAroundAxis(m, 6000));
  EXPECT_EQ(m.points.size(), 3u);
}

TEST(ModelEdit, GeometryNodeAndBounds) {
  ObjectModel m;
  InitObjectModel(m);
  m.partWidth = 2;
  m.partHeight = 1;
  m.parts.resize(2);
  m.points = {ModelPoint{1, 3, 0, {}, M, 0, 0, nullptr}, ModelPoint{0, 0, 0, {}, 2 * M, 4 * M, 0, nullptr},
              ModelPoint{0, 0, 0, {}, 2 * M, 0, M, nullptr}};
  m.triangles = {ModelTriangle{1, 7, 0, 1, 0, 0, {0, 1, 2}}};
  FixedVec3 centre;
  int32_t half = 0;
  GetModelBounds(m, centre, half);
  EXPECT_EQ(centre, (FixedVec3{M / 2, 2 * M, M / 2}));  // the twin at x = -1 counts
  EXPECT_EQ(half, IntLength3D(3 * M, 4 * M, M) >> 1);

  GeometryNode node;
  std::vector<NodePlacement> placements;
  BuildGeometryNode(m, node, &placements, 0, 1, nullptr, kAllPartGroups);
  EXPECT_EQ(m.builtNode, &node);
  ASSERT_EQ(placements.size(), 1u);
  ASSERT_EQ(node.GetPointCount(), 4);
  ASSERT_EQ(node.GetTriangleCount(), 2);
  EXPECT_EQ(node.triangles[0].group, 7);
  EXPECT_EQ(node.triangles[0].part, reinterpret_cast<const uint8_t*>(&m.parts[1]));
  EXPECT_EQ(node.triangles[1].corners[2], 1);  // the twin triangle runs backwards over the twins
  EXPECT_EQ(node.points[1].position.x, -M);

  // a pose set that does not hold the points' bone gives no geometry
  const PoseBone bone{0, 0};
  const FixedTransform pose = IdentityTransform;
  const PoseSet poses{&bone, 1, &pose, 1};
  FillGeometryNode(m, node, 0, 0, &poses, kAllPartGroups);
  EXPECT_EQ(node.GetPointCount(), 0);

  ObjectModel empty;
  InitObjectModel(empty);
  GetModelBounds(empty, centre, half);
  EXPECT_EQ(centre, FixedVec3{});
  EXPECT_EQ(half, 0);
}

}  // namespace
}  // namespace kvz
