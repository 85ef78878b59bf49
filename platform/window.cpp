/*
 * Owns the program's one window and its GL context, held in two file-level pointers that are both
 * set or both null between calls. CreateMainWindow starts SDL video if needed, sets the context
 * attributes, then makes the window and the context in that order. Most later calls do nothing
 * without a window.
 */
#include "platform/window.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

namespace kvz::platform {
namespace {
SDL_Window* g_window = nullptr;
SDL_GLContext g_context = nullptr;

// Video stays started after this succeeds, even if the caller only wanted to ask about the
// desktop; DestroyMainWindow does not stop it either.
bool InitVideo(std::string* error) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  return true;
}
}  // namespace

bool VideoAvailable() {
  std::string ignored;
  return InitVideo(&ignored);
}

bool GetDesktopSize(int* width, int* height) {
  std::string ignored;
  if (!InitVideo(&ignored)) return false;
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return false;
  *width = mode.w;
  *height = mode.h;
  return true;
}

void SetContextAttributes(int multisample) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisample > 0 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisample);
}

bool CreateMainWindow(const WindowDesc& desc, std::string* error) {
  if (g_window) return true;
  if (!InitVideo(error)) return false;
  // SDL reads the attributes while it makes the window and the context, so setting them later
  // would have no effect on either.
  SetContextAttributes(desc.multisample);
  Uint32 flags = SDL_WINDOW_OPENGL;
  if (desc.hidden) flags |= SDL_WINDOW_HIDDEN;
  if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
  g_window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              desc.width, desc.height, flags);
  if (!g_window) {
    if (error) *error = SDL_GetError();
    return false;
  }
  g_context = SDL_GL_CreateContext(g_window);
  if (!g_context) {
    if (error) *error = SDL_GetError();
    // Without this the next call would find g_window set and report success with no context behind
    // it.
    SDL_DestroyWindow(g_window);
    g_window = nullptr;
    return false;
  }
  SDL_GL_MakeCurrent(g_window, g_context);
  // Swaps do not wait for the display's refresh, so SwapMainWindow does not pace the frame loop.
  SDL_GL_SetSwapInterval(0);
  return true;
}

void DestroyMainWindow() {
  // The context goes before the window it was made for; clearing both pointers lets
  // CreateMainWindow start again.
  if (g_context) SDL_GL_DeleteContext(g_context);
  if (g_window) SDL_DestroyWindow(g_window);
  g_context = nullptr;
  g_window = nullptr;
}

bool HasMainWindow() { return g_window != nullptr; }

void GetWindowSize(int* width, int* height) {
  int w = 0, h = 0;
  if (g_window) SDL_GL_GetDrawableSize(g_window, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void SetWindowTitle(const std::string& title) {
  if (g_window) SDL_SetWindowTitle(g_window, title.c_str());
}

bool SetWindowMode(int width, int height, bool fullscreen) {
  if (!g_window) return false;
  // Asking again for what the window already is makes the window system do it over, and SDL wait for
  // it to say so (a tenth of a second for a full-screen window).
  const bool isFullscreen = (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) == SDL_WINDOW_FULLSCREEN;
  int w = 0, h = 0;
  SDL_GetWindowSize(g_window, &w, &h);
  if (isFullscreen == fullscreen && w == width && h == height) return true;
  // Full screen is left first, so that the new size applies to an ordinary window.
  if (!fullscreen) SDL_SetWindowFullscreen(g_window, 0);
  SDL_SetWindowSize(g_window, width, height);
  if (fullscreen) {
    SDL_DisplayMode mode{};
    mode.w = width;
    mode.h = height;
    // The display mode has to be chosen before the switch to full screen, which uses it. Its
    // format and refresh rate stay 0, leaving them to SDL.
    SDL_SetWindowDisplayMode(g_window, &mode);
    if (SDL_SetWindowFullscreen(g_window, SDL_WINDOW_FULLSCREEN) != 0) return false;
  }
  return true;
}

void SwapMainWindow() {
  if (g_window) SDL_GL_SwapWindow(g_window);
}

void SetMouseClip(bool clipped) {
  if (g_window) SDL_SetWindowGrab(g_window, clipped ? SDL_TRUE : SDL_FALSE);
}

void ShowMouseCursor(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

void WarpMouse(int x, int y) {
  if (g_window) SDL_WarpMouseInWindow(g_window, x, y);
}

void* GetNativeWindow() { return g_window; }

}  // namespace kvz::platform
