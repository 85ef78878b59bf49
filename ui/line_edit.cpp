/*
 * Edits the single line of text held in g_lineEdit. The cells, each with a character, code page,
 * colour and optional trail byte, are what gets edited; e.text is the same line with "^" escapes,
 * made from them by FormatLineEdit, and RebuildLineEdit goes the other way. StartLineEdit sets the
 * limits and the protected beginning, then LineEditKey changes the cells and formats again after
 * each key. The rest handles copy and paste, escaped text in general, and the input method's state
 * and composition, which stays apart from the cells.
 */
#include "ui/line_edit.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/input.h"
#include "core/services.h"
#include "core/textutil.h"
#include "platform/events.h"
#include "platform/iconv.h"
#include "platform/textinput.h"
#include "ui/codepage.h"
#include "ui/interface_colours.h"
#include "ui/message.h"

namespace kvz {

LineEdit g_lineEdit;

namespace {

constexpr int kMaxCells = kLineCells - 1;  // the last cell ends the line
constexpr int kPastedMax = 95;

// Null for control characters or when no tables are loaded; a page out of range uses page 0.
// Without tables IsLead is therefore false for every byte.
const FontCharEntry* EntryOf(int page, uint8_t c) {
  if (c < 32 || g_codePages.empty()) return nullptr;
  size_t p = page >= 0 && size_t(page) < g_codePages.size() ? size_t(page) : 0;
  return &g_codePages[p].Entry(c);
}

bool IsLead(int page, uint8_t c) {
  const FontCharEntry* e = EntryOf(page, c);
  return e && (e->flags & (kLeadWithPage | kLeadWithoutPage));
}

// Whether a character looks different in two pages (without tables any change of page counts).
bool EntriesDiffer(int a, int b, uint8_t c) {
  if (a == b) return false;
  const FontCharEntry* ea = EntryOf(a, c);
  const FontCharEntry* eb = EntryOf(b, c);
  if (!ea || !eb) return true;
  return ea->glyph != eb->glyph || ea->accent != eb->accent || ea->flags != eb->flags;
}

int PageId(int page) {
  // Pages out of range or without an id count as 1252.
  if (page >= 0 && size_t(page) < g_codePages.size() && g_codePages[size_t(page)].id) return g_codePages[size_t(page)].id;
  return 1252;
}

int KeyboardPage() { return g_keyboardCodePage >= 0 && g_keyboardCodePage < kEscapePageCount ? g_keyboardCodePage : 0; }

// Typed characters arrive in the keyboard's code page.
int KeyboardMapper(uint32_t codePoint, uint8_t out[2]) {
  if (codePoint < 0x80) {
    out[0] = uint8_t(codePoint);
    return 1;
  }
  return platform::UnicodeToCodePageChar(PageId(KeyboardPage()), codePoint, out);
}

// The first cell with a zero character ends the line, so no cell in the middle may hold 0.
int CellCount(const TextCell* cells) {
  int n = 0;
  while (n < kMaxCells && cells[n].ch) ++n;
  return n;
}

void ClearCells(TextCell* cells) {
  for (int i = 0; i < kLineCells; ++i) cells[i] = TextCell{0, 0, 8, 0};
}

// Removes the cells from "from" up to but not including "to", after clamping both to the line. A
// cursor beyond the range moves back with its character, one inside it goes to "from". Only the
// cells change: e.text is stale until the caller runs FormatLineEdit.
void DeleteCells(int from, int to) {
  LineEdit& e = g_lineEdit;
  int end = CellCount(e.cells);
  from = std::max(from, 0), to = std::min(to, end);
  if (to <= from) return;
  std::memmove(&e.cells[from], &e.cells[to], sizeof(TextCell) * size_t(end - to));
  for (int i = end - (to - from); i <= end && i < kLineCells; ++i) e.cells[i] = TextCell{0, 0, 8, 0};
  if (e.cursor > to)
    e.cursor -= to - from;
  else if (e.cursor > from)
    e.cursor = from;
}

// The text of the cells with escapes. Writes at most limit characters into out (whole cells only) and
// returns the length of the whole text; the cursor's place in the written text goes to *cursorInText.
int FormatCells(const TextCell* cells, int mode, int cursor, char* out, int limit, int* cursorInText) {
  // The text starts in page 0 and colour 8, and escapes are written only on a change. An "a" in
  // colour 8, "b" in colour 1 and "c" in colour 8 give "a^1b^9c", a total of 7; with the cursor on
  // cell 1 its place in the text is 3, after the escape.
  int page = 0, colour = 8, total = 0, written = 0;
  bool full = false;
  if (cursorInText) *cursorInText = -1;
  int n = CellCount(cells);
  for (int i = 0; i < n; ++i) {
    const TextCell& c = cells[i];
    char piece[8];
    int len = 0;
    // When the character looks the same in both pages no escape is written and the current page
    // stays, which keeps the text shorter.
    if (c.page != page && EntriesDiffer(c.page, page, c.ch)) {
      piece[len++] = '^';
      piece[len++] = kCodePageLetters[c.page < kEscapePageCount ? c.page : 0];
      page = c.page;
    }
    // A space does not show its colour, so the change waits for the next character that does.
    if (c.ch != ' ' && c.colour != colour) {
      piece[len++] = '^';
      // Colour 8 is written as "^9", not "^8", because "^8" would also reset the page when the
      // text is parsed.
      piece[len++] = char(c.colour >= 8 ? '9' : '0' + c.colour);
      colour = c.colour;
    }
    int before = len;
    const char* fn = mode == kEditFileName ? std::strchr(kFileNameChars, c.ch) : nullptr;
    if (c.ch == '^') {
      piece[len++] = '^';
      piece[len++] = '^';
    } else if (fn && c.ch) {
      piece[len++] = '^';
      // The two tables run in parallel: the position of a character in the first picks its escape
      // letter in the second.
      piece[len++] = kFileNameEscapes[fn - kFileNameChars];
    } else {
      piece[len++] = char(c.ch);
      if (c.trail) piece[len++] = char(c.trail);
    }
    // Once a piece does not fit nothing later is written, even if it is shorter, so the output is
    // a true beginning of the text. The total keeps growing, which lets callers see an overflow.
    if (!full && written + len <= limit) {
      if (i == cursor && cursorInText) *cursorInText = written + before;
      std::memcpy(out + written, piece, size_t(len));
      written += len;
    } else {
      full = true;
    }
    total += len;
  }
  out[written] = 0;
  // A cursor after the last cell, or in the part that was cut, goes to the end of the written
  // text.
  if (cursorInText && *cursorInText < 0) *cursorInText = written;
  return total;
}

int LengthLimit(const LineEdit& e, const char* text) {
  int limit = e.maxLength - 1;
  // A text command may not grow past 63 characters; a "/me " line may use the whole line.
  bool me = strncasecmp(text, "/me ", 4) == 0;
  // With a maxLength of 96, "/abc" may reach 63 characters but "/me abc" 95.
  if (text[0] == '/' && !me && limit >= 64) limit = 63;
  return limit;
}

// Colours are dropped, and a character that cannot be converted becomes "?". Lead and trail bytes
// are converted together, since neither has a meaning alone.
std::string CellsToUtf8(const TextCell* cells) {
  std::string out;
  for (int i = 0; i < kMaxCells && cells[i].ch; ++i) {
    std::string bytes(1, char(cells[i].ch));
    if (cells[i].trail) bytes += char(cells[i].trail);
    std::string u;
    if (cells[i].ch < 0x80)
      out += bytes;
    else if (platform::CodePageToUtf8(PageId(cells[i].page), bytes, &u))
      out += u;
    else
      out += '?';
  }
  return out;
}

void CopyLine() {
  LineEdit& e = g_lineEdit;
  e.copiedText = CellsToUtf8(e.cells);
  std::memcpy(e.copiedCells, e.cells, sizeof e.cells);
  platform::SetClipboardUtf8(e.copiedText);
}

void PasteLine() {
  LineEdit& e = g_lineEdit;
  std::string clip = platform::GetClipboardUtf8();
  if (clip.empty()) return;
  // The clipboard still holds the line copied here, so the saved cells are inserted; they keep the
  // colours and pages that the plain text has lost.
  if (clip == e.copiedText) {
    InsertCells(e.copiedCells);
    return;
  }
  std::string bytes;
  if (!platform::Utf8ToCodePage(PageId(KeyboardPage()), clip, &bytes)) {
    bytes.clear();
    // This works byte by byte, so a character of three UTF-8 bytes gives three question marks.
    for (char ch : clip) bytes += (uint8_t(ch) < 0x80) ? ch : '?';
  }
  bool cut = bytes.size() > size_t(kPastedMax);
  if (cut) {
    size_t keep = kPastedMax;
    // Never keep the lead byte of a character whose trail byte was cut off.
    size_t i = 0;
    while (i < keep) i += (IsLead(KeyboardPage(), uint8_t(bytes[i])) && i + 1 < bytes.size()) ? 2 : 1;
    // With 94 single bytes and then a lead byte, i steps from 94 to 96, past 95, so 94 bytes are
    // kept.
    if (i > keep) keep = i - 2;
    bytes.resize(keep);
  }
  bool whole = InsertText(bytes.c_str()) != 0;
  // A lead byte left at the end of the paste would otherwise join with the next key typed.
  e.pendingLead = 0;
  if (cut || !whole) AddColourMessage("Pasted text was cut to fit the line", &MessageColours[kColInfo]);
}

bool Ctrl() { return g_control != 0; }

}  // namespace

int IsPrintableChar(int c) { return (c >= 32 && c <= 126) || (c >= 128 && c <= 255) ? 1 : 0; }

int LineEditLength() { return CellCount(g_lineEdit.cells); }

// Fills the cells, the plain text or both; either may be null. Parsing stops at the first
// character that does not fit an output in use, and the result counts the characters stored, a
// two-byte one as one. codePage is the page in force before the first escape.
int ParseEscapedText(TextCell* cells, char* plain, int plainSize, const char* text, int codePage) {
  int page = codePage, colour = 8, count = 0, out = 0;
  if (cells) ClearCells(cells);
  if (plain && plainSize > 0) plain[0] = 0;
  if (!text) return 0;
  auto put = [&](int ch, int trail) {
    if (cells) {
      if (count >= kMaxCells) return false;
      cells[count] = TextCell{uint8_t(ch), uint8_t(page < kEscapePageCount ? page : 0), uint8_t(colour), uint8_t(trail)};
    }
    if (plain) {
      int need = trail ? 2 : 1;
      // Using >= leaves room for the closing zero, and asking for both bytes at once keeps a
      // character from being split.
      if (out + need >= plainSize) return false;
      plain[out++] = char(ch);
      if (trail) plain[out++] = char(trail);
      plain[out] = 0;
    }
    ++count;
    return true;
  };
  for (size_t i = 0; text[i]; ++i) {
    int c = uint8_t(text[i]);
    if (c == '^') {
      int n = uint8_t(text[i + 1]);
      // A lone "^" at the end of the text stands for itself.
      if (n == 0) {
        if (!put('^', 0)) break;
        continue;
      }
      ++i;
      if (n >= '0' && n <= '7') {
        colour = n - '0';
      } else if (n == '8') {
        // "^8" goes back to the page the text started in, whereas "^:" goes to page 0.
        page = codePage, colour = 8;
      } else if (n == '9') {
        colour = 8;
      } else if (n == ':') {
        page = 0, colour = 8;
      } else {
        int r = ApplyTextEscape(n, &page);
        // A result other than 0 is a character to store; with 0 there is nothing to store, though
        // the page may have changed.
        if (r != 0 && !put(r, 0)) break;
      }
      continue;
    }
    if (c < 32) continue;
    if (IsLead(page, uint8_t(c))) {
      int trail = uint8_t(text[i + 1]);
      if (trail == 0) break;  // a lead byte at the end has no character
      ++i;
      if (!put(c, trail)) break;
      continue;
    }
    if (!put(c, 0)) break;
  }
  return count;
}

// Brings e.text, cursorInText and room up to date with the cells. It returns the length the whole
// text would need, which may exceed what e.text holds; InsertLineEditChar relies on that to refuse
// a character.
int FormatLineEdit() {
  LineEdit& e = g_lineEdit;
  int limit = std::max(e.maxLength - 1, 0);
  // A cell takes at most six characters: a page escape, a colour escape, and two more for the
  // character itself.
  char full[kLineCells * 6];
  int total = FormatCells(e.cells, e.mode, e.cursor, full, limit, &e.cursorInText);
  std::memcpy(e.text, full, size_t(std::min<int>(int(std::strlen(full)) + 1, kLineCells)));
  e.text[kLineCells - 1] = 0;
  int length = int(std::strlen(e.text));
  if (e.cursorInText > length) e.cursorInText = length;
  e.room = std::max(e.maxLength - 1 - length, 0);
  return total;
}

int StartLineEdit(int maximum, const char* initial, int fixed, int mode) {
  LineEdit& e = g_lineEdit;
  platform::SetCharacterMapper(KeyboardMapper);
  ClearCells(e.cells);
  e.text[0] = 0;
  e.historyNumber = -1;
  e.maxLength = std::clamp(maximum, 1, kLineCells);
  e.mode = mode;
  e.typingColour = 8;
  e.pendingLead = 0;
  e.cursor = e.start = 0;
  if (initial && *initial) {
    char cut[kLineCells];
    CopyText(cut, initial, e.maxLength);
    std::memcpy(e.text, cut, sizeof cut);
    RebuildLineEdit(0);
    int n = CellCount(e.cells);
    // Cells before e.start cannot be reached by the cursor keys or deleted. With the initial text
    // "abc", fixed -1 protects all three, 2 protects "ab", and 10 is cut to 3.
    e.start = fixed == -1 ? n : std::clamp(fixed, 0, n);
  } else {
    FormatLineEdit();
  }
  return e.cursor;
}

// Makes the cells from e.text and puts the cursor at the end. codePage is the page the text starts
// in; FormatLineEdit starts from page 0, so the new text may gain an escape at its front.
void RebuildLineEdit(int codePage) {
  LineEdit& e = g_lineEdit;
  char copy[kLineCells];
  std::memcpy(copy, e.text, sizeof copy);
  copy[kLineCells - 1] = 0;
  ParseEscapedText(e.cells, nullptr, 0, copy, codePage);
  // The cells must fit the line's own limit.
  int limit = std::max(e.maxLength - 1, 0);
  for (int i = limit; i < kLineCells; ++i) e.cells[i] = TextCell{0, 0, 8, 0};
  e.cursor = CellCount(e.cells);
  FormatLineEdit();
}

// Returns 0 only when the line has no room. Characters that are ignored or refused for another
// reason give 1, so InsertText and InsertCells carry on past them.
int InsertLineEditChar(int c, int trail, int codePage, int colour) {
  LineEdit& e = g_lineEdit;
  int end = CellCount(e.cells);
  if (end >= e.maxLength - 1) {
    PlayUiSound(3);
    return 0;
  }
  if (!IsPrintableChar(c)) return 1;
  // A file name may not start with a dot.
  if (e.mode == kEditFileName && c == '.' && e.cursor == 0) return 1;
  if (codePage < 0 || codePage >= kEscapePageCount) codePage = 0;
  if (e.pendingLead == 0 && IsLead(codePage, uint8_t(c))) {
    if (trail == 0) {
      // Typed two-byte characters arrive one byte per call: the lead waits here and the next call
      // supplies the trail.
      e.pendingLead = c;
      return 1;
    }
    if (e.mode == kEditSingleByte) {
      PlayUiSound(3);
      return 1;
    }
  } else if (e.pendingLead != 0) {
    if (e.mode == kEditSingleByte) {
      PlayUiSound(3);
      e.pendingLead = 0;
      return 1;
    }
    trail = c;
    c = e.pendingLead;
  } else {
    trail = 0;
  }
  // The cost of a character is known only after formatting, because it can bring escapes, so it is
  // inserted on trial and undone if too long. With maxLength 16 and 14 characters of text, adding
  // "x" in a new colour at the end appends "^1x" and makes 17, over the limit of 15.
  TextCell saved[kLineCells];
  std::memcpy(saved, e.cells, sizeof saved);
  int savedCursor = e.cursor;
  int at = std::clamp(e.cursor, 0, end);
  // The check at the top leaves end below the last cell, so the shift cannot overwrite the cell
  // that ends the line.
  std::memmove(&e.cells[at + 1], &e.cells[at], sizeof(TextCell) * size_t(end - at));
  e.cells[at] = TextCell{uint8_t(c), uint8_t(codePage), uint8_t(std::clamp(colour, 0, 8)), uint8_t(trail)};
  e.pendingLead = 0;
  e.cursor = at + 1;
  int total = FormatLineEdit();
  if (total <= LengthLimit(e, e.text)) return 1;
  std::memcpy(e.cells, saved, sizeof saved);
  e.cursor = savedCursor;
  FormatLineEdit();
  PlayUiSound(3);
  return 0;
}

int InsertTypedChar(int c) { return InsertLineEditChar(c, 0, KeyboardPage(), g_lineEdit.typingColour); }

// What was inserted before the line ran out of room stays in it.
int InsertCells(const TextCell* cells) {
  for (int i = 0; i < kMaxCells && cells[i].ch; ++i)
    if (!InsertLineEditChar(cells[i].ch, cells[i].trail, cells[i].page, cells[i].colour)) return 0;
  return 1;
}

// Goes byte by byte as if typed, in the keyboard's page and typing colour, so "^" is an ordinary
// character here and two-byte characters pass through pendingLead.
int InsertText(const char* text) {
  for (size_t i = 0; text && text[i]; ++i)
    if (!InsertTypedChar(uint8_t(text[i]))) return 0;
  return 1;
}

// Strips spaces from both ends of the part after e.start. For a file name, dots go from the front
// only: " ..abc. " becomes "abc.".
void TrimLineEdit() {
  LineEdit& e = g_lineEdit;
  int from = e.start;
  auto strip = [&](uint8_t ch) { return ch == ' ' || (e.mode == kEditFileName && ch == '.'); };
  int k = from;
  while (k < CellCount(e.cells) && strip(e.cells[k].ch)) ++k;
  DeleteCells(from, k);
  int end = CellCount(e.cells);
  int j = end;
  while (j > e.start && e.cells[j - 1].ch == ' ') --j;
  DeleteCells(j, end);
  e.cursor = CellCount(e.cells);
  FormatLineEdit();
}

int InsertQuickText() {
  if (g_pendingQuickText <= 0) return 0;
  // The pending number counts from 1, with 0 meaning none. It is cleared before the text is looked
  // up, so a key without a message is not tried again.
  int n = g_pendingQuickText - 1;
  g_pendingQuickText = 0;
  const char* text = FunctionKeyMessage(n);
  if (!text || !*text) return 0;
  char message[65];
  CopyText(message, text, sizeof message);
  TextCell cells[kLineCells];
  ParseEscapedText(cells, nullptr, 0, message, 0);
  InsertCells(cells);
  return 1;
}

namespace {
// Shared by the two functions below: StoreStrippedText sets it and EqualsStrippedText compares
// with it, so a new store replaces the old text.
char g_strippedText[kLineCells];
}

int StoreStrippedText(const char* text) {
  ParseEscapedText(nullptr, g_strippedText, sizeof g_strippedText, text, 0);
  return int(std::strlen(g_strippedText));
}

// Compares without escapes and without regard to case, so "^1Abc" equals a stored "abc".
int EqualsStrippedText(const char* text) {
  char plain[kLineCells];
  ParseEscapedText(nullptr, plain, sizeof plain, text, 0);
  return strcasecmp(plain, g_strippedText) == 0 ? 1 : 0;
}

void LineEditKey(int key) {
  LineEdit& e = g_lineEdit;
  int end = CellCount(e.cells);
  // With Ctrl held both ranges of codes give colours 0 to 8, so 0x63 picks 3. Only later typing is
  // affected, not the cells already there.
  if (Ctrl() && ((key >= '0' && key <= '8') || (key >= 0x60 && key <= 0x68))) {
    e.typingColour = key >= 0x60 ? key - 0x60 : key - '0';
    FormatLineEdit();
    return;
  }
  switch (key) {
    case 8:
      if (e.cursor > e.start) DeleteCells(e.cursor - 1, e.cursor);
      break;
    case 127: {
      if (e.cursor <= e.start) break;
      // Starting one cell back takes a space before the cursor along with its word: at the end of
      // "one two " this leaves "one ".
      int k = e.cursor - 1;
      while (k > e.start && e.cells[k - 1].ch != ' ') --k;
      DeleteCells(k, e.cursor);
      break;
    }
    case 32:
      // A space is not accepted as the first character after the protected part.
      if (e.cursor != e.start) InsertTypedChar(32);
      break;
    case kKeyUp:
    case kKeyDown: {
      // Recalling a message replaces the whole line, so it is allowed only where nothing is
      // protected; Down does nothing until Up has recalled one.
      if (e.mode != kEditAny || e.start != 0) break;
      if (key == kKeyDown && e.historyNumber < 0) break;
      char line[kLineCells] = {};
      int page = 0;
      int n = key == kKeyUp ? RecallPreviousMessage(line, e.historyNumber, e.maxLength, &page)
                            : RecallNextMessage(line, e.historyNumber, e.maxLength, &page);
      // With nothing to recall, the line and the history position stay as they are.
      if (n < 0) break;
      e.historyNumber = n;
      std::memcpy(e.text, line, sizeof line);
      RebuildLineEdit(page);
      break;
    }
    case kKeyRight:
      if (e.cursor < end) {
        ++e.cursor;
        if (Ctrl())
          while (e.cursor < end && e.cells[e.cursor].ch != ' ') ++e.cursor;
      }
      break;
    case kKeyLeft:
      if (e.cursor > e.start) {
        --e.cursor;
        if (Ctrl())
          while (e.cursor > e.start && e.cells[e.cursor - 1].ch != ' ') --e.cursor;
      }
      break;
    case kKeyDelete: {
      if (e.cursor >= end) break;
      int k = e.cursor + 1;
      if (Ctrl()) {
        k = e.cursor;
        while (k < end && e.cells[k].ch != ' ') ++k;
        // The space after the word goes too: Ctrl and Delete at the start of "one two" leave
        // "two".
        if (k < end) ++k;
      }
      DeleteCells(e.cursor, k);
      break;
    }
    case kKeyCopy:
      CopyLine();
      break;
    case kKeyHome:
      e.cursor = e.start;
      break;
    case kKeyEnd:
      e.cursor = end;
      break;
    case kKeyPaste:
      PasteLine();
      break;
    default:
      // Any other code counts as a typed character; InsertLineEditChar drops those that are not
      // printable.
      if (key != 0) InsertTypedChar(key);
      break;
  }
  // Needed even after a mere cursor move, since cursorInText is worked out while formatting.
  FormatLineEdit();
}

void ClearComposition() {
  g_lineEdit.composition[0] = 0;
  g_lineEdit.composing = false;
  g_lineEdit.compositionCursor = 0;
}

// Shows text still being composed without putting it into the cells. cursor and length count
// characters, while the stored text and its attributes go by bytes of the keyboard's code page.
void UpdateComposition(const char* utf8, int cursor, int length) {
  LineEdit& e = g_lineEdit;
  ClearComposition();
  if (!utf8 || !*utf8) return;
  // Nothing is being edited, or only single-byte characters may be typed: no composition.
  if (e.maxLength == 0 || e.mode == kEditSingleByte) {
    platform::ClearComposition();
    return;
  }
  int page = PageId(KeyboardPage());
  // The byte offset in the code page of the first n characters of the UTF-8 text.
  auto offsetOf = [&](int n) {
    size_t i = 0;
    for (int k = 0; utf8[i] && k < n; ++k) {
      ++i;
      while ((uint8_t(utf8[i]) & 0xC0) == 0x80) ++i;
    }
    // Converting the beginning of the text and measuring it gives the byte offset. With two
    // characters of two bytes each, cursor 1 and length 1 mark bytes 2 and 3.
    std::string prefix(utf8, i), bytes;
    platform::Utf8ToCodePage(page, prefix, &bytes);
    return int(bytes.size());
  };
  std::string bytes;
  platform::Utf8ToCodePage(page, utf8, &bytes);
  if (bytes.size() > size_t(kLineCells - 1)) bytes.resize(kLineCells - 1);
  std::memcpy(e.composition, bytes.data(), bytes.size());
  e.composition[bytes.size()] = 0;
  int from = std::min(offsetOf(std::max(cursor, 0)), int(bytes.size()));
  int to = std::min(offsetOf(std::max(cursor, 0) + std::max(length, 0)), int(bytes.size()));
  for (int i = 0; i < int(bytes.size()); ++i) e.compositionAttributes[i] = (i >= from && i < to) ? 1 : 0;
  e.compositionCursor = from;
  e.composing = true;
  e.imeOpen = true;  // the desktop's input method is evidently on
  // A composition longer than the room left is still shown; the sound only warns.
  if (int(bytes.size()) > e.room) PlayUiSound(3);
}

void SetIMMStatus(int open) {
  LineEdit& e = g_lineEdit;
  if ((open != 0) == e.imeOpen) return;
  e.imeOpen = open != 0;
  if (!e.imeOpen) {
    ClearComposition();
    platform::ClearComposition();
  }
}

void RestoreImeForEntry() {
  LineEdit& e = g_lineEdit;
  if (e.room == 0) e.room = e.maxLength - 1;
  // imeReopenPage holds the page plus 1, so 0 means nothing to reopen. The input method comes back
  // only if the keyboard is still in the page it was closed in.
  if (e.imeReopenPage == KeyboardPage() + 1) SetIMMStatus(1);
}

void ReleaseImeAfterEntry() {
  LineEdit& e = g_lineEdit;
  e.room = 0;
  // A maxLength of 0 marks that nothing is being edited, and UpdateComposition then refuses
  // compositions.
  e.maxLength = 0;
  if (e.imeOpen) {
    e.imeReopenPage = KeyboardPage() + 1;
    SetIMMStatus(0);
  }
  // A state saved by KeepImeClosedForEntry wins if the keyboard's page is unchanged, so an entry
  // that kept the input method closed does not lose the earlier wish to reopen it.
  if (e.imeSavedPage != 0 && e.imeSavedPage == KeyboardPage() + 1) e.imeReopenPage = e.imeSavedPage;
  e.imeSavedPage = 0;
  ClearComposition();
}

void KeepImeClosedForEntry() {
  LineEdit& e = g_lineEdit;
  // If the input method is already closed, an earlier request to reopen it is carried over
  // instead.
  e.imeSavedPage = e.imeOpen ? KeyboardPage() + 1 : e.imeReopenPage;
  SetIMMStatus(0);
}

void UpdateCandidates() {}

bool GetImeIndicator(const ColourBytes** colour, const char** text) {
  // Static because the caller gets a pointer to it that must outlive the call.
  static const char kBullet[] = "\x95";
  *colour = &g_uiColours.textUnselected;
  *text = "E";
  if (g_lineEdit.imeOpen) {
    *colour = &g_uiColours.textSelected;
    if (g_lineEdit.conversionMode & 1) *text = kBullet;
  }
  return false;
}

// The result points into g_lineEdit, so the next composition update changes it; null means there
// is nothing to show.
const char* LineEditComposition() { return g_lineEdit.composing && g_lineEdit.composition[0] ? g_lineEdit.composition : nullptr; }

}  // namespace kvz
