/*
 * Walks text byte by byte into glyph quads, which collect in the selected one of three batches and
 * are drawn later, grouped by texture. Two-byte characters use cells of the glyph cache; those
 * without a cell are counted as missing, and DrawGlyphPassOne calls AddUnknown for them before it
 * draws. SplitTextBatch divides a batch between the two passes, which must run in order because
 * the second empties it. Labels collect in a separate list that DrawTextBatch3D draws in view
 * space.
 */
#include "ui/text.h"

#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "core/frame.h"
#include "core/textutil.h"
#include "platform/gl_device.h"
#include "render/batch.h"
#include "render/colour.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/font.h"
#include "ui/line_edit.h"
#include "ui/prims.h"

namespace kvz {

TextBatch g_textBatches[3];
TextBatch* g_textBatch = &g_textBatches[0];
float g_textScale = 1.0f;
float g_slideOffset = 0.0f;
// One pixel in -1..1 units on a screen of 1024 by 768.
float g_uiPixelX = 2.0f / 1024.0f, g_uiPixelY = 2.0f / 768.0f;

namespace {

uint32_t DigitColour(int digit, uint32_t keep) {
  // Bits 1, 2 and 4 switch on red, green and blue: digit 3 has red and green, which is yellow.
  int r = (digit & 1) ? 255 : 0, g = (digit & 2) ? 255 : 0, b = (digit & 4) ? 255 : 0;
  // The line's own alpha stays: translucent lines keep their translucency through colour escapes.
  return (keep & 0xFF000000u) | (PackColourNoAlpha(r, g, b) & 0x00FFFFFFu);
}

// Advances are in sevenths of the size, so an advance of 7 moves the pen by s plus the spacing.
float GlyphStep(int glyph, float s) { return (g_glyphs[glyph].advance / 7.0f + g_glyphSpacing) * s; }

// The cursor blinks with the game clock, as the blink colours do; a composition of the input
// method stays on screen.
bool CursorShows() { return g_totalTime % 1000 <= 500 || LineEditComposition(); }

// One layout walk shared by measuring and drawing, so both always agree.
struct Layout {
  // GetTextWidth and DrawText fill this struct by position, so a change in the field order must be
  // made in their lists too.
  bool draw;
  // x is the pen and moves with each character. Run sets top and gh from y and height.
  float x, y, s, height, top, gh;
  // The cursor is also a mode: 0 or more is the byte index where it is drawn, -1 draws none, -2
  // also ignores digit colours, and -3 uses the full height and leaves accents out.
  int slide, cursor;
  uint32_t topCol, bottomCol, topGiven, bottomGiven;
  int pageGiven;

  void Glyph(int g, bool accentAllowed, const FontCharEntry* e) {
    if (draw && g != 0) AddGlyphQuad(g, x, top, s, gh, slide, topCol, bottomCol);
    // The accent is placed before the pen moves, so it shares the x of its letter. With flags set
    // it starts at y, higher than the letter's own top.
    if (draw && e && e->accent && accentAllowed) AddGlyphQuad(e->accent, x, e->flags ? y : top, s, gh, slide, topCol, bottomCol);
    x += GlyphStep(g, s);
  }

  float Run(const char* text) {
    SelectCodePage(pageGiven);
    if (cursor == -3) {
      top = y;
      gh = height;
    } else {
      // With a height of 0.046 the glyphs start 0.006 below y and are 0.04 high, which leaves a
      // strip above them for raised accents.
      top = y + height * 0.1304348f;
      gh = height * 0.86956525f;
    }
    if (g_codePages.empty()) return x;
    size_t len = std::strlen(text);
    // The loop goes one step past the last byte so that a cursor at the end of the text is drawn
    // too.
    for (size_t i = 0; i <= len; ++i) {
      if (draw && cursor >= 0 && size_t(cursor) == i && CursorShows()) x = DrawLineEditCursor(x, top, s, gh);
      if (i == len) break;
      int c = uint8_t(text[i]);
      if (c == '^') {
        // At worst this reads the terminator; a '^' that ends the text is then drawn as itself.
        int n = uint8_t(text[i + 1]);
        if (n == 0) {
          Char('^', nullptr, 0);
          continue;
        }
        ++i;
        if (n >= '0' && n <= '7') {
          // With -2 a shadow stays black under text that changes colour.
          if (cursor != -2) topCol = DigitColour(n - '0', topCol), bottomCol = DigitColour(n - '0', bottomCol);
          continue;
        }
        if (n == '8' || n == '9' || n == ':') {
          // All three escapes restore the given colours; '8' also returns to the given page, ':'
          // goes to page 0, and '9' leaves the page alone.
          topCol = topGiven, bottomCol = bottomGiven;
          if (n == '8') SelectCodePage(pageGiven);
          if (n == ':') SelectCodePage(0);
          continue;
        }
        c = ApplyTextEscape(n);
        // Zero means the escape left no character to draw.
        if (c == 0) continue;
        Char(c, nullptr, 0);
        continue;
      }
      if (c < 32) continue;
      i += Char(c, text, i);
    }
    return x;
  }

