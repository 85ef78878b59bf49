#pragma once
// The rim's spoke outline, spoke records and coloured material entries, read from a vehicle definition.
#include <array>
#include <cstdint>
#include <vector>

namespace kvz {

class DataFile;

struct RimMaterial {
  uint8_t bytes[16];  // colour, then a name with the colour rule letter and slot digit
};

struct SpokeRecord {
  int32_t v[4];
};

struct RimDesign {
  std::vector<std::array<float, 2>> outline;  // (x, y) points
  uint8_t spokeCount = 0;
  uint8_t flags = 0;  // bit 0: the rim uses its own materials
  uint8_t extra[2] = {0, 0};
  std::vector<SpokeRecord> spokes;
  uint16_t materialWidth = 0;  // at most 1 once read
  uint16_t materialHeight = 0;
  std::vector<RimMaterial> materials;

  RimDesign() { Clear(); }
  void Clear();
  // False (design cleared) for a short stream, counts larger than the stream or spoke indices that
  // name no outline point.
  bool Read(DataFile& f, int version);
  void Write(DataFile& f) const;
};

void ReadSpokeRecord(SpokeRecord& r, DataFile& f);

}  // namespace kvz
