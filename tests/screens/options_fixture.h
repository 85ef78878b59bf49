#pragma once
// The options screen as the menus open it, over a page of its own, on a private copy of the small
// generated data set without the player's files: frames rebuild the buttons through the screens' updates
// (the controllers polled as the frame loop polls them between sessions), clicks and keys go through the
// program's input handlers.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/controllers.h"
#include "devices/controls.h"
#include "devices/force_feedback.h"
#include "display/hud.h"
#include "race/race_services.h"
#include "render/display_mode.h"
#include "render/screen_layout.h"
#include "screens/options_screen.h"
#include "tests/ui/ui_drive.h"
#include "ui/button.h"
#include "ui/message.h"
#include "world/ai_names.h"

namespace kvz::test {

class OptionsFixture : public UiDriver {
 protected:
  void SetUp() override {
    folder_ = GeneratedDataCopy("--small");
    ASSERT_FALSE(folder_.empty()) << "generator failed";
    in_ = std::make_unique<WorkIn>(folder_);
    // The copy is shared by the tests of this process: each starts as a new player does.
    std::error_code ec;
    for (const std::string& f : ListFiles("data/misc"))
      if (f != "drv.nam" && f != "fkeys.msg") std::filesystem::remove("data/misc/" + f, ec);
    std::filesystem::remove("cfg.txt", ec);
    UiDriver::SetUp();
    Lines().clear();
    g_messageForward = [](const char* text, int, int, int, int) { Lines().push_back(text); };
    g_messageForwarding = true;
    ReadConfig();
    CopyText(g_plyName, "Tester", sizeof g_plyName);
    SetProfileDefaults();
    // The options a new profile leaves as they were, as a new English player has them.
    g_driverPosition = g_speedDisplay = g_pressureDisplay = g_gearShiftMode = 0;
    g_brakeHelpMouse = g_brakeHelpWheel = 0;
    g_autoGearShift = g_autoClutchSequential = g_autoClutchHSequential = 1;
    g_autoClutchHShifter = 0;
    g_controlState = ControlState{};
    SetDefaultBindings();
    ResetAxisCalibration(0);
    ReadControllerFile();  // none yet: the file of no controller is composed, as at start-up
    g_forceFeedback = ForceFeedbackState{};
    SetDefaultScreenLayouts();
    UpdateScreenLayoutFor(kDriveW, kDriveH);
    g_programMode = kModeNormal;
    g_netSession = NetSessionState{};
    ResetClearModes();
    InitScreen(&page_, nullptr, UpdateBarePage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
    SetFocusScreen(&page_);
  }

  void TearDown() override {
    for (int i = 0; i < 6 && page_.child; ++i) {
      if (page_.child->child && page_.child->child->active) CloseScreen(page_.child->child);
      else if (page_.child->active) CloseScreen(page_.child);
      Frame();
    }
    std::memset(g_keyState, 0, sizeof g_keyState);
    g_messageForwarding = false;
    g_messageForward = nullptr;
    UiDriver::TearDown();
    in_.reset();
  }

  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  bool Said(const std::string& text) const {
    for (const std::string& l : Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // One pass of the frame loop between sessions: 50 ms, the controllers polled, the buttons rebuilt.
  void Frame() {
    g_frameTime = g_scaledFrameTime = 50;
    g_totalTime += 50;
    g_timeNow += 50;
    PollInputWhenIdle();
    ResetButtonInput();
    if (page_.update) page_.update(&page_);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

  // The options screen on a tab (0: the remembered one), past its first frame.
  void OpenOptions(int tab) {
    OpenOptionsScreen(&page_, tab);
    ASSERT_NE(g_optionsScreen, nullptr);
    Frame();
    Frame();
  }
  void ClickTab(int tab) {
    ASSERT_TRUE(ClickText(Tx(kTabKeys[tab]))) << tab;
    Frame();
    Frame();
  }
  // "OK": the tab closes and saves, then the options screen.
  void CloseOptions() {
    ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
    Frames(3);
    EXPECT_EQ(g_optionsScreen, nullptr);
  }

  // The index of the first button (from a place in the list) of a kind whose text begins with prefix, or -1.
  static int Find(const char* prefix, int kind = -1, int from = 0) {
    for (int i = from; i < g_buttonCount; ++i) {
      const Button& b = g_buttons[i];
      const char* t = b.text.Text();
      if ((kind < 0 ? HoldsText(b.kind) || b.kind == 20 : b.kind == kind) && t &&
          std::strncmp(t, prefix, std::strlen(prefix)) == 0)
        return i;
    }
    return -1;
  }
  void ClickButton(int index) {
    ASSERT_GE(index, 0);
    const Button& b = g_buttons[index];
    Click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
    Frame();
  }
  void RightClickButton(int index) {
    ASSERT_GE(index, 0);
    const Button& b = g_buttons[index];
    RightClick((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
    Frame();
  }
  // Esc as the window delivers it: the key, then its character.
  void Esc() {
    HandleKeyDown(27);
    HandleCharacter(27);
    HandleKeyUp(27);
  }
  // A key held for a frame, as the player presses it while the screen runs.
  void HoldKey(int vk) {
    HandleKeyDown(vk);
    Frame();
    HandleKeyUp(vk);
    Frame();
  }

  static constexpr const char* kTabKeys[10] = {nullptr,       "3a_sel_audi", "3a_sel_scrn", "3a_sel_grfx",
                                               "3a_sel_view", "3a_sel_disp", "3a_sel_plyr", "3a_sel_cont",
                                               "3a_sel_game", "3a_sel_misc"};
  std::string folder_;
  std::unique_ptr<WorkIn> in_;
  Screen page_;
};

}  // namespace kvz::test
