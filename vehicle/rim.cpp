/*
 * Reads a rim design from a vehicle definition, checks it, and writes it back in the same field
 * order. Sizes are tested against the bytes left before memory is reserved, and a failed read ends
 * in an empty design. Read also reorders the outline of some older files, so its spoke indices are
 * tested after that step.
 */
#include "vehicle/rim.h"

#include <cstring>
#include <utility>

#include "core/datafile.h"

namespace kvz {

void RimDesign::Clear() {
  spokeCount = 0;
  flags = 0;
  extra[0] = extra[1] = 0;
  spokes.clear();
  materialWidth = materialHeight = 0;
  materials.clear();
  outline.clear();
}

void ReadSpokeRecord(SpokeRecord& r, DataFile& f) {
  for (int32_t& v : r.v) v = f.ReadShort();
}

bool RimDesign::Read(DataFile& f, int version) {
  Clear();
  const int32_t n = f.ReadInt();
  // Each point takes two floats, 8 bytes, so a corrupt count is refused before the resize.
  if (f.Failed() || n < 0 || uint64_t(n) * 8u > f.BytesLeft()) {
    Clear();
    return false;
  }
  outline.resize(size_t(n));
  for (auto& p : outline) {
    p[0] = f.ReadFloat();
    p[1] = f.ReadFloat();
  }
  const uint16_t w = uint16_t(f.ReadShort());
  const uint16_t h = uint16_t(f.ReadShort());
  const uint64_t cells = uint64_t(w) * h;
  if (f.Failed() || cells * 16u > f.BytesLeft()) {
    Clear();
    return false;
  }
  materials.resize(size_t(cells));
  // The whole w x h block is read to keep the stream in step, then cut down: w = 3, h = 2 reads
  // six entries and keeps the first two.
  for (RimMaterial& m : materials) f.ReadBytes(m.bytes, 16);
  materialWidth = w > 1 ? 1 : w;
  materialHeight = h;
  materials.resize(size_t(materialWidth) * h);  // only the first column is used
  spokeCount = uint8_t(f.ReadByte());
  flags = uint8_t(f.ReadByte());
  extra[0] = uint8_t(f.ReadByte());
  extra[1] = uint8_t(f.ReadByte());
  spokes.resize(spokeCount);
  for (SpokeRecord& r : spokes) ReadSpokeRecord(r, f);
  if (f.Failed()) {
    Clear();
    return false;
  }
  uint32_t firstY;
  // The test is on the bits of y, so -0.0 does not count as zero. Points 0 and 1 trade places with
  // 2 and 3, and the indices follow: 1 becomes 3 and 2 becomes 0, naming the same points as
  // before.
  if (version <= 251 && outline.size() >= 4 &&
      (std::memcpy(&firstY, &outline[0][1], 4), firstY == 0)) {
    std::swap(outline[0], outline[2]);
    std::swap(outline[1], outline[3]);
    for (SpokeRecord& r : spokes)
      for (int i = 0; i < 2; ++i) {
        if (r.v[i] < 2)
          r.v[i] += 2;
        else if (r.v[i] < 4)
          r.v[i] -= 2;
      }
  }
  for (const SpokeRecord& r : spokes)
    for (int i = 0; i < 2; ++i)
      if (r.v[i] < 0 || r.v[i] >= int32_t(outline.size())) {
        Clear();
        return false;
      }
  return true;
}

void RimDesign::Write(DataFile& f) const {
  f.WriteInt(int32_t(outline.size()));
  for (const auto& p : outline) {
    f.WriteFloat(p[0]);
    f.WriteFloat(p[1]);
  }
  f.WriteShort(materialWidth);
  f.WriteShort(materialHeight);
  for (const RimMaterial& m : materials) f.WriteBytes(m.bytes, 16);
  f.WriteByte(uint8_t(spokes.size()));
  f.WriteByte(flags);
  f.WriteByte(extra[0]);
  f.WriteByte(extra[1]);
  for (const SpokeRecord& r : spokes)
    for (int32_t v : r.v) f.WriteShort(v);
}

}  // namespace kvz
