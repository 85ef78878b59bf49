#pragma once
// The replay skins download screen: a replay names car or helmet skins this computer does not have;
// the screen asks whether to fetch them, fetches them one after the other and closes when done.
#include <cstdint>

#include "ui/screen.h"

namespace kvz {

constexpr int kMissingSkinsMax = 64;

struct ReplaySkinsScreen {
  Screen screen;
  int32_t stage = 0;        // 0 asking, 1 starting, 2 downloading
  int32_t closing = 0;
  int32_t switchedToWindow = 0;
  int32_t skinsAtStart = 0;
  char line[128] = {};      // the progress line, kept until the frame is drawn
};

// The replay's skins ("CODE_SKIN") that are neither on disk nor in the download cache; names that
// fail the skin-name checks are dropped. Returns how many are missing.
int LoadReplaySkins(const char (*names)[20], int count);
int MissingSkinCount();
const char* MissingSkin(int index);

Screen* CreateReplaySkinsScreen(Screen* parent);
// 0 no, 1 yes, 2 never, 3 always.
void ReplaySkinsAnswer(ReplaySkinsScreen* screen, int answer);

}  // namespace kvz
