// The Display tab (what the race display shows and the colours of clocks and dashboards) and the
// interface colour screen it opens (the menu colours, the two opacities, and where and how large the
// whole interface is drawn).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/config.h"
#include "core/input.h"
#include "core/startup.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "render/screen_layout.h"
#include "screens/options_screen.h"
#include "screens/options_tabs.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/interface_colours.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"

namespace kvz {
namespace {

// Builds two settings screens afresh on each update that draws, handing most rows the address of
// the global they edit. The interface centre and scale take a longer path: a button opens a text
// entry, whose callback checks the number, stores it and renews the screen layout. Each screen is
// allocated and given the focus by its open function, then driven by its update function. The
// display tab opens the interface screen as its child, and shifts the button that does so to keep
// it within reach when the interface is moved.
constexpr float kH = kTabRow;

// The screen must stay the first member, because the update function gets a Screen* and casts it
// back to this type.
struct DisplayTab {
  Screen screen;
  char dashLabels[4][64] = {};
};

// The first-member rule of DisplayTab holds here too. The texts are stored in the screen because
// the buttons and the text entry are given pointers to them, which a local buffer would not
// outlive.
struct InterfaceScreen {
  Screen screen;
  char layoutTexts[4][16] = {};
  char title[64] = {};
};

void ApplyColours(Screen*, int, intptr_t) { ApplyInterfaceColours(); }

void AddColourRowAt(Screen* s, const char* label, float y, ColourBytes* colour, int maximum, ButtonCallback change) {
  AddColourRow(s, label, y, colour, 0, maximum, change);
}

// Maps a button value to the setting behind it. Values run in threes, one group per row, and 2 and
// 5 are the resets, so these and anything out of range give null.
float* LayoutValue(int n) {
  switch (n) {
    case 0: return &g_screenCx;
    case 1: return &g_screenCy;
    case 3: return &g_screenXMul;
    case 4: return &g_screenYMul;
    default: return nullptr;
  }
}

// The value n says which button was pressed: 0 and 1 edit the centre, 3 and 4 the scale, 2 and 5
// reset a pair. A reset writes the globals here and so renews the layout itself; an edit leaves
// both to ApplyInterfaceLayoutValue.
void EditInterfaceLayout(Screen* s, int, intptr_t n) {
  InterfaceScreen* is = reinterpret_cast<InterfaceScreen*>(s);
  if (n == 2 || n == 5) {
    if (n == 2) g_screenCx = g_screenCy = 0.0f;
    else g_screenXMul = g_screenYMul = 1.0f;
    UpdateScreenLayout();
    return;
  }
  static const char* const names[5] = {"centre X", "centre Y", nullptr, "X scale", "Y scale"};
  if (n < 0 || n > 4 || !names[n]) return;
  std::snprintf(is->title, sizeof is->title, "Enter new value for %s", names[n]);
  // The entry carries n along and hands it back as the callback's last argument, which is how
  // ApplyInterfaceLayoutValue knows the setting that was typed.
  OpenTextEntry(s, ApplyInterfaceLayoutValue, is->title, 8, n, "", 0, kEntrySingleByte, nullptr);
}

Screen* UpdateInterfaceScreen(Screen* s) {
  InterfaceScreen* is = reinterpret_cast<InterfaceScreen*>(s);
  // A closed screen ends here: the settings are saved, the memory is freed and null tells the
  // caller that the pointer is dead. Nothing may touch s or is after the delete.
  if (!s->active) {
    SaveConfig();
    delete is;
    return nullptr;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle(Tx("3g_interfac"), 12, 0);
  InterfaceColours& u = g_uiColours;
  float y = kTabFirstRow;
  AddFloatSliderRow(s, "Big opacity %.2f", y, &u.bigOpacity, 0, 1, ApplyColours);
  y += 2 * kH;
  // The entry without a label is no colour: it marks the place in the column where the button
  // opacity slider goes.
  const struct {
    const char* label;
    ColourBytes* colour;
  } left[] = {{"Big colour", &u.bigCol},           {"Big text", &u.bigText},
              {nullptr, nullptr},                  {"Button colour", &u.buttonCol},
              {"Text unselected", &u.textUnselected}, {"Text selected", &u.textSelected},
              {"Text unavailable", &u.textUnavailable}, {"Text string", &u.textString},
              {"Title colour", &u.titleGrey},      {"Button green", &u.buttonGreen},
              {"Button red", &u.buttonRed},        {"Button alternate", &u.buttonAlt}};
  for (const auto& r : left) {
    if (!r.label) {
      AddFloatSliderRow(s, "Button opacity %.2f", y, &u.buttonOpacity, 0, 1, ApplyColours);
      y += 2 * kH;
      continue;
    }
    AddColourRowAt(s, r.label, y, r.colour, 255, nullptr);
    y += 2 * kH;
  }
  // Switching the row geometry moves the following rows to the other column, so y starts again
  // from the top.
  g_rowGeometry = &g_rowGeometries[13];
  y = kTabFirstRow;
  const struct {
    const char* label;
    ColourBytes* colour;
  } right[] = {{"Small map light", &u.smallMapLight}, {"Small map dark", &u.smallMapDark},
               {"Car 1 lap ahead", &u.carLapAhead},   {"Car ahead", &u.carAhead},
               {"AI ahead", &u.aiAhead},              {"Own car", &u.ownCar},
               {"AI behind", &u.aiBehind},            {"Car behind", &u.carBehind},
               {"Car 1 lap behind", &u.carLapBehind}};
  for (const auto& r : right) {
    AddColourRowAt(s, r.label, y, r.colour, 255, ApplyColours);
    y += 2 * kH;
  }
  const RowGeometry& g = *g_rowGeometry;
  const float third = (g.controlX1 - g.controlX0) / 3.0f;
  const float* values[4] = {&g_screenCx, &g_screenCy, &g_screenXMul, &g_screenYMul};
  for (int row = 0; row < 2; ++row, y += kH) {
    AddButton(nullptr, g.labelX0, y, g.labelX1, y + kH, 0, row == 0 ? "Interface centre" : "Interface scale", 0, 0, 14,
              &g_uiColours.textUnselected, nullptr);
    // Settings are packed two to a row but button values three to a row. For row 1 and k = 1 the
    // text shows values[3], the Y scale, while the button sends 1 * 3 + 1 = 4, which LayoutValue
    // maps to the same setting.
    for (int k = 0; k < 2; ++k) {
      char* text = is->layoutTexts[row * 2 + k];
      std::snprintf(text, 16, k == 0 ? "x %.2f" : "y %.2f", double(*values[row * 2 + k]));
      const float x0 = g.controlX0 + third * float(k);
      AddButton(s, x0, y, x0 + third, y + kH, row * 3 + k, text, 0, 0, 0, nullptr, EditInterfaceLayout);
    }
    // Sends 2 for the centre row and 5 for the scale row.
    AddButton(s, g.controlX0 + 2 * third, y, g.controlX1, y + kH, row * 3 + 2, "reset", 0, 0, 0, nullptr,
              EditInterfaceLayout);
  }
  // Samples of the two button kinds; they do nothing.
  AddButton(nullptr, 0.6f, 0.85f - 2 * kH, 0.95f, 0.85f - kH, 0, "Test button", 0, 0, 0, &g_uiColours.textUnselected,
            nullptr);
  AddButton(nullptr, 0.6f, 0.85f, 0.95f, 0.95f, 0, "Big button", 0, 0, 4, &g_uiColours.bigText, nullptr);
  AddBackButton(s, 0, [](Screen* o, int, intptr_t) { CloseScreen(o); });
  return s;
}

void OpenInterfaceScreenButton(Screen* s, int, intptr_t value) {
  if (value == 1) OpenChildScreen(s, OpenInterfaceScreen(s));
}

Screen* UpdateDisplayTab(Screen* s) {
  DisplayTab* t = reinterpret_cast<DisplayTab*>(s);
  bool draw = false;
  // When draw stays false the result is passed straight on, null included, and t is not used
  // again.
  Screen* kept = BeginTabFrame(t, "3a_tit_disp", &draw);
  if (!draw) return kept;
  // Static, because the rows are given the addresses of these arrays. They are refilled on each
  // draw so that the texts follow the current language.
  static const char* sides[3];
  static const char* times[2];
  static const char* checkpoints[2];
  sides[0] = Tx("3a_smalloff"), sides[1] = Tx("3a_smalleft"), sides[2] = Tx("3a_smalrght");
  const char* const* noYes = NoYesTexts();
  times[0] = Tx("3a_relaybrk"), times[1] = Tx("3a_absolbrk");
  checkpoints[0] = Tx("3a_oht_none"), checkpoints[1] = Tx("3a_oht_splt");
  float y = kTabFirstRow;
  AddChoiceRow(s, Tx("3a_fps_disp"), y, &g_showFps, 3, sides, nullptr, nullptr, 0);
  y += kH;
  AddChoiceRow(s, Tx("3b_virtuals"), y, &g_startLights, 3, sides, nullptr, nullptr, 0);
  y += kH;
  AddChoiceRow(s, Tx("3a_smallmap"), y, &g_showMap, 3, sides, nullptr, nullptr, 0);
  y += kH;
  // Each flag row owns one bit of g_screenFlags, here and in the three single rows further down,
  // so a new row needs a mask that none of them uses.
  const struct {
    const char* key;
    int mask;
    const char* const* texts;
  } flags1[] = {{"3g_staticsm", 0x40000, noYes}, {"3a_showpeds", 0x80, noYes},   {"3g_steerind", 0x20000, noYes},
                {"3a_pos_list", 0x1000, noYes},  {"3a_dropshad", 0x4000, noYes}};
  for (const auto& f : flags1) {
    AddFlagRow(s, Tx(f.key), y, &g_screenFlags, f.mask, f.texts, nullptr);
    y += kH;
  }
  AddFloatSliderRow(s, Tx("3a_msgtsize"), y, &g_messageSize, 0.03f, 0.05f, nullptr);
  y += kH;
  AddFlagRow(s, Tx("3a_timedisp"), y, &g_screenFlags, 0x2000, times, nullptr);
  y += kH;
  AddFlagRow(s, Tx("3a_chptexto"), y, &g_screenFlags, 0x8000, checkpoints, nullptr);
  y += kH;
  AddFlagRow(s, Tx("3a_shiftind"), y, &g_screenFlags, 0x10000, noYes, nullptr);
  y += 2 * kH;
  AddColourRowAt(s, Tx("3a_clndlcol"), y, &g_clockNeedle, 255, nullptr);
  y += 2 * kH;
  AddColourRowAt(s, Tx("3a_cltxtcol"), y, &g_clockText, 255, nullptr);
  y += 2 * kH;
  AddColourRowAt(s, Tx("3a_cttxtcol"), y, &g_splitText, 255, nullptr);
  y += 2 * kH;
  // Each row edits the dashboard of the car it names.
  ColourBytes* dashes[4] = {&g_qrxDash, &g_qr8Dash, &g_gp1Dash, &g_jnrDash};
  // Upper limits for the colour rows, in the order of dashes. That order must also match cars in
  // OpenDisplayTab, which wrote the labels.
  const int maxima[4] = {128, 255, 255, 128};
  for (int i = 0; i < 4; ++i, y += 2 * kH) AddColourRowAt(s, t->dashLabels[i], y, dashes[i], maxima[i], nullptr);
  float fx = 0, fy = 0;
  InterfaceButtonOffset(&fx, &fy);
  AddButton(s, 0.6f - fx, 0.85f - fy, 0.95f - fx, 0.95f - fy, 1, Tx("3g_interfac"), 0, 0, 4, &g_uiColours.bigText,
            OpenInterfaceScreenButton);
  return s;
}

}  // namespace

// Gives how far the button must move left and up, in interface units, so that its far edge stays
// 0.05 units inside the screen. With scale 1 and centre 0 the sum is 0.95 - 1 + 0.05 = 0, no
// shift; with centre 0.1 it is 0.1. A negative result is raised to 0, so the button never moves
// outwards.
void InterfaceButtonOffset(float* fx, float* fy) {
  *fx = std::max(0.0f, (g_screenXMul * 0.95f + g_screenCx - 1.0f) / g_screenXMul + 0.05f);
  *fy = std::max(0.0f, (g_screenYMul * 0.95f + g_screenCy - 1.0f) / g_screenYMul + 0.05f);
}

// Takes the typed text for setting n. A refused value leaves the old one in place; an accepted one
// is rounded to hundredths, as the buttons show it, so 0.876 becomes 0.88.
void ApplyInterfaceLayoutValue(Screen* s, const char* text, int n) {
  float* target = LayoutValue(n);
  if (!target) return;
  const float v = TextToFloat(text ? text : "");
  // The centre may lie between -0.5 and 0.5, the scale between 0.5 and 1. The lower scale limit
  // also keeps zero out of the divisions in InterfaceButtonOffset.
  const float lo = n <= 1 ? -0.5f : 0.5f, hi = n <= 1 ? 0.5f : 1.0f;
  // Negating the whole range test also refuses a NaN, which fails both comparisons.
  if (!(v >= lo && v <= hi)) {
    ShowMessageFormat(s, "Value must be between %.1f and %.1f", double(lo), double(hi));
    return;
  }
  *target = std::round(v * 100.0f) * 0.01f;
  UpdateScreenLayout();
}

// The new screen belongs to its own update function, which deletes it once it is no longer active.
Screen* OpenInterfaceScreen(Screen* parent) {
  InterfaceScreen* is = new InterfaceScreen;
  InitScreen(&is->screen, parent, UpdateInterfaceScreen, HandleScreenKey, HandleScreenMouse, nullptr, 0);
  SetFocusScreen(&is->screen);
  return &is->screen;
}

Screen* OpenDisplayTab(Screen* parent) {
  DisplayTab* t = new DisplayTab;
  InitScreen(&t->screen, parent, UpdateDisplayTab, HandleScreenKey, HandleScreenMouse, nullptr, 0);
  const char* const cars[4] = {"QRX", "QR8", "GP1", "JNR"};
  // The translated text serves as the format, so it must hold exactly one %s for the car name. The
  // labels are made once, at opening.
  for (int i = 0; i < 4; ++i) std::snprintf(t->dashLabels[i], sizeof t->dashLabels[i], Tx("3h_x_dash_c"), cars[i]);
  SetFocusScreen(&t->screen);
  return &t->screen;
}

}  // namespace kvz
