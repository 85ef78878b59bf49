#pragma once
// The first run's pages before the main menu: driver settings, agreement, garage, controls and tips,
// each a screen of its own under one small controller that adds the corner buttons and steps through
// them. Finishing saves the settings and opens the main menu; cancelling leaves through the credits.
#include <cstdint>

#include "ui/screen.h"

namespace kvz {

// The controller's pages, and the page after the last.
enum StartupPage : int {
  kPageCancel = -1, kPageDriver = 0, kPageAgreement = 1, kPageGarage = 2, kPageControls = 3, kPageTips = 4,
  kPageDone = 5,
};

struct StartupPages {
  Screen screen;
  int32_t page = kPageDriver;
  int32_t stepRequest = 0;  // +1 next, -1 back
};

Screen* OpenStartupPages(Screen* parent);
Screen* StepStartupPages(Screen* screen);
void HandleStartupPagesKey(Screen* screen, int key);
// Corner buttons: value 0 back, 1 next.
void HandleStartupPagesButton(Screen* screen, int press, intptr_t value);
Screen* OpenTipsPage(Screen* parent);

}  // namespace kvz
