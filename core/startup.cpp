#include "core/startup.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/window.h"

namespace kvz {
int RunProgram(int argc, char** argv) {
  std::string err;
  platform::WindowDesc d;
  if (!platform::CreateMainWindow(d, &err)) {
    std::fprintf(stderr, "Could not create window: %s\n", err.c_str());
    return 1;
  }
  platform::DestroyMainWindow();
  return 0;
}
}  // namespace kvz
