// The help panel: sections by topic, the language fallbacks, broken files and the confirm flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/textutil.h"
#include "tests/ui/ui_drive.h"
#include "ui/help_panel.h"

namespace kvz {
namespace {

class HelpPanels : public test::UiDriver {
 protected:
  void SetUp() override {
    UiDriver::SetUp();
    MakeFolder("data/language");
    std::strcpy(saved_, g_language);
    std::strcpy(g_language, "Deutsch");
    InitScreen(&page_, nullptr, test::UpdateBarePage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
    SetFocusScreen(&page_);
    std::ofstream("data/language/help.txt") << "\\view\nGeneric view help\n\\viewpoint\nPoints\n"
                                               "\\agree\nLine one\n\nLine three\n\\next\nOther\n";
    std::ofstream("data/language/help_Deutsch.txt") << "\\view\r\nDeutsche Hilfe\r\n";
  }
  void TearDown() override {
    std::strcpy(g_language, saved_);
    UiDriver::TearDown();
  }
  void Open(const char* topic, int mode) {
    OpenChildScreen(&page_, OpenHelpPanel(&page_, "Title", topic, mode));
    Frame(&page_);
  }
  void Close() {
    Key(27);
    Frame(&page_);
  }
  std::string Title() const {
    for (int i = 0; i < g_buttonCount; ++i)
      if (g_buttons[i].kind == 7) return g_buttons[i].text.Text();
    return "";
  }
  // The page's text lines as shown.
  std::string Lines() const {
    std::string s;
    for (int i = 0; i < g_buttonCount; ++i)
      if (g_buttons[i].kind == 13) s += std::string(g_buttons[i].text.Text()) + "|";
    return s;
  }
  test::TempFolder folder_;
  Screen page_;
  char saved_[32];
};

TEST_F(HelpPanels, TheLanguagesOwnFileComesFirstThenHelpTxt) {
  Open("view", 0);
  EXPECT_EQ(Lines(), "Deutsche Hilfe|");
  EXPECT_EQ(Title(), "Title");
  Close();
  Open("agree", 0);  // missing from the language's file
  EXPECT_EQ(Lines(), "Line one|Line three|");
  // An empty line keeps its place: the third line lies two line heights under the first.
  const Button* one = FindText("Line one");
  const Button* three = FindText("Line three");
  ASSERT_TRUE(one && three);
  EXPECT_NEAR(three->y0 - one->y0, 0.12f, 1e-5);
  Close();
  Open("nowhere", 0);  // no file has it: an empty page with its title and button
  EXPECT_EQ(Lines(), "");
  EXPECT_EQ(Title(), "Title");
  EXPECT_TRUE(Shows("OK"));
  Close();
}

TEST_F(HelpPanels, TopicsMatchByTheirOwnLength) {
  FILE* f = std::fopen("data/language/help.txt", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(FindHelpTopic(f, "agr"), 1);  // "\agree" goes on past the topic's characters
  EXPECT_EQ(std::fgetc(f), 'e');
  EXPECT_EQ(FindHelpTopic(f, "missing"), 0);
  std::rewind(f);
  EXPECT_EQ(FindHelpTopic(f, ""), 1);  // the first backslash
  std::fclose(f);
}

TEST_F(HelpPanels, BrokenSectionsGiveWhatCanBeRead) {
  std::string broken = "\\long\n";
  broken += std::string(3000, 'w') + "\n";
  for (int i = 0; i < 40; ++i) broken += "line\n";
  broken += std::string("\\bin\n") + std::string("\x01\x02\xff\x00\x7f", 5) + "\\";
  std::ofstream("data/language/help.txt", std::ios::binary) << broken;
  Open("long", 0);
  int lines = 0;
  for (int i = 0; i < g_buttonCount; ++i) lines += g_buttons[i].kind == 13;
  EXPECT_LE(lines, TextPage::kLines);
  EXPECT_GT(lines, 0);
  Close();
  Open("bin", 0);
  Close();
  EXPECT_EQ(page_.child, nullptr);
}

TEST_F(HelpPanels, OnlyOkConfirms) {
  Open("view", 2);
  ASSERT_TRUE(ClickText("cancel"));
  Frame(&page_);
  EXPECT_EQ(g_helpConfirmed, 0);
  EXPECT_EQ(page_.child, nullptr);
  Open("view", 2);
  ASSERT_TRUE(ClickText("OK"));
  Frame(&page_);
  EXPECT_EQ(g_helpConfirmed, 1);
  Open("view", 1);  // no buttons and no keys: the opener closes it
  EXPECT_EQ(g_helpConfirmed, 0);
  EXPECT_FALSE(Shows("OK"));
  Key(13);
  EXPECT_NE(page_.child, nullptr);
  CloseScreen(page_.child);
  Frame(&page_);
}

}  // namespace
}  // namespace kvz
