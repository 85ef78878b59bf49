// Feeds arbitrary bytes to the keyboard-steering file reader; what it accepts is within the ranges
// it promises and never not a number.
#include <cmath>

#include "core/config.h"
#include "devices/keyboard_steer.h"
#include "fuzz/program_folder.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunInProgramFolder("kbs", "data/misc/fuzz.kbs", data, size, [] {
    if (ReadKeyboardSteerFile("fuzz") != 1) return;
    if (!(g_thrBrkRate >= 2.0f && g_thrBrkRate <= 10.0f)) std::abort();
    if (!(g_kbLimitMul >= 0.4f && g_kbLimitMul <= 1.2f)) std::abort();
    if (!std::isfinite(g_kbSteerRate) || !std::isfinite(g_speedSteerReductionKb)) std::abort();
  });
}
