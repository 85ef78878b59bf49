/*
 * Loads and edits small id lists and cell grids, taking them from a byte array with a running
 * position or from an open data file. The loaders empty the object first, check the stored size
 * against the bytes left, and set the count or the dimensions last, so a refused load leaves it
 * empty. The file loader for id lists passes its bytes on to the memory loader, while the grid's
 * reads straight into its own buffer.
 */
#include "core/containers.h"

#include <cstring>
#include <vector>

#include "core/datafile.h"

namespace kvz {

namespace {
// The first test keeps size - *pos from wrapping round. On failure neither *pos nor *out changes.
bool Take(const uint8_t* data, size_t size, size_t* pos, size_t n, const uint8_t** out) {
  if (*pos > size || size - *pos < n) return false;
  *out = data + *pos;
  *pos += n;
  return true;
}
}  // namespace

void IdList::InitEntry(IdEntry& e, int16_t id) {
  e.id = id;
  e.mask = 255;
  e.spare = 0;
}

void IdList::Clear() {
  entries.reset();
  count = 0;
}

void IdList::Append(int16_t id) {
  if (count <= 0) return;
  std::unique_ptr<IdEntry[]> grown(new IdEntry[count + 1]);
  for (int32_t i = 0; i < count; ++i) grown[i] = entries[i];
  InitEntry(grown[count], id);
  entries = std::move(grown);
  ++count;
}

// Order is not kept: removing 5 from 5, 7, 5 first copies the last 5 to the front, then the 7 over
// it, leaving just 7.
void IdList::Remove(int16_t id) {
  int32_t i = 0;
  while (i < count) {
    if (entries[i].id != id) {
      ++i;
      continue;
    }
    if (count == 1) {
      Clear();
      return;
    }
    // The last entry moves into the hole; look at this place again, it may hold the same id.
    entries[i] = entries[count - 1];
    --count;
  }
}

void IdList::SwapIds(int16_t a, int16_t b) {
  for (int32_t i = 0; i < count; ++i) {
    // The else keeps an entry just changed from a to b from being changed straight back.
    if (entries[i].id == a)
      entries[i].id = b;
    else if (entries[i].id == b)
      entries[i].id = a;
  }
}

void IdList::MirrorMasks() {
  for (int32_t i = 0; i < count; ++i) {
    // Bit b moves to bit 7 - b, so 0x03 becomes 0xC0 and 255 stays as it is.
    uint8_t m = entries[i].mask, r = 0;
    for (int b = 0; b < 8; ++b)
      if (m & (1u << b)) r |= static_cast<uint8_t>(0x80u >> b);
    entries[i].mask = r;
  }
}

bool IdList::Read(const uint8_t* data, size_t size, size_t* pos) {
  Clear();
  const uint8_t* p;
  if (!Take(data, size, pos, 4, &p)) return false;
  int32_t n = static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
  if (n == 0) return true;
  // The 64-bit product cannot wrap even where size_t has 32 bits. After a refusal here *pos stays
  // just past the count.
  if (n < 0 || static_cast<uint64_t>(n) * kIdEntryBytes > size - *pos) return false;
  Take(data, size, pos, static_cast<size_t>(n) * kIdEntryBytes, &p);
  entries.reset(new IdEntry[n]);
  for (int32_t i = 0; i < n; ++i, p += kIdEntryBytes) {
    entries[i].id = static_cast<int16_t>(p[0] | p[1] << 8);
    entries[i].mask = p[2];
    entries[i].spare = p[3];
  }
  count = n;
  return true;
}

bool IdList::Read(DataFile& file) {
  Clear();
  int32_t n = file.ReadInt();
  if (file.Failed()) return false;
  if (n == 0) return true;
  if (n < 0 || static_cast<uint64_t>(n) * kIdEntryBytes > file.BytesLeft()) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(n) * kIdEntryBytes);
  file.ReadBlock(bytes.data(), bytes.size());
  if (file.Failed()) return false;
  size_t pos = 0;
  // Puts the count back in front, low byte first, because the memory loader expects to find it
  // there.
  std::vector<uint8_t> framed = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                 static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  framed.insert(framed.end(), bytes.begin(), bytes.end());
  return Read(framed.data(), framed.size(), &pos);
}

void BufferPair::Init() {
  first = second = 0;
  bufferA.reset();
  bufferB.reset();
}

void BufferPair::Free() { Init(); }

void CellGrid::Init() {
  width = height = 0;
  cells.reset();
}

bool CellGrid::Read(const uint8_t* data, size_t size, size_t* pos) {
  Init();
  const uint8_t* p;
  if (!Take(data, size, pos, 4, &p)) return false;
  uint16_t w = static_cast<uint16_t>(p[0] | p[1] << 8);
  uint16_t h = static_cast<uint16_t>(p[2] | p[3] << 8);
  // Two sides of 65535 come to over 68 billion bytes, too many for 32 bits.
  uint64_t bytes = static_cast<uint64_t>(w) * h * kCellBytes;
  if (bytes > size - *pos) return false;
  Take(data, size, pos, static_cast<size_t>(bytes), &p);
  // Allocated even when empty, as readers of the cells expect.
  cells.reset(new uint8_t[bytes ? bytes : 1]);
  if (bytes) std::memcpy(cells.get(), p, static_cast<size_t>(bytes));
  width = w;
  height = h;
  return true;
}

bool CellGrid::Read(DataFile& file) {
  Init();
  uint16_t w = static_cast<uint16_t>(file.ReadShort());
  uint16_t h = static_cast<uint16_t>(file.ReadShort());
  if (file.Failed()) return false;
  uint64_t bytes = static_cast<uint64_t>(w) * h * kCellBytes;
  if (bytes > file.BytesLeft()) return false;
  cells.reset(new uint8_t[bytes ? bytes : 1]);
  if (bytes) file.ReadBlock(cells.get(), static_cast<size_t>(bytes));
  // A partly filled buffer is dropped, so that cells and the zero dimensions still agree.
  if (file.Failed()) {
    cells.reset();
    return false;
  }
  width = w;
  height = h;
  return true;
}

}  // namespace kvz
