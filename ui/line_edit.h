#pragma once
// The one line editor of the program: a line of cells (character, code page, colour, trail byte) that
// is turned into a text with "^" escapes for drawing and use. Cursor and word moves, deletion, recall of
// earlier message lines, colours with Ctrl and a digit, quick texts, two-byte characters, the clipboard
// and the desktop's input method.
#include <cstdint>
#include <string>

#include "render/colour.h"

namespace kvz {

struct TextCell {
  uint8_t ch = 0;      // the character, or the lead byte of a two-byte character
  uint8_t page = 0;    // code page 0..9
  uint8_t colour = 8;  // 0..7 the colours of "^0".."^7", 8 the default colour
  uint8_t trail = 0;   // 0 for single-byte characters
};
static_assert(sizeof(TextCell) == 4);

inline constexpr int kLineCells = 96;

enum LineEditMode : int { kEditAny = 0, kEditFileName = 1, kEditSingleByte = 2 };

struct LineEdit {
  TextCell cells[kLineCells];
  char text[kLineCells] = {};  // the line with escapes, rebuilt after every change
  int maxLength = 0;           // including the terminating zero, at most 96
  int start = 0;               // cells before it are fixed
  int cursor = 0;
  int cursorInText = 0;
  int room = 0;                // characters still free in text; 0 while nothing is edited
  int mode = kEditAny;
  int typingColour = 8;
  int pendingLead = 0;
  int historyNumber = -1;
  std::string copiedText;      // as handed to the clipboard (UTF-8)
  TextCell copiedCells[kLineCells];
  // The input method's composition, in the keyboard's code page.
  char composition[kLineCells] = {};
  bool composing = false;
  uint8_t compositionAttributes[kLineCells - 1] = {};
  int compositionCursor = 0;
  int conversionMode = 0, sentenceMode = 0;
  bool imeOpen = false;
  int imeReopenPage = 0;  // keyboard page + 1 in which the input method was open when an entry closed
  int imeSavedPage = 0;   // the same, kept aside while an entry that keeps it closed is open
};
extern LineEdit g_lineEdit;

// Returns the cursor. The initial text is cut to maxLength - 1 characters; fixed -1 fixes all of it.
int StartLineEdit(int maximum, const char* initial, int fixed, int mode);
// Reads "^" escapes into cells or into a plain text without escapes (either may be null); returns the
// number of characters.
int ParseEscapedText(TextCell* cells, char* plain, int plainSize, const char* text, int codePage);
void RebuildLineEdit(int codePage);
int FormatLineEdit();
void LineEditKey(int key);
// 1 inserted or ignored, 0 refused (with the invalid-key sound).
int InsertLineEditChar(int c, int trail, int codePage, int colour);
int InsertTypedChar(int c);
int InsertCells(const TextCell* cells);
int InsertText(const char* text);
void TrimLineEdit();
int InsertQuickText();
int StoreStrippedText(const char* text);
int EqualsStrippedText(const char* text);
int IsPrintableChar(int c);
int LineEditLength();  // cells in the line

// The desktop's input method (its composition arrives through the window's text-editing events).
void UpdateComposition(const char* utf8, int cursor, int length);
void ClearComposition();
void SetIMMStatus(int open);
void RestoreImeForEntry();
void ReleaseImeAfterEntry();
// Keeps the page where the input method was open aside and closes it (single-byte entries, commands).
void KeepImeClosedForEntry();
// Candidate lists are the desktop's own: there is no list to show here.
void UpdateCandidates();
// The switch of the text entry: colour and "E" or a bullet; true while the input method's name shows.
bool GetImeIndicator(const ColourBytes** colour, const char** text);
// The composition while one is shown, else null.
const char* LineEditComposition();

}  // namespace kvz
