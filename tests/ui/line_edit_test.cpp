// The line editor: escapes, limits, colours, two-byte characters, the clipboard and compositions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/input.h"
#include "core/log.h"
#include "platform/textinput.h"
#include "tests/ui/ui_fixture.h"
#include "ui/codepage.h"
#include "ui/line_edit.h"
#include "ui/message.h"

namespace kvz {
namespace {

class LineEditor : public test::WithFont {
 protected:
  void SetUp() override {
    test::WithFont::SetUp();
    InitMessageLines();
    ClearMessages();
    g_keyboardCodePage = 0;
    g_control = 0;
  }
  void TearDown() override {
    g_keyboardCodePage = 0;
    g_control = 0;
    ReleaseImeAfterEntry();
    SetMessageSink(nullptr);
    test::WithFont::TearDown();
  }
  static void Keys(const char* text) {
    for (const char* p = text; *p; ++p) LineEditKey(uint8_t(*p));
  }
  static std::string Text() { return g_lineEdit.text; }
  static int PageIndex(int id) { return CodePageIndexById(id); }
};

TEST_F(LineEditor, CaretsAndColoursBecomeEscapes) {
  StartLineEdit(96, nullptr, 0, kEditAny);
  Keys("a^b");
  EXPECT_EQ(Text(), "a^^b");  // shown as one "^"
  g_control = 1;
  LineEditKey('3');
  g_control = 0;
  Keys(" cd");
  // The colour is written before the next character that is not a space.
  EXPECT_EQ(Text(), "a^^b ^3cd");
  EXPECT_EQ(LineEditLength(), 6);

  // Parsing the text back gives the same cells.
  TextCell cells[kLineCells];
  EXPECT_EQ(ParseEscapedText(cells, nullptr, 0, Text().c_str(), 0), 6);
  EXPECT_EQ(cells[1].ch, '^');
  EXPECT_EQ(cells[4].colour, 3);
  char plain[32];
  ParseEscapedText(nullptr, plain, sizeof plain, "^1red ^Lx^9y^", 0);
  EXPECT_STREQ(plain, "red xy^");
}

TEST_F(LineEditor, FullLinesAndLongCommandsRefuseMoreCharacters) {
  StartLineEdit(8, nullptr, 0, kEditAny);
  Keys("abcdefgh");
  EXPECT_EQ(Text(), "abcdefg");
  // An escape that would overflow the line is refused with its character.
  StartLineEdit(8, nullptr, 0, kEditAny);
  Keys("abcdef");
  g_control = 1;
  LineEditKey('2');
  g_control = 0;
  Keys("x");
  EXPECT_EQ(Text(), "abcdef");

  StartLineEdit(96, "/", -1, kEditAny);
  for (int i = 0; i < 80; ++i) LineEditKey('c');
  EXPECT_EQ(Text().size(), 63u);  // a text command stops at 63
  LineEditKey(8);
  LineEditKey(kKeyHome);
  LineEditKey(8);
  EXPECT_EQ(Text()[0], '/');  // the fixed "/" cannot be deleted
  StartLineEdit(96, "/me ", -1, kEditAny);
  for (int i = 0; i < 100; ++i) LineEditKey('m');
  EXPECT_EQ(Text().size(), 95u);  // "/me " lines use the whole line
}

TEST_F(LineEditor, FileNamesEscapeWhatFilesCannotHold) {
  StartLineEdit(32, nullptr, 0, kEditFileName);
  Keys(".a/b:c");
  EXPECT_EQ(Text(), "a^sb^cc");
  LineEditKey(kKeyHome);
  Keys("   ");
  LineEditKey(kKeyEnd);
  Keys("  ");
  TrimLineEdit();
  EXPECT_EQ(Text(), "a^sb^cc");
}

TEST_F(LineEditor, WordMovesAndDeletes) {
  StartLineEdit(96, nullptr, 0, kEditAny);
  Keys("one two three");
  g_control = 1;
  LineEditKey(kKeyLeft);
  EXPECT_EQ(g_lineEdit.cursor, 8);
  LineEditKey(127);  // Ctrl+Backspace: the word before the cursor
  EXPECT_EQ(Text(), "one three");
  LineEditKey(kKeyHome);
  LineEditKey(kKeyDelete);  // Ctrl+Delete: up to and including the next space
  g_control = 0;
  EXPECT_EQ(Text(), "three");
}

TEST_F(LineEditor, ACopiedColouredLinePastesBackWithItsColours) {
  StartLineEdit(96, "^1red ^4blue", 0, kEditAny);
  std::string original = Text();
  LineEditKey(kKeyCopy);
  EXPECT_EQ(platform::GetClipboardUtf8(), "red blue");  // other programs get plain text
  StartLineEdit(96, nullptr, 0, kEditAny);
  LineEditKey(kKeyPaste);
  EXPECT_EQ(Text(), original);

  // Text from another program arrives as plain characters in the keyboard's code page.
  int cyrillic = PageIndex(1251);
  ASSERT_GE(cyrillic, 0);
  g_keyboardCodePage = cyrillic;
  platform::SetClipboardUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ^1");  // "Privet ^1" in Cyrillic
  StartLineEdit(96, nullptr, 0, kEditAny);
  LineEditKey(kKeyPaste);
  ASSERT_EQ(LineEditLength(), 9);
  EXPECT_EQ(g_lineEdit.cells[0].ch, 0xCF);
  EXPECT_EQ(g_lineEdit.cells[0].page, cyrillic);
  EXPECT_EQ(g_lineEdit.cells[7].ch, '^');  // a caret of another program is a character
  EXPECT_EQ(Text(), "^C\xCF\xF0\xE8\xE2\xE5\xF2 ^^1");
}

TEST_F(LineEditor, APasteLongerThanTheLineIsCutWithAMessage) {
  platform::SetClipboardUtf8(std::string(500, 'x') + "\nmore");
  StartLineEdit(20, nullptr, 0, kEditAny);
  LineEditKey(kKeyPaste);
  EXPECT_EQ(Text(), std::string(19, 'x'));
  bool told = false;
  for (const MessageLine& l : g_messageLines) told |= std::strstr(l.text, "cut") != nullptr;
  EXPECT_TRUE(told);
}

TEST_F(LineEditor, TwoByteCharactersNeedTheirTrailAndAreRefusedInSingleByteMode) {
  int japanese = PageIndex(932);
  ASSERT_GE(japanese, 0);
  g_keyboardCodePage = japanese;
  StartLineEdit(32, nullptr, 0, kEditAny);
  LineEditKey(0x93);  // a lead byte waits for its trail
  EXPECT_EQ(LineEditLength(), 0);
  LineEditKey(0xFA);
  ASSERT_EQ(LineEditLength(), 1);
  EXPECT_EQ(g_lineEdit.cells[0].trail, 0xFA);
  EXPECT_EQ(Text(), "^J\x93\xFA");

  StartLineEdit(32, nullptr, 0, kEditSingleByte);
  LineEditKey(0x93);
  LineEditKey(0xFA);
  EXPECT_EQ(LineEditLength(), 0);
  LineEditKey('a');
  EXPECT_EQ(Text(), "a");
}

TEST_F(LineEditor, CompositionsShowInTheKeyboardPageWhileALineIsEdited) {
  int japanese = PageIndex(932);
  ASSERT_GE(japanese, 0);
  g_keyboardCodePage = japanese;
  ReleaseImeAfterEntry();
  UpdateComposition("\xE3\x81\xAB", 0, 1);  // nothing is edited: no composition
  EXPECT_EQ(LineEditComposition(), nullptr);
  StartLineEdit(32, nullptr, 0, kEditAny);
  UpdateComposition("\xE3\x81\xAB\xE3\x81\xBB", 1, 1);  // "niho" in hiragana, second one selected
  ASSERT_NE(LineEditComposition(), nullptr);
  EXPECT_STREQ(LineEditComposition(), "\x82\xC9\x82\xD9");
  EXPECT_EQ(g_lineEdit.compositionCursor, 2);
  EXPECT_EQ(g_lineEdit.compositionAttributes[2], 1);
  UpdateComposition("", 0, 0);  // the result arrives as typed text; the composition ends
  EXPECT_EQ(LineEditComposition(), nullptr);
}

}  // namespace
}  // namespace kvz
