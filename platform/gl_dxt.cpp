/*
 * Converts between RGBA pixels and DXT1 or DXT3 blocks on the CPU, keeping no state between calls.
 * The encoder walks the picture in 4x4 blocks, takes the corners of the block's colour range as
 * its two end colours, and gives each texel the index of the nearest palette entry. The decoder
 * walks the blocks in the same order and rebuilds the palette from the stored end colours. Both
 * directions share the palette arithmetic, so indices are chosen against the very colours that
 * decoding returns. A DXT3 block is 8 bytes of 4-bit alpha followed by a colour block; a DXT1
 * block is the colour block alone.
 */
#include "platform/gl_dxt.h"

#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvz::gl {
namespace {

// Low bits are cut off, not rounded, and nothing is masked, so channels must be 0 to 255. (255,
// 128, 0) gives 31, 32 and 0, packed as 0xFC00.
uint16_t Pack565(int r, int g, int b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

void Unpack565(uint16_t c, int* rgb) {
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  // The top bits are repeated in the low ones so that the full range is reached: 31 becomes 248 |
  // 7 = 255, and 16 becomes 128 | 4 = 132.
  rgb[0] = (r << 3) | (r >> 2);
  rgb[1] = (g << 2) | (g >> 4);
  rgb[2] = (b << 3) | (b >> 2);
}

// The four palette entries of a colour block; with opaque4 the block always uses four colours.
void Palette(uint16_t c0, uint16_t c1, bool fourColours, int pal[4][4]) {
  Unpack565(c0, pal[0]);
  Unpack565(c1, pal[1]);
  pal[0][3] = pal[1][3] = 255;
  for (int k = 0; k < 3; ++k) {
    // With end values 255 and 0 the four-colour mode gives 170 and 85. The three-colour mode gives
    // 127 and leaves entry 3 black, with alpha 0 set below.
    if (fourColours) {
      pal[2][k] = (2 * pal[0][k] + pal[1][k]) / 3;
      pal[3][k] = (pal[0][k] + 2 * pal[1][k]) / 3;
    } else {
      pal[2][k] = (pal[0][k] + pal[1][k]) / 2;
      pal[3][k] = 0;
    }
  }
  pal[2][3] = 255;
  pal[3][3] = fourColours ? 255 : 0;
}

// The palette index (0 to 3) nearest a texel; the first of equally near entries wins.
inline uint32_t Nearest(int r, int g, int b, const int pal[4][4], int n) {
  uint32_t best = 0;
  // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so entry 0 is taken at
  // first.
  int bestDist = 1 << 30;
  for (int p = 0; p < n; ++p) {
    const int er = r - pal[p][0], eg = g - pal[p][1], eb = b - pal[p][2];
    const int d = er * er + eg * eg + eb * eb;
    const bool closer = d < bestDist;
    bestDist = closer ? d : bestDist;
    best = closer ? uint32_t(p) : best;
  }
  return best;
}

// The 2-bit indices of 16 opaque texels against a four-colour palette, as Nearest gives them.
uint32_t NearestIndices(const uint8_t texels[16][4], const int pal[4][4]) {
  uint32_t bits = 0;
#if defined(__SSE2__)
  // A row of four texels at a time, 16-bit channels with alpha masked off: each texel's squared
  // distance is the sum of the two 32-bit halves a multiply-add leaves.
  const __m128i zero = _mm_setzero_si128();
  // The arguments run from the highest lane down, so the zeros fall on lanes 7 and 3, the alphas
  // of the two texels.
  const __m128i rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  __m128i entry[4];
  for (int p = 0; p < 4; ++p)
    entry[p] = _mm_set_epi16(0, short(pal[p][2]), short(pal[p][1]), short(pal[p][0]), 0, short(pal[p][2]),
                             short(pal[p][1]), short(pal[p][0]));
  for (int row = 0; row < 4; ++row) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels[row * 4]));
    const __m128i t01 = _mm_and_si128(_mm_unpacklo_epi8(px, zero), rgb);
    const __m128i t23 = _mm_and_si128(_mm_unpackhi_epi8(px, zero), rgb);
    __m128i best = zero, bestDist = zero;
    for (int p = 0; p < 4; ++p) {
      const __m128i e01 = _mm_sub_epi16(t01, entry[p]), e23 = _mm_sub_epi16(t23, entry[p]);
      // Each texel leaves two 32-bit sums here, r² + g² and b² + 0.
      const __m128 s01 = _mm_castsi128_ps(_mm_madd_epi16(e01, e01));
      const __m128 s23 = _mm_castsi128_ps(_mm_madd_epi16(e23, e23));
      // The first shuffle gathers the r² + g² halves of all four texels and the second the b²
      // halves, so the sum holds four distances in texel order.
      const __m128i d = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0))),
                                      _mm_castps_si128(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(3, 1, 3, 1))));
      if (p == 0) {
        bestDist = d;
        continue;
      }
      const __m128i closer = _mm_cmplt_epi32(d, bestDist);  // strictly: the first of equals stays
      // The comparison mask is all ones or all zeros in each lane, so and/andnot/or picks the new
      // or the old value without a branch.
      bestDist = _mm_or_si128(_mm_and_si128(closer, d), _mm_andnot_si128(closer, bestDist));
      best = _mm_or_si128(_mm_and_si128(closer, _mm_set1_epi32(p)), _mm_andnot_si128(closer, best));
    }
    alignas(16) uint32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), best);
    // A row fills one byte, first texel lowest: indices 1, 2, 3, 0 give 1 | 8 | 48 | 0 = 0x39.
    bits |= (index[0] | index[1] << 2 | index[2] << 4 | index[3] << 6) << (8 * row);
  }
