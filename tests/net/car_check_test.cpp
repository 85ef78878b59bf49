// The host's judgement of a guest's car, and the short session texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/uitext.h"
#include "devices/response_tables.h"
#include "net/car_check.h"
#include "net/embedded_data.h"
#include "net/session_texts.h"

namespace kvz {
namespace {

TEST(CarCheckTest, AModelBuiltFromProgramDataMustProveItsBlockUnderTheConnectionsSeed) {
  BuildResponseTables();
  const uint32_t seed = 0x1234567u, allowed = 0xFFFFFu & ~(1u << 5);
  uint32_t sums[kEmbeddedBlocks];
  ChecksumEmbeddedBlocks(seed, sums);
  // A guest that computed its values with another seed (or other data) gives other values.
  uint32_t otherSeed[kEmbeddedBlocks];
  ChecksumEmbeddedBlocks(seed + 1, otherSeed);
  struct Case {
    int car;
    uint32_t value;
    int verdict;
  } cases[] = {
      {0, sums[0], kCarAccepted},      {1, sums[1], kCarAccepted},       {19, sums[2], kCarAccepted},
      {0, otherSeed[0], kCarModified}, {19, sums[1], kCarModified},      {1, seed, kCarModified},
      {7, seed, kCarAccepted},         {7, 0, kCarAccepted},  // an ordinary model has no data of its own here
      {5, seed, kCarUnknown},          {-1, seed, kCarUnknown},         {kCarCount, seed, kCarUnknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JudgeGuestCar(c.car, allowed, c.value, seed), c.verdict) << c.car << " " << c.value;
  // What a guest computes is what the host expects.
  for (int car : {0, 1, 7, 19}) EXPECT_EQ(JudgeGuestCar(car, allowed, CarIntegrityValue(car, seed), seed), kCarAccepted);
}

TEST(SessionTextsTest, TrackCodesAndLengthTexts) {
  char text[32];
  uint8_t record[36] = {0, 2, 0, 0};
  std::memcpy(record + 4, "dozezedov", 9);
  TrackCodeOfSelection(text, sizeof text, record);
  EXPECT_STREQ(text, "DO2");
  record[2] = 1;
  record[1] = 12;
  TrackCodeOfSelection(text, sizeof text, record);
  EXPECT_STREQ(text, "DO12R");
  std::memcpy(record + 4, "a\0", 2);
  TrackCodeOfSelection(text, sizeof text, record);
  EXPECT_STREQ(text, "XX12R");

  struct Case {
    void (*format)(char*, size_t, int);
    int value;
    const char* text;
  } cases[] = {
      {FormatQualifyLength, 0, "no qualify"}, {FormatQualifyLength, 1, "qual 1 min"},
      {FormatQualifyLength, 20, "qual 20 mins"}, {FormatRaceLength, 0, "practice"},
      {FormatRaceLength, 1, "race 1 lap"},     {FormatRaceLength, 5, "race 5 laps"},
      {FormatRaceLength, 191, "race 1 hour"},  {FormatRaceLength, 193, "race 3 hours"},
      {FormatWind, 0, "no wind"},              {FormatWind, 1, "low wind"},
      {FormatWind, 2, "high wind"},
  };
  for (const Case& c : cases) {
    c.format(text, sizeof text, c.value);
    EXPECT_STREQ(text, c.text) << c.value;
  }
}

}  // namespace
}  // namespace kvz
