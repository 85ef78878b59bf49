// Multiplayer replays: what this computer of an online race receives and executes, recorded step by
// step behind the race (the state a joining guest gets, then the game messages of each connection,
// the command packets and the car positions), and played back through the network's own handlers.
// Packets are keyed by the race step at which they acted, so playback feeds them before the same car
// step as the race did.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/program.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "render/colour.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "vehicle/physics_object.h"
#include "world/world.h"

namespace kvz {
namespace {

constexpr char kMprMagic[] = "KVZMPR";
// Version of the file container. The first header byte carries a separate format version, and
// OpenFile accepts a file only when both fit.
constexpr int kMprFileVersion = 5;
constexpr char kMprTempName[] = "temp_mpr";
// Offsets count from the start of the file. The header's own fields begin 8 bytes in and end here.
constexpr size_t kResultsOffset = 80;
// 80 plus 32 result records of 80 bytes gives 2640.
constexpr size_t kSkinListOffset = 2640;
// The skin names, 20 bytes each, fill the 1280 bytes from 2640 to here; the session state blocks
// follow.
constexpr size_t kBlocksOffset = 3920;
constexpr int kResultRecords = 32;
constexpr int kResultRecordBytes = 80;
constexpr int kGameStash = 96;
constexpr int kPositionStash = 1024;
// The stash must drain below this before its recovery is reported, so a stash hovering near full
// does not repeat both messages.
constexpr int kStashRecovered = 64;

// The type byte that follows the 16-bit time key of each packet in the stream.
enum MprPacket : int { kMprStepMessages = 252, kMprCommand = 253, kMprPosition = 254, kMprEnd = 255 };

const ColourBytes kLightRed{250, 140, 120, 0};
const ColourBytes kLightYellow{255, 255, 160, 0};

std::string Folder() { return "data/" + g_mprFolder; }
std::string PathOf(const char* name) { return Folder() + "/" + name + ".mpr"; }

struct GamePacket {
  uint32_t sequence;  // arrival order among both stashes
  int32_t step;
  uint8_t type, connection;
  int32_t length;
  uint8_t data[kMprMaxPacket];
};

// A car position waiting for its step. Its size is fixed, so no length is kept here or written to
// the file.
struct PositionEntry {
  uint32_t sequence;
  int32_t step;
  uint8_t connection;
  uint8_t packet[kMprPositionBytes];
};

// The recording moves through three states: open while the temporary file is written, stashing
// once the first step messages have come, and finished when the file is closed whole and waits for
// a name. The stashed packets all belong to steps after lastWritten.
struct Recording {
  DataFile file;
  bool open = false, stashing = false, finished = false, spaceLost = false;
  int32_t startClock = 0, lastWritten = 0, length = 0;
  int gameCount = 0, positionCount = 0;
  uint32_t sequence = 0;
  GamePacket game[kGameStash];
  PositionEntry positions[kPositionStash];
  // For the automatic name.
  char trackCode[5] = {};
  int qualifying = 0, qualifyingMinutes = 0, raceLengthCode = 0, entrantCount = 0, resultCount = 0;
};
// Stays null until Rec() is first called, so IsMprRecording and the stop and save functions can
// tell that nothing was ever recorded.
Recording* g_rec = nullptr;

Recording& Rec() {
  static Recording recording;
  g_rec = &recording;
  return recording;
}

// An opened replay has its file and race ready; an active one is being played. The next fields
// hold the header of a packet that was read ahead, so the file position stands at that packet's
// body.
struct Playback {
  DataFile file;
  bool opened = false, active = false;
  int joinedUnderWay = 0;
  int nextKey = 0, nextType = kMprEnd, nextParam = 0;
  size_t streamStart = 0;
  int32_t startClock = 0, length = 0;
  char name[64] = {};
  // Owned here from opening until StartMprPlayback hands it to the session.
  std::unique_ptr<RaceState> race;
};
Playback g_play;

void ShowLightRed(const char* text) { AddColourMessage(TranslateMessageText(text), &kLightRed); }

int32_t RaceClock() { return g_raceState ? g_raceState->raceClock : 0; }

// Four bytes without a terminator when the track is reversed, so callers copy them by count or add
// a zero. Only the last digit of the configuration is kept: 12 gives '2'.
void TrackCodeOf(const RaceState& rs, char code[4]) {
  const char* site = rs.trackName[0] ? rs.trackName : (g_trackWorld ? g_trackWorld->siteName : "");
  MakeTrackCode(site, code);
  code[2] = char('0' + (rs.configuration % 10));
  code[3] = rs.reversed ? 'R' : 0;
}

// ReadHeader takes the fields back in this order, and WriteMprResults seeks to fixed places among
// them. A change of size here must be followed in both and in the offsets above.
void WriteHeader(DataFile& f, const RaceState& rs, int joinedUnderWay) {
  f.WriteByte(kMprFormatVersion);
  f.WriteByte(joinedUnderWay ? 1 : 0);
  f.WriteByte(g_maxConns);
  f.WriteByte(g_carsInRace);
  f.WriteInt(int32_t(g_mpRules));
  f.WriteInt(int32_t(g_netSession.hostOptions));
  f.WriteByte(rs.raceLengthCode);
  f.WriteByte(rs.aiSkill);
  f.WriteByte(rs.wind);
  f.WriteByte(rs.entrantCount);
  f.WriteString(g_versionText.c_str(), 8);
  char code[4];
  TrackCodeOf(rs, code);
  f.WriteBytes(code, 4);
  f.WriteInt(int32_t(std::time(nullptr)));
  f.WriteString(rs.trackName[0] ? rs.trackName : (g_trackWorld ? g_trackWorld->siteName : ""), 32);
  f.WriteByte(rs.configuration);
  f.WriteByte(rs.reversed);
  f.WriteByte(rs.weather);
  f.WriteByte(0);   // results come when the recording stops
  f.WriteInt(0);
  // Reserves the results and the skin list, so the state blocks can be written now and
  // WriteMprResults can come back to this space at the end.
  f.WriteZeros(size_t(kResultRecords) * kResultRecordBytes + size_t(kSkinListEntries) * 20);
}

// The fields must add up to 80 bytes, since records follow each other without a seek. Times are
// written times ten: 6543 becomes 65430.
void WriteResultRecord(DataFile& f, const ResultRow& r) {
  f.WriteTextNoColours(r.name, 24);
  f.WriteBytes(r.name + 24, 8);  // the number plate follows the name
  f.WriteBytes(r.carCode, 4);
  f.WriteString(r.userName, 24);
  f.WriteShort(r.laps);
  f.WriteShort(r.playerFlags);
  f.WriteByte(r.resultFlags);
  f.WriteByte(r.pitStops);
  f.WriteShort(r.penaltySeconds);
  f.WriteInt(int32_t(r.totalTime * 10));
  f.WriteInt(int32_t(r.bestLap * 10));
  f.WriteByte(0);
  f.WriteByte(r.startSlot);
  f.WriteByte(r.carBytes[0]);
  f.WriteByte(r.carBytes[1]);
}

// Writes the recording's next step: its packets in the order they acted, game packets and positions
// alike, so that playback keeps what came first first.
void WriteStep() {
  Recording& r = Rec();
  DataFile& f = r.file;
  const int32_t step = ++r.lastWritten;
  // Only the low 16 bits go into the file: step 65537 is stored as key 1. Playback compares keys
  // in the same 16 bits.
  const uint16_t key = uint16_t(step);
  int g = 0, p = 0;
  for (;;) {
    while (g < r.gameCount && r.game[g].step != step) ++g;
    while (p < r.positionCount && r.positions[p].step != step) ++p;
    const bool haveGame = g < r.gameCount, havePosition = p < r.positionCount;
    if (!haveGame && !havePosition) break;
    // Each stash is in arrival order: the earlier of the two heads goes first.
    if (haveGame && (!havePosition || r.game[g].sequence < r.positions[p].sequence)) {
      // With waiting game packets of sequence 4 and 9 and a position of sequence 6, the file gets
      // 4, 6, 9.
      const GamePacket& e = r.game[g++];
      f.WriteShort(key);
      f.WriteByte(e.type);
      f.WriteByte(e.connection);
      f.WriteShort(e.length);
      f.WriteBytes(e.data, size_t(e.length));
    } else {
      const PositionEntry& e = r.positions[p++];
      f.WriteShort(key);
      f.WriteByte(kMprPosition);
      f.WriteByte(e.connection);
      f.WriteBytes(e.packet, kMprPositionBytes);
    }
  }
  // The packets just written are dropped by moving the rest down in place. Their order must
  // survive, because the merge above relies on each stash being in arrival order.
  int kept = 0;
  for (int i = 0; i < r.gameCount; ++i)
    if (r.game[i].step != step) r.game[kept++] = r.game[i];
  r.gameCount = kept;
  kept = 0;
  for (int i = 0; i < r.positionCount; ++i)
    if (r.positions[i].step != step) r.positions[kept++] = r.positions[i];
  r.positionCount = kept;
}

// Everything before the present step is complete: nothing can act at an earlier step any more.
void WriteDueSteps() {
  // With the clock at 500 and 496 written last, this writes 497, 498 and 499. Step 500 stays open
  // for packets still to come.
  Recording& r = Rec();
  while (r.lastWritten < RaceClock() - 1) WriteStep();
}

// Due steps are written first, which usually makes room. Without an open file, or with a
// connection or length out of range, the packet is left out.
void StashGame(int type, int connection, int length, const void* data) {
  Recording& r = Rec();
  if (!r.open || connection < 0 || connection >= kMprConnections || length < 1 || length > kMprMaxPacket) return;
  WriteDueSteps();
  if (r.gameCount == kGameStash) {
    // A full stash forces steps out early, possibly the present one and later ones. Each stashed
    // step lies after lastWritten, so the loop reaches one that frees a place.
    AddDebugMessage("Warning : GamePStash is full", &MessageColours[kColError]);
    while (r.gameCount == kGameStash) WriteStep();
  }
  GamePacket& p = r.game[r.gameCount++];
  p.sequence = r.sequence++;
  // If the present step was already forced out, the packet moves to the first step not yet
  // written: with clock 500 and 500 written, it is recorded at 501. Steps in the file therefore
  // never go backwards.
  p.step = std::max(RaceClock(), r.lastWritten + 1);
  p.type = uint8_t(type);
  p.connection = uint8_t(connection);
  p.length = length;
  std::memcpy(p.data, data, size_t(length));
}

// Reads a packet header of the stream; false past its end.
bool ReadPacketHeader() {
  DataFile& f = g_play.file;
  g_play.nextKey = f.ReadShort() & 0xFFFF;
  g_play.nextType = f.ReadByte();
  g_play.nextParam = f.ReadByte();
  return !f.Failed();
}

struct MprHeader {
  int formatVersion = 0, joinedUnderWay = 0, maxGuests = 0, maxCars = 0, raceLengthCode = 0, aiSkill = 0, wind = 0,
      entrantCount = 0, configuration = 0, reversed = 0, weather = 0, resultCount = 0;
  uint32_t allowedCars = 0, hostOptions = 0;
  uint8_t infoBytes[16] = {};  // version text, track code, date
  char trackName[32] = {};
  int32_t length = 0;
};

bool ReadHeader(DataFile& f, MprHeader& h) {
  h.formatVersion = f.ReadByte();
  h.joinedUnderWay = f.ReadByte();
  h.maxGuests = f.ReadByte();
  h.maxCars = f.ReadByte();
  h.allowedCars = uint32_t(f.ReadInt());
  h.hostOptions = uint32_t(f.ReadInt());
  h.raceLengthCode = f.ReadByte();
  h.aiSkill = f.ReadByte();
  h.wind = f.ReadByte();
  h.entrantCount = f.ReadByte();
  f.ReadBytes(h.infoBytes, 16);
  f.ReadBytes(h.trackName, 32);
  // The name may fill all 32 bytes in a damaged file; the last one is forced to zero so that it
  // can be used as text.
  h.trackName[31] = 0;
  h.configuration = f.ReadByte();
  h.reversed = f.ReadByte();
  h.weather = f.ReadByte();
  h.resultCount = f.ReadByte();
  h.length = f.ReadInt();
  return !f.Failed();
}

// Opens the named file and reads its header: 0 ok, 6 it cannot be opened, 7 a format this program
// does not play (the message goes to why).
int OpenFile(const char* name, DataFile& f, MprHeader& h, const char** why) {
  *why = "Could not open file :";
  // At most 63 characters, which fits the 64 bytes of the playback's name with its terminator.
  if (!name || !IsPlainFileName(name, 63)) return 6;
  int version = 0;
  f.Close();
  if (!f.Load(nullptr, PathOf(name), kMprMagic, &version, kMprFileVersion)) return 6;
  if (!ReadHeader(f, h)) {
    *why = "Corrupted file";
    return 6;
  }
  if (h.formatVersion > kMprFormatVersion) {
    *why = "Replay was made with a later version";
    return 7;
  }
  // Either version being older is enough to refuse the file; a newer format was turned away above.
  if (h.formatVersion < kMprFormatVersion || version < kMprFileVersion) {
    *why = "Obsolete replay";
    return 7;
  }
  return 0;
}

// Setting the end type stops PlayKey from reading any more of the stream, so a broken file is not
// parsed further.
void EndPlaybackWith(const char* text) {
  ShowLightRed(text);
  WriteLogFormat("MPR : %s in %s", text, g_play.name);
  g_play.nextType = kMprEnd;
  g_play.nextKey = uint16_t(RaceClock());
}

// Skips or plays the packets of one time key; false when the stream is broken (playback then ends).
bool PlayKey(int key, bool execute) {
  DataFile& f = g_play.file;
  while (g_play.nextType != kMprEnd && g_play.nextKey == key) {
    const int type = g_play.nextType, connection = g_play.nextParam;
    if (type == kMprStepMessages || type == kMprCommand) {
      const int length = f.ReadShort() & 0xFFFF;
      // A command packet needs at least 4 bytes, as MprStashPacket demands when recording; step
      // messages need one.
      const int least = type == kMprCommand ? 4 : 1;
      // The length is checked against both the local buffer and the rest of the file before a byte
      // of the body is read.
      if (connection >= kMprConnections || length < least || length > kMprMaxPacket || !f.HasRoom(length, 1)) {
        if (execute) {
          EndPlaybackWith("Corrupted file");
          ReturnToSinglePlayer();
        }
        return false;
      }
      uint8_t data[kMprMaxPacket];
      f.ReadBytes(data, size_t(length));
      if (execute) {
        if (type == kMprStepMessages)
          ReplayStepMessages(connection, data, length);
        else
          ReplayCommandPacket(connection, data, length);
      }
    } else if (type == kMprPosition) {
      uint8_t packet[kMprPositionBytes];
      if (connection >= kMprConnections || !f.HasRoom(kMprPositionBytes, 1)) {
        if (execute) {
          EndPlaybackWith("Corrupted file");
          ReturnToSinglePlayer();
        }
        return false;
      }
      f.ReadBytes(packet, sizeof packet);
      if (execute) ReplayPosition(connection, packet);
    } else {
      // Without its length the rest of the stream cannot be found.
      if (execute) EndPlaybackWith("Unknown MPR packet type");
      return false;
    }
    // A sound stream closes with an end packet, so running out of data here means that the file
    // was cut short.
    if (!ReadPacketHeader()) {
      if (execute) EndPlaybackWith("Unexpected end of file");
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- Recording.

void MprStartRecording(int joinedUnderWay) {
  Recording& r = Rec();
  // Only one recording exists, and both share the temporary name. Stopping the old one first
  // completes its file before the new one replaces it.
  if (r.open) StopMprRecording();
  RaceState* rs = g_raceState;
  // A replay being played runs through the network's handlers too, and must not be recorded again.
  if (!rs || g_netSession.mprPlayback) return;
  r.gameCount = r.positionCount = 0;
  r.spaceLost = r.stashing = r.finished = false;
  MakeFolder(Folder());
  DataFile& f = r.file;
  if (!f.Create(nullptr, PathOf(kMprTempName), kMprMagic, kMprFileVersion)) {
    ShowLightRed("Could not create MPR file");
    return;
  }
  WriteHeader(f, *rs, joinedUnderWay);
  // Must be set before the session state is written, because MprWriteBlock drops blocks while the
  // recording is not open.
  r.open = true;
  WriteReplaySessionState();
  // The start step follows the last state block, and the packets follow it. StartMprPlayback reads
  // them in this order.
  f.WriteInt(rs->raceClock);
  if (f.Failed()) {
    f.Close();
    r.open = false;
    ShowLightRed("Could not create MPR file");
    return;
  }
  r.startClock = rs->raceClock;
  // WriteStep counts up before it writes, so the first step written is the start step itself.
  r.lastWritten = rs->raceClock - 1;
  r.entrantCount = rs->entrantCount;
  WriteLogFormat("MPR : recording from step %d", int(rs->raceClock));
}

bool IsMprRecording() { return g_rec && g_rec->open; }

// A block is its length in one byte, then the data. Hence the limit of 255; the minimum of 4 is
// also what playback accepts.
void MprWriteBlock(const void* data, int length) {
  Recording& r = Rec();
  if (!r.open || length < 4 || length > 255) return;
  r.file.WriteByte(length);
  r.file.WriteBytes(data, size_t(length));
}

void MprStashStepMessages(int connection, const void* data, int length) {
  Recording& r = Rec();
  if (!r.open) return;
  // Commands and positions are taken only from here on; those that arrive before the first step
  // messages are left out.
  r.stashing = true;
  StashGame(kMprStepMessages, connection, length, data);
}

void MprStashPacket(int connection, const void* data, int length) {
  if (!IsMprRecording() || !Rec().stashing || length < 4) return;
  StashGame(kMprCommand, connection, length, data);
}

void MprStashPosition(int32_t packetStep, int connection, const void* packet) {
  Recording& r = Rec();
  if (!r.open || !r.stashing || connection < 0 || connection >= kMprConnections) return;
  WriteDueSteps();
  const int32_t step = RaceClock();
  // Happens when a full game stash forced the present step out early. Game packets then move to
  // the next step, but a position is dropped.
  if (step <= r.lastWritten) {
    AddDebugMessage("Pos packet too late for MPR", &MessageColours[kColError]);
    return;
  }
  // Positions are dropped while the stash is full, without forcing steps out as StashGame does.
  // The flag keeps the message to one per shortage.
  if (r.positionCount == kPositionStash) {
    if (!r.spaceLost) ShowLightRed("MP Replay : Out of stash space");
    r.spaceLost = true;
    return;
  }
  if (r.spaceLost && r.positionCount < kStashRecovered) {
    ShowLightRed("MP Replay : Stash space recovered");
    r.spaceLost = false;
  }
  PositionEntry& p = r.positions[r.positionCount++];
  p.sequence = r.sequence++;
  p.step = step;
  p.connection = uint8_t(connection);
  std::memcpy(p.packet, packet, kMprPositionBytes);
  // The stamp becomes the race step the packet was made for, whatever the session clock was.
  p.packet[0] = uint8_t(packetStep);
  // Low byte first: step 1000 is stored as 232 and 3, since 3 times 256 plus 232 is 1000. Steps
  // above 65535 keep their low 16 bits.
  p.packet[1] = uint8_t(packetStep >> 8);
}

void WriteMprResults(DataFile& f, const RaceState& rs, int32_t length) {
  const int results = std::min<int>(rs.resultCount, kResultRecords);
  // Offset 72 is the configuration byte written by WriteHeader. The four bytes and the length end
  // at 80, so the result records follow without another seek; unused records stay zero.
  f.SeekWrite(72);
  f.WriteByte(rs.configuration);
  f.WriteByte(rs.reversed);
  f.WriteByte(rs.weather);
  f.WriteByte(results);
  f.WriteInt(length);
  for (int i = 0; i < results; ++i) WriteResultRecord(f, rs.results[i]);
  f.SeekWrite(kSkinListOffset);
  SkinListEntry list[kSkinListEntries];
  const int n = rs.BuildSkinList(list);
  for (int i = 0; i < n && i < kSkinListEntries; ++i) f.WriteString(list[i].name, 20);
}

// True only when a recording was open and has now been stopped, even if its file could not be
// closed whole; the finished flag tells that. While a replay is open or playing, this closes the
// replay instead and returns false.
bool StopMprRecording() {
  if (g_play.active || g_play.opened) {
    CloseMprReplay();
    return false;
  }
  if (!g_rec || !g_rec->open) return false;
  Recording& r = *g_rec;
  r.stashing = false;
  // Up to the present step: what acted at it is in too.
  while (r.gameCount > 0 || r.positionCount > 0 || r.lastWritten < RaceClock()) WriteStep();
  DataFile& f = r.file;
  r.length = r.lastWritten - r.startClock;
  // The end packet carries the key of the last step written, which is where MprPlaybackStep
  // reports the end of the replay.
  f.WriteShort(uint16_t(r.lastWritten));
  f.WriteByte(kMprEnd);
  f.WriteByte(0);
  // Comes after the end packet, because it seeks back into the reserved part of the header. The
  // other values are kept for MakeMprName, since the race may be gone when the file is named.
  if (const RaceState* rs = g_raceState) {
    WriteMprResults(f, *rs, r.length);
    char code[4];
    TrackCodeOf(*rs, code);
    std::memcpy(r.trackCode, code, 4);
    r.trackCode[4] = 0;
    r.qualifying = g_racePhase == kPhaseQualifying;
    r.qualifyingMinutes = rs->qualifyingMinutes;
    r.raceLengthCode = rs->raceLengthCode;
    // Entrants of computers that left are gone from the race by now.
    r.entrantCount = std::max<int>(r.entrantCount, rs->entrantCount);
    r.resultCount = rs->resultCount;
  }
  r.open = false;
  // Only a file closed without error can be saved under a name later.
  r.finished = f.Close();
  if (!r.finished) ShowLightRed("Could not create MPR file");
  WriteLogFormat("MPR : recorded %d steps", int(r.length));
  return true;
}

// ---- Names and saving.

void MakeMprName(char* name, int size) {
  const Recording& r = Rec();
  char out[96];
  const char* code = r.trackCode;
  // Codes above 190 stand for hours and the others for laps, so at most one of the two is above
  // zero. If both are zero, the name has only the track code and the number of entrants.
  const int hours = r.raceLengthCode > 190 ? HoursFromLengthCode(r.raceLengthCode) : 0,
            laps = r.raceLengthCode <= 190 ? LapsFromLengthCode(r.raceLengthCode) : 0;
  // A qualifying session of 10 minutes with track code AB1, 12 entrants and 9 results is named
  // "AB1_qual_10M_12R_9Q".
  if (r.qualifying)
    std::snprintf(out, sizeof out, "%s_qual_%dM_%dR_%dQ", code, r.qualifyingMinutes, r.entrantCount, r.resultCount);
  else if (hours > 0)
    std::snprintf(out, sizeof out, "%s_race_%dH_%dR_%dF", code, hours, r.entrantCount, r.resultCount);
  else if (laps > 0)
    std::snprintf(out, sizeof out, "%s_race_%dL_%dR_%dF", code, laps, r.entrantCount, r.resultCount);
  else
    std::snprintf(out, sizeof out, "%s_%dR", code, r.entrantCount);
  CopyText(name, out, size);
}

bool SaveMprReplay(const char* name, bool overwrite, char* savedName, int size) {
  Recording& r = Rec();
  if (!r.finished) {
    AddMessagePair(TranslateMessageText("Could not rename MPR -"), TranslateMessageText("Not found"),
                   &MessageColours[kColError]);
    return false;
  }
  char saved[64];
  // When the naming fails, the finished flag stays set, so the same recording can be saved again
  // under another name.
  if (!NameFinishedReplay(PathOf(kMprTempName).c_str(), Folder().c_str(), "mpr", name, overwrite,
                          "Could not rename MPR -", saved, sizeof saved))
    return false;
  // The temporary file has its final name now, so a second save has to be refused.
  r.finished = false;
  AddMessagePair(TranslateMessageText("Saved MP replay -"), saved, &kLightYellow);
  if (savedName && size > 0) CopyText(savedName, saved, size);
  return true;
}

bool SaveMprRecordingAutomatically() {
  if (!g_rec || !g_rec->finished) return false;
  char name[64];
  MakeMprName(name, sizeof name);
  // Does not overwrite: an existing file of the same name is kept.
  return SaveMprReplay(name, false);
}

// ---- Reading.

int ReadMprInfo(const char* name, ReplayInfo* info) {
  std::memset(info, 0, sizeof *info);
  // A file of its own, so a replay can be listed while another one is open or playing.
  DataFile f;
  MprHeader h;
  const char* why = nullptr;
  info->result = OpenFile(name, f, h, &why);
  if (info->result != 0) return info->result;
  std::memcpy(info->trackName, h.trackName, 32);
  // Copies 16 bytes from the version text onwards, so the fields for text, track code and date
  // must stay next to each other in ReplayInfo in this order.
  std::memcpy(info->versionText, h.infoBytes, 16);  // version text, track code and date in a row
  info->weather = uint8_t(h.weather);
  info->configuration = uint8_t(h.configuration);
  info->reversed = uint8_t(h.reversed);
  info->raceLengthCode = uint8_t(h.raceLengthCode);
  info->wind = uint8_t(h.wind);
  info->entrantCount = uint8_t(h.entrantCount);
  info->spare2 = uint8_t(h.resultCount);
  info->length = h.length;
  return 0;
}

int OpenMprReplay(Screen* screen, const char* name) {
  if (g_trackWorld && g_trackWorld->IsLoading()) {
    ShowMessage(screen, TranslateMessageText("Still loading track"));
    return 0;
  }
  CloseMprReplay();
  MprHeader h;
  const char* why = nullptr;
  if (OpenFile(name, g_play.file, h, &why) != 0) {
    AddMessagePair(TranslateMessageText(why), name ? name : "", &MessageColours[kColError]);
    g_play.file.Close();
    return 0;
  }
  RememberReplay(1, name);
  g_play.joinedUnderWay = h.joinedUnderWay;
  // Limits out of range in the file leave the present settings as they are.
  if (h.maxGuests >= 2 && h.maxGuests <= kMprConnections) g_maxConns = h.maxGuests;
  if (h.maxCars >= 1 && h.maxCars <= kMaxEntrants) g_carsInRace = h.maxCars;
  g_mpRules = int(h.allowedCars);
  g_netSession.hostOptions = h.hostOptions;
  auto rs = std::make_unique<RaceState>();
  CopyText(rs->trackName, h.trackName, sizeof rs->trackName);
  rs->configuration = uint8_t(h.configuration);
  rs->reversed = uint8_t(h.reversed);
  rs->weather = uint8_t(h.weather);
  g_play.length = h.length;
  // The track code starts after the 8 bytes of version text; its first two characters are passed
  // with the full track name.
  const char code[2] = {char(h.infoBytes[8]), char(h.infoBytes[9])};
  if (PrepareReplayTrack(code, h.trackName, h.configuration, h.reversed, h.weather) < 0 || !g_trackWorld ||
      g_trackWorld->IsLoading()) {
    AddMessagePair(TranslateMessageText("Could not open file :"), h.trackName, &MessageColours[kColError]);
    g_play.file.Close();
    return 0;
  }
  // The session state blocks bring these.
  rs->startDelay = rs->aiSkill = rs->qualifyingMinutes = rs->raceLengthCode = rs->wind = 0;
  CopyText(g_play.name, name, sizeof g_play.name);
  g_play.race = std::move(rs);
  // Opened but not yet active: the steps are played only after StartMprPlayback has read the state
  // blocks.
  g_play.opened = true;
  return 1;
}

int StartMprPlayback(Screen* owner, int kind) {
  if (!g_play.opened || !g_play.race) return 0;
  DataFile& f = g_play.file;
  // The stream of blocks starts after the header, results and skin list.
  const size_t toBlocks = kBlocksOffset - kResultsOffset;
  if (!f.HasRoom(int64_t(toBlocks), 1)) {
    EndPlaybackWith("Corrupted file");
    CloseMprReplay();
    return 0;
  }
  uint8_t skip[256];
  for (size_t left = toBlocks; left > 0;) {
    const size_t n = std::min(left, sizeof skip);
    f.ReadBytes(skip, n);
    left -= n;
  }
  // A running session goes on with the replay's race (played again from its start).
  GameSession* s = g_gameSession;
  // Ownership of the race leaves the playback here, so starting again needs OpenMprReplay first.
  ReplaceSessionRace(g_play.race.release());
  BeginReplaySession();
  g_netSession.mprPlayback = 1;
  bool complete = false;
  // Reads length-prefixed blocks until one is reported as the last. A bad length or the end of the
  // file before that counts as corruption.
  for (;;) {
    const int length = f.ReadByte();
    if (f.Failed() || length < 4 || length > 255 || !f.HasRoom(length, 1)) break;
    uint8_t block[256];
    f.ReadBytes(block, size_t(length));
    if (ApplyReplayStateBlock(block, length)) {
      complete = true;
      break;
    }
  }
  if (!complete) {
    ShowLightRed("Corrupted file");
    CloseMprReplay();
    return 0;
  }
  RaceState* rs = g_raceState;
  g_play.startClock = f.ReadInt();
  if (f.Failed() || g_play.startClock < 0 || !ReadPacketHeader()) {
    ShowLightRed("Corrupted file");
    CloseMprReplay();
    return 0;
  }
  // ReadPacketHeader has moved 4 bytes past the start of the first packet.
  g_play.streamStart = f.ReadPosition() - 4;
  // The race must begin at the recorded step, or its clock would not match the keys of the
  // packets.
  rs->raceClock = g_play.startClock;
  rs->qualifyingMinutes = uint8_t(g_netSession.qualifyingMinutes);
  rs->raceLengthCode = uint8_t(g_netSession.raceLengthCode);
  rs->wind = uint8_t(g_netSession.wind);
  // Set before measuring, because MeasureMprReplay returns 0 for a replay that is not active.
  g_play.active = true;
  g_paused = 0;
  MeasureMprReplay();
  WriteLogFormat("MPR : playing %s from step %d", g_play.name, int(g_play.startClock));
  if (s) {
    s->StartCars(g_play.joinedUnderWay);
    return 1;
  }
  if (!GameSession::Create(owner, kind, g_play.joinedUnderWay)) {
    CloseMprReplay();
    return 0;
  }
  return 1;
}

bool PlayMprReplayOn(Screen* owner, const char* name, int kind) {
  return OpenMprReplay(owner, name) && StartMprPlayback(owner, kind);
}

bool MprPlaying() { return g_play.active; }

const char* PlayingMprName() { return g_play.active ? g_play.name : ""; }

// Returns 1 when there is nothing more to play: no active replay, a broken stream, or the end
// packet at this very key. The key is cut to 16 bits, so callers can pass the full race step.
int MprPlaybackStep(int key, bool execute) {
  if (!g_play.active) return 1;
  if (!PlayKey(key & 0xFFFF, execute)) return 1;
  if (execute) FinishReplayStep();
  return g_play.nextType == kMprEnd && g_play.nextKey == (key & 0xFFFF) ? 1 : 0;
}

int PlayMprStep() { return MprPlaybackStep(RaceClock(), true); }

namespace {

// The steps from the packet read ahead (at time key `key`) to the end packet, every packet read and
// checked but not played; -1 when the stream is broken.
int32_t MeasureStream(int key) {
  int32_t steps = 0;
  while (g_play.nextType != kMprEnd) {
    if (!PlayKey(key, false)) return -1;
    if (g_play.nextType == kMprEnd) break;
    // Taking the difference in 16 bits carries it over the wrap: from key 65530 to key 4 is 10
    // steps. Two packets in a row must lie less than 65536 steps apart.
    steps += (g_play.nextKey - key) & 0xFFFF;
    key = g_play.nextKey;
  }
  // Adds the stretch from the last packet's key to the end packet, during which nothing was
  // recorded.
  return steps + ((g_play.nextKey - key) & 0xFFFF);
}

}  // namespace

int32_t MeasureMprReplay() {
  if (!g_play.active) return 0;
  DataFile& f = g_play.file;
  // Measuring runs through the whole stream, so the place of the packet read ahead is kept;
  // seeking there and reading its header again restores the playback as it was.
  const size_t kept = f.ReadPosition() - 4;
  const int32_t steps = MeasureStream(g_play.startClock & 0xFFFF);
  f.SeekRead(kept);
  ReadPacketHeader();
  // A broken stream keeps the length from the file's header.
  if (steps >= 0) g_play.length = steps;
  return g_play.length;
}

bool ScanMprReplay(const char* name, int32_t* length) {
  if (length) *length = 0;
  // The scan borrows the playback's file and read-ahead fields, which would upset a replay that is
  // open or playing.
  if (g_play.active || g_play.opened) return false;
  MprHeader h;
  const char* why = nullptr;
  DataFile& f = g_play.file;
  bool ok = OpenFile(name, f, h, &why) == 0 && f.HasRoom(int64_t(kBlocksOffset - kResultsOffset), 1);
  uint8_t block[256];
  for (size_t left = kBlocksOffset - kResultsOffset; ok && left > 0;) {
    const size_t n = std::min(left, sizeof block);
    f.ReadBytes(block, n);
    left -= n;
  }
  bool complete = false;
  while (ok && !complete) {
    const int size = f.ReadByte();
    ok = !f.Failed() && size >= 4 && size <= 255 && f.HasRoom(size, 1);
    if (ok) f.ReadBytes(block, size_t(size));
    // The state blocks are read but not applied here, so the last one is recognised by its first
    // byte, 19.
    complete = ok && block[0] == 19;
  }
  const int32_t start = ok ? f.ReadInt() : 0;
  ok = ok && start >= 0 && ReadPacketHeader();
  const int32_t steps = ok ? MeasureStream(start & 0xFFFF) : -1;
  f.Close();
  // Clears the header the scan left read ahead, so no packet seems to be waiting.
  g_play.nextType = kMprEnd;
  if (steps < 0) return false;
  if (length) *length = steps;
  return true;
}

void GetMprReplayRange(int32_t* firstStep, int32_t* length) {
  *firstStep = g_play.startClock;
  *length = g_play.length;
}

void CloseMprReplay() {
  // Kept because the flags are cleared before the session is told. By the time EndReplaySession
  // runs, the playback already counts as closed, so a StopMprRecording from there would not come
  // back to this function.
  const bool wasActive = g_play.active;
  if (wasActive) WriteLogFormat("MPR : end of %s at step %d", g_play.name, int(RaceClock()));
  g_play.file.Close();
  g_play.race.reset();
  g_play.opened = g_play.active = false;
  g_play.nextType = kMprEnd;
  if (wasActive) EndReplaySession();
}

}  // namespace kvz
