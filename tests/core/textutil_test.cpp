/*
 * Holds the text helpers to exact results: colour escapes, player names, time texts, the TEA block
 * cipher and the paged text reader. Most tests call one function on a local buffer and compare
 * bytes, with an 'X' fill showing where writing stopped. The page tests go through a temporary
 * file, and successive loads carry on from its current position. g_interfaceCodePage is shared by
 * the whole process, so a test that changes it sets it back to 0 before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/fileutil.h"
#include "core/cipher.h"
#include "core/log.h"
#include "core/textutil.h"

using namespace kvz;

// Most escapes vanish, but ^8 and ^: both come out as ^L, while a doubled caret and an unknown
// pair such as ^q stay as they are. In the last row the caret is byte 7 of 8, so its pair would
// not fit and zero padding takes its place.
TEST(StripColourCodes, TableOfTexts) {
  struct Case {
    const char* in;
    int n;
    std::string out;  // bytes before the zero padding
  } cases[] = {
      {"^1abc^^^8d", 16, "abc^^^Ld"},
      {"plain", 8, "plain"},
      {"^:x^9y^7", 8, "^Lxy"},
      {"^qname^", 16, "^qname^"},
      {"abcdefg^8", 8, "abcdefg"},  // a pair never starts on the last byte
  };
  for (const Case& c : cases) {
    char buf[32];
    std::memset(buf, 'X', sizeof buf);
    StripColourCodes(buf, c.in, c.n, 0);
    EXPECT_EQ(std::string(buf, c.out.size()), c.out) << c.in;
    for (int i = int(c.out.size()); i < c.n; ++i) EXPECT_EQ(buf[i], 0) << c.in << " byte " << i;
    // The byte just after the n-byte field must keep its fill.
    EXPECT_EQ(buf[c.n], 'X') << "wrote past the field: " << c.in;
  }
}

// The last argument is an offset into the source, and the result is the matching offset in the
// output. In the third call ^8 becomes the two bytes ^L, so offset 4 stays 4.
TEST(StripColourCodes, SourcePositionMapsToOutput) {
  char buf[16];
  EXPECT_EQ(StripColourCodes(buf, "^1abc", 16, 3), 1);  // after "^1a"
  EXPECT_EQ(StripColourCodes(buf, "^1abc", 16, 1), 0);  // inside the escape
  EXPECT_EQ(StripColourCodes(buf, "ab^8c", 16, 4), 4);
}

// With code page 4 a name holding a byte above 127 gets ^L in front, and a plain ASCII name does
// not. A lone caret at the end is dropped.
TEST(MakeNameText, EscapesAndCodePage) {
  g_interfaceCodePage = 0;
  EXPECT_EQ(MakeNameText("Al^8ex"), "Al^:ex");
  EXPECT_EQ(MakeNameText("Name^"), "Name");
  EXPECT_EQ(MakeNameTextReset("^3Red"), "^3Red^8");
  g_interfaceCodePage = 4;
  EXPECT_EQ(MakeNameText("J\xF6rg"), "^LJ\xF6rg");
  EXPECT_EQ(MakeNameText("Jorg"), "Jorg");
  // A long name keeps all its bytes rather than being garbled by the escape.
  std::string longName(30, 'a');
  // The 30 bytes and the two of ^L would make 32, over the 31 that the last check allows, so no
  // escape is added.
  longName[0] = char(0xE9);
  EXPECT_EQ(MakeNameText(longName.c_str()), longName);
  g_interfaceCodePage = 0;
  EXPECT_LE(MakeNameText(std::string(80, 'z').c_str()).size(), 31u);
}

TEST(TextHelpers, SmallFunctions) {
  EXPECT_EQ(GetEscapeLetter('\\'), 'd');
  EXPECT_EQ(GetEscapeLetter('|'), 'v');
  EXPECT_EQ(GetEscapeLetter('a'), 0);
  char name[] = "a:b*c?d";
  RemoveFileNameChars(name);
  EXPECT_STREQ(name, "abcd");
  EXPECT_STREQ(PluralSuffix(0), "s");
  EXPECT_STREQ(PluralSuffix(1), "");
  char buf[6];
  std::memset(buf, 'X', sizeof buf);
  // The size counts the terminator: 4 leaves room for three letters and the zero, and buf[4] is
  // untouched.
  CopyText(buf, "abcdefgh", 4);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'X');
  EXPECT_EQ(CopyWithoutQuotes(buf, "\"ab\"c", 5), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(HasPrefixNoCase("Dozezedov", "doze"), 1);
  EXPECT_EQ(HasPrefixNoCase("Do", "doze"), 0);
  EXPECT_EQ(TextToInt("42abc"), 42);
  EXPECT_EQ(TextToInt("x"), 0);
  EXPECT_FLOAT_EQ(TextToFloat("3,25"), TextToFloat("3.25"));
  char plateA[32] = "driver", plateB[32] = "other";
  // Five bytes take the terminator along. The plate sits at offset 24, and the different names
  // before it must not count.
  std::memcpy(plateA + 24, "AB12", 5);
  std::memcpy(plateB + 24, "AB12", 5);
  EXPECT_EQ(PlateDiffers(plateA, plateB), 0);
  plateB[26] = '9';
  EXPECT_EQ(PlateDiffers(plateA, plateB), 1);
  EXPECT_TRUE(IsPlainFileName("lap_01", 31));
  for (const char* bad : {"", "../x", "a/b", ".hidden", "a\\b", "x\ty"}) EXPECT_FALSE(IsPlainFileName(bad, 31)) << bad;
}

// Times are in hundredths of a second: 6123 is 61.23 s, so 1:01.23, and 360000 is one hour. A
// negative time shows as zero.
TEST(FormatRaceTime, HourAndMinuteForms) {
  EXPECT_EQ(FormatRaceTime("", false, 360000, 0), "1:00:00.00");
  EXPECT_EQ(FormatRaceTime("", false, 6123, 0), "1:01.23");
  EXPECT_EQ(FormatRaceTime("T", true, -5, 0), "T 0:00.00");
  std::string styled = FormatRaceTime("", false, 6123, 1);
  // The styled form adds 96 to the digit, which gives 145; the casts keep a signed char from
  // comparing as negative.
  EXPECT_EQ(uint8_t(styled[0]), uint8_t('1' + 96));
}

// Each character is stored 112 higher, and the closing zero is not shifted, so the loops can stop
// on it. Only the local time takes the twelve-hour form, where hour 0 reads 12.
TEST(FormatClocks, TwelveHourMidnight) {
  char local[8], utc[8];
  FormatClocks(local, utc, 0, 5, 23, 59, true);
  std::string l;
  for (char* p = local; *p; ++p) l += char(uint8_t(*p) - 112);
  std::string u;
  for (char* p = utc; *p; ++p) u += char(uint8_t(*p) - 112);
  EXPECT_EQ(l, "12:05");
  EXPECT_EQ(u, "23:59");
}

TEST(Tea, PublishedVectorAndRoundTrip) {
  const uint32_t zeroKey[4] = {0, 0, 0, 0};
  uint32_t block[2] = {0, 0};
  // Source and destination are the same block, so enciphering in place is covered too.
  TeaEncipher(block, block, zeroKey);
  EXPECT_EQ(block[0], 0x41EA3A0Au);
  EXPECT_EQ(block[1], 0x94BAA940u);
  const uint32_t key[4] = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};
  for (uint32_t seed = 1; seed < 50; ++seed) {
    uint32_t plain[2] = {seed * 2654435761u, ~seed * 40503u};
    uint32_t coded[2], back[2];
    TeaEncipher(plain, coded, key);
    EXPECT_FALSE(coded[0] == plain[0] && coded[1] == plain[1]);
    TeaDecipher(coded, back, key);
    EXPECT_EQ(back[0], plain[0]);
    EXPECT_EQ(back[1], plain[1]);
  }
}

namespace {
// Rewinds the file so that reading starts at the first byte. The caller closes it, which also
// deletes it.
FILE* TextFile(const char* text) {
  FILE* f = std::tmpfile();
  std::fputs(text, f);
  std::rewind(f);
  return f;
}
}  // namespace

// The @ line and the blank line after it are skipped, later blank lines are kept, and a lone
// backslash ends the page.
TEST(TextPage, HeaderPagesAndWrapping) {
  TextPage page;
  page.Clear(1);
  FILE* f = TextFile("@Title line\r\n\r\nfirst\r\n\r\nthird\n\\\nnext page\n");
  page.Load(f, nullptr, 0.04f, 10.0f);
  EXPECT_STREQ(page.lines[0], "first");
  EXPECT_STREQ(page.lines[1], "");
  EXPECT_STREQ(page.lines[2], "third");
  EXPECT_EQ(page.CountLines(), 3);
  TextPage second;
  second.Clear(1);
  second.Load(f, "heading", 0.04f, 10.0f);
  EXPECT_STREQ(second.lines[0], "heading");
  EXPECT_STREQ(second.lines[1], "next page");
  std::fclose(f);

  // With the stand-in measure each character is half the size wide: 1.0 / (0.5 * 0.85 * 0.1) ~ 23 chars.
  TextPage wrap;
  wrap.Clear(1);
  f = TextFile("aaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbbbbbb\n");
  wrap.Load(f, nullptr, 0.1f, 1.0f);
  // The break falls after the space, which stays on the first line: 21 characters fit, and the
  // next word would not.
  EXPECT_STREQ(wrap.lines[0], "aaaaaaaaaaaaaaaaaaaa ");
  EXPECT_EQ(std::string(wrap.lines[1]).substr(0, 4), "bbbb");
  std::fclose(f);

  TextPage hard;
  hard.Clear(1);
  f = TextFile(std::string(200, 'x').c_str());
  hard.Load(f, nullptr, 0.0f, 1000.0f);  // zero width: only the 127-character cap wraps
  EXPECT_EQ(std::strlen(hard.lines[0]), 127u);
  EXPECT_EQ(std::strlen(hard.lines[1]), 73u);
  std::fclose(f);
  EXPECT_EQ(hard.KeepLines(1), 1);
  EXPECT_EQ(hard.CountLines(), 1);
}

// A control character met while a two-byte page's line wraps is reported as an error line.
TEST(TextPage, ControlCharactersOnATwoBytePageAreErrors) {
  // Static because the sink lambda captures nothing and could not reach a local vector.
  static std::vector<std::pair<std::string, int>> lines;
  lines.clear();
  SetMessageSink([](const char* text, int colour) { lines.emplace_back(text, colour); });
  g_interfaceCodePage = 4;
  TextPage page;
  page.Clear(0);
  std::string text(40, 'x');
  text[3] = '\x01';
  FILE* f = TextFile((text + "\n").c_str());
  page.Load(f, nullptr, 0.1f, 1.0f);
  std::fclose(f);
  // Both globals are put back before the checks, since a failed ASSERT leaves the test at once.
  g_interfaceCodePage = 0;
  SetMessageSink(nullptr);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].first, "Invalid character");
  EXPECT_EQ(lines[0].second, 9);  // the error colour, (250, 140, 120)
}
