// Feeds arbitrary bytes to the setup file reader (old and new setup layouts). A refused file leaves
// the setup as it was and says so; crashes and sanitizer reports are the failures.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "vehicle/setup.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = fuzz::ScratchFolder() + "/input.set";
  SetMessageSink([](const char*, int) {});
  if (!fuzz::WriteScratch(name, data, size)) return 0;
  CarSetup s;
  LoadSetupFile(s, name.c_str());
  return 0;
}
