// The ban editor driven as the program drives it: its rows lengthened, shortened (by an hour on the
// right button) and removed, a ban added by name, and an edit made while another instance added a ban.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/input.h"
#include "net/bans.h"
#include "screens/ban_editor.h"
#include "tests/ui/ui_drive.h"
#include "ui/button.h"

namespace kvz {
namespace {

class BanEditorTest : public test::UiDriver {
 protected:
  void SetUp() override {
    UiDriver::SetUp();
    g_banFileName = folder_.path + "/bans.ban";
    g_bans = BanList{};
    AddBan("alpha", 1);
    AddBan("beta", 2);
    g_bans = BanList{};
    InitScreen(&parent_, nullptr, test::UpdateBarePage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
    SetFocusScreen(&parent_);
    OpenBanEditor(&parent_);
    Frame(&parent_);
  }
  void TearDown() override {
    for (int i = 0; i < 3 && parent_.child; ++i) {
      Type("\x1b");
      Frame(&parent_);
    }
    UiDriver::TearDown();
  }
  // The button of a row (the row's index is the button's value) with the given text.
  void ClickRow(int index, const char* text, bool right = false) {
    for (int i = 0; i < g_buttonCount; ++i) {
      const Button& b = g_buttons[i];
      if (!b.owner || b.value.i != index || !b.text.Text() || std::strcmp(b.text.Text(), text) != 0) continue;
      if (right)
        RightClick((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
      else
        Click((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
      Frame(&parent_);
      return;
    }
    ADD_FAILURE() << "no button " << text << " in row " << index;
  }
  // Hours of a ban as the file has it now; -1 when it is not there.
  static int FileHours(const char* name) {
    BanList file;
    if (ReadBanFile(g_banFileName, file) != 1) return -1;
    for (int i = 0; i < file.count; ++i)
      if (std::strcmp(file.entries[i].userName, name) == 0) return file.entries[i].hours;
    return -1;
  }
  test::TempFolder folder_;
  Screen parent_;
};

TEST_F(BanEditorTest, RowsAreChangedRemovedAndAddedInTheFile) {
  EXPECT_TRUE(Shows("alpha"));
  EXPECT_TRUE(Shows("beta"));
  EXPECT_TRUE(Shows("1 day 0:00") || Shows("0:59") || Shows("23:59"));
  ClickRow(0, "\x8B", true);
  EXPECT_EQ(FileHours("alpha"), 23);
  ClickRow(1, "\x9B");
  EXPECT_EQ(FileHours("beta"), 72);
  ClickRow(1, "\x9B", true);
  EXPECT_EQ(FileHours("beta"), 73);
  ClickRow(0, "\x8B");
  EXPECT_EQ(FileHours("alpha"), 0) << "never below nothing";
  // A ban with no time left is gone at the next reading; "del" removes one at once.
  ClickRow(1, "del");
  EXPECT_EQ(FileHours("alpha"), -1);
  EXPECT_EQ(FileHours("beta"), -1);
  EXPECT_FALSE(Shows("alpha"));
  EXPECT_FALSE(Shows("beta"));

  ASSERT_TRUE(ClickText("add ban"));
  Frame(&parent_);
  EXPECT_TRUE(Shows("Enter user name to ban"));
  Type("gamma\r");
  Frame(&parent_);
  EXPECT_EQ(FileHours("gamma"), 12);
  EXPECT_TRUE(Shows("gamma"));
}

TEST_F(BanEditorTest, AnEditKeepsTheBanAnotherInstanceAddedMeanwhile) {
  const BanList shown = g_bans;
  AddBan("delta", 3);  // another instance, through the same file
  g_bans = shown;      // what this editor last read
  ClickRow(1, "\x9B");
  EXPECT_EQ(FileHours("beta"), 72);
  EXPECT_EQ(FileHours("delta"), 72);
  EXPECT_EQ(FileHours("alpha"), 24);
}

TEST_F(BanEditorTest, MoreThanAPageOfBansTurnsOverWithTheListKeys) {
  for (int i = 0; i < 60; ++i) AddBan(("user " + std::to_string(i)).c_str(), 1);
  Frame(&parent_);
  EXPECT_TRUE(Shows("user 57"));
  EXPECT_FALSE(Shows("user 58"));
  HandleKeyDown(0x22);  // page down, held for the frame
  Frame(&parent_);
  HandleKeyUp(0x22);
  EXPECT_TRUE(Shows("user 58"));
  EXPECT_TRUE(Shows("user 59"));
  EXPECT_FALSE(Shows("alpha"));
}

}  // namespace
}  // namespace kvz
