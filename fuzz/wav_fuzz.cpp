// Feeds arbitrary bytes to the WAV reader in each of its modes. A file is refused with one message or
// read whole; the reader never crashes, hangs or allocates what the file cannot hold.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "devices/wav_file.h"
#include "devices/wave.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = "/tmp/kvz_wav_fuzz_" + std::to_string(::getpid()) + ".wav";
  SetMessageSink([](const char*, int) {});
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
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
