#pragma once
// The start order of an online race (game message 15) and the host's handicap table (game message 78).
#include <cstdint>

namespace kvz {

struct RaceState;

constexpr uint8_t kMsgStartOrder = 15;  // 36 bytes: type, count, 0, 0, up to 32 entrant ids
constexpr uint8_t kMsgHandicaps = 78;   // 60 bytes: type, 0, 0, 0, 28 pairs (mass kg, restriction %)
constexpr int kStartOrderBytes = 36;
// 28 pairs travel; the first 20, one per car model, are used.
constexpr int kHandicapBytes = 56;

enum StartOrderMode { kOrderFixed = 0, kOrderFinishing = 1, kOrderReverse = 2, kOrderRandom = 3 };

extern uint8_t g_handicaps[kHandicapBytes];

// Each listed entrant that exists takes the next place of the grid; then every car is relinked to its
// own entry.
void ApplyStartOrder(RaceState& rs, const uint8_t* message);
// "Handicaps :" and one line per car model with a handicap.
void ListHandicaps();
bool IsIdInList(const uint8_t* message, int id);
void AppendRemainingEntrants(uint8_t* message);
// Message 15 for a start order mode; false when there is nothing to send (fewer than 2 entrants, a
// fixed order, a finishing order without results).
bool BuildStartOrder(int mode, uint8_t* message);
// At the start of a race: the order after qualifying, else by the "Race Start" setting.
void SendGridOrder(bool afterQualifying);
void RegisterGridOrderMessages();

}  // namespace kvz
