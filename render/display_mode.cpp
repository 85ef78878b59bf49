/*
 * Switches between full screen and window, starts frames, and chooses how a frame is cleared from
 * a small stack of modes. A switch stores the settings, restyles the window, resets the device
 * through ChangeDeviceMode and then takes the device's size into g_display. While g_display.busy
 * is set, nested switches and resizes leave the device alone. A frame start waits for the card,
 * checks the device and counts failures in noDraw, and frameBegun turns repeated starts away.
 * Other parts of the program are reached through g_displayHooks, where a null hook is skipped.
 */
#include "render/display_mode.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/display_modes.h"
#include "platform/gl_device.h"
#include "platform/window.h"
#include "render/adapters.h"
#include "render/batch.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/material.h"
#include "render/render_state.h"
#include "render/softfill.h"
#include "render/texture.h"

namespace kvz {
namespace {

constexpr int kClearStack = 16;
int g_clearModes[kClearStack] = {};
int g_clearDepth = 0;

// Message-line colours, as indices of the named colours: (160, 160, 255) and (255, 0, 0).
constexpr int kMessageBlue = kColLightBlue;
constexpr int kMessageRed = kColRed;

void UpdateLayout() {
  if (g_displayHooks.updateScreenLayout) g_displayHooks.updateScreenLayout();
}
void MouseClip() {
  if (g_displayHooks.applyMouseClip) g_displayHooks.applyMouseClip();
}

bool DeviceReady() { return g_engine.state == 2; }

}  // namespace

GraphicsSettings g_gfxSettings;
DisplayState g_display;
DisplayHooks g_displayHooks;

void ApplyWindowStyle() {
  if (!platform::HasMainWindow()) return;
  platform::SetWindowMode(g_display.interfaceWidth, g_display.interfaceHeight, g_engine.windowed == 0);
}

int InitGraphics() {
  g_engine.width = g_display.interfaceWidth;
  g_engine.height = g_display.interfaceHeight;
  g_display.busy = 1;
  g_engine.windowed = g_gfxSettings.startWindowed ? 1 : 0;
  g_engine.multisample = g_gfxSettings.antialiasing;
  g_engine.verticalSync = g_gfxSettings.verticalSync;
  g_engine.fog = g_gfxSettings.hazeEffect;
  ApplyWindowStyle();
  // CreateGraphicsDevice returns 0 for success, while this function returns 1 for it.
  if (CreateGraphicsDevice(0, GetCurrentAdapter()->chosenMode) != 0) {
    WriteLog("Could not initialise RIDI");
    return 0;
  }
  // Runs before the layout update, so that the layout sees the size the device really got.
  ReportScreenSize("initialise graphics");
  UpdateLayout();
  g_display.busy = 0;
  return 1;
}

void ShutdownGraphics() {
  g_display.busy = 1;
  ReleaseGraphicsDevice();
  g_display.busy = 0;
}

int CannotUseWindow() {
  const AdapterInfo* a = GetCurrentAdapter();
  if (a->ordinal != 0) {
    AddMessage("Can't go to window - not using the primary adapter", kMessageBlue);
    return 1;
  }
  if (!a->canRenderWindowed) {
    AddMessage("This adapter can't render in windowed mode", kMessageBlue);
    return 1;
  }
  return 0;
}

const DisplayMode* GetSelectedMode() {
  const AdapterInfo* a = GetCurrentAdapter();
  if (a->modes.empty()) return nullptr;
  // The index is clamped, so a mode number outside the list gives its nearest entry; with no modes
  // the result is null.
  return &a->modes[static_cast<size_t>(std::clamp(a->chosenMode, 0, a->modeCount - 1))];
}

int GoFullScreen(int modeIndex) {
  AdapterInfo* a = GetCurrentAdapter();
  if (a->modeCount > 0) a->chosenMode = std::clamp(modeIndex, 0, a->modeCount - 1);
  const DisplayMode* mode = GetSelectedMode();
  if (mode) {
    g_gfxSettings.screen16Bit = mode->is16Bit;
    g_gfxSettings.screenRefresh = mode->refresh;
    g_gfxSettings.screenWidth = mode->width;
    g_gfxSettings.screenHeight = mode->height;
  }
  // This and the mode settings above are stored even when the switch below cannot run now;
  // InitGraphics reads startWindowed at its next start.
  g_gfxSettings.startWindowed = 0;
  if (!g_display.busy && DeviceReady() && mode) {
    if (g_displayHooks.freeControllers) g_displayHooks.freeControllers();
    g_display.busy = 1;
    g_display.interfaceWidth = mode->width;
    g_display.interfaceHeight = mode->height;
    // ApplyWindowStyle reads g_engine.windowed, so the flag is changed just for that call. It has
    // to be put back because ChangeDeviceMode compares it with the wanted value: with the new flag
    // already set and an equal size, it would see no change and skip the reset.
    const int was = g_engine.windowed;
    g_engine.windowed = 0;
    ApplyWindowStyle();
    g_engine.windowed = was;  // the device still has the old flag until the reset
    ChangeDeviceMode(mode->width, mode->height, a->chosenMode, 0, g_engine.multisample);
    ReportScreenSize("go full screen");
    g_display.deviceResetFlag = 2;
    if (g_displayHooks.requestPreload) g_displayHooks.requestPreload();
    g_display.busy = 0;
    if (g_displayHooks.requestInputRestart) g_displayHooks.requestInputRestart();
  }
  UpdateLayout();
  MouseClip();
  return 1;
}

int GoToWindow() {
  if (CannotUseWindow()) return 0;
  g_gfxSettings.startWindowed = 1;
  if (!g_display.busy && DeviceReady()) {
    if (g_displayHooks.freeControllers) g_displayHooks.freeControllers();
    g_display.busy = 1;
    int dw = 0, dh = 0;
    if (platform::GetDesktopSize(0, &dw, &dh)) {
      // Leaves room for the window's frame and the desktop around it: on a 1920 by 1080 desktop
      // the window is at most 1792 by 984.
      g_display.interfaceWidth = std::min(g_display.interfaceWidth, dw - 128);
      g_display.interfaceHeight = std::min(g_display.interfaceHeight, dh - 96);
    }
    const int was = g_engine.windowed;
    g_engine.windowed = 1;
    ApplyWindowStyle();
    g_engine.windowed = was;
    int cw = 0, ch = 0;
    // The window may not get the size asked for, so the device is given the size it has now, which
    // spares DoReset a second reset.
    platform::GetWindowSize(&cw, &ch);
    if (cw > 0 && ch > 0) {
      g_display.interfaceWidth = cw;
      g_display.interfaceHeight = ch;
    }
    // Mode index -1 keeps the chosen full-screen mode for a later switch back.
    ChangeDeviceMode(g_display.interfaceWidth, g_display.interfaceHeight, -1, 1, g_engine.multisample);
    ReportScreenSize("go to window");
    g_display.deviceResetFlag = 2;
    if (g_displayHooks.requestPreload) g_displayHooks.requestPreload();
    g_display.busy = 0;
    if (g_displayHooks.requestInputRestart) g_displayHooks.requestInputRestart();
  }
  UpdateLayout();
  MouseClip();
  return 1;
}

int ResizeWindow() {
  // A switch changes the window's size itself; busy keeps that from starting another device reset
  // in the middle of it.
  if (g_display.busy || !DeviceReady()) {
    MouseClip();
    return 0;
  }
  int cw = 0, ch = 0;
  platform::GetWindowSize(&cw, &ch);
  if (g_engine.windowed) {
    g_display.interfaceWidth = cw;
    g_display.interfaceHeight = ch;
    // A size of 0, as a minimised window can have, does not reset the device.
    if (cw != 0 && ch != 0) {
      ChangeDeviceMode(cw, ch, -1, g_engine.windowed, g_engine.multisample);
      ReportScreenSize("resize");
      g_display.deviceResetFlag = 2;
      if (g_displayHooks.requestPreload) g_displayHooks.requestPreload();
    }
  } else if (cw != 0 && ch != 0) {
    ApplyWindowStyle();
  }
  UpdateLayout();
  MouseClip();
  return 0;
}

void ReportScreenSize(const char* text) {
  // The device's size wins: when the two differ, the interface takes it over and the message says
  // which step caused it.
  if (g_engine.width == g_display.interfaceWidth && g_engine.height == g_display.interfaceHeight) return;
  const std::string line = std::string("Screen dimensions changed :") + text;
  AddMessage(line.c_str(), kMessageRed);
  g_display.interfaceWidth = g_engine.width;
  g_display.interfaceHeight = g_engine.height;
}

void ApplyTextureFilter() {
  for (int type : {gl::kTssMagFilter, gl::kTssMinFilter, gl::kTssMipFilter, gl::kTssMaxAnisotropy}) {
    InvalidateStageState(0, type);
  }
  g_lastAppliedMipClass = 255;
  uint32_t mag = gl::kFilterLinear, min = gl::kFilterLinear, mip = gl::kFilterPoint, aniso = 1;
  const int f = g_gfxSettings.mipFilter;
  // The override lasts for one call: it gives linear filtering with point mips whatever the
  // setting, then clears itself.
  if (g_textureFilterOverride) {
    g_textureFilterOverride = 0;
  } else if (f == 1) {
    mip = gl::kFilterLinear;
  } else if (f >= 2) {
    mag = min = mip = gl::kFilterAnisotropic;
    // From 2 on, the setting is itself the anisotropy level, so 8 asks for 8; 0 is linear with
    // point mips and 1 also blends between mips.
    aniso = static_cast<uint32_t>(f);
  }
  QueueTextureStageState(0, gl::kTssMagFilter, mag);
  QueueTextureStageState(0, gl::kTssMinFilter, min);
  QueueTextureStageState(0, gl::kTssMipFilter, mip);
  QueueTextureStageState(0, gl::kTssMaxAnisotropy, aniso);
  FlushRenderStates();
}

int BeginDeviceFrame() {
  // Returns 1 when there is nothing to draw on, so that callers can add the result to noDraw.
  if (!CheckGraphicsDevice()) return 1;
  BeginDeviceScene();
  ApplyTextureFilter();
  return 0;
}

void EndFrame() { EndDeviceScene(); }

const char* GetPixelFormatName() {
  // Answers the request raised by device creation or a reset. An unknown format leaves screenBits
  // and screenPacker as they were.
  g_engine.formatChanged = 0;
  const char* name = "unknown";
  switch (g_engine.backBufferDesc.format) {
    case gl::kFmtA8R8G8B8:
    case gl::kFmtX8R8G8B8:
      name = g_engine.backBufferDesc.format == gl::kFmtA8R8G8B8 ? "A888" : "X888";
      g_display.screenBits = 32;
      g_display.screenPacker = PackColourNoAlpha;
      break;
    case gl::kFmtR5G6B5:
      name = "565";
      g_display.screenBits = 16;
      g_display.screenPacker = PackColour565;
      break;
    case gl::kFmtX1R5G5B5:
      name = "X555";
      g_display.screenBits = 16;
      g_display.screenPacker = PackColour555;
      break;
    default:
      break;
  }
  // Outside the software fill's images the screen is the drawing target.
  g_softTarget.bitsPerPixel = g_display.screenBits;
  g_vertexLighting.packer = PackColour;
  return name;
}

void ReleaseGraphicsResources() {
  const int played = g_displayHooks.pauseMusic ? g_displayHooks.pauseMusic() : 0;
  BeginDeviceScene();
  if (g_displayHooks.loadCommonTextures) g_displayHooks.loadCommonTextures();
  SetFillClipRows(0, g_display.interfaceHeight);
  if (g_displayHooks.reloadDeviceResources) g_displayHooks.reloadDeviceResources();
  if (played && g_displayHooks.resumeMusic) g_displayHooks.resumeMusic();
  g_display.noDraw = 1;
}

// ---- clear modes and the frame start ----

void PushClearMode(int mode) {
  // Slot 0 is the base mode and is not popped, so pushed modes use slots 1 to 15.
  if (g_clearDepth >= kClearStack - 1) return;
  g_clearModes[++g_clearDepth] = mode;
}

void PopClearMode() {
  if (g_clearDepth > 0) --g_clearDepth;
}

void InsertClearMode(int mode) {
  // Mode 1 stays on top and the new mode goes beneath it: 0, 1 with 3 inserted becomes 0, 3, 1.
  if (g_clearModes[g_clearDepth] == 1) {
    PopClearMode();
    PushClearMode(mode);
    PushClearMode(1);
  } else {
    PushClearMode(mode);
  }
}

void RemoveClearMode() {
  // The reverse of InsertClearMode: 0, 3, 1 becomes 0, 1, taking out the mode beneath the top one.
  if (g_clearModes[g_clearDepth] == 1) {
    PopClearMode();
    PopClearMode();
    PushClearMode(1);
  } else {
    PopClearMode();
  }
}

int GetClearModeDepth() { return g_clearDepth; }
int GetClearMode(int index) { return index >= 0 && index < kClearStack ? g_clearModes[index] : 0; }

void ResetClearModes() {
  g_clearDepth = 0;
  g_clearModes[0] = 0;
}

void WaitForGraphicsCard() {
  // Set even when lag prevention is off, since BeginFrame and BeginFrameWithBackground use it to
  // see that the frame has started.
  g_display.frameBegun = 1;
  if (!g_gfxSettings.lagPrevent || !DeviceReady()) return;
  // Two surfaces take turns: this frame clears one and then reads the other, which was cleared a
  // frame earlier. Reading the one just cleared would wait for the current work instead.
  const gl::Handle mine = GetReadbackSurface(g_display.readbackIndex);
  if (mine && gl::SetRenderTarget(mine, 0) == gl::kOk) {
    int x, y, w, h;
    gl::GetViewport(&x, &y, &w, &h);
    gl::SetViewport(0, 0, 2, 2, 0.0f, 1.0f);
    gl::Clear(gl::kClearTarget, 0xFFFF0000u, 1.0f, 0);
    gl::SetRenderTarget(0, gl::kBackBufferDepth);
    // The viewport is put back after the back buffer is the target again, so the 2 by 2 area used
    // for the small clear does not stay in force.
    gl::SetViewport(x, y, w, h, 0.0f, 1.0f);
  }
  g_display.readbackIndex ^= 1;
  const gl::Handle other = GetReadbackSurface(g_display.readbackIndex);
  std::vector<uint8_t> pixels;
  // Reading the surface drawn last frame returns only when the card has finished that frame.
  if (other) gl::ReadSurface(other, &pixels);
}

void BeginFrame() {
  if (g_display.frameBegun) return;
  WaitForGraphicsCard();
  // Added and not assigned, so a noDraw already set elsewhere still keeps the frame from being
  // cleared.
  g_display.noDraw += BeginDeviceFrame();
  if (!g_display.noDraw) ClearScreen(0, 3);
}

void BackgroundRows(float inverseAspect, float* v0, float* v1) {
  // Cuts a centred strip from the picture that matches the screen's shape: 800 by 600 gives 0.75
  // and rows 0.125 to 0.875. The limits stay 1/2048 inside the edges, so a screen taller than wide
  // gets the full height and no more.
  constexpr float kLow = 1.0f / 2048.0f, kHigh = 0.99951171875f;
  *v0 = std::clamp(0.5f - 0.5f * inverseAspect, kLow, kHigh);
  *v1 = std::clamp(0.5f + 0.5f * inverseAspect, kLow, kHigh);
}

void BeginFrameWithBackground() {
  if (g_display.frameBegun) return;
  const int mode = g_clearModes[g_clearDepth];
  // Modes 0 and 1 clear to black and draw the background, and mode 3 clears to the fog colour.
  // With another mode nothing is begun and frameBegun stays as it was.
  if (mode == 0 || mode == 1) {
    WaitForGraphicsCard();
    g_display.noDraw += BeginDeviceFrame();
    if (g_display.noDraw) return;
    ClearScreen(0, 3);
    Texture* bg = g_display.background;
    if (bg && bg->image && !g_display.backgroundSuppressed) {
      // The screen is 2 units wide here, so this is one pixel: 0.0025 at a width of 800. The quad
      // reaches one pixel past each edge so that no border is left uncovered.
      const float px = 2.0f / static_cast<float>(std::max(1, g_engine.width));
      const float py = 2.0f / static_cast<float>(std::max(1, g_engine.height));
      const float h = static_cast<float>(g_display.interfaceHeight) / static_cast<float>(std::max(1, g_display.interfaceWidth));
      float v0, v1;
      BackgroundRows(h, &v0, &v1);
      constexpr float u0 = 1.0f / 2048.0f, u1 = 0.99951171875f;
      Flush2DBatch();
      Begin2DBatch(CreateMaterial(bg, 0, 0, 1, 0, nullptr));
      const int a = Add2DVertex(-1.0f - px, -1.0f - py, u0, v0, 0xFFFFFFFFu);
      const int b = Add2DVertex(1.0f + px, -1.0f - py, u1, v0, 0xFFFFFFFFu);
      const int c = Add2DVertex(1.0f + px, 1.0f + py, u1, v1, 0xFFFFFFFFu);
      const int d = Add2DVertex(-1.0f - px, 1.0f + py, u0, v1, 0xFFFFFFFFu);
      Add2DQuad(a, b, c, d);
      // The batch is drawn at the flush, so depth writing is switched off just before it and on
      // again after. The background then leaves the cleared depth untouched and cannot hide what
      // is drawn later.
      QueueRenderState(gl::kRsZWriteEnable, 0);
      Flush2DBatch();
      QueueRenderState(gl::kRsZWriteEnable, 1);
    }
  } else if (mode == 3) {
    WaitForGraphicsCard();
    g_display.noDraw += BeginDeviceFrame();
    if (g_display.noDraw) return;
    const uint32_t fog = g_displayHooks.cameraFogColour ? g_displayHooks.cameraFogColour() : 0;
    // The fog colour's own alpha is replaced by full: 0x00336699 clears to 0xFF336699. Without the
    // hook the clear is black.
    ClearScreen(0xFF000000u | (fog & 0xFFFFFF), 3);
  }
}

}  // namespace kvz
