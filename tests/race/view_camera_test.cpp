// Where the camera of each view mode stands and where it looks, on the generated track: the follow view
// swinging behind a turning car, the TV camera's turn and zoom keys, the in-car head from the look axes,
// the mouse and a tracker whose frames stop, outside look control, and the custom view's eye.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/fixed.h"
#include "core/input.h"
#include "core/startup.h"
#include "devices/controls.h"
#include "devices/head_tracker.h"
#include "race/custom_view.h"
#include "race/session.h"
#include "display/hud_state.h"
#include "render/display_mode.h"
#include "render/screen_layout.h"
#include "tests/race/session_fixture.h"
#include "vehicle/car.h"

namespace kvz {
namespace {

class ViewCameraTest : public test::SessionTest {
 protected:
  void SetUp() override {
    test::SessionTest::SetUp();
    if (HasFatalFailure()) return;
    std::memcpy(savedAxes_, g_axisBindings, sizeof savedAxes_);
    for (AxisBinding& a : g_axisBindings) a.axis = kAxisNone;
    g_customView = CustomView{};
    g_steerLook = 0;
    g_headTrackerState = 2;
    g_tiltDpg = 0.0f, g_lspg = g_fspg = g_vspg = 0.0f;
  }
  void TearDown() override {
    std::memcpy(g_axisBindings, savedAxes_, sizeof savedAxes_);
    g_controlOutputs = ControlOutputs{};
    g_control = 0;
    std::memset(g_keyState, 0, sizeof g_keyState);
    UnloadNPClient();
    g_headTrackerLib[0] = 0;
    g_headTrackerState = 2;
    unsetenv("KVZ_FAKE_TRACKER_FROZEN");
    g_customView = CustomView{};
    g_steerLook = 0;
    test::SessionTest::TearDown();
  }

  // The camera's position relative to the car, in the car's own axes (right, forward, up), metres.
  static void EyeInCar(const GameSession& s, const Car& car, float out[3]) {
    const double d[3] = {(double(s.cameraPosition.x) - car.position.x) / 65536.0,
                         (double(s.cameraPosition.y) - car.position.y) / 65536.0,
                         (double(s.cameraPosition.z) - car.position.z) / 65536.0};
    for (int i = 0; i < 3; ++i)
      out[i] = float(d[0] * car.rotation.m[i] + d[1] * car.rotation.m[3 + i] + d[2] * car.rotation.m[6 + i]);
  }

