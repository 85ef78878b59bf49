#pragma once
// Creating the device for the main window, switching between full screen and a window, following
// window size changes, the texture filter of each frame, and the start of each frame with its
// clear mode.
#include <cstdint>

namespace kvz {

struct Texture;
struct DisplayMode;

// State of the switching and the frame start. The settings ("Start Windowed", "Antialiasing",
// "Mip Filter", "Lag Prevent", "Haze Effect", "Vertical Sync", "Screen Info"), the interface size,
// the frame's no-draw flag and the device-reset flag are the program's own globals.
struct DisplayState {
  int busy = 0;
  // Set when this pass's frame was begun; cleared by EndFrame and when the frame cannot be drawn
  // (the frame loop may clear it too at the start of each pass).
  int frameBegun = 0;
  int readbackIndex = 0;
  int backgroundSuppressed = 0;
  Texture* background = nullptr;  // the background picture, when loaded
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
  void (*setFillClipRows)(int top, int bottom) = nullptr;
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
// width and height: the new client size (0 while minimised).
int ResizeWindow(int width, int height);
void ReportScreenSize(const char* text);
void ApplyTextureFilter();
void ApplyWindowStyle();
int BeginDeviceFrame();
void EndFrame();
void ReleaseGraphicsResources();
bool IsWindowed();
int SelectedModeIndex();
int DeviceMultisample();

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
