// The font file: hostile files are refused whole, glyphs are measured, the generated font is complete.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "render/softfill.h"
#include "tests/ui/small_font.h"
#include "tests/ui/ui_fixture.h"

namespace kvz {
namespace {

using test::CurveFont;
using test::SmallFont;

// The tests encode small fonts to bytes, write them to a temporary file as they are or damaged,
// load them and check the global glyph and page tables. The generated font is decoded into a local
// object and compared byte for byte with a second run. The glyph tests measure a shape first and
// then rasterise it into a software image, sharing the global g_curveSteps, which they put back to
// 1. The last test checks where glyphs are placed in the font textures.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
// Opening the file drops its old content, so a shorter or empty buffer leaves no tail of the
// previous case. The stream closes on return, which puts the bytes in place before LoadFont reads
// them.
void WriteAll(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Overwrites four existing bytes, lowest first: 545 (0x221) becomes 21 02 00 00. The cast to
// unsigned makes -1 come out as four FF bytes. The buffer is not grown, so at + 4 must lie within
// it.
void PutInt(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

class FontFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side from writing to the same file.
    path_ = ::testing::TempDir() + "/font_file_" + std::to_string(getpid()) + ".abc";
    std::string why;
    ASSERT_TRUE(EncodeFont(SmallFont(), &good_, &why)) << why;
  }
  void TearDown() override {
    // The loaded font lives in globals that outlast the fixture, so it is dropped here before the
    // next test looks at them.
    FreeFont();
    std::remove(path_.c_str());
  }
  std::string path_;
  std::vector<uint8_t> good_;
};

TEST_F(FontFile, ReadsAndMeasures) {
  WriteAll(path_, good_);
  std::string why;
  ASSERT_EQ(LoadFont(path_.c_str(), &why), 1) << why;
  EXPECT_FLOAT_EQ(g_glyphs[0].advance, 3.0f);
  EXPECT_FLOAT_EQ(g_glyphs[1].advance, 7.0f);  // dot x + radius
  EXPECT_EQ(g_glyphs[1].bitmapWidth, 9);
  EXPECT_FLOAT_EQ(g_glyphs[50].advance, 1.0f);  // empty below 96
  EXPECT_FLOAT_EQ(g_glyphs[300].advance, 4.6f);  // empty from 96 on: the placeholder's
  ASSERT_EQ(g_codePages.size(), 1u);
  EXPECT_EQ(g_codePages[0].id, 932);
  ASSERT_EQ(g_extendedPages.size(), 1u);
  // The owner is a pointer to an element of g_codePages, so it stays valid only while that
  // container does not move its elements.
  EXPECT_EQ(g_extendedPages[0].owner, &g_codePages[0]);
  EXPECT_EQ(g_extendedPages[0].e[10].ch, u'\x65E5');
}

TEST_F(FontFile, HostileFilesAreRefusedWhole) {
  const size_t glyph0 = 12;                      // after the header and N
  // Glyph 0 has a 4-byte point count, three points of 8 bytes and a 4-byte triangle count: 12 + 4
  // + 24 + 4 = 44. With three points the valid indices are 0 to 2, so the 3 patched in below is
  // the first bad one.
  const size_t tri0 = glyph0 + 4 + 3 * 8 + 4;    // first triangle of glyph 0
  // Counted back from the end, so the size of the glyphs does not matter: the page count, one page
  // of 900 bytes, the extended page count and one extended page of 384 bytes. The extended count
  // therefore lies at pageCount + 904.
  const size_t pageCount = good_.size() - (4 + 900 + 4 + 384);
  // Skips the page count and the page's id, then goes to the entry for byte 0x93. Entries start at
  // byte 32 and take 4 bytes each: (147 - 32) * 4 = 460.
  const size_t leadEntry = pageCount + 4 + 4 + (0x93 - 32) * 4;
  struct Case {
    const char* name;
    // A plain function pointer, which the lambdas convert to because they capture nothing. That is
    // why the offsets are passed in as arguments.
    void (*patch)(std::vector<uint8_t>&, size_t, size_t, size_t, size_t);
  } cases[] = {
      {"bad magic", [](auto& b, size_t, size_t, size_t, size_t) { b[2] = 'x'; }},
      {"older version", [](auto& b, size_t, size_t, size_t, size_t) { b[7] = 250; }},
      {"later version", [](auto& b, size_t, size_t, size_t, size_t) { b[7] = 252; }},
      {"more than 544 glyphs", [](auto& b, size_t, size_t, size_t, size_t) { PutInt(b, 8, 545); }},
      {"negative glyph count", [](auto& b, size_t, size_t, size_t, size_t) { PutInt(b, 8, -1); }},
      {"negative point count", [](auto& b, size_t g, size_t, size_t, size_t) { PutInt(b, g, -1); }},
      {"point count beyond the file", [](auto& b, size_t g, size_t, size_t, size_t) { PutInt(b, g, 0x10000000); }},
      {"triangle index out of range", [](auto& b, size_t, size_t t, size_t, size_t) { b[t + 2] = 3; }},
      {"code page count beyond the file", [](auto& b, size_t, size_t, size_t p, size_t) { PutInt(b, p, 5000000); }},
      {"negative extended page count", [](auto& b, size_t, size_t, size_t p, size_t) { PutInt(b, p + 904, -2); }},
      {"lead byte without its extended page", [](auto& b, size_t, size_t, size_t, size_t l) { b[l] = 1; }},
      {"truncated", [](auto& b, size_t, size_t, size_t, size_t) { b.resize(b.size() / 2); }},
      {"empty", [](auto& b, size_t, size_t, size_t, size_t) { b.clear(); }},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy of the good bytes, so it is refused for its own damage
    // alone.
    std::vector<uint8_t> bad = good_;
    c.patch(bad, glyph0, tri0, pageCount, leadEntry);
    WriteAll(path_, bad);
    std::string why;
    EXPECT_EQ(LoadFont(path_.c_str(), &why), 0) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
    EXPECT_FALSE(FontLoaded()) << c.name;
    EXPECT_TRUE(g_codePages.empty()) << c.name;
    // Glyph 0 has three points in the good file. Finding none shows that glyphs standing before
    // the damaged place were not kept either.
    EXPECT_EQ(g_glyphs[0].PointCount(), 0) << c.name;
  }
  EXPECT_EQ(LoadFont((path_ + ".missing").c_str()), 0);
}

TEST_F(FontFile, CurveAnglesFromTheFileAreChecked) {
  // NaN is in the list because every ordered comparison with it is false: a check that only asks
  // whether the angle is too large or too small would let it through. 1.5707964f is the float just
  // above half of pi.
  for (float angle : {std::nanf(""), INFINITY, -INFINITY, 1.5707964f, -2.0f, 1e30f}) {
    std::vector<uint8_t> bytes;
    std::string why;
    // Encoding succeeds even with these angles, so it is the reader that has to refuse them.
    ASSERT_TRUE(EncodeFont(CurveFont(angle), &bytes, &why));
    WriteAll(path_, bytes);
    EXPECT_EQ(LoadFont(path_.c_str(), &why), 0) << angle;
    EXPECT_EQ(why, "glyph 2: curve angle out of range") << angle;
    EXPECT_FALSE(FontLoaded());
  }
  std::vector<uint8_t> bytes;
  std::string why;
  ASSERT_TRUE(EncodeFont(CurveFont(0.4f), &bytes, &why));
  WriteAll(path_, bytes);
  ASSERT_EQ(LoadFont(path_.c_str(), &why), 1) << why;
  EXPECT_TRUE(std::isfinite(g_glyphs[2].curves[0].edge1.c));
}

TEST(GeneratedFont, CompleteDeterministicAndRoundTrips) {
  std::string path = test::GeneratedFontPath();
  ASSERT_FALSE(path.empty());
  std::vector<uint8_t> bytes = ReadAll(path);
  FontData font;
  std::string why;
  ASSERT_TRUE(DecodeFont(bytes.data(), bytes.size(), &font, &why)) << why;
  EXPECT_LE(font.glyphs.size(), size_t(kGlyphCount));
  std::vector<uint8_t> again;
  ASSERT_TRUE(EncodeFont(font, &again, &why));
  // Equal bytes show that decoding loses nothing that encoding needs.
  EXPECT_EQ(again, bytes);
  // A second run writes the same bytes.
  std::string dir2 = ::testing::TempDir() + "/kvzfont2_" + std::to_string(getpid());
  ASSERT_EQ(std::system((std::string(KVZ_BUILD_DIR) + "/kvz-mkdata --out " + dir2 + " --force --only font > /dev/null").c_str()), 0);
  EXPECT_EQ(ReadAll(dir2 + "/data/abc/kvz.abc"), bytes);
  std::error_code gone;
  // The form with an error code does not throw, so a failed clean-up cannot fail the test.
  std::filesystem::remove_all(dir2, gone);
  // Eleven pages; every defined byte of the one-byte pages draws a glyph with points, counts fit.
  ASSERT_EQ(font.pages.size(), 11u);
  EXPECT_EQ(font.pages[0].id, 1252);
  EXPECT_EQ(font.pages[5].id, 1251);
  EXPECT_EQ(font.pages[10].id, 0);
  EXPECT_GT(font.extended.size(), 300u);
  for (size_t p = 0; p < font.pages.size(); ++p)
    for (int c = 33; c < 256; ++c) {
      const FontCharEntry& e = font.pages[p].entries[c - 32];
      if (e.flags || e.glyph == 0) continue;  // lead bytes; blanks draw the space glyph
      // Has to stop the test, because the next line uses the glyph number as an index.
      ASSERT_LT(e.glyph, font.glyphs.size()) << p << " " << c;
      EXPECT_GT(font.glyphs[e.glyph].PointCount(), 0) << "page " << p << " byte " << c;
    }
  for (const auto& g : font.glyphs) {
    EXPECT_LE(g.PointCount(), 255);
    EXPECT_LE(g.triangles.size(), 255u);
  }
  // The fixed symbols.
  for (int i : {kPlaceholderGlyph, kMarkGlyph, kNotAvailableGlyph, kBlockGlyph, 412, 415})
    EXPECT_GT(font.glyphs[size_t(i)].triangles.size(), 0u) << i;
}

TEST(GlyphCurves, StrokesBetweenTwoSegmentsAndZeroLengthSegmentsLeftOut) {
  // Points are stored as x, y pairs: point 0 is (1, 2), point 1 is (1, 4), point 4 is (3, 3).
  GlyphShape g;
  // Two parallel vertical segments; a curve joins them.
  g.points = {1.0f, 2.0f, 1.0f, 4.0f, 5.0f, 2.0f, 5.0f, 4.0f, 3.0f, 3.0f};
  // The last segment starts and ends at point 4, so it has no length and no direction from which a
  // curve could start.
  g.segments = {{0, 1, 0}, {2, 3, 0}, {4, 4, 0}};
  GlyphCurve c;
  c.segA = 0, c.segB = 1, c.endA = 1, c.endB = 1;
  GlyphCurve degenerate = c;
  degenerate.segB = 2;  // zero length
  g.curves = {c, degenerate};
  MeasureGlyphShape(g, 200);
  for (float v : {g.curves[0].edge1.a, g.curves[0].edge1.b, g.curves[0].edge2.c, g.curves[0].start[0]})
    EXPECT_TRUE(std::isfinite(v));
  EXPECT_FLOAT_EQ(g.curves[1].dirA[0], 0.0f);
  // The stroke fills the cell between the segments.
  uint16_t* px = BeginSoftwareImage(64);
  g_curveSteps = 7;
  RasterizeGlyph(g, -1.0f, -1.0f, 2.0f * 7.0f / 9.0f, 2.0f, 0xFFFF);
  // The step count is global: left at 7, it would change what later tests draw.
  g_curveSteps = 1;
  int ink = 0;
  for (int i = 0; i < 64 * 64; ++i) ink += px[i] != 0;
  EndSoftwareImage();
  EXPECT_GT(ink, 100);
}

// A curve between a long and a very short segment at steep angles throws its edges far outside the
// cell. Drawing stays within the fill's integer arithmetic (the sanitizer build checks it) whatever
// the angles, so the rasteriser holds even for a glyph the reader would refuse.
TEST(GlyphCurves, SteepCurvesAreDrawnWithoutOverflow) {
  GlyphShape g;
  g.points = {0.5f, 0.0f, 0.5f, 9.0f, 6.0f, 4.0f, 6.0f, 4.0f};
  g.segments = {{0, 1, 0}, {2, 3, 0}};
  int drawn = 0;
  for (float angle : {1.5f, 1.57f, 1.5707964f, -1.5707964f, 3.0f, 1e30f}) {
    // Floats near 4 lie about 0.0000005 apart, so 4.00002 still differs from 4 and the short
    // segment keeps a length.
    for (float length : {0.00002f, 1.0f}) {
      for (int ends = 0; ends < 4; ++ends) {
        g.points[7] = 4.0f + length;
        GlyphCurve c;
        // The two bits of ends choose the segment ends, so all four pairs are tried: 2 gives endA
        // 0 and endB 1.
        c.segA = 0, c.segB = 1, c.endA = uint8_t(ends & 1), c.endB = uint8_t(ends >> 1);
        c.edge1Angles[0] = c.edge1Angles[1] = angle;
        c.edge2Angles[0] = c.edge2Angles[1] = -angle;
        g.curves = {c};
        MeasureGlyphShape(g, 200);
        BeginSoftwareImage(64);
        g_curveSteps = 7;
        RasterizeGlyph(g, -0.5f, -0.5f, 0.3f, 0.4f, 0xFFFF);
        g_curveSteps = 1;
        EndSoftwareImage();
        // The first segment is vertical, so a measured curve has a y direction other than zero.
        // Six angles, two lengths and four pairs of ends make 48.
        drawn += g.curves[0].dirA[1] != 0.0f;
      }
    }
  }
  EXPECT_EQ(drawn, 48) << "every curve is built and drawn, none left out";
}

class FontTextures : public test::WithFont {};

TEST_F(FontTextures, EveryGlyphGetsACellInsideItsTexture) {
  BuildFontTextures();
  int lastTex = 0;
  // Starting at -1 lets a first cell at 0, 0 count as an advance.
  float lastU = -1, lastV = -1;
  for (int i = 0; i < kGlyphCount; ++i) {
    const GlyphShape& g = g_glyphs[i];
    // Glyphs below 96 must have a cell even when they are empty; from 96 on, empty ones may go
    // without.
    if (i >= 96 && g.PointCount() == 0) continue;
    ASSERT_GE(g.texture, 0) << i;
    ASSERT_LT(g.texture, kFontTextureCount) << i;
    EXPECT_GE(g.u0, 0.0f);
    EXPECT_LE(g.u1, 1.0f) << i;
    EXPECT_LE(g.v1, 1.0f) << i;
    // In index order: further right on the same row, or a new row, or a new texture.
    bool advanced = g.texture > lastTex || g.v0 > lastV || (g.v0 == lastV && g.u0 > lastU);
    EXPECT_TRUE(advanced) << i;
    lastTex = g.texture, lastU = g.u0, lastV = g.v0;
  }
  // Ink of glyph 'H' lies in its cell.
  const GlyphShape& h = g_glyphs['H' - 32];
  const auto& img = g_fontImages[h.texture];
  int ink = 0;
  // Texture coordinates run from 0 to 1 over 1024 pixels, so 0.25 stands for pixel 256.
  for (int y = int(h.v0 * 1024); y < int(h.v1 * 1024); ++y)
    for (int x = int(h.u0 * 1024); x < int(h.u1 * 1024); ++x) ink += img[size_t(y) * 1024 + size_t(x)] != 0;
  EXPECT_GT(ink, 500);
}

}  // namespace
}  // namespace kvz
