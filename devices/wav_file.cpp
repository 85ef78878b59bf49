/*
 * Turns WAV bytes into 16-bit values and back. Reading checks the fixed header, walks the chunks
 * to the data, works out how many values the caller will get, and only then allocates, mixes two
 * channels into one and doubles 22,050 Hz material, in that order. Writing builds header and
 * values in one buffer. The wave functions wrap both paths for one-channel float samples.
 */
#include "devices/wav_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/uitext.h"
#include "devices/sound_hooks.h"
#include "devices/wave.h"

namespace kvz {

namespace {

// Built byte by byte, so neither the host's byte order nor alignment matters: 44 AC 00 00 gives
// 0x0000AC44, which is 44100.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Closes the file on every return path of ParseWavFile; unique_ptr skips the deleter for a null
// pointer, so a failed open needs no extra care.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int Refuse(Screen* screen, const char* key, const std::string& path) {
  ReportSoundProblem(screen, Tx(key), path.c_str());
  return 0;
}

// Rounds before clamping, so 40000.0 becomes 32767 instead of wrapping to -25536 in the cast.
int16_t Clamp16(float v) {
  const int32_t i = RoundAway(v);
  return int16_t(i > 32767 ? 32767 : (i < -32768 ? -32768 : i));
}

}  // namespace

void BuildWavHeader(uint8_t header[kWavHeaderBytes], int32_t frames, int channels) {
  const uint32_t dataSize = uint32_t(frames) * uint32_t(channels) * 2u;
  std::memcpy(header, "RIFF", 4);
  // The size leaves out the first 8 bytes of the file: 441 stereo frames give 1764 data bytes and
  // 1800 here, for a file of 1808.
  Put32(header + 4, 36u + dataSize);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  Put32(header + 16, 16);
  Put16(header + 20, 1);
  Put16(header + 22, uint16_t(channels));
  Put32(header + 24, 44100);
  Put32(header + 28, uint32_t(channels) * 88200u);
  Put16(header + 32, uint16_t(channels * 2));
  Put16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  Put32(header + 40, dataSize);
}

int WriteWavFile(Screen* screen, const std::string& path, int32_t frames, int channels, const int16_t* data) {
  // The RIFF size field must hold 36 + the data size.
  const uint64_t dataSize = uint64_t(frames < 0 ? 0 : frames) * uint64_t(channels) * 2u;
  // The size is computed in 64 bits, so a product too large for the 32-bit header fields is caught
  // here rather than wrapped. Null data is accepted only for zero frames, which gives a file of
  // just the header.
  if (frames < 0 || channels < 1 || channels > 2 || dataSize > 0xFFFFFFFFull - 36u || (frames > 0 && !data))
    return Refuse(screen, "3a_nocrtfil", path);
  std::vector<uint8_t> bytes(kWavHeaderBytes + size_t(dataSize));
  BuildWavHeader(bytes.data(), frames, channels);
  uint8_t* p = bytes.data() + kWavHeaderBytes;
  for (size_t i = 0; i < size_t(frames) * size_t(channels); ++i) Put16(p + 2 * i, uint16_t(data[i]));
  if (!WriteFileAtomic(ResolvePath(path), bytes.data(), bytes.size())) return Refuse(screen, "3a_nocrtfil", path);
  return 1;
}

