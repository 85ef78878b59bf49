/*
 * Builds a page of file rows as a heap-allocated child screen and reports the chosen name to a
 * callback. OpenListDialogAt copies its arguments into the dialog and fills the list once; after
 * that UpdateListDialog adds the title, rows and buttons on each pass. The button handlers get the
 * Screen and cast it back to ListDialog, so they must only be attached to this kind of screen.
 * UpdateListDialog deletes the object once it finds the screen inactive.
 */
#include "ui/list_dialog.h"

#include <algorithm>
#include <cstring>

#include "core/input.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "ui/button.h"
#include "ui/furniture.h"

namespace kvz {

namespace {

// 36 rows of 0.05 run from -0.875 to 0.925, exactly the height given to the scroll bar.
constexpr int kRows = 36;

struct ListDialog : Screen {
  int firstRow = 0;
  FileList files;
  char title[128] = {};
  int nameLimit = 64;
  int sortType = kSortByName;
  // Room for a folder setting of 79 characters and its wildcard: a cut mask would list another folder.
  char fileMask[128] = {};
  char secondFolder[128] = {};
  char preselect[64] = {};
  // Kept apart from the text so that an empty name still counts as a preselection, while null does
  // not.
  bool hasPreselect = false;
  ListPickCallback callback = nullptr;
};

// Runs on opening and after each sort click. The preselected name is looked up again each time
// because its index changes with the order.
void FillListDialog(ListDialog* d) {
  bool second = d->secondFolder[0] != 0;
  d->files.Fill(d->fileMask, d->sortType, d->nameLimit, nullptr, false, second ? d->secondFolder : nullptr, second);
  if (d->hasPreselect) d->files.SelectByName(d->preselect);
}

// The index is that of the entry, not of the visible row. The callback runs before the dialog
// closes and gets a pointer into a local string, so it must copy the name to keep it.
void Pick(Screen* s, int, intptr_t index) {
  ListDialog* d = static_cast<ListDialog*>(s);
  if (index < 0 || index >= d->files.count) return;
  const FileListEntry& e = d->files.entries[size_t(index)];
  // A name cut to the limit would open another file: the callback gets the whole name.
  std::string name = e.truncated ? e.fullName : std::string(e.name);
  if (d->callback) d->callback(d->parent, name.c_str(), int(index));
  CloseScreen(d);
}

void Sort(Screen* s, int, intptr_t value) {
  ListDialog* d = static_cast<ListDialog*>(s);
  if (value != 1 && value != 2) return;
  d->sortType = value == 1 ? kSortByName : kSortNewest;
  FillListDialog(d);
}

void Back(Screen* s, int, intptr_t) { CloseScreen(s); }

Screen* UpdateListDialog(Screen* s) {
  ListDialog* d = static_cast<ListDialog*>(s);
  if (!s->active) {
    delete d;
    return nullptr;
  }
  // A child is updated even while it covers this page; the page then adds no buttons of its own.
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle(d->title, 0, 0);
  int count = d->files.count;
  float dateRight = 0.95f;
  if (count > kRows) {
    // With 50 files the first row may be 0 to 14. The branch guarantees a positive upper bound,
    // which clamp needs.
    d->firstRow = std::clamp(d->firstRow, 0, count - kRows);
    AddScrollBar(s, 0.2f, 0.925f, -0.875f, 0.95f, 0.925f, &d->firstRow, kRows, count);
    dateRight = 0.925f;
  } else {
    d->firstRow = 0;
  }
  for (int r = 0; r < kRows && d->firstRow + r < count; ++r) {
    int i = d->firstRow + r;
    float y = -0.875f + 0.05f * float(r);
    const FileListEntry& e = d->files.entries[size_t(i)];
    const ColourBytes* c = i == d->files.selected ? &g_uiColours.textSelected : &g_uiColours.textUnselected;
    // Only the name reacts to a click: the date beside it is added without a screen or handler.
    AddButtonPlain(s, 0.2f, y, 0.75f, y + 0.05f, i, e.name, 0, 0, 0, c, Pick);
    AddButtonPlain(nullptr, 0.75f, y, dateRight, y + 0.05f, i, e.dateText, 0, 0, 0, c, nullptr);
  }
  bool byName = d->sortType == kSortByName;
  AddButton(s, 0.2f, -0.95f, 0.75f, -0.9f, 1, Tx("3a_namesort"), 0, 0, 0,
            byName ? &g_uiColours.textSelected : &g_uiColours.textUnselected, Sort);
  AddButton(s, 0.75f, -0.95f, 0.95f, -0.9f, 2, Tx("3a_datesort"), 0, 0, 0,
            byName ? &g_uiColours.textUnselected : &g_uiColours.textSelected, Sort);
  AddBackButton(s, 0, Back);
  return s;
}

}  // namespace

// Does not link the dialog into parent->child; OpenListDialog does that with the returned pointer.
Screen* OpenListDialogAt(Screen* parent, ListPickCallback callback, const char* mask, const char* title,
                         int nameLimit, const char* preselected, int sortType, const char* secondFolder) {
  ListDialog* d = new ListDialog();
  InitScreen(d, parent, UpdateListDialog, HandleScreenKey, HandleScreenMouse, nullptr, 1);
  d->callback = callback;
  CopyText(d->fileMask, mask ? mask : "", sizeof d->fileMask);
  CopyText(d->title, title ? title : "", sizeof d->title);
  d->nameLimit = nameLimit;
  d->sortType = sortType == kSortNewest ? kSortNewest : kSortByName;
  if (secondFolder) CopyText(d->secondFolder, secondFolder, sizeof d->secondFolder);
  d->hasPreselect = preselected != nullptr;
  if (preselected) CopyText(d->preselect, preselected, sizeof d->preselect);
  // Filling reads the mask, limit, order and preselection, so it must follow all the copies above.
  FillListDialog(d);
  SetFocusScreen(d);
  return d;
}

Screen* OpenListDialog(Screen* screen, ListPickCallback callback, const char* mask, const char* title, int nameLimit,
                       const char* preselected, int sortType, const char* secondFolder) {
  // An open child wins: the new callback, mask and other arguments are then dropped.
  if (screen->child) return screen->child;
  screen->child = OpenListDialogAt(screen, callback, mask, title, nameLimit, preselected, sortType, secondFolder);
  return screen->child;
}

}  // namespace kvz
