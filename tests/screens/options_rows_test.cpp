// Every row of the Driver and Controls tabs as a player works it: the setting it changes, its range
// (the ends do not move on), its step, and the file the setting comes back from after the tab closed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "screens/controls_tab.h"
#include "tests/screens/options_fixture.h"

namespace kvz {
namespace {

enum Kind { kSlider, kCycle, kChoice };
enum File { kCfg, kProfile, kController };

struct Row {
  const char* label;  // the start of the label's text or format
  int tab;
  int page;           // the Controls tab's page, -1 none
  void (*setup)();    // the control kind and modes under which the row is shown
  Kind kind;
  double (*get)();
  void (*set)(double);
  double lo, hi, step;  // a choice or cycle: 0..count - 1 in steps of 1
  File file;
};

#define VAR(v) [] { return double(v); }, [](double x) { v = decltype(v)(x); }
#define SETTING(field) VAR(g_controlState.settings.field)

void WheelMode() { g_controlType = 1; }
void WheelClutchButton() {
  g_controlType = 1;
  g_controlState.settings.clutchBy = 1;
}
void WheelTwoFfDevices() {
  g_controlType = 1;
  g_forceFeedback.deviceCount = 2;
  g_controlState.settings.forceFeedback = 1;
}
void MouseMode() { g_controlType = 0, g_steerKb = 0; }
void Keys() { g_controlType = 0, g_steerKb = 1; }
void KeysStabilised() { g_controlType = 0, g_steerKb = 2; }

const Row kRows[] = {
    // Driver tab: the player profile.
    {"Driver position", kOptionsDriver, -1, MouseMode, kCycle, VAR(g_driverPosition), 0, 1, 1, kProfile},
    {"Speed display", kOptionsDriver, -1, MouseMode, kCycle, VAR(g_speedDisplay), 0, 1, 1, kProfile},
    {"Pressure display", kOptionsDriver, -1, MouseMode, kCycle, VAR(g_pressureDisplay), 0, 1, 1, kProfile},
    {"Brake help", kOptionsDriver, -1, MouseMode, kCycle, VAR(g_brakeHelpMouse), 0, 1, 1, kProfile},
    {"Brake help", kOptionsDriver, -1, WheelMode, kCycle, VAR(g_brakeHelpWheel), 0, 1, 1, kProfile},
    {"Auto gear shift", kOptionsDriver, -1, MouseMode, kCycle, VAR(g_autoGearShift), 0, 1, 1, kProfile},
    {"Gear shift mode", kOptionsDriver, -1, WheelMode, kChoice, VAR(g_gearShiftMode), 0, 2, 1, kProfile},
    // Controls tab, wheel or joystick.
    {"Wheel turn ", kOptionsControls, -1, WheelMode, kSlider, SETTING(wheelTurn), 90, 900, 1, kController},
    {"Wheel turn compensation", kOptionsControls, -1, WheelMode, kSlider, VAR(g_turnCompensation), 0, 1, 0.01, kCfg},
    {"Force strength", kOptionsControls, -1, WheelMode, kSlider, VAR(g_ffStrength), 0, 200, 1, kCfg},
    {"Throttle / brake axes", kOptionsControls, -1, WheelMode, kChoice, SETTING(axisMode), 0, 2, 1, kController},
    {"Gear shift mode", kOptionsControls, -1, WheelMode, kChoice, VAR(g_gearShiftMode), 0, 2, 1, kProfile},
    {"Clutch :", kOptionsControls, -1, WheelMode, kChoice, SETTING(clutchBy), 0, 1, 1, kController},
    {"Handbrake :", kOptionsControls, -1, WheelMode, kChoice, SETTING(handbrakeBy), 0, 1, 1, kController},
    {"Button control rate", kOptionsControls, -1, WheelClutchButton, kSlider, VAR(g_thrBrkRate), 2, 10, 0.01, kCfg},
    {"Thr / brk centre reduction", kOptionsControls, -1, WheelMode, kSlider, VAR(g_combinedNonLinear), 0, 1, 0.01, kCfg},
    // Controls tab, mouse or keyboard.
    {"Keyboard steer", kOptionsControls, -1, MouseMode, kCycle, VAR(g_steerKb), 0, 2, 1, kCfg},
    {"Auto gear shift", kOptionsControls, -1, MouseMode, kCycle, VAR(g_autoGearShift), 0, 1, 1, kProfile},
    {"Steer centre reduction", kOptionsControls, -1, MouseMode, kSlider, VAR(g_mouseNonLinear), 0, 1, 0.01, kCfg},
    {"Button control rate", kOptionsControls, -1, MouseMode, kSlider, VAR(g_thrBrkRate), 2, 10, 0.01, kCfg},
    {"Steer rate", kOptionsControls, -1, Keys, kSlider, VAR(g_kbSteerRate), 0, 1, 0.01, kCfg},
    {"Return rate", kOptionsControls, -1, Keys, kSlider, VAR(g_kbReturnRate), 0, 1, 0.01, kCfg},
    {"Fast steer multiplier", kOptionsControls, -1, Keys, kSlider, VAR(g_kbFastMul), 1, 3, 0.01, kCfg},
    {"Slow steer multiplier", kOptionsControls, -1, Keys, kSlider, VAR(g_kbSlowMul), 0, 1, 0.01, kCfg},
    {"Limit multiplier", kOptionsControls, -1, KeysStabilised, kSlider, VAR(g_kbLimitMul), 0.4, 1.2, 0.01, kCfg},
    // The axes and force-feedback page.
    {"Force feedback", kOptionsControls, kPageAxes, WheelMode, kChoice, SETTING(forceFeedback), 0, 1, 1, kController},
    {"FF device", kOptionsControls, kPageAxes, WheelTwoFfDevices, kChoice, SETTING(ffSteerDevice), 0, 1, 1,
     kController},
    {"Remove deadzones", kOptionsControls, kPageAxes, WheelMode, kChoice, SETTING(removeDeadzones), 0, 1, 1,
     kController},
};

class OptionsRowsTest : public test::OptionsFixture {
 protected:
  void Near(double got, double want, const Row& r, const char* what) {
    EXPECT_NEAR(got, want, r.step * 0.01) << r.label << ": " << what;
  }
  // A value put in place as another part of the program would, seen by the next frame's rows.
  void Set(const Row& r, double v) {
    r.set(v);
    Frame();
  }
  // The row's label: a slider's value label, or a plain label.
  int Label(const Row& r) { return Find(r.label, r.kind == kSlider ? 20 : 14); }

