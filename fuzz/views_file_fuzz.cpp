// Feeds arbitrary bytes to the screen layout views file, then lays out windows of several shapes with
// what it accepted: every count, width and angle must be within its range, and nothing a number.
#include <cmath>

#include "core/services.h"
#include "fuzz/program_folder.h"
#include "render/screen_layout.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunInProgramFolder("views", "data/misc/views.bin", data, size, [] {
    ReadViewsFile();
    for (const ScreenLayout& l : g_screenLayouts) {
      if (l.leftCount < 0 || l.leftCount > 5 || l.rightCount < 0 || l.rightCount > 5) __builtin_trap();
      if (l.mainWidth < 1024 || l.mainWidth > 4096 || l.sideWidth < 1024 || l.sideWidth > 4096) __builtin_trap();
      if (!(l.bezel >= 0.0f && l.bezel <= 20.0f) || !(std::fabs(l.viewOffset) <= 0.75f)) __builtin_trap();
      if (!std::isfinite(l.fieldOfView) || !std::isfinite(l.screenAngle)) __builtin_trap();
    }
    for (int w : {800, 1920, 5760}) UpdateScreenLayoutFor(w, 600);
    WriteViewsFile();
  });
}
