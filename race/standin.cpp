// Least of the race pieces that land after the session: the entrants join with the local driver's
// record and the car's first setup and colours, entrant cars are read from their files, the keys only
// cycle the view, nothing is recorded and no replay plays.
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

// Only the view key until the in-race keys land: V the next view mode, Shift + V the one before.
void SessionKeyPassThrough(int key) {
  if (key == 'V' && g_gameSession && !g_gameSession->editing) g_gameSession->CycleViewMode(g_shift != 0);
}

void RaceState::ResetLapRecords() {}

RaceEntry* RaceState::AddEntrant(const DriverInfo& info) {
  if (entrantCount >= kMaxEntrants) return nullptr;
  int id = 1;
  while (IndexById(id) >= 0) ++id;
  RaceEntry& e = entrants[entrantCount];
  std::memset(static_cast<void*>(&e), 0, sizeof e);
  e.driver = info;
  e.driver.entrantId = static_cast<uint8_t>(id);
  if (info.connection == OwnConnection()) {
    selectedEntrant = entrantCount;
  } else if (e.driver.playerType == kLocalHuman || e.driver.playerType == kLocalAi) {
    ++e.driver.playerType;
  }
  ++entrantCount;
  return &e;
}

void FillLocalDriverInfo(DriverInfo& info, const Car* car) {
  std::memset(&info, 0, sizeof info);
  info.playerType = kLocalHuman;
  const int gearbox = car ? car->driveKind : GetCarGearboxType(g_selectedCar);
  int flags = GetControlFlags(gearbox, false);
  if (g_driverPosition) flags |= kPlayerLeftSeat;
  if (g_controlType == 0) flags |= g_steerKb == 0 ? kPlayerMouse : (g_steerKb == 1 ? kPlayerKeyboard : kPlayerKeyboardHelp);
  info.playerFlags = static_cast<uint16_t>(flags);
  info.connection = static_cast<uint8_t>(OwnConnection());
  std::strncpy(info.name, g_plyName, 24);
  std::memcpy(info.name + 24, g_numberPlate, 8);
  info.bodyModel = static_cast<uint8_t>(g_driverBodyModel);
  std::memcpy(info.helmetSkin, g_driverSkin, sizeof info.helmetSkin - 1);
  info.fuelStart = static_cast<uint8_t>(g_fuelStart);
  info.fuelPit = static_cast<uint8_t>(g_fuelPit);
  info.tyreLimit = static_cast<uint8_t>(g_tyreLimit);
  info.pitStrategy = static_cast<uint8_t>(g_strategy);
}

bool SetCarChoice(CarChoice& choice, const char* carName) {
  choice = CarChoice{};
  std::snprintf(choice.carName, sizeof choice.carName, "%s", carName);
  std::unique_ptr<Car> car = LoadCar(choice.carName);
  if (!car || car->namedSetups.empty() || car->colours.empty()) return false;
  choice.setup = car->namedSetups[0].setup;
  choice.colours = car->colours[0];
  return true;
}

int GameSession::CreateEntrantCar(int i) {
  RaceState* rs = g_raceState;
  if (!rs || i < 0 || i >= rs->entrantCount) return 0;
  RaceEntry& e = rs->entrants[i];
  if (!e.choice.carName[0]) return 0;
  e.FreeCar();
  char name[33], plate[9];
  std::memcpy(name, e.choice.carName, 32);
  name[32] = 0;
  std::memcpy(plate, e.driver.name + 24, 8);
  plate[8] = 0;
  VehicleChoice choice;
  choice.setupIndex = -1;
  choice.callerSetup = &e.choice.setup;
  choice.colourIndex = -1;
  choice.callerColours = &e.choice.colours;
  choice.plateText = plate;
  choice.mirrored = e.driver.playerFlags & kPlayerLeftSeat;
  std::string why;
  std::unique_ptr<Car> car = CreateCar(name, choice, &why);
  if (!car) {
    rs->carsCreated = 0;
    AddErrorMessage(("Could not load car : " + std::string(name)).c_str());
    WriteLogFormat("CreateEntrantCar : %s refused (%s)", name, why.c_str());
    return 0;
  }
  e.car = car.release();
  if (e.driver.playerType == kLocalAi) e.aiDriver = CreateAiDriver(e.car, rs->aiSkill);
  return 1;
}

void GameSession::ResetDrivers() {}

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
