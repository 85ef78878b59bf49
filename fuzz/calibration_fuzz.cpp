// Feeds arbitrary bytes to the calibration file reader; every accepted range must read as a value
// within -1..1 once an axis moves inside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "devices/controllers.h"

using namespace kvz;

namespace {
int Run(const uint8_t* data, size_t size) {
  SetMessageSink([](const char*, int) {});
  std::FILE* f = std::fopen(kCalibrationFile, "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  g_controlState = ControlState{};
  ReadCalibrationFile();
  for (ControllerAxis& a : g_controlState.axes) {
    if (a.minimum > a.maximum) std::abort();  // a backwards range is never accepted
    a.Update(0);
    const float v = a.Value();
    if (g_controlState.calibrationLocked && (v < -1.0f || v > 1.0f)) std::abort();
  }
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes its fixed path inside the program folder: a folder of our own, entered for the
  // call only (the fuzzer reads its corpus relative to where it was started).
  static const std::string dir = [] {
    const std::string d = "/tmp/kvz_calibration_fuzz_" + std::to_string(::getpid());
    ::mkdir(d.c_str(), 0700);
    ::mkdir((d + "/data").c_str(), 0700);
    ::mkdir((d + "/data/misc").c_str(), 0700);
    return d;
  }();
  const int home = ::open(".", O_RDONLY | O_DIRECTORY);
  if (home < 0) return 0;
  if (::chdir(dir.c_str()) != 0) {
    ::close(home);
    return 0;
  }
  const int result = Run(data, size);
  if (::fchdir(home) != 0) std::abort();
  ::close(home);
  return result;
}
