#pragma once
// The menu Esc opens over a running game or replay: resume, options, garage or pits, join, spectate,
// start or vote, end or leave, replay and lap-data output. The session runs on underneath; the menu
// chooses one action, closes, and carries it out at its last update.
#include <cstdint>

#include "ui/screen.h"

namespace kvz {

enum EscAction : int {
  kEscNone = -1, kEscResume = 0, kEscOptions = 1, kEscPits = 2, kEscReplay = 3, kEscStart = 4, kEscEnd = 5,
  kEscLeave = 6, kEscSpectate = 7, kEscJoin = 8, kEscLapData = 9, kEscQualify = 10,
};
// Kinds of menu: a game, the replay of the running game, a loaded single-player or multiplayer replay.
enum EscMenuKind : int { kEscGame = 0, kEscGameReplay = 1, kEscLoadedReplay = 2, kEscLoadedMpr = 3 };

struct EscMenu {
  Screen screen;
  int32_t action = kEscNone;
  int32_t kind = kEscGame;
  int32_t keyLabelCount = 0;
  char keyLabels[16][16] = {};
};

// The menu open over the session, or null.
extern EscMenu* g_escMenu;

// Opens the menu as the owner's child (the race-services entry, declared with the session's needs).
Screen* DrawEscMenu(Screen* menu);
void EscMenuKey(Screen* menu, int key);
void EscMenuButton(Screen* menu, int press, intptr_t action);
void ChooseEscMenuAction(EscMenu* menu, int action);

}  // namespace kvz
