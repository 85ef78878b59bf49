// Single-player replays: the recording written while the session runs, finished and named when it
// ends, and the playback that feeds the recorded controls and messages into a fresh race state.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cartable.h"
#include "core/crc32.h"
#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/program.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/car_sound.h"
#include "race/entrant_record.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "render/colour.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "vehicle/car.h"
#include "world/layout.h"
#include "world/world.h"

namespace kvz {
namespace {

constexpr char kSprMagic[] = "KVZSPR";
// Written into new files; OpenSpr and ReadSprInfo also take 250.
constexpr int kSprFileVersion = 251;
constexpr char kSprFolder[] = "data/spr";
// There is one temporary file, so a new recording takes the place of a finished one that was not
// saved under a name.
constexpr char kSprTempPath[] = "data/spr/temp_spr.spr";
constexpr int kSkinNames = 48;
constexpr int kSkinNameBytes = 20;

// Each packet starts with four bytes: a 16-bit time key, the type and a parameter. Commands and
// messages follow with as many bytes as the parameter says, a checksum with four, controls with
// four per record, and the end with none.
enum PacketType : int { kPacketCommand = 250, kPacketMessage = 251, kPacketChecksum = 252, kPacketControls = 254, kPacketEnd = 255 };

const ColourBytes kLightRed{250, 140, 120, 0};
const ColourBytes kLightYellow{255, 255, 160, 0};

// What the summary at offset 64 holds.
struct SprSummary {
  // In the file these fields take 128 bytes: two names of 32, four single bytes, two flag bytes,
  // lap and count, four times of 4, options, length and a last name of 32.
  char driverName[32] = {};
  char carName[32] = {};
  int configuration = 0, reversed = 0, weather = 0, entrantCount = 0;
  uint16_t playerFlags = 0;
  BestHotLap lapBlock{};
  uint32_t hostOptions = 0;
  int32_t length = 0;
  char connectionName[32] = {};
};

// The fields before the summary take 56 bytes. With the 8 bytes of magic and version in front,
// that puts the summary at 64, the offset FinishSprRecording seeks to.
struct SprHeader {
  int formatVersion = 0, maxCars = 0, startDelay = 0, qualifyingMinutes = 0, raceLengthCode = 0, aiSkill = 0,
      wind = 0, hotLapping = 0;
  char versionText[8] = {};
  char trackCode[4] = {};
  uint8_t hotLapBytes[4] = {};
  char trackName[32] = {};
  SprSummary summary;
  std::vector<LayoutObject> layout;  // placed when the replay's track is ready
};

// Goes from open to finished, and leaves finished when SaveSprReplay has renamed the file. The
// name parts are copied here because the race may be gone by the time the file is named.
struct Recording {
  DataFile file;
  bool open = false;
  bool finished = false;  // the temporary file holds a finished recording not yet named
  int32_t startClock = 0;
  // Count and ids are those of the start. The finishing pass writes the records again in this
  // order, whatever has joined or left since.
  int entrantCount = 0;
  uint8_t entrantIds[kMaxEntrants] = {};
  // For the automatic name.
  char driverName[32] = {};
  char trackCode[5] = {};
  char carName[32] = {};
  char statusText[32] = {};
  int32_t bestHotLap = 0;
  int hotLapping = 0;
};
Recording g_rec;

struct Playback {
  DataFile file;
  bool active = false;
  bool outOfSync = false;
  // The header of the next packet is read ahead and waits here until the race clock reaches its
  // key.
  int nextKey = 0, nextType = kPacketEnd, nextParam = 0;
  int formatVersion = kSprFormatVersion;
  int32_t firstStep = 0, length = 0;
  BestHotLap recordedBest{};
  char name[64] = {};
};
Playback g_play;

// Lowered while an older replay plays: no recording is made then.
int g_currentFormat = kSprFormatVersion;

void ShowLightRed(const char* text) { AddColourMessage(TranslateMessageText(text), &kLightRed); }

// A refusal: the message, and in the hot-lap check mode the exit code at once.
void Refuse(const char* text, int exitCode, const char* detail = nullptr) {
  if (detail)
    AddMessagePair(TranslateMessageText(text), detail, &MessageColours[kColError]);
  else
    AddColourMessage(TranslateMessageText(text), &MessageColours[kColError]);
  WriteLogFormat("SPR : %s %s", text, detail ? detail : "");
  if (g_programMode == kModeReplayCheck) QuitWithExitCode(exitCode);
}

// The low 16 bits of the race clock, less the offset. The key wraps every 65536 steps: clock 65540
// gives 4, and clock 65537 with offset 2 gives 65535.
uint16_t TimeKey(int32_t offset = 0) { return uint16_t((g_raceState ? g_raceState->raceClock : 0) - offset); }

// Fills exactly four bytes: two from the site name, the last digit of the configuration, and R or
// 0. A reversed track leaves no closing zero, so the code must be copied by length.
void TrackCodeOf(const RaceState& rs, char code[4]) {
  const char* site = rs.trackName[0] ? rs.trackName : (g_trackWorld ? g_trackWorld->siteName : "");
  MakeTrackCode(site, code);
  code[2] = char('0' + (rs.configuration % 10));
  code[3] = rs.reversed ? 'R' : 0;
}

// With several local drivers the last in entrant order counts. Null when there is none, as in a
// race of AI cars alone.
const RaceEntry* LastLocalHuman(const RaceState& rs) {
  const RaceEntry* found = nullptr;
  for (int i = 0; i < rs.entrantCount; ++i)
    if (rs.entrants[i].driver.playerType == kLocalHuman) found = &rs.entrants[i];
  return found;
}

// What the automatic name is made of: the last local human driver, the track, the car and how the
// driver did, as the race stands now.
void TakeNameParts(const RaceState* rs) {
  // Cleared first, so that a race without a local driver does not take over the names of the
  // recording before.
  g_rec.driverName[0] = g_rec.carName[0] = g_rec.statusText[0] = 0;
  g_rec.bestHotLap = 0;
  g_rec.hotLapping = rs && rs->hotLapping;
  if (!rs) return;
  if (const RaceEntry* driver = LastLocalHuman(*rs)) {
    StripColourCodes(g_rec.driverName, driver->driver.name, 32, 0);
    g_rec.driverName[31] = 0;
    CopyText(g_rec.carName, driver->choice.carName, sizeof g_rec.carName);
    const BestHotLap& lap = rs->bestHotLap;
    // The last of the times is the whole lap, the one CheckReplayHotLap compares too. A count
    // outside 1 to 4 would read past the array and is passed over.
    if (rs->hotLapping && lap.timeCount > 0 && lap.timeCount <= 4) g_rec.bestHotLap = lap.times[lap.timeCount - 1];
    if (driver->car) CopyText(g_rec.statusText, driver->car->statusText, sizeof g_rec.statusText);
  }
  char code[4];
  TrackCodeOf(*rs, code);
  std::memcpy(g_rec.trackCode, code, 4);
  g_rec.trackCode[4] = 0;
}

// Hundredths as minutes, seconds, hundredths, 0.
void WriteLapTime(DataFile& f, int32_t t) {
  // Negative times are stored as 0. 8345 becomes the bytes 1, 23 and 45, which ReadLapTime puts
  // together again as 6000 + 2300 + 45.
  if (t < 0) t = 0;
  f.WriteByte(t / 6000);
  f.WriteByte(t % 6000 / 100);
  f.WriteByte(t % 100);
  f.WriteByte(0);
}

int32_t ReadLapTime(DataFile& f) {
  const int minutes = f.ReadByte(), seconds = f.ReadByte(), hundredths = f.ReadByte();
  f.ReadByte();
  return hundredths + seconds * 100 + minutes * 6000;
}

// Looks for the last nonzero time and does not go by timeCount. The result goes into the file key,
// so writer and reader must both get it in this way.
int32_t LastTime(const BestHotLap& b) {
  for (int i = 3; i >= 0; --i)
    if (b.times[i]) return b.times[i];
  return 0;
}

// Put together byte by byte, so the result depends neither on the machine's byte order nor on how
// p is aligned.
uint32_t LeWord(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

// Mixes the first 16 bytes of the driver's name with four values that a reader gets from the file
// itself. A change to the name, flags, last time, random value or file length gives another key,
// and the setups no longer decipher.
void MakeFileKey(const SprSummary& s, uint32_t random, uint32_t fileLength, uint32_t key[4]) {
  const uint32_t mix[4] = {random, s.playerFlags, uint32_t(LastTime(s.lapBlock)), fileLength};
  for (int i = 0; i < 4; ++i) key[i] = LeWord(s.driverName + 4 * i) ^ mix[i];
}

// Lets an outside checker see that the replay and the program that made it are untouched.
uint32_t HotLapCheckValue(const uint32_t key[4], const char* carName) {
  // carName must have a full 32 bytes, as those after its closing zero are counted too. OpenSpr
  // reads past this value without comparing it.
  uint32_t c = 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) c = Crc32AddInt(c, key[i]);
  c = Crc32AddBytes(c, carName, 32);
  return Crc32AddByte(c, 1);
}

// Writes 48 names of 20 bytes, 960 in all, with empty names after the last skin. The fixed size
// lets the finishing pass write over the first list exactly. Names beyond 48 are left out.
void WriteSkinList(DataFile& f, const RaceState& rs) {
  SkinListEntry list[kSkinListEntries];
  const int n = rs.BuildSkinList(list);
  for (int i = 0; i < kSkinNames; ++i) f.WriteString(i < n ? list[i].name : "", kSkinNameBytes);
}

// Takes 12 bytes per entrant, the figure OpenSpr uses when it checks for room.
void WriteStartPositions(DataFile& f, const RaceState& rs, int count) {
  for (int i = 0; i < count; ++i) {
    const FixedVec3& p = rs.startPositions[i];
    f.WriteInt(p.x);
    f.WriteInt(p.y);
    f.WriteInt(p.z);
  }
}

// The summary at offset 64 and the key it gives.
void WriteSummary(DataFile& f, const SprSummary& s) {
  // Order and widths must match ReadHeader and add up to the 128 bytes StartSprRecording left
  // free. One byte more would run into the random value behind it.
  f.WriteBytes(s.driverName, 32);
  f.WriteString(s.carName, 32);
  f.WriteByte(s.configuration);
  f.WriteByte(s.reversed);
  f.WriteByte(s.weather);
  f.WriteByte(s.entrantCount);
  f.WriteShort(s.playerFlags);
  f.WriteByte(s.lapBlock.lap);
  f.WriteByte(s.lapBlock.timeCount);
  for (int32_t t : s.lapBlock.times) WriteLapTime(f, t);
  f.WriteInt(int32_t(s.hostOptions));
  f.WriteInt(s.length);
  f.WriteBytes(s.connectionName, 32);
}

// Failure is looked at once, after all fields are read, so nothing in h may be used when this
// returns false.
bool ReadHeader(DataFile& f, SprHeader& h) {
  h.formatVersion = f.ReadByte();
  h.maxCars = f.ReadByte();
  h.startDelay = f.ReadByte();
  h.qualifyingMinutes = f.ReadByte();
  h.raceLengthCode = f.ReadByte();
  h.aiSkill = f.ReadByte();
  h.wind = f.ReadByte();
  h.hotLapping = f.ReadByte();
  f.ReadBytes(h.versionText, 8);
  f.ReadBytes(h.trackCode, 4);
  f.ReadBytes(h.hotLapBytes, 4);
  f.ReadBytes(h.trackName, 32);
  // The file may fill all 32 bytes, so the end is set here before the name is used as text.
  h.trackName[31] = 0;
  SprSummary& s = h.summary;
  // Kept as read, because the first 16 bytes go into the file key as they stand.
  f.ReadBytes(s.driverName, 32);
  f.ReadBytes(s.carName, 32);
  s.carName[31] = 0;
  s.configuration = f.ReadByte();
  s.reversed = f.ReadByte();
  s.weather = f.ReadByte();
  s.entrantCount = f.ReadByte();
  s.playerFlags = uint16_t(f.ReadShort());
  s.lapBlock.lap = f.ReadByte();
  s.lapBlock.timeCount = f.ReadByte();
  for (int32_t& t : s.lapBlock.times) t = ReadLapTime(f);
  s.hostOptions = uint32_t(f.ReadInt());
  s.length = f.ReadInt();
  f.ReadBytes(s.connectionName, 32);
  return !f.Failed();
}

bool ReadNextPacketHeader() {
  DataFile& f = g_play.file;
  // The mask makes the key unsigned, so that it can equal what TimeKey gives above 32767.
  g_play.nextKey = f.ReadShort() & 0xFFFF;
  g_play.nextType = f.ReadByte();
  g_play.nextParam = f.ReadByte();
  return !f.Failed();
}

void EndPlaybackWith(const char* text) {
  ShowLightRed(text);
  // Puts an end packet for the present step in place of the unreadable rest. If PlaySprStep is
  // asked again in this step it answers 1 and reads nothing more.
  g_play.nextType = kPacketEnd;
  g_play.nextKey = TimeKey();
}

// One control packet: every record names a word below 18 and the first holds the count.
bool PlayControls(RaceState& rs, int entrant) {
  DataFile& f = g_play.file;
  Car* car = entrant < rs.entrantCount ? rs.entrants[entrant].car : nullptr;
  const int count = f.ReadByte();
  // The packet has four bytes per record and the count is one of them, so 3 records leave 3 * 4 -
  // 1 = 11 bytes to come.
  if (!car || count < 1 || count > kControlInputWords || !f.HasRoom(count * 4 - 1, 1)) return false;
  for (int r = 0; r < count; ++r) {
    // Later records carry 0 where the first has the count. Another value means the stream is out
    // of step.
    if (r > 0 && f.ReadByte() != 0) return false;
    const int word = f.ReadByte();
    const int value = f.ReadShort() & 0xFFFF;
    // Checked before the word is used as an index. Words set by earlier records stay set, but the
    // caller ends the playback.
    if (word >= kControlInputWords) return false;
    car->controls[word] = uint16_t(value);
  }
  return !f.Failed();
}

}  // namespace

// ---- Recording.

void StartSprRecording() {
  // A recording still open is ended properly, yet its file is then written anew. To keep it, it
  // must be saved before this call.
  if (g_rec.open) FinishSprRecording();
  RaceState* rs = g_raceState;
  if (!rs || g_currentFormat != kSprFormatVersion) return;
  g_rec.finished = false;
  MakeFolder(kSprFolder);
  DataFile& f = g_rec.file;
  if (!f.Create(nullptr, kSprTempPath, kSprMagic, kSprFileVersion)) {
    ShowLightRed("Could not create SPR file");
    return;
  }
  const int n = rs->entrantCount;
  f.WriteByte(kSprFormatVersion);
  f.WriteByte(g_carsInRace);
  f.WriteByte(rs->startDelay);
  // Written as 0 outside qualifying, since playback takes a nonzero value here as the qualifying
  // phase.
  f.WriteByte(g_racePhase == kPhaseQualifying ? rs->qualifyingMinutes : 0);
  f.WriteByte(rs->raceLengthCode);
  f.WriteByte(rs->aiSkill);
  f.WriteByte(rs->wind);
  f.WriteByte(rs->hotLapping);
  f.WriteString(g_versionText.c_str(), 8);
  char code[4];
  TrackCodeOf(*rs, code);
  f.WriteBytes(code, 4);
  uint8_t hotLapBytes[4] = {};
  if (rs->hotLapping && n > 0) {
    hotLapBytes[0] = rs->entrants[0].choice.setup.ballast;
    hotLapBytes[1] = rs->entrants[0].choice.setup.restriction;
  }
  f.WriteBytes(hotLapBytes, 4);
  f.WriteString(rs->trackName[0] ? rs->trackName : (g_trackWorld ? g_trackWorld->siteName : ""), 32);
  // These 136 bytes reach from offset 64 to 200, where the entrant block starts. They cannot be
  // filled yet, as the summary depends on how the session ends and the key on the file's length.
  f.WriteZeros(128 + 8);  // summary, random value and check value come when finished
  // The entrant block in its starting form.
  WriteSkinList(f, *rs);
  f.WriteInt(0);
  f.WriteInt(rs->worldRandom);
  WriteStartPositions(f, *rs, n);
  const uint32_t noKey[4] = {};
  for (int i = 0; i < n; ++i) {
    WriteEntrantRecord(rs->entrants[i], f, 2, noKey);
    // Kept in the order of the records, so the finishing pass can find each entrant by id and
    // write it to its old place.
    g_rec.entrantIds[i] = rs->entrants[i].driver.entrantId;
  }
  WriteLayoutBody(f, false);
  // One check covers all the writes above. The file is given up before open is raised, so no
  // packets go into an incomplete one.
  if (f.Failed()) {
    f.Close();
    ShowLightRed("Could not create SPR file");
    return;
  }
  g_rec.open = true;
  // The length in the summary is counted from this clock value.
  g_rec.startClock = rs->raceClock;
  g_rec.entrantCount = n;
}

bool IsSprRecording() { return g_rec.open; }

// pairs holds word and value in turn. Two records, {3, 500, 7, 0}, give a body of 2, 3, 500, then
// 0, 7, 0, with 500 and the last 0 as 16-bit values. A count outside 1 to kControlInputWords is
// dropped without a message.
void RecordSprControls(int entrant, const uint16_t* pairs, int count) {
  if (!g_rec.open || count < 1 || count > kControlInputWords) return;
  DataFile& f = g_rec.file;
  f.WriteShort(TimeKey());
  f.WriteByte(kPacketControls);
  f.WriteByte(entrant);
  for (int r = 0; r < count; ++r) {
    f.WriteByte(r == 0 ? count : 0);
    f.WriteByte(pairs[2 * r]);
    f.WriteShort(pairs[2 * r + 1]);
  }
}

// Playback compares this with the race's PositionChecksum when its clock reaches the same key, so
// it must be recorded at the same point of the step.
void RecordSprChecksum(uint32_t checksum) {
  if (!g_rec.open) return;
  DataFile& f = g_rec.file;
  f.WriteShort(TimeKey());
  f.WriteByte(kPacketChecksum);
  f.WriteByte(0);
  f.WriteInt(int32_t(checksum));
}

// timeOffset sets the key back by that many steps. Keys have to follow the order in which the
// steps play, because PlaySprStep waits for an equal key and passes over none. The length goes
// into one byte, hence the limit of 255.
void RecordSprMessage(const void* data, int length, int timeOffset) {
  if (!g_rec.open || !data || length < 1 || length > 255) return;
  DataFile& f = g_rec.file;
  f.WriteShort(TimeKey(timeOffset));
  f.WriteByte(kPacketMessage);
  f.WriteByte(length);
  f.WriteBytes(data, size_t(length));
}

// Takes up to 255 bytes, like a message. Playback reads past these packets without acting on them.
void RecordSprCommand(const void* packet, int length) {
  if (!g_rec.open || !packet || length < 1 || length > 255) return;
  DataFile& f = g_rec.file;
  f.WriteShort(TimeKey());
  f.WriteByte(kPacketCommand);
  f.WriteByte(length);
  f.WriteBytes(packet, size_t(length));
}

// The recording's copy stands in for the message while it is played back.
bool QueueGameMessageRecorded(const void* data, int length, int flags) {
  if (g_gameMode == kModeSprPlayback) return true;
  // flags is handed on as the time offset of the recorded message. Without an open recording
  // nothing is written, and the message is still queued.
  RecordSprMessage(data, length, flags);
  return QueueGameMessage(data, length);
}

// Adds the end packet, fixes the file length, makes the key from it, then goes back to fill in the
// summary and write the entrant block again. Returns true for an open recording even if closing
// failed; g_rec.finished tells whether the file can be saved.
bool FinishSprRecording() {
  if (!g_rec.open) return false;
  RaceState* rs = g_raceState;
  DataFile& f = g_rec.file;
  f.WriteShort(TimeKey());
  f.WriteByte(kPacketEnd);
  f.WriteByte(0);
  // Taken before seeking back. The later writes go over existing bytes, so this stays the length
  // from which OpenSpr works out the same key.
  const uint32_t fileLength = uint32_t(f.WritePosition());

  SprSummary s;
  s.entrantCount = g_rec.entrantCount;
  s.length = rs ? rs->raceClock - g_rec.startClock : 0;
  s.hostOptions = g_netSession.hostOptions;
  std::memcpy(s.connectionName, PlayerDriverName(0), 32);
  const RaceEntry* driver = rs ? LastLocalHuman(*rs) : nullptr;
  if (rs) {
    s.configuration = rs->configuration;
    s.reversed = rs->reversed;
    s.weather = rs->weather;
  }
  if (driver) {
    StripColourCodes(s.driverName, driver->driver.name, 32, 0);
    s.driverName[31] = 0;
    std::memcpy(s.carName, driver->choice.carName, 32);
    s.playerFlags = driver->driver.playerFlags;
    // A hot-lapping session stores the whole best lap. Any other stores the driver's best lap time
    // as a single entry, or nothing when there is none.
    if (rs->hotLapping) {
      s.lapBlock = rs->bestHotLap;
    } else if (driver->car && driver->car->bestLapTime > 0) {
      s.lapBlock.timeCount = 1;
      s.lapBlock.times[0] = driver->car->bestLapTime;
    }
  }
  // Done while the race is still there; MakeSprName later works from these copies.
  TakeNameParts(rs);

  // One step of the shared 16-bit generator: a state of 3 gives 16. The number is stored in the
  // file because the key needs it.
  g_randomState = (g_randomState * 5 + 1) & 0xFFFF;
  const uint32_t random = uint32_t(g_randomState);
  uint32_t key[4];
  MakeFileKey(s, random, fileLength, key);

  f.SeekWrite(64);
  WriteSummary(f, s);
  f.WriteInt(int32_t(random));
  f.WriteInt(int32_t(HotLapCheckValue(key, s.carName)));
  // The entrant block again, its setups now enciphered with the file's key.
  if (rs) {
    // Each part must have the size it had at the start, or the layout and packets behind the block
    // would be overwritten or no longer line up.
    WriteSkinList(f, *rs);
    f.WriteInt(0);
    f.WriteInt(rs->worldRandom);
    WriteStartPositions(f, *rs, g_rec.entrantCount);
    for (int i = 0; i < g_rec.entrantCount; ++i) {
      // Found by id and not by index, as entrants may have changed places or left since the start.
      RaceEntry* e = rs->FindById(g_rec.entrantIds[i]);
      if (e) {
        WriteEntrantRecord(*e, f, 1, key);
      } else {
        // An entrant that left keeps its record; its setup stays zero.
        f.SeekWrite(f.WritePosition() + kEntrantRecordBytes);
      }
    }
  }
  g_rec.open = false;
  // A file that fails to close is not offered for saving.
  g_rec.finished = f.Close();
  if (!g_rec.finished) ShowLightRed("Could not create SPR file");
  return true;
}

// ---- Names and saving.

void FormatTimeForName(char* buffer, int size, const char* prefix, int32_t t) {
  // Seconds and hundredths get two digits and minutes stand as they are: 6005 gives 10005 after
  // the prefix. Negative times count as 0.
  if (t < 0) t = 0;
  const int seconds = t % 6000 / 100, hundredths = t % 100;
  std::snprintf(buffer, size_t(size), "%s%d%s%d%s%d", prefix, t / 6000, seconds < 10 ? "0" : "", seconds,
                hundredths < 10 ? "0" : "", hundredths);
}

void MakeSprName(char* name, int size) {
  // Asked while still recording (the save prompt's default): the race as it stands.
  if (g_rec.open) TakeNameParts(g_raceState);
  // Cuts the driver's part to 24 characters, which leaves room for track, car and time.
  char driver[25];
  CopyText(driver, g_rec.driverName, sizeof driver);
  std::string out = std::string(driver) + "_" + g_rec.trackCode;
  // An unknown car leaves its part out of the name.
  if (const char* code = GetCarCode(g_rec.carName)) out += std::string("_") + code;
  if (g_rec.hotLapping && g_rec.bestHotLap > 0) {
    char time[32];
    FormatTimeForName(time, sizeof time, "_", g_rec.bestHotLap);
    out += time;
  } else if (g_rec.statusText[0]) {
    out += std::string("_") + g_rec.statusText;
  }
  CopyText(name, out.c_str(), size);
}

// Saves without overwriting, so if the name is taken a number is added. Returns false when there
// is no finished recording.
bool SaveSprRecordingAutomatically(char* name, int size) {
  if (!g_rec.finished) return false;
  char base[64];
  MakeSprName(base, sizeof base);
  return SaveSprReplay(base, false, name, size);
}

bool NameFinishedReplay(const char* tempPath, const char* folder, const char* extension, const char* name,
                        bool overwrite, const char* failureText, char* savedName, int size) {
  const char* couldNot = TranslateMessageText(failureText);
  const ColourBytes* error = &MessageColours[kColError];
  // Looked at first, so a lost recording is reported before an older replay could be removed to
  // make way for it.
  if (!FileExists(tempPath)) {
    AddMessagePair(couldNot, TranslateMessageText("Not found"), error);
    return false;
  }
  // Tries the name itself, then name_2, name_3 and so on while files of that name exist. With
  // overwrite set the first candidate is used. The length check also ends the search.
  for (int i = 1;; ++i) {
    char candidate[96];
    if (i == 1)
      std::snprintf(candidate, sizeof candidate, "%s", name);
    else
      std::snprintf(candidate, sizeof candidate, "%s_%d", name, i);
    // Replay names are opened with a limit of 63 characters. The buffer is larger, so a name that
    // is too long is noticed here and not cut short.
    if (std::strlen(candidate) >= 64) {
      AddMessagePair(couldNot, TranslateMessageText("Name is too long"), error);
      return false;
    }
    RemoveFileNameChars(candidate);
    if (!IsPlainFileName(candidate)) {
      AddMessagePair(couldNot, TranslateMessageText("Invalid characters"), error);
      return false;
    }
    const std::string path = std::string(folder) + "/" + candidate + "." + extension;
    if (FileExists(path)) {
      if (!overwrite) continue;
      // The rename below does not replace a file, so the old one has to go first.
      std::remove(ResolvePath(path).c_str());
    }
    // Cleared so that an older error is not reported as the reason for this rename.
    errno = 0;
    if (!RenameNoReplace(tempPath, path)) {
      const char* why = errno == ENOENT ? "Not found"
                        : errno == EACCES || errno == EPERM ? "Access denied"
                        : errno == EINVAL ? "Invalid characters"
                                          : "Unknown error";
      AddMessagePair(couldNot, TranslateMessageText(why), error);
      return false;
    }
    if (savedName && size > 0) CopyText(savedName, candidate, size);
    return true;
  }
}

bool SaveSprReplay(const char* name, bool overwrite, char* savedName, int size) {
  if (!g_rec.finished) {
    AddMessagePair(TranslateMessageText("Could not rename SPR -"), TranslateMessageText("Not found"),
                   &MessageColours[kColError]);
    return false;
  }
  // A buffer of its own, because the message below needs the final name even when the caller
  // passes no savedName.
  char candidate[64];
  if (!NameFinishedReplay(kSprTempPath, kSprFolder, "spr", name, overwrite, "Could not rename SPR -", candidate,
                          sizeof candidate))
    return false;
  // The temporary file is gone now, so a second save is refused with the message above.
  g_rec.finished = false;
  if (g_lessonState == 0) AddMessagePair(TranslateMessageText("Saved SP replay -"), candidate, &kLightYellow);
  if (savedName && size > 0) CopyText(savedName, candidate, size);
  return true;
}

// ---- Reading.

namespace {

// Opens the named replay and reads it up to its packet stream into a new race state. Null, with the
// message shown (and the check mode's exit code set), when it cannot be played.
std::unique_ptr<RaceState> OpenSpr(const char* name, SprHeader& h, DataFile& f) {
  if (!name || !IsPlainFileName(name, 63)) {
    Refuse("Could not open file :", 2, name ? name : "");
    return nullptr;
  }
  const std::string path = std::string(kSprFolder) + "/" + name + ".spr";
  // The caller's file may still hold another replay.
  f.Close();
  int version = 0;
  if (!f.Load(nullptr, path, kSprMagic, &version, kSprFileVersion)) {
    Refuse("Could not open file :", 2, path.c_str());
    return nullptr;
  }
  // The 8 bytes of magic and version are read already. This has to be taken before ReadHeader
  // moves on, since the key needs the length of the whole file.
  const uint32_t fileLength = uint32_t(8 + f.BytesLeft());
  if (!ReadHeader(f, h)) {
    Refuse("Corrupted file", 2, path.c_str());
    return nullptr;
  }
  if (h.formatVersion > kSprFormatVersion) {
    Refuse("Replay was made with a later version", 3);
    return nullptr;
  }
  if (h.formatVersion < kSprOldestFormat || version < 250) {
    Refuse("Obsolete replay", 4);
    return nullptr;
  }
  // Race replays need format 13 or later. Hot laps are taken from kSprOldestFormat on, except
  // those of format 12 driven with one of the cars listed below.
  if (!h.hotLapping) {
    if (g_programMode == kModeReplayCheck) {
      Refuse("Not a hotlap replay", 5);
      return nullptr;
    }
    if (h.formatVersion < 13) {
      Refuse("Obsolete replay", 4);
      return nullptr;
    }
  } else if (h.formatVersion == 12) {
    static const int kOldHotLapCars[] = {0, 2, 3, 12, 13, 15, 16, 17};
    const int car = FindCarName(h.summary.carName);
    for (int c : kOldHotLapCars)
      if (car == c) {
        Refuse("Obsolete replay", 4);
        return nullptr;
      }
  }
  const SprSummary& s = h.summary;
  // Checked before use: the entrant count runs through the fixed arrays of the race, and timeCount
  // picks an entry out of four.
  if (s.entrantCount < 1 || s.entrantCount > kMaxEntrants || (h.hotLapping && s.lapBlock.timeCount > 4)) {
    Refuse("Corrupted file", 2, path.c_str());
    return nullptr;
  }

  auto rs = std::make_unique<RaceState>();
  rs->startDelay = uint8_t(h.startDelay);
  rs->qualifyingMinutes = uint8_t(h.qualifyingMinutes);
  rs->raceLengthCode = uint8_t(h.raceLengthCode);
  rs->aiSkill = uint8_t(h.aiSkill);
  rs->wind = uint8_t(h.wind);
  rs->hotLapping = uint8_t(h.hotLapping);
  CopyText(rs->trackName, h.trackName, sizeof rs->trackName);
  rs->configuration = s.configuration;
  rs->reversed = s.reversed;
  rs->weather = s.weather;
  if (h.hotLapping) rs->bestHotLap = s.lapBlock;

  const uint32_t random = uint32_t(f.ReadInt());
  f.ReadInt();  // the hot-lap check value is for outside checkers
  uint32_t key[4];
  MakeFileKey(s, random, fileLength, key);
  // Read just to get past the list; ReadSprSkinList is what hands it out.
  char skins[kSkinNames * kSkinNameBytes];
  f.ReadBytes(skins, sizeof skins);
  f.ReadInt();
  rs->worldRandom = f.ReadInt();
  // Covers the positions and all records at once, 12 bytes and one record per entrant.
  if (!f.HasRoom(s.entrantCount, 12 + kEntrantRecordBytes)) {
    Refuse("Corrupted file", 2, path.c_str());
    return nullptr;
  }
  for (int i = 0; i < s.entrantCount; ++i) {
    rs->startPositions[i].x = f.ReadInt();
    rs->startPositions[i].y = f.ReadInt();
    rs->startPositions[i].z = f.ReadInt();
  }
  for (int i = 0; i < s.entrantCount; ++i) {
    RaceEntry& e = rs->entrants[i];
    // Whatever the record does not set starts as zero.
    std::memset(static_cast<void*>(&e), 0, sizeof e);
    bool ok = ReadEntrantRecord(e, f, true, key);
    // Entrant ids name the cars in game messages: each one once, never 0.
    ok = ok && e.driver.entrantId != 0 && rs->IndexById(e.driver.entrantId) < 0;
    if (!ok) {
      Refuse("Corrupted file", 2, path.c_str());
      return nullptr;
    }
    // Counted after the check, so that an entrant's own id is not among those it is compared with.
    ++rs->entrantCount;
  }
  // Leaves the file at the first packet, where playback and ScanSprReplay go on. The objects wait
  // in the header.
  if (!ReadLayoutRecords(f, &h.layout, nullptr)) {
    Refuse("Corrupted file", 2, path.c_str());
    return nullptr;
  }
  return rs;
}

}  // namespace

// Returns 0 when info is filled, 6 when the file cannot be opened or read, and 7 for a format out
// of range. OpenSpr refuses more than this does, so 0 is no promise that the replay will play.
int ReadSprInfo(const char* name, ReplayInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->result = 6;
  if (!name || !IsPlainFileName(name, 63)) return info->result;
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, std::string(kSprFolder) + "/" + name + ".spr", kSprMagic, &version, kSprFileVersion))
    return info->result;
  SprHeader h;
  if (!ReadHeader(f, h)) return info->result;
  if (h.formatVersion > kSprFormatVersion || h.formatVersion < kSprOldestFormat || version < 250) {
    info->result = 7;
    return info->result;
  }
  std::memcpy(info->trackName, h.trackName, 32);
  std::memcpy(info->versionText, h.versionText, 8);
  std::memcpy(info->trackCode, h.trackCode, 4);
  std::memcpy(info->hotLapBytes, h.hotLapBytes, 2);
  info->weather = uint8_t(h.summary.weather);
  info->configuration = uint8_t(h.summary.configuration);
  info->reversed = uint8_t(h.summary.reversed);
  info->raceLengthCode = uint8_t(h.raceLengthCode);
  info->wind = uint8_t(h.wind);
  info->entrantCount = uint8_t(h.summary.entrantCount);
  info->hotLapping = uint8_t(h.hotLapping);
  info->length = h.summary.length;
  info->result = 0;
  return 0;
}