#else
  for (int i = 0; i < 16; ++i) bits |= Nearest(texels[i][0], texels[i][1], texels[i][2], pal, 4) << (2 * i);
#endif
  return bits;
}

// One colour block from 16 texels (rgba). DXT1 uses the three-colour mode with a transparent
// entry when any texel's alpha is below 128.
void EncodeColourBlock(const uint8_t texels[16][4], bool allowTransparent, uint8_t out[8]) {
  // The four rows side by side: minima and maxima of each texel column, then across the columns.
  typedef uint8_t Row __attribute__((vector_size(16)));
  Row rows[4];
  std::memcpy(rows, texels, sizeof rows);
  // Comparisons and choices on these vector types work byte by byte, so each line yields 16
  // separate minima or maxima.
  const Row a = rows[0] < rows[1] ? rows[0] : rows[1], b = rows[2] < rows[3] ? rows[2] : rows[3];
  const Row c = rows[0] > rows[1] ? rows[0] : rows[1], d = rows[2] > rows[3] ? rows[2] : rows[3];
  uint8_t columnLo[16], columnHi[16];
  const Row mn = a < b ? a : b, mx = c > d ? c : d;
  std::memcpy(columnLo, &mn, 16);
  std::memcpy(columnHi, &mx, 16);
  // Bytes 3, 7, 11 and 15 hold the alphas of the four columns.
  const int lowestAlpha = std::min(std::min(columnLo[3], columnLo[7]), std::min(columnLo[11], columnLo[15]));
  const bool transparent = allowTransparent && lowestAlpha < 128;
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  if (!transparent) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(std::min(columnLo[k], columnLo[4 + k]), std::min(columnLo[8 + k], columnLo[12 + k]));
      hi[k] = std::max(std::max(columnHi[k], columnHi[4 + k]), std::max(columnHi[8 + k], columnHi[12 + k]));
    }
  } else {
    for (int i = 0; i < 16; ++i) {
      // Texels that will be transparent are left out, so their hidden colours do not widen the
      // range of the visible ones.
      if (texels[i][3] < 128) continue;
      for (int k = 0; k < 3; ++k) {
        lo[k] = texels[i][k] < lo[k] ? texels[i][k] : lo[k];
        hi[k] = texels[i][k] > hi[k] ? texels[i][k] : hi[k];
      }
    }
  }
  // The starting values 255 and 0 survive only when no texel was counted; any counted texel makes
  // lo[0] <= hi[0].
  if (lo[0] > hi[0]) {  // every texel transparent
    lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0;
  }
  uint16_t c0 = Pack565(hi[0], hi[1], hi[2]);
  uint16_t c1 = Pack565(lo[0], lo[1], lo[2]);
  // Four-colour mode needs c0 > c1, three-colour mode c0 <= c1.
  if (transparent) {
    // The high corner packs to a value no smaller than the low one, so a transparent block with
    // two distinct end colours is swapped here. Equal ends already select three-colour mode.
    if (c0 > c1) std::swap(c0, c1);
  } else if (c0 < c1) {
    std::swap(c0, c1);
  }
  const bool four = c0 > c1;
  uint32_t bits = 0;
  if (four || transparent) {
    int pal[4][4];
    Palette(c0, c1, four, pal);
    if (!transparent) {
      bits = NearestIndices(texels, pal);
    } else {
      const int n = four ? 4 : 3;
      for (int i = 0; i < 16; ++i) {
        // Transparent texels take entry 3 outright. The search for the others stops after entry 2,
        // so an opaque texel cannot turn transparent.
        const uint32_t best =
            texels[i][3] < 128 ? 3u : Nearest(texels[i][0], texels[i][1], texels[i][2], pal, n);
        bits |= best << (2 * i);
      }
    }
  }
  // Otherwise one colour and no transparency: entries 0 to 2 are that colour, and the first of equals
  // is entry 0 for every texel.
  out[0] = static_cast<uint8_t>(c0);
  out[1] = static_cast<uint8_t>(c0 >> 8);
  out[2] = static_cast<uint8_t>(c1);
  out[3] = static_cast<uint8_t>(c1 >> 8);
  // Texel 0 sits in the lowest two bits of byte 4, and each following byte holds the next row.
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(bits >> (8 * k));
}

