// Feeds arbitrary bytes to the world loader as a world file together with its lighting file (the
// configurations' paths and the objects' lighting records kept apart from the world file): the input
// is the world file's length (4 bytes, little-endian), the world file, then the lighting file. A
// refused pair gives "Track file damaged" or "WLD : MISSING FILE"; crashes, hangs and sanitizer
// reports are the failures.
#include <cstdint>

#include "core/bytes.h"
#include "core/fixed.h"
#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "world/world.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    BuildTrigTables();
    fuzz::EnterScratchWith("data/wld");
    SetMessageSink([](const char*, int) {});
    return true;
  }();
  (void)ready;
  if (size < 4) return 0;
  const size_t worldBytes = GetLe32(data);
  if (worldBytes > size - 4) return 0;
  if (!fuzz::WriteScratch("data/wld/Dozezedov.wld", data + 4, worldBytes) ||
      !fuzz::WriteScratch("data/wld/DO.lgh", data + 4 + worldBytes, size - 4 - worldBytes))
    return 0;
  World w;
  if (!w.Open("Dozezedov", "DO", 0, 0, 1, 0, 0)) return 0;
  int r = kLoadWorking;
  for (int i = 0; r == kLoadWorking && i < 100000; ++i) r = w.LoadStep();
  if (r == kLoadFinished) w.SelectConfiguration(2, 1);
  return 0;
}
