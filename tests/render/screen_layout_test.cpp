// Screen layouts: which part of the window each render covers, its yaw and scale, where the
// interface goes, and the field of view the renders allow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/config.h"
#include "render/batch.h"
#include "render/screen_layout.h"

namespace kvz {
namespace {

// Converts degrees to radians: the layout records hold angles in degrees, while g_layout gives
// yaws, edges and the total angle in radians.
constexpr float kDeg = 3.14159265f / 180.0f;

// Each test edits the global layout records where it needs to, has the layout computed for a
// window size, and reads the result from g_layout. The field of view test instead points g_layout
// at a record and calls the clamp directly. Edits to a record show in g_layout only after the next
// UpdateScreenLayoutFor.
class ScreenLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultScreenLayouts();
    g_screenCx = g_screenCy = 0.0f;
    g_screenXMul = g_screenYMul = 1.0f;
  }
  // The records and the 2D scale are globals that outlive the fixture, so a changed field of view
  // or side count would otherwise carry over into later tests.
  void TearDown() override {
    SetDefaultScreenLayouts();
    Set2DScale(0.0f, 0.0f, 1.0f, 1.0f);
  }
};

TEST_F(ScreenLayoutTest, FourByThreeWindowHasOneRenderOverTheWholeWidth) {
  UpdateScreenLayoutFor(800, 600);
  EXPECT_EQ(0, g_layout.severalScreens);
  EXPECT_EQ(1, g_layout.renderCount);
  EXPECT_EQ(0, g_layout.mainLeft);
  EXPECT_EQ(800, g_layout.mainRight);
  EXPECT_EQ(0, g_layout.views[0].left);
  EXPECT_EQ(800, g_layout.views[0].right);
  EXPECT_FLOAT_EQ(0.0f, g_layout.centreX);
  EXPECT_FLOAT_EQ(1.0f, g_layout.widthFraction);
  // The scale is twice the tangent of half the field of view: 2 x tan 45 = 2.
  EXPECT_NEAR(2.0f, g_layout.views[0].scale, 1e-5f);  // 90 degrees
  EXPECT_NEAR(90.0f * kDeg, g_layout.totalAngle, 1e-5f);
}

TEST_F(ScreenLayoutTest, WideWindowKeepsTheMainRenderAndInterfaceToACentredSixteenByNine) {
  UpdateScreenLayoutFor(2100, 900);
  // The share left free on each side: 900 high allows 1600 wide at 16:9, so fl = (1 - 1600 / 2100)
  // / 2 = 0.119 and the main render runs from 250 to 1850.
  const float fl = (1.0f - 16.0f * 9.0f / (9.0f * 21.0f)) / 2.0f;
  EXPECT_EQ(std::lround(2100 * fl), g_layout.mainLeft);
  EXPECT_EQ(std::lround(2100 * (1 - fl)), g_layout.mainRight);
  EXPECT_NEAR(1.0f - 2.0f * fl, g_layout.widthFraction, 1e-5f);
  EXPECT_NEAR(0.0f, g_layout.centreX, 1e-5f);
  g_screenLayouts[kLayoutSingleScreen].fullWidth = 1;
  UpdateScreenLayoutFor(2100, 900);
  EXPECT_EQ(0, g_layout.mainLeft);
  EXPECT_EQ(2100, g_layout.mainRight);
}

TEST_F(ScreenLayoutTest, ThreeScreensSplitTheWindowAndTurnTheSideRenders) {
  UpdateScreenLayoutFor(4800, 900);
  ASSERT_EQ(1, g_layout.severalScreens);
  ASSERT_EQ(3, g_layout.renderCount);
  const int edges[4] = {0, 1600, 3200, 4800};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(edges[i], g_layout.views[i].left) << i;
    EXPECT_EQ(edges[i + 1], g_layout.views[i].right) << i;
  }
  EXPECT_EQ(1600, g_layout.mainLeft);
  EXPECT_EQ(3200, g_layout.mainRight);
  // Renders are numbered from left to right, and a turn to the left is positive.
  EXPECT_NEAR(30.0f * kDeg, g_layout.views[0].yaw, 1e-5f);
  EXPECT_FLOAT_EQ(0.0f, g_layout.views[1].yaw);
  EXPECT_NEAR(-30.0f * kDeg, g_layout.views[2].yaw, 1e-5f);
  // 60 degrees on the main screen; the side screens join its edges.
  EXPECT_NEAR(30.0f * kDeg, g_layout.views[1].leftEdge, 1e-5f);
  EXPECT_NEAR(g_layout.views[1].leftEdge, g_layout.views[0].rightEdge, 1e-5f);
  // With the eye at distance 1, the main screen's half width is 0.577. A side screen 1.155 wide,
  // hinged there and turned 30 degrees, ends 1.577 across and 0.423 ahead, which is 75 degrees
  // out; both sides give 150.
  EXPECT_NEAR(150.0f * kDeg, g_layout.totalAngle, 1e-4f);
  // The interface sits on the middle screen.
  EXPECT_NEAR(1.0f / 3.0f, g_layout.widthFraction, 1e-5f);
}

