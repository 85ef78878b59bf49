#pragma once
// Small font fixtures written through the font writer: by the font tests and as fuzzing seeds.
#include <vector>

#include "ui/codepage.h"
#include "ui/font.h"

namespace kvz::test {

// 96 glyphs: 0 a triangle, 1 a dot at x 6.5 with radius 5 tenths, 95 a box; one page, one extended page.
inline FontData SmallFont() {
  FontData f;
  f.glyphs.resize(96);
  f.glyphs[0].points = {0.5f, 2.0f, 3.0f, 2.0f, 1.0f, 6.0f};
  f.glyphs[0].triangles.push_back({{0, 1, 2}, 0});
  f.glyphs[1].points = {6.5f, 4.0f};
  f.glyphs[1].dots.push_back({0, 0, 5, 5});
  f.glyphs[95].points = {0.5f, 2.0f, 4.6f, 2.0f, 4.6f, 7.5f};
  f.glyphs[95].triangles.push_back({{0, 1, 2}, 0});
  FontCodePageData page;
  page.id = 932;
  for (int c = 32; c < 256; ++c) page.entries[c - 32].glyph = uint16_t(c < 128 ? c - 32 : 95);
  page.entries[0x93 - 32] = {0, 0, kLeadWithPage};
  f.pages.push_back(page);
  f.extended.push_back(std::vector<char16_t>(192, u'\x65E5'));
  return f;
}

// The small font with glyph 2: two upright segments joined by a curve whose first edge angle is given.
inline FontData CurveFont(float angle) {
  FontData f = SmallFont();
  GlyphShape& g = f.glyphs[2];
  g.points = {1.0f, 2.0f, 1.0f, 4.0f, 5.0f, 2.0f, 5.0f, 4.0f};
  g.segments = {{0, 1, 0}, {2, 3, 0}};
  GlyphCurve c;
  c.segA = 0, c.segB = 1, c.endA = 1, c.endB = 1;
  c.edge1Angles[0] = angle;
  c.edge1Angles[1] = 0.2f;
  c.edge2Angles[0] = -0.3f;
  c.edge2Angles[1] = 0.1f;
  g.curves = {c};
  return f;
}

}  // namespace kvz::test
