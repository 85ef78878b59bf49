// Feeds arbitrary bytes to the controller file reader, then uses every binding it accepted: each
// button, key and axis must index its table safely.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "devices/controls.h"

using namespace kvz;

namespace {
int Run(const uint8_t* data, size_t size) {
  SetMessageSink([](const char*, int) {});
  std::FILE* f = std::fopen("data/misc/DEFAULT.con", "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  SetDefaultBindings();
  g_controlState = ControlState{};
  g_controlState.inputState = 1;  // open with no devices: the outputs are computed
  ReadControllerFile();
  for (int n = 0; n < kControlCount; ++n) IsControlDown(n, 1);
  for (const AxisBinding& b : g_axisBindings) ReadAxis(b.axis);
  PollControllers();
  WriteControllerFile();
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes its fixed path inside the program folder: a folder of our own, entered for the
  // call only (the fuzzer reads its corpus relative to where it was started).
  static const std::string dir = [] {
    const std::string d = "/tmp/kvz_controller_fuzz_" + std::to_string(::getpid());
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
