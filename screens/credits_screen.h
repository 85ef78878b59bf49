#pragma once
// The credits: shown when the main menu closes or the first run's pages are cancelled; closing them
// ends the program.
#include <cstdint>

#include "ui/screen.h"

namespace kvz {

inline constexpr int kCreditRowCount = 53;

struct CreditsScreen {
  Screen screen;
  float scroll = 0.0f;  // table rows
  int32_t restart = 0;  // the first frame starts the scroll above the table
};

Screen* OpenCreditsScreen(Screen* parent);
Screen* UpdateCreditsScreen(Screen* screen);
void HandleCreditsKey(Screen* screen, int key);
int HandleCreditsMouse(Screen* screen, const MouseRecord& mouse);
// One frame of scrolling: Ctrl holds the table, Shift runs it six times faster; it wraps after the
// last row.
void AdvanceCredits(CreditsScreen* credits, int frameMs, bool ctrl, bool shift);

}  // namespace kvz
