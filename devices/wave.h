#pragma once
// A recorded sound of an engine: 16-bit sample values held as floats (not normalised), 44,100 Hz.
// Engine files carry eight of them as wave chunks.
#include <cstdint>
#include <vector>

namespace kvz {

class DataFile;

// Largest sample count a chunk or a WAV file may hold; larger counts from a file are refused.
constexpr int32_t kMaxWaveSamples = 1048576;

struct Wave {
  uint8_t kind = 0;
  int32_t count = 0;
  std::vector<float> samples;  // count values, owned

  // Frees the samples; with clear also resets kind and count.
  void Free(bool clear);
  void Set(const float* data, int32_t n);
  // Chunk: old entry count 0, reserved 0, type 3, kind, int32 count, count floats.
  void Write(DataFile& file) const;
  // 1, or 0 after "Could not read wave" (unknown chunk type, bad count or a truncated chunk).
  int Read(DataFile& file);
};

}  // namespace kvz
