// The Game tab: replay saving, the restart order of races without qualifying, the editor of the AI
// drivers' names, plates and gender and of the function-key messages, and on the right the languages
// with the system font of the code pages that draw with one.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/input.h"
#include "core/startup.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "screens/options_screen.h"
#include "screens/options_tabs.h"
#include "screens/replay_screen.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/file_list.h"
#include "ui/furniture.h"
#include "ui/text_entry.h"
#include "world/ai_names.h"

namespace kvz {
namespace {

// Draws the tab anew at each update and changes the shared settings in place, so edits count
// before anything is written. OpenGameTab fills the language list and copies the plates into
// terminated texts; UpdateGameTab then lays out the setting rows, the page buttons, the editor of
// the chosen page and the language list. Button handlers receive an index or direction as their
// value and find the tab through its screen. A new font weight rebuilds the fonts at once. Closing
// the tab writes the names, messages and configuration and frees it.
constexpr float kGameTabH = kTabRow;

// screen must stay first, since AsGameTab casts from it. The label, plate and weight texts live
// here and not on the stack, so they outlast the call that hands them to a button. A plate has
// nine bytes to leave room for a terminator.
struct GameTab {
  Screen screen;
  int page = 0;  // 0 AI names, 1 F1 to F8, 2 CTRL +, 3 ALT +
  char labels[kAiNameCount][32] = {};
  char plates[kAiNameCount][9] = {};
  char weight[8] = {};
  FileList languages;
};

GameTab* AsGameTab(Screen* s) { return reinterpret_cast<GameTab*>(s); }

void ToggleAiDriverGender(Screen*, int, intptr_t i) {
  if (i >= 0 && i < kAiNameCount) g_aiNames[i].woman ^= 1;
}

// Keeps two copies in step: the terminated text the button shows and the fixed-size field of the
// AI driver. Null text gives an empty plate.
void ApplyAiPlate(Screen* s, const char* text, int i) {
  if (i < 0 || i >= kAiNameCount) return;
  GameTab* t = AsGameTab(s);
  CopyText(t->plates[i], text ? text : "", sizeof t->plates[i]);
  // Cleared first, so a plate cut from seven characters to three keeps no tail of the old one. The
  // copy below adds no terminator when the plate fills the field.
  std::memset(g_aiNames[i].plate, 0, sizeof g_aiNames[i].plate);
  std::memcpy(g_aiNames[i].plate, t->plates[i], std::min(std::strlen(t->plates[i]), sizeof g_aiNames[i].plate));
}

void EditAiPlate(Screen* s, int, intptr_t i) {
  if (i < 0 || i >= kAiNameCount) return;
  OpenTextEntry(s, ApplyAiPlate, Tx("3a_numplate"), 9, i, AsGameTab(s)->plates[i], 0, kEntrySingleByte, nullptr);
}

void SelectLanguageFromList(Screen* s, int, intptr_t i) {
  GameTab* t = AsGameTab(s);
  if (i < 0 || i >= t->languages.count) return;
  // The language comes first, because the code page chosen next is that of the translation now in
  // use.
  SelectLanguage(t->languages.entries[size_t(i)].name);
  SelectTranslationCodePage();
}

// The code page of the translation, when it draws with a system font: its font slot, else -1.
int SystemFontSlot() {
  if (g_translationCodePage < 0 || g_translationCodePage >= int(g_codePages.size())) return -1;
  // Only slots 0 to 3 count as system fonts. With -1, DrawLanguages leaves out the font column and
  // StepFontWeight does nothing.
  const int slot = g_codePages[size_t(g_translationCodePage)].charsetSlot;
  return slot >= 0 && slot < 4 ? slot : -1;
}

// Cached glyphs were drawn at the old weight, so their textures and the cache are dropped before
// the fonts are made again; otherwise old and new glyphs would mix. The fonts of all slots are
// rebuilt, not just this one.
void RebuildCodePageFont(int slot) {
  g_fontWeights[slot] = g_charsetFonts[slot].weight;
  ReleaseGlyphCacheTextures();
  ClearGlyphCache();
  FreeCharsetFonts();
  CreateCharsetFonts();
}

void StepFontWeight(Screen*, int, intptr_t direction) {
  const int slot = SystemFontSlot();
  if (slot < 0) return;
  int& w = g_charsetFonts[slot].weight;
  const int before = w;
  // Steps of 100, held between 100 and 900: 400 goes down to 300, 850 goes up to 900. At a limit
  // the weight stays the same and the costly rebuild is skipped.
  w = direction == 1 ? std::min(w + 100, 900) : std::max(w - 100, 100);
  if (w != before) RebuildCodePageFont(slot);
}

void SelectEditorPage(Screen* s, int, intptr_t page) { AsGameTab(s)->page = page; }

void DrawEditor(GameTab* t, float y) {
  Screen* s = &t->screen;
  if (t->page == 0) {
    for (int i = 0; i < kAiNameCount; ++i, y += kGameTabH) {
      std::snprintf(t->labels[i], sizeof t->labels[i], Tx("3a_aidrvnum"), i + 1);
      AddTextFieldAt(s, t->labels[i], -0.65f, -0.45f, -0.1f, y, g_aiNames[i].name, 23);
      // The value i is the driver's index, which EditAiPlate and ToggleAiDriverGender check
      // against kAiNameCount before use.
      AddButton(s, -0.1f, y, 0.05f, y + kGameTabH, i, t->plates[i], 0, 0, 0, &g_uiColours.textString, EditAiPlate);
      AddButton(s, 0.05f, y, 0.15f, y + kGameTabH, i, Tx(g_aiNames[i].woman ? "3a_smallwmn" : "3a_smallman"), 0, 0, 0,
                nullptr, ToggleAiDriverGender);
    }
    return;
  }
  // The messages of three pages share one array: 8 plain keys from 0, 12 with CTRL from 8 and 12
  // with ALT from 20. ALT + F3 is page 3 with k = 2, so entry 22.
  const int first = t->page == 1 ? 0 : t->page == 2 ? 8 : 20;
  const int count = t->page == 1 ? 8 : 12;
  const char* format = Tx(t->page == 1 ? "3a_f_keynum" : t->page == 2 ? "3a_kactrlfx" : "3a_kaaltefx");
  // These pages borrow the label slots of the AI names, so kAiNameCount must not fall below 12.
  for (int k = 0; k < count; ++k, y += kGameTabH) {
    std::snprintf(t->labels[k], sizeof t->labels[k], format, k + 1);
    AddTextFieldAt(s, t->labels[k], -0.65f, -0.45f, 0.15f, y, g_functionKeyMessages[first + k],
                   kFunctionKeyBytes - 1);
  }
}

void DrawLanguages(GameTab* t) {
  Screen* s = &t->screen;
  const int n = t->languages.count;
  if (n == 0) return;
  const float scale = GetListScale(n);
  const float r = kGameTabH * scale;
  // The width before scaling: at least 0.34, more when the rows are tall. It is multiplied by the
  // scale where it is used, so the column narrows along with its rows.
  const float c = std::max(0.34f, r + 0.1f);
  // Holding Ctrl and Shift lists the file names in place of the languages' own names.
  const bool fileNames = g_control && g_shift;
  float y = -0.95f;
  for (int i = 0; i < n; ++i, y += r) {
    const FileListEntry& e = t->languages.entries[size_t(i)];
    // With no language set, English is marked as the current one; case is ignored.
    const bool current = strcasecmp(e.name, g_language[0] ? g_language : "English") == 0;
    AddButton(s, 0.95f - c * scale, y, 0.95f, y + r, i, fileNames ? e.name : e.displayName, 0, 0, 16,
              current ? &g_uiColours.textSelected : &g_uiColours.textUnselected, SelectLanguageFromList);
  }
  const int slot = SystemFontSlot();
  if (slot < 0) return;
  // The font column beside the list.
  const float x1 = 0.95f - c * scale - 0.05f, x0 = x1 - 0.3f * scale;
  AddButton(nullptr, x0, -0.95f, x1, -0.95f + kGameTabH, 0, Tx("3g_font_cln"), 0, 0, 14, &g_uiColours.titleGrey, nullptr);
  const char* face = g_charsetFonts[slot].face[0] ? g_charsetFonts[slot].face : "default";
  AddButton(nullptr, x0, -0.95f + kGameTabH, x1, -0.95f + 2 * kGameTabH, 0, face, 0, 0, 16, &g_uiColours.textSelected, nullptr);
  float wy = -0.95f + 3.5f * kGameTabH;
  AddButton(nullptr, x0, wy, x1, wy + kGameTabH, 0, Tx("3g_wght_cln"), 0, 0, 14, &g_uiColours.titleGrey, nullptr);
  wy += kGameTabH;
  // The arrows take a quarter of the column each and the number the half between them. Their
  // values, 0 on the left and 1 on the right, are the directions StepFontWeight reads.
  const float q = (x1 - x0) / 4.0f;
  std::snprintf(t->weight, sizeof t->weight, "%d", g_charsetFonts[slot].weight);
  AddButton(s, x0, wy, x0 + q, wy + kGameTabH, 0, "\x8B", 0, 0, 0, nullptr, StepFontWeight);
  AddButton(nullptr, x0 + q, wy, x1 - q, wy + kGameTabH, 0, t->weight, 0, 0, 16, &g_uiColours.textUnselected, nullptr);
  AddButton(s, x1 - q, wy, x1, wy + kGameTabH, 1, "\x9B", 1, 0, 0, nullptr, StepFontWeight);
}

Screen* UpdateGameTab(Screen* s) {
  GameTab* t = AsGameTab(s);
  if (!s->active) {
    // The names and messages are written once, when the tab closes.
    WriteAiNames();
    // Everything is written before the delete, and the null returned leaves no screen in the tab's
    // place.
    WriteFunctionKeyMessages();
    SaveConfig();
    delete t;
    return nullptr;
  }
  // A plate entry opened over the tab is a child, so it is updated before the covered test can end
  // the update.
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle(Tx("3a_tit_game"), 6, 0);
  // Static, so the arrays outlast the call, and filled again at each update so that a language
  // picked in the list shows at once.
  static const char* saves[3];
  static const char* starts[4];
  static const char* pages[4];
  saves[0] = Tx("3a_asavnono"), saves[1] = Tx("3a_asavmanu"), saves[2] = Tx("3a_asavauto");
  starts[0] = Tx("3a_rs_fixed"), starts[1] = Tx("3a_rs_finis"), starts[2] = Tx("3a_rs_revfi");
  starts[3] = Tx("3a_rs_randm");
  pages[0] = Tx("3a_ogm_ainm"), pages[1] = Tx("3g_ogm_fkey"), pages[2] = Tx("3g_ogm_ctrl"), pages[3] = Tx("3g_ogm_alte");
  float y = kTabFirstRow;
  // The setting is an index into the texts, so their order in the array fixes what each value
  // means.
  AddCycleRow(s, Tx("3a_sprsvopt"), y, &g_sprAutoSave, 3, saves, nullptr, nullptr);
  y += kGameTabH;
  AddCycleRow(s, Tx("3a_mprsvopt"), y, &g_mprAutoSave, 3, saves, nullptr, nullptr);
  y += kGameTabH;
  AddCycleRow(s, Tx("3a_nonqracr"), y, &g_raceStart, 4, starts, nullptr, nullptr);
  y += 2 * kGameTabH;
  const RowGeometry& g = *g_rowGeometry;
  AddButton(nullptr, g.labelX0, y, g.labelX1, y + kGameTabH, 0, Tx("3a_changbtn"), 0, 0, 14, &g_uiColours.textUnselected,
            nullptr);
  const float m = (g.controlX0 + g.controlX1) / 2.0f;
  // Two by two: p = 0 and 1 fill the first line, 2 and 3 the second. For p = 3 that is the right
  // half, one row down.
  for (int p = 0; p < 4; ++p) {
    const float x0 = p % 2 == 0 ? g.controlX0 : m, x1 = p % 2 == 0 ? m : g.controlX1;
    const float py = y + kGameTabH * float(p / 2);
    AddButton(s, x0, py, x1, py + kGameTabH, p, pages[p], 0, 0, 26,
              p == t->page ? &g_uiColours.textSelected : &g_uiColours.textUnselected, SelectEditorPage);
  }
  // Two rows for the page buttons and one left empty.
  y += 3 * kGameTabH;
  DrawEditor(t, y);
  DrawLanguages(t);
  return s;
}

}  // namespace

// The tab frees itself in UpdateGameTab once it is inactive, so the caller must not delete it.
Screen* OpenGameTab(Screen* parent) {
  GameTab* t = new GameTab;
  InitScreen(&t->screen, parent, UpdateGameTab, HandleScreenKey, HandleScreenMouse, nullptr, 0);
  t->languages.Fill("data/language/*.txt", kSortLanguage, 32, "help");
  // Works on the entries Fill has just found, so it cannot come earlier.
  t->languages.LoadLanguageNames();
  for (int i = 0; i < kAiNameCount; ++i) {
    std::memcpy(t->plates[i], g_aiNames[i].plate, sizeof g_aiNames[i].plate);
    // The stored plate may fill its field without a terminator, so the ninth byte is set here.
    t->plates[i][8] = 0;
  }
  SetFocusScreen(&t->screen);
  return &t->screen;
}

}  // namespace kvz
