// The camera: projection of world points, the view set-up of a frame, lighting, and the editor
// camera's mouse, keys and ground picks.
#include <gtest/gtest.h>

#include <cmath>

#include "core/config.h"
#include "core/fixed.h"
#include "core/frame.h"
#include "core/input.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/screen_layout.h"
#include "render/transform.h"
#include "tests/render/metre.h"

namespace kvz {
namespace {

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTrigTables();
    g_layout = ScreenLayoutState{};
    g_layout.windowWidth = 640;
    g_layout.windowHeight = 480;
    g_layout.mainLeft = 0;
    g_layout.mainRight = 640;
    OrthoScale = 0;
    g_editorCameraMode = 0;
    g_control = 0;
    g_screenFlags = 0;
    // 10 m south of the origin looking north, 90 degrees across.
    InitCamera(&camera_, FixedVec3{0, -10 * M, 0}, FixedVec3{0, -M, 0}, 2.0f, FixedVec3{0, 0, M});
    View();
  }
  void TearDown() override {
    OrthoScale = 0;
    g_editorCameraMode = 0;
    g_control = 0;
    for (uint8_t& k : g_keyState) k = 0;
  }
  void View(int left = 0, int right = 640) {
    BuildViewMatrix();
    SetCameraViewport(left, 0, right, 480, 0.0f, 0.0f, 2.0f, 1.0f);
  }

  Camera camera_;
};

TEST_F(CameraTest, ProjectToScreenPlacesPointsInWindowCoordinates) {
  struct Case {
    FixedVec3 p;
    int in;
    float x, y;
  } cases[] = {
      {{0, 0, 0}, 1, 0.0f, 0.0f},
      {{5 * M, 0, 0}, 1, 0.5f, 0.0f},         // half of the half-width at 10 m
      {{0, 0, 3 * M}, 1, 0.0f, -0.4f},        // up is negative, scaled by the window's aspect
      {{20 * M, 0, 0}, 0, 0.0f, 0.0f},        // off to the side
      {{0, 0, 9 * M}, 0, 0.0f, 0.0f},         // above the window
      {{0, -10 * M + 0x3333, 0}, 0, 0, 0},    // 0.2 m in front
      {{0, -10 * M + 0x4000, 0}, 1, 0, 0},    // 0.25 m in front
      {{0, -20 * M, 0}, 0, 0.0f, 0.0f},       // behind the camera
  };
  for (const Case& c : cases) {
    float x = 9.0f, y = 9.0f;
    EXPECT_EQ(c.in, ProjectToScreen(c.p, &x, &y)) << c.p.x << " " << c.p.y << " " << c.p.z;
    if (c.in) {
      EXPECT_NEAR(c.x, x, 1e-4f);
      EXPECT_NEAR(c.y, y, 1e-4f);
    }
  }
}

TEST_F(CameraTest, ProjectToScreenMapsIntoTheMainRenderOfTheWindow) {
  g_layout.mainLeft = 160;
  g_layout.mainRight = 480;
  float x = 0.0f, y = 0.0f;
  ASSERT_EQ(1, ProjectToScreen(FixedVec3{5 * M, 0, 3 * M}, &x, &y));
  EXPECT_NEAR(0.25f, x, 1e-4f);  // half way from the centre to the main render's right edge
  EXPECT_NEAR(-0.2f, y, 1e-4f);
}

TEST_F(CameraTest, ViewportSetsScalesCentreAndSidePlanes) {
  EXPECT_EQ(2 * M, camera_.horizontalScale);
  EXPECT_EQ(3 * M / 2, camera_.verticalScale);
  EXPECT_EQ(320, camera_.centreX);
  EXPECT_EQ(240, camera_.centreY);
  EXPECT_EQ(320, camera_.focalWidth);
  // 45 degrees to each side; 36.9 up and down (the vertical scale 1.5).
  EXPECT_NEAR(46341, FrustumPlanes[0].x, 2);
  EXPECT_NEAR(46341, FrustumPlanes[0].z, 2);
  EXPECT_NEAR(-46341, FrustumPlanes[1].x, 2);
  EXPECT_EQ(0, FrustumPlanes[2].x);
  EXPECT_NEAR(-0.8 * M, FrustumPlanes[2].y, 2);
  EXPECT_NEAR(0.6 * M, FrustumPlanes[2].z, 2);
  EXPECT_NEAR(0.8 * M, FrustumPlanes[3].y, 2);
  // The sun straight above is straight up in camera space too.
  EXPECT_EQ((FixedVec3{0, M, 0}), camera_.lightInCamera);
  EXPECT_EQ((FixedVec3{0, M, 0}), camera_.skyInCamera);
}

