#pragma once
// Small owned containers embedded in world, path, object and car records.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvz {

class DataFile;

struct IdEntry {
  int16_t id;
  uint8_t mask;   // 255 when made
  uint8_t spare;  // 0 when made
};
inline constexpr size_t kIdEntryBytes = 4;

// A counted array of 16-bit ids, each with a bit mask.
struct IdList {
  int32_t count = 0;
  std::unique_ptr<IdEntry[]> entries;

  static void InitEntry(IdEntry& e, int16_t id);
  void Clear();
  void Free() { Clear(); }
  // Only a list that already has entries grows; an empty list stays empty.
  void Append(int16_t id);
  void Remove(int16_t id);
  void SwapIds(int16_t a, int16_t b);
  void MirrorMasks();
  // Count, then count entries of 4 bytes. A count that is negative or larger than the bytes left
  // refuses the list (false, list empty).
  bool Read(const uint8_t* data, size_t size, size_t* pos);
  bool Read(DataFile& file);
};

// Two words and two owned buffers, used by the track path loader.
struct BufferPair {
  uint32_t first = 0, second = 0;
  std::unique_ptr<uint8_t[]> bufferA, bufferB;

  void Init();
  void Free();
};

// A width x height grid of 16-byte cells, row by row.
struct CellGrid {
  static constexpr size_t kCellBytes = 16;
  uint16_t width = 0, height = 0;
  std::unique_ptr<uint8_t[]> cells;

  void Init();
  size_t ByteSize() const { return static_cast<size_t>(width) * height * kCellBytes; }
  // Width and height (u16 each), then the cells; a grid larger than the bytes left is refused.
  bool Read(const uint8_t* data, size_t size, size_t* pos);
  bool Read(DataFile& file);
};

}  // namespace kvz
