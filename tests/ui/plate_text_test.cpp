// Number plates: shared slots, the full table, and plate texts drawn into the page image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "render/number_plates.h"
#include "render/softfill.h"
#include "platform/gl_device.h"
#include "render/material.h"
#include "render/texture.h"
#include "tests/render/gfx_test_util.h"
#include "tests/ui/ui_fixture.h"

namespace kvz {
namespace {

std::vector<std::string> g_messages;
void Capture(const char* text, int) { g_messages.emplace_back(text); }

class NumberPlates : public test::WithFont {
 protected:
  void SetUp() override {
    test::WithFont::SetUp();
    for (PlateSlot& s : g_plateSlots) s = PlateSlot{};
    g_messages.clear();
    SetMessageSink(Capture);
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    for (PlateSlot& s : g_plateSlots) s = PlateSlot{};
    test::WithFont::TearDown();
  }
};

TEST_F(NumberPlates, SameTextSharesASlotAndAFullTableFallsBackToSlotZero) {
  const int a = GetNumberPlate("KVZ 1234");
  EXPECT_EQ(GetNumberPlate("KVZ 1234"), a);
  EXPECT_EQ(g_plateSlots[a].references, 2);
  char text[16];
  for (int i = 1; i < kPlateSlots; ++i) {
    std::snprintf(text, sizeof text, "CAR %04d", i);
    EXPECT_EQ(GetNumberPlate(text), i);
  }
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(GetNumberPlate("ONE MORE"), 0);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Could not get number plate");
  EXPECT_EQ(g_plateSlots[0].references, 3);
  // A released slot keeps its text, so that a returning car finds its old plate.
  std::snprintf(text, sizeof text, "CAR %04d", 7);
  ReleaseNumberPlate(7);
  EXPECT_EQ(g_plateSlots[7].references, 0);
  EXPECT_EQ(FindNumberPlate(text), 7);
  EXPECT_EQ(GetNumberPlate(text), 7);
}

// Columns of the image row band that hold a pixel of the given colour (or any non-white one).
struct Ink {
  int left = 1 << 30, right = -1, pixels = 0, outside = 0;
};
Ink Scan(const uint16_t* image, int row, int colour) {
  Ink ink;
  for (int y = 0; y < kPlateImageSize; ++y)
    for (int x = 0; x < kPlateImageSize; ++x) {
      const uint16_t p = image[y * kPlateImageSize + x];
      if (p == 0xFFFF || (colour >= 0 && p != colour)) continue;
      if (y / kPlateRowHeight != row) {
        ++ink.outside;
        continue;
      }
      ++ink.pixels;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  return ink;
}

TEST_F(NumberPlates, TextsAreCentredSqueezedAndColouredWithinTheirRow) {
  uint16_t* image = BeginSoftwareImage(kPlateImageSize);
  ASSERT_NE(image, nullptr);
  struct Case {
    const char* text;
    int row, colour;
  } cases[] = {{"^1AB\0\0\0\0", 1, 0xF800}, {"WWWWWWWW", 2, 0}, {"12\0\0\0\0\0\0", 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClearImage(0xFFFF);
    SetFillClipRows(c.row * kPlateRowHeight, (c.row + 1) * kPlateRowHeight);
    DrawPlateText(c.text, c.row);
    SetFillClipRows(0, kPlateImageSize);
    const Ink ink = Scan(image, c.row, c.colour);
    EXPECT_GT(ink.pixels, 50);
    EXPECT_EQ(ink.outside, 0);
    // Centred, and never wider than 1.9 of the 2.0 across.
    EXPECT_NEAR(ink.left + ink.right, kPlateImageSize, 40);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, kPlateImageSize - 10);
  }
  EndSoftwareImage();
}

// The page textures on the device: the colour page shows the text's colour, the mask hides the
// white plate and keeps the text.
class PlatePages : public test::GfxTest {
 protected:
  void SetUp() override {
    test::GfxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string font = test::GeneratedFontPath();
    ASSERT_FALSE(font.empty());
    ASSERT_EQ(LoadFont(font.c_str()), 1);
    for (PlateSlot& s : g_plateSlots) s = PlateSlot{};
  }
  void TearDown() override {
    for (PlateSlot& s : g_plateSlots) s = PlateSlot{};
    ForgetPlatePages();
    FreeFont();
    test::GfxTest::TearDown();
  }
};

TEST_F(PlatePages, RedTextOnAWhitePlateAndAMaskThatHidesThePlate) {
  ASSERT_EQ(GetNumberPlate("^1MMMMMM"), 0);
  ASSERT_EQ(GetNumberPlate("MMMMMMMM"), 1);
  ASSERT_NE(g_platePages[0].colour, nullptr);
  EXPECT_EQ(g_platePages[0].redraw, 1);
  UpdateNumberPlateTextures();
  EXPECT_EQ(g_platePages[0].redraw, 0);
  Texture* colour = g_platePages[0].colour->texture;
  Texture* mask = g_platePages[0].alphaTest->texture;
  ASSERT_TRUE(colour && colour->image && mask && mask->image);
  EXPECT_EQ(colour->width, 128) << "plate pages are kept small";
  int pitch = 0;
  const auto read = [&](Texture* t, std::vector<uint16_t>* out) {
    const auto* texels = static_cast<const uint8_t*>(gl::LockTextureLevel(t->image, 0, &pitch, gl::kLockReadOnly));
    ASSERT_NE(texels, nullptr);
    for (int y = 0; y < t->height; ++y)
      for (int x = 0; x < t->width; ++x) out->push_back(uint16_t(texels[y * pitch + 2 * x] | texels[y * pitch + 2 * x + 1] << 8));
    gl::UnlockTextureLevel(t->image, 0);
  };
  std::vector<uint16_t> c, m;
  read(colour, &c);
  read(mask, &m);
  ASSERT_EQ(c.size(), m.size());
  // Row 0 holds red text, row 1 black text; the mask keeps what is dark in red (the black text)
  // and hides the white plate (rows 2 and 3 stay blank).
  int red[4] = {}, shown[4] = {};
  const int w = colour->width;
  for (size_t i = 0; i < c.size(); ++i) {
    const int row = int(i) / w / (w / 4);
    if ((c[i] >> 11) > 24 && ((c[i] >> 5) & 63) < 16) ++red[row];
    if (m[i] & 0x8000) ++shown[row];
  }
  EXPECT_GT(red[0], 40);
  EXPECT_EQ(red[1], 0);
  EXPECT_GT(shown[1], 40);
  EXPECT_EQ(shown[0] + shown[2] + shown[3], 0);
  EXPECT_EQ(m[0] & 0x8000, 0) << "the plate's white corner is transparent";
}

}  // namespace
}  // namespace kvz