  AxisBinding savedAxes_[kAxisFunctionCount];
};

TEST_F(ViewCameraTest, TheFollowViewKeepsItsDistanceAndSwingsBehindATurningCar) {
  MakeRace(1, 5);
  GameSession* s = Start();
  Car* car = s->viewedCar;
  ASSERT_NE(car, nullptr);
  g_fvDir = 0, g_fvDist = 6.0f, g_fvHeight = 0.5f, g_fvPitch = 10.0f;
  s->SetViewMode(0);
  // The car drives north, then turns east and drives on; the camera trails without being told the heading.
  float x = 0.0f, y = 0.0f;
  auto moveTo = [&](float nx, float ny) {
    x = nx, y = ny;
    car->progress.view[0].value = float(car->position.x) / 65536.0f + x;
    car->progress.view[1].value = float(car->position.y) / 65536.0f + y;
    car->progress.view[2].value = float(car->position.z) / 65536.0f;
    s->PlaceCamera(0.01f);
  };
  for (int i = 0; i <= 20; ++i) moveTo(0.0f, 0.5f * float(i));
  auto behind = [&](float hx, float hy) {
    const float cx = float(s->cameraPosition.x) / 65536.0f - car->progress.view[0].value;
    const float cy = float(s->cameraPosition.y) / 65536.0f - car->progress.view[1].value;
    EXPECT_NEAR(std::hypot(cx, cy), 6.0f, 0.05f) << "the follow distance";
    return (cx * hx + cy * hy) / 6.0f;
  };
  EXPECT_LT(behind(0.0f, 1.0f), -0.99f) << "behind the car going north";
  moveTo(0.5f, 10.0f);
  EXPECT_GT(behind(1.0f, 0.0f), -0.2f) << "just after the turn the camera is still off to the side";
  for (int i = 2; i <= 60; ++i) moveTo(0.5f * float(i), 10.0f);
  EXPECT_LT(behind(1.0f, 0.0f), -0.98f) << "swung round behind the car going east";
}

TEST_F(ViewCameraTest, TvCameraTurnsAndZoomsWithCtrlAndArrowsAndBothArrowsReset) {
  MakeRace(1, 5);
  GameSession* s = Start();
  s->SetViewMode(2);
  g_cameraDelay = 0.5f;
  s->cameraZone = 0, s->cameraZoom = 1.0f;
  g_control = 1;
  g_keyState[kKeyRight] = 1;
  for (int i = 0; i < 50; ++i) s->UpdateTvCamera(0.01f);
  g_keyState[kKeyRight] = 0;
  EXPECT_NEAR(s->tvTurn, 0.5f * kPi / 2.0f, 1e-4f);
  for (int i = 0; i < 60; ++i) s->UpdateTvCamera(0.01f);
  EXPECT_NEAR(s->rotation, s->tvTurn, 1e-3f) << "the view follows the turn over the camera delay";

  g_keyState[kKeyLeft] = g_keyState[kKeyRight] = 1;
  s->UpdateTvCamera(0.01f);
  EXPECT_EQ(s->tvTurn, 0.0f);
  EXPECT_GT(s->rotation, 0.3f) << "the view does not jump back";
  for (int i = 0; i < 23; ++i) s->UpdateTvCamera(0.01f);
  EXPECT_GT(s->rotation, 0.05f);
  EXPECT_LT(s->rotation, 0.7f);
  for (int i = 0; i < 30; ++i) s->UpdateTvCamera(0.01f);
  EXPECT_NEAR(s->rotation, 0.0f, 1e-4f) << "back to 0 once the delay has passed";
  g_keyState[kKeyLeft] = g_keyState[kKeyRight] = 0;

  // Ctrl + Up narrows the view (zoom 1..3), without Ctrl the arrows leave it alone.
  const float wide = s->zoom;
  g_keyState[kKeyUp] = 1;
  for (int i = 0; i < 250; ++i) s->UpdateTvCamera(0.01f);
  g_keyState[kKeyUp] = 0;
  for (int i = 0; i < 60; ++i) s->UpdateTvCamera(0.01f);
  EXPECT_EQ(s->tvZoom, 3.0f);
  EXPECT_NEAR(s->zoom, wide / 3.0f, 1e-3f);
  g_control = 0;
  g_keyState[kKeyDown] = 1;
  for (int i = 0; i < 100; ++i) s->UpdateTvCamera(0.01f);
  EXPECT_EQ(s->tvZoom, 3.0f);
}

// Zoom In held for a second narrows the cockpit's field of view, faster over the first half second, to
// 30 degrees a second; released, it snaps on to the next whole degree the way it went, and says so.
TEST_F(ViewCameraTest, HeldZoomKeysNarrowAndWidenTheViewAndReleasedSnapToAWholeDegree) {
  SetDefaultBindings();  // Zoom In and Zoom Out on 5 and 6
  MakeRace(1, 5);
  GameSession* s = Start();
  for (int i = 0; i < 60; ++i) Frame(10);  // the start's blank frames are over
  s->SetViewMode(3);
  ScreenLayout& layout = *g_layout.active;
  layout.fieldOfView = 90.0f;
  UpdateScreenLayout();
  const float wide = g_layout.views[g_layout.mainIndex].scale;
  struct Case {
    int control, frames;
    float held, released;
  };
  // In: 0.006 degrees more each of the first 50 frames, then 0.3 a frame. Out from 67: 0.006 x (1 + .. + 20).
  const Case cases[] = {{kControlZoomIn, 100, 67.35f, 67.0f}, {kControlZoomOut, 20, 68.26f, 69.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    const int key = g_controlBindings[c.control].key;
    ASSERT_GT(key, 0);
    g_keyState[key] = 1;
    for (int i = 0; i < c.frames; ++i) Frame(10);
    EXPECT_NEAR(layout.fieldOfView, c.held, 0.02f);
    g_keyState[key] = 0;
    Frame(10);
    EXPECT_EQ(layout.fieldOfView, c.released);
    char shown[16];
    std::snprintf(shown, sizeof shown, "FOV %.0f\260", double(c.released));
    EXPECT_STREQ(g_hudMessage, shown);
    Frame(10);
    EXPECT_EQ(layout.fieldOfView, c.released) << "it stays";
  }
  EXPECT_LT(g_layout.views[g_layout.mainIndex].scale, wide) << "the view narrowed";
  layout.fieldOfView = 90.0f;
}

TEST_F(ViewCameraTest, TheInCarHeadFollowsTheLookAxesAndTheMouse) {
  MakeRace(1, 5);
  GameSession* s = Start();
  s->SetViewMode(3);
  g_steerLookAmount = 0.5f, g_steerLookReduce = 0.0f;
  g_display.interfaceWidth = 800, g_display.interfaceHeight = 600;
  struct Case {
    const char* what;
    int steerLook, boundAxes;  // bound: 1 heading only, 3 heading, pitch and roll
    float axes[3];
    int capture, mouseX, mouseY;
    float yaw, pitch, roll;
  };
  const Case cases[] = {
      {"heading axis alone", 0, 1, {0.25f, 0.0f, 0.0f}, 0, 0, 0, -kPi / 4.0f, 0.0f, 0.0f},
      {"heading axis in its dead zone", 0, 1, {0.0005f, 0.0f, 0.0f}, 0, 0, 0, 0.0f, 0.0f, 0.0f},
      {"three look axes", 0, 3, {0.5f, 0.5f, -0.5f}, 0, 0, 0, -kPi / 2.0f, -kPi / 4.0f, kPi / 4.0f},
      {"mouse x at the left edge", 2, 0, {}, 1, 0, 0, kPi / 2.0f, 0.0f, 0.0f},
      {"mouse not captured", 2, 0, {}, 0, 0, 0, 0.0f, 0.0f, 0.0f},
      {"mouse x and y", 3, 0, {}, 1, 600, 0, -kPi / 4.0f, kPi / 16.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_steerLook = c.steerLook;
    for (AxisBinding& a : g_axisBindings) a.axis = kAxisNone;
    if (c.boundAxes >= 1) g_axisBindings[kAxisFunctionLookHeading].axis = 0;
    if (c.boundAxes >= 3) g_axisBindings[kAxisFunctionLookPitch].axis = 1, g_axisBindings[kAxisFunctionLookRoll].axis = 2;
    g_controlOutputs.lookHeading = c.axes[0], g_controlOutputs.lookPitch = c.axes[1];
    g_controlOutputs.lookRoll = c.axes[2];
    s->clickCapture = c.capture;
    g_mousePixelX = c.mouseX, g_mousePixelY = c.mouseY;
    s->PlaceInCarCamera(0, 0, 0.01f);
    EXPECT_NEAR(s->headAngles[0], c.yaw, 1e-4f);
    EXPECT_NEAR(s->headAngles[1], c.pitch, 1e-4f);
    EXPECT_NEAR(s->headAngles[2], c.roll, 1e-4f);
  }
}

TEST_F(ViewCameraTest, AFrozenTrackerGivesItsPoseForTwentyNineMoreFramesThenTheLookAngleAlone) {
  MakeRace(1, 5);
  GameSession* s = Start();
  s->SetViewMode(3);
  std::snprintf(g_headTrackerLib, sizeof g_headTrackerLib, "%s", KVZ_FAKE_TRACKER);
  setenv("KVZ_FAKE_TRACKER_FROZEN", "1", 1);
  StartHeadTracker();
  ASSERT_EQ(g_headTrackerState, 0);
  const float tracked = 1234.0f * 0.00006103888f * kPi;
  for (int frame = 0; frame < 32; ++frame) {
    s->PlaceInCarCamera(0, 0, 0.01f);
    EXPECT_NEAR(s->headAngles[0], frame < 30 ? tracked : 0.0f, 1e-4f) << "frame " << frame;
  }
  // A new frame brings the pose back at once.
  unsetenv("KVZ_FAKE_TRACKER_FROZEN");
  s->PlaceInCarCamera(0, 0, 0.01f);
  EXPECT_NEAR(s->headAngles[0], tracked, 1e-4f);
}

TEST_F(ViewCameraTest, OutsideLookControlMovesOnlyTheInCarViews) {
  MakeRace(1, 5);
  GameSession* s = Start();
  Car* car = s->viewedCar;
  ASSERT_NE(car, nullptr);
  for (int mode : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(mode);
    s->SetViewMode(mode);
    s->SetLookTarget(0.2f, 0.5f, 0.1f, 0.4f, 9.0f, -0.1f, 0);
    float got[6];
    s->GetLookOffsets(got);
    const bool inCar = mode >= 3;
    EXPECT_EQ(s->GetLookValue(), inCar ? 1 : 0);
    EXPECT_EQ(got[0], inCar ? 0.2f : 0.0f);
    EXPECT_EQ(got[4], inCar ? kPi / 2 : 0.0f) << "pitch kept within a quarter turn";
    if (!inCar) continue;
    float before[3], after[3];
    s->ResetLookAngles();
    s->PlaceInCarCamera(0, 0, 0.01f);
    EyeInCar(*s, *car, before);
    s->SetLookTarget(0.2f, 0.5f, 0.1f, 0.4f, 0.0f, 0.0f, 0);
    s->PlaceInCarCamera(0, 0, 0.01f);
    EyeInCar(*s, *car, after);
    EXPECT_NEAR(s->headAngles[0], 0.4f, 1e-5f);
    // The custom view's eye moves with the outside position; the cockpit's only turns.
    EXPECT_NEAR(after[1] - before[1], mode == 4 ? 0.5f : 0.0f, 1e-3f);
    s->ResetLookAngles();
    EXPECT_EQ(s->GetLookValue(), 0);
  }
}

TEST_F(ViewCameraTest, TheCustomViewPlacesTheEyeAndTellsInsideFromOutsideTheCabin) {
  MakeRace(1, 5);
  GameSession* s = Start();
  Car* car = s->viewedCar;
  ASSERT_NE(car, nullptr);
  s->SetViewMode(4);
  EXPECT_EQ(std::strncmp(g_customView.carCode, car->shortName, 3), 0) << "the viewed car's settings";
  g_customView.accelerationShift = 0;
  struct Case {
    int type;
    float offset[3];
    int inside, hudWord;
  };
  const Case cases[] = {
      {2, {0.0f, 0.0f, 0.0f}, 1, 4},  {2, {0.0f, -3.0f, 0.3f}, 0, 3}, {2, {2.0f, 0.0f, 0.0f}, 0, 3},
      {1, {0.0f, -3.0f, 0.3f}, 0, 1}, {0, {0.0f, 0.0f, 0.0f}, 1, 0},
  };
  float centre[3];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.offset[0] << "," << c.offset[1]);
    g_customView.type = c.type;
    std::memcpy(g_customView.customOffset, c.offset, sizeof c.offset);
    s->PlaceCamera(0.01f);
    EXPECT_EQ(s->insideCabin, c.inside);
    EXPECT_EQ(s->inCarHudWord, c.hudWord);
    float eye[3];
    EyeInCar(*s, *car, eye);
    if (&c == cases) std::memcpy(centre, eye, sizeof eye);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(eye[i] - centre[i], c.offset[i], 1e-3f) << "axis " << i;
  }
  // The dashboard shows in the custom view only with the body drawn and the real clocks on.
  g_customView.type = 2, g_customView.clocksMode = 1;
  EXPECT_TRUE(s->IsDashInView());
  g_customView.clocksMode = 2;
  EXPECT_FALSE(s->IsDashInView());
}

TEST_F(ViewCameraTest, TheMirrorsFollowTheViewModeTheLookAndWhatTheCustomViewDraws) {
  MakeRace(1, 5);
  GameSession* s = Start();
  const int savedInternal = g_mirrorInternal;
  struct Case {
    int mode, look, internal, custom, type, want;
  };
  const Case cases[] = {
      {3, 0, 3, 0, 1, 3}, {3, 2, 3, 0, 1, 1},  // looking aside keeps only the real mirror
      {3, 4, 3, 0, 1, 0},                      // the rear view has none
      {4, 0, 0, 3, 2, 3}, {4, 0, 0, 3, 1, 2},  // no body drawn: no real mirror
      {0, 0, 3, 3, 2, 0}, {2, 0, 3, 3, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " look " << c.look << " type " << c.type);
    g_viewMode = c.mode;
    s->lookState = c.look;
    g_mirrorInternal = c.internal;
    g_customView.mirrorMode = c.custom;
    g_customView.type = c.type;
    EXPECT_EQ(s->MirrorValue(), c.want);
  }
  s->lookState = 0;
  g_mirrorInternal = savedInternal;
}

}  // namespace
}  // namespace kvz
