/*
 * Asks SDL for each display's name, desktop mode and full-screen modes and repacks them as plain
 * structs with the renderer's format codes. Both queries need a working video driver first and
 * give an empty list or false without one.
 */
#include "platform/display_modes.h"

#include <SDL2/SDL.h>

#include "platform/window.h"

namespace kvz::platform {
namespace {

uint32_t FormatCode(Uint32 sdlFormat) {
  switch (sdlFormat) {
    case SDL_PIXELFORMAT_RGB565: return 23;
    case SDL_PIXELFORMAT_RGB555:
    case SDL_PIXELFORMAT_ARGB1555: return 24;
    // Formats without a case here, the 32-bit ones included, are reported as 22.
    default: return 22;
  }
}

RawDisplayMode FromSdl(const SDL_DisplayMode& m) {
  RawDisplayMode r;
  r.width = m.w;
  r.height = m.h;
  r.refresh = m.refresh_rate;
  r.format = FormatCode(m.format);
  return r;
}

}  // namespace

std::vector<RawAdapter> ListDisplayAdapters() {
  std::vector<RawAdapter> out;
  if (!VideoAvailable()) return out;
  const int displays = SDL_GetNumVideoDisplays();
  const char* driver = SDL_GetCurrentVideoDriver();
  for (int d = 0; d < displays; ++d) {
    RawAdapter a;
    const char* name = SDL_GetDisplayName(d);
    a.description = name ? name : "Display";
    a.driver = driver ? driver : "";
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(d, &m) == 0) a.desktop = FromSdl(m);
    const int n = SDL_GetNumDisplayModes(d);
    for (int i = 0; i < n; ++i) {
      // Modes that SDL cannot describe or that have no area are left out.
      if (SDL_GetDisplayMode(d, i, &m) == 0 && m.w > 0 && m.h > 0) a.modes.push_back(FromSdl(m));
    }
    // Some drivers (the off-screen one among them) list no modes: the desktop mode is one.
    if (a.modes.empty() && a.desktop.width > 0) a.modes.push_back(a.desktop);
    out.push_back(a);
  }
  return out;
}

bool GetDesktopSize(int adapter, int* width, int* height) {
  if (!VideoAvailable()) return false;
  SDL_Rect r{};
  // The usable bounds leave out task bars and docks; the full bounds are tried only when that
  // query fails.
  if (SDL_GetDisplayUsableBounds(adapter, &r) != 0 && SDL_GetDisplayBounds(adapter, &r) != 0) return false;
  *width = r.w;
  *height = r.h;
  return true;
}

}  // namespace kvz::platform
