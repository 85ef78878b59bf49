#pragma once
// Shared set-up of the drawing tests: a hidden window with a GL context and the device on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gl_device.h"
#include "platform/window.h"
#include "render/adapters.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/device.h"
#include "render/display_mode.h"

namespace kvz::test {

inline bool EnsureGlWindow() {
  static int state = 0;  // 0 untried, 1 ok, 2 failed
  if (state == 0) {
    platform::WindowDesc desc;
    desc.width = 320;
    desc.height = 240;
    desc.hidden = true;
    std::string error;
    state = platform::CreateMainWindow(desc, &error) ? 1 : 2;
  }
  return state == 1;
}

// The device on the hidden window with default settings and an interface of that size.
inline void StartTestDevice(int width, int height) {
  ASSERT_EQ(0, InitDirect3D(0, -1, 0));
  g_gfxSettings = GraphicsSettings{};
  g_display = DisplayState{};
  g_display.interfaceWidth = width;
  g_display.interfaceHeight = height;
  ASSERT_EQ(1, InitGraphics());
}

// Window and device for one test; skipped when no GL context can be made.
class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnsureGlWindow()) GTEST_SKIP() << "no OpenGL context";
    StartTestDevice(320, 240);
    if (HasFatalFailure()) return;
    ASSERT_EQ(320, g_engine.width);
    ASSERT_EQ(240, g_engine.height);
  }
  void TearDown() override {
    // A camera that was a member of the finished test must not be lit by the next one's world.
    CurrentCamera = nullptr;
    ShutdownGraphics();
  }

  // Begins a frame cleared to black, as the frame loop does.
  void StartFrame() {
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    BeginFrame();
    ASSERT_EQ(0, g_display.noDraw);
  }
};

// A flat quad in pixels through the 2D batch.
inline void PixelQuad(float x0, float y0, float x1, float y1, uint32_t colour) {
  const int a = Add2DVertexPixels(x0, y0, 0, 0, colour);
  const int b = Add2DVertexPixels(x1, y0, 1, 0, colour);
  const int c = Add2DVertexPixels(x1, y1, 1, 1, colour);
  const int d = Add2DVertexPixels(x0, y1, 0, 1, colour);
  Add2DQuad(a, b, c, d);
}

inline uint32_t Pixel(int x, int y) { return gl::ReadBackBufferPixel(x, y) & 0xFFFFFF; }

// Colours within a small tolerance per channel (filtering and 16-bit formats round).
inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 6) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((got >> shift) & 255), b = static_cast<int>((want >> shift) & 255);
    if (std::abs(a - b) > tolerance) {
      char text[64];
      std::snprintf(text, sizeof text, "got %06X, want %06X", got & 0xFFFFFF, want & 0xFFFFFF);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kvz::test
