// The binding tables: assignment, pedal modes, the centre reduction and controller function keys.
#include <gtest/gtest.h>

#include <vector>

#include "core/config.h"
#include "core/input.h"
#include "render/display_mode.h"
#include "tests/devices/devices_fixture.h"

namespace kvz {
namespace {

using platform::JoystickType;

// Puts back the two globals these tests change, so that a later test meets neither a centre
// reduction nor the recording key injector. The base class's own clearing up comes last.
class BindingsTest : public test::DevicesTest {
 protected:
  void TearDown() override {
    g_combinedNonLinear = 0.0f;
    g_functionKeyInjector = InjectKey;
    test::DevicesTest::TearDown();
  }
};

// A key or button of -1 means nothing is bound, and kAxisNone says the same for an axis. Assigning
// an input that another function holds takes it away from that function, so one input never drives
// two.
TEST_F(BindingsTest, DefaultsAndAssignmentsKeepEachBindingUnique) {
  EXPECT_EQ(g_controlBindings[kControlSteerLeft].key, 'J');
  EXPECT_EQ(g_controlBindings[kControlAccelerate].key, 1);  // left mouse button
  EXPECT_EQ(g_controlBindings[kControlResetCar].key, ' ');
  EXPECT_EQ(g_controlBindings[kControlZoomOut].key, '6');
  EXPECT_EQ(g_controlBindings[kControlReverse].key, -1);
  for (const ControlBinding& b : g_controlBindings) EXPECT_EQ(b.button, -1);
  EXPECT_EQ(g_axisBindings[kAxisFunctionBrake].axis, 2);
  EXPECT_EQ(g_axisBindings[kAxisFunctionBrake].invert, 1);
  EXPECT_EQ(g_axisBindings[kAxisFunctionHandbrake].axis, kAxisNone);
  // The invert flag is kept apart from the axis: the handbrake has no axis by default and is
  // inverted all the same.
  EXPECT_EQ(g_axisBindings[kAxisFunctionHandbrake].invert, 1);
  EXPECT_EQ(g_axisBindings[kAxisFunctionSteer].invert, 0);

  // Confirms that shift up holds the key first; without that, the -1 below would not show that the
  // key was taken away.
  ASSERT_EQ(g_controlBindings[kControlShiftUp].key, 83);
  EXPECT_TRUE(AssignKey(kControlBrake, 83));
  EXPECT_EQ(g_controlBindings[kControlBrake].key, 83);
  EXPECT_EQ(g_controlBindings[kControlShiftUp].key, -1);

  EXPECT_TRUE(AssignButton(kControlHorn, 7));
  EXPECT_TRUE(AssignButton(kControlFlash, 7));
  EXPECT_EQ(g_controlBindings[kControlHorn].button, -1);
  EXPECT_TRUE(AssignAxis(kAxisFunctionClutch, 1));  // held by throttle and combined before
  EXPECT_EQ(g_axisBindings[kAxisFunctionThrottle].axis, kAxisNone);
  EXPECT_EQ(g_axisBindings[kAxisFunctionCombined].axis, kAxisNone);
  EXPECT_TRUE(AssignKey(kControlFlash, -1));
  EXPECT_EQ(g_controlBindings[kControlFlash].key, -1);
  EXPECT_EQ(g_controlBindings[kControlSteerLeft].key, 'J');  // a cleared key takes no one else's -1

  // Values from commands are checked: nothing out of the tables is bound.
  for (auto bad : {std::pair{-1, 3}, std::pair{53, 3}}) EXPECT_FALSE(AssignKey(bad.first, bad.second));
  // The sizes are one past the last valid index, so these are the smallest values to be refused.
  EXPECT_FALSE(AssignKey(kControlHorn, kKeyStateSize));
  EXPECT_FALSE(AssignButton(kControlHorn, kButtonStateSize));
  EXPECT_FALSE(AssignAxis(kAxisFunctionSteer, kMaxControllerAxes));
  EXPECT_FALSE(AssignAxis(kAxisFunctionSteer, -4));
  EXPECT_FALSE(AssignAxis(kAxisFunctionCount, 0));
  EXPECT_EQ(IsControlDown(kControlCount, 1), 0);
}

// The pedals from the mouse's vertical axis: with a window 200 pixels high, y 50 reads -0.5.
TEST_F(BindingsTest, PedalModesSplitCombineAndShapeTheAxes) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  ASSERT_EQ(InitControllers(), 0);
  // At this height the signed reading is (y - 100) / 100 and the unsigned one y / 200, so y 150
  // gives 0.5 or 0.75. Inverting the unsigned reading makes the last row's brake 1 - 0.75 = 0.25.
  g_display.interfaceWidth = 200;
  g_display.interfaceHeight = 200;
  struct Case {
    int mode;
    int axisFunction;
    int invert;
    int mouseY;
    float d;
    float throttle, brake;
  } cases[] = {
      {0, kAxisFunctionCombined, 0, 100, 0.0f, 0.0f, 0.0f},    // centre: neither
      {0, kAxisFunctionCombined, 0, 50, 0.0f, 0.5f, 0.0f},     // -0.5: throttle
      {0, kAxisFunctionCombined, 0, 150, 0.0f, 0.0f, 0.5f},    // +0.5: brake
      {0, kAxisFunctionCombined, 1, 150, 0.0f, 0.5f, 0.0f},    // inverted
      {0, kAxisFunctionCombined, 0, 50, 0.5f, 0.3125f, 0.0f},  // centre reduction
      {1, kAxisFunctionThrottle, 0, 50, 0.0f, 0.25f, 0.0f},    // separate, unsigned 50/200
      {1, kAxisFunctionThrottle, 1, 50, 0.0f, 0.75f, 0.0f},    // inverted: 1 - v
      {1, kAxisFunctionBrake, 1, 150, 0.0f, 0.0f, 0.25f},
  };
  // The row with d at 0.5 expects 0.3125, which is half of 0.5 plus half of its cube: 0.25 +
  // 0.0625.
  for (const Case& c : cases) {
    SetDefaultBindings();
    // Clears every axis after the defaults are set, so that only the function under test feeds the
    // pedals.
    for (AxisBinding& b : g_axisBindings) b = AxisBinding{};
    g_axisBindings[c.axisFunction] = AxisBinding{kAxisMouseY, int16_t(c.invert)};
    g_controlState.settings.axisMode = c.mode;
    g_combinedNonLinear = c.d;
    g_mousePixelY = c.mouseY;
    ASSERT_EQ(PollControllers(), 1);
    // The pointer difference prints the row's index when a check fails.
    EXPECT_FLOAT_EQ(g_controlOutputs.throttle, c.throttle) << &c - cases;
    EXPECT_FLOAT_EQ(g_controlOutputs.brake, c.brake) << &c - cases;
  }
  // Buttons mode: the axes leave the pedals alone.
  g_controlOutputs.throttle = 0.7f;
  g_controlState.settings.axisMode = 2;
  PollControllers();
  EXPECT_EQ(g_controlOutputs.throttle, 0.7f);
}

// At namespace scope because the injector lambda captures nothing.
std::vector<int> g_injected;

// A key is sent when its button goes down, not while it stays down, and a release makes the next
// press count again.
TEST_F(BindingsTest, HeldFunctionKeyButtonSendsItsKeyOnce) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  platform::VirtualJoystick* pad = Attach(JoystickType::Unknown, 1, 8, 0);
  ASSERT_TRUE(pad);
  ASSERT_EQ(InitControllers(), 0);
  g_injected.clear();
  g_functionKeyInjector = [](int control, int shift, int alt, int key) {
    // Packs one call into a number so that a whole sequence compares at once: CTRL with key 114
    // reads 1114, and ALT with key 123 reads 10123.
    g_injected.push_back(control * 1000 + shift * 100 + alt * 10000 + key);
  };
  // The function keys follow one another in the control table, so F1 + 2 is F3 and F1 + 11 is F12.
  AssignButton(kControlCtrlF1 + 2, 0);
  AssignButton(kControlAltF1 + 11, 1);
  platform::SetVirtualAxis(pad, 0, 20000);
  platform::SetVirtualButton(pad, 0, true);
  // Five polls with the button held must add a single entry.
  for (int i = 0; i < 5; ++i) PollControllers();
  EXPECT_EQ(g_injected, std::vector<int>{1000 + 114});  // CTRL + F3, once
  platform::SetVirtualButton(pad, 0, false);
  platform::SetVirtualButton(pad, 1, true);
  // This poll sees button 0 released as well as button 1 pressed. Without it the second press of
  // button 0 would look like one long hold and send nothing.
  PollControllers();
  platform::SetVirtualButton(pad, 0, true);
  PollControllers();
  EXPECT_EQ(g_injected, (std::vector<int>{1114, 10000 + 123, 1114}));  // ALT + F12, then CTRL + F3 again

  // A button bound while held (the controls page marks it held) sends nothing.
  AssignButton(kControlCtrlF1 + 4, 2);
  // Index 4 is the same offset from CTRL + F1 as the binding above. The mark has to be set before
  // the poll, or the button would count as newly pressed.
  g_functionKeyButtons[4] = 0x80;
  platform::SetVirtualButton(pad, 2, true);
  PollControllers();
  // Still the three entries from before.
  EXPECT_EQ(g_injected.size(), 3u);
}

}  // namespace
}  // namespace kvz
