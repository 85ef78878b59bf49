// File lists over real folders: patterns, sorting, listed names, second folders, language lists, and
// the full-page list dialog with its scroll bar.
#include <gtest/gtest.h>
#include <dirent.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "tests/ui/ui_drive.h"
#include "ui/file_list.h"
#include "ui/list_dialog.h"

namespace kvz {
namespace {

// These tests write small files with chosen modification times, list them through wildcard
// patterns and compare the result with exact name vectors, so both content and order are checked.
// The FileLists tests call the list object directly. The ListDialogPage tests open the dialog on a
// bare page, drive it with frames, wheel steps, clicks and keys, and read the shown rows back from
// the global button array.
void Touch(const std::string& path, time_t when) {
  std::ofstream(path) << path;
  utimbuf t{when, when};
  utime(path.c_str(), &t);
}

std::vector<std::string> Names(const FileList& l) {
  std::vector<std::string> v;
  for (const FileListEntry& e : l.entries) v.push_back(e.name);
  return v;
}

class FileLists : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder("one");
    MakeFolder("two");
    Touch("one/Beta.rpl", 1000);
    Touch("one/alpha.rpl", 3000);
    Touch("one/gamma.rpl", 2000);
    Touch("one/notes.txt", 4000);
    Touch("two/alpha.rpl", 5000);
    Touch("two/delta.rpl", 500);
  }
  test::TempFolder folder_;
};

TEST_F(FileLists, SortsByNameOrNewestFirst) {
  FileList l;
  l.Fill("one/*.rpl", kSortByName, 64);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"alpha", "Beta", "gamma"}));  // case ignored
  l.Fill("ONE/*.RPL", kSortNewest, 64);  // folders and patterns are matched without regard to case
  EXPECT_EQ(Names(l), (std::vector<std::string>{"alpha", "gamma", "Beta"}));
  EXPECT_EQ(l.FindNewest(), 0);
  // 3000 seconds after the epoch is 50 minutes past midnight on 1 January 1970, so this text holds
  // for a zero offset from UTC.
  EXPECT_STREQ(l.entries[0].timeText, "00:50.00");
  EXPECT_STREQ(l.entries[0].dateText, "1/1/70");
  l.Fill("one/*", kSortByName, 64);  // a final "*" keeps the extensions
  EXPECT_EQ(Names(l), (std::vector<std::string>{"alpha.rpl", "Beta.rpl", "gamma.rpl", "notes.txt"}));
  // The same object still holds four names here, so a count of 0 shows that Fill replaces the old
  // entries even when nothing matches.
  l.Fill("none/*.rpl", kSortByName, 64);
  EXPECT_EQ(l.count, 0);
}

TEST_F(FileLists, SecondFoldersJoinAndDuplicatesAreSkippedWhenAsked) {
  FileList l;
  l.Fill("one/*.rpl", kSortByName, 64, nullptr, false, "two/*.rpl", false);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"alpha", "alpha", "Beta", "delta", "gamma"}));
  l.Fill("one/*.rpl", kSortByName, 64, nullptr, false, "two/*.rpl", true);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"alpha", "Beta", "delta", "gamma"}));
  // Entry 2 is delta, which exists only in the second folder.
  EXPECT_EQ(l.entries[2].inSecondFolder, 1);
  // No folder called "empty" is made: a first pattern that finds nothing must not keep the second
  // from being listed.
  l.Fill("empty/*.rpl", kSortByName, 64, nullptr, false, "two/*.rpl", false);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"alpha", "delta"}));
}

