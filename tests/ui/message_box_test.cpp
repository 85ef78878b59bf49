// Message, yes/no and choice boxes over a page, answered with the mouse and the keyboard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/ui/ui_drive.h"
#include "ui/message_box.h"

namespace kvz {
namespace {

// Global because the callback is a plain function without access to the fixture. SetUp clears it;
// the call count tells "not called" from "called with zeros".
struct Answers {
  int calls = 0, value = 0, value2 = 0;
} g_answers;

void Answered(Screen*, int value, int value2) {
  ++g_answers.calls;
  g_answers.value = value;
  g_answers.value2 = value2;
}

class Popups : public test::UiDriver {
 protected:
  void SetUp() override {
    UiDriver::SetUp();
    g_answers = Answers{};
    InitScreen(&page_, nullptr, test::UpdateBarePage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
    SetFocusScreen(&page_);
  }
  bool HasLine(const char* text) const {
    for (const MessageLine& l : g_messageLines)
      if (std::strstr(l.text, text)) return true;
    return false;
  }
  Screen page_;
};

TEST_F(Popups, YesNoCallsBackOnlyForYes) {
  // The 7 and 8 are handed back unchanged to the callback as value and value2.
  OpenMessageBox(&page_, Answered, "Overwrite?", "second", 7, 8, 0);
  Frame(&page_);
  EXPECT_EQ(g_layerMode, 2);
  EXPECT_EQ(g_popupOpen, 1);
  ASSERT_TRUE(ClickText("no"));
  // The closed box is detached while the page updates, so the child, layer mode and popup flag are
  // checked after another frame.
  Frame(&page_);
  EXPECT_EQ(g_answers.calls, 0);
  EXPECT_EQ(page_.child, nullptr);
  EXPECT_EQ(g_layerMode, 0);
  EXPECT_EQ(g_popupOpen, 0);
  EXPECT_EQ(g_focusScreen, &page_);

  OpenMessageBox(&page_, Answered, "Overwrite?", nullptr, 7, 8, 0);
  Frame(&page_);
  ASSERT_TRUE(ClickText("yes"));
  EXPECT_EQ(g_answers.calls, 1);
  EXPECT_EQ(g_answers.value, 7);
  EXPECT_EQ(g_answers.value2, 8);
}

TEST_F(Popups, KeysAnswerYesOnlyWithEnterOrY) {
  const int keys[] = {'N', 27, ' ', 'Q'};
  for (int k : keys) {
    OpenMessageBox(&page_, Answered, "Sure?", nullptr, 1, 0, 0);
    Key(k);
    EXPECT_EQ(page_.child, nullptr) << k;
  }
  // Checked once after the loop, so one stray callback from any of the four keys fails it.
  EXPECT_EQ(g_answers.calls, 0);
  OpenMessageBox(&page_, Answered, "Sure?", nullptr, 1, 0, 0);
  Key('Y');
  // With 2 as the last argument the box also shows "cancel". Enter still means yes, which makes
  // the second call after the one from 'Y'.
  OpenMessageBox(&page_, Answered, "Sure?", nullptr, 1, 0, 2);
  Frame(&page_);
  EXPECT_TRUE(Shows("cancel"));
  Key(13);
  EXPECT_EQ(g_answers.calls, 2);
}

TEST_F(Popups, ASecondRequestBecomesAMessageLine) {
  ShowMessage(&page_, "First problem");
  Frame(&page_);
  EXPECT_TRUE(Shows("First problem"));
  // The open box is neither replaced nor stacked upon: the new text goes to the message lines and
  // the first box stays. A request without a page takes the same way out.
  ShowMessage(&page_, "Second problem");
  EXPECT_TRUE(HasLine("Second problem"));
  Frame(&page_);
  EXPECT_TRUE(Shows("First problem"));
  ShowMessage(nullptr, "No page at all");
  EXPECT_TRUE(HasLine("No page at all"));
  // A box without a question closes on Enter, Esc or space and ignores other keys.
  Key('A');
  EXPECT_NE(page_.child, nullptr);
  Key(' ');
  EXPECT_EQ(page_.child, nullptr);
}

TEST_F(Popups, OverlongTextsAreShownEmpty) {
  // A text of 128 characters is dropped whole, not cut, while the box still opens and shows its
  // second line.
  std::string longText(128, 'x');
  ShowMessageTwoLines(&page_, longText.c_str(), "file.spr");
  Frame(&page_);
  EXPECT_FALSE(Shows(longText.c_str()));
  EXPECT_TRUE(Shows("file.spr"));
  Key(13);
}

const char* const kChoices[] = {"first", "second", "third"};
// Indices start at 0, so -1 stands for no choice made.
int g_chosen = -1;
void Chosen(Screen*, int, int index) { g_chosen = index; }

TEST_F(Popups, ChoiceBoxPicksOrCancels) {
  g_chosen = -1;
  OpenChoiceBox(&page_, Chosen, "Pick one", kChoices, 3, 0, 1);
  Frame(&page_);
  // Compared by address: the recorded text points at the colour field itself, so another field
  // with equal bytes would not pass. The last argument of OpenChoiceBox, 1, preselects "second".
  EXPECT_EQ(FindText("second")->colour, &g_uiColours.textSelected);
  ASSERT_TRUE(ClickText("third"));
  EXPECT_EQ(g_chosen, 2);
  Frame(&page_);
  // Reset, or the 2 from the first pick would hide whether cancel calls back.
  g_chosen = -1;
  OpenChoiceBox(&page_, Chosen, "Pick one", kChoices, 3, 0, 1);
  Frame(&page_);
  ASSERT_TRUE(ClickText("cancel"));
  Frame(&page_);
  EXPECT_EQ(g_chosen, -1);
  EXPECT_EQ(page_.child, nullptr);
}

TEST_F(Popups, NothingOpensWithoutTheInterface) {
  g_interfaceUp = 0;
  EXPECT_EQ(OpenMessageBox(&page_, Answered, "Host only", nullptr, 0, 0, 0), nullptr);
  EXPECT_TRUE(HasLine("Host only"));
  EXPECT_EQ(OpenChoiceBox(&page_, Chosen, "t", kChoices, 3, 0, 0), nullptr);
  EXPECT_EQ(page_.child, nullptr);
  // Put back by hand because the flag is global and later tests need the interface up.
  g_interfaceUp = 1;
}

}  // namespace
}  // namespace kvz
