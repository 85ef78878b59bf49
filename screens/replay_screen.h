#pragma once
// The replay selection screen: the single-player and multiplayer replays on disk with the header of the
// selected one; a replay is played (its name handed to the owner's callback), renamed or deleted here.
#include <cstdint>

#include "core/textutil.h"
#include "screens/menu_screens.h"
#include "ui/file_list.h"
#include "ui/screen.h"

namespace kvz {

inline constexpr int kReplayRows = 35;

struct ReplayScreen {
  Screen screen;
  FileList list;        // second-folder flag: a multiplayer replay
  int firstRow = 0;
  int selected = -1;
  ReplayChosenFn chooseSpr = nullptr;
  ReplayChosenFn chooseMpr = nullptr;
  TextPage info;
};

// The open replay screen, or null.
extern ReplayScreen* g_replayScreen;
// Which replays are listed: 0 all, 1 single-player, 2 multiplayer (the "ALL SPR MPR" setting).
// Sort order: 0 by name, 1 newest first (kept while the program runs).
extern int g_replaySort;

// Opens the screen as the owner's child unless the owner already has one (which is returned).
Screen* OpenReplayScreenOnce(Screen* owner, ReplayChosenFn chooseSpr, ReplayChosenFn chooseMpr);
Screen* OpenReplayScreen(Screen* owner, ReplayChosenFn chooseSpr, ReplayChosenFn chooseMpr);
bool IsReplayScreenOpen();
int BuildReplayList(ReplayScreen* screen);
void SelectReplayRow(Screen* screen, int press, intptr_t row);
void PlaySelectedReplay(Screen* screen, int press = 0, intptr_t value = 0);
void SetReplaySort(Screen* screen, int press, intptr_t value);
void SetReplayKind(Screen* screen, int press, intptr_t value);
// Asks first (answer 0); deletes on "yes".
void DeleteReplay(Screen* screen, int answer, int unused);
void PromptRenameReplay(Screen* screen, int press = 0, intptr_t value = 0);
// A plain name not taken by any replay of that kind (case ignored), else the file keeps its name.
void RenameReplay(Screen* screen, const char* newName, int unused);
// Rows of a list page: 1 up to 38 entries, then smaller so that they fit.
float GetListScale(int rows);

}  // namespace kvz
