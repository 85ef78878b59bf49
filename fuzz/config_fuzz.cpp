// Feeds arbitrary bytes to the two key-value settings readers as their files: the settings file
// "cfg.txt" and the graphics card file. Every value must end inside its clamp range or at its
// default; crashes and sanitizer reports are the failures.
#include <cstdint>

#include "core/config.h"
#include "fuzz/fuzz_scratch.h"
#include "render/card_config.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratch();
  g_configFileName = "cfg.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::WriteScratch("cfg.txt", data, size)) return 0;
  ReadConfig();
  ReadCardConfig("cfg.txt");
  if (g_cardConfig.adapterSelect < 0 || g_cardConfig.adapterSelect > 7 || g_cardConfig.zbdSelect < -1 ||
      g_cardConfig.zbdSelect > 3 || g_cardConfig.simpleTrack < 0 || g_cardConfig.simpleTrack > 2)
    __builtin_trap();
  return 0;
}
