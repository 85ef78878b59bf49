// Feeds arbitrary bytes to the language reader as a language file, and to the reader of its display
// name for the options screen. A loaded language leaves every text slot on a terminated text that
// takes the same printf arguments as its English default; crashes and sanitizer reports are the
// failures.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/fileutil.h"
#include "core/log.h"
#include "core/uitext.h"
#include "fuzz/fuzz_scratch.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratch();
  MakeFolder("data/language");
  SetMessageSink([](const char*, int) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::WriteScratch("data/language/Fuzz.txt", data, size)) return 0;
  ResetTexts();
  if (LoadLanguage("Fuzz", true)) {
    for (int i = 0; i < kUiTextCount; ++i) {
      const char* text = g_uiTextSlots[i];
      if (!text || std::strlen(text) >= g_uiTexts[i].limit || !SameFormatArguments(g_uiTexts[i].english, text))
        __builtin_trap();
    }
  }
  std::string name;
  GetLanguageDisplayName("Fuzz", &name);
  ResetTexts();
  return 0;
}
