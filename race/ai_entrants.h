#pragma once
// AI entrants of a race: their driver records from the AI name table and a car each.
#include <cstdint>

namespace kvz {

struct RaceEntry;
struct RaceState;

// Adds count AI entrants (as many as fit), the n-th driving carNames[n % carCount]; returns how many
// were added. A car that cannot be read is skipped with its message.
int AddAiEntrants(RaceState& rs, int count, const char* const* carNames, int carCount);

// A restart or qualifying vote passed online: every local AI driver plans its fuel again and sends its
// new start fuel (game message 56) when it changed; qualifying plans a short run.
constexpr uint8_t kMsgAiFuel = 56;
void UpdateFuelStrategy(RaceEntry& entry, bool qualifying);
void UpdateAiFuelStrategies(bool qualifying);

}  // namespace kvz
