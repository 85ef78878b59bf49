// Least race-session services until the session lands: no session exists.
#include "core/services.h"

namespace kvz {
int GameMode() { return 0; }
bool SessionShowsNoCar() { return true; }
void SessionKeyPassThrough(int) {}
void PollInputWhenIdle() {}
void OnTimeFactorReset() {}
bool IsEditing() { return false; }
bool SessionAllowsReplayStart() { return false; }
bool ReplayPlaying() { return false; }
int SessionViewMode() { return 0; }
int RaceEntrantCount() { return 0; }
bool SecondLogoSlotInUse() { return false; }
bool SetupShowsEntryBackground() { return false; }
}  // namespace kvz
