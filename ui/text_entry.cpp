/*
 * Runs a popup in which one line of text is typed, with optional file list, character table and
 * confirmation questions. OpenTextEntry fills the single shared g_dialog and starts the shared
 * g_lineEdit, which holds the typed text throughout. UpdateTextEntry then rebuilds the buttons
 * from the current state on every call, while clicks and keys lead to Finish or Action, which
 * change that state. Finish reads 0 as "back or cancel" and other values as "confirm". A confirmed
 * text is copied, the popup is closed, and after that the callback receives the text.
 */
#include "ui/text_entry.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fileutil.h"
#include "core/input.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "platform/textinput.h"
#include "render/display_mode.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/font.h"
#include "ui/furniture.h"
#include "ui/line_edit.h"
#include "ui/message.h"
#include "ui/message_box.h"

namespace kvz {

namespace {

constexpr int kListRows = 16;
constexpr int kNameSize = 64;

struct TextEntryDialog {
  Screen screen;
  // Buttons and keys send this value plus one, because Finish takes 0 as cancel; Finish subtracts
  // the one again for the callback. It must therefore not be -1.
  int userValue = 0;
  int firstRow = 0;
  bool showCharTable = false;
  int type = kEntryText;
  int sortByDate = 1;
  int state = kEntryEditing;
  int savedZiZuvButtons = 0;
  // First byte of a two-byte character chosen in the table, 0 for none. The second table, of trail
  // bytes, appears while this is set.
  int leadByte = 0;
  int savedLayerMode = 0;
  char title[128] = {};
  // Room for seven characters and the terminator, which matches the limit of 7 on the fixed length
  // in OpenTextEntry.
  char namePrefix[8] = {};
  char renameSource[kNameSize] = {};
  char fileMask[128] = {};
  // While this is false MaskPath fails for every name, so nothing can be listed, loaded, renamed
  // or deleted.
  bool hasMask = false;
  FileList files;
  EnterCallback enterCallback = nullptr;
};
TextEntryDialog g_dialog;

const char* g_codePageNames[kEscapePageCount];

bool IsFileType(int type) { return type >= kEntryLoad && type <= kEntrySave; }
int EditMode(int type) {
  if (type == kEntryPassword || type == kEntrySingleByte) return kEditSingleByte;
  return type == kEntryText ? kEditAny : kEditFileName;
}
// The result indexes tables of kEscapePageCount entries, so a page outside that range is read as
// page 0.
int EntryKeyboardPage() {
  return g_keyboardCodePage >= 0 && g_keyboardCodePage < kEscapePageCount ? g_keyboardCodePage : 0;
}
const char* Typed() { return g_lineEdit.text; }

// A file mask holds one "%s" for the name and no other conversion.
bool UsableMask(const char* mask) {
  int names = 0;
  // Stepping by two passes over the character after the percent, so "%%" counts as plain text. A
  // percent at the very end meets the terminator and returns false before p + 2 is used. For
  // example "a/%s.x" gives one name and is accepted, "a/%d" is refused.
  for (const char* p = std::strchr(mask, '%'); p; p = std::strchr(p + 2, '%')) {
    if (p[1] == 's')
      ++names;
    else if (p[1] != '%')
      return false;
  }
  return names == 1;
}

// The path of a listed or typed name; false when the mask is missing or the result does not fit.
bool MaskPath(const char* name, char* out, size_t size) {
  if (!g_dialog.hasMask) return false;
  // The mask serves as the format string here, which works because OpenTextEntry stores it only
  // after UsableMask has accepted it. A result of size or more means the path was cut, and counts
  // as failure.
  int n = std::snprintf(out, size, g_dialog.fileMask, name);
  return n > 0 && size_t(n) < size;
}

// A typed file name is used in its own folder only: no separators, no "..", no leading dot.
bool UsableName(const char* name) { return IsPlainFileName(name, kNameSize - 1); }

bool NamedFileExists(const char* name) {
  char path[256];
  return MaskPath(name, path, sizeof path) && FileExists(path);
}

// Keeps the match near the middle of the 16 rows and the last page full. With 40 files, match 30
// gives first row 23, and match 35 gives 28, limited to 24. Sorted by date, the list stays where
// it is.
void ScrollToTyped() {
  TextEntryDialog& d = g_dialog;
  if (d.sortByDate || d.files.count <= kListRows) return;
  int i = d.files.FindPrefix(Typed());
  if (i >= 0) d.firstRow = std::min(std::max(i - 7, 0), d.files.count - kListRows);
}

void FillFiles() {
  TextEntryDialog& d = g_dialog;
  d.files.Clear();
  if (!d.hasMask) return;
  // The prefix with a star goes where the mask expects the name, so prefix "AB" lists the files
  // whose names start with AB.
  std::string pattern = std::string(d.namePrefix) + "*";
  char path[256];
  if (!MaskPath(pattern.c_str(), path, sizeof path)) return;
  d.files.Fill(path, d.sortByDate ? kSortNewest : kSortByName, g_lineEdit.maxLength);
  if (d.namePrefix[0]) d.files.Remove(d.namePrefix);
  // Callers must set their own state before calling FillFiles, since an empty list in a load
  // dialog replaces it here. This can also happen after the last file was deleted.
  if (d.type == kEntryLoad && d.files.count == 0) d.state = kEntryNoFiles;
  ScrollToTyped();
}

void CloseDialog() {
  TextEntryDialog& d = g_dialog;
  d.files.Clear();
  ReleaseImeAfterEntry();
  g_pendingQuickText = 0;
  EndPopup(&d.screen, &d.savedLayerMode);
}

// The same place as the line's characters: the name is read with its escapes.
void PutNameInLine(const char* name) {
  CopyText(g_lineEdit.text, name, std::max(g_lineEdit.maxLength, 1));
  RebuildLineEdit(0);
}

// Handles the buttons and keys that answer the dialog; what a confirmation means depends on
// d.state. Each branch returns except the one that accepts the text, which runs on to the
// callback.
void Finish(Screen*, int a, intptr_t) {
  TextEntryDialog& d = g_dialog;
  if (a == 0) {
    if (d.state == kEntryRenaming) {
      // Renaming edits the same line that held the chosen name, so cancelling has to put the old
      // name back.
      PutNameInLine(d.renameSource);
      d.state = kEntryEditing;
    } else if (d.state == kEntryAskDelete || d.state == kEntryAskOverwrite) {
      d.state = kEntryEditing;
    } else {
      CloseDialog();
    }
    return;
  }
  switch (d.state) {
    // Back to renaming and not to editing, so that renameSource still applies to the next attempt.
    case kEntryNameExists: d.state = kEntryRenaming; return;
    case kEntryNotFound:
    case kEntryNoName: d.state = kEntryEditing; return;
    case kEntryNoFiles: CloseDialog(); return;
    default: break;
  }
  // Trimmed before the copy, so the checks, the path and the callback all see the same text.
  TrimLineEdit();
  char text[kLineCells];
  CopyText(text, Typed(), sizeof text);
  char path[256], source[256];
  if (d.state == kEntryRenaming) {
    if (!UsableName(text) || !MaskPath(text, path, sizeof path)) {
      PlayUiSound(3);
      return;
    }
    if (FileExists(path)) {
      d.state = kEntryNameExists;
      return;
    }
    if (!MaskPath(d.renameSource, source, sizeof source) || !RenameNoReplace(source, path)) {
      // Taken in the meantime, or the source went: nothing is overwritten either way.
      d.state = FileExists(path) ? kEntryNameExists : kEntryNotFound;
      return;
    }
    d.state = kEntryEditing;
    FillFiles();
    return;
  }
  if (d.state == kEntryAskDelete) {
    // A name that fails the checks deletes nothing, and the dialog goes back to editing all the
    // same.
    if (UsableName(text) && MaskPath(text, path, sizeof path)) std::remove(ResolvePath(path).c_str());
    d.state = kEntryEditing;
    FillFiles();
    return;
  }
  // Tested in the editing state only. After a yes to the overwrite question the state is still
  // kEntryAskOverwrite, so these checks are passed over and the question is not asked again.
  if (d.type == kEntrySave && d.state == kEntryEditing) {
    // With prefix "AB" the text "AB" has nothing of its own and is refused, while "ABC" goes on.
    // Without a prefix this refuses the empty text.
    if (std::strlen(text) <= std::strlen(d.namePrefix)) {
      d.state = kEntryNoName;
      return;
    }
    if (!UsableName(text)) {
      PlayUiSound(3);
      return;
    }
    if (NamedFileExists(text)) {
      d.state = kEntryAskOverwrite;
      return;
    }
  }
  // Looks at the disk and not at the list, since a file can disappear after the list was filled.
  if (d.type == kEntryLoad && !(UsableName(text) && NamedFileExists(text))) {
    d.state = kEntryNotFound;
    return;
  }
  // Callback, parent and text are held in locals before closing, so the callback runs with the
  // popup gone and can open a dialog of its own.
  EnterCallback cb = d.enterCallback;
  Screen* parent = d.screen.parent;
  CloseDialog();
  if (cb) cb(parent, text, a - 1);
}

void ChooseCodePage(Screen*, int, int index) {
  // Limited to the pages that are loaded as well as to the escape pages. With none loaded last is
  // -1, and the outer max turns that into page 0.
  int last = std::min<int>(int(g_codePages.size()), kEscapePageCount) - 1;
  g_keyboardCodePage = std::clamp(index, 0, std::max(last, 0));
}

// Codes of the dialog's own buttons: 9 and 10 sort by name and date, 11 renames, 12 deletes, -1
// chooses the code page, -2 shows the character table and -3 switches the input method.
void Action(Screen* owner, int a, intptr_t) {
  TextEntryDialog& d = g_dialog;
  switch (a) {
    case 9:
    case 10:
      d.sortByDate = a == 10 ? 1 : 0;
      FillFiles();
      break;
    case 11:
    case 12:
      TrimLineEdit();
      if (a == 11) {
        CopyText(d.renameSource, Typed(), sizeof d.renameSource);
        d.state = kEntryRenaming;
      } else {
        d.state = kEntryAskDelete;
      }
      break;
    case -3:
      // These two types take single bytes, so the input method stays closed and a sound answers
      // the click.
      if (d.type == kEntryPassword || d.type == kEntrySingleByte)
        PlayUiSound(3);
      else
        SetIMMStatus(g_lineEdit.imeOpen ? 0 : 1);
      break;
    case -2:
      d.showCharTable = !d.showCharTable;
      break;
    case -1:
      for (int i = 0; i < kEscapePageCount; ++i) g_codePageNames[i] = Tx(kCodePageNameKeys[i]);
      OpenChoiceBox(owner, ChooseCodePage, Tx("3g_seldefcp"), g_codePageNames, kEscapePageCount, 0, EntryKeyboardPage());
      break;
    default:
      break;
  }
}

void PickColour(Screen*, int, intptr_t colour) { g_lineEdit.typingColour = int(std::clamp<intptr_t>(colour, 0, 8)); }

void PickFile(Screen* owner, int, intptr_t index) {
  TextEntryDialog& d = g_dialog;
  if (index < 0 || index >= d.files.count) return;
  const char* name = d.files.entries[size_t(index)].name;
  // The first click on a file puts its name in the line; a click on the name already there
  // confirms, as the OK button does. Case is ignored, as in the highlighting of the rows.
  if (strcasecmp(name, Typed()) == 0)
    Finish(owner, d.userValue + 1, 0);
  else
    PutNameInLine(name);
}

void PickCharacter(Screen*, int, intptr_t c) { InsertTypedChar(int(c)); }
// A second click on the same lead byte clears it and so hides the trail table.
void PickLead(Screen*, int, intptr_t c) { g_dialog.leadByte = g_dialog.leadByte == int(c) ? 0 : int(c); }
void PickTrail(Screen*, int, intptr_t trail) {
  if (g_dialog.leadByte) InsertLineEditChar(g_dialog.leadByte, int(trail), EntryKeyboardPage(), g_lineEdit.typingColour);
}

bool EmptyGlyph(int glyph) {
  // The range test comes before g_glyphs is indexed. Placeholders count as empty too, so their
  // cells get no action.
  if (glyph == kPlaceholderGlyph || glyph < 0 || glyph >= kGlyphCount) return true;
  const GlyphShape& g = g_glyphs[glyph];
  return g.triangles.empty() && g.segments.empty() && g.dots.empty() && g.curves.empty();
}

void AddCharacterTable(Screen* s) {
  TextEntryDialog& d = g_dialog;
  if (g_codePages.empty()) return;
  const CodePage& page = g_codePages[size_t(std::min<int>(EntryKeyboardPage(), int(g_codePages.size()) - 1))];
  // Codes 32 to 255 fill 14 rows of 16 cells, from -0.35 to 0.35 across and -0.19 to 0.44 down.
  // Code 65 lands in row 2, column 1, at x -0.30625 and y -0.10.
  const float w = 0.04375f, h = 0.045f, x0 = -0.35f, y0 = -0.19f;
  const ColourBytes* normal = &g_uiColours.textUnselected;
  for (int c = 32; c < 256; ++c) {
    int row = (c - 32) / 16, col = (c - 32) % 16;
    float x = x0 + w * float(col), y = y0 + h * float(row);
    const FontCharEntry& e = page.Entry(uint8_t(c));
    if (e.flags & kLeadWithoutPage) {
      AddButton(nullptr, x, y, x + w, y + h, c, 0, c, kLeadWithoutPage, 54, normal, nullptr);
    } else if (e.flags & kLeadWithPage) {
      AddButton(s, x, y, x + w, y + h, c, 0, c, kLeadWithPage, 54,
                d.leadByte == c ? &g_uiColours.textSelected : normal, PickLead);
    } else if (EmptyGlyph(e.glyph)) {
      AddButton(nullptr, x, y, x + w, y + h, c, kGlyphCount, 0, 0, 54, normal, nullptr);
    } else {
      AddButton(s, x, y, x + w, y + h, c, int(e.glyph), int(e.accent), int(e.flags & ~0x30), 54, normal,
                PickCharacter);
    }
  }
  if (!d.leadByte) return;
  const FontCharEntry& lead = page.Entry(uint8_t(d.leadByte));
  // Without a matching extended page ext stays null and the trail cells below are drawn without an
  // action.
  const ExtendedPage* ext = (lead.flags & kLeadWithPage) && lead.glyph < g_extendedPages.size()
                                ? &g_extendedPages[lead.glyph]
                                : nullptr;
  for (int t = 64; t < 256; ++t) {
    int row = (t - 64) / 16, col = (t - 64) % 16;
    float x = x0 + w * float(col), y = 0.45f + h * float(row);
    if (ext && ext->e[t - 64].ch)
      AddButton(s, x, y, x + w, y + h, t, d.leadByte, t, 128, 54, normal, PickTrail);
    else
      AddButton(nullptr, x, y, x + w, y + h, t, kGlyphCount, 0, 0, 54, normal, nullptr);
  }
}

void AddFileRows(Screen* s) {
  TextEntryDialog& d = g_dialog;
  bool fileType = IsFileType(d.type);
  // File types show a date column beside the name, so they get a wider table and a split at 0.1;
  // otherwise the names take the full width.
  float x0 = fileType ? -0.4f : -0.35f, x1 = fileType ? 0.4f : 0.35f, split = fileType ? 0.1f : x1;
  const ColourBytes* sel = &g_uiColours.textSelected;
  const ColourBytes* unsel = &g_uiColours.textUnselected;
  AddButton(s, x0, -0.19f, split, -0.13f, 0, Tx("3a_namesort"), 9, 0, 4, d.sortByDate ? unsel : sel, Action);
  if (fileType)
    AddButton(s, split, -0.19f, x1, -0.13f, 0, Tx("3a_datesort"), 10, 0, 4, d.sortByDate ? sel : unsel, Action);
  int count = d.files.count;
  float right = x1;
  if (count > kListRows) {
    // The list may have become shorter since the last call, for example after a delete, so the
    // first row is limited again before it is used as an index.
    d.firstRow = std::clamp(d.firstRow, 0, count - kListRows);
    AddScrollBar(s, x0, x1 - 0.025f, -0.11f, x1, -0.11f + 0.06f * kListRows, &d.firstRow, kListRows, count);
    right = x1 - 0.025f;
  } else {
    d.firstRow = 0;
  }
  float nameRight = fileType ? split : right;
  for (int r = 0; r < kListRows && d.firstRow + r < count; ++r) {
    int i = d.firstRow + r;
    const FileListEntry& e = d.files.entries[size_t(i)];
    float y = -0.11f + 0.06f * float(r);
    const ColourBytes* c = strcasecmp(e.name, Typed()) == 0 ? sel : unsel;
    // The button carries the index in the whole list, not the visible row, because PickFile looks
    // the entry up directly.
    AddButtonPlain(s, x0, y, nameRight, y + 0.06f, i, e.name, 0, 0, 0, c, PickFile);
    if (fileType) AddButtonPlain(nullptr, split, y, right, y + 0.06f, i, e.dateText, 0, 0, 0, c, nullptr);
  }
}

bool ListHoldsTyped() {
  for (const FileListEntry& e : g_dialog.files.entries)
    if (strcasecmp(e.name, Typed()) == 0) return true;
  return false;
}

void AddBottomStrip(Screen* s) {
  TextEntryDialog& d = g_dialog;
  const ColourBytes* c = &g_uiColours.textUnselected;
  int page = EntryKeyboardPage();
  bool asian = page == 4 || page == 7 || page == 8 || page == 9;
  // These pages get an input method button at the right end, and the code page button is shortened
  // from 0.1 to 0.07 to make room.
  if (asian) {
    const ColourBytes* ic;
    const char* it;
    GetImeIndicator(&ic, &it);
    AddButton(s, 0.07f, -0.29f, 0.1f, -0.25f, 0, it, -3, 0, 4, ic, Action);
  }
  AddButton(s, -0.13f, -0.29f, asian ? 0.07f : 0.1f, -0.25f, 0, Tx(kCodePageNameKeys[page]), -1, 0, 4, c, Action);
  AddPage10Button(s, 0.1f, -0.29f, 0.13f, -0.25f, 0, d.showCharTable ? "\xB9" : "\xBA", -2, 0, 4, c, Action);
}

// Returns the screen the parent should keep as its child. Closing comes first, then quick text,
// then the child, and buttons are added only when nothing covers the dialog.
Screen* UpdateTextEntry(Screen* s) {
  TextEntryDialog& d = g_dialog;
  UpdateCandidates();
  SetZiZuvButtonsVisible(d.savedZiZuvButtons);
  if (!s->active) {
    CloseDialog();
    return nullptr;
  }
  // Quick text waits while a child such as the code page box is open. Once inserted it is
  // confirmed at once, like Enter.
  if (!s->child && InsertQuickText()) {
    Finish(s, d.userValue + 1, 0);
    // Closed by the quick text: hand back whatever the parent shows now.
    if (!s->active) return s->parent ? s->parent->child : nullptr;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;

  bool editing = d.state == kEntryEditing || d.state == kEntryRenaming;
  // Lower edge of the panel, fitted to what is shown. Ten files give 0.51, a little below their
  // last row, which ends at 0.49.
  float bottom = -0.19f;
  if (editing) {
    if (d.showCharTable)
      bottom = d.leadByte ? 1.0f : 0.46f;
    else if (d.files.count > 0)
      bottom = 0.06f * float(std::min(d.files.count, kListRows)) - 0.09f;
  }
  AddButton(nullptr, -0.42f, -0.47f, 0.42f, bottom, 0, "", 0, 0, 4, &MessageColours[kColGrey], nullptr);

  // Indexed by the state, so the order must follow TextEntryState. A null entry shows the dialog's
  // title.
  static const char* const kPrompts[] = {nullptr,       "3g_newnamef", "3g_deleteex", "3a_overwrex",
                                         "3g_filealre", "3a_notfound", nullptr,       "3a_nosvnonm"};
  const char* prompt = kPrompts[d.state] ? Tx(kPrompts[d.state]) : d.title;
  AddButton(nullptr, -0.42f, -0.45f, 0.42f, -0.37f, 0, prompt, -1, 0, 12, &MessageColours[kColBlack], nullptr);
  if (d.state == kEntryNoFiles)
    AddButton(nullptr, -0.42f, -0.37f, 0.42f, -0.29f, 0, Tx("3g_nofilesl"), -1, 0, 12, &MessageColours[kColBlack],
              nullptr);
  else
    AddButtonPlain(nullptr, -0.42f, -0.37f, 0.42f, -0.29f, 0, g_lineEdit.text, editing ? g_lineEdit.cursorInText : -1,
                   0, d.type == kEntryPassword ? 23 : 12, &MessageColours[kColGreen], nullptr);

  // Leaving here keeps the list and the edit tools off the screen, so the name in question cannot
  // be changed by a click before it is answered.
  if (d.state == kEntryAskDelete || d.state == kEntryAskOverwrite) {
    AddButton(s, -0.35f, -0.29f, -0.15f, -0.21f, 0, Tx("3a_small_no"), 0, 0, 4, &g_uiColours.buttonRed, Finish);
    AddButton(s, 0.15f, -0.29f, 0.35f, -0.21f, 0, Tx("3a_smallyes"), d.userValue + 1, 0, 4, &g_uiColours.buttonGreen,
              Finish);
    return s;
  }
  if (!editing) {
    AddButton(s, -0.13f, -0.29f, 0.13f, -0.21f, 0, Tx("3a_capitlok"), 1, 0, 4, &g_uiColours.buttonGreen, Finish);
    return s;
  }
  AddButton(s, -0.35f, -0.29f, -0.15f, -0.21f, 0, Tx("3a_cancelbt"), 0, 0, 4, &g_uiColours.buttonRed, Finish);
  AddButton(s, 0.15f, -0.29f, 0.35f, -0.21f, 0, Tx("3a_capitlok"), d.userValue + 1, 0, 4, &g_uiColours.buttonGreen,
            Finish);

  // Nine swatches, each 1/45 wide, fill the 0.2 between the two buttons; the index passed is the
  // typing colour itself.
  if (g_control) {
    static const int kColours[9] = {kColBlack, kColRed,     kColGreen, kColYellow, kColBlue,
                                    kColMagenta, kColCyan, kColWhite, kColGrey};
    for (int i = 0; i < 9; ++i) {
      float x = -0.1f + float(i) / 45.0f;
      AddButton(s, x, -0.24f, x + 1.0f / 45.0f, -0.21f, i, i == g_lineEdit.typingColour ? 1 : 0, 0, 0, 2,
                &MessageColours[kColours[i]], PickColour);
    }
  }
  if (d.showCharTable) AddCharacterTable(s);
  if (d.files.count > 0) AddFileRows(s);
  // Rename and delete take the place of the bottom strip when the typed name is in the list.
  // Holding control brings the strip back.
  if (IsFileType(d.type) && !g_control && d.state == kEntryEditing && ListHoldsTyped()) {
    AddButton(s, -0.13f, -0.29f, 0.13f, -0.25f, 0, Tx("3g_rename_b"), 11, 0, 4, &g_uiColours.textUnselected, Action);
    AddButton(s, -0.13f, -0.25f, 0.13f, -0.21f, 0, Tx("3a_del_butt"), 12, 0, 4, &g_uiColours.textUnselected, Action);
  } else {
    AddBottomStrip(s);
  }
  return s;
}

void TextEntryKey(Screen* s, int key) {
  TextEntryDialog& d = g_dialog;
  switch (d.state) {
    case kEntryAskDelete:
    case kEntryAskOverwrite:
      // Enter and Y mean yes. Other keys count as no, so a stray key does not delete or overwrite.
      Finish(s, key == 13 || key == 'Y' || key == 'y' ? d.userValue + 1 : 0, 0);
      return;
    case kEntryNameExists:
    case kEntryNotFound:
    case kEntryNoFiles:
    case kEntryNoName:
      if (key == 13 || key == 27 || key == 32) Finish(s, 1, 0);
      return;
    default:
      break;
  }
  if (key == 13) {
    Finish(s, d.userValue + 1, 0);
  } else if (key == 27) {
    Finish(s, 0, 0);
  } else if (key == kKeyPageUp || key == kKeyPageDown) {
    // Moves 15 of the 16 rows, so one row stays in view as a guide.
    if (d.files.count > kListRows)
      d.firstRow = std::clamp(d.firstRow + (key == kKeyPageUp ? -15 : 15), 0, d.files.count - kListRows);
  } else if (key == kKeyCopy) {
    // Copying is withheld for passwords, which keeps the hidden text out of the copy handling.
    if (d.type != kEntryPassword) LineEditKey(key);
  } else {
    LineEditKey(key);
    ScrollToTyped();
  }
}

}  // namespace

// Since there is one g_dialog, a request made while it is still attached to a parent changes
// nothing and returns the caller's screen.
Screen* OpenTextEntry(Screen* screen, EnterCallback callback, const char* title, int maxLength, int userValue,
                      const char* initial, int fixed, int type, const char* fileMask) {
  if (!g_interfaceUp) return nullptr;
  if (!screen || screen->child) return screen;
  TextEntryDialog& d = g_dialog;
  if (d.screen.active && d.screen.parent && d.screen.parent->child == &d.screen) return screen;  // one at a time
  InitScreen(&d.screen, screen, UpdateTextEntry, TextEntryKey, HandleScreenMouse, nullptr, 0);
  d.enterCallback = callback;
  // A title that does not fit is replaced by an empty one, not cut short.
  CopyText(d.title, title && std::strlen(title) < sizeof d.title ? title : "", sizeof d.title);
  d.type = std::clamp(type, 0, int(kEntrySave));
  StartLineEdit(maxLength, initial, fixed, EditMode(d.type));
  std::memset(d.namePrefix, 0, sizeof d.namePrefix);
  // The copy size includes the terminator, so seven fixed characters fill the eight bytes exactly.
  if (fixed >= 1 && fixed <= 7 && initial) CopyText(d.namePrefix, initial, fixed + 1);
  d.userValue = userValue;
  d.hasMask = fileMask && *fileMask && UsableMask(fileMask);
  CopyText(d.fileMask, d.hasMask ? fileMask : "", sizeof d.fileMask);
  d.firstRow = 0;
  d.sortByDate = 1;
  d.state = kEntryEditing;
  d.leadByte = 0;
  d.savedZiZuvButtons = GetZiZuvButtonsVisible();
  d.files.Clear();
  if (d.hasMask) {
    // A save without a proposed name starts sorted by name; other dialogs start with the newest
    // file on top.
    if (d.type == kEntrySave && !(initial && *initial)) d.sortByDate = 0;
    // Needs the type, prefix, mask, sort order, state and edit line set above, because it reads
    // all of them and may change the state.
    FillFiles();
    d.showCharTable = false;
  }
  if (g_keyboardCodePage < 0 || g_keyboardCodePage >= kEscapePageCount) g_keyboardCodePage = 0;
  // Text that begins with a slash is a command, so it is typed with the input method closed, like
  // a password.
  if (d.type == kEntryPassword || d.type == kEntrySingleByte || (initial && initial[0] == '/'))
    KeepImeClosedForEntry();
  else
    RestoreImeForEntry();
  // The desktop's candidate window opens beside the edit line.
  int w = g_display.interfaceWidth, h = g_display.interfaceHeight;
  platform::SetTextInputArea(int(0.29f * float(w)), int(0.315f * float(h)), int(0.42f * float(w)), int(0.04f * float(h)));
  BeginPopup(&d.screen, &d.savedLayerMode);
  return &d.screen;
}

void OpenChatEntry(Screen* screen, const char* initial) {
  if (!CheckMessageRate()) return;
  // Initial text is passed with fixed -1, which locks the whole of it.
  OpenTextEntry(screen, ExecuteCommand, Tx("3a_entermsg"), 96, 0, initial, initial ? -1 : 0, kEntryText, nullptr);
}

}  // namespace kvz
