/*
 * Parses DDS data into one byte array per mip level, writes such an image back and expands a level
 * to RGBA. kMaskFormats ties each uncompressed format to its bit count and channel masks; sizing,
 * reading, writing and expanding all consult it, while DXT1 and DXT3 go to the gl helpers. ReadDds
 * builds its result apart, so a refused file leaves the caller's image untouched.
 */
#include "render/dds.h"

#include <algorithm>

#include "platform/gl_device.h"
#include "platform/gl_dxt.h"

namespace kvz {
namespace {

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr uint32_t kFlagsCaps = 0x1, kFlagsHeight = 0x2, kFlagsWidth = 0x4, kFlagsPixelFormat = 0x1000;
constexpr uint32_t kFlagsMipCount = 0x20000, kFlagsLinearSize = 0x80000, kFlagsPitch = 0x8;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
constexpr uint32_t kCapsTexture = 0x1000, kCapsComplex = 0x8, kCapsMipMap = 0x400000;

// Assembled byte by byte, so neither the alignment of p nor the host's byte order matters. The top
// byte is widened first because shifting it as an int could reach the sign bit.
uint32_t DdsGet32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(std::vector<uint8_t>& out, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[pos + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Masks {
  uint32_t format, bits, r, g, b, a;
};
// A zero alpha mask marks a format without alpha, and is all that separates the X formats from
// their A twins. L8 keeps its one channel in the red mask.
const Masks kMaskFormats[] = {
    {gl::kFmtA8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
    {gl::kFmtX8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {gl::kFmtR5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
    {gl::kFmtA1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {gl::kFmtX1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {gl::kFmtA4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {gl::kFmtL8, 8, 0xFF, 0, 0, 0},
};

// A side stops at 1 while the other goes on halving: level 7 of 256 x 64 is 2 x 1.
int Dim(int size, int level) { return std::max(1, size >> level); }

// Expands a masked channel to 8 bits.
uint8_t Channel(uint32_t pixel, uint32_t mask) {
  // A missing channel reads as full, which makes formats without alpha opaque; it also keeps the
  // search for the lowest set bit from running forever.
  if (!mask) return 255;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t max = mask >> shift;
  // Scales by the mask's own maximum, so a full channel reaches 255 at any width: in five bits, 31
  // gives 255 and 16 gives 131.
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

uint32_t DdsLevelBytes(uint32_t format, int width, int height) {
  if (format == gl::kFmtDXT1 || format == gl::kFmtDXT3) return gl::DxtLevelSize(format == gl::kFmtDXT3, width, height);
  for (const Masks& m : kMaskFormats) {
    if (m.format == format) return static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * (m.bits / 8);
  }
  return 0;
}

bool ReadDds(const uint8_t* data, size_t size, DdsImage* image, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (size < kDdsHeaderBytes || DdsGet32(data) != kMagic) return fail("not a DDS file");
  // Offsets from h leave out the magic, so they are 4 less than the position in the file.
  const uint8_t* h = data + 4;
  if (DdsGet32(h) != 124 || DdsGet32(h + 72) != 32) return fail("bad DDS header");
  const int height = static_cast<int>(DdsGet32(h + 8)), width = static_cast<int>(DdsGet32(h + 12));
  // A stored size above the int range turns negative and is refused here. The upper limit keeps
  // level sizes within 32 bits: 16384 * 16384 * 4 is 2^30.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return fail("bad DDS size");
  uint32_t mips = DdsGet32(h + 24);
  // The count holds only when its flag is set; without the flag, or with a count of zero, there is
  // just the base level.
  if (!(DdsGet32(h + 4) & kFlagsMipCount) || mips == 0) mips = 1;
  // Counts the levels until the longer side has shrunk to 1, so 256 x 64 allows 9. The bound also
  // keeps the shifts in Dim small.
  int maxLevels = 1;
  while ((width >> maxLevels) > 0 || (height >> maxLevels) > 0) ++maxLevels;
  if (mips > static_cast<uint32_t>(maxLevels)) return fail("bad DDS level count");
  const uint32_t pfFlags = DdsGet32(h + 76), fourcc = DdsGet32(h + 80), bits = DdsGet32(h + 84);
  uint32_t format = 0;
  if (pfFlags & kPfFourCC) {
    if (fourcc == gl::kFmtDXT1 || fourcc == gl::kFmtDXT3) format = fourcc;
  } else {
    const uint32_t r = DdsGet32(h + 88), g = DdsGet32(h + 92), b = DdsGet32(h + 96), a = DdsGet32(h + 100);
    for (const Masks& m : kMaskFormats) {
      // The alpha mask counts only when the flag announces it, so leftover bits in that field do
      // not stop an X format from matching.
      const uint32_t wantA = (pfFlags & kPfAlphaPixels) ? a : 0;
      if (m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == wantA) {
        format = m.format;
        break;
      }
    }
  }
  if (!format) return fail("unsupported DDS pixel format");
  DdsImage out;
  out.width = width;
  out.height = height;
  out.format = format;
  size_t pos = kDdsHeaderBytes;
  for (uint32_t l = 0; l < mips; ++l) {
    const uint32_t bytes = DdsLevelBytes(format, Dim(width, static_cast<int>(l)), Dim(height, static_cast<int>(l)));
    // The subtraction cannot wrap: size was checked against the header length, and each pass moves
    // pos no further than size.
    if (size - pos < bytes) return fail("DDS file is cut short");
    out.levels.emplace_back(data + pos, data + pos + bytes);
    pos += bytes;
  }
  *image = std::move(out);
  return true;
}

std::vector<uint8_t> WriteDds(const DdsImage& image) {
  size_t total = kDdsHeaderBytes;
  for (const auto& l : image.levels) total += l.size();
  // Zero filling matters, as header fields that are not set below must read as zero.
  std::vector<uint8_t> out(total, 0);
  Put32(out, 0, kMagic);
  const bool compressed = image.format == gl::kFmtDXT1 || image.format == gl::kFmtDXT3;
  const size_t h = 4;
  Put32(out, h, 124);
  uint32_t flags = kFlagsCaps | kFlagsHeight | kFlagsWidth | kFlagsPixelFormat |
                   (compressed ? kFlagsLinearSize : kFlagsPitch);
  if (image.levels.size() > 1) flags |= kFlagsMipCount;
  Put32(out, h + 4, flags);
  Put32(out, h + 8, static_cast<uint32_t>(image.height));
  Put32(out, h + 12, static_cast<uint32_t>(image.width));
  // This field depends on the flag chosen above: the whole base level's bytes for DXT, one row's
  // for the rest, so a 16-pixel row of R5G6B5 gives 32.
  Put32(out, h + 16, compressed ? DdsLevelBytes(image.format, image.width, image.height)
                                : DdsLevelBytes(image.format, image.width, 1));
  Put32(out, h + 24, static_cast<uint32_t>(image.levels.size()));
  Put32(out, h + 72, 32);
  if (compressed) {
    Put32(out, h + 76, kPfFourCC);
    Put32(out, h + 80, image.format);
  } else {
    // A format missing from the table leaves the pixel format fields zero, which ReadDds refuses.
    for (const Masks& m : kMaskFormats) {
      if (m.format != image.format) continue;
      Put32(out, h + 76, m.format == gl::kFmtL8 ? kPfLuminance : (kPfRgb | (m.a ? kPfAlphaPixels : 0)));
      Put32(out, h + 84, m.bits);
      Put32(out, h + 88, m.r);
      Put32(out, h + 92, m.g);
      Put32(out, h + 96, m.b);
      Put32(out, h + 100, m.a);
    }
  }
  Put32(out, h + 104, kCapsTexture | (image.levels.size() > 1 ? (kCapsComplex | kCapsMipMap) : 0));
  size_t pos = kDdsHeaderBytes;
  for (const auto& l : image.levels) {
    std::copy(l.begin(), l.end(), out.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += l.size();
  }
  return out;
}

bool DdsLevelToRgba(const DdsImage& image, int level, std::vector<uint8_t>* rgba) {
  if (level < 0 || level >= static_cast<int>(image.levels.size())) return false;
  const int w = Dim(image.width, level), h = Dim(image.height, level);
  const auto& src = image.levels[static_cast<size_t>(level)];
  if (image.format == gl::kFmtDXT1 || image.format == gl::kFmtDXT3) {
    return gl::DecodeDxt(image.format == gl::kFmtDXT3, src.data(), src.size(), w, h, rgba);
  }
  for (const Masks& m : kMaskFormats) {
    if (m.format != image.format) continue;
    const size_t bpp = m.bits / 8;
    // An image need not come from ReadDds, so the level's length is checked before its texels are
    // indexed.
    if (src.size() < static_cast<size_t>(w) * h * bpp) return false;
    rgba->resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      uint32_t p = 0;
      // Pixels are stored low byte first: the R5G6B5 bytes 00 F8 make 0xF800, which expands to red
      // 255 with green and blue 0.
      for (size_t k = 0; k < bpp; ++k) p |= static_cast<uint32_t>(src[i * bpp + k]) << (8 * k);
      uint8_t* o = &(*rgba)[i * 4];
      if (m.format == gl::kFmtL8) {
        o[0] = o[1] = o[2] = static_cast<uint8_t>(p);
        o[3] = 255;
      } else {
        o[0] = Channel(p, m.r);
        o[1] = Channel(p, m.g);
        o[2] = Channel(p, m.b);
        o[3] = Channel(p, m.a);
      }
    }
    return true;
  }
  return false;
}

}  // namespace kvz
