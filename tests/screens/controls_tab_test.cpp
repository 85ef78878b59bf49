// The Controls tab with a virtual wheel plugged in, as a player binds: a click on a function, then the key,
// the controller button or the axis moved; reserved keys say what they do and bind nothing; the held
// buttons are listed with what they do; the axes page's rows follow the pedal and gear-shift modes;
// calibration can be centred; in a race the other computers hear of the change when the tab closes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/joystick.h"
#include "race/entrants.h"
#include "race/race_state.h"
#include "screens/controls_tab.h"
#include "tests/screens/options_fixture.h"

namespace kvz {
namespace {

using platform::JoystickType;

constexpr int kVkF3 = 0x72, kVkF5 = 0x74, kVkDelete = 0x2E;

class ControlsTabTest : public test::OptionsFixture {
 protected:
  void TearDown() override {
    if (g_raceState) {
      delete g_raceState;
      g_raceState = nullptr;
    }
    RegisterEntrantMessages();
    g_functionKeyInjector = saved_;
    test::OptionsFixture::TearDown();
    ReleaseControllers();
    for (platform::VirtualJoystick* v : wheels_) platform::DetachVirtualJoystick(v);
  }
  static bool RealControllerAttached() {
    std::string why;
    if (!platform::OpenJoystickSystem(&why)) return false;
    const bool any = platform::CountJoysticks() > 0;
    platform::CloseJoystickSystem();
    return any;
  }
  // A wheel with three axes and 16 buttons, opened as start-up opens the controllers.
  platform::VirtualJoystick* PlugWheel() {
    std::string why;
    platform::VirtualJoystick* v = platform::AttachVirtualJoystick(JoystickType::Wheel, 3, 16, 0, &why);
    EXPECT_NE(v, nullptr) << why;
    if (!v) return nullptr;
    wheels_.push_back(v);
    // Pedals at rest, at the released end of their (inverted) axes: the wheel has delivered input.
    platform::SetVirtualAxis(v, 1, 32767);
    platform::SetVirtualAxis(v, 2, 32767);
    EXPECT_EQ(InitControllers(), 0);
    ReadControllerFile();
    g_controlType = 1;
    return v;
  }
  void Page(const char* key) {
    ASSERT_TRUE(ClickText(Tx(key))) << key;
    Frame();
  }
  // The button column of a function's row on a buttons page: after the name, or after the message field.
  void ClickButtonCell(int n) {
    char name[48];
    const int row = Find(ControlFunctionName(n, name, sizeof name), 16);
    ASSERT_GE(row, 0) << name;
    ClickButton(row + (n >= kControlCtrlF1 ? 2 : 1));
  }
  void ClickKeyCell(int n) {
    char name[48];
    const int row = Find(ControlFunctionName(n, name, sizeof name), 16);
    ASSERT_GE(row, 0) << name;
    ClickButton(row - 1);
  }
  bool Waiting() const { return g_controlsTab && (g_controlsTab->keyWait >= 0 || g_controlsTab->buttonWait >= 0); }
  void PressButton(platform::VirtualJoystick* w, int b, bool down) {
    platform::SetVirtualButton(w, b, down);
    Frame();
  }

