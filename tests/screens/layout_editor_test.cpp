// The layout editor over a session on the generated Autocross lot, drawn offscreen: opened with Shift+U
// as the player opens it, objects placed at the cursor with the edit keys (every change made by the
// layout messages), the file saved through its text entry, and the route it made used by the next race;
// the free camera's modes, height limits and the placing requests of outside programs.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/program.h"
#include "core/uitext.h"
#include "platform/events.h"
#include "race/session.h"
#include "render/camera.h"
#include "render/screen_layout.h"
#include "screens/layout_editor.h"
#include "tests/race/session_fixture.h"
#include "tests/render/gfx_test_util.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "world/layout.h"
#include "world/model_instance.h"
#include "world/world.h"

namespace kvz {
namespace {

constexpr int kW = 320, kH = 240;
constexpr int kVkEsc = 0x1B, kVkControl = 0x11, kVkUp = 0x26;
constexpr int16_t kNorth = int16_t(0x8000);
// With the camera's 12 degree pitch the cursor in the middle of the view meets the ground this far
// ahead of a camera 2.6 m above it.
constexpr double kAhead = 2.6 / 0.21255656;

class LayoutEditorTest : public test::SessionTest {
 protected:
  LayoutEditorTest() { track_ = "Autocross"; }
  static void SetUpTestSuite() {
    test::SessionTest::SetUpTestSuite();
    InitMessageLines();
  }
  void SetUp() override {
    test::SessionTest::SetUp();
    if (HasFatalFailure()) return;
    if (!StartDrawnWorld(kW, kH, &graphics_)) GTEST_SKIP() << "no OpenGL context";
    if (HasFatalFailure()) return;
    InitCamera(&camera_, FixedVec3{}, FixedVec3{0, -kFixedOne, 0}, 2.0f, FixedVec3{0, 0, kFixedOne});
    CurrentCamera = &camera_;
    UpdateScreenLayoutFor(kW, kH);
    g_interfaceUp = 1;
    g_displayFlag = 1;
    g_shift = g_control = 0;
    g_screenFlags = 0;
    g_editorHeight = 2.6f;
    // The page under the session passes keys to it, as the program's first screen does.
    owner_.active = 1;
    owner_.keyDownMode = 1;
    owner_.onKey = [](Screen*, int key) {
      if (g_gameSession) g_gameSession->HandleKey(key);
    };
    SetFocusScreen(&owner_);
    MakeRace(1, 0);
    rs_ = g_raceState;
    rs_->entrants[0].driver.playerType = kLocalAi;
    Start();
    Unseat(rs_);
    // Past the race's opening half second, when the view is not yet the session's own.
    Step(30);
  }
  void TearDown() override {
    if (g_layoutEditor) {
      g_layoutEditor->active = 0;
      g_layoutEditor->update(g_layoutEditor);
    }
    g_paused = 0;
    g_interfaceUp = 0;
    g_shift = g_control = 0;
    for (uint8_t& k : g_keyState) k = 0;
    if (g_trackWorld) g_trackWorld->ClearLayoutObjects();
    CurrentCamera = nullptr;
    SetFocusScreen(nullptr);
    g_hudTopLineAvailable = 0;  // as the frame loop leaves it between frames
    if (graphics_) ShutdownGraphics();
    test::SessionTest::TearDown();
  }

