#pragma once
// The in-race display's pictures: the generated world and cars, the font and an offscreen device of
// 640 x 480, frames drawn as the program draws its interface and read back, kept under the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/frame.h"
#include "display/hud.h"
#include "display/hud_state.h"
#include "platform/gl_device.h"
#include "race/race_services.h"
#include "race/session.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "tests/race/session_fixture.h"
#include "tests/render/gfx_test_util.h"
#include "tests/ui/ui_fixture.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/interface_colours.h"
#include "ui/message.h"
#include "ui/text.h"

namespace kvz::test {

constexpr int kW = 640, kH = 480;

inline int Px(float x) { return int((x + 1.0f) * 0.5f * kW); }
inline int Py(float y) { return int((y + 1.0f) * 0.5f * kH); }

struct Channels {
  int r, g, b;
};
inline Channels Split(uint32_t c) { return {int(c >> 16) & 255, int(c >> 8) & 255, int(c & 255)}; }
inline bool Close(uint32_t got, uint32_t want, int tolerance = 10) {
  const Channels a = Split(got), b = Split(want);
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A frame read back from the offscreen window.
struct Shot {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu;
  }
  // Pixels in the box of interface units that the test accepts.
  template <typename M>
  int CountIf(float x0, float y0, float x1, float y1, M match) const {
    int n = 0;
    for (int y = Py(y0); y < Py(y1); ++y)
      for (int x = Px(x0); x < Px(x1); ++x) n += match(At(x, y));
    return n;
  }
  // Pixels of the colour in the box of interface units.
  int Count(float x0, float y0, float x1, float y1, uint32_t colour, int tolerance = 10) const {
    int n = 0;
    for (int y = Py(y0); y < Py(y1); ++y)
      for (int x = Px(x0); x < Px(x1); ++x) n += Close(At(x, y), colour, tolerance);
    return n;
  }
  // Leftmost and rightmost pixel columns of the colour in a band of rows; false when none.
  bool Extent(float y0, float y1, uint32_t colour, int* left, int* right, int tolerance = 10) const {
    *left = w, *right = -1;
    for (int y = Py(y0); y < Py(y1); ++y)
      for (int x = 0; x < w; ++x)
        if (Close(At(x, y), colour, tolerance)) *left = std::min(*left, x), *right = std::max(*right, x);
    return *right >= 0;
  }
  // As a binary PPM under the build folder, for looking at.
  void Save(const char* name) const {
    const std::string path = std::string(KVZ_BUILD_DIR) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", w, h);
    for (uint32_t p : pixels) {
      const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
  }
};

class DisplayTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (HasFatalFailure()) return;
    if (!EnsureGlWindow()) GTEST_SKIP() << "no OpenGL context";
    // The drawing tests of this binary share one window; these texts need a larger one.
    platform::GetWindowSize(&savedW_, &savedH_);
    ASSERT_TRUE(platform::SetWindowMode(kW, kH, false));
    InitNamedColours();
    const std::string font = GeneratedFontPath();
    ASSERT_FALSE(font.empty());
    std::string why;
    ASSERT_EQ(LoadFont(font.c_str(), &why), 1) << why;
    StartTestDevice(kW, kH);
    if (HasFatalFailure()) return;
    graphics_ = true;
    ASSERT_EQ(g_engine.width, kW);
    ASSERT_TRUE(BuildFontTextures());
    g_viewAspect = float(kW) / float(kH);
    g_aspectCorrection = 1.0f;
    g_pixelScaleX = 2.0f / kW, g_pixelScaleY = 2.0f / kH;
    InitMessageLines();
    ClearMessages();
    ResetHud();
    g_interfaceLevel = 1;
    g_openOptionsTab = 0;
    g_screenFlags = 0;
    g_editorOptions = 0;
    g_showFps = 0;
  }
  void TearDown() override {
    if (graphics_) {
      ResetFontTextures();
      ClearGlyphCache();
      ReleaseUiTextures();
      ShutdownGraphics();
      FreeFont();
      platform::SetWindowMode(savedW_, savedH_, false);
    }
    SessionTest::TearDown();
  }

  // Draws twice (the first frame fills the character cache) and reads the second back.
  template <typename F>
  Shot Draw(F draw, const char* name) {
    Shot out;
    for (int pass = 0; pass < 2; ++pass) {
      g_display.frameBegun = 0;
      g_display.noDraw = 0;
      BeginFrame();
      ResetButtonInput();
      draw();
      DrawUi();
      EndFrame();
      EXPECT_TRUE(gl::ReadBackBuffer(&out.pixels, &out.w, &out.h));
      PresentFrame();
    }
    out.Save(name);
    return out;
  }

  bool graphics_ = false;
  int savedW_ = 0, savedH_ = 0;
};

}  // namespace kvz::test
