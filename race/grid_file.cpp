// Grid files and the start check. A grid keeps the race options and the entrants (driver, car, setup and
// colours) of a prepared field; it loads onto whatever track is current. Before a race starts the check
// fits the field to the track, sends away AI drivers that cannot drive there and warns about tyres.
#include "race/grid_file.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "core/cartable.h"
#include "core/config.h"
#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/entrant_record.h"
#include "race/entrants.h"
#include "race/grid_order.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/setup.h"
#include "world/world.h"

namespace kvz {

namespace {

constexpr char kMagic[] = "KVZGSC";
constexpr int kOldestVersion = 250;
constexpr int kOldestRecordVersion = 12;
constexpr int kLongestRaceCode = 238;
constexpr uint32_t kNoKey[4] = {};

// The file of a name typed or sent: no path characters, not empty, not "." or "..".
bool GridPath(const char* name, std::string* path) {
  char clean[48] = {};
  CopyText(clean, name ? name : "", sizeof clean);
  RemoveFileNameChars(clean);
  if (!clean[0] || std::strcmp(clean, ".") == 0 || std::strcmp(clean, "..") == 0 || !IsPlainFileName(clean)) return false;
  *path = std::string("data/grids/") + clean + ".rac";
  return true;
}

void RaceLoadMessage(Screen* screen, const char* why) {
  if (screen)
    ShowMessagePair(screen, "Race load :", why);
  else
    AddMessage((std::string("Race load : ") + why).c_str(), kColError);
}

// Game message 11: kind 0 removes entrant a, 1 swaps entrants a and b, 2 clears the grid. Who may
// send which kind is the message table's check.
void HandleGridChange(const uint8_t* m, int length, int sender) {
  RaceState* rs = g_raceState;
  if (!rs || length < 4) return;
  switch (m[1]) {
    case 0: {
      const int at = rs->IndexById(m[2]);
      if (at < 0) break;
      const DriverInfo& d = rs->entrants[at].driver;
      if (d.connection != sender) {
        char line[160];
        const std::string name(d.name, strnlen(d.name, 24));
        std::snprintf(line, sizeof line, TranslateMessageText("%s^8 removed %s^8 from the start grid"),
                      MakeNameText(PlayerDriverName(sender)).c_str(), MakeNameText(name.c_str()).c_str());
        AddInfoMessage(line);
      }
      rs->RemoveEntrant(at);
      break;
    }
    case 1: {
      const int a = rs->IndexById(m[2]), b = rs->IndexById(m[3]);
      if (a < 0 || b < 0 || a == b) break;
      std::swap(rs->entrants[a], rs->entrants[b]);
      // Each car's setup and colours are its own entry's again.
      rs->RelinkCars();
      break;
    }
    case 2:
      ClearGrid();
      break;
    default:
      break;
  }
  // The grid changed on the entry screen: it may now be complete and ready.
  if (g_gameMode == kModeNoSession) CheckEntryReady();
  DelaySyncCheck();
}

// Game message 'V': the entrant chooses its car's setup and colours again; only its own computer asks.
void HandleClearCarChoice(const uint8_t* m, int length, int sender) {
  RaceState* rs = g_raceState;
  RaceEntry* e = rs && length >= 4 ? rs->FindById(m[1]) : nullptr;
  if (e && e->driver.connection == sender) ClearCarChoice(*e);
}

}  // namespace

void ClearGrid() {
  RaceState* rs = g_raceState;
  if (!rs) return;
  rs->ReleaseCars();
  rs->entrantCount = 0;
  for (RaceEntry& e : rs->entrants) std::memset(static_cast<void*>(&e), 0, sizeof e);
  if (IsZiZuvOpen()) SendZiZuvTiny(0, 12);
  ReportGridClearedToMaster();
}

const char* TyreWarning(const CarSetup& setup, bool rallycross) {
  const int tyres = CountRallycrossTyres(setup);
  if (rallycross && tyres == 0) return "^6Warning : Road tyres on rallycross track";
  if (!rallycross && tyres == 2) return "^6Warning : Rallycross tyres on road track";
  return nullptr;
}

void RegisterGridMessages() {
  RegisterGridOrderMessages();
  SetGameMessageHandler(kMsgGridChange, HandleGridChange);
  SetGameMessageHandler(kMsgClearCarChoice, HandleClearCarChoice);
}

bool SaveGrid(RaceState& rs, const char* name) {
  std::string path;
  if (!GridPath(name, &path)) {
    AddErrorMessage("Invalid characters");
    return false;
  }
  DataFile f;
  if (!MakeFolder("data/grids") || !f.Create(nullptr, path, kMagic, kGridVersion)) {
    ReportSaveFailure(path.c_str());
    return false;
  }
  for (uint8_t b : {rs.qualifyingMinutes, rs.startDelay, uint8_t(0), uint8_t(0), rs.raceLengthCode, rs.aiSkill, rs.wind,
                    rs.hotLapping})
    f.WriteByte(b);
  f.WriteString(rs.trackName, 32);
  f.WriteByte(rs.configuration);
  f.WriteByte(rs.reversed);
  f.WriteByte(rs.weather);
  f.WriteByte(rs.entrantCount);
  f.WriteByte(0);
  f.WriteShort(0);
  f.WriteByte(kGridRecordVersion);
  for (int i = 0; i < rs.entrantCount; ++i) WriteEntrantRecord(rs.entrants[i], f, 0, kNoKey);
  if (!f.Close()) {
    ReportSaveFailure(path.c_str());
    return false;
  }
  return true;
}

int LoadGrid(RaceState& rs, const char* name, Screen* screen, bool withOptions) {
  std::string path;
  if (!GridPath(name, &path)) {
    RaceLoadMessage(screen, "Invalid characters");
    return 0;
  }
  DataFile f;
  int version = 0;
  if (!f.Load(screen, path, kMagic, &version, kGridVersion)) return 0;
  return ReadGrid(rs, f, version, screen, withOptions);
}

int ReadGrid(RaceState& rs, DataFile& f, int version, Screen* screen, bool withOptions) {
  if (version < kOldestVersion) {
    RaceLoadMessage(screen, "wrong version");
    return 0;
  }
  World* w = g_trackWorld;
  if (!w) {
    RaceLoadMessage(screen, "no track");
    return 0;
  }
  // Everything is read and checked before the race state changes: a damaged file changes nothing.
  uint8_t options[8];
  f.ReadBytes(options, sizeof options);
  char stored[32];
  f.ReadBytes(stored, sizeof stored);
  for (int i = 0; i < 3; ++i) f.ReadByte();  // the configuration, direction and weather it was saved with
  const int count = f.ReadByte();
  for (int i = 0; i < 3; ++i) f.ReadByte();
  const int recordVersion = f.ReadByte();
  if (f.Failed() || count > kMaxEntrants || !f.HasRoom(count, kEntrantRecordBytes)) {
    RaceLoadMessage(screen, "Corrupted file");
    return 0;
  }
  if (recordVersion < kOldestRecordVersion || recordVersion > kGridRecordVersion) {
    while (rs.entrantCount > 0) rs.RemoveEntrant(rs.entrantCount - 1);
    RaceLoadMessage(screen, "wrong version");
    return 0;
  }
  std::vector<RaceEntry> read;
  for (int i = 0; i < count; ++i) {
    RaceEntry e{};
    const bool known = ReadEntrantRecord(e, f, false, kNoKey);
    if (f.Failed()) {
      RaceLoadMessage(screen, "Corrupted file");
      return 0;
    }
    // Entrants of cars this program lacks are left out, and so is an AI driver of this computer that
    // bears its own driver's name.
    if (!known || (e.driver.playerType == kLocalAi && EqualsStrippedName(e.driver.name, g_plyName))) continue;
    read.push_back(e);
  }

  if (withOptions) {
    rs.qualifyingMinutes = options[0];
    rs.startDelay = options[1];
    rs.raceLengthCode = options[4];
    rs.aiSkill = options[5];
    rs.wind = options[6];
    rs.hotLapping = options[7];
  }
  // The grid goes onto the current track, whatever track it was saved on.
  CopyText(rs.trackName, g_trackChoice.name, sizeof rs.trackName);
  rs.configuration = g_trackChoice.configuration;
  rs.reversed = g_trackChoice.reversed;
  rs.weather = g_trackChoice.lightScheme;
  while (rs.entrantCount > 0) rs.RemoveEntrant(rs.entrantCount - 1);
  rs.selectedEntrant = -1;
  rs.selectionTimer = 0;
  w->SelectConfiguration(rs.configuration, rs.reversed);
  for (RaceEntry& e : read) {
    const uint8_t id = e.driver.entrantId;
    if (e.driver.playerType == kLocalHuman) {
      FillLocalDriverInfo(e.driver, nullptr);
      e.driver.entrantId = id;
    }
    RaceEntry* added = rs.AddEntrant(e.driver);
    if (added) added->choice = e.choice;
  }
  rs.carsCreated = 1;
  return 1;
}

int ApplyRaceLength(RaceState& rs, int code) {
  const World* w = g_trackWorld;
  if (w && w->timingPath && !w->lappedPath)
    code = 1;
  else if (code > kLongestRaceCode)
    code = kLongestRaceCode;
  rs.raceLengthCode = uint8_t(code);
  return code;
}

int RaceState::CheckStart() {
  World* w = g_trackWorld;
  if (!w) return 0;
  const int limit = w->routeStart.set ? 1 : w->GetStartPositionCount();
  ApplyRaceLength(*this, raceLengthCode);
  if (entrantCount > limit) {
    while (entrantCount > 0) RemoveEntrant(entrantCount - 1);
    return 1;
  }
  bool queued = false;
  const char* warning = nullptr;
  const bool rallycross = w->CheckRallycross();
  for (int i = 0; i < entrantCount; ++i) {
    RaceEntry& e = entrants[i];
    const bool ai = e.driver.playerType == kLocalAi;
    if (ai && rallycross && !CanAiDriveRallycross(e.choice.carName)) {
      const uint8_t m[4] = {kMsgGridChange, 0, e.driver.entrantId, 0};
      queued = QueueGameMessage(m, 4) || queued;
      continue;
    }
    if (ai && !g_aiUsePlySetup) {
      const uint8_t m[4] = {kMsgClearCarChoice, e.driver.entrantId, 0, 0};
      queued = QueueGameMessage(m, 4) || queued;
    }
    if (e.driver.playerType == kLocalHuman || (ai && g_aiUsePlySetup)) {
      if (const char* w = TyreWarning(e.choice.setup, rallycross)) warning = w;
    }
  }
  if (warning) AddInfoMessage(warning);
  if (queued) FlushGameMessages(1);
  return 1;
}

}  // namespace kvz
