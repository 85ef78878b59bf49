// Scene nodes drawn offscreen: the generated car bodies as node trees from a fixed camera, culled
// trees, the batch split of a large range, transparent objects sorted back to front, and vertex-lit
// levels with their reflections.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/fileutil.h"
#include "render/batch.h"
#include "render/car_models.h"
#include "render/colour.h"
#include "render/depth_sort.h"
#include "render/lod.h"
#include "render/material.h"
#include "render/texture.h"
#include "render/model_build.h"
#include "render/model_edit.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "tests/temp_folder.h"
#include "view_test_util.h"

namespace kvz {
namespace {

using test::LookAt;
using test::Near;
using test::ToPixel;
using test::Pixel;

constexpr int kW = 320, kH = 240;

std::string GeneratedModels() {
  const std::string dir = test::GeneratedDataCopy("--force --only carmodels");
  EXPECT_FALSE(dir.empty());
  return dir;
}


// Ambient light only, at full strength: every point shows its part colour x 255 / 256.
void FlatLight() {
  for (int i = 0; i < 3; ++i) {
    g_vertexLighting.ambientBase[i] = 255;
    g_vertexLighting.ambientRange[i] = 0;
    g_vertexLighting.sun[i] = 0;
  }
  g_vertexLighting.overbright = false;
}


double Cross2(const std::array<double, 2>& o, const std::array<double, 2>& a, const std::array<double, 2>& b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Area of the convex hull of the points (monotone chain).
double HullArea(std::vector<std::array<double, 2>> p) {
  std::sort(p.begin(), p.end());
  std::vector<std::array<double, 2>> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Cross2(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross2(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  double area = 0.0;
  for (size_t i = 0; i + 1 < k; ++i) area += h[i][0] * h[i + 1][1] - h[i + 1][0] * h[i][1];
  return std::fabs(area) / 2.0;
}

int CountLitPixels() {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  EXPECT_TRUE(gl::ReadBackBuffer(&px, &w, &h));
  return int(std::count_if(px.begin(), px.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; }));
}

class SceneDrawTest : public test::GfxTest {
 protected:
  void SetUp() override {
    test::GfxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartFrame();
  }
  Camera camera_;
};

TEST_F(SceneDrawTest, EveryBodyModelFillsItsOutlineAndCulledOnesDrawNothing) {
  const std::string dir = GeneratedModels();
  for (int i = 0; i < kCarModelCount; ++i) {
    SCOPED_TRACE(kCarModelCodes[i]);
    ASSERT_TRUE(LoadCarBodyModel(i, dir + "/data/veh/" + kCarModelCodes[i] + ".vob"));
    ObjectModel& m = *GetCarBodyModel(kCarModelCodes[i]);
    MeshNode root;
    root.Init();
    LoadModelMaterials(m, false, false, 0, kAllPartGroups);
    BuildSceneNodes(m, root, nullptr, 0, 1, 0, nullptr, kFixedOne, kFixedOne, kAllPartGroups);
    root.PruneChildren();
    ASSERT_GT(root.GetTriangleCount(), 0);

    LookAt(&camera_, Vec3{5.0f, -5.5f, 2.5f}, Vec3{0.0f, 0.0f, 0.0f});
    FlatLight();
    StartFrame();
    root.Draw(1, ViewMatrixFixed);
    // Every point of the finest level and its twin outline the car on the screen (a single-seater's
    // lowest level, its physics shape, is wider than the tub it draws near).
    std::vector<std::array<double, 2>> outline;
    Vec3 centre;
    std::vector<bool> drawn(m.points.size(), false);
    for (const ModelTriangle& t : m.triangles)
      if (t.lod == 0)
        for (uint16_t c : t.corners) drawn[c & 0x3FFFu] = true;
    for (size_t i = 0; i < m.points.size(); ++i)
      for (int side = 0; drawn[i] && side < (IsMirroredPoint(m.points[i]) ? 2 : 1); ++side) {
        const ModelPoint& p = m.points[i];
        const FixedVec3 w{side ? -p.x : p.x, p.y, p.z};
        float x, y;
        ASSERT_TRUE(ToPixel(w, &x, &y));
        outline.push_back({x, y});
        centre += FixedToVec3(w);
      }
    centre = centre * (1.0f / float(outline.size()));
    const double area = HullArea(outline);
    const int lit = CountLitPixels();
    EXPECT_GT(area, 500.0);  // the bike is the smallest body
    EXPECT_NEAR(lit, area, area * 0.06 + 40) << "pixels of the body against its outline";
    float cx, cy;
    ASSERT_TRUE(ToPixel(Vec3ToFixed(centre), &cx, &cy));
    const ModelPart& body = m.parts[0];
    const uint32_t want = uint32_t(body.red * 255 / 256) << 16 | uint32_t(body.green * 255 / 256) << 8 |
                          uint32_t(body.blue * 255 / 256);
    EXPECT_TRUE(Near(Pixel(int(cx), int(cy)), want)) << "the body colour at its centre";
    EXPECT_TRUE(Near(Pixel(2, 2), 0)) << "the corner stays clear";

    // Turned away from the car: its tree is culled and nothing reaches the device.
    LookAt(&camera_, Vec3{5.0f, -5.5f, 2.5f}, Vec3{10.0f, -11.0f, 5.0f});
    StartFrame();
    const uint32_t draws = BatchDrawCount();
    root.Draw(1, ViewMatrixFixed);
    EXPECT_EQ(BatchDrawCount(), draws);
    EXPECT_EQ(CountLitPixels(), 0);
    root.DestroyTree();
  }
  FreeCarBodyModels();
}


// A material over a white picture whose alpha is 128 of 255, loaded as an alpha-blended texture.
Material* HalfAlphaMaterial() {
  std::vector<uint8_t> px(16 * 16 * 4, 255);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 128;
  const TextureLoader saved = g_textureLoader;
  g_textureLoader.memPicture = px.data();
  g_textureLoader.memPictureSize = 16;
  g_textureLoader.memPictureGiven = true;
  Texture* t = nullptr;
  LoadNamedTexture("TESTHALFALP24", &t, 0);
  g_textureLoader = saved;
  return CreateMaterial(t, 0, 0, 0, 0, nullptr);
}

// A node of one range: a square of fixed (unlit) colour, side 2 m, facing the camera in the plane y.
std::unique_ptr<MeshNode> Square(float y, const uint8_t* colour, Material* material, uint8_t flags) {
  auto n = std::make_unique<MeshNode>();
  n->Init();
  const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (const auto& c : corner) {
    MeshPoint p;
    p.position = Vec3ToFixed(Vec3{c[0], 0.0f, c[1]});
    p.normal = FixedVec3{0, -kFixedOne, 0};
    p.colour = colour;
    n->points.push_back(p);
  }
  // Counter-clockwise about the normal, as model triangles run.
  MeshTriangle a, b;
  a.corners[0] = 0, a.corners[1] = 2, a.corners[2] = 1;
  b.corners[0] = 0, b.corners[1] = 3, b.corners[2] = 2;
  n->triangles = {a, b};
  n->ranges.push_back(MaterialRange{flags, {}, material, 4, 2});
  if (flags & kRangeAlpha) n->firstAlphaRange = 0;
  n->local.position = Vec3ToFixed(Vec3{0.0f, y, 0.0f});
  n->ComputeBounds();
  return n;
}

void DrawSortedNode(DepthSortNode& n, void*) { static_cast<SceneNode*>(n.payload)->Draw(1, ViewMatrixFixed); }

TEST_F(SceneDrawTest, TransparentQuadsDrawBackToFrontWhateverTheOrderOfSubmission) {
  test::LookNorth(&camera_);
  Material* half = HalfAlphaMaterial();
  static const uint8_t kRed[4] = {255, 0, 0, 1}, kGreen[4] = {0, 255, 0, 1}, kBlue[4] = {0, 0, 255, 1};
  std::unique_ptr<MeshNode> quads[3] = {Square(-5.0f, kRed, half, kRangeAlpha), Square(0.0f, kGreen, half, kRangeAlpha),
                                        Square(5.0f, kBlue, half, kRangeAlpha)};
  const float a = 128.0f / 255.0f;
  const auto channel = [&](float front, float middle, float back) {
    return uint32_t(std::lround(255.0f * (a * front + (1 - a) * (a * middle + (1 - a) * a * back))));
  };
  const uint32_t want = channel(1, 0, 0) << 16 | channel(0, 1, 0) << 8 | channel(0, 0, 1);
  int order[3] = {0, 1, 2};
  int permutations = 0;
  do {
    StartFrame();
    g_depthSort.Reset();
    for (int i : order) {
      FixedVec3 c;
      FixedTransform::ToWorld(ViewMatrixFixed, quads[i]->local.position, c);
      DepthSortNode* n = InsertDepthSortNode(c.z);
      ASSERT_NE(n, nullptr);
      n->payload = quads[i].get();
      n->key = c.z;
    }
    WalkDepthSortTree(DrawSortedNode, nullptr);
    EXPECT_TRUE(Near(Pixel(160, 120), want)) << order[0] << order[1] << order[2];
    ++permutations;
  } while (std::next_permutation(order, order + 3));
  EXPECT_EQ(permutations, 6);
  // Drawn front first without the tree, the nearest quad hides the others from the depth test.
  StartFrame();
  for (auto& q : quads) q->Draw(1, ViewMatrixFixed);
  EXPECT_FALSE(Near(Pixel(160, 120), want));
  g_depthSort.Reset();
}

TEST_F(SceneDrawTest, LargeRangeStartsASecondBatchAndEmitsItsPointsAgain) {
  test::LookNorth(&camera_);
  FlatLight();
  static const uint8_t kWhite[4] = {255, 255, 255, 0};
  MeshNode n;
  n.Init();
  const Vec3 at[5] = {{-2, 0, -2}, {-2, 0, -1.99f}, {-1.99f, 0, -2}, {2, 0, -2}, {0, 0, 2}};
  for (const Vec3& v : at) {
    MeshPoint p;
    p.position = Vec3ToFixed(v);
    p.colour = kWhite;
    n.points.push_back(p);
  }
  // 5120 slivers in a corner fill the first batch; the last triangle shares the corner point.
  MeshTriangle sliver, big;
  sliver.corners[0] = 0, sliver.corners[1] = 2, sliver.corners[2] = 1;
  big.corners[0] = 0, big.corners[1] = 3, big.corners[2] = 4;
  n.triangles.assign(kNodeBatchTriangles, sliver);
  n.triangles.push_back(big);
  n.ranges.push_back(MaterialRange{0, {}, nullptr, 5, kNodeBatchTriangles + 1});
  n.ComputeBounds();
  StartFrame();
  const uint32_t draws = BatchDrawCount();
  n.Draw(1, ViewMatrixFixed);
  EXPECT_EQ(BatchDrawCount() - draws, 2u);
  EXPECT_TRUE(Near(Pixel(160, 150), 0xFEFEFE)) << "the last triangle is whole";
}

TEST_F(SceneDrawTest, OrthographicViewCanShowCarTexturesPlain) {
  ASSERT_EQ(1, LoadCommonTextures());
  BuildTrigTables();
  InitCamera(&camera_, FixedVec3{0, -10 * kFixedOne, 0}, FixedVec3{0, -kFixedOne, 0}, 2.0f, FixedVec3{0, 0, kFixedOne});
  OrthoScale = 4 * kFixedOne;
  BuildViewMatrix();
  SetCameraViewport(0, 0, kW, kH, 0.0f, 0.0f, 2.0f, 1.0f);
  const uint32_t red[4] = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
  Material* skin = CreateMaterial(test::QuadrantTexture("TESTREDSKIN", red), 0, 0, 0, 0, nullptr);
  static const uint8_t kWhite[4] = {255, 255, 255, 1};
  auto left = Square(0.0f, kWhite, skin, kRangePerCar);
  auto right = Square(0.0f, kWhite, skin, 0);
  left->local.position.x = -2 * kFixedOne;
  right->local.position.x = 2 * kFixedOne;
  for (int plain : {0, 1}) {
    StartFrame();
    left->DrawGeneral(0, ViewMatrixFixed, nullptr, 0, plain);
    right->DrawGeneral(0, ViewMatrixFixed, nullptr, 0, plain);
    // x = -2 m and +2 m of a 4 m half-width: a quarter and three quarters across
    EXPECT_TRUE(Near(Pixel(80, 120), plain ? 0xFFFFFF : 0xFF0000)) << plain;
    EXPECT_TRUE(Near(Pixel(240, 120), 0xFF0000)) << plain;
  }
  OrthoScale = 0;
  ForgetCommonTextures();
}

TEST_F(SceneDrawTest, LitLevelReflectsTheSkyOnEnvironmentMappedRanges) {
  test::LookNorth(&camera_);
  const uint32_t sky[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
  Material* env = CreateMaterial(test::QuadrantTexture("TESTENVQUAD", sky), 0, 0, 0, 0, nullptr);
  LitMeshLevel level;
  // a wall 4 m wide facing the camera; x across, z up
  const Vec3 at[4] = {{-2, 0, 2}, {2, 0, 2}, {2, 0, -2}, {-2, 0, -2}};
  for (const Vec3& v : at) {
    LitVertex lv;
    lv.position = Vec3ToFixed(v);
    lv.normal[1] = -1.0f;
    lv.colour = 0xFFFFFFFFu;
    lv.u = lv.v = 0.75f;  // the plain ranges keep the stored coordinates: the white quadrant
    level.vertices.push_back(lv);
  }
  LitTriangle a, b;
  a.Set(0, 2, 1);
  b.Set(0, 3, 2);
  level.triangles = {a, b};
  level.ranges.push_back(MaterialRange{0, {}, env, 4, 2});
  StartFrame();
  level.Draw();
  EXPECT_TRUE(Near(Pixel(160, 120), 0xFFFFFF, 8));
  // Reflected, the view at the wall comes back along about -y: with heading sine 0.6 and cosine 0.8
  // u = (R.y x 0.6 + R.x x 0.8 + 1) / 2 and v = (R.y x 0.8 - R.x x 0.6 + 1) / 2 stay within
  // 0.13..0.29 and 0.06..0.17 over the wall: the top left quadrant of the picture.
  camera_.envHeadingSine = 0.6f;
  camera_.envHeadingCosine = 0.8f;
  level.ranges[0].flags = kRangeEnvMapped;
  StartFrame();
  level.Draw();
  EXPECT_TRUE(Near(Pixel(160, 120), 0x0000FF, 8));
  EXPECT_TRUE(Near(Pixel(140, 100), 0x0000FF, 8));
  level.Reset();
  EXPECT_EQ(level.VertexCount(), 0);
  EXPECT_EQ(level.far, -1);
}

}  // namespace
}  // namespace kvz
