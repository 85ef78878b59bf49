// A test screen drawn offscreen: buttons of every kind, coloured text, Japanese and Cyrillic lines and
// message lines, checked at chosen pixels of the read-back frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/frame.h"
#include "core/input.h"
#include "platform/gl_device.h"
#include "platform/window.h"
#include "render/adapters.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "tests/ui/ui_drive.h"
#include "tests/ui/ui_fixture.h"
#include "ui/button.h"
#include "ui/line_edit.h"
#include "ui/message.h"
#include "ui/prims.h"
#include "ui/text.h"
#include "ui/text_entry.h"

namespace kvz {
namespace {

constexpr int kW = 640, kH = 480;

struct Box {
  float x0, y0, x1, y1;
};
// Interface units to pixels.
int Px(float x) { return int((x + 1.0f) * 0.5f * kW); }
int Py(float y) { return int((y + 1.0f) * 0.5f * kH); }

const Box kFlat{-0.95f, 0.50f, -0.75f, 0.60f};
const Box kColoured{-0.95f, -0.60f, 0.95f, -0.48f};
const Box kJapanese{-0.95f, -0.45f, 0.95f, -0.30f};
const Box kCyrillic{-0.95f, -0.27f, 0.95f, -0.12f};
const Box kCorner{-1.0f, 0.85f, -0.75f, 1.0f};
const Box kGo{0.75f, 0.85f, 1.0f, 1.0f};

const char* const kCycle[] = {"one", "two"};
float g_slider = 0.5f;
uint8_t g_byte = 100;
uint16_t g_word = 30000;
int g_cycleValue = 1;

Screen* TestScreenUpdate(Screen* self) {
  // Every kind, in rows (labels, fields, sliders, steps, lists, symbols).
  const ColourBytes* white = &MessageColours[kColWhite];
  float y = -0.05f;
  auto row = [&](int kind, ButtonArg value, ButtonArg text, ButtonArg p1, ButtonArg p2, float x0, float x1) {
    AddButton(self, x0, y, x1, y + 0.07f, value, text, p1, p2, kind, white, nullptr);
  };
  row(0, 0, "plain", 0, 0, -0.95f, -0.65f);
  row(1, 0, "large", 0, 0, -0.6f, -0.3f);
  row(4, 0, "row", 0, 0, -0.25f, 0.05f);
  row(5, 0, "note", 0, 0, 0.1f, 0.5f);
  row(6, 0, "framed", 0, 0, 0.6f, 0.95f);
  y += 0.1f;
  row(8, 0, "field", 32, 0, -0.95f, -0.65f);
  row(9, 0, "secret", 32, 0, -0.6f, -0.3f);
  row(11, 0, "label", 2, 0, -0.25f, 0.05f);
  row(12, 0, "dialog", 1, 0, 0.1f, 0.5f);
  row(14, 0, "left", 0, 0, 0.6f, 0.95f);
  y += 0.1f;
  row(16, 0, "boxed", 0, 2, -0.95f, -0.65f);
  row(17, 0, "centre", 0, 1, -0.6f, -0.3f);
  row(19, 1.5f, "%.2f", 0, 0, -0.25f, 0.05f);
  row(24, &g_cycleValue, kCycle, 0, 0, 0.1f, 0.5f);
  row(27, 0, nullptr, 0, 0, 0.6f, 0.7f);
  row(44, 42, "%d laps", 0, 0, 0.75f, 0.95f);
  y += 0.1f;
  row(28, &g_slider, 0.0f, 1.0f, "%.2f", -0.95f, -0.65f);
  AddByteSlider(self, -0.6f, y, -0.3f, y + 0.07f, &g_byte, 0.0f, 1.0f, "%.2f", 0, 200, white, nullptr);
  AddWordSlider(self, -0.25f, y, 0.05f, y + 0.07f, &g_word, 0.0f, 65534.0f, "%.0f", 1, white, nullptr);
  row(35, &g_byte, 0, 0, 255, 0.1f, 0.2f);
  row(36, &g_byte, 0, 0, 0, 0.25f, 0.35f);
  AddPage10Button(self, 0.4f, y, 0.5f, y + 0.07f, 0, 0, 0, 0, 41, white, nullptr);
  AddPage10Button(self, 0.55f, y, 0.65f, y + 0.07f, 0, 0, 0, 0, 42, white, nullptr);
  row(2, 0, "x", 0, 0, 0.7f, 0.8f);
  row(50, 12345, "", 0, 0, 0.82f, 0.98f);
  y += 0.1f;
  row(51, 0, "ABC", 0, 0, -0.95f, -0.85f);
  row(52, 0, 0x55, -4, 0, -0.8f, -0.3f);
  row(54, 0, 'A' - 32, 0, 0, -0.25f, -0.15f);
  row(55, 0, 0, 1, 0, -0.1f, 0.0f);
  row(12, 0, "", -5, 0, 0.05f, 0.4f);
  row(53, 0, 0, 0, 0, 0.45f, 0.5f);
  // Flat quad, texts, corner buttons, title.
  AddButton(self, kFlat.x0, kFlat.y0, kFlat.x1, kFlat.y1, int(0xFF20A0E0u), nullptr, 0, 0, 46, nullptr, nullptr);
  AddButtonPlain(self, kColoured.x0, kColoured.y0, kColoured.x1, kColoured.y1, 0,
                 "^1RED RED RED ^2GREEN GREEN ^4BLUE BLUE", 0, 0, 16, white, nullptr);
  // "Japanese text" in Shift-JIS, and "Hello, world" in Cyrillic.
  AddButtonPlain(self, kJapanese.x0, kJapanese.y0, kJapanese.x1, kJapanese.y1, 0,
                 "^J\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67", 0, 0, 16, white, nullptr);
  AddButtonPlain(self, kCyrillic.x0, kCyrillic.y0, kCyrillic.x1, kCyrillic.y1, 0,
                 "^C\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0", 0, 0, 16, white, nullptr);
  AddButton(self, kCorner.x0, kCorner.y0, kCorner.x1, kCorner.y1, 0, "back", 0, 0, 3, &g_uiColours.buttonRed, nullptr);
  AddButton(self, kGo.x0, kGo.y0, kGo.x1, kGo.y1, 0, "GO", 0, 0, 3, &g_uiColours.buttonGreen, nullptr);
  AddButtonPlain(nullptr, -1, -1, 1, -0.85f, 0, "TEST SCREEN", 0, 0, 7, &g_uiColours.titleGrey, nullptr);
  g_messageTop = -0.85f;
  return self;
}

class UiScreenshot : public test::WithFont {
 protected:
  void SetUp() override {
    g_messageSize = 0.04f;  // the settings file's default; no settings file is read here
    static int window = 0;
    if (window == 0) {
      platform::WindowDesc d;
      d.width = kW;
      d.height = kH;
      d.hidden = true;
      std::string err;
      window = platform::CreateMainWindow(d, &err) ? 1 : 2;
    }
    if (window != 1) GTEST_SKIP() << "no OpenGL context";
    test::WithFont::SetUp();
    ASSERT_EQ(0, InitDirect3D(0, -1, 0));
    g_gfxSettings = GraphicsSettings{};
    g_display = DisplayState{};
    g_display.interfaceWidth = kW;
    g_display.interfaceHeight = kH;
    ASSERT_EQ(1, InitGraphics());
    ASSERT_TRUE(BuildFontTextures());
    g_viewAspect = float(kW) / float(kH);
    g_aspectCorrection = 1.0f;
    g_pixelScaleX = 2.0f / kW, g_pixelScaleY = 2.0f / kH;
    InitMessageLines();
    ClearMessages();
  }
  void TearDown() override {
    ResetFontTextures();
    ClearGlyphCache();
    ReleaseUiTextures();
    ShutdownGraphics();
    test::WithFont::TearDown();
  }
  void DrawFrame(Screen* s) {
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    BeginFrame();
    ResetButtonInput();
    s->update(s);
    std::vector<UiRecordedShape> rec;
    g_uiRecord = &rec;
    DrawUi();
    g_uiRecord = nullptr;
    if (std::getenv("KVZ_DEBUG_UI")) std::fprintf(stderr, "ready %d shapes %zu buttons %d noDraw %d\n", TextDeviceReady(), rec.size(), g_buttonCount, g_display.noDraw);
    EndFrame();
    ASSERT_TRUE(gl::ReadBackBuffer(&pixels_, &w_, &h_));
    ASSERT_EQ(w_, kW);
    PresentFrame();
  }
  uint32_t At(int x, int y) const { return pixels_[size_t(y) * size_t(w_) + size_t(x)] & 0xFFFFFFu; }
  // Pixels in a box that satisfy a test of (r, g, b).
  template <typename F>
  int Count(const Box& b, F f) const {
    int n = 0;
    for (int y = Py(b.y0); y < Py(b.y1); ++y)
      for (int x = Px(b.x0); x < Px(b.x1); ++x) {
        uint32_t c = At(x, y);
        n += f(int(c >> 16) & 255, int(c >> 8) & 255, int(c & 255)) ? 1 : 0;
      }
    return n;
  }
  void Save(const char* name) const {
    std::string path = std::string(KVZ_BUILD_DIR) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", w_, h_);
    for (uint32_t p : pixels_) {
      unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
  }
  std::vector<uint32_t> pixels_;
  int w_ = 0, h_ = 0;
};

bool Near(uint32_t got, uint32_t want, int tol = 8) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((got >> s) & 255) - int((want >> s) & 255)) > tol) return false;
  return true;
}

