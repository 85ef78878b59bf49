// Text layout: measuring equals drawing, escapes, two-byte characters and the character cache, batches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/frame.h"
#include "core/textutil.h"
#include "tests/ui/ui_fixture.h"
#include "ui/prims.h"
#include "ui/text.h"

namespace kvz {
namespace {

class TextLayout : public test::WithFont {
 protected:
  void SetUp() override {
    test::WithFont::SetUp();
    ResetTextBatches();
    g_textScale = 1.0f;
  }
  int Page(int id) { return CodePageIndexById(id); }
};

TEST(CodePageEscapes, LettersSelectPagesOrStandForCharacters) {
  struct {
    int letter, result, page;
  } cases[] = {{'L', 0, 0}, {'E', 0, 1}, {'T', 0, 2}, {'B', 0, 3}, {'J', 0, 4}, {'C', 0, 5}, {'G', 0, 6},
               {'H', 0, 7}, {'S', 0, 8}, {'K', 0, 9}, {'a', '*', -1}, {'c', ':', -1}, {'d', '\\', -1},
               {'l', '<', -1}, {'q', '?', -1}, {'r', '>', -1}, {'s', '/', -1}, {'t', '"', -1}, {'v', '|', -1},
               {'^', '^', -1}, {'x', 'x', -1}};
  std::vector<FontCodePageData> pages(11);
  InstallCodePages(pages, {});
  for (const auto& c : cases) {
    int out = -1;
    EXPECT_EQ(ApplyTextEscape(c.letter, &out), c.result) << char(c.letter);
    EXPECT_EQ(out, c.page) << char(c.letter);
  }
  SelectCodePage(12);
  EXPECT_EQ(g_currentCodePage, 0);
  SelectCodePage(9);
  EXPECT_EQ(g_currentCodePage, 9);
  FreeCodePages();
}

TEST_F(TextLayout, MeasuredWidthEqualsTheAdvanceDrawn) {
  const char* texts[] = {
      "Hello",
      "^1Red ^7white ^9back",
      "^^caret and a lone caret at the end ^",
      "^Lfile^qname^a",
      "^C\xcf\xf0\xe8\xe2\xe5\xf2 ^8Latin",  // Cyrillic page, then back
      "^G\xc1\xe5\xf4^:x",
      "tabs\tand\x01controls",
      "^J\x93\xfa\x96\x7b",                   // two-byte characters
      "^J\x93\x20short trail",                // trail below 64: placeholder, trail consumed
      "^J\x93",                               // lead byte at the very end
      "^J^\x93x",                             // lead byte as an escape letter
      "",
  };
  for (const char* t : texts) {
    ResetTextBatches();
    float w = GetTextWidth(t, 0.05f, 0);
    float end = DrawText(t, 0.25f, 0.0f, 0.05f, 0.1f, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, -1, 0);
    EXPECT_NEAR(end - 0.25f, w, 1e-5f) << t;
    const TextBatch& b = *g_textBatch;
    float right = 0.25f;
    for (int i = 0; i < b.count; ++i) right = std::max(right, b.quads[size_t(i)].x1);
    EXPECT_NEAR(right, end, 1e-5f) << t;
  }
  // The text scale narrows both alike.
  g_textScale = 0.8f;
  EXPECT_NEAR(GetTextWidth("Hello", 0.05f, 0) / 0.8f, GetTextWidth("Hello", 0.0625f, 0), 1e-5f);
  EXPECT_NEAR(GetTextWidth("Hello", 0.05f, 0), DrawText("Hello", 0, 0, 0.05f, 0.1f, 0, 0, 0, -1, 0), 1e-5f);
}

TEST_F(TextLayout, ColourEscapesAndTheShadowPass) {
  DrawText("^1a^2b^8c", 0, 0, 0.05f, 0.1f, 0, 0xA0102030u, 0xA0102030u, -1, 0);
  const TextBatch& b = *g_textBatch;
  ASSERT_EQ(b.count, 3);
  EXPECT_EQ(b.quads[0].top, 0xA0FF0000u);  // red, the alpha kept
  EXPECT_EQ(b.quads[1].top, 0xA000FF00u);
  EXPECT_EQ(b.quads[2].top, 0xA0102030u);
  ResetTextBatches();
  DrawText("^1a^2b", 0, 0, 0.05f, 0.1f, 0, 0xFF000000u, 0xFF000000u, -2, 0);
  EXPECT_EQ(b.quads[0].top, 0xFF000000u);
  EXPECT_EQ(b.quads[1].top, 0xFF000000u);
}

// The line editor's cursor blinks with the game clock: shown in the first half of each second.
TEST_F(TextLayout, CursorBlinksWithTheGameClock) {
  const uint32_t saved = g_totalTime;
  for (uint32_t t : {300u, 500u, 700u, 1999u, 2100u}) {
    ResetTextBatches();
    g_totalTime = t;
    DrawText("ab", 0, 0, 0.05f, 0.1f, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0);
    bool cursor = false;
    for (int i = 0; i < g_textBatch->count; ++i) cursor = cursor || g_textBatch->quads[size_t(i)].glyph == kCursorGlyph;
    EXPECT_EQ(cursor, t % 1000 <= 500) << t;
  }
  g_totalTime = saved;
}

// Text pages wrap at the font's own widths: narrow letters fit where as many wide ones wrap.
TEST_F(TextLayout, TextPagesWrapAtTheFontsWidths) {
  g_textScale = 0.5f;  // the page is laid out at scale 1.0 whatever the frame's scale
  auto firstLine = [](const std::string& text) {
    FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    TextPage page;
    page.Clear(1);
    page.Load(f, nullptr, 0.05f, 1.2f);
    std::fclose(f);
    return std::string(page.lines[0]);
  };
  const std::string narrow(40, 'i'), wide(40, 'W');
  EXPECT_EQ(firstLine(narrow), narrow);
  const std::string wrapped = firstLine(wide);
  EXPECT_LT(wrapped.size(), wide.size());
  EXPECT_GE(GetTextWidth((wrapped + "W").c_str(), 0.05f * 0.85f / 0.5f, 0), 1.2f) << wrapped.size();
  g_textScale = 1.0f;
}

TEST_F(TextLayout, BatchLimitsSlidesAndPasses) {
  std::string many(5000, 'x');
  DrawText(many.c_str(), 0, 0, 0.01f, 0.02f, 0, 0, 0, -1, 0);
  EXPECT_EQ(g_textBatch->count, kGlyphQuadCapacity);
  for (int i = 0; i < 9; ++i) AddBatchRect(0, 0, 1, 1, 0xFFFFFFFFu);
  EXPECT_EQ(g_textBatch->rectCount, kRectCapacity);
  ResetTextBatches();
  BuildFontTextures();
  std::vector<UiRecordedShape> rec;
  g_uiRecord = &rec;
  DrawText("A", 0, 0, 0.05f, 0.1f, 50, 1, 1, -3, 0);
  DrawText("A", 0, 0, 0.05f, 0.1f, -50, 2, 2, -3, 0);
  SplitTextBatch();
  DrawText("B", 0, 0, 0.05f, 0.1f, 0, 3, 3, -3, 0);
  DrawTextBatch(4, 1);
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_NEAR(rec[0].v[0].y, 0.05f, 1e-6f);  // lower half
  EXPECT_NEAR(rec[0].v[1].y, 0.1f, 1e-6f);
  EXPECT_NEAR(rec[1].v[0].y, 0.0f, 1e-6f);   // upper half
  EXPECT_NEAR(rec[1].v[1].y, 0.05f, 1e-6f);
  DrawTextBatch(4, 2);
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[2].v[0].colour, 3u);  // the text queued after the split comes last
  EXPECT_EQ(g_textBatch->count, 0);
  g_uiRecord = nullptr;
}

TEST_F(TextLayout, TwoByteCharactersFillTheCharacterCache) {
  int jp = Page(932);
  ASSERT_GE(jp, 0);
  if (!g_codePages[size_t(jp)].font) GTEST_SKIP() << "no CJK system font";
  // The same character twice in a frame waits once for a cell, then both quads share it.
  DrawText("^J\x93\xfa\x93\xfa", 0, 0, 0.05f, 0.1f, 0, 1, 1, -1, 0);
  TextBatch& b = *g_textBatch;
  ASSERT_EQ(b.count, 2);
  EXPECT_EQ(b.missing, 2);
  AddUnknown(CountGlyphCachePages());
  EXPECT_EQ(b.missing, 0);
  EXPECT_EQ(CountGlyphCachePages(), 1);
  EXPECT_EQ(b.quads[0].texture, 4);
  EXPECT_EQ(b.quads[0].glyph, b.quads[1].glyph);
  uint8_t cell[64 * 64];
  int lead = g_codePages[size_t(jp)].Entry(0x93).glyph;
  ASSERT_TRUE(RenderCacheCell(lead, 0xfa - 64, cell));
  int ink = 0;
  for (uint8_t v : cell) ink += v > 128;
  EXPECT_GT(ink, 100);
  DrawGlyphPassTwo();
  // Next frame: drawn straight from the cache.
  ResetTextBatches();
  DrawText("^J\x93\xfa", 0, 0, 0.05f, 0.1f, 0, 1, 1, -1, 0);
  EXPECT_EQ(b.missing, 0);
  EXPECT_EQ(b.quads[0].texture, 4);
  // More than 64 different characters in one frame take a second page.
  ResetTextBatches();
  std::string text = "^J";
  for (int t = 0x9f; t < 0x9f + 70; ++t) text += "\x88", text += char(t);
  DrawText(text.c_str(), 0, 0, 0.02f, 0.04f, 0, 1, 1, -1, 0);
  AddUnknown(CountGlyphCachePages());
  EXPECT_EQ(b.missing, 0);
  EXPECT_EQ(CountGlyphCachePages(), 2);
  // A trail byte below 64 draws the placeholder.
  uint8_t w;
  float wu;
  int slot;
  EXPECT_EQ(GetWideGlyph(g_codePages[size_t(jp)].Entry(0x93), 0x20, &w, &wu, &slot), kPlaceholderGlyph);
}

TEST_F(TextLayout, LabelsKeepTheirAlphaAndGrowLeftward) {
  LabelList& list = g_labelLists[0];
  list.count = 0;
  float end = DrawTextArgb("^1ab", 0.5f, 0.0f, 10.0f, 0.1f, 0.2f, 0x80FFFFFFu, true, 0);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.quads[0].top, 0x80FF0000u);
  EXPECT_NEAR(end, 0.5f, 1e-5f);  // a leftward text ends at its x
  EXPECT_NEAR(list.quads[0].x0, 0.5f - GetTextWidth("^1ab", 0.1f, 0), 1e-5f);
  DrawTextBatch3D(list, 10.0f, false);  // without a device the list is just emptied
  EXPECT_EQ(list.count, 0);
  for (int i = 0; i < 200; ++i) DrawTextArgb("x", 0, 0, 1, 0.1f, 0.1f, 0xFFFFFFFFu, false, 0);
  EXPECT_EQ(list.count, kLabelCapacity);
  list.count = 0;
}