  // Frames of the session as the frame loop runs them: the button list rebuilt, the frame drawn.
  static void Step(int frames) {
    for (int i = 0; i < frames; ++i) {
      ResetButtonInput();
      g_display.frameBegun = 0;
      Frame(20);
    }
  }
  static void Key(int vk, bool shift = false) {
    g_shift = shift;
    HandleKeyDown(vk);
    HandleKeyUp(vk);
    g_shift = 0;
  }
  // A polled key held through one frame.
  static void Hold(int vk) {
    HandleKeyDown(vk);
    Step(1);
    HandleKeyUp(vk);
    Step(1);
  }
  static void Type(const char* text) {
    for (const char* p = text; *p; ++p) HandleCharacter(uint8_t(*p));
  }
  static const Button* Find(const char* text) {
    for (int i = 0; i < g_buttonCount; ++i) {
      const char* t = g_buttons[i].text.Text();
      const int k = g_buttons[i].kind;
      if (t && ((k >= 0 && k <= 18 && k != 2 && k != 7) || k == 26) && std::strcmp(t, text) == 0) return &g_buttons[i];
    }
    return nullptr;
  }
  static void Click(float x, float y) {
    const int px = int((x + 1.0f) * 0.5f * float(g_display.interfaceWidth));
    const int py = int((y + 1.0f) * 0.5f * float(g_display.interfaceHeight));
    HandleMouse(platform::MouseMessage{platform::MouseEvent::Move, px, py, false, false, 0});
    HandleMouse(platform::MouseMessage{platform::MouseEvent::LeftDown, px, py, true, false, 0});
    HandleMouse(platform::MouseMessage{platform::MouseEvent::Move, px, py, true, false, 0});
    HandleMouse(platform::MouseMessage{platform::MouseEvent::LeftUp, px, py, false, false, 0});
  }
  static bool ClickText(const char* text) {
    const Button* b = Find(text);
    if (!b) return false;
    Click((b->x0 + b->x1) / 2.0f, (b->y0 + b->y1) / 2.0f);
    return true;
  }
  // The control of an option row whose label shows the text.
  static bool ClickRow(const char* label) {
    const Button* b = Find(label);
    if (!b) return false;
    const RowGeometry& g = g_rowGeometries[7];
    Click((g.controlX0 + g.controlX1) / 2.0f, (b->y0 + b->y1) / 2.0f);
    return true;
  }
  // Flies the paused camera so that the cursor, in the middle of the view, lies on (x, y).
  void AimAt(double x, double y) {
    camera_.position = FixedVec3{int32_t(x * 65536.0), int32_t((y - kAhead) * 65536.0), int32_t(2.6 * 65536.0)};
    camera_.heading = kNorth;
    camera_.pitch = 2185;
    SetCameraForwardFromAngles();
    const RenderView& v = g_layout.views[g_layout.mainIndex];
    g_mousePixelX = (v.left + v.right) / 2;
    g_mousePixelY = g_layout.windowHeight / 2;
  }
  static std::vector<std::string> TakeLines() {
    std::vector<std::string> out;
    for (MessageLine& l : g_messageLines) {
      if (l.text[0]) out.push_back(l.text);
      l = MessageLine{};
    }
    return out;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
      if (l == text) return true;
    return false;
  }
  LayoutEditor* OpenEditor() {
    Key('U', true);
    Step(1);
    return g_layoutEditor;
  }

