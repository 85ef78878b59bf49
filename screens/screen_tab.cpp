// The Screen tab: full-screen display modes (refresh variants of a resolution on one row), the bit-depth
// filter, wide screen and mouse clipping, and the modes SHIFT+F9..F12 switch to. A click on a mode leaves
// a request that the frame loop carries out after the frame.
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/pending.h"
#include "core/startup.h"
#include "core/uitext.h"
#include "render/adapters.h"
#include "screens/options_screen.h"
#include "screens/options_tabs.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/message_box.h"
#include "world/world.h"

namespace kvz {
namespace {

constexpr int kVisibleRows = 25;
constexpr float kScreenTabH = kTabRow;

// The texts formatted for buttons are kept in the tab, so they outlive the function that builds
// them. The Screen must stay the first member for AsScreenTab.
struct ScreenTab {
  Screen screen;
  int firstRow = 0;
  int rowCount = 0;
  bool variants = false;
  int ok = 0;
  char rows[kVisibleRows][64] = {};
  char rates[kVisibleRows * 4][8] = {};
  char slots[4][64] = {};
  char bits16[16] = {}, bits32[16] = {};
  char question[128] = {};
};

ScreenTab* AsScreenTab(Screen* s) { return reinterpret_cast<ScreenTab*>(s); }

// Indexed by the mode's format number minus 21, so the order matters.
const char* const kFormatNames[] = {"A888", "X888", "565", "X555"};

// Uses the numbering of the mode buttons: 0 for windowed, otherwise the mode index plus one.
int ModeInUse() { return IsWindowed() ? 0 : SelectedModeIndex() + 1; }

// Needed after each change of the depth filter, which alters both the number of rows and whether
// refresh variants are found.
void Recount(ScreenTab* t) {
  t->firstRow = 0;
  t->rowCount = CountDisplayModeRows(&t->variants);
}

void SetModeFilter(Screen* s, int, intptr_t value) {
  // 1 leaves out the 32-bit modes, 2 leaves out the 16-bit modes and 3 shows both; GetModeFormat
  // applies it.
  g_smowModes = value;
  Recount(AsScreenTab(s));
}

void SelectDisplayMode(Screen*, int, intptr_t v) {
  if (v == ModeInUse()) return;
  // No mode change is requested while a track is loading.
  if (g_trackWorld && g_trackWorld->IsLoading()) return;
  g_pendingFullScreenMode = v - 1;
}

void AssignShiftKeyMode(Screen*, int n, int) {
  if (n < 0 || n > 3) return;
  const AdapterInfo* a = GetCurrentAdapter();
  // This is the mode selected when the question is answered, which is the one that gets assigned.
  const int i = SelectedModeIndex();
  g_presetModeIndex[n] = i;
  if (i < 0 || i >= a->modeCount) return;
  const DisplayMode& m = a->modes[size_t(i)];
  // The index refers to the current adapter's list, while the preset holds the properties of the
  // mode itself. An index outside the list leaves the old preset in place.
  g_modePresets[n] = ModeInfo{m.is16Bit, m.refresh, m.width, m.height};
}

void AskShiftKeyMode(Screen* s, int, intptr_t n) {
  ScreenTab* t = AsScreenTab(s);
  // -1 comes from the fixed F4 row, which only explains itself. 0 to 3 stand for F9 to F12, hence
  // n + 9 in the texts.
  if (n == -1) {
    ShowMessage(s, Tx("3a_shf4togg"));
    return;
  }
  if (n < 0 || n > 3) return;
  if (g_presetModeIndex[n] == SelectedModeIndex()) {
    ShowMessageFormat(s, Tx("3a_shxalrdy"), n + 9);
    return;
  }
  char mode[64] = "";
  FormatModeText(mode, sizeof mode, SelectedModeIndex(), true, t->variants);
  std::snprintf(t->question, sizeof t->question, Tx("3a_assxmodx"), n + 9, mode);
  // The key number travels through the box and comes back as the second argument of
  // AssignShiftKeyMode.
  OpenMessageBox(s, AssignShiftKeyMode, t->question, nullptr, n, 0, 0);
}

void ApplyMouseClipOption(Screen*, int, intptr_t) { ApplyMouseClip(); }

void Label(const char* text, float x0, float y, float x1, const ColourBytes* colour) {
  AddButton(nullptr, x0, y, x1, y + kScreenTabH, 0, text, 0, 0, 14, colour, nullptr);
}

void DrawModeList(ScreenTab* t, float w, float edge, float rateWidth) {
  Screen* s = &t->screen;
  const AdapterInfo* a = GetCurrentAdapter();
  // In a window no mode is marked, since -1 matches no index.
  const int current = IsWindowed() ? -1 : SelectedModeIndex();
  int row = 0, shown = 0, rates = 0;
  // The loop has no step of its own: each path through the body has to move i on.
  for (int i = 0; i < a->modeCount && shown < kVisibleRows;) {
    int bits = 0;
    const char* name = nullptr;
    const DisplayMode& m = a->modes[size_t(i)];
    if (!GetModeFormat(m, &bits, &name)) {
      ++i;
      continue;
    }
    // The group of this resolution and depth (refresh variants), shown modes only.
    int n = 1;
    if (t->variants)
      for (int j = i + 1; j < a->modeCount; ++j) {
        int b = 0;
        const DisplayMode& o = a->modes[size_t(j)];
        if (!GetModeFormat(o, &b, &name)) continue;
        // A different size or depth ends the group, so variants must stand next to each other in
        // the adapter's list. Three refresh rates of one resolution give n = 3.
        if (o.width != m.width || o.height != m.height || b != bits) break;
        ++n;
      }
    // Rows above the scroll position are counted but not drawn.
    if (row++ < t->firstRow) {
      i += t->variants ? n : 1;
      if (t->variants)
        while (i < a->modeCount && !GetModeFormat(a->modes[size_t(i)], &bits, &name)) ++i;
      continue;
    }
    const float y = w + kScreenTabH * float(shown);
    char* text = t->rows[shown++];
    FormatModeText(text, 64, i, false, t->variants);
    const ColourBytes* c = i == current ? &g_uiColours.textSelected : &g_uiColours.textUnselected;
    if (!t->variants) {
      AddButton(s, -0.65f, y, edge, y + kScreenTabH, i + 1, text, 0, 0, 16, c, SelectDisplayMode);
      ++i;
      continue;
    }
    // The resolution button selects the first mode of the group; the other n - 1 modes get a
    // button each, labelled with their refresh rate.
    AddButton(s, -0.65f, y, -0.35f, y + kScreenTabH, i + 1, text, 0, 0, 16, c, SelectDisplayMode);
    int k = 0, j = i + 1;
    // The rate buttons share the width evenly: five of them in 0.5 get 0.1 each. A group of one
    // has no rate buttons, and the test avoids dividing by zero.
    const float each = n > 1 ? rateWidth / float(n - 1) : 0.0f;
    for (; k < n - 1 && j < a->modeCount; ++j) {
      int b = 0;
      if (!GetModeFormat(a->modes[size_t(j)], &b, &name)) continue;
      const float x0 = -0.35f + each * float(k++);
      // The text store holds four rates a row on average, and rates beyond the total of 100 get no
      // button.
      if (rates < kVisibleRows * 4) {
        std::snprintf(t->rates[rates], sizeof t->rates[rates], "%d", a->modes[size_t(j)].refresh);
        AddButton(s, x0, y, x0 + each, y + kScreenTabH, j + 1, t->rates[rates++], 0, 0, 16,
                  j == current ? &g_uiColours.textSelected : &g_uiColours.textUnselected, SelectDisplayMode);
      }
    }
    i = j;
  }
}

Screen* UpdateScreenTab(Screen* s) {
  ScreenTab* t = AsScreenTab(s);
  bool draw = false;
  Screen* kept = BeginTabFrame(t, "3a_tit_scrn", &draw);
  if (!draw) return kept;
  const char* const* flagTexts = NoYesTexts();
  float y = kTabFirstRow;
  AddFlagRow(s, Tx("3a_widescrn"), y, &g_screenFlags, 0x4, flagTexts, nullptr);
  y += kScreenTabH;
  // Mouse clipping has separate flags for window and full screen, and the row shows the one that
  // applies now. The callback puts a change into effect at once.
  if (IsWindowed())
    AddFlagRow(s, Tx("3a_clipwndo"), y, &g_screenFlags, 0x100, flagTexts, ApplyMouseClipOption);
  else
    AddFlagRow(s, Tx("3a_clipflsc"), y, &g_screenFlags, 0x200, flagTexts, ApplyMouseClipOption);

  // Places the top of the list so that 25 rows end at 0.75.
  const float w = 0.75f - kVisibleRows * kScreenTabH;
  const bool scrolls = t->rowCount > kVisibleRows;
  const float rateWidth = scrolls ? 0.475f : 0.5f;
  // The right end of the list, where the scroll bar begins. With variants it is the end of the
  // rate buttons, 0.15 or 0.125 with a scroll bar; without them it is the end of the mode button.
  const float edge = t->variants ? rateWidth - 0.35f : (scrolls ? -0.375f : -0.35f);
  const float fy = w - 1.5f * kScreenTabH;
  const ColourBytes* sel = &g_uiColours.textSelected;
  const ColourBytes* unsel = &g_uiColours.textUnselected;
  AddButton(s, -0.65f, fy, -0.55f, fy + kScreenTabH, 1, t->bits16, 0, 0, 0, g_smowModes == 1 ? sel : unsel, SetModeFilter);
  AddButton(s, -0.55f, fy, -0.45f, fy + kScreenTabH, 2, t->bits32, 0, 0, 0, g_smowModes == 2 ? sel : unsel, SetModeFilter);
  AddButton(s, -0.45f, fy, -0.35f, fy + kScreenTabH, 3, Tx("3a_smallall"), 0, 0, 0, g_smowModes == 3 ? sel : unsel,
            SetModeFilter);
  if (t->variants) Label(Tx("3h_refre_hz"), -0.35f, fy, 0.15f, unsel);
  DrawModeList(t, w, edge, rateWidth);
  if (scrolls) {
    const int visible = kVisibleRows;
    // With 40 rows the first row can be 15 at most.
    if (t->firstRow > t->rowCount - visible) t->firstRow = t->rowCount - visible;
    if (t->firstRow < 0) t->firstRow = 0;
    AddScrollBar(s, -0.65f, edge, w, edge + 0.025f, w + kScreenTabH * float(visible), &t->firstRow, visible, t->rowCount);
  }

  // The SHIFT keys.
  Label(Tx("3a_keyshpls"), 0.2f, fy, 0.7f, &g_uiColours.titleGrey);
  float ky = fy + 1.5f * kScreenTabH;
  AddButton(s, 0.2f, ky, 0.3f, ky + kScreenTabH, -1, Tx("3a_keytxtf4"), 0, 0, 0, GetInfoTextColour(), AskShiftKeyMode);
  Label(Tx("3a_windoful"), 0.32f, ky, 0.95f, GetInfoTextColour());
  static const char* const keys[4] = {"3a_resky_f9", "3a_reskyf10", "3a_reskyf11", "3a_reskyf12"};
  for (int n = 0; n < 4; ++n) {
    ky += kScreenTabH;
    const bool held = !IsWindowed() && g_presetModeIndex[n] == SelectedModeIndex();
    AddButton(s, 0.2f, ky, 0.3f, ky + kScreenTabH, n, Tx(keys[n]), 0, 0, 0, held ? sel : unsel, AskShiftKeyMode);
    // FormatModeText leaves the buffer untouched for an index outside the list, so it is emptied
    // first and such a key shows a blank.
    t->slots[n][0] = 0;
    FormatModeText(t->slots[n], 64, g_presetModeIndex[n], true, t->variants);
    Label(t->slots[n], 0.32f, ky, 0.95f, GetInfoTextColour());
  }
  if (t->ok) AddOkButton(s, 0, [](Screen* o, int, intptr_t) { CloseScreen(o); });
  return s;
}

}  // namespace

bool GetModeFormat(const DisplayMode& mode, int* bits, const char** name) {
  int b = 0;
  const char* n = Tx("3a_unkntype");
  // Other formats keep a depth of 0 and the unknown text. Among the known ones 21 and 22 count as
  // 32-bit, 23 and 24 as 16-bit.
  if (mode.format >= 21 && mode.format <= 24) {
    b = mode.format <= 22 ? 32 : 16;
    n = kFormatNames[mode.format - 21];
  }
  *bits = b;
  *name = n;
  // Depth and name are filled in even when the result is false. A mode of depth 0 is not held back
  // by the filter.
  return mode.reserved == 0 && !(b == 32 && g_smowModes == 1) && !(b == 16 && g_smowModes == 2);
}

bool FormatModeText(char* text, int size, int index, bool withRate, bool refreshVariants) {
  const AdapterInfo* a = GetCurrentAdapter();
  if (index < 0 || index >= a->modeCount) return false;
  const DisplayMode& m = a->modes[size_t(index)];
  int bits = 0;
  const char* name = nullptr;
  const bool shown = GetModeFormat(m, &bits, &name);
  // While g_control is set the format name takes the place of the refresh rate.
  if (g_control)
    std::snprintf(text, size_t(size), "%d x %d (%d %s - %s)", m.width, m.height, bits, Tx("3h_mode_bit"), name);
  else if (refreshVariants && withRate && m.refresh)
    std::snprintf(text, size_t(size), "%d x %d (%d %s %d %s)", m.width, m.height, bits, Tx("3h_mode_bit"),
                  int(m.refresh), Tx("3h_refre_hz"));
  else
    std::snprintf(text, size_t(size), "%d x %d (%d %s)", m.width, m.height, bits, Tx("3h_mode_bit"));
  // The result tells whether the filter shows this mode; the text has been written in both cases.
  return shown;
}

int CountDisplayModeRows(bool* refreshVariants) {
  const AdapterInfo* a = GetCurrentAdapter();
  int rows = 0, lw = 0, lh = 0, lb = 0;
  *refreshVariants = false;
  for (int i = 0; i < a->modeCount; ++i) {
    int bits = 0;
    const char* name = nullptr;
    const DisplayMode& m = a->modes[size_t(i)];
    if (!GetModeFormat(m, &bits, &name)) continue;
    // Compares with the last shown mode only, so equal modes have to be neighbours. 800 x 600 at
    // two rates followed by 1024 x 768, at the same depth, gives two rows and sets the flag.
    if (m.width == lw && m.height == lh && bits == lb) {
      *refreshVariants = true;
    } else {
      ++rows;
      lw = m.width, lh = m.height, lb = bits;
    }
  }
  // With variants a resolution's group is one row.
  if (*refreshVariants) return rows;
  return rows;
}

Screen* OpenScreenTab(Screen* parent, int ok) {
  ScreenTab* t = new ScreenTab;
  InitScreen(&t->screen, parent, UpdateScreenTab, HandleScreenKey, HandleScreenMouse, nullptr, 0);
  t->ok = ok;
  // The row count and the variants flag have to be known before the first frame, which lays out
  // its columns by them.
  Recount(t);
  std::snprintf(t->bits16, sizeof t->bits16, "%d %s", 16, Tx("3h_mode_bit"));
  std::snprintf(t->bits32, sizeof t->bits32, "%d %s", 32, Tx("3h_mode_bit"));
  SetFocusScreen(&t->screen);
  return &t->screen;
}

}  // namespace kvz
