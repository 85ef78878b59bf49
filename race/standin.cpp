// Least of the replay pieces that land after the session: nothing is recorded and no replay plays.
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

void GameSession::RestartReplay() {}
void GameSession::OnReplayEnd() {}

void StartSprRecording() {}
bool IsSprRecording() { return false; }
bool FinishSprRecording() { return false; }
bool SaveSprRecordingAutomatically(char*, int) { return false; }
void RecordSprControls(int, const uint16_t*, int) {}
void RecordSprChecksum(uint32_t) {}
int PlaySprStep() { return 1; }
void PlaySprReplay(const char*) {}
bool StopMprRecording() { return false; }
bool SaveMprRecordingAutomatically() { return false; }
int PlayMprStep() { return 1; }
bool SeekRunning() { return false; }
int32_t SeekTarget() { return -1; }
void SeekReplay(int, int) {}
void FinishSeek(int) {}
void ClearSeekState() {}
void GetReplayRange(int32_t* firstStep, int32_t* length) { *firstStep = *length = 0; }

bool SecondLogoSlotInUse() { return false; }
bool SetupShowsEntryBackground() { return false; }
}  // namespace kvz