TEST_F(UiScreenshot, TestScreenShowsEveryPart) {
  Screen screen;
  InitScreen(&screen, nullptr, TestScreenUpdate, nullptr, nullptr, nullptr, 1);
  AddColourMessage("^7A message line in the info colour", &MessageColours[kColInfo]);
  AddErrorMessage("An error line");
  DrawFrame(&screen);  // the first frame fills the character cache
  DrawFrame(&screen);
  Save("ui_screenshot.ppm");

  // The flat quad in its colour, whole.
  EXPECT_TRUE(Near(At(Px(-0.85f), Py(0.55f)), 0x20A0E0)) << std::hex << At(Px(-0.85f), Py(0.55f));
  // Corner buttons are opaque in their colours away from their text.
  EXPECT_TRUE(Near(At(Px(-0.99f), Py(0.98f)), 0xD26220, 12)) << std::hex << At(Px(-0.99f), Py(0.98f));
  EXPECT_TRUE(Near(At(Px(0.99f), Py(0.98f)), 0x75B34D, 12)) << std::hex << At(Px(0.99f), Py(0.98f));
  // The title bar is black at its left end, the screen outside it too.
  EXPECT_TRUE(Near(At(2, 2), 0x000000));
  // Coloured text: red, green and blue ink each in its part of the line.
  auto red = [](int r, int g, int b) { return r > 200 && g < 80 && b < 80; };
  auto green = [](int r, int g, int b) { return g > 200 && r < 80 && b < 80; };
  auto blue = [](int r, int g, int b) { return b > 200 && r < 80 && g < 80; };
  EXPECT_GT(Count(kColoured, red), 100);
  EXPECT_GT(Count(kColoured, green), 100);
  EXPECT_GT(Count(kColoured, blue), 100);
  Box left{kColoured.x0, kColoured.y0, -0.5f, kColoured.y1};
  EXPECT_EQ(Count(left, blue), 0);
  // Japanese and Cyrillic lines are inked in white.
  auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
  int jp = Count(kJapanese, white), ru = Count(kCyrillic, white);
  if (std::getenv("KVZ_DEBUG_UI")) std::fprintf(stderr, "ink: japanese %d cyrillic %d\n", jp, ru);
  EXPECT_GT(ru, 300);
  if (CountGlyphCachePages() > 0) {
    EXPECT_GT(jp, 600);  // seven characters of dense strokes
  } else {
    ADD_FAILURE() << "no CJK font: the Japanese line drew placeholders";
  }
  // Message lines: the info colour on their dark background under the title.
  Box messages{-1.0f, -0.85f, 0.0f, -0.77f};
  auto info = [](int r, int g, int b) { return r > 150 && std::abs(r - g) < 20 && std::abs(g - b) < 20; };
  EXPECT_GT(Count(messages, info), 50);
  Box errorLine{-1.0f, -0.81f, 0.0f, -0.73f};
  auto errorInk = [](int r, int g, int b) { return r > 200 && g > 100 && g < 180 && b > 80 && b < 160; };
  EXPECT_GT(Count(errorLine, errorInk), 30);
  // A slider knob (Big Text colour) sits at the slider's value.
  int knobX = Px(-0.95f + 0.5f * 0.3f), knobY = Py(0.285f);
  EXPECT_TRUE(Near(At(knobX, knobY), 0xBAC8CC, 16)) << std::hex << At(knobX, knobY);
}