TEST_F(FileLists, NameLimitsPrefixesAndSelection) {
  Touch("one/abcdefghijklmnopqrst.rpl", 10);
  Touch("one/ab.cdefghij.rpl", 10);
  FileList l;
  // A limit of 8 leaves seven characters for the shown name, so "abcdefghijklmnopqrst" is listed
  // as "abcdefg", is marked as truncated and keeps its whole name in fullName.
  l.Fill("one/ab*.rpl", kSortByName, 8);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"ab", "abcdefg"}));
  EXPECT_EQ(l.entries[1].truncated, 1);
  EXPECT_EQ(l.entries[1].fullName, "abcdefghijklmnopqrst");
  // The fourth argument leaves out names that start with it, whatever their case: "AB" drops both
  // ab files and keeps the other three.
  l.Fill("one/*.rpl", kSortByName, 64, "AB");
  EXPECT_EQ(Names(l), (std::vector<std::string>{"alpha", "Beta", "gamma"}));
  // The listed name is "gamma", yet a name with its extension and in other case must still find
  // it.
  l.SelectByName("GAMMA.rpl");
  EXPECT_EQ(l.selected, 2);
  EXPECT_EQ(l.FindPrefix("be"), 1);
  // Entry 2 is selected when the removals start, so the selection has to be back at -1 once the
  // list is empty.
  l.Remove("beta");
  l.Remove("alpha");
  l.Remove("gamma");
  EXPECT_EQ(l.count, 0);
  EXPECT_TRUE(l.entries.empty());
  EXPECT_EQ(l.selected, -1);
}

TEST_F(FileLists, EqualTimesListTheLaterFoundFirst) {
  MakeFolder("same");
  for (const char* n : {"same/x.rpl", "same/y.rpl", "same/z.rpl"}) Touch(n, 7777);
  FileList byDate;
  byDate.Fill("same/*.rpl", kSortNewest, 64);
  // The folder's own order of finding, reversed.
  std::vector<std::string> expected;
  // The order readdir gives depends on the file system, so the expectation is read from the folder
  // instead of being written out. Each name goes in front of the earlier ones: finding x, y, z
  // gives z, y, x.
  DIR* d = opendir("same");
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') expected.insert(expected.begin(), std::string(e->d_name, 1));
  closedir(d);
  EXPECT_EQ(Names(byDate), expected);
}

TEST_F(FileLists, ThousandsOfFilesAndForeignNamesAreListed) {
  MakeFolder("many");
  for (int i = 0; i < 3000; ++i) {
    char name[64];
    // Names are created from f2999 down to f0000, so a list left in order of creation would fail
    // the checks below.
    std::snprintf(name, sizeof name, "many/f%04d.rpl", 2999 - i);
    std::ofstream(name) << i;
  }
  std::ofstream("many/\xD0\xBF\xD1\x80\xD0\xB8.rpl") << "utf-8 name";
  FileList l;
  l.Fill("many/*.rpl", kSortByName, 64, nullptr, false);
  ASSERT_EQ(l.count, 3001);
  EXPECT_STREQ(l.entries[0].name, "f0000");
  EXPECT_STREQ(l.entries[2999].name, "f2999");
  l.Fill("many/*.rpl", kSortByName, 64, nullptr, true);  // ASCII only leaves the foreign name out
  EXPECT_EQ(l.count, 3000);
}

TEST_F(FileLists, DrawShowsItsWindowOfRowsWithAScrollBarWhenLonger) {
  FileList l;
  l.Fill("one/*", kSortByName, 64);
  ResetButtonInput();
  // Six rows are offered but four files exist: the returned edge is 0.0 + 4 * 0.1 = 0.4, not 0.6.
  // The last argument is the row shown as selected, here row 1.
  float bottom = l.Draw(nullptr, nullptr, -0.5f, 0.5f, 0.0f, 0.1f, 6, 1);
  EXPECT_EQ(g_buttonCount, 4);  // four rows, no scroll bar
  EXPECT_FLOAT_EQ(bottom, 0.4f);
  EXPECT_EQ(g_buttons[1].colour, &g_uiColours.textSelected);
  // With 4 entries and 3 rows the last valid first row is 4 - 3 = 1, so 9 has to be pulled back.
  l.firstRow = 9;
  ResetButtonInput();
  l.Draw(nullptr, nullptr, -0.5f, 0.5f, 0.0f, 0.1f, 3, -1);
  EXPECT_EQ(l.firstRow, 1);  // held to count - rows
  int rows = 0, bars = 0;
  for (int i = 0; i < g_buttonCount; ++i) {
    rows += g_buttons[i].kind == 0;
    bars += g_buttons[i].kind == 43;
    if (g_buttons[i].kind == 0) {
      // Rows end at 0.475 instead of 0.5, which leaves 0.025 at the right for the scroll bar.
      EXPECT_FLOAT_EQ(g_buttons[i].x1, 0.475f);
    }
  }
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(bars, 1);
}

