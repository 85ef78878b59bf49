// The text-entry dialog over a page: saving with its file list, sorting, the overwrite question,
// renaming without replacing a file, deleting after the yes, loading, and the chat entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "tests/ui/ui_drive.h"
#include "ui/line_edit.h"
#include "ui/text_entry.h"

namespace kvz {
namespace {

// Feeds keys and clicks to the text-entry dialog and checks three results: what the accept
// callback received, which files are on disk and which buttons are listed. The dialog opens as a
// child of a bare page, over a folder of three dated files made anew for each test. The callback
// writes into one global record, which is cleared before each test. Input has to be followed by a
// frame before the screen is checked, because the lookups read the button list that a frame
// rebuilds.
struct Entered {
  int calls = 0;
  std::string text;
  int value = 0;
} g_entered;

void OnEnter(Screen*, const char* text, int value) {
  ++g_entered.calls;
  g_entered.text = text;
  g_entered.value = value;
}

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// utime sets the date; a later write would change the date again.
void WriteFile(const std::string& path, const std::string& text, time_t when) {
  std::ofstream(path) << text;
  utimbuf t{when, when};
  utime(path.c_str(), &t);
}

// A missing file reads as an empty string, so comparing with real content also proves that the
// file exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TextEntry : public test::UiDriver {
 protected:
  void SetUp() override {
    UiDriver::SetUp();
    g_entered = Entered{};
    InitScreen(&page_, nullptr, test::UpdateBarePage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
    SetFocusScreen(&page_);
    MakeFolder("data/set");
    // By date the files run a, c, b, so newest first gives b, c, a, which cannot be mistaken for
    // the order by name.
    WriteFile("data/set/a.set", "setup a", 1000000000);
    WriteFile("data/set/c.set", "setup c", 1100000000);
    WriteFile("data/set/b.set", "setup b", 1200000000);
  }
  void TearDown() override {
    // One Esc may close only a question lying over the dialog, so this repeats until the page has
    // no child. The limit of three keeps a dialog that stays open from hanging the run.
    for (int i = 0; i < 3 && page_.child; ++i) {
      Type("\x1b");
      Frame(&page_);
    }
    UiDriver::TearDown();
  }
  void OpenSave() {
    OpenTextEntry(&page_, OnEnter, "Save setup", 32, 5, nullptr, 0, kEntrySave, "data/set/%s.set");
    Frame(&page_);
  }
  // The listed names from top to bottom.
  std::vector<std::string> Listed() const {
    // Nothing is sorted here: names come in button-list order, so the tests see the dialog's own
    // sorting. Kind is tested first because other kinds may hold something other than text in that
    // field.
    std::vector<std::string> names;
    for (int i = 0; i < g_buttonCount; ++i) {
      const Button& b = g_buttons[i];
      if (b.kind == 0 && b.owner && b.y0 >= -0.11f && b.x0 < 0.0f && b.text.Text()) names.push_back(b.text.Text());
    }
    return names;
  }
  void TypeAndFrame(const char* text) {
    Type(text);
    Frame(&page_);
  }
  test::TempFolder folder_;
  Screen page_;
};

TEST_F(TextEntry, SaveListsFilesByNameAndByDate) {
  OpenSave();
  EXPECT_TRUE(Shows("Save setup"));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(ClickText("date"));
  Frame(&page_);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"b", "c", "a"}));  // newest first
  // A click on a listed name puts it into the line; a second click saves under it.
  ASSERT_TRUE(ClickText("c"));
  Frame(&page_);
  EXPECT_STREQ(g_lineEdit.text, "c");
}

TEST_F(TextEntry, SavingOverAFileAsksFirst) {
  OpenSave();
  TypeAndFrame("b\r");
  EXPECT_TRUE(Shows("Overwrite existing file?"));
  EXPECT_EQ(g_entered.calls, 0);
  TypeAndFrame("n");
  EXPECT_TRUE(Shows("Save setup"));
  // The line still holds "b" after the no, so Enter alone brings the question back.
  TypeAndFrame("\r");
  TypeAndFrame("y");
  EXPECT_EQ(g_entered.calls, 1);
  EXPECT_EQ(g_entered.text, "b");
  EXPECT_EQ(g_entered.value, 5);
  EXPECT_EQ(page_.child, nullptr);

  // A new name saves at once; no name at all is refused.
  OpenSave();
  TypeAndFrame("\r");
  EXPECT_TRUE(Shows("Can't save with no name"));
  TypeAndFrame("\r");
  TypeAndFrame("new\r");
  // The count runs on from the first save in this test, hence 2.
  EXPECT_EQ(g_entered.calls, 2);
  EXPECT_EQ(g_entered.text, "new");
}