TEST_F(TextLayout, BitmapTextFromTheGlyphBitmaps) {
  std::vector<uint32_t> px(200 * 20, 0);
  TextBitmap bm{px.data(), 200, 20};
  const GlyphShape& h = g_glyphs['H' - 32];
  int end = DrawTextToBitmap(bm, "^1H^8H", 2, 3, 0x00FFFFFFu, 0);
  EXPECT_EQ(end, 2 + 2 * (h.bitmapWidth + 1));
  int red = 0, white = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 200; ++x) {
      uint32_t p = px[size_t(y) * 200 + size_t(x)];
      if (p == 0) continue;
      EXPECT_GE(y, 3);
      EXPECT_LT(y, 3 + kGlyphBitmapRows);
      if ((p & 0xFFFF) == 0) ++red;
      if ((p & 0xFF) > 128) ++white;
    }
  EXPECT_GT(red, 10);
  EXPECT_GT(white, 10);
  // A lead byte draws the placeholder and takes its trail byte, but never the terminator.
  int jp = Page(932);
  int ph = g_glyphs[kPlaceholderGlyph].bitmapWidth + 1;
  EXPECT_EQ(DrawTextToBitmap(bm, "\x93\xfa", 0, 0, 0xFFFFFF, jp), ph);
  EXPECT_EQ(DrawTextToBitmap(bm, "\x93", 0, 0, 0xFFFFFF, jp), ph);
}

}  // namespace
}  // namespace kvz
