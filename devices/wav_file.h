#pragma once
// 16-bit PCM WAV files: the named sound samples and the engine waves that the tuning panel imports and
// exports. Everything plays at 44,100 Hz; 22,050 Hz files are doubled on reading.
#include <cstdint>
#include <string>
#include <vector>

namespace kvz {

struct Screen;
struct Wave;

constexpr int kWavHeaderBytes = 44;

// What ParseWavFile hands back: 16-bit values (both channels interleaved when stereo).
struct WavData {
  std::vector<int16_t> values;
  int32_t count = 0;
  bool stereo = false;
};

// The 44-byte header of a file of frames x channels 16-bit values at 44,100 Hz.
void BuildWavHeader(uint8_t header[kWavHeaderBytes], int32_t frames, int channels);
// Writes header and values (to a temporary name, then renamed); 0 after "Could not create file :".
int WriteWavFile(Screen* screen, const std::string& path, int32_t frames, int channels, const int16_t* data);
// 1 with the data, or 0 after one message naming the file (a data chunk of no values fails silently).
// mixDown makes one channel of a stereo file; maximum bounds the value count; loop makes the doubling
// of a 22,050 Hz file close the loop back to the first value.
int ParseWavFile(Screen* screen, const std::string& path, bool mixDown, int32_t maximum, bool loop, WavData* out);
// One channel of the file into the wave's samples; on failure the wave stays as it was.
int LoadWaveFile(Wave& wave, Screen* screen, const std::string& path, int32_t maximum, bool loop);
// The samples rounded to 16 bits as a one-channel file; nothing for a wave without samples.
int SaveWaveFile(const Wave& wave, Screen* screen, const std::string& path);

}  // namespace kvz