  // Draws or measures one character; returns the number of extra bytes consumed (a trail byte).
  size_t Char(int c, const char* text, size_t i) {
    if (c < 32) return 0;
    const FontCharEntry& e = g_codePages[size_t(g_currentCodePage)].Entry(uint8_t(c));
    if (!(e.flags & (kLeadWithPage | kLeadWithoutPage))) {
      Glyph(e.glyph, cursor != -3, &e);
      return 0;
    }
    if (!text) {  // a lead byte written as an escape letter has no trail byte
      Glyph(kPlaceholderGlyph, false, nullptr);
      return 0;
    }
    int trail = uint8_t(text[i + 1]);
    if (trail == 0) {  // a lead byte at the end of the text: never read past the terminator
      Glyph(kPlaceholderGlyph, false, nullptr);
      return 0;
    }
    uint8_t wpx = 0;
    float wu = 0;
    int slot = -1;
    int r = GetWideGlyph(e, uint8_t(trail), &wpx, &wu, &slot);
    // A result of 0 or more is an ordinary glyph that takes the place of the two-byte character.
    if (r >= 0) {
      Glyph(r, false, nullptr);
      return 1;
    }
    const CodePage& cp = g_codePages[size_t(g_currentCodePage)];
    // The width is in sevenths of the size as well, but g_glyphSpacing is not added.
    float w = wu * s / 7.0f;
    if (draw) AddWideQuad(e.glyph, trail - 64, wpx, slot, cp, w);
    x += w;
    return 1;
  }

