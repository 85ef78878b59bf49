// The block encoder and the skin conversion give the bytes of the plain, texel-by-texel encoder they
// replaced: converted skins are files the program and its peers keep, so a faster encoder must not
// move a single bit. The plain encoder below is the reference: the box of the texels' colours as the
// two end colours, every texel to the first nearest palette entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/fileutil.h"
#include "display/skins.h"
#include "platform/gl_device.h"
#include "platform/gl_dxt.h"
#include "render/dds.h"
#include "tests/display/dds_read.h"
#include "tests/temp_folder.h"

namespace kvz {
namespace {

namespace ref {

uint16_t Pack565(int r, int g, int b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

void Unpack565(uint16_t c, int* rgb) {
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  rgb[0] = (r << 3) | (r >> 2);
  rgb[1] = (g << 2) | (g >> 4);
  rgb[2] = (b << 3) | (b >> 2);
}

void ColourBlock(const uint8_t t[16][4], bool allowTransparent, uint8_t* out) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  bool transparent = false;
  for (int i = 0; i < 16; ++i) {
    if (allowTransparent && t[i][3] < 128) {
      transparent = true;
      continue;
    }
    for (int k = 0; k < 3; ++k) lo[k] = std::min<int>(lo[k], t[i][k]), hi[k] = std::max<int>(hi[k], t[i][k]);
  }
  if (lo[0] > hi[0]) lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0;
  uint16_t c0 = Pack565(hi[0], hi[1], hi[2]), c1 = Pack565(lo[0], lo[1], lo[2]);
  if (transparent ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  const bool four = c0 > c1;
  int pal[4][3];
  Unpack565(c0, pal[0]);
  Unpack565(c1, pal[1]);
  for (int k = 0; k < 3; ++k) {
    pal[2][k] = four ? (2 * pal[0][k] + pal[1][k]) / 3 : (pal[0][k] + pal[1][k]) / 2;
    pal[3][k] = four ? (pal[0][k] + 2 * pal[1][k]) / 3 : 0;
  }
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    int best = 0;
    if (transparent && t[i][3] < 128) {
      best = 3;
    } else {
      int bestDist = 1 << 30;
      for (int p = 0; p < (four ? 4 : 3); ++p) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d += (t[i][k] - pal[p][k]) * (t[i][k] - pal[p][k]);
        if (d < bestDist) bestDist = d, best = p;
      }
    }
    bits |= uint32_t(best) << (2 * i);
  }
  const uint8_t bytes[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
                            uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
  std::copy(bytes, bytes + 8, out);
}

std::vector<uint8_t> Encode(bool dxt3, const std::vector<uint8_t>& px, int w, int h) {
  std::vector<uint8_t> out;
  for (int by = 0; by < (h + 3) / 4; ++by)
    for (int bx = 0; bx < (w + 3) / 4; ++bx) {
      uint8_t t[16][4];
      for (int i = 0; i < 16; ++i) {
        const int x = std::min(w - 1, bx * 4 + (i & 3)), y = std::min(h - 1, by * 4 + (i >> 2));
        std::copy_n(&px[(size_t(y) * size_t(w) + size_t(x)) * 4], 4, t[i]);
      }
      uint8_t block[16] = {};
      if (dxt3)
        for (int i = 0; i < 16; i += 2) block[i / 2] = uint8_t((t[i][3] >> 4) | (t[i + 1][3] & 0xF0));
      ColourBlock(t, !dxt3, block + (dxt3 ? 8 : 0));
      out.insert(out.end(), block, block + (dxt3 ? 16 : 8));
    }
  return out;
}

std::vector<uint8_t> Halve(const std::vector<uint8_t>& px, int w, int h, int* nw, int* nh) {
  *nw = std::max(1, w / 2), *nh = std::max(1, h / 2);
  std::vector<uint8_t> out(size_t(*nw) * size_t(*nh) * 4);
  for (int y = 0; y < *nh; ++y)
    for (int x = 0; x < *nw; ++x)
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int d = 0; d < 4; ++d) {
          const int sx = std::min(w - 1, 2 * x + (d & 1)), sy = std::min(h - 1, 2 * y + (d >> 1));
          sum += px[(size_t(sy) * size_t(w) + size_t(sx)) * 4 + size_t(c)];
        }
        out[(size_t(y) * size_t(*nw) + size_t(x)) * 4 + size_t(c)] = uint8_t((sum + 2) / 4);
      }
  return out;
}

}  // namespace ref

