// The options screen and its tab column.
#include "screens/options_screen.h"

#include <cstdio>

#include "core/config.h"
#include "core/input.h"
#include "core/services.h"
#include "core/startup.h"
#include "core/uitext.h"
#include "display/hud.h"
#include "race/race_services.h"
#include "render/display_mode.h"
#include "screens/controls_tab.h"
#include "screens/driver_tab.h"
#include "screens/options_tabs.h"
#include "ui/button.h"
#include "ui/furniture.h"

namespace kvz {

// Keeps one tab open as the child of the options screen and switches tabs by request.
// SelectOptionsTab closes the open tab and stores the wanted number in requestedTab;
// UpdateOptionsScreen opens it once the old child is gone. When the child is gone and nothing was
// requested, the whole screen closes, which is also how OK works, as it requests 0. The current
// tab lives in g_options, so it outlasts the screen object.
OptionsScreen* g_optionsScreen = nullptr;

namespace {

// The tab buttons' texts, by tab number.
const char* const kTabKeys[kOptionsTabCount + 1] = {nullptr,       "3a_sel_audi", "3a_sel_scrn", "3a_sel_grfx",
                                                    "3a_sel_view", "3a_sel_disp", "3a_sel_plyr", "3a_sel_cont",
                                                    "3a_sel_game", "3a_sel_misc"};

OptionsScreen* AsOptionsScreen(Screen* s) { return reinterpret_cast<OptionsScreen*>(s); }

bool ValidTab(int n) { return n >= 1 && n <= kOptionsTabCount; }

void OpenOptionsTab(OptionsScreen* o) {
  const int n = o->requestedTab;
  // Cleared before the tab opens, so that a tab which later closes without a new request takes the
  // options screen with it.
  o->requestedTab = 0;
  if (!ValidTab(n)) return;
  g_options = n;
  g_openOptionsTab = n;
  Screen* s = &o->screen;
  Screen* tab = nullptr;
  switch (n) {
    case kOptionsAudio: tab = OpenAudioTab(s); break;
    case kOptionsScreen: tab = OpenScreenTab(s, 0); break;
    case kOptionsGraphics: tab = OpenGraphicsTab(s, 0); break;
    case kOptionsView: tab = OpenViewTab(s); break;
    case kOptionsDisplay: tab = OpenDisplayTab(s); break;
    case kOptionsDriver: tab = OpenDriverTab(s, 0); break;
    case kOptionsControls: tab = OpenControlsTab(s, o->controlsValue); break;
    case kOptionsGame: tab = OpenGameTab(s); break;
    // ValidTab has let through 1 to 9 and the cases cover 1 to 8, so this is the Misc tab.
    default: tab = OpenMiscTab(s); break;
  }
  OpenChildScreen(s, tab);
}

void AddTabButton(Screen* s, int n, float y) {
  AddButton(s, -0.95f, y, -0.7f, y + 0.1f, n, Tx(kTabKeys[n]), n, 0, 4, GetTabColour(n), SelectOptionsTab);
}

Screen* UpdateOptionsScreen(Screen* s) {
  OptionsScreen* o = AsOptionsScreen(s);
  if (!s->active) {
    g_openOptionsTab = 0;
    // Gives back the drawing order that CreateOptionsScreen saved before changing it.
    g_layerMode = o->savedLayerMode;
    if (g_optionsScreen == o) g_optionsScreen = nullptr;
    delete o;
    return nullptr;
  }
  UpdateChildScreen(s);
  if (!s->child) {
    if (o->requestedTab == 0) {
      CloseScreen(s);
      return s;
    }
    OpenOptionsTab(o);
    // Updates the new tab at once, so that it takes part in the same frame as the switch.
    UpdateChildScreen(s);
    if (!s->child) return s;
  }
  // A popup of the tab, or helmet skins still converting, take the whole screen.
  if (s->child->child || DriverTabConvertingSkins()) return s;
  const bool replay = ReplayPlaybackOn();
  // Five buttons 0.125 apart run from -0.75 to -0.25. During a replay the Game button moves up to
  // -0.125, where Driver would be; otherwise it sits at 0.125.
  for (int n = 1; n <= 5; ++n) AddTabButton(s, n, -0.75f + 0.125f * float(n - 1));
  float a = -0.125f;
  if (!replay) {
    AddTabButton(s, kOptionsDriver, -0.125f);
    AddTabButton(s, kOptionsControls, 0.0f);
    a = 0.125f;
  }
  AddTabButton(s, kOptionsGame, a);
  AddTabButton(s, kOptionsMisc, a + 0.125f);
  AddPage10Button(s, -0.95f, 0.65f, -0.85f, 0.75f, 1, "\xBA", 1, 0, 4, &g_uiColours.bigText, StepOptionsTab);
  AddPage10Button(s, -0.95f, 0.525f, -0.85f, 0.625f, 0, "\xB9", 0, 0, 4, &g_uiColours.bigText, StepOptionsTab);
  AddOkButton(s, 0, SelectOptionsTab);
  return s;
}

}  // namespace

// The array is static and refilled on each call, so it must not be freed. "No" comes first, which
// lets a 0 or 1 setting index it.
const char* const* NoYesTexts() {
  static const char* texts[2];
  texts[0] = Tx("3a_smlnobrk"), texts[1] = Tx("3a_smlysbrk");
  return texts;
}

bool ReplayPlaybackOn() { return g_netSession.mprPlayback != 0 || GameMode() == 3; }

const ColourBytes* GetTabColour(int n) {
  return n == g_options ? &g_uiColours.textSelected : &g_uiColours.bigText;
}

const ColourBytes* GetInfoTextColour() {
  return GetClearMode(GetClearModeDepth()) == 2 ? &g_uiColours.textSelected : &g_uiColours.textUnselected;
}

void SelectOptionsTab(Screen* owner, int, intptr_t n) {
  // Choosing the tab already shown does nothing, so it is not closed and reopened.
  if (n == g_options) return;
  if (owner->child) CloseScreen(owner->child);
  AsOptionsScreen(owner)->requestedTab = int(n);
}

// Steps with wrap-around, from Misc to tab 1 and back. During a replay it jumps over Driver and
// Controls: next from 5 gives 8, previous from 8 gives 5.
void StepOptionsTab(Screen* owner, int, intptr_t direction) {
  int t = g_options;
  if (!ValidTab(t)) return;
  const bool replay = ReplayPlaybackOn();
  if (direction == 1) {
    t = t == kOptionsMisc ? 1 : t + 1;
    if (replay && t == kOptionsDriver) t = kOptionsGame;
  } else {
    t = t == 1 ? kOptionsMisc : t - 1;
    if (replay && t == kOptionsControls) t = kOptionsDisplay;
  }
  SelectOptionsTab(owner, 0, t);
}

Screen* CreateOptionsScreen(Screen* parent, int value) {
  OptionsScreen* o = new OptionsScreen;
  // Saved before the change below, which turns 0 into 1 and leaves other modes alone.
  o->savedLayerMode = g_layerMode;
  if (g_layerMode == 0) g_layerMode = 1;
  InitScreen(&o->screen, parent, UpdateOptionsScreen, HandleScreenKey, HandleScreenMouse, "options", 0);
  o->controlsValue = value;
  // A remembered Driver or Controls tab is not offered in a replay, so the first tab opens
  // instead.
  if (ReplayPlaybackOn() && (g_options == kOptionsDriver || g_options == kOptionsControls)) g_options = 1;
  g_openOptionsTab = g_options;
  // The tab itself opens in the first update, by the same path as a later switch.
  o->requestedTab = g_options;
  g_optionsScreen = o;
  SetFocusScreen(&o->screen);
  return &o->screen;
}

void OpenOptionsScreen(Screen* owner, int tab) {
  if (!owner) return;
  // Must come before CreateOptionsScreen, which reads g_options; a number outside 1 to 9 keeps the
  // remembered tab.
  if (ValidTab(tab)) g_options = tab;
  OpenChildScreen(owner, CreateOptionsScreen(owner, 0));
}


}  // namespace kvz
