// Feeds arbitrary bytes to the single-player replay reader as a file of the replay folder: the header,
// the entrant records, the layout body and every packet of the stream. A damaged replay must be refused
// with a message, never crash, hang or allocate what the file cannot hold.
#include <cstdint>

#include "core/crc32.h"
#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "race/replay_services.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    BuildCrcTable();
    fuzz::EnterScratch();
    std::filesystem::create_directories("data/spr");
    SetMessageSink([](const char*, int) {});
    ready = true;
  }
  if (!fuzz::WriteScratch("data/spr/fuzz.spr", data, size)) return 0;
  ReplayInfo info;
  ReadSprInfo("fuzz", &info);
  int32_t length = 0;
  ScanSprReplay("fuzz", &length);
  return 0;
}