TEST(LanguageOrder, FollowsTheLanguageList) {
  EXPECT_EQ(GetLanguageIndex("english"), 0);
  EXPECT_EQ(GetLanguageIndex("Deutsch"), 1);
  EXPECT_EQ(GetLanguageIndex("Bulgarian"), 32);
  // An unknown language gives 255, not a negative number, so callers have to test for that value.
  EXPECT_EQ(GetLanguageIndex("Klingon"), 255);
}

// The list dialog: 37 files need a scroll bar, picking hands back the name, sorting refills.
std::string g_picked;
void Picked(Screen*, const char* name, int) { g_picked = name; }

// The times rise with the number in the name, so newest first is the exact reverse of name order.
// The dialog shows 36 rows, which makes 37 files the smallest number that scrolls.
class ListDialogPage : public test::UiDriver {
 protected:
  void SetUp() override {
    UiDriver::SetUp();
    MakeFolder("skins");
    for (int i = 0; i < 37; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "skins/s%02d.jpg", i);
      Touch(name, 1000 + i);
    }
    InitScreen(&page_, nullptr, test::UpdateBarePage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
    SetFocusScreen(&page_);
    // g_picked is global and would otherwise carry a name over from an earlier test.
    g_picked.clear();
  }
  // Picks the list rows out of all the buttons by kind, owner and place. The left edge is compared
  // exactly, so a dialog that moves its rows away from 0.2 would seem empty here.
  std::vector<std::string> Rows() const {
    std::vector<std::string> v;
    for (int i = 0; i < g_buttonCount; ++i)
      if (g_buttons[i].kind == 0 && g_buttons[i].owner && g_buttons[i].x0 == 0.2f && g_buttons[i].y0 > -0.9f)
        v.push_back(g_buttons[i].text.Text());
    return v;
  }
  test::TempFolder folder_;
  Screen page_;
};

TEST_F(ListDialogPage, ScrollsPicksAndSorts) {
  OpenListDialog(&page_, Picked, "skins/*.jpg", "Skins", 32, "s05.jpg", kSortByName, nullptr);
  Frame(&page_);
  ASSERT_EQ(Rows().size(), 36u);
  EXPECT_EQ(Rows().front(), "s00");
  EXPECT_EQ(FindText("s05")->colour, &g_uiColours.textSelected);
  for (int i = 0; i < 5; ++i) Wheel(0.5f, 0.0f, -1);
  Frame(&page_);
  EXPECT_EQ(Rows().front(), "s01");  // one row more than fits: rows 0 and 1 only
  // The list stays scrolled down by one row when it is sorted again, so the first visible name is
  // s35 and not the newest, s36.
  ClickText("date");
  Frame(&page_);
  EXPECT_EQ(Rows().front(), "s35");
  // The selection follows the name, not the row number: s05 moves from index 5 to index 36 - 5 =
  // 31.
  EXPECT_EQ(FindText("s05")->colour, &g_uiColours.textSelected);
  ClickText("s20");
  EXPECT_EQ(g_picked, "s20");
  // The picked name is there as soon as the click returns, but the closed dialog is looked for
  // only after another frame.
  Frame(&page_);
  EXPECT_EQ(page_.child, nullptr);

  OpenListDialog(&page_, Picked, "nothing/*.jpg", "Skins", 32, nullptr, kSortByName, nullptr);
  Frame(&page_);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(Shows("back"));
  Key(27);
  Frame(&page_);
  EXPECT_EQ(page_.child, nullptr);
}

// A music folder setting may hold 79 characters: the mask built from it is listed whole, not cut.
TEST_F(ListDialogPage, ListsAFolderWhosePathIsLongerThanSixtyFourCharacters) {
  const std::string dir = "music_folder_with_a_rather_long_name_" + std::string(40, 'x');
  MakeFolder(dir.c_str());
  Touch((dir + "/lap.ogg").c_str(), 1000);
  const std::string mask = dir + "/*.ogg";
  ASSERT_GT(mask.size(), 64u);
  OpenListDialog(&page_, Picked, mask.c_str(), "Music", 32, nullptr, kSortByName, mask.c_str());
  Frame(&page_);
  EXPECT_EQ(Rows(), std::vector<std::string>{"lap"});
}

}  // namespace
}  // namespace kvz
