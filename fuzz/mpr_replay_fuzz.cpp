// Feeds arbitrary bytes to the multiplayer replay reader as a file of the replay folder: the header,
// the session state blocks and every packet of the stream. A damaged replay must be refused, never
// crash, hang or read what the file does not hold.
#include <cstdint>

#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "race/replay_services.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    fuzz::EnterScratch();
    std::filesystem::create_directories("data/mpr");
    SetMessageSink([](const char*, int) {});
    ready = true;
  }
  if (!fuzz::WriteScratch("data/mpr/fuzz.mpr", data, size)) return 0;
  ReplayInfo info;
  ReadMprInfo("fuzz", &info);
  int32_t length = 0;
  ScanMprReplay("fuzz", &length);
  return 0;
}
