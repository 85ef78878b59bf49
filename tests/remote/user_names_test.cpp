// The user name cache file: written by its own writer, read back, and hostile headers refused.
#include <gtest/gtest.h>

#include "core/datafile.h"
#include "core/fileutil.h"
#include "net/user_names.h"
#include "tests/temp_folder.h"

namespace kvz::test {
namespace {

struct UserNamesTest : ::testing::Test {
  TempFolder folder;
  void SetUp() override { MakeFolder("data/misc"); }
  void TearDown() override { FreeUserNames(); }
};

TEST_F(UserNamesTest, NamesLearntAreFoundAgainAfterASaveInSignedIdOrder) {
  LoadUserNames();
  EXPECT_TRUE(g_userNames.records.empty());
  EXPECT_TRUE(SaveUserNames());
  EXPECT_FALSE(FileExists(kUserNamesFile)) << "an empty table writes nothing";
  for (int32_t id : {40, -7, 3, 1000000, -2000000000}) AddUserName(id, ("user" + std::to_string(id)).c_str());
  // The 65th name and more need no save in between.
  for (int32_t id = 100; id < 200; ++id) AddUserName(id, "many");
  ASSERT_TRUE(SaveUserNames());
  FreeUserNames();
  LoadUserNames();
  ASSERT_EQ(g_userNames.records.size(), 105u);
  EXPECT_EQ(g_userNames.records.front().userId, -2000000000);
  ASSERT_NE(FindUserName(-7), nullptr);
  EXPECT_STREQ(FindUserName(-7)->name, "user-7");
  EXPECT_STREQ(FindUserName(150)->name, "many");
  EXPECT_EQ(FindUserName(99), nullptr);
  EXPECT_EQ(GetFileLength(kUserNamesFile), 8u + 8u + 32u * 105u);
  // Nothing added since the load: the file is not written again.
  std::remove(kUserNamesFile);
  EXPECT_TRUE(SaveUserNames());
  EXPECT_FALSE(FileExists(kUserNamesFile));
}

TEST_F(UserNamesTest, ACountTheFileCannotHoldLeavesTheTableEmpty) {
  for (int32_t count : {-1, 3, 0x7FFFFFFF}) {
    DataFile f;
    ASSERT_TRUE(f.Create(nullptr, kUserNamesFile, "KVZUSR", 0));
    f.WriteInt(count);
    f.WriteInt(0);
    f.WriteInt(5);
    f.WriteInt(0);
    f.WriteString("only one", 24);
    ASSERT_TRUE(f.Close());
    LoadUserNames();
    EXPECT_TRUE(g_userNames.records.empty()) << count;
  }
}

}  // namespace
}  // namespace kvz::test
