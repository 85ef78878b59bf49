// Feeds arbitrary bytes to the custom view reader: what it takes is within the ranges the view
// settings offer, every float a number.
#include <cmath>
#include <cstdlib>

#include "fuzz/program_folder.h"
#include "race/custom_view.h"

using namespace kvz;

namespace {

bool Within(float v, float low, float high) { return std::isfinite(v) && v >= low && v <= high; }

// Runs once per input. The record is reset first, so that no value from the previous input reaches
// the checks, and they run however the load ended.
void LoadAndCheckView() {
  g_customView = CustomView{};
  LoadCustomView("FUZ");
  const CustomView& v = g_customView;
  if (v.type < 0 || v.type > 2 || v.clocksMode < 0 || v.clocksMode > 3 || v.driverAndWheel < 0 ||
      v.driverAndWheel > 2 || v.mirrorMode < 0 || v.mirrorMode > 3 || v.accelerationShift < 0 ||
      v.accelerationShift > 1 || v.lookFunction < 0 || v.lookFunction > 3)
    std::abort();
  if (!Within(v.fieldOfView, 1.0f, 179.0f) || !Within(v.wideFieldOfView, 1.0f, 179.0f)) std::abort();
  if (!Within(v.customOffset[0], -2.0f, 2.0f) || !Within(v.customOffset[1], -3.0f, 3.0f) ||
      !Within(v.customOffset[2], -0.6f, 0.6f))
    std::abort();
  // Unlike customOffset, which has its own limit for each axis, these share one bound of 3.2
  // either way.
  const float rest[] = {v.customPitch, v.customRotation, v.customMirrorOffset[0], v.customMirrorOffset[1],
                        v.cockpitOffset[0], v.cockpitOffset[1], v.cockpitOffset[2], v.cockpitPitch,
                        v.cockpitRotation, v.cockpitMirrorOffset[0], v.cockpitMirrorOffset[1]};
  for (float x : rest)
    if (!Within(x, -3.2f, 3.2f)) std::abort();
  g_customView.changed = 0;  // never written back
}

}  // namespace

// The file stem here must match the name LoadAndCheckView passes, or the checks would not see the
// fuzzer's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunInProgramFolder("cvw", "data/views/FUZ.cvw", data, size, LoadAndCheckView);
}
