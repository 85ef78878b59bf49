// Feeds arbitrary bytes to the car colour file reader. A colour file is taken whole or not at all:
// a refused file leaves the record as it was; crashes and sanitizer reports are the failures.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "render/colour.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = fuzz::ScratchFolder() + "/input.col";
  if (!fuzz::WriteScratch(name, data, size)) return 0;
  ColourConfig c;
  std::strcpy(c.name, "before");
  if (!LoadColourConfig(&c, name.c_str()) && std::strcmp(c.name, "before") != 0) __builtin_trap();
  return 0;
}