TEST_F(CameraTest, ZeroWidthViewportGivesScaleTwoAndPlanesAtFortyFiveDegrees) {
  View(100, 100);
  EXPECT_EQ(2 * M, camera_.horizontalScale);
  EXPECT_EQ(2 * M, camera_.verticalScale);
  EXPECT_NEAR(46341, FrustumPlanes[0].x, 2);
  EXPECT_EQ(0, FrustumPlanes[0].y);
  EXPECT_NEAR(46341, FrustumPlanes[0].z, 2);
  EXPECT_NEAR(-46341, FrustumPlanes[1].x, 2);
  EXPECT_NEAR(46341, FrustumPlanes[1].z, 2);
}

TEST_F(CameraTest, OrthographicViewIsTwiceTheScaleWideWithTheEyeFarBehind) {
  OrthoScale = 10 * M;
  View();
  EXPECT_FLOAT_EQ(2.0f / 20.0f, g_transform.projection.m[0]);
  EXPECT_FLOAT_EQ(2.0f / 15.0f, g_transform.projection.m[5]);
  EXPECT_FLOAT_EQ(1.0f / 1024.0f, g_transform.projection.m[10]);
  // The origin lies 10 m ahead of the camera position, and the eye 128 m behind that.
  const float p[3] = {0.0f, 0.0f, 0.0f};
  float v[3];
  MatrixTransformPoint(ViewMatrixFloat, p, v);
  EXPECT_NEAR(138.0f, v[2], 1e-3f);
  EXPECT_NEAR(0.0f, v[0], 1e-3f);
}

TEST_F(CameraTest, PerspectiveViewMatrixPutsPointsAheadOnPositiveDepth) {
  const float p[3] = {2.0f, 0.0f, 1.0f};
  float v[3];
  MatrixTransformPoint(ViewMatrixFloat, p, v);
  EXPECT_NEAR(2.0f, v[0], 1e-4f);   // right
  EXPECT_NEAR(1.0f, v[1], 1e-4f);   // up
  EXPECT_NEAR(10.0f, v[2], 1e-4f);  // ahead
}

TEST_F(CameraTest, RollTurnsThePictureAboutTheViewAxis) {
  camera_.roll = 16384;  // a quarter turn
  View();
  float x = 0.0f, y = 0.0f;
  ASSERT_EQ(1, ProjectToScreen(FixedVec3{5 * M, 0, 0}, &x, &y));
  EXPECT_NEAR(0.0f, x, 1e-3f);
  EXPECT_NEAR(0.5f * 640.0f / 480.0f, std::fabs(y), 1e-3f);
}

TEST_F(CameraTest, LookingStraightDownStillBuildsAView) {
  camera_.position = FixedVec3{0, 0, 10 * M};
  camera_.backAxis = FixedVec3{0, 0, M};
  View();
  float x = 9.0f, y = 9.0f;
  ASSERT_EQ(1, ProjectToScreen(FixedVec3{0, 0, 0}, &x, &y));
  EXPECT_NEAR(0.0f, x, 1e-4f);
  EXPECT_NEAR(0.0f, y, 1e-4f);
}

TEST_F(CameraTest, LightingTakesTheSunSettingAndScalesTheAmbientColours) {
  g_sunColour = ColourBytes{200, 100, 50, 0};
  const uint8_t base[3] = {100, 200, 220}, top[3] = {200, 200, 0};
  for (int i = 0; i < 3; ++i) {
    camera_.ambientBase[i] = base[i];
    camera_.ambientTop[i] = top[i];
  }
  ApplyCameraLighting();
  EXPECT_EQ(200, camera_.sunInts[0]);
  EXPECT_EQ(50, camera_.sunColour[2]);
  EXPECT_EQ(127, g_vertexLighting.ambientBase[0]);
  EXPECT_EQ(255, g_vertexLighting.ambientBase[1]);
  EXPECT_EQ(255, g_vertexLighting.ambientBase[2]);  // 280 limited
  EXPECT_EQ(127, g_vertexLighting.ambientRange[0]);
  EXPECT_EQ(0, g_vertexLighting.ambientRange[1]);
  EXPECT_EQ(-280, g_vertexLighting.ambientRange[2]);
  EXPECT_EQ(200, g_vertexLighting.sun[0]);
  g_sunColour = ColourBytes{255, 255, 255, 0};
}

TEST_F(CameraTest, StartUpCameraLooksBackFromItsCornerWithSettingColours) {
  InitStartupCamera();
  ASSERT_NE(&camera_, CurrentCamera);
  EXPECT_EQ((FixedVec3{10 * M, 10 * M, 3 * M}), CurrentCamera->position);
  EXPECT_NEAR(0.6667 * M, CurrentCamera->backAxis.x, 4);
  EXPECT_NEAR(0.3333 * M, CurrentCamera->backAxis.z, 4);
  EXPECT_EQ(g_skyHigh.b, CurrentCamera->ambientTop[2]);
  EXPECT_EQ(g_ground.r, CurrentCamera->ambientBase[0]);
  EXPECT_EQ(-6144, CurrentCamera->heading);
  EXPECT_EQ(3072, CurrentCamera->pitch);
  EXPECT_EQ(1.0f, CurrentCamera->envZScale);
}

