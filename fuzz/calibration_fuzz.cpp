// Feeds arbitrary bytes to the calibration file reader; every accepted range must read as a value
// within -1..1 once an axis moves inside it.
#include "devices/controllers.h"
#include "fuzz/program_folder.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunInProgramFolder("calibration", kCalibrationFile, data, size, [] {
    g_controlState = ControlState{};
    ReadCalibrationFile();
    for (ControllerAxis& a : g_controlState.axes) {
      if (a.minimum > a.maximum) std::abort();  // a backwards range is never accepted
      a.Update(0);
      const float v = a.Value();
      if (g_controlState.calibrationLocked && (v < -1.0f || v > 1.0f)) std::abort();
    }
  });
}