int ParseWavFile(Screen* screen, const std::string& path, bool mixDown, int32_t maximum, bool loop, WavData* out) {
  File f(std::fopen(ResolvePath(path).c_str(), "rb"));
  if (!f) return Refuse(screen, "3a_cnocolon", path);
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return Refuse(screen, "3g_err_read", path);
  const long length = std::ftell(f.get());
  if (length < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return Refuse(screen, "3g_err_read", path);
  if (length <= 43) return Refuse(screen, "3g_filetoos", path);

  uint8_t h[36];
  if (std::fread(h, 1, sizeof h, f.get()) != sizeof h) return Refuse(screen, "3g_err_read", path);
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 || std::memcmp(h + 12, "fmt ", 4) != 0)
    return Refuse(screen, "3a_filenohc", path);
  // Summed in 64 bits so that a size near the 32-bit limit cannot wrap. The match must be exact,
  // so trailing bytes are refused as well as truncation.
  if (uint64_t(Le32(h + 4)) + 8u != uint64_t(length)) return Refuse(screen, "3g_filecorr", path);
  const uint32_t formatSize = Le32(h + 16);
  if (Le16(h + 20) != 1 || formatSize < 16) return Refuse(screen, "3g_notpcmwv", path);
  const int channels = Le16(h + 22);
  if (channels != 1 && channels != 2) return Refuse(screen, "3g_wv_mo_st", path);
  const uint32_t rate = Le32(h + 24);
  if (rate != 44100 && rate != 22050) return Refuse(screen, "3g_srnotsup", path);
  if (Le16(h + 34) != 16) return Refuse(screen, "3g_wavemb16", path);
  const int blockAlign = Le16(h + 32);
  if (blockAlign != channels * 2) return Refuse(screen, "3g_filecorr", path);

  // Chunks are padded to an even size; the rest of a longer format chunk is skipped with its pad.
  auto skip = [&](uint32_t size) { return std::fseek(f.get(), long(size) + long(size & 1u), SEEK_CUR) == 0; };
  if (formatSize > 16 && !skip(formatSize - 16)) return Refuse(screen, "3g_err_read", path);
  uint32_t dataSize = 0;
  for (;;) {
    uint8_t c[8];
    if (std::fread(c, 1, sizeof c, f.get()) != sizeof c) return Refuse(screen, "3g_err_read", path);
    if (std::memcmp(c, "data", 4) == 0) {
      dataSize = Le32(c + 4);
      break;
    }
    if (!skip(Le32(c + 4))) return Refuse(screen, "3g_err_read", path);
  }

  const bool stereoIn = channels == 2;
  const bool keepStereo = stereoIn && !mixDown;
  // A trailing partial frame is dropped: 10 data bytes of stereo make 2 frames.
  const int64_t frames = int64_t(dataSize) / blockAlign;
  const int64_t values = frames * channels;
  int64_t count = stereoIn && mixDown ? values / 2 : values;
  const int64_t frameValues = keepStereo ? 2 : 1;
  // Doubling 5 mono values gives 9, or 10 with loop; 5 kept stereo frames give 18 or 20 values.
  // The maximum is compared with this final figure.
  if (rate == 22050) count = 2 * count - (loop || count == 0 ? 0 : frameValues);
  if (count > maximum) return Refuse(screen, "3g_wavetool", path);
  if (count <= 0) return 0;
  // The data chunk must lie in the file before anything is allocated for it.
  const long at = std::ftell(f.get());
  if (at < 0 || values * 2 > int64_t(length) - at) return Refuse(screen, "3g_err_read", path);

  std::vector<uint8_t> raw(size_t(values) * 2);
  if (std::fread(raw.data(), 1, raw.size(), f.get()) != raw.size()) return Refuse(screen, "3g_err_read", path);
  std::vector<int16_t> v(static_cast<size_t>(values));
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(Le16(raw.data() + 2 * i));
  if (stereoIn && mixDown) {
    // Mixed in place, as the write index i never passes the read index 2 * i. The sum is 32-bit,
    // so two values of 32767 do not overflow.
    for (size_t i = 0; i < size_t(frames); ++i) v[i] = int16_t((int32_t(v[2 * i]) + int32_t(v[2 * i + 1])) >> 1);
    v.resize(size_t(frames));
  }
  if (rate == 22050) {
    // Each value is followed by the mean of itself and the next value of its channel.
    const size_t step = size_t(frameValues), n = v.size() / step;
    std::vector<int16_t> d;
    d.reserve(size_t(count));
    // Values 10, 20, 40 become 10, 15, 20, 30, 40, and with loop a final 25, the mean of 40 and
    // 10.
    for (size_t i = 0; i < n; ++i) {
      for (size_t c = 0; c < step; ++c) d.push_back(v[i * step + c]);
      if (i + 1 == n && !loop) break;
      const size_t next = i + 1 < n ? i + 1 : 0;
      for (size_t c = 0; c < step; ++c)
        d.push_back(int16_t((int32_t(v[i * step + c]) + int32_t(v[next * step + c])) >> 1));
    }
    v.swap(d);
  }
  // The output is touched only here, so a refused file leaves it as it was. count is in values,
  // not frames.
  out->values.swap(v);
  out->count = int32_t(out->values.size());
  out->stereo = keepStereo;
  return 1;
}

int LoadWaveFile(Wave& wave, Screen* screen, const std::string& path, int32_t maximum, bool loop) {
  WavData data;
  if (!ParseWavFile(screen, path, true, maximum, loop, &data)) return 0;
  std::vector<float> samples(data.values.begin(), data.values.end());
  // The values become floats without scaling; Set replaces samples and count but leaves kind
  // alone.
  wave.Set(samples.data(), data.count);
  return 1;
}

int SaveWaveFile(const Wave& wave, Screen* screen, const std::string& path) {
  // count and samples are separate public fields, so the smaller of the two bounds the loop.
  const int32_t n = int32_t(wave.samples.size()) < wave.count ? int32_t(wave.samples.size()) : wave.count;
  if (n <= 0) return 0;
  std::vector<int16_t> values(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) values[size_t(i)] = Clamp16(wave.samples[size_t(i)]);
  return WriteWavFile(screen, path, n, 1, values.data());
}

}  // namespace kvz