TEST_F(ScreenLayoutTest, NarrowWindowForSeveralScreensKeepsThePixelSplit) {
  // A 1600 x 900 window uses the single-screen record, so the side counts are set there.
  g_screenLayouts[kLayoutSingleScreen].leftCount = 1;
  g_screenLayouts[kLayoutSingleScreen].rightCount = 1;
  UpdateScreenLayoutFor(1600, 900);  // three renders want at least 2700 pixels
  EXPECT_EQ(3, g_layout.renderCount);
  EXPECT_EQ(0, g_layout.mainLeft);
  EXPECT_EQ(1600, g_layout.mainRight);
  // The renders still divide the window in thirds, 1600 / 3 rounding to 533, although the main
  // area spans all of it.
  EXPECT_EQ(std::lround(1600.0 / 3), g_layout.views[1].left);
}

TEST_F(ScreenLayoutTest, FieldOfViewIsClampedByTheNumberOfRenders) {
  struct Case {
    int sides;
    float wanted, got, low, high;
  } cases[] = {
      {0, 20.0f, 30.0f, 30.0f, 160.0f}, {0, 170.0f, 160.0f, 30.0f, 160.0f},
      {1, 5.0f, 10.0f, 10.0f, 90.0f},   {1, 100.0f, 90.0f, 10.0f, 90.0f},
      {2, 80.0f, 72.0f, 6.0f, 72.0f},   {0, std::numeric_limits<float>::quiet_NaN(), 30.0f, 30.0f, 160.0f},
  };
  for (const Case& c : cases) {
    ScreenLayout& l = g_screenLayouts[kLayoutSingleScreen];
    l.leftCount = l.rightCount = c.sides;
    l.fieldOfView = c.wanted;
    float low = 0.0f, high = 0.0f;
    // The clamp works on the active record and writes the result back into it.
    g_layout.active = &l;
    EXPECT_FLOAT_EQ(c.got, ClampFieldOfView(&low, &high)) << c.sides << " " << c.wanted;
    EXPECT_FLOAT_EQ(c.got, l.fieldOfView);
    EXPECT_FLOAT_EQ(c.low, low);
    EXPECT_FLOAT_EQ(c.high, high);
  }
}

TEST_F(ScreenLayoutTest, ScreenAngleWiderThanTheViewIsLoweredInTheRecord) {
  g_screenLayouts[kLayoutSeveralScreens].screenAngle = 75.0f;
  UpdateScreenLayoutFor(4800, 900);
  // The limit is the main view's 60 degrees.
  EXPECT_FLOAT_EQ(60.0f, g_screenLayouts[kLayoutSeveralScreens].screenAngle);
  EXPECT_NEAR(60.0f * kDeg, g_layout.views[0].yaw, 1e-5f);
}

TEST_F(ScreenLayoutTest, SideScreensTurnedEdgeOnMakeTheLayoutFail) {
  ScreenLayout& l = g_screenLayouts[kLayoutSeveralScreens];
  l.fieldOfView = 90.0f;
  // Not lowered, as it equals the field of view.
  l.screenAngle = 90.0f;
  l.viewOffset = -1.0f;  // the main view's left edge straight ahead
  UpdateScreenLayoutFor(4800, 900);
  // A total angle of zero marks the failed layout.
  EXPECT_FLOAT_EQ(0.0f, g_layout.totalAngle);
}

TEST_F(ScreenLayoutTest, BezelCompensationNarrowsEveryRender) {
  g_screenLayouts[kLayoutSeveralScreens].bezel = 10.0f;
  UpdateScreenLayoutFor(4800, 900);
  EXPECT_NEAR(2.0f * std::tan(30.0f * kDeg) * 0.9f, g_layout.views[1].scale, 1e-5f);
}

TEST_F(ScreenLayoutTest, SideCountsFromTheFileAreBounded) {
  g_screenLayouts[kLayoutSeveralScreens].leftCount = 1000;
  g_screenLayouts[kLayoutSeveralScreens].rightCount = -5;
  UpdateScreenLayoutFor(48000, 900);
  // 1000 is cut to the maximum and -5 counts as none, so the main render is the last one.
  EXPECT_EQ(kMaxSideScreens + 1, g_layout.renderCount);
  EXPECT_EQ(48000, g_layout.views[kMaxSideScreens].right);
}

}  // namespace
}  // namespace kvz
