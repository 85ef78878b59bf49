#pragma once
// AI entrants of a race: their driver records from the AI name table and a car each.
namespace kvz {

struct RaceState;

// Adds count AI entrants (as many as fit), the n-th driving carNames[n % carCount]; returns how many
// were added. A car that cannot be read is skipped with its message.
int AddAiEntrants(RaceState& rs, int count, const char* const* carNames, int carCount);

}  // namespace kvz
