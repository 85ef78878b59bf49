/*
 * Brings up SDL video, a window and its GL context in turn, then clears and swaps one frame; a
 * failing step leaves SDL's error text in *error and ends the attempt.
 */
#include "platform/bare_window.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "platform/window.h"

namespace kvz::platform {

bool PresentBareWindowFrame(int width, int height, bool fullscreen, std::string* error) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *error = SDL_GetError();
    return false;
  }
  SetContextAttributes(0);
  const Uint32 flags = SDL_WINDOW_OPENGL | (fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
  SDL_Window* window =
      SDL_CreateWindow("Vantor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window) {
    *error = SDL_GetError();
    return false;
  }
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    *error = SDL_GetError();
    return false;
  }
  // Interval 0 keeps the swap from waiting for the vertical retrace.
  SDL_GL_SetSwapInterval(0);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
  return true;
}

}  // namespace kvz::platform
