#pragma once
// The main window and its GL context. SDL and GL stay inside platform/; callers see plain records.
#include <cstdint>
#include <string>

namespace kvz::platform {

struct WindowDesc {
  std::string title = "Vantor";
  int width = 1024;
  int height = 768;
  bool fullscreen = false;
  bool hidden = false;      // no visible window (tests, invisible host)
  bool resizable = true;
  int multisample = 0;
};

// The context the main window asks for (OpenGL 3.3 core, double-buffered, 24-bit depth, 8-bit stencil),
// set before a window is made.
void SetContextAttributes(int multisample);
// Creates the window with an OpenGL 3.3 core context made current; false and a reason on failure.
bool CreateMainWindow(const WindowDesc& desc, std::string* error);
void DestroyMainWindow();
bool HasMainWindow();
void GetWindowSize(int* width, int* height);        // drawable size in pixels
void SetWindowTitle(const std::string& title);
bool SetWindowMode(int width, int height, bool fullscreen);
void SwapMainWindow();
void* GetNativeWindow();                             // SDL_Window*, for other platform code only

// Confines the mouse to the main window, or frees it.
void SetMouseClip(bool clipped);
void ShowMouseCursor(bool shown);
// Moves the mouse cursor to a point of the main window's client area.
void WarpMouse(int x, int y);

// Size of the desktop (the first display's current mode); false when there is none.
bool GetDesktopSize(int* width, int* height);

// True when SDL could open a video driver at all (a display, or the offscreen driver).
bool VideoAvailable();

}  // namespace kvz::platform