// Pictures that reach every path of the encoder: noise, flat paint (one colour per block), soft
// gradients, near-black texels, two colours that fall on one 16-bit colour, and with alpha, blocks
// partly and wholly below the transparency threshold.
enum class Kind { Noise, Flat, Gradient, Dark, OneColourApart, Alpha };

std::vector<uint8_t> EncoderPicture(Kind kind, int w, int h, uint32_t seed) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  uint32_t s = seed;
  auto next = [&s]() { return s = s * 1664525u + 1013904223u, uint8_t(s >> 24); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      switch (kind) {
        case Kind::Noise: p[0] = next(), p[1] = next(), p[2] = next(), p[3] = 255; break;
        case Kind::Flat: p[0] = uint8_t(40 * (x / 8)), p[1] = uint8_t(90 + 30 * (y / 8)), p[2] = 200, p[3] = 255; break;
        case Kind::Gradient:
          p[0] = uint8_t(x * 7 + (next() & 3)), p[1] = uint8_t(y * 5), p[2] = uint8_t((x + y) * 3), p[3] = 255;
          break;
        case Kind::Dark: p[0] = next() & 7, p[1] = next() & 3, p[2] = next() & 15, p[3] = 255; break;
        case Kind::OneColourApart: {
          const uint8_t v = uint8_t(64 + (next() & 7));  // 64..71: one 5-bit and one 6-bit step apart at most
          p[0] = v, p[1] = uint8_t(128 + (next() & 3)), p[2] = v, p[3] = 255;
          break;
        }
        case Kind::Alpha:
          p[0] = next(), p[1] = next(), p[2] = next();
          p[3] = (x / 4 + y / 4) % 3 == 0 ? 0 : next();
          break;
      }
    }
  return px;
}

TEST(SkinEncoder, BlocksMatchThePlainEncoderInEveryMode) {
  const struct {
    Kind kind;
    int w, h;
  } cases[] = {{Kind::Noise, 64, 64},   {Kind::Flat, 64, 32},         {Kind::Gradient, 36, 28},
               {Kind::Dark, 16, 16},    {Kind::OneColourApart, 32, 32}, {Kind::Alpha, 40, 24},
               {Kind::Noise, 1, 1},     {Kind::Gradient, 7, 5},       {Kind::Alpha, 6, 3}};
  for (const auto& c : cases)
    for (bool dxt3 : {false, true}) {
      const std::vector<uint8_t> px = EncoderPicture(c.kind, c.w, c.h, uint32_t(c.w * 131 + c.h));
      EXPECT_EQ(gl::EncodeDxt(dxt3, px.data(), c.w, c.h), ref::Encode(dxt3, px, c.w, c.h))
          << int(c.kind) << " " << c.w << "x" << c.h << (dxt3 ? " dxt3" : " dxt1");
    }
}

// A skin converted to its file holds, level by level, what the plain encoder makes of the plainly
// halved picture, odd sizes included.
TEST(SkinEncoder, AConvertedSkinKeepsThePlainEncodersBytesAtEveryLevel) {
  test::TempFolder dir;
  ASSERT_TRUE(MakeFolder("data"));
  const struct {
    Kind kind;
    int w, h;
  } cases[] = {{Kind::Gradient, 64, 64}, {Kind::Noise, 37, 22}, {Kind::Flat, 48, 1}};
  for (const auto& c : cases) {
    std::vector<uint8_t> px = EncoderPicture(c.kind, c.w, c.h, 7);
    ASSERT_TRUE(WriteSkinDds(px, c.w, c.h, "data/skin.dds"));
    DdsImage image;
    ASSERT_TRUE(test::ReadDxt1File("data/skin.dds", &image));
    int w = c.w, h = c.h;
    size_t level = 0;
    for (;; ++level) {
      ASSERT_LT(level, image.levels.size()) << c.w << "x" << c.h;
      EXPECT_EQ(image.levels[level], ref::Encode(false, px, w, h)) << c.w << "x" << c.h << " level " << level;
      if (w == 1 && h == 1) break;
      int nw, nh;
      px = ref::Halve(px, w, h, &nw, &nh);
      w = nw, h = nh;
    }
    EXPECT_EQ(image.levels.size(), level + 1) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace kvz
