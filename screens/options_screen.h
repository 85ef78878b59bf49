#pragma once
// The options screen: a column of nine tab buttons, arrows that step through them and "OK"; the open
// tab (a child screen of its own) draws the rest and saves the settings when it closes. The last tab is
// remembered in the "Options" setting, so the screen opens where the player left it.
#include <cstdint>

#include "render/colour.h"
#include "ui/screen.h"

namespace kvz {

enum OptionsTab : int {
  kOptionsAudio = 1, kOptionsScreen, kOptionsGraphics, kOptionsView, kOptionsDisplay, kOptionsDriver,
  kOptionsControls, kOptionsGame, kOptionsMisc, kOptionsTabCount = 9
};

struct OptionsScreen {
  Screen screen;
  int32_t controlsValue = 0;  // handed to the Controls tab: 0 saves its files when it closes
  int32_t requestedTab = 0;   // 1..9: opened at the next update
  int savedLayerMode = 0;     // the interface's drawing order before the screen took its own
};

// The open options screen, or null.
extern OptionsScreen* g_optionsScreen;

// The options screen over a parent, not yet attached (the caller attaches it with OpenChildScreen); it
// opens on the remembered tab.
Screen* CreateOptionsScreen(Screen* parent, int value);
// Shown while a replay plays: the Driver and Controls tabs are not offered then.
bool ReplayPlaybackOn();
// The tab column and OK: n 1..9 a tab, 0 OK. The arrows: direction 1 next, 0 previous.
void SelectOptionsTab(Screen* owner, int a, intptr_t n);
void StepOptionsTab(Screen* owner, int a, intptr_t direction);
const ColourBytes* GetTabColour(int n);
// Read-only information texts of the tabs.
const ColourBytes* GetInfoTextColour();

// Tabs whose pages are not built yet: their title and a line that says so.
Screen* OpenPlaceholderTab(Screen* parent, int tab);

// Row layout shared by the tabs: geometry 6, the first row at -0.75, rows 0.05 apart, a gap half a row.
inline constexpr float kTabFirstRow = -0.75f;
inline constexpr float kTabRow = 0.05f;
inline constexpr float kTabGap = 0.025f;

}  // namespace kvz
