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

// ---- Single-player replay files: "data/spr/<name>.spr".

struct Screen;

// The summary the replay list shows.
struct ReplayInfo {
  char trackName[32];
  char versionText[8];
  char trackCode[4];
  uint8_t hotLapBytes[2];
  uint8_t spare[2];
  uint8_t weather, configuration, reversed, raceLengthCode, wind, entrantCount, hotLapping, spare2;
  int32_t result;  // 0 ok, 6 the file could not be opened, 7 wrong or obsolete version
  int32_t length;  // hundredths
};
static_assert(sizeof(ReplayInfo) == 64);

// The replay formats this program writes and the oldest it reads.
constexpr int kSprFormatVersion = 14;
constexpr int kSprOldestFormat = 12;

// A game message written into the recording with the time key race clock - timeOffset.
void RecordSprMessage(const void* data, int length, int timeOffset);
void RecordSprCommand(const void* packet, int length);
// Reads the whole replay, packets too, without playing it: false when any of it is damaged. The
// recording's length in steps goes to length.
bool ScanSprReplay(const char* name, int32_t* length);
// The skins the named replay's cars show ("CODE_SKIN", 20 bytes each, terminated), as listed in it;
// returns how many (0 for a file that cannot be read).
int ReadSprSkinList(const char* name, char (*list)[20], int capacity);
// Fills the summary of the named replay; returns its result code.
int ReadSprInfo(const char* name, ReplayInfo* info);
// prefix, minutes, seconds as two digits, hundredths as two digits: 1:05.23 gives "10523".
void FormatTimeForName(char* buffer, int size, const char* prefix, int32_t hundredths);
// The automatic name of the finished recording: driver, track code, car code, then the best hot lap or
// the car's big status text.
void MakeSprName(char* name, int size);
// Gives the finished recording the name (name, name_2, name_3... unless overwrite); the name saved
// under goes to savedName. False, with the message shown, when it could not be saved.
bool SaveSprReplay(const char* name, bool overwrite, char* savedName = nullptr, int size = 0);
// Plays the named replay in the session, or in a new one of that kind (SessionKind) over the owner
// screen; false with the message shown when it cannot be played.
bool PlaySprReplayOn(Screen* owner, const char* name, int kind = 0);
bool SprPlaying();
// The name of the replay being played ("" none).
const char* PlayingSprName();
// Closes the replay being played and puts back the settings it replaced.
void CloseSprReplay();
// The save prompt's name: the recording is finished, saved under it (or the next free number when a
// replay of that name exists) and played.
void SaveSprFromPrompt(const char* name);
// The save key's prompt "Name of SPR replay to SAVE", offering the automatic name; the recording goes
// on until a usable name is confirmed.
void OpenSaveSprPrompt(Screen* owner);
// The recorded checksums differed from the race's during this playback.
bool SprReplayOutOfSync();
// The first step and the length in steps of the replay being played.
void GetSprReplayRange(int32_t* firstStep, int32_t* length);
// The check of a hot-lap replay from the command line: loads its track and plays it without a window;
// false when it could not start (the exit code is then set).
bool StartReplayCheck(Screen* owner, const char* name);
// A timed lap completed during playback, for the hot-lap check.
void CheckReplayHotLap(int lapNumber, int32_t lapTime, bool valid);

}  // namespace kvz
