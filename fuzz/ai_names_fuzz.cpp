// Feeds arbitrary bytes to the AI name table and function-key message readers (both "QJAINM" files of
// several versions). A reader must keep its table whole, never crash or read past the file.
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "world/ai_names.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = fuzz::WriteInput(".nam", data, size);
  if (name.empty()) return 0;
  ReadAiNamesFrom(name);
  LoadFKeyMessagesFrom(name);
  for (const AiName& n : g_aiNames)
    if (n.name[sizeof n.name - 1] || n.plate[sizeof n.plate - 1]) __builtin_trap();
  for (int i = 0; i < kFunctionKeyMessages; ++i)
    if (g_functionKeyMessages[i][kFunctionKeyBytes - 1]) __builtin_trap();
  std::remove(name.c_str());
  return 0;
}
