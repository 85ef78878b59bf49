// Entrants joining and leaving: adding and removing entrants of the race state, the driver and
// car-choice messages and the rules that accept or refuse a newcomer.
#include "race/entrants.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/cipher.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/fileutil.h"
#include "core/profile.h"
#include "core/log.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/ai_entrants.h"
#include "race/grid_file.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"
#include "vehicle/vehdef.h"
#include "world/ai_path_info.h"
#include "world/ai_names.h"
#include "world/world.h"

namespace kvz {

namespace {

constexpr int kRecentIds = 64;
// Newest first; a 0 marks an unused place, which works because ids start at 1.
uint8_t g_recentIds[kRecentIds] = {};

constexpr int kChoiceOffset = 8;   // the car choice inside message 5
// Counted from the start of the message, so the setup lies 84 bytes into CarChoice. A changed
// CarChoice layout must be matched here.
constexpr int kSetupOffset = 92;   // its setup

bool IsHuman(int type) { return type == kLocalHuman || type == kRemoteHuman; }
bool IsAi(int type) { return type == kLocalAi || type == kRemoteAi; }

// Low byte first: 01 00 00 80 gives 0x80000001. Reading through uint8_t keeps a byte above 127
// from being sign-extended.
uint32_t ReadWord(const char* p) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void PutWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The name part of the 32-byte name field as a terminated text.
std::string DriverName(const DriverInfo& d) { return std::string(d.name, strnlen(d.name, 24)); }

// "%s^8 ..." with the driver's display name.
std::string NameLine(const DriverInfo& d, const char* format) {
  char line[160];
  std::snprintf(line, sizeof line, TranslateMessageText(format), MakeNameText(DriverName(d).c_str()).c_str());
  return line;
}

void AddWarning(const char* text) { AddMessageLine(text, &MessageColours[kColYellow], -1); }

// A newcomer of another computer is driven from there.
void MakeRemote(DriverInfo& d) {
  // Drivers of this computer keep their type, and types that are already remote pass through
  // unchanged.
  if (d.connection == OwnConnection()) return;
  if (d.playerType == kLocalHuman) d.playerType = kRemoteHuman;
  if (d.playerType == kLocalAi) d.playerType = kRemoteAi;
}

// Text fields that arrive from elsewhere end inside their size.
void TerminateDriver(DriverInfo& d) {
  // Only the 24-byte name part is ended here; the plate in bytes 24 to 31 is left alone.
  d.name[23] = 0;
  d.helmetSkin[15] = 0;
}

// A car choice by name with the given setup and colour entries of the car's own lists (-1: keep the
// blank or named record). The colour index is taken modulo the car's colour count and given back.
bool FillCarChoice(CarChoice& choice, const char* carName, int setupIndex, int* colourIndex) {
  std::snprintf(choice.carName, sizeof choice.carName, "%s", carName);
  // With both picks at -1 nothing is needed from the car's lists, so a look into the table
  // replaces loading the car.
  if (setupIndex == -1 && *colourIndex == -1) return FindCarName(carName) >= 0;
  std::unique_ptr<Car> car = LoadCar(choice.carName);
  if (!car) return false;
  const int setups = int(car->namedSetups.size()), colours = int(car->colours.size());
  if (setupIndex != -1 && setups > 0) {
    // A setup index outside the list falls back to the first entry, whereas a colour index wraps
    // round.
    if (setupIndex < 0 || setupIndex >= setups) setupIndex = 0;
    choice.setup = car->namedSetups[size_t(setupIndex)].setup;
  }
  // With 5 colours an index of 7 becomes 2 and -2 becomes 3; the added count is needed because %
  // keeps the sign of a negative number.
  if (*colourIndex != -1 && colours > 0) {
    *colourIndex = ((*colourIndex % colours) + colours) % colours;
    choice.colours = car->colours[size_t(*colourIndex)];
  }
  return true;
}

void EnsureAiNames() {
  if (!g_aiNames[0].name[0]) SetDefaultAiNames();
}

}  // namespace

// Corrects the player types and selects the first entrant of this computer, or leaves -1 when it
// has none.
void SettleEntrantsOwnership(RaceState& rs) {
  rs.selectedEntrant = -1;
  for (int i = 0; i < rs.entrantCount; ++i) {
    DriverInfo& d = rs.entrants[i].driver;
    if (d.connection != OwnConnection())
      MakeRemote(d);
    else if (rs.selectedEntrant < 0)
      rs.selectedEntrant = i;
  }
}

// ---- Entrant ids.

int NewEntrantId(const RaceState& rs) {
  // Takes the lowest id that is neither held nor recently used, so that late messages about an
  // entrant who left do not hit a newcomer. 0 is left out because it stands for no id.
  for (int id = 1; id < 256; ++id) {
    if (rs.IndexById(id) >= 0) continue;
    bool recent = false;
    for (uint8_t r : g_recentIds) recent = recent || r == id;
    if (!recent) return id;
  }
  // Every id is taken or recent: the oldest recent one that no entrant holds.
  for (int i = kRecentIds - 1; i >= 0; --i)
    if (g_recentIds[i] && rs.IndexById(g_recentIds[i]) < 0) return g_recentIds[i];
  // Reached only when the recent list offers no unheld id either; 0 tells the caller there is
  // none.
  return 0;
}

void NoteRecentEntrantId(int id) {
  // Moves the list down by one place; the oldest of the 64 ids drops out.
  std::memmove(g_recentIds + 1, g_recentIds, kRecentIds - 1);
  g_recentIds[0] = uint8_t(id);
}

void ClearRecentEntrantIds() { std::memset(g_recentIds, 0, sizeof g_recentIds); }

// ---- Adding and removing.

RaceEntry* RaceState::AddEntrant(const DriverInfo& info) {
  if (entrantCount >= kMaxEntrants) return nullptr;
  if (g_netSession.multiplayer) {
    int same = 0;
    // Counts the entrants this connection already has: with three present a fourth is refused, and
    // only its own computer shows the message.
    for (int i = 0; i < entrantCount; ++i) same += entrants[i].driver.connection == info.connection;
    if (same >= 3) {
      if (info.connection == OwnConnection()) AddErrorMessage(TranslateMessageText("Maximum 3 local drivers"));
      return nullptr;
    }
  }
  RaceEntry& e = entrants[entrantCount];
  // An all-zero record leaves the car and AI driver pointers null before the driver is copied in.
  std::memset(static_cast<void*>(&e), 0, sizeof e);
  e.driver = info;
  // A driver added here without the message stream gets its id now.
  if (e.driver.entrantId == 0 || IndexById(e.driver.entrantId) >= 0) e.driver.entrantId = uint8_t(NewEntrantId(*this));
  if (info.connection == OwnConnection())
    selectedEntrant = entrantCount;
  else
    MakeRemote(e.driver);
  // Raised last, because entrantCount served above as the index of the new record.
  ++entrantCount;
  return &e;
}

void RaceState::RemoveEntrant(int i) {
  if (i < 0 || i >= entrantCount) return;
  RaceEntry& gone = entrants[i];
  if (IsZiZuvOpen()) SendZiZuvEntrantLeft(gone.driver.entrantId);
  // Only the computer that hands out ids, the host or a single player's own, has to remember the
  // one just released.
  if (!g_netSession.multiplayer || OwnConnection() == 0) NoteRecentEntrantId(gone.driver.entrantId);
  // The session's pointers and the physics list must let go of the car before FreeCar below, or
  // they would point to freed memory. A viewer of this car falls back to the own car, which may be
  // null.
  if (g_gameSession && gone.car) {
    if (g_gameSession->ownCar == gone.car) g_gameSession->ownCar = nullptr;
    if (g_gameSession->viewedCar == gone.car) g_gameSession->viewedCar = g_gameSession->ownCar;
    g_gameSession->physicsObjects.Remove(gone.car);
  }
  gone.FreeCar();
  // The records are moved as raw bytes, pointers included. Clearing the last place afterwards
  // keeps two entries from holding the same car.
  for (int k = i; k + 1 < entrantCount; ++k) std::memcpy(static_cast<void*>(&entrants[k]), &entrants[k + 1], sizeof(RaceEntry));
  --entrantCount;
  std::memset(static_cast<void*>(&entrants[entrantCount]), 0, sizeof(RaceEntry));
  // The entries now lie at other addresses, so the links between cars and entries are renewed
  // after the move.
  RelinkCars();
  // A selection above i moves down with its entrant; a selection of i itself keeps its number and
  // then means the entrant that moved up.
  if (selectedEntrant > i) --selectedEntrant;
  int kept = 0;
  // Closes the gap in the running order and renumbers it: removing entrant 2 from 3, 2, 0, 4
  // leaves 2, 0, 3.
  for (int k = 0; k < orderLength && k < kMaxEntrants; ++k) {
    const int at = runningOrder[k];
    if (at == i) continue;
    runningOrder[kept++] = uint8_t(at > i ? at - 1 : at);
  }
  orderLength = uint8_t(kept);
  if (entrantCount == 0) {
    ClearPhaseFlags();
    selectedEntrant = 0;
  }
  if (selectedEntrant >= 0 && selectedEntrant < entrantCount && entrants[selectedEntrant].driver.playerType != kLocalHuman)
    selectionTimer = 4000;
}

// The smallest limit counts: start positions, kMaxEntrants and, in single player only,
// g_carsInRace. With 24 positions and 10 cars chosen, single player stops at 10. Without a track
// there is room for one.
bool IsRaceFull(const RaceState& rs) {
  int limit = g_trackWorld ? g_trackWorld->GetStartPositionCount() : 1;
  if (limit > kMaxEntrants) limit = kMaxEntrants;
  if (!g_netSession.multiplayer && limit > g_carsInRace) limit = g_carsInRace;
  return rs.entrantCount >= limit;
}

// Only entrants of the same connection are compared. A computer may have one human, and its AI
// drivers must differ in name, ignoring case.
bool HasDuplicateDriver(const RaceState& rs, const DriverInfo& info) {
  for (int i = 0; i < rs.entrantCount; ++i) {
    const DriverInfo& d = rs.entrants[i].driver;
    if (d.connection != info.connection) continue;
    if (info.playerType == kLocalHuman) {
      if (IsHuman(d.playerType)) return true;
    } else if (IsAi(d.playerType) && strncasecmp(d.name, info.name, 24) == 0) {
      return true;
    }
  }
  return false;
}

RaceEntry* JoinSinglePlayer(const DriverInfo& info) {
  RaceState* rs = g_raceState;
  if (!rs) return nullptr;
  // A known id means an update: the driver record is replaced and the entry keeps its car, without
  // the checks for a full race or a duplicate.
  if (RaceEntry* e = rs->FindById(info.entrantId)) {
    e->driver = info;
    MakeRemote(e->driver);
    return e;
  }
  if (IsRaceFull(*rs) || HasDuplicateDriver(*rs, info)) return nullptr;
  RaceEntry* e = rs->AddEntrant(info);
  if (e) rs->selectionTimer = 4000;
  return e;
}

// Finds the human by connection rather than by id, since a computer has one human at most. Returns
// false when there is none, and the caller then goes on to add a new entrant.
bool UpdateHumanEntrant(const DriverInfo& info) {
  RaceState* rs = g_raceState;
  if (!rs) return false;
  for (int i = 0; i < rs->entrantCount; ++i) {
    RaceEntry& e = rs->entrants[i];
    if (e.driver.connection != info.connection || !IsHuman(e.driver.playerType)) continue;
    // Type, start slot and late joining were settled when the entrant came in, so they survive the
    // new record.
    const uint8_t type = e.driver.playerType, slot = e.driver.startSlot, late = e.driver.joinedLate;
    e.driver = info;
    e.driver.playerType = type;
    e.driver.startSlot = slot;
    e.driver.joinedLate = late;
    SetControlLabel(e);
    std::string line;
    if (e.car) {
      static const char* const kUpdated[] = {"%s^8 updated his controls", "%s^8 updated her controls",
                                             "%s^8 updated controls"};
      // 0 picks "his", 1 "her", and 2 or a value out of range the neutral line.
      const int gender = BodyModelGender(e.driver.bodyModel);
      line = NameLine(e.driver, kUpdated[gender >= 0 && gender <= 2 ? gender : 2]);
      // The flags are passed to the existing car as well, because replacing the record alone would
      // not reach it.
      SetDriveAids(*e.car, e.driver.playerFlags);
      if (IsZiZuvOpen()) SendZiZuvPlayerFlags(e);
    } else {
      line = NameLine(e.driver, "%s^8 does not have a car");
    }
    AddInfoMessage(line.c_str());
    return true;
  }
  return false;
}

RaceEntry* JoinMultiplayer(const DriverInfo& info) {
  RaceState* rs = g_raceState;
  if (!rs) return nullptr;
  // The new record has been copied over by then, so its id finds the entry that was just updated.
  if (IsHuman(info.playerType) && UpdateHumanEntrant(info)) return rs->FindById(info.entrantId);
  if (IsRaceFull(*rs)) return nullptr;
  bool refused = false;
  if (IsOnlineHosting()) {
    int same = 0;
    // Counted before the newcomer is added: with g_carsPerGuest at 2, a guest's third driver is
    // refused. The host, connection 0, is exempt from this limit.
    for (int i = 0; i < rs->entrantCount; ++i) same += rs->entrants[i].driver.connection == info.connection;
    refused = HasDuplicateDriver(*rs, info) || (info.connection != 0 && same >= g_carsPerGuest);
  }
  RaceEntry* e = rs->AddEntrant(info);
  if (!e) return nullptr;
  // A refused driver is still added and keeps its id, which message 17 names; no car choice is
  // sent for it.
  if (refused) {
    const uint8_t m[4] = {17, 9, e->driver.entrantId, 0};
    QueueGameMessage(m, 4);
  } else if (e->driver.connection == OwnConnection()) {
    // A driver of this computer announces its car straight away. The AI index picks its colours
    // and is -1 for a human.
    const int ai = e->driver.playerType == kLocalAi ? FindAiName(DriverName(e->driver).c_str()) : -1;
    SendCarChoice(*e, ai, g_selectedCar);
  }
  SetControlLabel(*e);
  return e;
}

// ---- Driver records and car choices.

namespace {

// The AI knowledge of a car on the loaded track; without it "Could not load AI path info :" and the path.
bool LoadAiKnowledge(const World& w, const char* carName, AiPathInfo* k) {
  std::string path;
  if (LoadCarKnowledge(w, GetCarCode(carName), k, &path)) return true;
  AddLabelledMessage(TranslateMessageText("Could not load AI path info :"), path.c_str(), &MessageColours[kColYellow]);
  return false;
}

}  // namespace

bool FillAiDriverInfo(DriverInfo& info, const char* name, int bodyModel, const char* carName) {
  std::memset(&info, 0, sizeof info);
  info.playerType = kLocalAi;
  info.playerFlags = uint16_t(kPlayerAi | (g_driverPosition ? kPlayerLeftSeat : 0));
  info.connection = uint8_t(OwnConnection());
  // A name that fills the field gets no terminator; a shorter one is ended by the zeros of the
  // memset.
  std::memcpy(info.name, name, strnlen(name, sizeof info.name));
  info.bodyModel = uint8_t(bodyModel);
  std::memcpy(info.helmetSkin, g_driverSkin, sizeof info.helmetSkin - 1);
  info.helmetSkinTime = SkinFileTime(kHelmetCode, info.helmetSkin);
  int fuel = 50;
  const World* w = g_trackWorld;
  // Fuel is planned only in a running game whose track has both paths; otherwise 50 stands.
  // Missing AI knowledge for the car makes the whole call fail.
  if (g_gameMode == kModeRunning && carName && w && w->timingPath && w->drivenPath) {
    AiPathInfo k;
    if (!LoadAiKnowledge(*w, carName, &k)) return false;
    int stints = 1;
    fuel = k.PlanFuel(g_racePhase == kPhaseQualifying, &stints);
    if (fuel < 1) fuel = 1;
    if (fuel > 100) fuel = 100;
  }
  info.fuelStart = info.fuelPit = uint8_t(fuel);
  info.tyreLimit = 30;
  info.pitStrategy = 1;
  return true;
}

void FillLocalDriverInfo(DriverInfo& info, const Car* car) {
  std::memset(&info, 0, sizeof info);
  info.playerType = kLocalHuman;
  // Without a car yet, the gearbox of the selected car decides the control flags.
  const int gearbox = car ? car->driveKind : GetCarGearboxType(g_selectedCar);
  int flags = GetControlFlags(gearbox, false);
  if (g_driverPosition) flags |= kPlayerLeftSeat;
  if (g_controlType == 0)
    flags |= g_steerKb == 0 ? kPlayerMouse : (g_steerKb == 1 ? kPlayerKeyboard : kPlayerKeyboardHelp);
  info.playerFlags = uint16_t(flags);
  info.connection = uint8_t(OwnConnection());
  // strncpy pads the name part with zeros, and 24 characters leave it without a terminator, which
  // is why DriverName measures with strnlen. The plate then takes bytes 24 to 31.
  std::strncpy(info.name, g_plyName, 24);
  std::memcpy(info.name + 24, g_numberPlate, 8);
  info.bodyModel = uint8_t(g_driverBodyModel);
  std::memcpy(info.helmetSkin, g_driverSkin, sizeof info.helmetSkin - 1);
  info.helmetSkinTime = SkinFileTime(kHelmetCode, info.helmetSkin);
  info.fuelStart = uint8_t(g_fuelStart);
  info.fuelPit = uint8_t(g_fuelPit);
  info.tyreLimit = uint8_t(g_tyreLimit);
  info.pitStrategy = uint8_t(g_strategy);
}

bool SetCarChoice(CarChoice& choice, const char* carName) {
  choice = CarChoice{};
  const char* code = GetCarCode(carName);
  if (!code) {
    // The unknown name is still stored, but with a blank setup and colours.
    std::snprintf(choice.carName, sizeof choice.carName, "%s", carName);
    return false;
  }
  // A pending named setup or colour scheme of this car; an index picks from the car's own lists.
  const bool namedSetup = LoadPendingSetup(&choice.setup, code) == 0 && g_setupIndex == -1;
  const bool namedColours = LoadPendingColours(&choice.colours, code) == 0 && g_coloursIndex == -1;
  // A picked index beats the pending scheme, and with neither the first entry is used. The -1
  // tells FillCarChoice to leave the pending colours already loaded into choice; the setup below
  // follows the same order.
  int colourIndex = namedColours ? -1 : (g_coloursIndex == -1 ? 0 : g_coloursIndex);
  const int setupIndex = namedSetup ? -1 : (g_setupIndex == -1 ? 0 : g_setupIndex);
  if (!FillCarChoice(choice, carName, setupIndex, &colourIndex)) return false;
  // FillCarChoice has wrapped the index into the car's list, so the global is brought back into
  // range with it.
  if (!namedColours && g_coloursIndex != -1) g_coloursIndex = colourIndex;
  // The DEFAULT colours carry no skin file, so their time is 0.
  choice.skinTime = std::strcmp(choice.colours.name, "DEFAULT") == 0 ? 0 : SkinFileTime(code, choice.colours.name);
  return true;
}

bool ChooseAiCarChoice(CarChoice& choice, int aiIndex, const char* carName) {
  choice = CarChoice{};
  const char* code = GetCarCode(carName);
  if (!code) return false;
  EnsureAiNames();
  // The player's setup and colours can serve an AI driver only when it drives the same car.
  const bool playersCar = strcasecmp(carName, g_selectedCar) == 0;
  const bool plySetup = playersCar && g_aiUsePlySetup, plyColours = playersCar && g_aiUsePlyColours;
  // The player's own choices come from the pending ones; the AI's from the car's lists.
  CarChoice player;
  if (plySetup || plyColours) SetCarChoice(player, carName);
  // On rallycross the second setup is asked for; FillCarChoice falls back to the first if the car
  // has no second one.
  int setupIndex = g_trackWorld && g_trackWorld->CheckRallycross() ? 1 : 0;
  // Spreads the AI drivers over the car's colours: driver 6 of a car with 4 colours gets number 2.
  int colourIndex = aiIndex >= 0 ? aiIndex : 0;
  bool namedColours = false;
  // An AI driver's own colours file for the car wins even over the player's colours.
  if (aiIndex >= 0 && aiIndex < kAiNameCount) {
    const char* ai = g_aiNames[aiIndex].name;
    char path[96];
    std::snprintf(path, sizeof path, "data/colours/%s_%s.col", code, ai);
    // The name becomes part of a path, so its length and characters are checked before the load is
    // tried.
    if (std::strlen(ai) < 16 && IsPlainFileName(std::string(code) + "_" + ai) && LoadColourConfig(&choice.colours, path))
      namedColours = true;
  }
  // -1 keeps FillCarChoice from replacing the colours just loaded, or those and the setup that are
  // copied from the player below.
  if (namedColours || plyColours) colourIndex = -1;
  if (plySetup) setupIndex = -1;
  if (!FillCarChoice(choice, carName, setupIndex, &colourIndex)) return false;
  if (plySetup) choice.setup = player.setup;
  if (plyColours && !namedColours) choice.colours = player.colours;
  // The AI's own set-up takes the wings and final drive its knowledge was made for.
  const World* w = g_trackWorld;
  AiPathInfo k;
  // Left out when the player's setup is in use. If the knowledge cannot be loaded, the car's
  // listed setup simply stays.
  if (!plySetup && w && w->timingPath && w->drivenPath && LoadAiKnowledge(*w, carName, &k)) k.GetKey(&choice.setup);
  choice.skinTime = std::strcmp(choice.colours.name, "DEFAULT") == 0 ? 0 : SkinFileTime(code, choice.colours.name);
  return true;
}

// Wipes setup, colours and skin time but carries the car name across, so a new choice can be made
// for the same car.
void ClearCarChoice(RaceEntry& entry) {
  char name[32];
  std::memcpy(name, entry.choice.carName, sizeof name);
  entry.choice = CarChoice{};
  std::memcpy(entry.choice.carName, name, sizeof name);
}

// ---- The car-choice message.

void MakeSetupKey(const DriverInfo& driver, uint32_t checkValue, uint32_t key[4]) {
  // The first 16 bytes of the name give four words, each mixed with one more value. Sender and
  // receiver must hold the same name, flags, id and body model, or the setup deciphers to
  // nonsense.
  for (int i = 0; i < 4; ++i) key[i] = ReadWord(driver.name + 4 * i);
  key[0] ^= checkValue;
  key[1] ^= driver.playerFlags;
  key[2] ^= driver.entrantId;
  key[3] ^= driver.bodyModel;
}

namespace {

// The setup's 15 blocks of 8 bytes through one direction of the cipher, in place.
void RunSetupBlocks(uint8_t* message, const uint32_t key[4], void (*cipher)(const uint32_t*, uint32_t*, const uint32_t*)) {
  for (int b = 0; b < 15; ++b) {
    uint8_t* p = message + kSetupOffset + 8 * b;
    // The words are read and written low byte first, so computers of either byte order agree on
    // the message.
    uint32_t v[2] = {ReadWord(reinterpret_cast<char*>(p)), ReadWord(reinterpret_cast<char*>(p) + 4)};
    cipher(v, v, key);
    PutWord(p, v[0]);
    PutWord(p + 4, v[1]);
  }
}

}  // namespace

void EncipherChoiceSetup(uint8_t* message, const uint32_t key[4]) { RunSetupBlocks(message, key, TeaEncipher); }
void DecipherChoiceSetup(uint8_t* message, const uint32_t key[4]) { RunSetupBlocks(message, key, TeaDecipher); }

namespace {

// Message 5 of a driver and choice, enciphered and queued.
void QueueCarChoice(const DriverInfo& driver, const CarChoice& choice, uint32_t checkValue) {
  uint8_t m[kCarChoiceMessageBytes] = {};
  m[0] = kMsgCarChoice;
  m[1] = driver.entrantId;
  // The check value travels in the clear, since the receiver needs it to build the key. Only the
  // 120 setup bytes are enciphered.
  PutWord(m + 4, checkValue);
  std::memcpy(m + kChoiceOffset, &choice, sizeof choice);
  uint32_t key[4];
  MakeSetupKey(driver, checkValue, key);
  EncipherChoiceSetup(m, key);
  QueueGameMessage(m, sizeof m);
  FlushGameMessages(0);
}

bool ChooseFor(const DriverInfo& driver, int aiIndex, const char* carName, CarChoice& choice) {
  if (FindCarName(carName) < 0) return false;
  if (driver.playerType == kLocalAi) return ChooseAiCarChoice(choice, aiIndex, carName);
  return SetCarChoice(choice, carName);
}

}  // namespace

bool SendCarChoice(RaceEntry& entry, int aiIndex, const char* carName) {
  CarChoice choice;
  if (!ChooseFor(entry.driver, aiIndex, carName, choice)) return false;
  // Marks the choice as under way. entry.choice is not changed here; it is filled when the message
  // is handled, and HandleCarChoiceMessage clears the mark.
  entry.choiceSent = 1;
  QueueCarChoice(entry.driver, choice, CarCheckValue(carName));
  return true;
}

void MakeCarChoiceMessage(const RaceEntry& entry, uint8_t* message) {
  message[0] = kMsgCarChoice;
  message[1] = entry.driver.entrantId;
  message[2] = message[3] = 0;
  std::memcpy(message + kChoiceOffset, &entry.choice, sizeof entry.choice);
  uint32_t key[4];
  // The check value is read from bytes 4 to 7 of the buffer and not set here, so the caller must
  // have put it there first.
  MakeSetupKey(entry.driver, ReadWord(reinterpret_cast<char*>(message) + 4), key);
  EncipherChoiceSetup(message, key);
}

void RaceEntry::TakeCarChoice(const uint8_t* message) {
  uint8_t m[kCarChoiceMessageBytes];
  // Works on a copy, as deciphering happens in place and the caller's message must stay as
  // received. The entry's driver must already be filled in, since the key is made from it.
  std::memcpy(m, message, sizeof m);
  uint32_t key[4];
  MakeSetupKey(driver, ReadWord(reinterpret_cast<char*>(m) + 4), key);
  DecipherChoiceSetup(m, key);
  std::memcpy(&choice, m + kChoiceOffset, sizeof choice);
  choice.carName[31] = 0;
  entryFlags &= uint8_t(~1u);
}

void SendPendingCarChoice() {
  RaceState* rs = g_raceState;
  if (!rs) return;
  // One choice at a time: while one of this computer's drivers has a choice under way, nothing
  // more is sent.
  for (int i = 0; i < rs->entrantCount; ++i) {
    const RaceEntry& e = rs->entrants[i];
    if ((e.driver.playerType == kLocalHuman || e.driver.playerType == kLocalAi) && e.choiceSent) return;
  }
  for (int i = 0; i < rs->entrantCount; ++i) {
    RaceEntry& e = rs->entrants[i];
    if (e.driver.playerType != kLocalHuman && e.driver.playerType != kLocalAi) continue;
    // A first setup byte other than 0 is taken as the sign that the choice has already arrived.
    if (reinterpret_cast<const uint8_t*>(&e.choice.setup)[0] != 0) continue;
    // Without room in the outgoing queue nothing is marked as sent, so a later call tries again.
    if (!OutgoingRoomFor(kCarChoiceMessageBytes)) return;
    if (e.driver.playerType == kLocalAi) {
      const char* car = e.choice.carName[0] ? e.choice.carName : g_selectedCar;
      char name[33];
      std::snprintf(name, sizeof name, "%s", car);
      SendCarChoice(e, FindAiName(DriverName(e.driver).c_str()), name);
    } else {
      SendCarChoice(e, -1, g_selectedCar);
    }
    return;
  }
}

// Adds no entry itself; the entrant appears when the queued driver message is handled. info is a
// copy, so the caller does not see the id given here.
bool QueueDriverJoin(DriverInfo info, const char* carName, int aiIndex) {
  RaceState* rs = g_raceState;
  if (!rs || FindCarName(carName) < 0) return false;
  CarChoice choice;
  // Chosen before the id is drawn, so a failed choice uses up no id.
  if (!ChooseFor(info, aiIndex, carName, choice)) return false;
  info.entrantId = uint8_t(NewEntrantId(*rs));
  // The id stays taken while the messages travel.
  NoteRecentEntrantId(info.entrantId);
  uint8_t m[kDriverMessageBytes] = {};
  m[0] = kMsgDriver;
  std::memcpy(m + 4, &info, sizeof info);
  QueueGameMessageRecorded(m, sizeof m, 0);
  // Must follow the driver message: the receiver looks the entrant up by id and needs its record
  // for the key.
  QueueCarChoice(info, choice, CarCheckValue(carName));
  return true;
}

// ---- Checksums.

void EntrantChecksums(const RaceEntry& entry, uint32_t* a, uint32_t* b, uint32_t* c) {
  // Three running sums: a for the driver and car name, b for the colours, c for the setup. Keeping
  // them apart shows which part differs between two computers.
  const DriverInfo& d = entry.driver;
  char name[33];
  std::memcpy(name, d.name, 32);
  name[32] = 0;
  uint32_t s = Crc32AddString(*a, name);
  // The player type is left out of the sum, because the same driver is local on one computer and
  // remote on the others.
  s = Crc32AddByte(s, d.connection);
  s = Crc32AddShort(s, d.playerFlags);
  s = Crc32AddByte(s, d.bodyModel);
  s = Crc32AddByte(s, d.entrantId);
  s = Crc32AddByte(s, d.startSlot);
  *a = Crc32AddBytes(s, entry.choice.carName, sizeof entry.choice.carName);
  *b = Crc32AddBytes(*b, &entry.choice.colours, sizeof entry.choice.colours);
  *c = Crc32AddBytes(*c, &entry.choice.setup, sizeof entry.choice.setup);
}

// ---- Message handlers.

void HandleDriverMessage(const uint8_t* message, int length, int sender) {
  // Only the host says who joins: it fills the connection and the player type itself.
  if (length != kDriverMessageBytes || sender != 0 || !g_raceState) return;
  DelaySyncCheck();
  DriverInfo info;
  std::memcpy(&info, message + 4, sizeof info);
  TerminateDriver(info);
  // A connection number beyond the computers present is dropped, so no entrant is made for a
  // computer that is not there.
  if (info.connection >= ConnectedComputerCount()) return;
  if (g_gameSession) StopSprRecording();
  if (g_netSession.multiplayer)
    JoinMultiplayer(info);
  else
    JoinSinglePlayer(info);
}

namespace {

// The master hears of the car; a driver here is told when its tyres do not suit the track.
void AfterCarChoice(const RaceEntry& e, int sender) {
  ReportCarChoiceToMaster(sender, e);
  const World* w = g_trackWorld;
  // The tyre warning concerns only drivers of this computer and is held back while the track is
  // changing.
  if (!w || IsChangingTrack() || (e.driver.playerType != kLocalHuman && e.driver.playerType != kLocalAi)) return;
  if (const char* warning = TyreWarning(e.choice.setup, w->CheckRallycross())) AddInfoMessage(warning);
}

}  // namespace

void HandleCarChoiceMessage(const uint8_t* message, int length, int sender) {
  if (length != kCarChoiceMessageBytes) return;
  DelaySyncCheck();
  RaceState* rs = g_raceState;
  int index = -1;
  RaceEntry* e = rs ? rs->FindById(message[1], &index) : nullptr;
  if (!e) {
    AddWarning(TranslateMessageText("Could not add car info - unknown id"));
    return;
  }
  // A computer announces cars only for its own entrants.
  if (sender != 0 && e->driver.connection != sender) return;
  uint8_t m[kCarChoiceMessageBytes];
  std::memcpy(m, message, sizeof m);
  // Ends the car name and the colours name within their fields before CheckGuestCar reads the
  // copy. Both bytes, 43 and 59, lie ahead of the setup at 92, so the enciphered blocks stay
  // intact.
  m[kChoiceOffset + 4 + 31] = 0;
  m[kChoiceOffset + 36 + 15] = 0;
  // Cleared before the tests below, so SendPendingCarChoice can go on to the next driver even if
  // this choice is not taken.
  e->choiceSent = 0;
  // The host judges a guest's car; a refused one gets its guest kicked, the choice is still taken.
  if (sender != 0)
    CheckGuestCar(sender, reinterpret_cast<const char*>(m + kChoiceOffset + 4), ReadWord(reinterpret_cast<const char*>(m) + 4));
  // Outside a session the choice is only stored, as there is no race to put a car into.
  if (!g_gameSession) {
    e->TakeCarChoice(m);
    AfterCarChoice(*e, sender);
    if (IsZiZuvOpen()) SendZiZuvNewPlayer(0, index);
    return;
  }
  // During a session an entrant keeps the car it has, and the new choice is dropped.
  if (e->car) {
    AddInfoMessage(NameLine(e->driver, "%s^8 already has a car").c_str());
    return;
  }
  std::string line = NameLine(e->driver, "%s^8 left the pits");
  e->TakeCarChoice(m);
  AfterCarChoice(*e, sender);
  // Has to come after TakeCarChoice, because the car is built from the stored choice.
  g_gameSession->AddEntrantCar(index);
  if (e->car) {
    line += " (";
    line += std::string(e->car->shortName, strnlen(e->car->shortName, sizeof e->car->shortName));
    line += ")";
    // While the race clock is still below 1200 the host queues the same message 17 that
    // JoinMultiplayer uses for a refused newcomer.
    if (IsOnlineHosting() && g_racePhase == kPhaseRace && rs->raceClock < 1200) {
      const uint8_t r[4] = {17, 9, e->driver.entrantId, 0};
      QueueGameMessage(r, 4);
      FlushGameMessages(0);
    }
  }
  AddInfoMessage(line.c_str());
  if (IsZiZuvOpen()) SendZiZuvNewPlayer(0, index);
}

void HandlePitSettingsMessage(const uint8_t* message, int length, int) {
  RaceEntry* e = g_raceState && length == 8 ? g_raceState->FindById(message[1]) : nullptr;
  if (!e) return;
  uint8_t* settings[4] = {&e->driver.fuelStart, &e->driver.fuelPit, &e->driver.tyreLimit, &e->driver.pitStrategy};
  // The four settings are bytes 4 to 7 of the 8-byte message, in the order of the array, each
  // capped at 100.
  for (int i = 0; i < 4; ++i) *settings[i] = std::min<uint8_t>(message[4 + i], 100);
}

void RegisterEntrantMessages() {
  SetGameMessageHandler(kMsgDriver, HandleDriverMessage);
  SetGameMessageHandler(kMsgCarChoice, HandleCarChoiceMessage);
  // The handler does not look at the player type, so these settings reach whichever entrant holds
  // the id.
  SetGameMessageHandler(kMsgAiFuel, HandlePitSettingsMessage);
}

}  // namespace kvz
