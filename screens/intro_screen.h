#pragma once
// The intro: the first screen of the program. It loads the track of the settings, converts the car
// skins the texture cache wants, starts the sound and shows the title logo meanwhile, then hands over
// to the start-up pages on the first run or to the main menu.
#include <cstdint>

#include "render/colour.h"
#include "ui/screen.h"

namespace kvz {

struct IntroScreen {
  Screen screen;
  int32_t skinsToConvert = 0;
  int32_t stateTime = 0;  // ms in the current state
  int32_t state = 2;      // 2 track, 3 skins, 4 sound, 5 hold, 7 leave
  int32_t skip = 0;       // never waits for a timer of its own
  int32_t noTrack = 0;
  ColourBytes savedBackground;
};

Screen* OpenIntroScreen();
Screen* StepIntroScreen(Screen* screen);
void HandleIntroKey(Screen* screen, int key);
int HandleIntroMouse(Screen* screen, const MouseRecord& mouse);
// Screens' own test of whether a person is in front of the program (not the hot-lap check, not a
// dedicated host, a display to draw on).
bool IsInteractiveRun();

}  // namespace kvz
