#pragma once
// Display adapters and their full-screen modes as the video system reports them.
#include <cstdint>
#include <string>
#include <vector>

namespace kvz::platform {

struct RawDisplayMode {
  int width = 0;
  int height = 0;
  int refresh = 0;      // Hz, 0 unknown
  uint32_t format = 0;  // the renderer's format code: 22 X8R8G8B8, 23 R5G6B5, 24 X1R5G5B5
};

struct RawAdapter {
  std::string description;
  std::string driver;
  RawDisplayMode desktop;
  std::vector<RawDisplayMode> modes;  // in the order the video system lists them
};

// Every display; empty when no video driver can be opened.
std::vector<RawAdapter> ListDisplayAdapters();
// Usable desktop area of a display (the whole screen when the system gives no work area).
bool GetDesktopSize(int adapter, int* width, int* height);

}  // namespace kvz::platform