TEST_F(UiScreenshot, TextEntryShowsItsLineAndTheInputMethodsComposition) {
  Screen page;
  InitScreen(&page, nullptr, test::UpdateBarePage, nullptr, nullptr, nullptr, 1);
  int japanese = CodePageIndexById(932);
  ASSERT_GE(japanese, 0);
  g_keyboardCodePage = japanese;
  ASSERT_NE(OpenTextEntry(&page, nullptr, "Name", 32, 0, "abc", 0, kEntryText, nullptr), &page);
  UpdateComposition("\xE3\x81\xAB\xE3\x81\xBB", 2, 0);  // two hiragana being composed
  DrawFrame(&page);
  DrawFrame(&page);
  Save("ui_text_entry.ppm");
  // The dialog box (Button Col at the button alpha over black), the line's own text in green and the composition in yellow after it.
  EXPECT_TRUE(Near(At(Px(-0.4f), Py(-0.2f)), 0x505050, 12)) << std::hex << At(Px(-0.4f), Py(-0.2f));
  Box line{-0.42f, -0.37f, 0.42f, -0.29f};
  auto green = [](int r, int g, int b) { return g > 200 && r < 80 && b < 80; };
  auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; };
  EXPECT_GT(Count(line, green), 40);
  EXPECT_GT(Count(line, yellow), 40);
  UpdateComposition("", 0, 0);
  g_focusScreen->onKey(g_focusScreen, 27);  // Esc closes the dialog
  page.update(&page);
  EXPECT_EQ(page.child, nullptr);
  g_keyboardCodePage = 0;
}

}  // namespace
}  // namespace kvz
