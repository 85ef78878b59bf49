#pragma once
// The update screen: the update the master server announced, its files and mirrors; it fetches and
// checks the files and hands over to the restart program, which installs them and starts the program
// again.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/screen.h"

namespace kvz {

struct UpdateScreen {
  Screen screen;
  int32_t mirror = 0;        // the chosen mirror
  int32_t infoEnded = 0;
  int32_t shownStage = -1;   // the run's stage whose message was shown
  uint32_t nextProgress = 0; // frame clock, ms
  char line[96] = {};
  std::string error;
  std::vector<std::string> rows;  // this frame's texts of the files and mirrors
};

Screen* OpenUpdateScreen(Screen* parent);
// Enter or "start download": the chosen mirror's download begins.
void StartUpdateFromScreen(UpdateScreen* screen);

}  // namespace kvz
