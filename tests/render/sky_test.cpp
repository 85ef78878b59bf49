// The sky dome and horizon around the camera: the polar sky picture turned by the heading, drawn
// behind everything, and the fog-coloured clear when the sky is off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/config.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/sky.h"
#include "view_test_util.h"

namespace kvz {
namespace {

using test::Near;
using test::Pixel;

constexpr uint32_t kQuadrants[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};  // tl, tr, bl, br

class SkyTest : public test::GfxTest {
 protected:
  void SetUp() override {
    test::GfxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ClearSkyMeshes();
    savedSkyRes_ = g_skyRes;
    g_skyRes = 2;
    Texture* t = test::QuadrantTexture("skyquads", kQuadrants);
    ASSERT_NE(t, nullptr);
    material_ = CreateMaterial(t, 0, 0, 1, 0, nullptr);
  }
  void TearDown() override {
    g_skyRes = savedSkyRes_;
    DeleteRenderMesh(&g_sky.sky);
    DeleteRenderMesh(&g_sky.horizon);
    test::GfxTest::TearDown();
  }

  // The camera 1 m up at the origin looking toward (x, y), 20 degrees above the horizon.
  void Look(float x, float y) {
    BuildTrigTables();
    Vec3 back{-x, -y, -0.36f * std::sqrt(x * x + y * y)};
    Vec3Normalize(back);
    InitCamera(&camera_, Vec3ToFixed(Vec3{0.0f, 0.0f, 1.0f}), Vec3ToFixed(back), 2.0f, FixedVec3{0, 0, kFixedOne});
    OrthoScale = 0;
    BuildViewMatrix();
    SetCameraViewport(0, 0, 320, 240, 0.0f, 0.0f, 2.0f, 1.0f);
  }

  uint32_t SkyAt(float x, float y, float heading) {
    Look(x, y);
    g_display.frameBegun = 0;
    EXPECT_EQ(SetUpSky(material_, heading, 1000 * kFixedOne, 400 * kFixedOne, 0xFF000000u, 0xFFFFFFFFu, true), 1);
    DrawSky();
    return Pixel(160, 60);
  }

  Camera camera_;
  Material* material_ = nullptr;
  int savedSkyRes_ = 2;
};

TEST_F(SkyTest, ThePolarPictureLiesOverTheCameraAndTurnsWithTheHeading) {
  // Heading 0: north-east shows the bottom-left of the picture, south-west its top-right.
  EXPECT_TRUE(Near(SkyAt(1.0f, 1.0f, 0.0f), kQuadrants[2], 12));
  ASSERT_NE(g_sky.sky, nullptr);
  EXPECT_EQ(std::strncmp(g_sky.sky->name, "SKY", 3), 0);
  EXPECT_EQ(std::strncmp(g_sky.horizon->name, "HOR", 3), 0);
  EXPECT_TRUE(Near(SkyAt(-1.0f, -1.0f, 0.0f), kQuadrants[1], 12));
  // Turned half round, the same direction shows the opposite quadrant.
  DeleteRenderMesh(&g_sky.sky);
  DeleteRenderMesh(&g_sky.horizon);
  EXPECT_TRUE(Near(SkyAt(1.0f, 1.0f, 3.14159265f), kQuadrants[1], 12));
}

TEST_F(SkyTest, TheDomeStaysBehindWhatIsDrawnAfterIt) {
  Look(0.0f, 1.0f);
  g_display.frameBegun = 0;
  ASSERT_EQ(SetUpSky(material_, 0.0f, 1000 * kFixedOne, 400 * kFixedOne, 0xFF000000u, 0xFFFFFFFFu, true), 1);
  DrawSky();
  // A wall 10 m ahead, drawn after the sky, covers it.
  Material* plain = CreateMaterial(nullptr, 0, 0, 1, 0, nullptr);
  RenderMesh* wall = CreateRenderMesh("wall");
  wall->CreateSubMeshes(1, 1);
  wall->SetSubMeshMaterial(0, plain);
  wall->BeginElement();
  test::AddWallQuad(wall->subMeshes[0], -2.0f, -2.0f, 2.0f, 4.0f, 0xFF808080u);
  wall->EndElement();
  wall->Finish(false);
  Matrix at = gl::IdentityMatrix();
  at.m[13] = 10.0f;
  SetWorldMatrix(at);
  wall->MarkElement(0, 0);
  wall->DrawElements();
  SetWorldMatrix(gl::IdentityMatrix());
  EXPECT_TRUE(Near(Pixel(160, 100), 0x808080, 8));
  DeleteRenderMesh(&wall);
}

TEST_F(SkyTest, SkyOffClearsInTheFogColourAndBuildsNothing) {
  g_skyRes = 0;
  Look(1.0f, 1.0f);
  camera_.ambientBase[0] = 40, camera_.ambientBase[1] = 80, camera_.ambientBase[2] = 120;
  g_display.frameBegun = 0;
  EXPECT_EQ(SetUpSky(material_, 0.0f, 1000 * kFixedOne, 400 * kFixedOne, 0xFF000000u, 0xFFFFFFFFu, true), 0);
  EXPECT_EQ(g_sky.sky, nullptr);
  EXPECT_TRUE(Near(Pixel(160, 60), 0x285078, 2));
}

}  // namespace
}  // namespace kvz
