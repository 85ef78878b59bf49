// The track light map cut into pages: the layout of a long picture, bands that wrap past its end,
// brightening, and pictures that are refused whole with one message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "platform/gl_device.h"
#include "render/light_map.h"
#include "render/texture.h"
#include "gfx_test_util.h"

namespace kvz {
namespace {

// Shared by every case of the refusal test, which empties it before each call so that the count
// covers that call alone.
std::vector<std::string> g_lines;
void Capture(const char* text, int) { g_lines.emplace_back(text); }

// Pixel (x, row) of a picture w wide: red = row & 255, green = row >> 8, blue = x.
std::vector<uint8_t> Picture(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Blue is x * 8, so after the cut to five bits it is x again: column 3 stores 24, and 24 >>
      // 3 = 3.
      uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = uint8_t(y & 255), p[1] = uint8_t(y >> 8), p[2] = uint8_t(x * 8), p[3] = 77;
    }
  return px;
}

TEST(LightMap, ALongPictureGivesBandsSideBySideOnPages) {
  LightMapLayout l;
  std::string why;
  // Each band gives up the overlap: 256 - 16 = 240 new rows. 1000 / 240 is a little over 4, so a
  // fifth band holds the rest, and 256 / 16 puts 16 bands on a page.
  ASSERT_TRUE(PlanLightMap(16, 1000, 16 * 1000 * 4, 256, 16, &l, &why)) << why;
  EXPECT_EQ(l.bandStep, 240);
  EXPECT_EQ(l.bandCount, 5);
  EXPECT_EQ(l.bandsPerPage, 16);
  EXPECT_EQ(l.pageCount, 1);
  // A 64-texel page steps by 48 rows: 1000 / 48 rounds up to 21 bands, and at four to a page these
  // need six pages, the last one holding a single band.
  ASSERT_TRUE(PlanLightMap(16, 1000, 16 * 1000 * 4, 64, 16, &l, &why));
  EXPECT_EQ(l.bandCount, 21);
  EXPECT_EQ(l.bandsPerPage, 4);
  EXPECT_EQ(l.pageCount, 6);
}

TEST(LightMap, BandsWrapPastTheEndAndChannelsKeepTheirTopBits) {
  const std::vector<uint8_t> px = Picture(16, 1000);
  LightMapLayout l;
  std::string why;
  ASSERT_TRUE(PlanLightMap(16, 1000, px.size(), 256, 16, &l, &why));
  std::vector<uint16_t> page;
  CutLightMapPage(l, px.data(), false, 0, &page);
  ASSERT_EQ(page.size(), 256u * 256u);
  const auto texel = [&](int x, int y) { return page[size_t(y) * 256 + size_t(x)]; };
  // Band 1 (x 16..31) starts at row 240; band 4 (x 64..79) at row 960 and goes on from row 0.
  EXPECT_EQ(texel(16, 0), uint16_t((240 >> 3) << 10 | 0 << 5 | 0));
  // Row 39 of band 4 is picture row 999, the last one: red 231 gives 28, green 3 is lost in the
  // cut to 0, and blue 24 gives 3.
  EXPECT_EQ(texel(64 + 3, 39), uint16_t((999 & 255) >> 3 << 10 | (999 >> 8) >> 3 << 5 | (24 >> 3)));
  EXPECT_EQ(texel(64, 40), 0) << "row 1000 is row 0 again";
  EXPECT_EQ(texel(80, 0), 0) << "no sixth band";
  // Brightened: twice as bright, saturating at 31.
  CutLightMapPage(l, px.data(), true, 0, &page);
  EXPECT_EQ(texel(16, 0) >> 10, 31);                 // 240 >> 2 = 60, limited
  // Row 40 has red 40, which would be 5 without brightening. It stays below the limit and so shows
  // the doubling itself.
  EXPECT_EQ(texel(0, 40) >> 10, 10);                 // 40 >> 2
  // Column 15 has blue 120, and 120 >> 2 = 30 just fits under the limit.
  EXPECT_EQ(texel(15, 0) & 31, std::min(120 >> 2, 31));
}

TEST(LightMap, DamagedPicturesAreRefusedWholeWithOneMessage) {
  const std::vector<uint8_t> px = Picture(16, 100);
  // The picture is 16 x 100, or 6400 bytes, and each case spoils one condition. With 101 rows,
  // 6464 bytes would be needed.
  struct Case {
    const char* name;
    int width, height;
    size_t bytes;
    int page, overlap;
  } cases[] = {
      {"band wider than a page", 300, 100, px.size(), 256, 16},
      {"no band width", 0, 100, px.size(), 256, 16},
      {"no rows", 16, 0, px.size(), 256, 16},
      {"fewer pixels than rows", 16, 101, px.size(), 256, 16},
      {"overlap eats the page", 16, 100, px.size(), 256, 256},
      {"page not a power of two", 16, 100, px.size(), 200, 16},
  };
  SetMessageSink(Capture);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_lines.clear();
    LightMapSet set;
    EXPECT_EQ(set.CreatePages(false, c.width, c.height, px.data(), c.bytes, c.page, c.overlap), 0);
    EXPECT_EQ(set.layout.pageCount, 0);
    EXPECT_EQ(set.Page(0), nullptr);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "Light map refused");
  }
  // The sink outlives the test, so Capture is taken out again here.
  SetMessageSink(nullptr);
}

class LightMapPages : public test::GfxTest {};

TEST_F(LightMapPages, PagesAreNamedTexturesHoldingTheirBands) {
  const std::vector<uint8_t> px = Picture(16, 1000);
  LightMapSet set;
  // The return value is 1 for success, not the page count, which is read from the layout.
  ASSERT_EQ(set.CreatePages(false, 16, 1000, px.data(), px.size(), 64, 16), 1);
  ASSERT_EQ(set.layout.pageCount, 6);
  Texture* second = set.Page(1);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->name, "!!LMAP01");
  EXPECT_EQ(second->format, uint32_t(gl::kFmtA1R5G5B5));
  int pitch = 0;
  const auto* t = static_cast<const uint8_t*>(gl::LockTextureLevel(second->image, 0, &pitch, gl::kLockReadOnly));
  ASSERT_NE(t, nullptr);
  // Page 1 starts with band 4: row 4 x 48 = 192.
  EXPECT_EQ(uint16_t(t[0] | t[1] << 8), uint16_t((192 >> 3) << 10));
  gl::UnlockTextureLevel(second->image, 0);
  // Free drops the pages and also their names, so a lookup by name must fail afterwards as well.
  set.Free();
  EXPECT_EQ(set.Page(1), nullptr);
  EXPECT_EQ(FindTexture("!!LMAP01"), nullptr);
}

}  // namespace
}  // namespace kvz
