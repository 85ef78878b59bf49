// Every row of the options tabs as a player works it: the setting it changes, its range
// (the ends do not move on), its step, and the file the setting comes back from after the tab closed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "render/card_config.h"
#include "screens/controls_tab.h"
#include "ui/interface_colours.h"
#include "tests/screens/options_fixture.h"

namespace kvz {
namespace {

// kChoiceReversed: the choices shown from the last value to the first. kSpin: arrows round a number.
enum Kind { kSlider, kCycle, kChoice, kChoiceReversed, kSpin };
enum File { kCfg, kProfile, kController, kCard, kInterface };
// A page opened inside the tab before the row is looked for: the Display tab's interface colour screen.
constexpr int kPageInterface = 100;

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

#define VAR(v) [] { return double(v); }, [](double x) { v = std::remove_reference_t<decltype(v)>(x); }
#define SETTING(field) VAR(g_controlState.settings.field)
// One bit of a flags word, as 0 or 1.
#define BIT(v, mask) [] { return double((v & (mask)) != 0); }, [](double x) { v = x != 0 ? v | (mask) : v & ~(mask); }
// The texture filter's choices: none, then the anisotropy levels 1, 2, 4...
#define FILTER [] { return double(g_mipFilter == 0 ? 0 : 1 + std::countr_zero(unsigned(g_mipFilter))); }, \
               [](double x) { g_mipFilter = x == 0 ? 0 : 1 << (int(x) - 1); }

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
void Any() {}
void InCarView() { g_driverPosView = 0, g_steerLook = 0; }
void SteerLook() { g_driverPosView = 0, g_steerLook = 2; }
void Speedup() { g_mpSpeedupOpt = 1; }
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
    // Audio tab.
    {"Car sound volume", kOptionsAudio, -1, Any, kSlider, VAR(g_carVolume), 0, 20, 0.1, kCfg},
    {"Skid volume boost", kOptionsAudio, -1, Any, kSlider, VAR(g_skidBalance), 0, 1, 0.1, kCfg},
    {"Wind volume boost", kOptionsAudio, -1, Any, kSlider, VAR(g_windBalance), 0, 1, 0.1, kCfg},
    {"Echo volume boost", kOptionsAudio, -1, Any, kSlider, VAR(g_echoBalance), 0, 1, 0.1, kCfg},
    {"Music volume", kOptionsAudio, -1, Any, kSlider, VAR(g_musicVolume), 0, 20, 0.1, kCfg},
    {"Interface volume", kOptionsAudio, -1, Any, kSlider, VAR(g_beepsVolume), 0, 20, 0.1, kCfg},
    {"Music in setup screens", kOptionsAudio, -1, Any, kCycle, VAR(g_musicSetup), 0, 1, 1, kCfg},
    {"Music while racing", kOptionsAudio, -1, Any, kCycle, VAR(g_musicGame), 0, 1, 1, kCfg},
    {"Music during replays", kOptionsAudio, -1, Any, kCycle, VAR(g_musicReplay), 0, 1, 1, kCfg},
    // Screen tab.
    {"Wide screen effect", kOptionsScreen, -1, Any, kCycle, BIT(g_screenFlags, 0x4), 0, 1, 1, kCfg},
    // Graphics tab.
    {"User LOD", kOptionsGraphics, -1, Any, kSlider, VAR(g_mainLod), 0.4, 1, 0.01, kCfg},
    {"Mirror LOD", kOptionsGraphics, -1, Any, kSlider, VAR(g_mirrLod), 0.2, 0.4, 0.01, kCfg},
    {"Dust LOD", kOptionsGraphics, -1, Any, kSlider, VAR(g_dustLod), 0.2, 1, 0.01, kCfg},
    {"Haze effect", kOptionsGraphics, -1, Any, kCycle, VAR(g_hazeEffect), 0, 1, 1, kCfg},
    {"Draw sky", kOptionsGraphics, -1, Any, kChoice, VAR(g_skyRes), 0, 2, 1, kCfg},
    {"Shadow type", kOptionsGraphics, -1, Any, kChoice, VAR(g_shadowMode), 0, 2, 1, kCfg},
    {"Draw trees", kOptionsGraphics, -1, Any, kChoiceReversed, VAR(g_noTrees), 0, 2, 1, kCfg},
    {"Draw flags", kOptionsGraphics, -1, Any, kChoiceReversed, VAR(g_noFlags), 0, 2, 1, kCfg},
    {"Draw rubber", kOptionsGraphics, -1, Any, kChoiceReversed, VAR(g_noRubber), 0, 2, 1, kCfg},
    {"Texture filtering", kOptionsGraphics, -1, Any, kChoice, FILTER, 0, 2, 1, kCfg},
    {"Mip bias (%.1f) interface", kOptionsGraphics, -1, Any, kSlider, VAR(g_mipBias[0]), -1.5, 0, 0.1, kCfg},
    {"Mip bias (%.1f) objects", kOptionsGraphics, -1, Any, kSlider, VAR(g_mipBias[1]), -3, 0, 0.1, kCfg},
    {"Mip bias (%.1f) grass", kOptionsGraphics, -1, Any, kSlider, VAR(g_mipBias[2]), -4.5, 0, 0.1, kCfg},
    {"Mip bias (%.1f) road", kOptionsGraphics, -1, Any, kSlider, VAR(g_mipBias[3]), -6, 0, 0.1, kCfg},
    {"Textures (excluding skins)", kOptionsGraphics, -1, Any, kChoiceReversed, VAR(g_halfTexRes), 0, 1, 1, kCfg},
    {"Car and helmet skins", kOptionsGraphics, -1, Any, kChoiceReversed, VAR(g_localSkinsDds), 0, 1, 1, kCfg},
    {"Simple track", kOptionsGraphics, -1, Any, kChoice, VAR(g_cardConfig.simpleTrack), 0, 2, 1, kCard},
    // Display tab and its interface colour screen.
    {"Frame rate display", kOptionsDisplay, -1, Any, kChoice, VAR(g_showFps), 0, 2, 1, kCfg},
    {"Show virtual start lights", kOptionsDisplay, -1, Any, kChoice, VAR(g_startLights), 0, 2, 1, kCfg},
    {"Show small map", kOptionsDisplay, -1, Any, kChoice, VAR(g_showMap), 0, 2, 1, kCfg},
    {"Rotate small map", kOptionsDisplay, -1, Any, kCycle, BIT(g_screenFlags, 0x40000), 0, 1, 1, kCfg},
    {"Show pedals", kOptionsDisplay, -1, Any, kCycle, BIT(g_screenFlags, 0x80), 0, 1, 1, kCfg},
    {"Virtual steering gauge", kOptionsDisplay, -1, Any, kCycle, BIT(g_screenFlags, 0x20000), 0, 1, 1, kCfg},
    {"Show position list", kOptionsDisplay, -1, Any, kCycle, BIT(g_screenFlags, 0x1000), 0, 1, 1, kCfg},
    {"Drop shadows", kOptionsDisplay, -1, Any, kCycle, BIT(g_screenFlags, 0x4000), 0, 1, 1, kCfg},
    {"Message text size", kOptionsDisplay, -1, Any, kSlider, VAR(g_messageSize), 0.03, 0.05, 0.001, kCfg},
    {"Overall times display", kOptionsDisplay, -1, Any, kCycle, BIT(g_screenFlags, 0x2000), 0, 1, 1, kCfg},
    {"Checkpoint text", kOptionsDisplay, -1, Any, kCycle, BIT(g_screenFlags, 0x8000), 0, 1, 1, kCfg},
    {"Manual shift indicator", kOptionsDisplay, -1, Any, kCycle, BIT(g_screenFlags, 0x10000), 0, 1, 1, kCfg},
    {"Big opacity", kOptionsDisplay, kPageInterface, Any, kSlider, VAR(g_uiColours.bigOpacity), 0, 1, 0.01, kInterface},
    {"Button opacity", kOptionsDisplay, kPageInterface, Any, kSlider, VAR(g_uiColours.buttonOpacity), 0, 1, 0.01,
     kInterface},
    // View tab: the in-car view without a session, and its look rows.
    {"Move view with animation", kOptionsView, -1, InCarView, kChoiceReversed, VAR(g_disableAnimView), 0, 1, 1, kCfg},
    {"Draw driver / wheel", kOptionsView, -1, InCarView, kCycle, VAR(g_internalShow), 0, 2, 1, kCfg},
    {"Mirror mode", kOptionsView, -1, InCarView, kChoice, VAR(g_mirrorInternal), 0, 3, 1, kCfg},
    {"Clocks mode", kOptionsView, -1, InCarView, kChoice, VAR(g_clocksInternal), 0, 3, 1, kCfg},
    {"1g head tilt", kOptionsView, -1, InCarView, kSlider, VAR(g_tiltDpg), 0, 3, 0.01, kCfg},
    {"1g lateral shift", kOptionsView, -1, InCarView, kSlider, VAR(g_lspg), 0, 0.1, 0.001, kCfg},
    {"1g forward shift", kOptionsView, -1, InCarView, kSlider, VAR(g_fspg), 0, 0.1, 0.001, kCfg},
    {"1g vertical shift", kOptionsView, -1, InCarView, kSlider, VAR(g_vspg), 0, 0.1, 0.001, kCfg},
    {"Look function", kOptionsView, -1, InCarView, kChoice, VAR(g_steerLook), 0, 3, 1, kCfg},
    {"Look sensitivity", kOptionsView, -1, SteerLook, kSlider, VAR(g_steerLookAmount), 0, 2, 0.01, kCfg},
    {"Look centre reduction", kOptionsView, -1, SteerLook, kSlider, VAR(g_steerLookReduce), 0, 1, 0.01, kCfg},
    {"Button look", kOptionsView, -1, InCarView, kChoice, VAR(g_instantLook), 0, 1, 1, kCfg},
    // Game tab.
    {"Single player replay save", kOptionsGame, -1, Any, kCycle, VAR(g_sprAutoSave), 0, 2, 1, kCfg},
    {"Multiplayer replay save", kOptionsGame, -1, Any, kCycle, VAR(g_mprAutoSave), 0, 2, 1, kCfg},
    {"Non-qualifying race restart", kOptionsGame, -1, Any, kCycle, VAR(g_raceStart), 0, 3, 1, kCfg},
    // Misc tab.
    {"Full screen vertical sync", kOptionsMisc, -1, Any, kCycle, VAR(g_verticalSync), 0, 1, 1, kCfg},
    {"Limit in-game frame rate", kOptionsMisc, -1, Any, kCycle, VAR(g_gameLimitFps), 0, 1, 1, kCfg},
    {"Minimum sleep", kOptionsMisc, -1, Any, kSpin, VAR(g_minSleep), 1, 20, 1, kCfg},
    {"Sound lag", kOptionsMisc, -1, Any, kSlider, VAR(g_soundDelay), 0.05, 0.2, 0.01, kCfg},
    {"AI use player setup", kOptionsMisc, -1, Any, kCycle, VAR(g_aiUsePlySetup), 0, 1, 1, kCfg},
    {"AI use player colours", kOptionsMisc, -1, Any, kCycle, VAR(g_aiUsePlyColours), 0, 1, 1, kCfg},
    {"Update path", kOptionsMisc, -1, Any, kChoice, VAR(g_updatePath), 0, 2, 1, kCfg},
    {"Gearshift debounce", kOptionsMisc, -1, Any, kSpin, VAR(g_debounce), 20, 250, 10, kCfg},
    {"Analogue steer smooth", kOptionsMisc, -1, Any, kSlider, VAR(g_steerSmooth), 0, 0.95, 0.01, kCfg},
    {"Download skins for replays", kOptionsMisc, -1, Any, kChoice, VAR(g_replaySkins), 0, 2, 1, kCfg},
    {"Multiplayer speedup option", kOptionsMisc, -1, Any, kCycle, VAR(g_mpSpeedupOpt), 0, 1, 1, kCfg},
    {"Multiplayer car draw", kOptionsMisc, -1, Speedup, kSlider, VAR(g_mpDrawDist), 80, 240, 1, kCfg},
    {"Dynamic LOD reduction", kOptionsMisc, -1, Any, kSlider, VAR(g_dynamicLod), 0, 1, 0.01, kCfg},
    {"Load track when starting", kOptionsMisc, -1, Any, kCycle, BIT(g_editorOptions, 0x4), 0, 1, 1, kCfg},
    {"Local time in 12 hour", kOptionsMisc, -1, Any, kCycle, BIT(g_editorOptions, 0x80), 0, 1, 1, kCfg},
    {"Show time instead of FPS", kOptionsMisc, -1, Any, kCycle, BIT(g_editorOptions, 0x100), 0, 1, 1, kCfg},
    {"Show flags in SHIFT + F", kOptionsMisc, -1, Any, kCycle, BIT(g_editorOptions, 0x8000), 0, 1, 1, kCfg},
    {"Shadow generation", kOptionsMisc, -1, Any, kChoice, VAR(g_testShadows), 0, 1, 1, kCfg},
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
    if (r.page == kPageInterface) {
      ASSERT_TRUE(ClickText(Tx("3g_interfac")));
      Frame();
    } else if (r.page >= 0) {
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
    } else if (r.kind == kSpin) {
      // The arrows: fewer before the number, more after it.
      const int down = Label(r) + 1, up = Label(r) + 3;
      Set(r, r.lo + r.step);
      ClickButton(up);
      Near(r.get(), r.lo + 2 * r.step, r, "one step up");
      ClickButton(down);
      Near(r.get(), r.lo + r.step, r, "one step down");
      Set(r, r.hi);
      ClickButton(up);
      Near(r.get(), r.hi, r, "the top holds");
      Set(r, r.lo);
      ClickButton(down);
      Near(r.get(), r.lo, r, "the bottom holds");
      ClickButton(up);
      Near(r.get(), r.lo + r.step, r, "kept");
    } else {
      // The k-th choice button holds value k, or hi - k when the choices are shown reversed.
      auto button = [&](int v) { return Label(r) + 1 + (r.kind == kChoiceReversed ? int(r.hi) - v : v); };
      for (int k = int(r.hi); k >= 0; --k) {
        ClickButton(button(k));
        Near(r.get(), k, r, "chosen");
      }
      ClickButton(button(int(r.hi)));
      Near(r.get(), r.hi, r, "kept");
    }
    const double kept = r.get();
    if (r.page == kPageInterface) {
      ASSERT_TRUE(ClickText(Tx("3a_backbutt")));
      Frames(2);
    }
    CloseOptions();
    // Another value in memory, then the file read as the next start reads it.
    r.set(kept == r.lo ? r.hi : r.lo);
    switch (r.file) {
      case kCfg: ReadConfig(); break;
      case kProfile: ASSERT_EQ(LoadPlayerProfile(false), 1); break;
      case kController: ReadControllerFile(); break;
      case kCard: ReadCardConfig(); break;
      case kInterface: ASSERT_TRUE(ReadInterfaceColourFile(kInterfaceColourFile)); break;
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
