#pragma once
// What the session asks of the replays: single-player recording and playback, the multiplayer
// recording, and replay seeking. Until the replay code lands nothing is recorded and no replay plays.
#include <cstdint>

namespace kvz {

void StartSprRecording();
bool IsSprRecording();
// Ends the recording; true when one was running.
bool FinishSprRecording();
// Saves the finished recording under its automatic name; the name goes to name when given.
bool SaveSprRecordingAutomatically(char* name = nullptr, int size = 0);
// The changed control words of one entrant as (index, value) pairs.
void RecordSprControls(int entrant, const uint16_t* pairs, int count);
void RecordSprChecksum(uint32_t checksum);
// Plays the packets of the current step; 1 when the replay has ended.
int PlaySprStep();
void PlaySprReplay(const char* name);
bool StopMprRecording();
bool SaveMprRecordingAutomatically();
// Plays the multiplayer replay's packets of the current step; 1 at its end.
int PlayMprStep();

// Replay seeking: the target step while a seek runs (-1 none).
bool SeekRunning();
int32_t SeekTarget();
void SeekReplay(int step, int pause);
void FinishSeek(int result);
void ClearSeekState();
// The race-clock range of the replay being played (the multiplayer one while it plays): its first
// step and its length in hundredths; a length of 0 without a replay.
void GetReplayRange(int32_t* firstStep, int32_t* length);

}  // namespace kvz
