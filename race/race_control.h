#pragma once
// Race-control game messages (type 17): 4 bytes of type, sub-type, entrant id (0 all or none) and a
// flag or reason. Sub-types: 0..2 votes to end, restart or qualify, 5 and 6 slower and faster replay,
// 7 to the spectators, 8 votes cancelled, 9 removed from the race (reason 0 silent, 2 wrong route,
// 3 restricted area, 4 false start, else did not finish), 10 one car and 11 all cars to the pit lane,
// 12 race-control texts cleared.
#include <cstdint>

namespace kvz {

struct Screen;

constexpr uint8_t kMsgRaceControl = 17;
// m/s below which a car counts as standing.
constexpr float kStandstillSpeed = 1.0f;

// Replay speed and the save prompts, kept as hooks so tests can watch the keys.
struct ReplayKeyHooks {
  void (*slower)() = nullptr;
  void (*faster)() = nullptr;
  void (*saveSprPrompt)(Screen* owner) = nullptr;  // "Name of SPR replay to SAVE"
  void (*saveMprPrompt)(Screen* owner) = nullptr;  // "Name of MPR replay to SAVE"
};
extern ReplayKeyHooks g_replayKeyHooks;

// Queues a race-control message (recorded into a replay) and sends it at once.
void QueueRaceControl(int subType, int entrantId, int value);
// The English text of a refusal message number (55 too early to restart, 56 still racing).
const char* ActionRefusalText(int number);
// Cancels the votes everywhere and tells the connection why.
void SendActionRefusal(int connection, int number);
void HandleRaceControlMessage(const uint8_t* message, int length, int sender);
void RegisterRaceControlMessages();

}  // namespace kvz
