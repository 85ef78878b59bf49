#pragma once
// The entry screen: the program's main menu and the root of the menus. It starts replays asked for
// from outside the menus (command line, a second instance, commands, outside programs), steps the
// sessions it owns, and hands over to the credits when it closes.
#include <cstdint>

#include "ui/screen.h"

namespace kvz {

struct EntryScreen {
  Screen screen;
  int32_t sessionRunning = 0;     // a session owned by this screen exists
  int32_t startState = 0;         // 0 idle, 1 show the status, 2 open the replay, 3 load its track,
                                  // 4 its missing skins are being fetched
  int32_t replayKind = 0;         // 0 single-player, 1 multiplayer
  int32_t optionsOpened = 0;
  int32_t trackScreenOpened = 0;
  int32_t zizuvButtonsAdded = 0;
  uint32_t restartDeadline = 0;   // frame clock, ms
  char replayName[108] = {};
  char statusText[64] = {};
};

// The open entry screen, or null.
extern EntryScreen* g_entryScreen;
// Set by the hot-lapping row: the track and race screens offer a hot-lap session.
extern int g_hotLapMode;

// Entry menu rows (the button value of each row).
enum EntryRow : int {
  kRowSinglePlayer = 1, kRowMultiplayer = 2, kRowOptions = 3, kRowReplays = 4, kRowTraining = 5,
  kRowHotLapping = 6,
};

Screen* OpenEntryScreen(Screen* parent);
Screen* UpdateEntryScreen(Screen* screen);
void HandleEntryKey(Screen* screen, int key);
int HandleEntryMouse(Screen* screen, const MouseRecord& mouse);
void HandleEntryMenuButton(Screen* screen, int press, intptr_t row);
// Opens the race setup screen over the idle entry screen; null when it is not idle.
Screen* OpenSetupFromEntry();
// Starts the replay when no start is pending (a pending one is kept).
void RequestReplayStart(Screen* screen, const char* name, int multiplayer);
// The replay list's choices.
void SelectSprReplay(Screen* screen, const char* name);
void SelectMprReplay(Screen* screen, const char* name);

}  // namespace kvz
