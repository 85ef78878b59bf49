#include "platform/msgbox.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

namespace kvz::platform {
void ShowMessageBox(MessageBoxKind kind, const char* caption, const char* text) {
  const char* off = std::getenv("KVZ_NO_MSGBOX");
  if (off && std::strcmp(off, "0") != 0) return;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
  Uint32 flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                 : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                   : SDL_MESSAGEBOX_INFORMATION;
  SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "",
                           static_cast<SDL_Window*>(nullptr));
}
}  // namespace kvz::platform
