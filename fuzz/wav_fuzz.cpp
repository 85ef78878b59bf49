// Feeds arbitrary bytes to the WAV reader in each of its modes. A file is refused with one message or
// read whole; the reader never crashes, hangs or allocates what the file cannot hold.
#include <cstdint>
#include <cstdio>
#include <string>

#include "devices/wav_file.h"
#include "devices/wave.h"
#include "fuzz/fuzz_file.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = fuzz::WriteInput(".wav", data, size);
  if (name.empty()) return 0;
  for (int mode = 0; mode < 4; ++mode) {
    WavData out;
    if (ParseWavFile(nullptr, name, mode & 1, kMaxWaveSamples, mode & 2, &out) &&
        out.count != int32_t(out.values.size()))
      __builtin_trap();
  }
  Wave w;
  LoadWaveFile(w, nullptr, name, 32768, true);
  return 0;
}
