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
#include "render/model_build.h"
#include "render/model_edit.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "view_test_util.h"

namespace kvz {
namespace {

using test::Near;
using test::Pixel;

constexpr int kW = 320, kH = 240;

std::string GeneratedModels() {
  static std::string dir;
  if (dir.empty()) {
    dir = ::testing::TempDir() + "kvz_scene_models_" + std::to_string(getpid());
    const std::string cmd = std::string(KVZ_BUILD_DIR) + "/kvz-mkdata --force --out " + dir +
                            " --only carmodels > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  return dir;
}

// The camera at eye looking at the target, 90 degrees across the whole target.
void LookAt(Camera* camera, const Vec3& eye, const Vec3& target) {
  BuildTrigTables();
  Vec3 back = eye - target;
  Vec3Normalize(back);
  InitCamera(camera, Vec3ToFixed(eye), Vec3ToFixed(back), 2.0f, FixedVec3{0, 0, kFixedOne});
  OrthoScale = 0;
  BuildViewMatrix();
  SetCameraViewport(0, 0, kW, kH, 0.0f, 0.0f, 2.0f, 1.0f);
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

// Pixel of a world point through the camera (x right, y down), or false behind the eye.
bool ToPixel(const FixedVec3& world, float* px, float* py) {
  FixedVec3 c;
  FixedTransform::ToWorld(ViewMatrixFixed, world, c);
  if (c.z <= 0) return false;
  const float x = float(c.x) / float(c.z), y = float(c.y) / float(c.z) * float(kW) / float(kH);
  *px = (x + 1.0f) * 0.5f * kW;
  *py = (1.0f - y) * 0.5f * kH;
  return true;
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
    // Every body point and its twin outline the car on the screen.
    std::vector<std::array<double, 2>> outline;
    Vec3 centre;
    for (const ModelPoint& p : m.points)
      for (int side = 0; side < (IsMirroredPoint(p) ? 2 : 1); ++side) {
        const FixedVec3 w{side ? -p.x : p.x, p.y, p.z};
        float x, y;
        ASSERT_TRUE(ToPixel(w, &x, &y));
        outline.push_back({x, y});
        centre += FixedToVec3(w) * (1.0f / 12.0f);
      }
    const double area = HullArea(outline);
    const int lit = CountLitPixels();
    EXPECT_GT(area, 1000.0);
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

}  // namespace
}  // namespace kvz
