// Feeds arbitrary bytes to the controller file reader, then uses every binding it accepted: each
// button, key and axis must index its table safely.
#include "devices/controls.h"
#include "fuzz/program_folder.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunInProgramFolder("controller", "data/misc/DEFAULT.con", data, size, [] {
    SetDefaultBindings();
    g_controlState = ControlState{};
    g_controlState.inputState = 1;  // open with no devices: the outputs are computed
    ReadControllerFile();
    for (int n = 0; n < kControlCount; ++n) IsControlDown(n, 1);
    for (const AxisBinding& b : g_axisBindings) ReadAxis(b.axis);
    PollControllers();
    WriteControllerFile();
  });
}
