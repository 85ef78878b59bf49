#pragma once
// The in-race display drawn over the 3D view: the virtual start lights and the top line with the
// frame rate, the clocks or the timed message, as much of it as the interface level allows.
#include <cstdint>

namespace kvz {

class World;
struct RaceState;

// Set while the wide-screen effect darkens the top and bottom of this frame (the session sets it).
extern int g_wideScreenEffect;
// The open tab of the options pages over the race (3 graphics, 4 view, 5 display, 7 controls), 0 none.
extern int g_openOptionsTab;
// CTRL + TAB: whether the results table replaces the car list; 0 no, 1 auto, 2 yes.
extern int g_resultsViewMode;

// Which of the four virtual start lamps show and which are lit, from the world's lamp records and its
// light state (0..3 that many reds, 4 green).
struct StartLamps {
  int count = 0;     // lamps shown
  bool lit[4] = {};  // by lamp shown, top first
  bool green[4] = {};
};
StartLamps GetStartLamps(const World* world);
// The race clock is still within the light sequence (start delay + 2 s) of a race, not a practice.
bool StartLightsShowing(const RaceState& rs, int racePhase);

// "%.1f" of the frame rate in the display font's digits.
void FormatFrameRate(char* text, int size, float framesPerSecond);

}  // namespace kvz