  Camera camera_;
  bool graphics_ = false;
  RaceState* rs_ = nullptr;
};

TEST_F(LayoutEditorTest, ConesAndARoutePlacedAndSavedMakeTheNextRacesRoute) {
  LayoutEditor* e = OpenEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(owner_.child, e);
  EXPECT_EQ(g_focusScreen, e);
  EXPECT_TRUE(IsEditingSession());
  EXPECT_EQ(g_editorCameraMode, 0);
  EXPECT_EQ(g_interfaceLevel, 0) << "the panels take the place of the HUD";
  Key('P');  // passed on to the session: the game pauses and the camera moves at once
  ASSERT_TRUE(g_paused);
  ASSERT_TRUE(ClickRow(Tx("3a_plcobs_c")));
  Step(1);
  ASSERT_TRUE(g_screenFlags & kEditorPlace);
  ASSERT_TRUE(ClickText("cone")) << "the cones tab is open at first";
  Step(1);
  ASSERT_GE(e->selectedType, 0);

  AimAt(3.0, 0.0);
  Hold('O');
  ASSERT_EQ(LayoutObjectCount(), 1);
  EXPECT_NEAR(LayoutObjectAt(0)->x / 65536.0, 3.0, 0.07);
  EXPECT_NEAR(LayoutObjectAt(0)->y / 65536.0, 0.0, 0.07);
  EXPECT_EQ(g_layoutState.status, kLayoutChanged);
  // Esc with unsaved changes asks first; anything but yes keeps the editor.
  Key(kVkEsc);
  Step(1);
  ASSERT_NE(g_layoutEditor, nullptr);
  ASSERT_NE(e->child, nullptr);
  Key(kVkEsc);
  Step(2);
  ASSERT_EQ(g_layoutEditor, e);
  EXPECT_EQ(e->child, nullptr);

  const struct {
    int key;
    double x, y;
  } route[] = {{'S', 0.0, -40.0}, {'1', 0.0, 10.0}, {'F', 0.0, 40.0}};
  for (const auto& r : route) {
    AimAt(r.x, r.y);
    Hold(r.key);
  }
  TakeLines();
  AimAt(20.0, -40.0);
  Hold('S');
  EXPECT_TRUE(Has(TakeLines(), "A start position has already been created"));
  EXPECT_EQ(LayoutObjectCount(), 4);
  EXPECT_EQ(g_layoutRoute.routeCount, 2) << "a finish line and checkpoint 1";
  EXPECT_EQ(rs_->raceLengthCode, 1) << "placing the route made the race one lap";

  // The markers lie in the view: the start's arrow shows green where it projects.
  AimAt(0.0, -35.0);
  camera_.position.y -= 8 * 65536;
  Step(2);
  float sx, sy;
  ASSERT_TRUE(ProjectToScreen(FixedVec3{0, -40 * 65536, 8192}, &sx, &sy));
  const uint32_t arrow = test::Pixel(int((sx + 1.0f) * 0.5f * kW), int((sy + 1.0f) * 0.5f * kH));
  EXPECT_GT(int((arrow >> 8) & 255), int((arrow >> 16) & 255) + 40) << std::hex << arrow;

  ASSERT_TRUE(ClickText(Tx("3a_savechan")));
  Step(1);
  ASSERT_NE(e->child, nullptr) << "the save entry opened";
  Type("mine\r");
  Step(2);
  EXPECT_TRUE(FileExists(LayoutFilePath("AU1_mine")));
  EXPECT_STREQ(g_layoutState.layoutName, "AU1_mine");
  EXPECT_EQ(g_layoutState.status, kLayoutSaved);
  EXPECT_EQ(Find(Tx("3a_savechan")), nullptr);

  Key(kVkEsc);
  Step(2);
  EXPECT_EQ(g_layoutEditor, nullptr);
  EXPECT_EQ(owner_.child, nullptr);
  EXPECT_EQ(g_editorCameraMode, 2);
  EXPECT_FALSE(IsEditingSession());
  EXPECT_EQ(g_interfaceLevel, 1) << "the HUD is back as it was";

  // The next race starts its car at the layout's start.
  Key('P');
  RequestRestart();
  Step(120);
  ASSERT_EQ(g_racePhase, kPhaseRace);
  const Car* car = rs_->entrants[0].car;
  ASSERT_NE(car, nullptr);
  EXPECT_NEAR(car->position.x / 65536.0, 0.0, 0.1);
  EXPECT_NEAR(car->position.y / 65536.0, -40.0, 0.1);
  EXPECT_EQ(rs_->startDelay, 6);
}

TEST_F(LayoutEditorTest, TheCameraKeepsItsModesHeightsAndAnswersPlacingRequests) {
  LayoutEditor* e = OpenEditor();
  ASSERT_NE(e, nullptr);
  Key('P');
  // Ctrl+Up raises the eye to the low mode's limit; the high mode keeps a height and pitch of its own.
  g_control = 1;
  HandleKeyDown(kVkUp);
  for (int i = 0; i < 50; ++i) Step(1);
  HandleKeyUp(kVkUp);
  g_control = 0;
  EXPECT_FLOAT_EQ(g_editorHeight, 2.6f);
  Key('V');
  Step(1);
  EXPECT_EQ(g_editorCameraMode, 1);
  EXPECT_FLOAT_EQ(g_editorHeight, 30.0f);
  EXPECT_EQ(camera_.pitch, 15474);
  Key('V');
  Step(1);
  EXPECT_FLOAT_EQ(g_editorHeight, 2.6f);
  EXPECT_EQ(camera_.pitch, 2185);

  // A request of time 0 puts the camera there at once, its height over the ground measured.
  Key('P');
  EditorCameraRequest jump;
  jump.position = FixedVec3{10 * 65536, 20 * 65536, 5 * 65536};
  jump.heading = kNorth;
  jump.fieldOfView = 70.0f;
  RequestEditorCamera(jump);
  Step(1);
  EXPECT_NEAR(camera_.position.x / 65536.0, 10.0, 0.01);
  EXPECT_NEAR(camera_.position.y / 65536.0, 20.0, 0.01);
  EXPECT_NEAR(g_editorHeight, 5.0f, 0.05f);
  EXPECT_FLOAT_EQ(g_editorFov, 70.0f);
  // With a time it glides there over that time.
  EditorCameraRequest glide = jump;
  glide.position = FixedVec3{40 * 65536, 20 * 65536, 5 * 65536};
  glide.timeMs = 1000;
  RequestEditorCamera(glide);
  Step(5);
  const double partWay = camera_.position.x / 65536.0;
  EXPECT_GT(partWay, 10.5);
  EXPECT_LT(partWay, 39.5);
  Step(60);
  EXPECT_NEAR(camera_.position.x / 65536.0, 40.0, 0.05);
}

}  // namespace
}  // namespace kvz
