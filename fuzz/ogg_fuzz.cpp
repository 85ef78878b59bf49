// Feeds arbitrary bytes to the music stream as one piece: the headers are read and every sample
// decoded. A damaged stream ends quietly; nothing is written outside the frames handed out.
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "devices/music.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetMessageSink([](const char*, int) {});
  const std::vector<uint8_t> piece(data, data + size);
  OggStream s;
  s.SetGain(20.0f);
  int consumed = 0;
  s.Open(piece.data(), int(piece.size()), &consumed);
  std::vector<int16_t> frames(2 * kMaxDecodeFrames);
  // Each step takes bytes, a packet or samples; a bound keeps a hostile stream from spinning.
  for (int steps = 0; s.ready && steps < 200000; ++steps) {
    const int bytes = s.Decode(piece.data(), int(piece.size()), &consumed, frames.data(), 1500);
    if (bytes < 0 || bytes > 1500 * 4 || consumed > int(piece.size())) __builtin_trap();
  }
  s.Close();
  return 0;
}
