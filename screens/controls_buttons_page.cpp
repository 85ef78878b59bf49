// The buttons and keys pages of the Controls tab: each control function with its key (or, on the CTRL
// and ALT pages, its message text) and its controller button, lit while held; for wheel users a list of
// the controller buttons held now and what they are bound to.
#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/input.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "screens/controls_tab.h"
#include "screens/options_screen.h"
#include "ui/button.h"
#include "world/ai_names.h"

namespace kvz {
namespace {

constexpr float kButtonsRow = kTabRow;
constexpr int kHeldRows = 8;

// The functions of each page: first and one past the last.
struct PageRange {
  int first, end;
};
const PageRange kPages[kControlsPageCount] = {{0, 12}, {12, 21}, {29, 41}, {41, 53}, {0, 0}, {21, 29}};

// Texts of this frame's buttons, kept until they are drawn.
char g_heldNumbers[kHeldRows][8];
char g_heldNames[kHeldRows][48];
char g_fkeyLabels[kControlCount][24];
char g_functionNames[kControlCount][48];

const ColourBytes* Lit(bool on) { return on ? &g_uiColours.textSelected : &g_uiColours.textUnselected; }

// Controller buttons held now, with the function each is bound to (the last in table order).
void AddHeldButtons() {
  int shown = 0;
  float y = -0.05f;
  for (int b = 0; b < kButtonStateSize && shown < kHeldRows; ++b) {
    if (!g_controlState.buttons[b]) continue;
    std::snprintf(g_heldNumbers[shown], sizeof g_heldNumbers[shown], "%d", b);
    AddButton(nullptr, 0.2f, y, 0.3f, y + kButtonsRow, 0, g_heldNumbers[shown], 0, 0, 16, &g_uiColours.textSelected, nullptr);
    int bound = -1;
    for (int n = 0; n < kControlCount; ++n)
      if (g_controlBindings[n].button == b) bound = n;
    if (bound >= 0)
      AddButton(nullptr, 0.3f, y, 0.55f, y + kButtonsRow, 0,
                ControlFunctionName(bound, g_heldNames[shown], sizeof g_heldNames[shown]), 0, 0, 16,
                &g_uiColours.textSelected, nullptr);
    y += kButtonsRow;
    ++shown;
  }
}

}  // namespace

void DrawButtonsPage(ControlsTab* t) {
  Screen* s = &t->screen;
  const bool wheel = g_controlType == 1;
  AddButton(nullptr, -0.65f, -0.05f, -0.4f, 0.0f, 0, Tx("3a_heyb_hdr"), 0, 0, 16, &g_uiColours.titleGrey, nullptr);
  if (wheel) {
    AddButton(nullptr, -0.1f, -0.05f, 0.15f, 0.0f, 0, Tx("3a_whbt_hdr"), 0, 0, 16, &g_uiColours.titleGrey, nullptr);
    if (t->page <= kPageAlt) AddHeldButtons();
  }
  // Mouse steering and wheels leave the four steering keys out; mouse and keyboard users have no
  // CTRL and ALT pages.
  const int s0 = wheel || g_steerKb == 0 ? 4 : 0;
  const int e0 = wheel ? kControlCount : kControlCtrlF1;
  const PageRange& range = kPages[t->page >= 0 && t->page < kControlsPageCount ? t->page : 0];
  float y = 0.0f;
  for (int n = range.first; n < range.end; ++n) {
    if (n < s0 || n >= e0) continue;
    const bool down = IsControlDown(n, 1) != 0;
    if (n < kControlCtrlF1) {
      const int key = g_controlBindings[n].key;
      CopyText(t->keyNames[n], key >= 0 ? GetKeyName(key).c_str() : "", sizeof t->keyNames[n]);
      AddButton(s, -0.65f, y, -0.4f, y + kButtonsRow, n, t->keyNames[n], n, 0, 4, Lit(t->keyWait == n), StartKeyAssign);
      AddButton(nullptr, -0.4f, y, -0.1f, y + kButtonsRow, 0, ControlFunctionName(n, g_functionNames[n], 48), 0, 0, 16,
                Lit(down), nullptr);
    } else {
      const int k = n - kControlCtrlF1;  // the function-key message: 0..11 CTRL, 12..23 ALT
      ControlFunctionName(n, g_fkeyLabels[n], sizeof g_fkeyLabels[n]);
      AddButton(nullptr, -0.65f, y, -0.4f, y + kButtonsRow, 0, g_fkeyLabels[n], 0, 0, 16, Lit(down), nullptr);
      char* text = g_functionKeyMessages[k < 12 ? 8 + k : 20 + (k - 12)];
      AddButton(s, -0.4f, y, -0.1f, y + kButtonsRow, text, text, kFunctionKeyBytes, g_fkeyLabels[n], 8,
                &g_uiColours.textString, nullptr);
    }
    if (wheel) {
      const int button = g_controlBindings[n].button;
      if (button >= 0)
        std::snprintf(t->buttonTexts[n], sizeof t->buttonTexts[n], Tx("3a_butt_num"), button);
      else
        CopyText(t->buttonTexts[n], Tx("3a_oht_none"), sizeof t->buttonTexts[n]);
      AddButton(s, -0.1f, y, 0.15f, y + kButtonsRow, n, t->buttonTexts[n], n, 0, 4, Lit(t->buttonWait == n),
                StartButtonAssign);
    }
    y += kButtonsRow;
  }
}

}  // namespace kvz
