#pragma once
// Creating the device for the main window, switching between full screen and a window, following
// window size changes, the texture filter of each frame, and the start of each frame with its
// clear mode.
#include <cstdint>

namespace kvz {

struct Texture;
struct DisplayMode;

// Settings these operations read and write (their file keys belong to the configuration).
struct GraphicsSettings {
  int startWindowed = 1;   // "Start Windowed"
  int antialiasing = 0;    // "Antialiasing"
  int mipFilter = 0;       // "Mip Filter"
  int lagPrevent = 0;      // "Lag Prevent"
  int hazeEffect = 1;      // "Haze Effect"
  int verticalSync = 0;    // "Vertical Sync"
  // "Screen Info": the full-screen mode last chosen
  int screen16Bit = 0, screenRefresh = 0, screenWidth = 0, screenHeight = 0;
};
extern GraphicsSettings g_gfxSettings;

struct DisplayState {
  int busy = 0;
  int deviceResetFlag = 0;  // 2 after each device change: the frame loop restores device textures
  int interfaceWidth = 800;
  int interfaceHeight = 600;
  int frameBegun = 0;       // cleared by the frame loop each pass
  int noDraw = 0;           // the frame's no-draw flag
  int readbackIndex = 0;
  int backgroundSuppressed = 0;
  Texture* background = nullptr;  // the background picture, when loaded
  int screenBits = 32;            // bit depth of the back buffer
  uint32_t (*screenPacker)(int r, int g, int b) = nullptr;  // its pixel packer
};
extern DisplayState g_display;

// Services of other parts that these operations call; unset ones are skipped.
struct DisplayHooks {
  void (*updateScreenLayout)() = nullptr;
  void (*applyMouseClip)() = nullptr;
  void (*freeControllers)() = nullptr;
  void (*requestPreload)() = nullptr;
  void (*requestInputRestart)() = nullptr;
  int (*pauseMusic)() = nullptr;  // returns 1 when music was playing
  void (*resumeMusic)() = nullptr;
  void (*loadCommonTextures)() = nullptr;
  void (*reloadDeviceResources)() = nullptr;  // track, sky, helmets, humans, skins, menus, view, glyphs
  uint32_t (*cameraFogColour)() = nullptr;    // 0xRRGGBB of the current camera
};
extern DisplayHooks g_displayHooks;

int InitGraphics();
void ShutdownGraphics();
int CannotUseWindow();
const DisplayMode* GetSelectedMode();
int GoFullScreen(int modeIndex);
int GoToWindow();
int ResizeWindow();
void ReportScreenSize(const char* text);
void ApplyTextureFilter();
void ApplyWindowStyle();
int BeginDeviceFrame();
// Name of the back buffer's format ("A888", "X888", "565", "X555" or "unknown"); makes its depth and
// packer the screen's, makes the screen the fill target and vertex colours opaque (PackColour), and
// clears the device's format-changed flag.
const char* GetPixelFormatName();
void EndFrame();
void ReleaseGraphicsResources();

// Clear modes: 0 and 1 black with the background picture, 3 the camera's fog colour, others nothing.
void PushClearMode(int mode);
void PopClearMode();
void InsertClearMode(int mode);
void RemoveClearMode();
int GetClearModeDepth();
int GetClearMode(int index);
void ResetClearModes();
void WaitForGraphicsCard();
void BeginFrame();
void BeginFrameWithBackground();
// Texture rows of the background picture for a view of that height / width.
void BackgroundRows(float inverseAspect, float* v0, float* v1);

}  // namespace kvz
