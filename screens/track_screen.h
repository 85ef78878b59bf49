#pragma once
// The track selection screen: a site, its configuration (forwards or reversed), its light scheme and,
// on the host, a layout of that track. Opened from the entry menu and the start-host screen (OK loads
// the track here) or from the race setup screen (OK asks the host to change the track for everyone).
#include <cstdint>

#include "core/track_outline.h"
#include "core/track_sites.h"
#include "ui/file_list.h"
#include "ui/screen.h"

namespace kvz {

struct TrackScreen {
  Screen screen;
  int fromSetup = 0;
  char status[64] = {};
  int commitState = 0;          // 1 starting, 2 apply
  int okKind = 0;               // 1 when OK commits
  uint32_t busyUntil = 0;       // game-clock ms; no choices while the host applies a sent choice
  OutlineBox box;
  TrackChoice choice;           // empty name while no site is chosen
  TrackOutline outlines[kMaxSiteConfigurations];
  char layoutHeader[48] = {};
  char defaultLayout[8] = {};   // "<track code>_"
  int selectedLayout = -1;
  FileList layouts;
};

extern TrackScreen* g_trackScreen;

// The choice applied here: the site and bytes become the chosen track, loaded when the loaded world is
// another site, else its configuration and light scheme are set.
void ApplyTrackChoice(const TrackChoice& choice);
// The open track screen takes the current track again (after a change made elsewhere).
void RefreshTrackScreen();

// Button callbacks (screen, click flags, value).
void SelectTrackSite(Screen* s, int flags, intptr_t site);
void SelectConfiguration(Screen* s, int flags, intptr_t value);
void SelectLightScheme(Screen* s, int flags, intptr_t index);
void SelectLayout(Screen* s, int flags, intptr_t index);
void RequestTrackCommit(Screen* s, int flags, intptr_t value);

}  // namespace kvz