// Fills list with up to capacity names, each ended with a zero, and returns how many. Any failure
// gives 0.
int ReadSprSkinList(const char* name, char (*list)[kSkinNameBytes], int capacity) {
  if (!name || !IsPlainFileName(name, 63)) return 0;
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, std::string(kSprFolder) + "/" + name + ".spr", kSprMagic, &version, kSprFileVersion)) return 0;
  SprHeader h;
  if (!ReadHeader(f, h)) return 0;
  // Passes the random and the check value; the skin list starts right behind them.
  f.ReadInt();
  f.ReadInt();
  char skins[kSkinNames * kSkinNameBytes];
  f.ReadBytes(skins, sizeof skins);
  if (f.Failed()) return 0;
  int n = 0;
  for (int i = 0; i < kSkinNames && n < capacity; ++i) {
    char* entry = skins + i * kSkinNameBytes;
    entry[kSkinNameBytes - 1] = 0;
    // The writer puts its empty names after the last real one, so the first empty name ends the
    // list.
    if (!entry[0]) break;
    std::memcpy(list[n++], entry, kSkinNameBytes);
  }
  return n;
}

bool ScanSprReplay(const char* name, int32_t* length) {
  SprHeader h;
  DataFile f;
  std::unique_ptr<RaceState> rs = OpenSpr(name, h, f);
  bool ok = rs != nullptr;
  int32_t steps = 0, lastKey = 0;
  // Every packet is read without being played; the keys' wraps give the length.
  while (ok) {
    const int key = f.ReadShort() & 0xFFFF, type = f.ReadByte(), param = f.ReadByte();
    if (f.Failed()) {
      ok = false;
      break;
    }
    // The mask undoes a wrap: from key 65530 to key 4 counts as 10 steps. This holds while two
    // packets are less than 65536 steps apart. The first key is counted from 0.
    steps += (key - lastKey) & 0xFFFF;
    lastKey = key;
    if (type == kPacketEnd) break;
    if (type == kPacketCommand || type == kPacketMessage) {
      ok = param > 0 && f.HasRoom(param, 1);
      for (int i = 0; ok && i < param; ++i) f.ReadByte();
    } else if (type == kPacketChecksum) {
      f.ReadInt();
    } else if (type == kPacketControls) {
      const int count = f.ReadByte();
      ok = param < rs->entrantCount && count >= 1 && count <= kControlInputWords && f.HasRoom(count * 4 - 1, 1);
      for (int r = 0; ok && r < count; ++r) {
        // The first record has its count read already, so just its word byte is read here; later
        // ones must give their 0 first.
        ok = (r == 0 || f.ReadByte() == 0) && f.ReadByte() < kControlInputWords;
        f.ReadShort();
      }
    } else {
      ok = false;
    }
    ok = ok && !f.Failed();
  }
  f.Close();
  if (length) *length = ok ? steps : 0;
  return ok;
}

