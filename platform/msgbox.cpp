/*
 * Shows SDL message boxes, after first checking the environment for a desktop to show them on;
 * without one, questions answer no and messages do nothing.
 */
#include "platform/msgbox.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

namespace kvz::platform {
namespace {
// Boxes need a desktop; scripted and headless runs have none.
bool CanShowBox() {
  const char* off = std::getenv("KVZ_NO_MSGBOX");
  // Unset and "0" leave boxes on; any other value, even an empty one, turns them off.
  if (off && std::strcmp(off, "0") != 0) return false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return false;
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}
}  // namespace

bool AskYesNo(const char* caption, const char* text) {
  if (!CanShowBox()) return false;
  // Escape picks No and Return picks Yes; the numbers are the ids that come back in pressed.
  const SDL_MessageBoxButtonData buttons[2] = {
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
  };
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_WARNING;
  box.title = caption ? caption : "";
  box.message = text ? text : "";
  box.numbuttons = 2;
  box.buttons = buttons;
  int pressed = 0;
  // Closing the box without a button leaves an id other than 1, which counts as no.
  return SDL_ShowMessageBox(&box, &pressed) == 0 && pressed == 1;
}

void ShowMessageBox(MessageBoxKind kind, const char* caption, const char* text) {
  if (!CanShowBox()) return;
  Uint32 flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                 : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                   : SDL_MESSAGEBOX_INFORMATION;
  SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "",
                           static_cast<SDL_Window*>(nullptr));
}
}  // namespace kvz::platform
