// The ban editor. Each change goes to the ban file at once, read again and written under the lock
// that every instance of the program shares, so an edit here never undoes a ban another instance
// added meanwhile.
#include "screens/ban_editor.h"

#include <cstdio>
#include <string>

#include "core/input.h"
#include "core/uitext.h"
#include "net/bans.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/text_entry.h"

namespace kvz {
namespace {

constexpr int kRowsPerColumn = 30;
constexpr int kBansPerPage = 2 * kRowsPerColumn;
constexpr float kRowHeight = 0.054f;
constexpr float kTop = -0.8f;

struct BanEditor {
  Screen screen;
  int first = 0;  // the first ban shown
};

BanEditor* AsBanEditor(Screen* s) { return reinterpret_cast<BanEditor*>(s); }

// The ban of a button, by name: the list may have changed under the editor since it was drawn.
std::string NameAt(intptr_t index) {
  return index >= 0 && index < g_bans.count ? g_bans.entries[index].userName : "";
}

// A right click changes by an hour, a left click by a day.
int Step(int pressCode) { return (pressCode & 3) == 2 ? 1 : 24; }

void Shorter(Screen*, int code, intptr_t index) {
  const std::string name = NameAt(index);
  if (!name.empty()) ChangeBanHours(name.c_str(), -Step(code));
}

void Longer(Screen*, int code, intptr_t index) {
  const std::string name = NameAt(index);
  if (!name.empty()) ChangeBanHours(name.c_str(), Step(code));
}

void Remove(Screen*, int, intptr_t index) {
  const std::string name = NameAt(index);
  if (!name.empty()) RemoveBan(name.c_str());
}

void OnNameTyped(Screen*, const char* text, int) {
  if (text[0]) AddBan(text, 0);
}

void AddByName(Screen* s, int, intptr_t) {
  OpenTextEntry(s, OnNameTyped, Tx("3a_user_ban"), kBanNameBytes, 0, "", 0, kEntryText, nullptr);
}

void Page(Screen* s, int, intptr_t next) {
  BanEditor* e = AsBanEditor(s);
  if (next && e->first + kBansPerPage < g_bans.count) e->first += kBansPerPage;
  if (!next && e->first >= kBansPerPage) e->first -= kBansPerPage;
}

void Back(Screen* s, int, intptr_t) { CloseScreen(s); }

void AddRow(Screen* s, int index, float x, float y, uint64_t now) {
  const BanEntry& b = g_bans.entries[index];
  const ColourBytes* text = &g_uiColours.textUnselected;
  AddButtonPlain(nullptr, x, y, x + 0.42f, y + kRowHeight, 0, b.userName, 0, 0, 16, text, nullptr);
  AddButtonPlain(s, x + 0.43f, y, x + 0.48f, y + kRowHeight, index, "\x8B", 0, 0, 0, text, Shorter);
  static char left[kBansPerPage][40];
  std::snprintf(left[index % kBansPerPage], sizeof left[0], "%s", BanTimeLeftText(b, now).c_str());
  AddButtonPlain(nullptr, x + 0.49f, y, x + 0.75f, y + kRowHeight, 0, left[index % kBansPerPage], 0, 0, 17, text,
                 nullptr);
  AddButtonPlain(s, x + 0.76f, y, x + 0.81f, y + kRowHeight, index, "\x9B", 0, 0, 0, text, Longer);
  AddButton(s, x + 0.82f, y, x + 0.95f, y + kRowHeight, index, Tx("3a_delshort"), 0, 0, 0, nullptr, Remove);
}

Screen* UpdateBanEditor(Screen* s) {
  BanEditor* e = AsBanEditor(s);
  if (!s->active) {
    delete e;
    return nullptr;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  if (g_keyState[kKeyPageUp]) Page(s, 0, 0);
  if (g_keyState[kKeyPageDown]) Page(s, 0, 1);
  g_keyState[kKeyPageUp] = g_keyState[kKeyPageDown] = 0;
  while (e->first > 0 && e->first >= g_bans.count) e->first -= kBansPerPage;
  DrawScreenTitle(Tx("3a_tit_bans"), 0, 1);
  const uint64_t now = GetSystemFileTime();
  for (int i = e->first; i < g_bans.count && i < e->first + kBansPerPage; ++i) {
    const int row = (i - e->first) % kRowsPerColumn, column = (i - e->first) / kRowsPerColumn;
    AddRow(s, i, column ? 0.02f : -0.98f, kTop + kRowHeight * float(row), now);
  }
  if (g_bans.count > kBansPerPage) AddPrevNextButtons(s, Page);
  AddGoButton(s, 0, AddByName, Tx("3a_goaddban"));
  AddBackButton(s, 0, Back);
  return s;
}

void BanEditorKey(Screen* s, int key) {
  switch (key) {
    case 27:
    case 'q':
    case 'Q':
    case 'x':
    case 'X':
      CloseScreen(s);
      return;
    default:
      HandleScreenKey(s, key);
  }
}

}  // namespace

Screen* OpenBanEditor(Screen* parent) {
  LoadBans(true);
  BanEditor* e = new BanEditor;
  InitScreen(&e->screen, parent, UpdateBanEditor, BanEditorKey, HandleScreenMouse, nullptr, 0);
  SetFocusScreen(&e->screen);
  return OpenChildScreen(parent, &e->screen);
}

}  // namespace kvz