// ---- Playback.

namespace {

// Minus 1 means there is nothing to put back.
int32_t g_savedQualifyingMinutes = -1;

}  // namespace

// Returns 1 when the track is ready, 0 while it loads and -1 when it cannot be had. On 0 the
// caller has to ask again later.
int PrepareReplayTrack(const char code2[2], const char* trackName, int configuration, int reversed, int weather) {
  World* w = g_trackWorld;
  char code[4];
  if (w && !w->IsLoading() && !w->failed) {
    MakeTrackCode(w->siteName, code);
    // Comparing two characters is enough to know the site. Configuration and direction are then
    // switched in the loaded world without loading it again.
    if (std::memcmp(code, code2, 2) == 0) {
      if (w->configuration != configuration || w->reversed != reversed) w->SelectConfiguration(configuration, reversed);
      w->SelectLightScheme(weather);
      return 1;
    }
  }
  if (w && w->IsLoading() && std::strcmp(g_trackChoice.name, trackName) == 0) return 0;
  // A running session keeps its world, so another site cannot be loaded under it.
  if (g_gameSession) return -1;
  CopyText(g_trackChoice.name, trackName, sizeof g_trackChoice.name);
  g_trackChoice.configuration = uint8_t(configuration);
  g_trackChoice.reversed = uint8_t(reversed);
  g_trackChoice.lightScheme = uint8_t(weather);
  return LoadTrackWorld() ? 0 : -1;
}

