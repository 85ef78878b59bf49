// Plate texts drawn with the vector font into the number-plate page being redrawn.
#include <cstring>

#include "render/colour.h"
#include "render/number_plates.h"
#include "ui/codepage.h"
#include "ui/font.h"

namespace kvz {

namespace {

// Walks the text as it is drawn (escapes change the colour or the page and take no room); draws
// when told, and returns the width from the first glyph's left to the last one's advance.
float WalkPlateText(const char* text, float x, float y, float sx, float sy, bool draw) {
  const uint32_t black = 0xFF000000u;
  uint32_t colour = black;
  SelectCodePage(0);
  const float start = x;
  bool any = false;
  for (size_t i = 0; i < kPlateTextBytes && text[i]; ++i) {
    const int c = NextTextCharacter(text, i, colour, black, 0);
    if (c < 32 || c > 255) continue;
    const FontCharEntry& e = g_codePages[size_t(g_currentCodePage)].Entry(uint8_t(c));
    const int glyph = e.glyph < kGlyphCount ? e.glyph : 0;
    if (any) x += 0.65f * sx / 7.0f;
    if (draw) {
      const uint16_t value =
          uint16_t(PackColour565(int((colour >> 16) & 255), int((colour >> 8) & 255), int(colour & 255)));
      RasterizeGlyph(g_glyphs[glyph], x, y, sx, sy, value);
      if (e.accent && e.accent < kGlyphCount)
        RasterizeGlyph(g_glyphs[e.accent], x, e.flags ? y + 0.15f * sy : y, sx, sy, value);
    }
    x += g_glyphs[glyph].advance * sx / 7.0f;
    any = true;
  }
  return x - start;
}

}  // namespace

void DrawPlateText(const char* raw, int row) {
  if (g_codePages.empty()) return;
  char text[kPlateTextBytes + 1] = {};
  std::memcpy(text, raw, kPlateTextBytes);
  const float half = float(kPlateImageSize) / 2.0f;
  float sx = 116.0f / half;
  const float sy = 116.0f / half;
  const int savedPage = g_currentCodePage;
  // A wide text is squeezed to fit the plate rather than run off it.
  float width = WalkPlateText(text, 0.0f, 0.0f, sx, sy, false);
  if (width > 1.9f) {
    sx *= 1.9f / width;
    width = 1.9f;
  }
  WalkPlateText(text, -width / 2.0f, -0.93f + 0.5f * float(row), sx, sy, true);
  SelectCodePage(savedPage);
}

}  // namespace kvz
