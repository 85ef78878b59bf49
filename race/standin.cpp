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
}  // namespace kvz
