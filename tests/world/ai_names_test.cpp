// AI driver names and function-key messages: written and read back, short and old files filling in the
// defaults, long fixed texts cut at their field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/datafile.h"
#include "core/services.h"
#include "tests/temp_folder.h"
#include "world/ai_names.h"

namespace kvz {
namespace {

class AiNamesTest : public ::testing::Test {
 protected:
  test::TempFolder temp_;
};

TEST_F(AiNamesTest, NamesComeBackAndAShortFileKeepsTheDefaultsBeyondIt) {
  SetDefaultAiNames();
  std::strcpy(g_aiNames[3].name, "Vera Kos");
  std::strcpy(g_aiNames[3].plate, "VK 3");
  g_aiNames[3].woman = 1;
  g_aiNames[3].spare[1] = 7;
  ASSERT_TRUE(WriteAiNames("drv.nam"));
  SetDefaultAiNames();
  ReadAiNamesFrom("drv.nam");
  EXPECT_STREQ(g_aiNames[3].name, "Vera Kos");
  EXPECT_STREQ(g_aiNames[3].plate, "VK 3");
  EXPECT_EQ(g_aiNames[3].woman, 1);
  EXPECT_EQ(g_aiNames[3].spare[1], 7);
  EXPECT_EQ(FindAiName("vera kos"), 3);
  EXPECT_EQ(FindAiName("AI 1"), 0);
  EXPECT_EQ(FindAiName("Nobody"), -1);

  // Five records, the first with a 30-character name: cut to 23; slots 6 to 20 keep the defaults.
  {
    DataFile f;
    ASSERT_TRUE(f.Create(nullptr, "five.nam", kAiNamesMagic, kAiNamesVersion));
    f.WriteByte(5);
    for (int i = 0; i < 3; ++i) f.WriteByte(0);
    for (int r = 0; r < 5; ++r) {
      const std::string name = r == 0 ? std::string(30, 'x') : "Driver " + std::to_string(r);
      char field[32] = {};
      std::memcpy(field, name.data(), std::min<size_t>(name.size(), 32));
      f.WriteBytes(field, 32);
      f.WriteByte(r == 1 ? 9 : 0);  // any non-zero flag is a woman
      for (int i = 0; i < 3; ++i) f.WriteByte(0);
    }
    ASSERT_TRUE(f.Close());
  }
  ReadAiNamesFrom("five.nam");
  EXPECT_EQ(std::string(g_aiNames[0].name), std::string(23, 'x'));
  EXPECT_STREQ(g_aiNames[4].name, "Driver 4");
  EXPECT_EQ(g_aiNames[1].woman, 1);
  EXPECT_STREQ(g_aiNames[5].name, "AI 6");
  EXPECT_STREQ(g_aiNames[19].plate, "AI 20");

  // A missing file leaves the defaults.
  ReadAiNamesFrom("none.nam");
  EXPECT_STREQ(g_aiNames[0].name, "AI 1");
}

TEST_F(AiNamesTest, KeyMessagesOfEachVersion) {
  std::memset(g_functionKeyMessages, 0, sizeof g_functionKeyMessages);
  LoadFKeyMessagesFrom("none.msg");
  EXPECT_STREQ(g_functionKeyMessages[0], ":)");
  EXPECT_STREQ(g_functionKeyMessages[23], "/exit");
  EXPECT_STREQ(g_functionKeyMessages[24], "");

  // Version 249 holds 20 texts: 21..24 keep their defaults, 25..32 stay empty.
  {
    DataFile f;
    ASSERT_TRUE(f.Create(nullptr, "old.msg", kAiNamesMagic, 249));
    for (int i = 0; i < 20; ++i) f.WritePaddedText(("text " + std::to_string(i + 1)).c_str(), kFunctionKeyBytes);
    ASSERT_TRUE(f.Close());
  }
  LoadFKeyMessagesFrom("old.msg");
  EXPECT_STREQ(g_functionKeyMessages[0], "text 1");
  EXPECT_STREQ(g_functionKeyMessages[19], "text 20");
  EXPECT_STREQ(g_functionKeyMessages[23], "/exit");
  EXPECT_STREQ(g_functionKeyMessages[31], "");

  // Version 250: all 32, no defaults; a 64-character text keeps 63.
  std::memset(g_functionKeyMessages[30], 'y', kFunctionKeyBytes);
  ASSERT_TRUE(WriteFunctionKeyMessages("new.msg"));
  std::memset(g_functionKeyMessages, 0, sizeof g_functionKeyMessages);
  LoadFKeyMessagesFrom("new.msg");
  EXPECT_STREQ(g_functionKeyMessages[0], "text 1");
  EXPECT_EQ(std::string(g_functionKeyMessages[30]), std::string(63, 'y'));
  EXPECT_STREQ(FunctionKeyMessage(23), "/exit");
  EXPECT_STREQ(FunctionKeyMessage(32), "");
}

}  // namespace
}  // namespace kvz
