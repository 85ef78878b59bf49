// Feeds arbitrary bytes to the engine file reader (header, old formats, wave chunks, settings) and
// runs the engine model on whatever was accepted. A reader must refuse with a message, never crash,
// hang or allocate what the file cannot hold.
#include <cstdint>

#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "vehicle/engine.h"
#include "vehicle/engine_file.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = fuzz::ScratchFolder() + "/input.eng";
  SetMessageSink([](const char*, int) {});
  if (!fuzz::WriteScratch(name, data, size)) return 0;
  Engine header, sound;
  SetEngineBaseDefaults(header);
  SetEngineBaseDefaults(sound);
  if (LoadEngine(&header, name, 1, &sound) && ComputeEngineConstants(header, *EngineClassRowOf(1))) {
    StartEngine(header);
    header.throttle = 1.0f;
    for (int i = 0; i < 50; ++i) {
      ClutchStep(header);
      EngineStep(header, 0.002f, nullptr, nullptr);
    }
    char a[64], b[64], c[64];
    FormatEngineText(header, a, b, c);
  }
  return 0;
}
