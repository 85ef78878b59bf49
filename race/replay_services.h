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
// Ends the multiplayer recording (true when one was running) or the multiplayer playback.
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
struct RaceState;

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
// The multiplayer save prompt's name: the recording stops and is saved under it, replacing a replay
// of that name.
void SaveMprFromPrompt(const char* name);
// The save key's prompt "Name of MPR replay to SAVE" while an online race is recorded.
void OpenSaveMprPrompt(Screen* owner);
// The recorded checksums differed from the race's during this playback.
bool SprReplayOutOfSync();
// The first step and the length in steps of the replay being played.
void GetSprReplayRange(int32_t* firstStep, int32_t* length);
// The check of a hot-lap replay from the command line: loads its track and plays it without a window;
// false when it could not start (the exit code is then set).
bool StartReplayCheck(Screen* owner, const char* name);
// A timed lap completed during playback, for the hot-lap check.
void CheckReplayHotLap(int lapNumber, int32_t lapTime, bool valid);
// The finished recording renamed from tempPath to folder/<name>.<extension> (name, name_2, name_3...
// unless overwrite, which replaces it); false with "<failureText> <why>" shown.
bool NameFinishedReplay(const char* tempPath, const char* folder, const char* extension, const char* name,
                        bool overwrite, const char* failureText, char* savedName, int size);
// The loaded world is the replay's track (code: its first two letters); otherwise the track is opened
// for loading. 1 ready, 0 still loading, -1 it cannot be loaded.
int PrepareReplayTrack(const char code[2], const char* trackName, int configuration, int reversed, int weather);

// ---- Multiplayer replays: "data/<mpreplaydir>/<name>.mpr", what one computer of an online race
// received and executed, played back through the network's handlers.

class DataFile;

constexpr int kMprFormatVersion = 14;
constexpr int kMprConnections = 48;      // connection numbers 0..47
constexpr int kMprMaxPacket = 256;
constexpr int kMprPositionBytes = 68;

// Recording, while an online race runs on this computer (joinedUnderWay: it joined a race already
// running): the session state a joining guest gets, then each step's packets.
void MprStartRecording(int joinedUnderWay);
bool IsMprRecording();
// One session state block (4 to 255 bytes).
void MprWriteBlock(const void* data, int length);
// A connection's game messages executed now, a command packet handled now, a car position for the
// race step `step` applied now.
void MprStashStepMessages(int connection, const void* data, int length);
void MprStashPacket(int connection, const void* data, int length);
void MprStashPosition(int32_t step, int connection, const void* packet);
// The results table and skin list at their offsets, with the recording's length in steps.
void WriteMprResults(DataFile& f, const RaceState& rs, int32_t length);
// "<track code>_race_5L_12R_10F" and the like, from the race the stopped recording ended with.
void MakeMprName(char* name, int size);
bool SaveMprReplay(const char* name, bool overwrite, char* savedName = nullptr, int size = 0);
// Fills the summary of the named replay; returns its result code (0, 6, 7). The result count goes to
// spare2.
int ReadMprInfo(const char* name, ReplayInfo* info);
// Opens the named replay and prepares its track: 1, or 0 with the message shown.
int OpenMprReplay(Screen* screen, const char* name);
// Applies the opened replay's session state and starts its race session (SessionKind) over the owner:
// 1, or 0.
int StartMprPlayback(Screen* owner, int kind = 0);
bool PlayMprReplayOn(Screen* owner, const char* name, int kind = 0);
bool MprPlaying();
// The name of the multiplayer replay being played ("" none).
const char* PlayingMprName();
// Plays (execute) or skips the packets of one time key: 1 at the end of the replay.
int MprPlaybackStep(int key, bool execute);
// The steps from the start to the end packet; the stream stays where it was.
int32_t MeasureMprReplay();
// Reads the whole named replay, every block and packet, without playing it: false when any of it is
// damaged. The recording's length in steps goes to length.
bool ScanMprReplay(const char* name, int32_t* length);
void GetMprReplayRange(int32_t* firstStep, int32_t* length);
void CloseMprReplay();

// What the multiplayer replay asks of the network (net/mpr_session.cpp): the joining guest's blocks
// of the whole session state written with MprWriteBlock; a playback session of viewers; one block of
// it applied (true for the last, which completes the state); the packets of a connection played through
// their handlers; the removals due after a played step.
void WriteReplaySessionState();
void BeginReplaySession();
bool ApplyReplayStateBlock(const uint8_t* block, int length);
void ReplayStepMessages(int connection, const uint8_t* data, int length);
void ReplayCommandPacket(int connection, const uint8_t* data, int length);
void ReplayPosition(int connection, const uint8_t* packet);
void FinishReplayStep();
void EndReplaySession();

}  // namespace kvz