TEST_F(CameraTest, MouseLookKeepsPitchWithinItsLimits) {
  struct Case {
    int mode, dy;
    int16_t pitch;
  } cases[] = {{0, -100000, 15474}, {0, 100000, -15474}, {1, 100000, 0}, {2, -10, 3072 + 180}};
  for (const Case& c : cases) {
    camera_.pitch = 3072;
    g_editorCameraMode = c.mode;
    HandleCameraMouse(0, c.dy, 0, 1, 0);
    EXPECT_EQ(c.pitch, camera_.pitch) << "mode " << c.mode << " dy " << c.dy;
  }
  camera_.heading = 0;
  HandleCameraMouse(10, 0, 0, 1, 0);
  EXPECT_EQ(360, camera_.heading);
  g_screenFlags = 0x10;  // inverted look
  HandleCameraMouse(10, 0, 0, 1, 0);
  EXPECT_EQ(0, camera_.heading);
  g_control = 1;  // Ctrl holds the view
  HandleCameraMouse(10, 0, 0, 1, 0);
  EXPECT_EQ(0, camera_.heading);
}

TEST_F(CameraTest, GroundPickFollowsTheRayUnderTheMouse) {
  g_editorProjection = 2.0f;
  g_editorCameraMode = 2;  // the camera's own position
  g_mousePixelX = 320;
  g_mousePixelY = 240;
  FixedVec3 hit;
  EXPECT_EQ(0, PickGroundPoint(&hit, 0));  // a level view never meets the ground
  // 10 m up, looking down at 45 degrees to the north.
  camera_.position = FixedVec3{0, 0, 10 * M};
  camera_.backAxis = FixedVec3{0, -46341, 46341};
  View();
  ASSERT_EQ(1, PickGroundPoint(&hit, 0));
  EXPECT_NEAR(0, hit.x, 2);
  EXPECT_NEAR(10 * M, hit.y, 16);
  EXPECT_EQ(0, hit.z);
  ASSERT_EQ(1, PickGroundPoint(&hit, 2 * M));
  EXPECT_NEAR(8 * M, hit.y, 16);
  g_mousePixelX = 700;  // outside the main render
  EXPECT_EQ(0, PickGroundPoint(&hit, 0));
}

TEST_F(CameraTest, DraggingTheGroundMovesTheCameraWithTheMouse) {
  g_editorProjection = 2.0f;
  g_editorCameraMode = 2;
  camera_.position = FixedVec3{0, 0, 10 * M};
  camera_.backAxis = FixedVec3{0, 0, M};  // straight down
  View();
  FixedVec3 before;
  g_mousePixelX = 300;
  g_mousePixelY = 240;
  ASSERT_EQ(1, PickGroundPoint(&before, 0));
  g_mousePixelX = 340;  // dragged 40 pixels to the right
  HandleCameraMouse(40, 0, 1, 0, 0);
  FixedVec3 after;
  ASSERT_EQ(1, ScreenToGround(&after));
  EXPECT_NEAR(before.x, after.x, 4);
  EXPECT_NEAR(before.y, after.y, 4);
}

TEST_F(CameraTest, WheelInTheTopDownViewScalesTheHeight) {
  g_editorCameraMode = 2;
  camera_.position = FixedVec3{0, 0, 16 * M};
  camera_.backAxis = FixedVec3{0, -46341, 46341};
  HandleCameraMouse(0, 0, 0, 0, 2);
  EXPECT_NEAR(17 * M, camera_.position.z, 8);
  HandleCameraMouse(0, 0, 0, 0, 1);
  EXPECT_NEAR(17.0 * 61680 / 65536 * M, camera_.position.z, 8);
}

TEST_F(CameraTest, ArrowKeysPanAlongTheGroundAndSmoothingFollows) {
  ResetCameraSmoothing();
  g_frameTime = 500;
  g_keyState[kKeyUp] = 1;
  const FixedVec3 start = camera_.position;
  PanCameraByKeys(2 * M);  // 2 m/s for half a second
  g_keyState[kKeyUp] = 0;
  // Heading 0xE800 turns the forward direction: 1 m along it on the ground.
  const double h = -6144.0 * 6.283185307 / 65536.0;
  EXPECT_NEAR(start.x + std::sin(h) * M, camera_.position.x, 64);
  EXPECT_NEAR(start.y - std::cos(h) * M, camera_.position.y, 64);
  EXPECT_EQ(start.z, camera_.position.z);
  const FixedVec3 wanted = camera_.position;
  StepCameraSmoothing();
  EXPECT_EQ(start, camera_.position);  // the filters start where they were
  UpdateCameraSmoothing(0.1f);
  ApplyCameraSmoothing();
  EXPECT_NE(start, camera_.position);
  UpdateCameraSmoothing(10.0f);
  ApplyCameraSmoothing();
  EXPECT_EQ(wanted, camera_.position);
}

}  // namespace
}  // namespace kvz