  void Work(const Row& r) {
    r.setup();
    OpenOptions(r.tab);
    if (r.page >= 0) {
      ASSERT_TRUE(ClickText(Tx(r.page == kPageAxes ? "3a_mdaxesff" : "3a_msbutt_1")));
      Frame();
    }
    int i = Label(r);
    ASSERT_GE(i, 0) << r.label << " not shown";
    if (r.kind == kSlider) {
      // The arrows after the label: down, then up.
      const double mid = std::round((r.lo + r.hi) / 2.0 / r.step) * r.step;
      Set(r, mid);
      ClickButton(Label(r) + 2);
      Near(r.get(), mid + r.step, r, "one step up");
      ClickButton(Label(r) + 1);
      Near(r.get(), mid, r, "one step down");
      Set(r, r.hi);
      ClickButton(Label(r) + 2);
      Near(r.get(), r.hi, r, "the top holds");
      Set(r, r.lo);
      ClickButton(Label(r) + 1);
      Near(r.get(), r.lo, r, "the bottom holds");
      ClickButton(Label(r) + 2);
      Near(r.get(), r.lo + r.step, r, "kept");
    } else if (r.kind == kCycle) {
      Set(r, 0);
      const int count = int(r.hi) + 1;
      for (int k = 1; k <= count; ++k) {
        ClickButton(Label(r) + 1);
        Near(r.get(), k % count, r, "cycled");
      }
      ClickButton(Label(r) + 1);
      Near(r.get(), 1, r, "kept");
    } else {
      for (int k = int(r.hi); k >= 0; --k) {
        ClickButton(Label(r) + 1 + k);
        Near(r.get(), k, r, "chosen");
      }
      ClickButton(Label(r) + 1 + int(r.hi));
      Near(r.get(), r.hi, r, "kept");
    }
    const double kept = r.get();
    CloseOptions();
    // Another value in memory, then the file read as the next start reads it.
    r.set(kept == r.lo ? r.hi : r.lo);
    switch (r.file) {
      case kCfg: ReadConfig(); break;
      case kProfile: ASSERT_EQ(LoadPlayerProfile(false), 1); break;
      case kController: ReadControllerFile(); break;
    }
    Near(r.get(), kept, r, "read back from its file");
  }
};

TEST_F(OptionsRowsTest, EveryRowChangesItsSettingWithinItsRangeAndItsFileKeepsIt) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.label);
    TearDown();
    SetUp();
    Work(r);
    if (HasFatalFailure()) return;
  }
}

// Rows that belong to other modes are not offered.
TEST_F(OptionsRowsTest, RowsFollowTheControlKindAndTheModes) {
  struct Case {
    void (*setup)();
    const char* shown;
    const char* hidden;
  } cases[] = {
      {WheelMode, "Wheel turn", "Keyboard steer"},
      {WheelMode, "Thr / brk centre", "Button control rate"},
      {WheelClutchButton, "Button control rate", "Steer rate"},
      {MouseMode, "Steer centre reduction", "Steer rate"},
      {Keys, "Fast steer multiplier", "Limit multiplier"},
      {KeysStabilised, "Limit multiplier", "Steer centre reduction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TearDown();
    SetUp();
    c.setup();
    OpenOptions(kOptionsControls);
    EXPECT_GE(Find(c.shown), 0);
    EXPECT_LT(Find(c.hidden), 0);
  }
}

}  // namespace
}  // namespace kvz