// DXT3 passes forceFour because its colour block has four colours whatever the order of the end
// values. In DXT1 that order picks the mode.
void DecodeColourBlock(const uint8_t* in, bool forceFour, uint8_t texels[16][4]) {
  const uint16_t c0 = static_cast<uint16_t>(in[0] | (in[1] << 8));
  const uint16_t c1 = static_cast<uint16_t>(in[2] | (in[3] << 8));
  int pal[4][4];
  Palette(c0, c1, forceFour || c0 > c1, pal);
  const uint32_t bits = in[4] | (in[5] << 8) | (in[6] << 16) | (static_cast<uint32_t>(in[7]) << 24);
  for (int i = 0; i < 16; ++i) {
    const int p = (bits >> (2 * i)) & 3;
    for (int k = 0; k < 4; ++k) texels[i][k] = static_cast<uint8_t>(pal[p][k]);
  }
}

}  // namespace

uint32_t DxtLevelSize(bool dxt3, int width, int height) {
  // Partial blocks count as whole and a size of zero or less as 1: a 5x5 DXT1 level has 2 * 2
  // blocks, 32 bytes.
  const uint32_t bw = static_cast<uint32_t>((width > 0 ? width : 1) + 3) / 4;
  const uint32_t bh = static_cast<uint32_t>((height > 0 ? height : 1) + 3) / 4;
  return bw * bh * (dxt3 ? 16u : 8u);
}

std::vector<uint8_t> EncodeDxt(bool dxt3, const uint8_t* rgba, int width, int height) {
  std::vector<uint8_t> out(DxtLevelSize(dxt3, width, height));
  size_t pos = 0;
  // The second condition runs one block for an empty dimension, which matches the size
  // DxtLevelSize reserved.
  for (int by = 0; by < (height + 3) / 4 || (by == 0 && height <= 0); ++by) {
    for (int bx = 0; bx < (width + 3) / 4 || (bx == 0 && width <= 0); ++bx) {
      // Zeroed because an empty picture copies nothing into it and rgba is then never read.
      uint8_t texels[16][4] = {};
      if (bx * 4 + 4 <= width && by * 4 + 4 <= height) {
        for (int row = 0; row < 4; ++row)
          std::memcpy(texels[row * 4], rgba + (static_cast<size_t>(by * 4 + row) * width + bx * 4) * 4, 16);
      } else {
        for (int i = 0; i < 16; ++i) {
          int x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
          if (width <= 0 || height <= 0) continue;
          if (x >= width) x = width - 1;  // edge blocks repeat the last texel
          if (y >= height) y = height - 1;
          std::memcpy(texels[i], rgba + (static_cast<size_t>(y) * width + x) * 4, 4);
        }
      }
      if (dxt3) {
        for (int i = 0; i < 16; i += 2) {
          // The even texel takes the low four bits and the odd one the high four: alphas 255 and
          // 128 give 0x0F | 0x80 = 0x8F.
          out[pos + i / 2] = static_cast<uint8_t>((texels[i][3] >> 4) | (texels[i + 1][3] & 0xF0));
        }
        EncodeColourBlock(texels, false, &out[pos + 8]);
        pos += 16;
      } else {
        EncodeColourBlock(texels, true, &out[pos]);
        pos += 8;
      }
    }
  }
  return out;
}

bool DecodeDxt(bool dxt3, const uint8_t* data, size_t size, int width, int height,
               std::vector<uint8_t>* rgba) {
  // Checked before rgba is touched, so on failure the caller's vector keeps its contents. Bytes
  // beyond the level's size are ignored.
  if (width <= 0 || height <= 0 || size < DxtLevelSize(dxt3, width, height)) return false;
  rgba->assign(static_cast<size_t>(width) * height * 4, 0);
  size_t pos = 0;
  for (int by = 0; by < (height + 3) / 4; ++by) {
    for (int bx = 0; bx < (width + 3) / 4; ++bx) {
      uint8_t texels[16][4];
      if (dxt3) {
        // The colour block must be decoded first, since it also writes alpha, which the loop below
        // replaces.
        DecodeColourBlock(data + pos + 8, true, texels);
        for (int i = 0; i < 16; ++i) {
          const int nib = (data[pos + i / 2] >> ((i & 1) * 4)) & 15;
          // 17 spreads 0 to 15 over 0 to 255: 15 gives 255 and 8 gives 136.
          texels[i][3] = static_cast<uint8_t>(nib * 17);
        }
        pos += 16;
      } else {
        DecodeColourBlock(data + pos, false, texels);
        pos += 8;
      }
      for (int i = 0; i < 16; ++i) {
        const int x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
        // Texels past the right or bottom edge are padding of the last blocks and are dropped.
        if (x < width && y < height) {
          std::memcpy(&(*rgba)[(static_cast<size_t>(y) * width + x) * 4], texels[i], 4);
        }
      }
    }
  }
  return true;
}

}  // namespace kvz::gl
