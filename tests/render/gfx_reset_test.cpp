// Device loss and reset, render targets, and switching the window size and full screen.
#include <algorithm>
#include <vector>

#include "core/frame.h"
#include "core/input.h"
#include "core/log.h"
#include "gfx_test_util.h"
#include "render/batch.h"
#include "render/colour.h"
#include "render/material.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "ui/button.h"
#include "ui/prims.h"
#include "ui/text.h"

namespace kvz {
namespace {

using test::GfxTest;
using test::Near;
using test::Pixel;

// Pixel centres are at whole coordinates, so a quad from -0.5 to w - 0.5 covers exactly pixels 0
// to w - 1 and maps the whole texture onto them.
void FullQuad(Material* m, float w, float h, uint32_t colour) {
  Begin2DBatch(m);
  const int a = Add2DVertexPixels(-0.5f, -0.5f, 0, 0, colour);
  const int b = Add2DVertexPixels(w - 0.5f, -0.5f, 1, 0, colour);
  const int c = Add2DVertexPixels(w - 0.5f, h - 0.5f, 1, 1, colour);
  const int d = Add2DVertexPixels(-0.5f, h - 0.5f, 0, 1, colour);
  Add2DQuad(a, b, c, d);
  Flush2DBatch();
}

// Fills the render target (top half red, bottom half blue), then draws it and a managed
// texture side by side on the back buffer.
void DrawScene(Texture* target, Texture* managed) {
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(BeginRenderToTexture(target, true));
  BeginDeviceScene();
  ClearScreen(0xFF0000FFu, 3);
  Begin2DBatch(nullptr);
  const int a = Add2DVertexPixels(-0.5f, -0.5f, 0, 0, 0xFFFF0000u);
  const int b = Add2DVertexPixels(63.5f, -0.5f, 0, 0, 0xFFFF0000u);
  // Rows -0.5 to 31.5 are the upper 32 of 64; the lower half keeps the blue of the clear.
  const int c = Add2DVertexPixels(63.5f, 31.5f, 0, 0, 0xFFFF0000u);
  const int d = Add2DVertexPixels(-0.5f, 31.5f, 0, 0, 0xFFFF0000u);
  Add2DQuad(a, b, c, d);
  // The red quad has not been flushed, so ending the pass must draw it while the texture is still
  // the target.
  EndRenderToTexture();
  // BeginFrame does nothing while frameBegun is set, so both flags are cleared to force a real
  // frame start.
  g_display.frameBegun = 0;
  g_display.noDraw = 0;
  BeginFrame();
  ASSERT_EQ(0, g_display.noDraw);
  SetViewRect(0, 0, 160, 240);
  FullQuad(CreateMaterial(target, 0, 0, 1, 0, nullptr), 160, 240, 0xFFFFFFFFu);
  // The view rectangle moves to the right half, but the vertices below stay in pixels of the whole
  // screen, hence x from 159.5 to 319.5.
  SetViewRect(160, 0, 160, 240);
  Begin2DBatch(CreateMaterial(managed, 0, 0, 1, 0, nullptr));
  const int e = Add2DVertexPixels(159.5f, -0.5f, 0, 0, 0xFFFFFFFFu);
  const int f = Add2DVertexPixels(319.5f, -0.5f, 1, 0, 0xFFFFFFFFu);
  const int g = Add2DVertexPixels(319.5f, 239.5f, 1, 1, 0xFFFFFFFFu);
  const int h = Add2DVertexPixels(159.5f, 239.5f, 0, 1, 0xFFFFFFFFu);
  Add2DQuad(e, f, g, h);
  SetViewRect(0, 0, 0, 0);
  EndFrame();
}

// One point in each quarter of the screen: the first two lie on the render target's red and blue
// halves, the last two on the managed texture.
std::vector<uint32_t> Probe() {
  return {Pixel(80, 60), Pixel(80, 180), Pixel(240, 60), Pixel(240, 180)};
}

TEST_F(GfxTest, DeviceLossRecreatesDefaultPoolObjectsAndDrawsTheSame) {
  Texture* target = nullptr;
  // The true argument makes this a render target, whose image does not survive a device loss; the
  // texture below gets false and keeps its image.
  ASSERT_EQ(0, CreateNamedTexture("mirror", 64, 64, gl::kFmtA8R8G8B8, &target, true, 0, 1, 0));
  Texture* managed = nullptr;
  ASSERT_EQ(0, CreateNamedTexture("plain", 4, 4, gl::kFmtX8R8G8B8, &managed, false, 0, 1, 0));
  // 4 x 4 texels of 4 bytes make 64; setting byte 1 of each makes the texture green.
  std::vector<uint8_t> texels(64);
  for (size_t i = 0; i < texels.size(); i += 4) texels[i + 1] = 0xFF;  // bytes blue, green, red, x
  int pitch = 0;
  std::copy(texels.begin(), texels.end(), static_cast<uint8_t*>(gl::LockTextureLevel(managed->image, 0, &pitch, 0)));
  gl::UnlockTextureLevel(managed->image, 0);
  // Kept to show afterwards that the reset did not make the managed image anew.
  const gl::Handle managedImage = managed->image;

  DrawScene(target, managed);
  const std::vector<uint32_t> before = Probe();
  EXPECT_TRUE(Near(before[0], 0xFF0000));
  EXPECT_TRUE(Near(before[1], 0x0000FF));
  EXPECT_TRUE(Near(before[2], 0x00FF00));
  // The depth surface is made on the first draw into a target, so there is none to count before
  // DrawScene.
  EXPECT_EQ(1u, g_engine.depthSurfaces.size());

  // Wanted but never flushed before the loss: the reset must still send it.
  QueueRenderState(gl::kRsTextureFactor, 0x11223344u);
  const int resets = g_engine.resets;
  gl::ForceDeviceLoss();
  // It takes three calls to get from loss to drawing: the first notices it, the second resets but
  // still answers false, and the third answers true. A caller must skip its frame on each false.
  EXPECT_FALSE(CheckGraphicsDevice()) << "lost";
  EXPECT_FALSE(CheckGraphicsDevice()) << "reset, nothing drawn this frame";
  EXPECT_TRUE(CheckGraphicsDevice());
  EXPECT_EQ(resets + 1, g_engine.resets);
  // Read from the device itself, as the queue would hold the wanted value even if it had never
  // been sent.
  EXPECT_EQ(0x11223344u, gl::GetRenderState(gl::kRsTextureFactor));
  EXPECT_NE(0u, target->image) << "the render target exists again";
  EXPECT_EQ(0, target->flags & kTextureReleased);
  EXPECT_EQ(managedImage, managed->image) << "managed textures are kept";
  EXPECT_TRUE(g_engine.depthSurfaces.empty()) << "depth surfaces are made again on first use";
  EXPECT_NE(0u, GetReadbackSurface(0));
  EXPECT_NE(0u, GetReadbackSurface(1));

  // The reset brings back the target's image but not its contents, so it has to be drawn again
  // before the pixels can match.
  DrawScene(target, managed);  // the owner refills its target
  EXPECT_EQ(before, Probe());
  EXPECT_EQ(1u, g_engine.depthSurfaces.size());
}

TEST_F(GfxTest, DepthSurfacesAreSharedBySize) {
  Texture* a = nullptr;
  Texture* b = nullptr;
  ASSERT_EQ(0, CreateNamedTexture("rt_a", 256, 256, gl::kFmtX8R8G8B8, &a, true, 0, 1, 0));
  ASSERT_EQ(0, CreateNamedTexture("rt_b", 256, 256, gl::kFmtX8R8G8B8, &b, true, 0, 1, 0));
  ASSERT_TRUE(BeginRenderToTexture(a, true));
  EXPECT_EQ(256, g_engine.width) << "2D work is in texture pixels meanwhile";
  // Going from one target straight to another needs no End call between them; the single End below
  // returns to the back buffer and its width of 320.
  ASSERT_TRUE(BeginRenderToTexture(b, true));
  EndRenderToTexture();
  EXPECT_EQ(320, g_engine.width);
  // Both targets are 256 x 256, so the second one reuses the depth surface of the first.
  EXPECT_EQ(1u, g_engine.depthSurfaces.size());
  Texture* plain = nullptr;
  ASSERT_EQ(0, CreateNamedTexture("not_rt", 16, 16, gl::kFmtX8R8G8B8, &plain, false, 0, 1, 0));
  EXPECT_FALSE(BeginRenderToTexture(plain, false)) << "only render targets can be drawn into";
  EXPECT_FALSE(BeginRenderToTexture(nullptr, false));
  EXPECT_EQ(1, g_engine.sceneOpen) << "the scene is begun again on the back buffer";
  // The refused calls left a scene open on the back buffer, and the test has to close it.
  EndDeviceScene();
}

// A mode change resets the device only when a value differs. The first call passes the current
// values, the second changes nothing but the multisampling, and the last one puts that back.
TEST_F(GfxTest, UnchangedModeDoesNotReset) {
  const int resets = g_engine.resets;
  ChangeDeviceMode(g_engine.width, g_engine.height, -1, g_engine.windowed, g_engine.multisample);
  EXPECT_EQ(resets, g_engine.resets);
  ChangeDeviceMode(g_engine.width, g_engine.height, -1, g_engine.windowed, 4);
  EXPECT_EQ(resets + 1, g_engine.resets);
  ChangeDeviceMode(g_engine.width, g_engine.height, -1, g_engine.windowed, 0);
}

// Draws a 10 x 10 square in the bottom right corner, at a place worked out from the current device
// size. If the drawing area had kept an older size, the square would miss the corner and the pixel
// checks would fail.
void DrawCorners() {
  g_display.frameBegun = 0;
  g_display.noDraw = 0;
  BeginFrame();
  ASSERT_EQ(0, g_display.noDraw);
  const float w = static_cast<float>(g_engine.width), h = static_cast<float>(g_engine.height);
  Begin2DBatch(nullptr);
  const int a = Add2DVertexPixels(w - 10, h - 10, 0, 0, 0xFFFF00FFu);
  const int b = Add2DVertexPixels(w, h - 10, 0, 0, 0xFFFF00FFu);
  const int c = Add2DVertexPixels(w, h, 0, 0, 0xFFFF00FFu);
  const int d = Add2DVertexPixels(w - 10, h, 0, 0, 0xFFFF00FFu);
  Add2DQuad(a, b, c, d);
  EndFrame();
  EXPECT_TRUE(Near(Pixel(g_engine.width - 5, g_engine.height - 5), 0xFF00FF));
  // 15 pixels from the corner is outside the square, which catches a picture that was stretched.
  EXPECT_TRUE(Near(Pixel(g_engine.width - 15, g_engine.height - 15), 0x000000));
  PresentFrame();
}

// A global, so that the hook can count without capturing anything.
int g_layoutUpdates = 0;

TEST_F(GfxTest, WindowSizeAndFullScreenSwitchesKeepDrawing) {
  g_layoutUpdates = 0;
  g_displayHooks.updateScreenLayout = [] { ++g_layoutUpdates; };
  DrawCorners();
  // The window is dragged to another size.
  ASSERT_TRUE(platform::SetWindowMode(400, 300, false));
  ResizeWindow();
  int ww = 0, wh = 0;
  // The window system may grant another size than 400 x 300, so the device is compared with the
  // size the window really has.
  platform::GetWindowSize(&ww, &wh);
  EXPECT_EQ(ww, g_engine.width);
  EXPECT_EQ(wh, g_engine.height);
  EXPECT_EQ(ww, g_display.interfaceWidth);
  EXPECT_EQ(1, g_layoutUpdates);
  EXPECT_EQ(2, g_display.deviceResetFlag);
  DrawCorners();

  // The mode list is sorted; full screen in its first mode, then back to a window.
  const AdapterInfo* a = GetCurrentAdapter();
  // The checks below read the first mode, so an empty list must stop the test here.
  ASSERT_GT(a->modeCount, 0);
  EXPECT_TRUE(std::is_sorted(a->modes.begin(), a->modes.end(), CompareDisplayModes));
  // The argument is an index into the sorted mode list.
  EXPECT_EQ(1, GoFullScreen(0));
  EXPECT_EQ(0, g_engine.windowed);
  // The switch is also written to the settings, and so is the mode's width below.
  EXPECT_EQ(0, g_gfxSettings.startWindowed);
  EXPECT_EQ(a->modes[0].width, g_gfxSettings.screenWidth);
  EXPECT_EQ(g_engine.width, g_display.interfaceWidth) << "the interface takes the size the device got";
  DrawCorners();
  const int resets = g_engine.resets;
  ResizeWindow();
  EXPECT_EQ(resets, g_engine.resets) << "full screen: the style is applied again, no reset";
  EXPECT_EQ(1, GoToWindow());
  EXPECT_EQ(1, g_engine.windowed);
  EXPECT_EQ(1, g_gfxSettings.startWindowed);
  DrawCorners();
  g_displayHooks = DisplayHooks{};
}

// A new device's back-buffer format is named once; vertex colours are then opaque.
TEST_F(GfxTest, NewBackBufferFormatIsNamedAndVertexColoursAreOpaque) {
  // The flag stays 1 until the format's name is asked for; that call clears it, so the order of
  // these checks matters.
  EXPECT_EQ(1, g_engine.formatChanged);
  const LightingState saved = g_vertexLighting;
  const std::string name = GetPixelFormatName();
  EXPECT_TRUE(name == "X888" || name == "A888") << name;
  EXPECT_EQ(0, g_engine.formatChanged);
  EXPECT_EQ(32, g_display.screenBits);
  // The fourth byte is 0, yet the lit colour must have 0xFF on top: the opacity does not come from
  // the colour passed in.
  const ColourBytes white{255, 255, 255, 0};
  EXPECT_EQ(0xFF000000u, LightVertexColour(LightVec{0, 0x10000, 0}, white) & 0xFF000000u);
  g_vertexLighting = saved;
}

// The screen update of a frame lays out its buttons with that frame's proportions, also the first
// frame after the size changed.
TEST_F(GfxTest, ButtonsAreLaidOutWithTheFramesOwnProportions) {
  // Static, so that the lambda can write to it without a capture.
  static float seen = 0;
  Screen screen;
  screen.update = [](Screen*) -> Screen* {
    seen = g_uiPixelX;
    return nullptr;  // one pass, then the loop ends
  };
  // Both values are deliberately stale. If the update ran before they were worked out again, it
  // would not see 2 / 320.
  g_uiPixelX = 1.0f;  // left from another size
  g_pixelScaleX = 0.5f;
  RunFrameLoop(&screen);
  g_quitFlag = 0;
  // Screen units run from -1 to 1, so one of the 320 pixels is 2 / 320 wide.
  EXPECT_FLOAT_EQ(2.0f / 320.0f, seen);
}

// Centring the cursor puts the mouse at the middle of the window, in pixels and in screen units.
TEST_F(GfxTest, CentredCursorIsTheMiddleOfTheWindow) {
  // Starting away from the middle makes sure that the call itself sets all four values.
  g_mousePixelX = g_mousePixelY = 3;
  g_mouseX = g_mouseY = -0.9f;
  CentreCursor();
  EXPECT_EQ(160, g_mousePixelX);
  EXPECT_EQ(120, g_mousePixelY);
  EXPECT_FLOAT_EQ(0.0f, g_mouseX);
  EXPECT_FLOAT_EQ(0.0f, g_mouseY);
}

// A device that settled on another size than asked is reported in red and its size is taken.
TEST_F(GfxTest, ChangedScreenSizeIsReportedInRed) {
  static std::vector<std::pair<std::string, int>> lines;
  // The list is static and would still hold lines if the test ran twice in one process.
  lines.clear();
  SetMessageSink([](const char* text, int colour) { lines.emplace_back(text, colour); });
  // Any width other than the device's 320 will do. The first report stores 320 here, which is why
  // the second finds nothing to say.
  g_display.interfaceWidth = 333;
  ReportScreenSize("go full screen");
  ReportScreenSize("again");  // sizes agree now: nothing more
  // The sink is removed before the ASSERT, which could leave the test early with the sink still
  // set.
  SetMessageSink(nullptr);
  ASSERT_EQ(1u, lines.size());
  // A result of 0 from rfind with start 0 means that the text begins with this prefix.
  EXPECT_EQ(0u, lines[0].first.rfind("Screen dimensions changed :", 0));
  EXPECT_NE(std::string::npos, lines[0].first.find("go full screen"));
  EXPECT_EQ(kColRed, lines[0].second);
  EXPECT_EQ(320, g_display.interfaceWidth);
}

TEST_F(GfxTest, WindowRefusedOnASecondaryAdapter) {
  std::vector<std::string> messages;
  // The sink captures nothing and reaches the local lists through these pointers, so it must be
  // removed before the lists go out of scope.
  static std::vector<std::string>* sink = nullptr;
  static std::vector<int>* colours = nullptr;
  std::vector<int> colourList;
  sink = &messages;
  colours = &colourList;
  SetMessageSink([](const char* text, int colour) {
    sink->push_back(text);
    colours->push_back(colour);
  });
  AdapterInfo* a = GetCurrentAdapter();
  const int ordinal = a->ordinal;
  // An ordinal other than 0 stands for a secondary adapter. The real value is put back at once
  // because the record is shared.
  a->ordinal = 1;
  EXPECT_EQ(0, GoToWindow());
  a->ordinal = ordinal;
  const uint8_t windowed = a->canRenderWindowed;
  a->canRenderWindowed = 0;
  // Here 1 means that a window is not possible, the opposite sense of GoToWindow, which returns 0
  // when it refuses.
  EXPECT_EQ(1, CannotUseWindow());
  a->canRenderWindowed = windowed;
  SetMessageSink(nullptr);
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ("Can't go to window - not using the primary adapter", messages[0]);
  EXPECT_EQ("This adapter can't render in windowed mode", messages[1]);
  // Both in the light blue of the named colours, (160, 160, 255).
  for (int c : colourList) EXPECT_EQ(kColLightBlue, c);
}

// The frame loop's drawing steps stop at the first that finds the device lost: the interface is not
// drawn and a requested screenshot waits for the next frame that draws.
TEST_F(GfxTest, ALostDeviceAtTheFrameStartDrawsNothingMoreThatFrame) {
  // While g_uiRecord points here, the interface's shapes are collected in this list, so an empty
  // list means that no interface was drawn.
  std::vector<UiRecordedShape> shapes;
  g_uiRecord = &shapes;
  // Runs one frame from the start: the button is added again, the frame flags are cleared and a
  // screenshot is requested anew. A request that is 0 afterwards was therefore served by that very
  // frame.
  auto frame = [&]() {
    shapes.clear();
    ResetButtonInput();
    AddButton(nullptr, -0.5f, -0.5f, 0.5f, 0.5f, int(0xFF3060C0u), nullptr, 0, 0, 46, nullptr, nullptr);
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    g_screenshotRequested = 1;
    DrawFrame();
  };
  gl::ForceDeviceLoss();
  frame();
  EXPECT_NE(0, g_display.noDraw);
  EXPECT_TRUE(shapes.empty()) << "the interface was drawn on a lost device";
  EXPECT_EQ(1, g_screenshotRequested);
  // Coming back takes more than one frame; the bound of four makes a device that never returns
  // fail the check below instead of looping for ever.
  for (int pass = 0; pass < 4 && g_display.noDraw; ++pass) frame();  // the reset comes back
  EXPECT_EQ(0, g_display.noDraw);
  EXPECT_FALSE(shapes.empty());
  EXPECT_EQ(0, g_screenshotRequested);
  // The list is local, so the pointer must be gone before the test returns.
  g_uiRecord = nullptr;
  ResetButtonInput();
}

// The filter values are 1 for point, 2 for linear and 3 for anisotropic. Setting 0 is bilinear, 1
// adds blending between mip levels, and from 2 on the setting is itself the degree of anisotropy.
TEST_F(GfxTest, TextureFilterFollowsTheMipFilterSetting) {
  struct Case {
    int setting;
    uint32_t mag, min, mip, aniso;
  } cases[] = {{0, 2, 2, 1, 1}, {1, 2, 2, 2, 1}, {2, 3, 3, 3, 2}, {8, 3, 3, 3, 8}};
  for (const Case& c : cases) {
    g_gfxSettings.mipFilter = c.setting;
    ApplyTextureFilter();
    EXPECT_EQ(c.mag, gl::GetTextureStageState(0, gl::kTssMagFilter)) << c.setting;
    EXPECT_EQ(c.min, gl::GetTextureStageState(0, gl::kTssMinFilter)) << c.setting;
    EXPECT_EQ(c.mip, gl::GetTextureStageState(0, gl::kTssMipFilter)) << c.setting;
    EXPECT_EQ(c.aniso, gl::GetTextureStageState(0, gl::kTssMaxAnisotropy)) << c.setting;
  }
  g_textureFilterOverride = 1;  // one plain bilinear frame after a reset
  // This call uses up the override, so the next one is back at the anisotropic filter of setting
  // 8.
  ApplyTextureFilter();
  EXPECT_EQ(2u, gl::GetTextureStageState(0, gl::kTssMagFilter));
  EXPECT_EQ(1u, gl::GetTextureStageState(0, gl::kTssMipFilter));
  ApplyTextureFilter();
  EXPECT_EQ(3u, gl::GetTextureStageState(0, gl::kTssMagFilter));
  g_gfxSettings.mipFilter = 0;
}

}  // namespace
}  // namespace kvz