  std::vector<platform::VirtualJoystick*> wheels_;
  void (*saved_)(int, int, int, int) = g_functionKeyInjector;
};

#define KVZ_SKIP_WITH_REAL_CONTROLLER() \
  if (RealControllerAttached()) GTEST_SKIP() << "a real controller is attached"

TEST_F(ControlsTabTest, KeysAreBoundByPressingThemAndReservedKeysSaySo) {
  g_steerKb = 1;
  OpenOptions(kOptionsControls);
  // Keyboard steering offers the steering keys; mouse steering starts with Accelerate.
  EXPECT_LT(Find(Tx("3a_kasteerl"), 16), Find(Tx("3a_kaaccelk"), 16));
  ClickKeyCell(kControlShiftUp);
  ASSERT_TRUE(Waiting());
  EXPECT_TRUE(Shows("Press key for : Shift Up (ESC - cancel / DEL - none)"));
  HoldKey('T');
  EXPECT_TRUE(Shows(Tx("3a_rstalk_t")));
  EXPECT_EQ(g_controlBindings[kControlShiftUp].key, 'S');
  EXPECT_FALSE(Waiting());
  Esc();
  Frame();

  // F5 can be neither bound nor reserved: the wait goes on, and the next letter is taken.
  ClickKeyCell(kControlShiftUp);
  HoldKey(kVkF5);
  EXPECT_TRUE(Waiting());
  HoldKey('Z');
  EXPECT_FALSE(Waiting());
  EXPECT_EQ(g_controlBindings[kControlShiftUp].key, 'Z');
  // A key is bound once: taking 'X' from Shift Down leaves that one without a key.
  ClickKeyCell(kControlShiftUp);
  HoldKey('X');
  EXPECT_EQ(g_controlBindings[kControlShiftUp].key, 'X');
  EXPECT_EQ(g_controlBindings[kControlShiftDown].key, -1);

  // The comma is reserved too, and Delete leaves the function without a key.
  ClickKeyCell(kControlShiftUp);
  HoldKey(188);
  EXPECT_TRUE(Shows(Tx("3a_rsless_f")));
  Esc();
  Frame();
  ClickKeyCell(kControlShiftUp);
  HoldKey(kVkDelete);
  EXPECT_FALSE(Waiting());
  EXPECT_EQ(g_controlBindings[kControlShiftUp].key, -1);
}

TEST_F(ControlsTabTest, MouseAndKeyboardHaveTwoPagesWithoutButtonColumns) {
  g_controlType = 0;
  OpenOptions(kOptionsControls);
  const Button* first = FindText(Tx("3a_msbutt_1"));
  const Button* second = FindText(Tx("3a_mdbutt_2"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NEAR(first->x0, -0.65f, 1e-5f);
  EXPECT_NEAR(first->x1, -0.26f, 1e-5f);
  EXPECT_NEAR(second->x0, -0.24f, 1e-5f);
  EXPECT_NEAR(second->x1, 0.15f, 1e-5f);
  EXPECT_FALSE(Shows(Tx("3g_ogm_ctrl")));
  EXPECT_FALSE(Shows(Tx("3a_whbt_hdr")));
}

TEST_F(ControlsTabTest, ControllerButtonsAreBoundByPressingThemAndListedWhileHeld) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  platform::VirtualJoystick* wheel = PlugWheel();
  ASSERT_NE(wheel, nullptr);
  OpenOptions(kOptionsControls);
  EXPECT_TRUE(Shows("Virtual Wheel") || Find("Virtual", 16) >= 0);
  EXPECT_TRUE(Shows(Tx("3g_ct_steer")));
  Page("3a_mdbutt_2");
  ClickButtonCell(kControlHorn);
  ASSERT_TRUE(Waiting());
  PressButton(wheel, 11, true);
  EXPECT_FALSE(Waiting());
  EXPECT_EQ(g_controlBindings[kControlHorn].button, 11);
  // Held: its number with its function, and the function lit.
  Frame();
  EXPECT_TRUE(Shows("11"));
  const int held = Find(Tx("3a_kahornkk"), 16);
  ASSERT_GE(held, 0);
  EXPECT_FLOAT_EQ(g_buttons[held].x0, 0.3f);  // beside its number in the held list
  const int row = Find(Tx("3a_kahornkk"), 16, held + 1);
  ASSERT_GE(row, 0);
  EXPECT_EQ(g_buttons[row].colour, &g_uiColours.textSelected);
  PressButton(wheel, 11, false);
  EXPECT_EQ(g_buttons[Find(Tx("3a_kahornkk"), 16)].colour, &g_uiColours.textUnselected);
  // A button bound to nothing is listed with its number alone.
  PressButton(wheel, 15, true);
  EXPECT_TRUE(Shows("15"));
  PressButton(wheel, 15, false);

  // Bound to CTRL + F3, the press that binds sends nothing; the next press sends F3.
  std::vector<int> sent;
  static std::vector<int>* record = nullptr;
  record = &sent;
  g_functionKeyInjector = [](int, int, int, int key) { record->push_back(key); };
  Page("3g_ogm_ctrl");
  ClickButtonCell(kControlCtrlF1 + 2);
  PressButton(wheel, 12, true);
  EXPECT_EQ(g_controlBindings[kControlCtrlF1 + 2].button, 12);
  PressButton(wheel, 12, false);
  EXPECT_TRUE(sent.empty());
  PressButton(wheel, 12, true);
  PressButton(wheel, 12, false);
  EXPECT_EQ(sent, std::vector<int>{kVkF3});

  // Combined pedal axes drive the pedals: Accelerate and Brake lose their buttons.
  Page("3a_msbutt_1");
  ClickButtonCell(kControlAccelerate);
  PressButton(wheel, 13, true);
  PressButton(wheel, 13, false);
  ASSERT_EQ(g_controlBindings[kControlAccelerate].button, 13);
  ASSERT_TRUE(ClickText(Tx("3a_dc_combi")));
  Frame();
  EXPECT_EQ(g_controlBindings[kControlAccelerate].button, -1);
  EXPECT_EQ(g_controlBindings[kControlBrake].button, -1);
}

TEST_F(ControlsTabTest, AnAxisIsBoundByMovingItAndItsCalibrationCanBeCentred) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  platform::VirtualJoystick* wheel = PlugWheel();
  ASSERT_NE(wheel, nullptr);
  OpenOptions(kOptionsControls);
  Page("3a_mdaxesff");
  ASSERT_EQ(g_controlState.axisCount, 3);
  ClickButton(Find(Tx("3a_aasteera"), 4));
  EXPECT_TRUE(Shows("Select axis for : Steer (ESC - cancel / DEL - none)"));
  platform::SetVirtualAxis(wheel, 2, -30000);
  Frames(2);
  EXPECT_EQ(g_axisBindings[kAxisFunctionSteer].axis, 2);
  EXPECT_EQ(g_axisBindings[kAxisFunctionBrake].axis, -1);  // an axis drives one function
  EXPECT_TRUE(Shows(Tx("3a_selfunca")));
  // A click on an axis of the list binds it too; Delete leaves the function without one.
  ClickButton(Find(Tx("3a_aasteera"), 4));
  ClickButton(Find(Tx("3d_aa_xaxis"), 4));
  EXPECT_EQ(g_axisBindings[kAxisFunctionSteer].axis, 0);
  ClickButton(Find(Tx("3a_aasteera"), 4));
  HoldKey(kVkDelete);
  EXPECT_EQ(g_axisBindings[kAxisFunctionSteer].axis, -1);

  // Unlocked, the range grows to what the axis has shown; "C" centres it on where it rests.
  for (int16_t v : {int16_t(-32767), int16_t(32767), int16_t(6554)}) {
    platform::SetVirtualAxis(wheel, 0, v);
    Frame();
  }
  const ControllerAxis& x = g_controlState.axes[0];
  EXPECT_EQ(x.minimum, -1000);
  EXPECT_EQ(x.maximum, 1000);
  ASSERT_EQ(x.value, 200);
  int c = -1;
  for (int i = 0; i < g_buttonCount && c < 0; ++i)
    if (g_buttons[i].kind == 4 && g_buttons[i].text.Text() && std::strcmp(g_buttons[i].text.Text(), "C") == 0) c = i;
  ClickButton(c);
  EXPECT_EQ(x.minimum, -600);
  EXPECT_EQ(x.maximum, 1000);

  // The mouse gains: 0.1 a click, 1.0 with the right button, never beyond 20 or below 1.
  const int mouseX = Find(Tx("3d_aamousex"), 4);
  ClickButton(mouseX + 3);
  EXPECT_NEAR(g_controlState.settings.mouseXMul, 1.1f, 1e-5f);
  for (int k = 0; k < 25; ++k) RightClickButton(Find(Tx("3d_aamousex"), 4) + 3);
  EXPECT_FLOAT_EQ(g_controlState.settings.mouseXMul, 20.0f);
  for (int k = 0; k < 25; ++k) RightClickButton(Find(Tx("3d_aamousex"), 4) + 1);
  EXPECT_FLOAT_EQ(g_controlState.settings.mouseXMul, 1.0f);
}

TEST_F(ControlsTabTest, TheAxesPageOffersTheFunctionsOfThePedalAndShifterModes) {
  g_controlType = 1;
  struct Case {
    int axisMode, shiftMode, devices;
    std::vector<const char*> shown, hidden;
  } cases[] = {
      {0, 0, 1, {"3a_aacombin"}, {"3a_aathrott", "3a_aabrakea", "3g_aashiftx", "3a_ffdevice"}},
      {1, 0, 1, {"3a_aathrott", "3a_aabrakea"}, {"3a_aacombin", "3g_ffshiftd"}},
      {2, 3, 9, {"3g_aashiftx", "3g_aashifty", "3a_ffdevice", "3g_ffshiftd"}, {"3a_aacombin", "3a_aathrott"}},
  };
  // Function buttons, or the labels of the force-feedback rows.
  auto find = [](const char* key) {
    const bool function = std::strncmp(key + 2, "_aa", 3) == 0;
    return Find(Tx(key), function ? 4 : 14);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.axisMode);
    TearDown();
    SetUp();
    g_controlType = 1;
    g_controlState.settings.axisMode = k.axisMode;
    g_controlState.settings.forceFeedback = 1;
    g_gearShiftMode = uint8_t(k.shiftMode);
    g_forceFeedback.deviceCount = k.devices;
    OpenOptions(kOptionsControls);
    Page("3a_mdaxesff");
    for (const char* key : k.shown) EXPECT_GE(find(key), 0) << key;
    for (const char* key : k.hidden) EXPECT_LT(find(key), 0) << key;
    if (k.devices == 9) {
      EXPECT_TRUE(Shows("7"));
      EXPECT_FALSE(Shows("8"));
    }
  }
}

// In a race the other computers hear of the new controls when the tab closes; while a guest is connecting
// the tab waits.
TEST_F(ControlsTabTest, ClosingInARaceSendsTheDriverOnceNoGuestIsConnecting) {
  auto* rs = new RaceState();
  DriverInfo me;
  FillLocalDriverInfo(me, nullptr);
  CopyText(me.name, "Tester", 24);
  const RaceEntry* e = rs->AddEntrant(me);
  ASSERT_NE(e, nullptr);
  const uint8_t id = e->driver.entrantId;
  g_raceState = rs;
  static std::vector<std::vector<uint8_t>> sent;
  sent.clear();
  SetGameMessageHandler(4, [](const uint8_t* m, int length, int) { sent.emplace_back(m, m + length); });
  g_controlType = 0;
  OpenOptions(kOptionsControls);
  ASSERT_TRUE(ClickText(Tx("3a_wheel_js")));
  Frame();
  g_netSession.guestConnecting = 1;
  Esc();
  Frames(3);
  EXPECT_NE(g_controlsTab, nullptr);
  g_netSession.guestConnecting = 0;
  Frames(3);
  EXPECT_EQ(g_controlsTab, nullptr);
  MultiplayerStep();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 68u);
  EXPECT_EQ(sent[0][0], 4);
  EXPECT_EQ(sent[0][4 + 37], id);
  EXPECT_EQ(std::memcmp(&sent[0][4], "Tester", 7), 0);
}

}  // namespace
}  // namespace kvz