  void AddWideQuad(int extPage, int trailIndex, uint8_t wpx, int slot, const CodePage& cp, float w) {
    TextBatch& b = *g_textBatch;
    // A full batch drops the quad, but Char still moves the pen, so the returned position stays
    // the same.
    if (b.count >= b.capacity) return;
    GlyphQuad& q = b.quads[size_t(b.count++)];
    q.slide = int8_t(slide);
    q.extPage = int16_t(extPage);
    q.trail = uint8_t(trailIndex);
    q.width = wpx;
    q.x0 = x;
    q.x1 = x + w;
    q.y0 = top - gh * cp.topScale;
    q.y1 = top + gh * cp.bottomScale;
    q.top = topCol;
    q.bottom = bottomCol;
    if (slot >= 0 && size_t(slot / 64) < g_cachePages.size()) {
      GlyphCachePage& p = g_cachePages[size_t(slot / 64)];
      // Slot 70 is cell 6 of cache page 1 and gets texture 5, as cache pages are numbered from 4.
      q.texture = uint8_t(4 + slot / 64);
      q.glyph = int16_t(slot);
      if (p.cells[slot % 64].age != 255) {
        // 255 marks a cell used by a quad of this round; DrawGlyphPassTwo lowers it to 254.
        p.cells[slot % 64].age = 255;
      }
      ++p.used;
    } else {
      // Without a cell the quad still keeps its place, page, trail and width under a marker
      // texture.
      q.texture = kWaitingForCache;
      q.glyph = -1;
      ++b.missing;
    }
  }
};

}  // namespace

namespace {
// Text pages are laid out at a text scale of 1.0, whatever the frame's aspect correction.
float MeasureTextPageWidth(const char* text, float size, int codePage) {
  const float saved = g_textScale;
  g_textScale = 1.0f;
  const float w = GetTextWidth(text, size, codePage);
  g_textScale = saved;
  return w;
}

bool IsLeadByte(int codePage, unsigned char byte) {
  // An unknown page answers no instead of indexing past the loaded pages.
  if (codePage < 0 || size_t(codePage) >= g_codePages.size() || byte < 32) return false;
  return (g_codePages[size_t(codePage)].Entry(byte).flags & (kLeadWithPage | kLeadWithoutPage)) != 0;
}
}  // namespace

void InstallTextMeasures(bool fontLoaded) {
  SetTextWidthFunction(fontLoaded ? MeasureTextPageWidth : nullptr);
  SetLeadByteFunction(fontLoaded ? IsLeadByte : nullptr);
}

void ResetTextBatches() {
  for (auto& b : g_textBatches) {
    // Only the counts are cleared; the quads keep their storage.
    b.count = b.missing = b.flatCount = b.rectCount = b.split = 0;
  }
  g_textBatch = &g_textBatches[0];
}

void SelectTextBatch(int n) {
  if (n < 0 || n > 2) n = 0;
  g_textBatch = &g_textBatches[n];
}

// If 40 quads are waiting here and 20 more follow, pass 1 draws quads 0 to 39 and pass 2 draws 40
// to 59.
void SplitTextBatch() { g_textBatch->split = g_textBatch->count; }

float GetTextWidth(const char* text, float size, int codePage) {
  if (!text) return 0;
  Layout l{false, 0, 0, g_textScale * size, 0, 0, 0, 0, -1, 0, 0, 0, 0, codePage};
  // The walk does not restore g_currentCodePage, so a caller that needs its page afterwards has to
  // select it again.
  return l.Run(text);
}

float DrawText(const char* text, float x, float y, float size, float height, int slide, uint32_t top,
               uint32_t bottom, int cursor, int codePage) {
  if (!text) return x;
  Layout l{true, x, y, g_textScale * size, height, 0, 0, slide, cursor, top, bottom, top, bottom, codePage};
  return l.Run(text);
}

float DrawTextColour(const char* text, float x, float y, float size, float height, uint32_t colour, int cursor,
                     int codePage) {
  return DrawText(text, x, y, size, height, 0, colour, colour, cursor, codePage);
}

void DrawTextShadowed(const char* text, float x, float y, float size, float height, uint32_t colour, int codePage) {
  // The shadow goes in first, one pixel right and down, so that the text covers it.
  if (g_screenFlags & 0x4000) DrawText(text, x + g_uiPixelX, y + g_uiPixelY, size, height, 0, 0xFF000000u, 0xFF000000u, -2, codePage);
  DrawText(text, x, y, size, height, 0, colour, colour, -1, codePage);
}

void DrawTextRightAligned(const char* text, float rightX, float y, float size, float height, uint32_t colour,
                          int codePage) {
  DrawTextColour(text, rightX - GetTextWidth(text, size, codePage), y, size, height, colour, -1, codePage);
}

static void BigCentred(const char* text, uint32_t colour, int codePage, bool layoutFlag) {
  float w = GetTextWidth(text, 0.06f, codePage);
  // Taking off 0.06, half the height of 0.12, centres the line on -0.5 or -0.55.
  float y = (layoutFlag ? -0.5f : -0.55f) - 0.06f;
  DrawTextShadowed(text, -w / 2, y, 0.06f, 0.12f, colour, codePage);
}

void DrawBigCentredText(const char* text, uint32_t colour, bool layoutFlag) {
  BigCentred(text, colour, g_translationCodePage, layoutFlag);
}
void DrawBigCentredTextPlain(const char* text, uint32_t colour, bool layoutFlag) { BigCentred(text, colour, 0, layoutFlag); }
void DrawSmallCentredText(const char* text, uint32_t colour) {
  float w = GetTextWidth(text, 0.03f, g_translationCodePage);
  DrawTextShadowed(text, -w / 2, -0.43f, 0.03f, 0.06f, colour, g_translationCodePage);
}

// Zero in the hidden half of the blink, when Run does not move the pen for the cursor either.
float CursorWidth(float size) { return CursorShows() ? GlyphStep(kCursorGlyph, g_textScale * size) : 0.0f; }

float DrawLineEditCursor(float x, float y, float size, float height) {
  static bool inComposition = false;
  // Drawing a run below can call this function again for the cursor inside it. The flag makes that
  // inner call draw the plain cursor instead of starting the composition over without end.
  const char* comp = inComposition ? nullptr : LineEditComposition();
  if (!comp) {
    AddGlyphQuad(kCursorGlyph, x, y, size, height, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
    return x + GlyphStep(kCursorGlyph, size);
  }
  // The input method's composition in the keyboard's page, in its attribute colours, on a box.
  static const uint32_t kAttributeColours[6] = {0xFFFFFF00u, 0xFFFFFFFFu, 0xFF00FFFFu,
                                                0xFFFF00FFu, 0xFFFF0000u, 0xFF000000u};
  inComposition = true;
  int saved = g_currentCodePage;
  int page = g_keyboardCodePage;
  // The size given is already scaled and DrawText scales again: at a scale of 0.5, 0.03 becomes
  // 0.06 here and 0.03 again there.
  float unit = g_textScale > 0 ? size / g_textScale : size;
  float width = GetTextWidth(comp, unit, page);
  AddButton(nullptr, x, y, x + width, y + height, 0, nullptr, 0, 0, 0, nullptr, nullptr);
  const LineEdit& e = g_lineEdit;
  size_t n = std::strlen(comp);
  char run[kLineCells];
  for (size_t i = 0; i < n;) {
    // Attributes above 5 share the last of the six colours.
    int attr = std::min<int>(e.compositionAttributes[i], 5);
    size_t j = i, len = 0;
    while (j < n && std::min<int>(e.compositionAttributes[j], 5) == attr) run[len++] = comp[j++];
    run[len] = 0;
    // The cursor becomes relative to its run: for bytes 3 to 6, position 5 becomes 2. A cursor on
    // a border belongs to the run that starts there, except after the last byte, where the last
    // run takes it.
    int cursor = e.compositionCursor >= int(i) && (e.compositionCursor < int(j) || j == n) ? e.compositionCursor - int(i) : -1;
    x = DrawText(run, x, y, unit, height, 0, kAttributeColours[attr], kAttributeColours[attr], cursor, page);
    i = j;
  }
  // The Run that asked for the cursor goes on reading its text in its own page.
  SelectCodePage(saved);
  inComposition = false;
  return x;
}

float GetPlateTextWidth(const char* text, float size, int codePage) {
  if (!text || g_codePages.empty()) return 0;
  SelectCodePage(codePage);
  float w = 0;
  bool any = false;
  for (const char* p = text; *p; ++p) {
    int c = uint8_t(*p);
    if (c < 32) continue;
    const FontCharEntry& e = g_codePages[size_t(g_currentCodePage)].Entry(uint8_t(c));
    // The gap goes between glyphs and not after the last: two advances of 7 at size 1 give 1 +
    // 0.093 + 1 = 2.093. Neither g_textScale nor g_glyphSpacing counts here.
    if (any) w += 0.65f / 7.0f * size;
    w += g_glyphs[e.glyph < kGlyphCount ? e.glyph : 0].advance / 7.0f * size;
    any = true;
  }
  return w;
}

void AddGlyphQuad(int glyph, float x, float y, float size, float height, int slide, uint32_t top, uint32_t bottom) {
  TextBatch& b = *g_textBatch;
  if (b.count >= b.capacity || glyph < 0 || glyph >= kGlyphCount) return;
  GlyphQuad& q = b.quads[size_t(b.count++)];
  q.texture = uint8_t(g_glyphs[glyph].texture < 0 ? 254 : g_glyphs[glyph].texture);
  q.slide = int8_t(slide);
  q.glyph = int16_t(glyph);
  q.extPage = 0;
  q.trail = 0;
  q.width = 0;
  q.x0 = x;
  q.x1 = x + GlyphStep(glyph, size);
  q.y0 = y;
  q.y1 = y + height;
  q.top = top;
  q.bottom = bottom;
}

void AddBatchQuad(const float x[4], const float y[4], uint32_t colour) {
  TextBatch& b = *g_textBatch;
  // A full list ignores further quads. The corners must be in strip order, as they go to UiAddQuad
  // unchanged.
  if (b.flatCount >= kFlatQuadCapacity) return;
  FlatQuad& f = b.flats[b.flatCount++];
  f.colour = colour;
  std::memcpy(f.x, x, sizeof f.x);
  std::memcpy(f.y, y, sizeof f.y);
}

void AddBatchRect(float x0, float y0, float x1, float y1, uint32_t colour) {
  TextBatch& b = *g_textBatch;
  if (b.rectCount >= kRectCapacity) return;
  b.rects[b.rectCount++] = BatchRect{colour, x0, y0, x1, y1};
}

uint32_t g_rectTexture = 0;  // the common rectangle texture, when one is loaded

void DrawTextBatch(int textureCount, int pass) {
  TextBatch& b = *g_textBatch;
  int from = 0, to = b.count;
  if (pass == 1) to = b.split;
  if (pass == 2) from = b.split;
  // One sweep over the quads per texture lets those with the same texture share a bind, whatever
  // order they were added in.
  for (int t = 0; t < textureCount; ++t) {
    bool begun = false;
    for (int i = from; i < to; ++i) {
      const GlyphQuad& q = b.quads[size_t(i)];
      if (q.texture != t) continue;
      uint32_t tex;
      float u0, u1, v0, v1;
      if (t < kFontTextureCount) {
        tex = FontTexture(t);
        const GlyphShape& g = g_glyphs[q.glyph];
        u0 = g.u0, u1 = g.u1, v0 = g.v0, v1 = g.v1;
      } else {
        size_t page = size_t(t - 4);
        if (page >= g_cachePages.size()) continue;
        tex = g_cachePages[page].texture;
        // A page is a grid of 8 by 8 cells. Slot 74 on page 1 gives k = 10, column 2 of row 1, so
        // u0 = 0.25 and v0 = 0.125; a width of 40 gives u1 = 0.328.
        int k = q.glyph - 64 * int(page);
        u0 = float(k % 8) / 8.0f;
        v0 = float(k / 8) / 8.0f;
        v1 = v0 + 31.0f / 256.0f;
        u1 = u0 + float(q.width) / 512.0f;
      }
      if (!begun) {
        UiBindTexture(tex);
        begun = true;
      }
      float x0 = q.x0, x1 = q.x1, y0 = q.y0, y1 = q.y1;
      // 127 is tested first because it is positive too and would otherwise be taken as a
      // percentage.
      if (q.slide == 127) {
        x0 += g_slideOffset;
        x1 += g_slideOffset;
      } else if (q.slide > 0) {
        float f = float(q.slide) / 100.0f;
        // A slide of 25 cuts the top quarter off. Position and texture move together, so the rest
        // is not squashed; negative values cut from the bottom in the same way.
        y0 += (y1 - y0) * f;
        v0 += (v1 - v0) * f;
      } else if (q.slide < 0) {
        float f = float(-q.slide) / 100.0f;
        y1 = y0 + (y1 - y0) * f;
        v1 = v0 + (v1 - v0) * f;
      }
      UiVertex v[4] = {{x0, y0, u0, v0, q.top}, {x0, y1, u0, v1, q.bottom}, {x1, y0, u1, v0, q.top},
                       {x1, y1, u1, v1, q.bottom}};
      UiAddQuad(v);
      if (UiPendingVertices() >= 5120) UiFlush();
    }
    if (begun) UiFlush();
  }
  // Pass 1 keeps the quads and the split, as pass 2 still has to draw from there.
  if (pass != 1) b.count = 0, b.split = 0, b.missing = 0;
  // Flat quads and rectangles are drawn and cleared in either pass, so those added before pass 1
  // lie over its glyphs and under those of pass 2.
  if (b.flatCount > 0) {
    const GlyphShape& g = g_glyphs[kBlockGlyph];
    UiBindTexture(FontTexture(g.texture));
    // All four corners sample the middle of the block glyph, which gives an even colour from the
    // font texture.
    float u = (g.u0 + g.u1) / 2, v = (g.v0 + g.v1) / 2;
    for (int i = 0; i < b.flatCount; ++i) {
      const FlatQuad& f = b.flats[i];
      UiVertex v4[4];
      for (int k = 0; k < 4; ++k) v4[k] = {f.x[k], f.y[k], u, v, f.colour};
      UiAddQuad(v4);
    }
    UiFlush();
    b.flatCount = 0;
  }
  if (b.rectCount > 0) {
    UiBindTexture(g_rectTexture);
    for (int i = 0; i < b.rectCount; ++i) {
      const BatchRect& r = b.rects[i];
      UiVertex v[4] = {{r.x0, r.y0, 0, 0, r.colour}, {r.x0, r.y1, 0, 1, r.colour}, {r.x1, r.y0, 1, 0, r.colour},
                       {r.x1, r.y1, 1, 1, r.colour}};
      UiAddQuad(v);
    }
    UiFlush();
    b.rectCount = 0;
  }
}

LabelList g_labelLists[2];

void AddGlyphQuad3D(LabelList& list, int glyph, float x, float y, float size, float height, uint32_t colour) {
  if (list.count >= kLabelCapacity || glyph < 0 || glyph >= kGlyphCount) return;
  GlyphQuad& q = list.quads[list.count++];
  q = GlyphQuad{};
  q.texture = uint8_t(g_glyphs[glyph].texture < 0 ? 254 : g_glyphs[glyph].texture);
  q.glyph = int16_t(glyph);
  q.x0 = x;
  q.x1 = x + GlyphStep(glyph, size);
  q.y0 = y;
  q.y1 = y + height;
  q.top = q.bottom = colour;
}

float DrawTextArgb(const char* text, float x, float y, float depth, float size, float height, uint32_t colour,
                   bool leftward, int codePage) {
  (void)depth;  // the depth is the list's, given when it is drawn
  if (!text || g_codePages.empty()) return x;
  float s = g_textScale * size;
  // Measuring comes before the page is selected, since it can leave another page current. It takes
  // the unscaled size because GetTextWidth applies g_textScale itself.
  if (leftward) x -= GetTextWidth(text, size, codePage);
  SelectCodePage(codePage);
  float top = y + height * 0.1304348f, gh = height * 0.86956525f;
  uint32_t cur = colour;
  LabelList& list = g_labelLists[0];
  for (size_t i = 0; text[i]; ++i) {
    int c = NextTextCharacter(text, i, cur, colour, codePage);
    if (c < 32) continue;
    const FontCharEntry& e = g_codePages[size_t(g_currentCodePage)].Entry(uint8_t(c));
    int glyph = e.glyph;
    if (e.flags & (kLeadWithPage | kLeadWithoutPage)) {
      glyph = kPlaceholderGlyph;  // the character cache is a 2D texture: names show placeholders
      // The trail byte is skipped unless the text ends at the lead byte.
      if (text[i + 1]) ++i;
    }
    AddGlyphQuad3D(list, glyph, x, top, s, gh, cur);
    x += GlyphStep(glyph, s);
  }
  return x;
}

void DrawTextBatch3D(LabelList& list, float depth, bool mirrored) {
  if (list.count == 0) return;
  if (!TextDeviceReady()) {
    // Without a device the labels are dropped, so they do not pile up until it returns.
    list.count = 0;
    return;
  }
  gl::Matrix saved = gl::GetTransform(gl::kView);
  // With an identity view the label coordinates are taken as view space; the saved view is put
  // back after drawing.
  gl::SetTransform(gl::kView, gl::IdentityMatrix());
  for (int t = 0; t < kFontTextureCount; ++t) {
    bool begun = false;
    for (int i = 0; i < list.count; ++i) {
      const GlyphQuad& q = list.quads[i];
      if (q.texture != t) continue;
      if (!begun) {
        Begin3DBatch(UiTextureMaterial(FontTexture(t)), 0, 0);
        begun = true;
      }
      const GlyphShape& g = g_glyphs[q.glyph];
      float x0 = mirrored ? -q.x0 : q.x0, x1 = mirrored ? -q.x1 : q.x1;
      // View space has y upwards: the text's top is its larger y.
      int a = Add3DVertex(x0, -q.y0, depth, g.u0, g.v0, q.top);
      int b = Add3DVertex(x1, -q.y0, depth, g.u1, g.v0, q.top);
      int c = Add3DVertex(x1, -q.y1, depth, g.u1, g.v1, q.bottom);
      int d = Add3DVertex(x0, -q.y1, depth, g.u0, g.v1, q.bottom);
      if (a >= 0 && b >= 0 && c >= 0 && d >= 0) Add3DQuad(a, b, c, d);
    }
    if (begun) Flush3DBatch();
  }
  gl::SetTransform(gl::kView, saved);
  list.count = 0;
}

void DrawGlyphPassOne() {
  if (g_textBatch->missing > 0) AddUnknown(CountGlyphCachePages());
  // The pages are counted again here because AddUnknown may have changed their number.
  DrawTextBatch(CountGlyphCachePages() + 4, 1);
}

void DrawGlyphPassTwo() {
  DrawTextBatch(CountGlyphCachePages() + 4, 2);
  for (auto& p : g_cachePages) {
    p.used = 0;
    // Cells used in this round go from 255 to 254, so the next round can tell which ones it uses
    // itself.
    for (auto& c : p.cells)
      if (c.age == 255) c.age = 254;
  }
}

}  // namespace kvz
