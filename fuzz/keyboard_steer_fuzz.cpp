// Feeds arbitrary bytes to the keyboard-steering file reader; what it accepts is within the ranges
// it promises and never not a number.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "devices/keyboard_steer.h"

using namespace kvz;

namespace {
int Run(const uint8_t* data, size_t size) {
  SetMessageSink([](const char*, int) {});
  std::FILE* f = std::fopen("data/misc/fuzz.kbs", "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (ReadKeyboardSteerFile("fuzz") != 1) return 0;
  if (!(g_thrBrkRate >= 2.0f && g_thrBrkRate <= 10.0f)) std::abort();
  if (!(g_kbLimitMul >= 0.4f && g_kbLimitMul <= 1.2f)) std::abort();
  if (!std::isfinite(g_kbSteerRate) || !std::isfinite(g_speedSteerReductionKb)) std::abort();
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes its fixed path inside the program folder: a folder of our own, entered for the
  // call only (the fuzzer reads its corpus relative to where it was started).
  static const std::string dir = [] {
    const std::string d = "/tmp/kvz_kbs_fuzz_" + std::to_string(::getpid());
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
