/*
 * Owns a wave's samples and moves them to and from the chunk format of the data files. Writing
 * emits type 3 only, while reading also takes types 0 to 2, which leave the wave empty but set its
 * kind.
 */
#include "devices/wave.h"

#include "core/datafile.h"
#include "core/log.h"

namespace kvz {

namespace {
constexpr int kWaveMessageError = 9;  // the error entry of the named message colours
}  // namespace

void Wave::Free(bool clear) {
  samples.clear();
  samples.shrink_to_fit();
  count = 0;
  if (clear) kind = 0;
}

// data must not point into samples, because assign requires a source outside the vector. A
// negative n empties the wave.
void Wave::Set(const float* data, int32_t n) {
  if (n < 0) n = 0;
  samples.assign(data, data + n);
  count = n;
}

void Wave::Write(DataFile& file) const {
  file.WriteByte(0);
  file.WriteByte(0);
  file.WriteByte(3);
  file.WriteByte(kind);
  const int32_t n = int32_t(samples.size()) < count ? int32_t(samples.size()) : count;
  file.WriteInt(n);
  for (int32_t i = 0; i < n; ++i) file.WriteFloat(samples[size_t(i)]);
}

int Wave::Read(DataFile& file) {
  const int entries = file.ReadByte();
  file.ReadByte();
  const int type = file.ReadByte();
  const int newKind = file.ReadByte();
  bool ok = !file.Failed();
  if (ok && (type == 0 || type == 1)) {
    // Older chunks: entries of 4 or 2 floats, skipped; the wave stays empty.
    const size_t bytes = size_t(entries) * (type == 0 ? 16u : 8u);
    // Ten entries of type 0 need 160 bytes, which are read as 40 floats.
    ok = bytes <= file.BytesLeft();
    for (size_t i = 0; ok && i < bytes / 4; ++i) file.ReadFloat();
    if (ok) {
      Free(false);
      kind = uint8_t(newKind);
    }
  } else if (ok && type == 2) {
    Free(false);
    kind = uint8_t(newKind);
  } else if (ok && type == 3) {
    const int32_t n = file.ReadInt();
    // The count comes from the file: refuse what cannot be there before allocating.
    ok = !file.Failed() && n >= 0 && n <= kMaxWaveSamples && size_t(n) <= file.BytesLeft() / 4;
    if (ok) {
      // Read into a local vector and swapped in at the end, so a failed type 3 read keeps the old
      // samples.
      std::vector<float> data(static_cast<size_t>(n));
      for (float& f : data) f = file.ReadFloat();
      ok = !file.Failed();
      if (ok) {
        samples.swap(data);
        count = n;
        kind = uint8_t(newKind);
      }
    }
  } else {
    ok = false;
  }
  if (!ok || file.Failed()) {
    AddMessage("Could not read wave", kWaveMessageError);
    return 0;
  }
  return 1;
}

}  // namespace kvz
