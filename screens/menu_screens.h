#pragma once
// The menus the entry screen, the start-up pages and the lessons open. Each lands in a file of its own;
// until then screens/standin.cpp holds its place: a menu says in a message line that it is not there
// yet and opens nothing, a start-up page shows its title and what it can already do.
#include "render/colour.h"
#include "ui/screen.h"

namespace kvz {

// The title logo: placement 0 centred, 1 upper middle, 2 the right of a black band across the top;
// kind 0 the logo alone, 1 with the version banner, 3 with the web address and the banner. Returns
// the band's height for placement 2, else 0.
float DrawTitleLogo(const ColourBytes* colour, int placement, int kind);
// The program's version line, centred near the bottom.
void DrawVersionBanner(const ColourBytes* colour);

// The keys every menu shares: H the message history, T the chat entry, "/" (main keyboard or number pad)
// the chat entry with "/". False for any other key.
bool HandleMenuMessageKey(Screen* screen, int key);

// Each opens its screen as the parent's child and returns it (null when nothing was opened).
// The race setup screen (screens/setup_screen.h).
Screen* OpenRaceSetupScreen(Screen* parent);
// fromSetup: opened by the race setup screen, which sends the choice to the host.
Screen* OpenTrackScreen(Screen* parent, int fromSetup);
Screen* CreateMultiScreen(Screen* parent);
// The replay list's choice: the owner and the replay's name.
using ReplayChosenFn = void (*)(Screen* owner, const char* name);

// Pages of the first run's sequence, returned for the caller to attach: the options' Driver tab and
// Controls tab (startup: the form without the options frame; the Controls tab's value 0 saves its
// files on close); the garage is screens/garage_screen.h's.
Screen* OpenDriverTab(Screen* parent, int startup);
Screen* OpenControlsTab(Screen* parent, int value);


}  // namespace kvz