bool SprPlaying() { return g_play.active; }
const char* PlayingSprName() { return g_play.active ? g_play.name : ""; }
bool SprReplayOutOfSync() { return g_play.outOfSync; }

void GetSprReplayRange(int32_t* firstStep, int32_t* length) {
  *firstStep = g_play.firstStep;
  *length = g_play.length;
}

// May be called with nothing playing. It lets recording start again and puts the qualifying length
// back once, but leaves the race itself running.
void CloseSprReplay() {
  g_play.file.Close();
  g_play.active = false;
  g_currentFormat = kSprFormatVersion;
  if (g_savedQualifyingMinutes >= 0) {
    g_netSession.qualifyingMinutes = g_savedQualifyingMinutes;
    if (g_raceState) g_raceState->qualifyingMinutes = uint8_t(g_savedQualifyingMinutes);
    g_savedQualifyingMinutes = -1;
  }
}

bool PlaySprReplayOn(Screen* owner, const char* name, int kind) {
  char replayName[64];
  // Copied first, because a name from PlayingSprName points into g_play, which is written below.
  CopyText(replayName, name ? name : "", sizeof replayName);
  // Closing puts the qualifying length back. Otherwise the old replay's value would be saved below
  // as if it were the setting.
  if (g_play.active) CloseSprReplay();
  SprHeader h;
  std::unique_ptr<RaceState> rs = OpenSpr(replayName, h, g_play.file);
  if (!rs) {
    g_play.file.Close();
    return false;
  }
  const SprSummary& hs = h.summary;
  const int track = PrepareReplayTrack(h.trackCode, h.trackName, hs.configuration, hs.reversed, hs.weather);
  // Nothing is kept while the track loads; the replay has to be asked for again.
  if (track == 0) {
    ShowMessage(owner, TranslateMessageText("Still loading track"));
    g_play.file.Close();
    return false;
  }
  if (track < 0 || !g_trackWorld) {
    Refuse("Could not open file :", 7, h.trackName);
    g_play.file.Close();
    return false;
  }
  if (g_trackWorld->GetStartPositionCount() < rs->entrantCount) {
    Refuse("Not enough start positions", 9);
    g_play.file.Close();
    return false;
  }
  // CheckReplayHotLap waits for the lap with the recorded number, so without one the check would
  // have nothing to compare.
  if (h.hotLapping && g_programMode == kModeReplayCheck && h.summary.lapBlock.lap == 0) {
    Refuse("No HLC best lap", 8);
    g_play.file.Close();
    return false;
  }
  // The replay's settings for its playback; the qualifying length comes back when it closes.
  if (h.maxCars >= 1 && h.maxCars <= kMaxEntrants) g_carsInRace = h.maxCars;
  g_savedQualifyingMinutes = g_netSession.qualifyingMinutes;
  g_netSession.qualifyingMinutes = h.qualifyingMinutes;
  g_startCountdown = h.startDelay;
  // Qualifying minutes go before a race length. With neither the phase is none.
  g_racePhase = h.qualifyingMinutes ? kPhaseQualifying : (h.raceLengthCode ? kPhaseRace : kPhaseNone);
  g_netSession.hostOptions = h.summary.hostOptions;
  // With an older format this keeps StartSprRecording from recording until CloseSprReplay resets
  // it.
  g_currentFormat = h.formatVersion;
  g_play.formatVersion = h.formatVersion;
  g_play.outOfSync = false;
  g_play.firstStep = 0;
  g_play.length = h.summary.length;
  g_play.recordedBest = h.summary.lapBlock;
  CopyText(g_play.name, replayName, sizeof g_play.name);
  if (!ReadNextPacketHeader()) {
    Refuse("Corrupted file", 2, replayName);
    // The settings are changed by now, so a full close is needed and not just closing the file.
    CloseSprReplay();
    return false;
  }
  g_play.active = true;
  g_paused = 0;
  // The replay's layout replaces the loaded one before its race is set up.
  g_trackWorld->ClearLayoutObjects();
  PlaceLayoutRecords(h.layout);

  // The same session, when one runs, goes on with the replay's race.
  GameSession* s = g_gameSession;
  // Ownership of the new race passes over here; rs is empty afterwards.
  ReplaceSessionRace(rs.release());
  if (s) {
    ResetSessionMessages();
    g_sessionStartTime = g_totalTime;
    // Set before the cars start, so that from then on QueueGameMessageRecorded leaves messages to
    // the recording's copies.
    g_gameMode = kModeSprPlayback;
    s->StartCars(0);
  } else {
    g_gameMode = kModeSprPlayback;
    s = GameSession::Create(owner, kind, 0);
  }
  // Words never recorded hold the values the recording compared against.
  RaceState* race = g_raceState;
  for (int i = 0; race && i < race->entrantCount; ++i) {
    RaceEntry& e = race->entrants[i];
    if (e.car) std::copy(std::begin(e.lastInputs), std::end(e.lastInputs), e.car->controls);
  }
  WriteLogFormat("SPR : playing %s", replayName);
  RememberReplay(0, replayName);
  return s != nullptr;
}

