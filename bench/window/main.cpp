// bench/window [--size WxH] [--fullscreen]: a plain SDL window with an OpenGL 3.3 core context that presents
// one cleared frame and ends at once, the yardstick that bench/startup is timed against (run both
// whole, side by side, with the same size and the same video driver).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bare_window.h"

int main(int argc, char** argv) {
  int width = 1024, height = 768;
  bool fullscreen = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 8 || height < 8) {
        std::fprintf(stderr, "window: --size WxH\n");
        return 1;
      }
    } else if (std::strcmp(argv[i], "--fullscreen") == 0) {
      fullscreen = true;
    }
  }
  std::string error;
  if (!kvz::platform::PresentBareWindowFrame(width, height, fullscreen, &error)) {
    std::fprintf(stderr, "window: %s\n", error.c_str());
    return 1;
  }
  // As bench/startup ends at its first frame: no teardown is timed on either side.
  std::fflush(stdout);
  std::_Exit(0);
}
