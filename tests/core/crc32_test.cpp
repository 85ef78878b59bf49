/*
 * Checks the CRC-32 code from its lookup table up to whole strings and blocks, and then the single
 * steps that feed strings, bytes and integers into a running register. The table is in the form
 * with the highest bit first, while StringCrc32 has to give the common published check values.
 */
#include "core/crc32.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kvz;

TEST(Crc32, TableMatchesPublishedMsbFirstTable) {
  BuildCrcTable();
  EXPECT_EQ(CrcTable[0], 0u);
  EXPECT_EQ(CrcTable[1], 0x04C11DB7u);
  EXPECT_EQ(CrcTable[128], 0x690CE0EEu);
  EXPECT_EQ(CrcTable[255], 0xB1F740B4u);
}

TEST(Crc32, StandardCheckValues) {
  EXPECT_EQ(StringCrc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(StringCrc32(""), 0u);
  EXPECT_EQ(StringCrc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, BlockRules) {
  const uint8_t four[] = {0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(Crc32Block(four, 4), 0xDEADBEEFu);  // the two complements cancel
  EXPECT_EQ(Crc32Block("abcdefgh", 8), 0x582A5423u);
  bool valid = true;
  // Three bytes are refused with 0 and valid set to false; the next call shows that a good length
  // sets it to true again.
  EXPECT_EQ(Crc32Block("abc", 3, &valid), 0u);
  EXPECT_FALSE(valid);
  Crc32Block("abcd", 4, &valid);
  EXPECT_TRUE(valid);
}

TEST(Crc32, RegisterSteps) {
  // Bytes above 127 are unsigned whichever way they arrive.
  const char text[] = "\xE9t\xE9 \xFF";
  EXPECT_EQ(Crc32AddString(0x12345678u, text), Crc32AddBytes(0x12345678u, text, std::strlen(text)));
  // Values go in low byte first.
  const uint8_t le[] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(Crc32AddInt(7u, 0x12345678u), Crc32AddBytes(7u, le, 4));
  EXPECT_EQ(Crc32AddShort(7u, 0xFFFF5678u), Crc32AddBytes(7u, le, 2));
  // The top byte 0x01 selects CrcTable[1], the other bits shift out as zeros, and the new byte
  // enters at the low end.
  EXPECT_EQ(Crc32AddByte(0x01000000u, 0x22), (0x04C11DB7u ^ 0x22u));
}
