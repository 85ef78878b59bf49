// Least of the replay pieces that land after the session: no multiplayer replay is recorded or played.
#include <cstdio>
#include <cstring>

#include "core/cartable.h"
#include "core/config.h"
#include "core/input.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/services.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/vehdef.h"
#include "world/ai_driver.h"

namespace kvz {

void RaceState::ResetLapRecords() {}


bool SecondLogoSlotInUse() { return false; }
bool SetupShowsEntryBackground() { return false; }
}  // namespace kvz
