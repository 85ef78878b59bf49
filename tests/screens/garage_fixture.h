#pragma once
// The garage as the menus open it, over a page of its own, on a private copy of the small generated data
// set: frames rebuild the buttons through the screens' updates, clicks and keys go through the program's
// input handlers. Without a window the car is stepped but not drawn.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/crc32.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/program.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/response_tables.h"
#include "display/skins.h"
#include "render/car_models.h"
#include "render/display_mode.h"
#include "screens/garage_screen.h"
#include "screens/setup_tabs.h"
#include "tests/ui/ui_drive.h"
#include "ui/button.h"
#include "ui/message.h"
#include "vehicle/car.h"

namespace kvz::test {

inline std::string Fmt(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

class GarageFixture : public UiDriver {
 protected:
  static void SetUpTestSuite() {
    BuildTrigTables();
    BuildResponseTables();
    BuildCrcTable();
  }

  void SetUp() override {
    folder_ = GeneratedDataCopy("--small");
    ASSERT_FALSE(folder_.empty()) << "generator failed";
    in_ = std::make_unique<WorkIn>(folder_);
    // The set is shared by the tests of this process: each starts without personal files.
    std::error_code ec;
    for (const char* f : {"data/setups", "data/colours"}) {
      std::filesystem::remove_all(f, ec);
      std::filesystem::create_directories(f, ec);
    }
    UiDriver::SetUp();
    Lines().clear();
    g_messageForward = [](const char* text, int, int, int, int) { Lines().push_back(text); };
    g_messageForwarding = true;
    ReadConfig();
    // The program's first screen converted the set's skins before any garage opened.
    if (g_localSkinsDds && ScanSkinsToConvert(false) > 0)
      while (ConvertNextSkins(false)) {
      }
    SetProfileDefaults();
    g_programMode = kModeNormal;
    g_setupIndex = 0;
    g_setupName[0] = 0;
    g_coloursIndex = 0;
    g_coloursName[0] = 0;
    ResetClearModes();
    for (int i = 0; i < kCarModelCount; ++i)
      ASSERT_TRUE(LoadCarBodyModel(i, std::string("data/veh/") + kCarModelCodes[i] + ".vob"));
    InitScreen(&page_, nullptr, UpdateBarePage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
  }

  void TearDown() override {
    // Whatever is still open closes as the menus close it.
    for (int i = 0; i < 4 && page_.child; ++i) {
      if (page_.child->active) CloseScreen(page_.child);
      Frame();
    }
    FreeCarBodyModels();
    g_messageForwarding = false;
    g_messageForward = nullptr;
    UiDriver::TearDown();
    in_.reset();
  }

  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }

  // The garage of a car over the page, as a parent screen opens it; past its first frame.
  void OpenGarage(const char* car) {
    CopyText(g_selectedCar, car, sizeof g_selectedCar);
    OpenChildScreen(&page_, OpenGarageScreen(&page_, 0));
    ASSERT_NE(g_garage, nullptr);
    ASSERT_NE(g_garageCar, nullptr) << car;
    Frame();
    Frame();
  }

  // One pass of the frame loop: 50 ms, the buttons rebuilt by the page and its children.
  void Frame() {
    g_frameTime = g_scaledFrameTime = 50;
    g_totalTime += 50;
    g_timeNow += 50;
    ResetButtonInput();
    if (page_.update) page_.update(&page_);
  }

  // "New setup", the name typed and Enter (a character to the text entry): the record becomes the named
  // personal setup.
  void NewSetup(const char* name) {
    ASSERT_TRUE(ClickText(Tx("3a_new_setb")) || ClickText(Tx("3a_new_butt")));
    Frame();
    Type(name);
    Type("\r");
    Frame();
  }

  void ClickTab(int tab) {
    for (int i = 0; i < g_buttonCount; ++i) {
      const Button& b = g_buttons[i];
      // The tab bar runs from x -0.675 at y 0.27.
      if (b.kind == 26 && b.owner == &g_garage->screen && b.x0 > -0.7f && b.y0 > 0.26f && b.y0 < 0.28f &&
          b.value.i == tab) {
        Click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
        Frame();
        return;
      }
    }
    ADD_FAILURE() << "no tab " << tab;
  }

  // The index of the n-th value-row label whose format begins with prefix, or -1.
  int FindLabel(const char* prefix, int occurrence = 0) const {
    for (int i = 0; i < g_buttonCount; ++i) {
      const Button& b = g_buttons[i];
      const char* t = b.text.Text();
      if (b.kind == 20 && t && std::strncmp(t, prefix, std::strlen(prefix)) == 0 && occurrence-- == 0) return i;
    }
    return -1;
  }
  static std::string LabelText(int index) {
    char line[256];
    FormatLabelText(g_buttons[index], line, sizeof line);
    return line;
  }
  void ClickButton(int index) {
    const Button& b = g_buttons[index];
    Click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
    Frame();
  }
  bool Said(const std::string& text) const {
    for (const std::string& l : Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::string folder_;
  std::unique_ptr<WorkIn> in_;
  Screen page_;
};

}  // namespace kvz::test
