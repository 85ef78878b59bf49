/*
 * Passes clipboard text, the edit area and the end of a composition to SDL. Each call checks for
 * the video subsystem afresh, so the clipboard moves from the private text to the desktop's once
 * video starts.
 */
#include "platform/textinput.h"

#include <SDL2/SDL.h>

namespace kvz::platform {
namespace {
std::string g_ownClipboard;

bool HaveVideo() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }
}  // namespace

bool SetClipboardUtf8(const std::string& text) {
  if (!HaveVideo()) {
    g_ownClipboard = text;
    return true;
  }
  return SDL_SetClipboardText(text.c_str()) == 0;
}

std::string GetClipboardUtf8() {
  if (!HaveVideo()) return g_ownClipboard;
  char* t = SDL_GetClipboardText();
  std::string s = t ? t : "";
  // SDL hands over a copy that the caller must free.
  SDL_free(t);
  return s;
}

void SetTextInputArea(int x, int y, int width, int height) {
  if (!HaveVideo()) return;
  SDL_Rect r{x, y, width, height};
  SDL_SetTextInputRect(&r);
}

void ClearComposition() {
  if (HaveVideo()) SDL_ClearComposition();
}

}  // namespace kvz::platform