void PlaySprReplay(const char* name) {
  PlaySprReplayOn(g_gameSession ? g_gameSession->owner : nullptr, name);
}

// Feeds in every packet whose key equals the present step. It has to run for each step: after a
// missed key the stream stands still until the 16-bit key comes round again. Returns 1 at the end
// of the replay or when none is playing, otherwise 0.
int PlaySprStep() {
  RaceState* rs = g_raceState;
  if (!g_play.active || !rs) return 1;
  DataFile& f = g_play.file;
  const int key = TimeKey();
  while (g_play.nextType != kPacketEnd && g_play.nextKey == key) {
    const int type = g_play.nextType, param = g_play.nextParam;
    switch (type) {
      case kPacketCommand:
      case kPacketMessage: {
        uint8_t data[256];
        // param comes from one byte and so fits the buffer of 256; what must be checked is that
        // the file still holds that much.
        if (param < 1 || !f.HasRoom(param, 1)) {
          EndPlaybackWith("Unexpected end of file");
          return 1;
        }
        f.ReadBytes(data, size_t(param));
        // Commands go to the network layer, which a single-player replay never needs.
        if (type == kPacketMessage) QueueGameMessage(data, param);
        break;
      }
      case kPacketChecksum: {
        const uint32_t recorded = uint32_t(f.ReadInt());
        if (!f.Failed() && recorded != rs->PositionChecksum()) {
          // Logged for the first mismatch alone. Playback goes on, and the flag stays up until
          // another replay is started.
          if (!g_play.outOfSync) WriteLogFormat("SPR : out of sync at step %d", rs->raceClock);
          g_play.outOfSync = true;
          ResetSoundListener();
          if (g_programMode == kModeReplayCheck) QuitWithExitCode(10);
        }
        break;
      }
      case kPacketControls:
        if (!PlayControls(*rs, param)) {
          EndPlaybackWith("Corrupted file");
          return 1;
        }
        break;
      default:
        // Without its length the rest of the stream cannot be found.
        EndPlaybackWith("Unknown SPR packet type");
        return 1;
    }
    if (!ReadNextPacketHeader()) {
      EndPlaybackWith("Unexpected end of file");
      return 1;
    }
  }
  // An end packet with a later key gives 0 until the clock reaches it, so the steps after the last
  // recorded input are still played.
  return g_play.nextType == kPacketEnd && g_play.nextKey == key ? 1 : 0;
}

// Ends the check with exit code 1 when the lap time matches the recorded one, 11 when it differs
// and 12 when the lap was not valid. Laps with another number are passed over, and the replay goes
// on.
void CheckReplayHotLap(int lapNumber, int32_t lapTime, bool valid) {
  if (g_programMode != kModeReplayCheck || !g_play.active) return;
  const BestHotLap& best = g_play.recordedBest;
  if (lapNumber != best.lap || best.timeCount < 1 || best.timeCount > 4) return;
  if (!valid)
    QuitWithExitCode(12);
  else
    QuitWithExitCode(lapTime == best.times[best.timeCount - 1] ? 1 : 11);
}

}  // namespace kvz
