/*
 * Checks the car table's lookups and its car list parser against fixed expectations. A car is one
 * bit of a 32-bit mask, at the index FindCarCode returns for it, so Bits can turn codes into the
 * masks that ParseCarList and g_carGroups are compared with. The car body models are the one thing
 * loaded here, and the test that loads them frees them again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/cartable.h"
#include "render/car_models.h"

namespace {

// The codes must exist: FindCarCode gives -1 for an unknown one, and a shift by a negative count
// is undefined. "VEC" has index 0, so Bits({"VEC"}) is 1.
uint32_t Bits(std::initializer_list<const char*> codes) {
  uint32_t m = 0;
  for (const char* c : codes) m |= 1u << kvz::FindCarCode(c);
  return m;
}

TEST(CarTable, ParseCarList) {
  struct Case {
    const char* text;
    int ok;
    uint32_t mask;
  } cases[] = {
      {"ROAD-KOT", 1, 0x77F & ~Bits({"KOT"})},
      {"VEC+KOG", 1, Bits({"VEC", "KOG"})},
      {"ALL-RACE", 1, 0x7FF},  // the road cars and MOB, which is in no group but ALL
      {"ROAD-KOT-NUX", 1, 0x77F & ~Bits({"KOT", "NUX"})},
      {"vec", 1, 1},
      {"ALL more text", 1, 0xFFFFF},
      {"TBO+gtr", 1, 0x1C | 0x38000},
      {"ROAD-TBO+KOT", 1, (0x77F & ~0x1C) | Bits({"KOT"})},
      {"PZS", 1, Bits({"PL6", "ZOD", "SA5"})},
      {"TBO+ABC", 0, 0},
      {"VE", 0, 0},
      {"VECX", 0, 0},
      {"RACE-RACE", 0, 0},
      {"", 0, 0},
      {"ROAD-", 0, 0},
      {"+VEC", 0, 0},
      {"ROADROADROAD", 0, 0},
  };
  for (const Case& c : cases) {
    // The marker shows whether the parser touched its output: a refused list such as "TBO+ABC"
    // must leave 0xDEAD there, although its first part is a valid group.
    uint32_t mask = 0xDEAD;
    EXPECT_EQ(kvz::ParseCarList(c.text, &mask), c.ok) << c.text;
    EXPECT_EQ(mask, c.ok ? c.mask : 0xDEADu) << c.text;
  }
}

TEST(CarTable, GroupsMatchTheCars) {
  EXPECT_EQ(kvz::g_carGroups[1].mask, Bits({"VEC", "KOG", "KOT", "TA4", "NUX", "PL4", "PL6", "BU1", "ZOD", "SA5"}));
  EXPECT_EQ(kvz::g_carGroups[2].mask, Bits({"QRX", "VER", "BUR", "QR8", "NUR", "KOR", "SAR", "GP1", "JNR"}));
  EXPECT_EQ(kvz::g_carGroups[5].mask, Bits({"NUR", "KOR", "SAR"}));
  bool seen[kvz::kCarCount] = {};
  // Marked by car index, so a car left out of the display order stays false and fails in the next
  // loop.
  for (int i : kvz::g_carDisplayOrder) seen[i] = true;
  for (bool s : seen) EXPECT_TRUE(s);
}

TEST(CarTable, LookUps) {
  EXPECT_EQ(kvz::FindCarCode("vec"), 0);
  EXPECT_EQ(kvz::FindCarCode("HEL"), -1);
  EXPECT_EQ(kvz::FindCarName("kora gt turbo"), 2);
  EXPECT_STREQ(kvz::GetCarCode("BUMO GTR"), "BUR");
  EXPECT_EQ(kvz::GetCarCode("NO CAR"), nullptr);
  EXPECT_EQ(kvz::GetCarGearboxType("MOZI 5"), 2);
  EXPECT_EQ(kvz::GetCarGearboxType("NO CAR"), 0);
  EXPECT_EQ(kvz::CanAiDriveRallycross("PELIX 6"), 0);
  EXPECT_EQ(kvz::CanAiDriveRallycross("PELIX 4"), 1);
  kvz::ObjectModel model;
  kvz::InitObjectModel(model);
  kvz::SetCarBodyModel(kvz::FindModelCode("Q8"), model);
  EXPECT_NE(kvz::GetCarModelObject("Q8"), nullptr);
  EXPECT_EQ(kvz::GetCarModelObject("Q8"), kvz::GetCarBodyModel("Q8"));
  EXPECT_EQ(kvz::GetCarModelObject("q8"), nullptr);  // model codes compare exactly
  kvz::FreeCarBodyModels();
  EXPECT_EQ(kvz::GetCarModelObject("Q8"), nullptr);
}

}  // namespace
