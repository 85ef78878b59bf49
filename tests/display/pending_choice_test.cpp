// The player's pending setup and colour choices: a file choice loads from the car's files, a built-in
// choice gives a zero record, and a missing file or a call without a car falls back to index 0.
#include <gtest/gtest.h>

#include <cstring>

#include "core/config.h"
#include "core/fileutil.h"
#include "display/pending_choice.h"
#include "tests/temp_folder.h"

namespace kvz {
namespace {

class PendingChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeFolder("data/setups"));
    ASSERT_TRUE(MakeFolder("data/colours"));
  }
  void TearDown() override {
    g_setupIndex = g_coloursIndex = 0;
    g_setupName[0] = g_coloursName[0] = 0;
  }
  test::TempFolder temp_;
};

TEST_F(PendingChoiceTest, AFileChoiceLoadsAndAMissingFileFallsBackWithAZeroRecord) {
  CarSetup saved{};
  saved.maxLock = 28;
  saved.brakeBalance = 61;
  ASSERT_TRUE(SaveSetupFile(saved, "data/setups/VEC_wet.set"));
  g_setupIndex = -1;
  std::strcpy(g_setupName, "wet");
  CarSetup s{};
  EXPECT_EQ(LoadPendingSetup(&s, "VEC"), 0);
  EXPECT_EQ(s.maxLock, 28);
  EXPECT_EQ(s.brakeBalance, 61);
  EXPECT_EQ(g_setupIndex, -1);
  EXPECT_STREQ(g_setupName, "wet");

  // Another car has no such file.
  EXPECT_EQ(LoadPendingSetup(&s, "KOG"), 1);
  EXPECT_EQ(g_setupIndex, 0);
  EXPECT_STREQ(g_setupName, "");
  EXPECT_EQ(s.maxLock, 0);

  // A name that would leave the folder is no file choice.
  g_setupIndex = -1;
  std::strcpy(g_setupName, "../x");
  EXPECT_EQ(LoadPendingSetup(&s, "VEC"), 1);
  EXPECT_EQ(g_setupIndex, 0);
}

TEST_F(PendingChoiceTest, ABuiltInChoiceAndACallWithoutACarGiveZeroRecordsSilently) {
  ColourConfig saved{};
  saved.colours[0].r = 200;
  ASSERT_TRUE(SaveColourConfig(saved, "data/colours/VEC_red.col"));
  g_coloursIndex = -1;
  std::strcpy(g_coloursName, "red");
  ColourConfig direct{}, c{};
  ASSERT_TRUE(LoadColourConfig(&direct, "data/colours/VEC_red.col"));
  ASSERT_NE(direct.colours[0].r, 0);
  EXPECT_EQ(LoadPendingColours(&c, "VEC"), 0);
  EXPECT_EQ(ColourConfigDiffers(c, direct), 0);
  EXPECT_EQ(LoadPendingColours(&c, nullptr), 0);
  EXPECT_EQ(g_coloursIndex, 0);
  EXPECT_EQ(c.colours[0].r, 0);

  g_coloursIndex = 3;
  std::strcpy(g_coloursName, "stale");
  c.colours[0].r = 9;
  EXPECT_EQ(LoadPendingColours(&c, "VEC"), 0);
  EXPECT_EQ(c.colours[0].r, 0);
  EXPECT_STREQ(g_coloursName, "");
  EXPECT_EQ(g_coloursIndex, 3);
}

}  // namespace
}  // namespace kvz