TEST_F(TextEntry, RenamingNeverReplacesAFile) {
  OpenSave();
  TypeAndFrame("a");
  ASSERT_TRUE(ClickText("Rename"));
  Frame(&page_);
  EXPECT_TRUE(Shows("Enter new name for file"));
  // One backspace is enough, as the names here are one letter long.
  Type("\b");
  TypeAndFrame("C\r");  // another case of an existing name is the same name
  EXPECT_TRUE(Shows("File name already exists"));
  EXPECT_EQ(ReadFile("data/set/c.set"), "setup c");
  TypeAndFrame("\r");
  EXPECT_TRUE(Shows("Enter new name for file"));
  Type("\b");
  TypeAndFrame("d\r");
  // The old content under the new name shows that the file was moved, not created empty.
  EXPECT_EQ(ReadFile("data/set/d.set"), "setup a");
  EXPECT_FALSE(FileExists("data/set/a.set"));
  EXPECT_EQ(ReadFile("data/set/c.set"), "setup c");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(g_entered.calls, 0);
}

TEST_F(TextEntry, DeletesOnlyAfterTheYes) {
  OpenSave();
  TypeAndFrame("c");
  ASSERT_TRUE(ClickText("Delete"));
  Frame(&page_);
  EXPECT_TRUE(Shows("Delete existing file?"));
  TypeAndFrame("x");  // any key but Enter or Y answers no
  EXPECT_TRUE(FileExists("data/set/c.set"));
  ASSERT_TRUE(ClickText("Delete"));
  Frame(&page_);
  ASSERT_TRUE(ClickText("yes"));
  Frame(&page_);
  EXPECT_FALSE(FileExists("data/set/c.set"));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(g_entered.calls, 0);
}

TEST_F(TextEntry, LoadingNeedsAnExistingFile) {
  OpenTextEntry(&page_, OnEnter, "Load", 32, 0, nullptr, 0, kEntryLoad, "data/none/%s.set");
  Frame(&page_);
  EXPECT_TRUE(Shows("No files to load"));
  // With nothing to load, Enter closes the whole dialog; after "Could not find file" below it
  // closes just the notice, and "zz" has to be erased.
  TypeAndFrame("\r");
  EXPECT_EQ(page_.child, nullptr);
  EXPECT_EQ(g_entered.calls, 0);

  OpenTextEntry(&page_, OnEnter, "Load", 32, 0, nullptr, 0, kEntryLoad, "data/set/%s.set");
  Frame(&page_);
  TypeAndFrame("zz\r");
  EXPECT_TRUE(Shows("Could not find file"));
  TypeAndFrame("\r");
  Type("\b\b");
  TypeAndFrame("a\r");
  EXPECT_EQ(g_entered.text, "a");
}

TEST_F(TextEntry, AFixedPrefixFiltersTheListAndCannotBeDeleted) {
  WriteFile("data/set/XR_fast.set", "", 1000000000);
  WriteFile("data/set/XR_.set", "", 1000000000);
  OpenTextEntry(&page_, OnEnter, "Save", 32, 0, "XR_", 3, kEntrySave, "data/set/%s.set");
  Frame(&page_);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"XR_fast"}));  // the bare prefix is not listed
  // Four backspaces are one more than the prefix has letters. What remains counts as no name, even
  // though XR_.set exists.
  Type("\b\b\b\b");
  TypeAndFrame("\r");
  EXPECT_TRUE(Shows("Can't save with no name"));
}

TEST_F(TextEntry, AMaskWithOtherConversionsListsNothing) {
  OpenTextEntry(&page_, OnEnter, "Save", 32, 0, nullptr, 0, kEntrySave, "data/set/%s%n.set");
  Frame(&page_);
  EXPECT_TRUE(Listed().empty());
  // b.set exists, yet the name is accepted without an overwrite question, since this mask is not
  // used to look for files.
  TypeAndFrame("b\r");
  EXPECT_EQ(g_entered.text, "b");
}

TEST_F(TextEntry, PasswordsShowAsBulletsAndRefuseTheClipboard) {
  OpenTextEntry(&page_, OnEnter, "Password", 16, 0, nullptr, 0, kEntryPassword, nullptr);
  TypeAndFrame("abc");
  bool bullets = false;
  // The button holds the real text under kind 23, a kind that Shows() skips, so the list is
  // searched directly.
  for (int i = 0; i < g_buttonCount; ++i) bullets |= g_buttons[i].kind == 23 && std::string(g_buttons[i].text.Text()) == "abc";
  EXPECT_TRUE(bullets);
  g_lineEdit.copiedText = "before";
  CtrlKey('C');
  EXPECT_EQ(g_lineEdit.copiedText, "before");
  TypeAndFrame("\r");
  EXPECT_EQ(g_entered.text, "abc");
}

TEST_F(TextEntry, ChatEntryWaitsForTheFloodGuard) {
  OpenChatEntry(&page_, "/");
  if (!page_.child) {  // a chat entry of another test was allowed moments ago
    usleep(600 * 1000);
    OpenChatEntry(&page_, "/");
  }
  ASSERT_NE(page_.child, nullptr);
  Frame(&page_);
  EXPECT_TRUE(Shows("Enter message"));
  TypeAndFrame("\x1b");
  EXPECT_EQ(page_.child, nullptr);
  OpenChatEntry(&page_, nullptr);  // within 500 ms of the last opening
  EXPECT_EQ(page_.child, nullptr);
}

}  // namespace
}  // namespace kvz
