// 2D primitives and the code-page conversions of the platform layer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/iconv.h"
#include "ui/prims.h"

namespace kvz {
namespace {

TEST(Prims, CirclesAndRotatedGlyphs) {
  std::vector<UiRecordedShape> rec;
  g_uiRecord = &rec;
  g_screenAspect = 0.5f;
  DrawFilledCircle(3, 0.0f, 0.0f, 0.4f, 0xFFFFFFFFu, true);
  ASSERT_EQ(rec.size(), 3u);
  for (const auto& t : rec) {
    EXPECT_EQ(t.count, 3);
    EXPECT_FLOAT_EQ(t.v[0].x, 0.0f);  // every triangle starts at the centre
    for (int k = 1; k < 3; ++k) {
      float dx = t.v[k].x / 0.4f, dy = t.v[k].y / 0.2f;  // vertical radius follows the aspect
      EXPECT_NEAR(dx * dx + dy * dy, 1.0f, 1e-5f);
    }
  }
  EXPECT_FLOAT_EQ(rec[2].v[1].x, rec[0].v[2].x);  // the last rim point is the first one
  EXPECT_FLOAT_EQ(rec[2].v[1].y, rec[0].v[2].y);
  rec.clear();
  DrawRotatedGlyph(0, 0.0f, 0.0f, 0.1f, 0xFFFFFFFFu, 0.0f, false);
  ASSERT_EQ(rec.size(), 1u);
  float h = 0.1f / std::sqrt(2.0f);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(std::fabs(rec[0].v[k].x), h, 1e-6f);
    EXPECT_NEAR(std::fabs(rec[0].v[k].y), h, 1e-6f);
  }
  rec.clear();
  DrawRotatedGlyph(0, 0.0f, 0.0f, 0.1f, 0xFFFFFFFFu, 0.78539816f, false);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::fabs(rec[0].v[k].x * rec[0].v[k].y), 0.0f, 1e-6f);  // on the axes
  g_uiRecord = nullptr;
  g_screenAspect = 0.75f;
}

TEST(CodePageConversion, CharactersOfOneAndTwoBytePages) {
  struct {
    int page;
    std::vector<uint8_t> bytes;
    char16_t want;
  } cases[] = {
      {1252, {0x80}, u'\x20AC'},      // euro
      {1252, {0x81}, 0},              // undefined
      {1251, {0xCF}, u'\x041F'},      // capital Pe
      {1253, {0xC1}, u'\x0391'},      // capital Alpha
      {1250, {0x8A}, u'\x0160'},      // S with caron
      {932, {0x93, 0xFA}, u'\x65E5'}, // sun
      {949, {0xB0, 0xA1}, u'\xAC00'}, // first Hangul syllable
      {936, {0xD6, 0xD0}, u'\x4E2D'},
      {950, {0xA4, 0xA4}, u'\x4E2D'},
      {932, {0x93}, 0},               // a lead byte alone is no character
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::CodePageCharToUnicode(c.page, c.bytes.data(), c.bytes.size()), c.want) << c.page;
  EXPECT_TRUE(platform::IsLeadByte(932, 0x93));
  EXPECT_FALSE(platform::IsLeadByte(932, 0xA1));  // half-width katakana are single bytes
  EXPECT_FALSE(platform::IsLeadByte(1252, 0x93));
  std::string utf8, back;
  ASSERT_TRUE(platform::CodePageToUtf8(1251, "\xcf\xf0\xe8", &utf8));
  EXPECT_EQ(utf8, "\xd0\x9f\xd1\x80\xd0\xb8");
  ASSERT_TRUE(platform::Utf8ToCodePage(1251, utf8, &back));
  EXPECT_EQ(back, "\xcf\xf0\xe8");
}

}  // namespace
}  // namespace kvz
