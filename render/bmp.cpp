/*
 * Converts pictures between 32-bit pixel values and uncompressed BMP bytes. Encoding writes a
 * fixed 54-byte header and then padded rows, last row first. Decoding checks the header fields in
 * turn before it touches the pixels, then flips the rows back to top first when the file is
 * bottom-up.
 */
#include "render/bmp.h"

namespace kvz {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
// Keeps the 32-bit sizes in EncodeBmp from overflowing: a row takes at most 4 bytes per pixel with
// padding, so the image stays within 2^30 bytes.
constexpr int64_t kMaxPixels = int64_t(16384) * 16384;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// Builds values from single bytes, low byte first, so neither alignment nor the host's byte order
// matters.
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

std::vector<uint8_t> EncodeBmp(int width, int height, const uint32_t* pixels) {
  std::vector<uint8_t> out;
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return out;
  // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes and a stride of 16.
  uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
  uint32_t imageSize = stride * uint32_t(height);
  out.reserve(kFileHeaderSize + kInfoHeaderSize + imageSize);
  out.push_back('B');
  out.push_back('M');
  Put32(out, kFileHeaderSize + kInfoHeaderSize + imageSize);
  Put32(out, 0);  // reserved
  Put32(out, kFileHeaderSize + kInfoHeaderSize);
  Put32(out, kInfoHeaderSize);
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(height));  // positive: rows bottom-up
  Put16(out, 1);                 // planes
  Put16(out, 24);                // bits per pixel
  Put32(out, 0);                 // no compression
  Put32(out, imageSize);
  Put32(out, 2835);  // 72 dots per inch
  Put32(out, 2835);
  Put32(out, 0);  // no palette
  Put32(out, 0);
  for (int y = height - 1; y >= 0; --y) {
    const uint32_t* row = pixels + size_t(y) * size_t(width);
    for (int x = 0; x < width; ++x) {
      out.push_back(uint8_t(row[x]));        // blue
      out.push_back(uint8_t(row[x] >> 8));   // green
      out.push_back(uint8_t(row[x] >> 16));  // red
    }
    for (uint32_t pad = uint32_t(width) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

// On failure only the error text is written; the size and pixel outputs are set after the last
// check has passed.
bool DecodeBmp(const uint8_t* data, size_t size, int* width, int* height, std::vector<uint32_t>* pixels,
               std::string* error) {
  if (size < kFileHeaderSize + kInfoHeaderSize) return Fail(error, "file is too short");
  if (data[0] != 'B' || data[1] != 'M') return Fail(error, "not a BMP file");
  uint32_t offset = Get32(data + 10);
  uint32_t headerSize = Get32(data + 14);
  // The length test above guarantees 54 bytes, so this subtraction cannot wrap.
  if (headerSize < kInfoHeaderSize || headerSize > size - kFileHeaderSize) return Fail(error, "bad header size");
  int32_t w = int32_t(Get32(data + 18));
  int32_t h = int32_t(Get32(data + 22));
  uint32_t planes = Get16(data + 26), bits = Get16(data + 28), compression = Get32(data + 30);
  if (planes != 1) return Fail(error, "bad plane count");
  if (bits != 24 && bits != 32) return Fail(error, "only 24 and 32 bits per pixel are read");
  if (compression != 0) return Fail(error, "compressed pictures are not read");
  bool topDown = h < 0;
  // A negative height marks rows stored top first. Widening before the negation keeps the lowest
  // 32-bit value from overflowing.
  int64_t rows = topDown ? -int64_t(h) : int64_t(h);
  if (w <= 0 || rows <= 0 || int64_t(w) * rows > kMaxPixels) return Fail(error, "bad picture size");
  uint64_t stride = (uint64_t(w) * (bits / 8) + 3) & ~uint64_t(3);
  // The offset is compared with the size before the subtraction, so size - offset cannot wrap.
  if (offset < kFileHeaderSize + headerSize || offset > size || stride * uint64_t(rows) > size - offset)
    return Fail(error, "pixel data lies outside the file");
  pixels->assign(size_t(w) * size_t(rows), 0);
  for (int64_t r = 0; r < rows; ++r) {
    // For a bottom-up file of 3 rows, output row 0 comes from stored row 2.
    const uint8_t* src = data + offset + stride * uint64_t(topDown ? r : rows - 1 - r);
    uint32_t* dst = pixels->data() + size_t(r) * size_t(w);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = src + size_t(x) * (bits / 8);
      // The fourth byte of a 32-bit pixel is ignored and alpha is set to 255.
      dst[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }
  *width = w;
  *height = int(rows);
  return true;
}

}  // namespace kvz
