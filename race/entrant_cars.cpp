// The cars of the entrants in the session: created from the entrant's choice, added to a running race,
// taken over and given back by the local driver, and the drivers and path followers reset.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/config.h"
#include "core/dmath.h"
#include "core/log.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/car_model.h"
#include "vehicle/race_timing.h"
#include "vehicle/repair.h"
#include "vehicle/vehdef.h"
#include "world/ai_driver.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz {

namespace {

bool IsRemoteType(int type) { return type == kRemoteHuman || type == kRemoteAi; }

// In a lesson the AI drivers of the first slots are the stronger ones.
int LessonSkill(int entrant) { return entrant == 0 ? 4 : entrant == 1 ? 2 : 0; }

}  // namespace

// Builds the car named in the entrant's choice and gives it to the entry; returns 1 when the entry
// holds the new car, else 0. Without a chosen name the entry is left untouched, but past that
// point the old car is gone even if the new one fails.
int GameSession::CreateEntrantCar(int i) {
  RaceState* rs = g_raceState;
  if (!rs || i < 0 || i >= rs->entrantCount) return 0;
  RaceEntry& e = rs->entrants[i];
  if (!e.choice.carName[0]) return 0;
  e.FreeCar();
  // The name came from a peer or a replay: only a car of the table is read, by the table's own name.
  char name[33];
  // The name may fill all 32 bytes without a terminator, hence the extra byte. The plate below is
  // the last 8 bytes of the driver's 32-byte name field and needs the same care.
  std::memcpy(name, e.choice.carName, 32);
  name[32] = 0;
  const int index = FindCarName(name);
  char plate[9];
  std::memcpy(plate, e.driver.name + 24, 8);
  plate[8] = 0;
  VehicleChoice choice;
  choice.setupIndex = -1;
  choice.callerSetup = &e.choice.setup;
  choice.colourIndex = -1;
  choice.callerColours = &e.choice.colours;
  choice.plateText = plate;
  choice.mirrored = e.driver.playerFlags & kPlayerLeftSeat;
  // The driver's body model is the car's animation set: the driver sits in the car, and weighs.
  choice.animationSet = e.driver.bodyModel;
  // This text stays as the reason when the name is not found, because CreateCar is then not
  // called.
  std::string why = "not in the car table";
  std::unique_ptr<Car> car = index >= 0 ? CreateCar(g_cars[index].longName, choice, &why) : nullptr;
  if (!car) {
    char line[128];
    std::snprintf(line, sizeof line, TranslateMessageText("Could not load %s^8's car"),
                  MakeNameText(std::string(e.driver.name, strnlen(e.driver.name, 24)).c_str()).c_str());
    AddErrorMessage(line);
    WriteLogFormat("CreateEntrantCar : %s refused (%s)", name, why.c_str());
    rs->carsCreated = 0;
    return 0;
  }
  // Only the session's race keeps cars.
  if (!g_gameSession) return 0;
  // In a multiplayer replay even the cars of local player types are driven by the recording.
  if (g_netSession.mprPlayback || IsRemoteType(e.driver.playerType)) SetRemoteControl(*car);
  char helmet[17];
  std::memcpy(helmet, e.driver.helmetSkin, 16);
  helmet[16] = 0;
  SetSkinName(*car, helmet, int32_t(e.driver.helmetSkinTime));
  // Until here the unique_ptr owns the car and frees it on an early return; from now on the entry
  // does, through FreeCar.
  e.car = car.release();
  // Only cars driven on this computer get the car script or an AI driver, and none do in a
  // single-player replay.
  if (!e.car->isRemote && g_gameMode != kModeSprPlayback) {
    if (e.driver.playerType == kLocalHuman) {
      RunCarScript(e.car->shortName);
    } else if (e.driver.playerType == kLocalAi) {
      e.aiDriver = CreateAiDriver(e.car, g_lessonState == 1 ? LessonSkill(i) : rs->aiSkill);
    }
  }
  // Has to follow the assignment of e.car, since SetPathDisplay returns at once for an entry
  // without a car.
  SetPathDisplay(i);
  return 1;
}

void GameSession::SetPathDisplay(int i) {
  RaceState* rs = g_raceState;
  if (!rs || i < 0 || i >= rs->entrantCount || !rs->entrants[i].car) return;
  RaceEntry& e = rs->entrants[i];
  Car& car = *e.car;
  // Cleared first, so a car loses the right to lay rubber when the conditions no longer hold. A
  // g_updatePath of 2 allows it for all cars, another non-zero value only for the local human.
  car.progress.laysRubber = 0;
  const bool knowledge = g_trackWorld && g_trackWorld->timingPath;
  if (g_updatePath != 0 && !replay && knowledge && (g_updatePath == 2 || e.driver.playerType == kLocalHuman))
    car.progress.laysRubber = 1;
}

void GameSession::AddEntrantCar(int i) {
  RaceState* rs = g_raceState;
  if (!rs || i < 0 || i >= rs->entrantCount) return;
  RaceEntry& e = rs->entrants[i];
  const int quiet = IsQuietMoment();
  if (quiet) g_carsLoading = 1;
  CreateEntrantCar(i);
  // The flag is lowered only if this call raised it.
  if (quiet) g_carsLoading = 0;
  e.driver.playerFlags &= uint16_t(~kPlayerNoCar);

  uint32_t used = 0;
  // One bit for each slot held by another entrant. Slots from 32 up are left out because shifting
  // a 32-bit value that far is undefined.
  for (int k = 0; k < rs->entrantCount; ++k)
    if (k != i && rs->entrants[k].driver.startSlot < 32) used |= 1u << rs->entrants[k].driver.startSlot;
  // Takes the lowest free slot: with 0, 1 and 3 in use the newcomer gets 2. The search ends at 31
  // at the latest.
  int slot = 0;
  while (slot < 31 && (used & (1u << slot))) ++slot;
  e.driver.startSlot = uint8_t(slot);
  e.driver.joinedLate = 0;

  Car* car = e.car;
  if (!car) return;
  const bool lightsDone = g_trackWorld && g_trackWorld->startLightState == 4;
  // Outside a race the car starts in the pits; in a race it does so only once the start lights are
  // done and no layout route is set.
  const int inPits = !IsRaceSession() || (lightsDone && !LayoutRouteSet());
  e.driver.joinedLate = uint8_t(inPits);
  // Raised just for the PlaceCar call, and the car joins the physics only after it has been
  // placed.
  g_latePlacing = 1;
  PlaceCar(i, inPits, 0);
  g_latePlacing = 0;
  AddPhysicsObject(&physicsObjects, car);

  if (!replay) {
    if (e.driver.playerType == kLocalHuman) {
      ownCar = car;
      SetViewedCar(car);
      UseDefaultView();
    } else if (e.driver.playerType == kLocalAi && e.aiDriver) {
      ResetAiDriver(e.aiDriver, 0, inPits);
    }
  } else if (SeekRunning() && e.driver.entrantId == seekViewedEntrant) {
    SetViewedCar(car);
  }
  // A computer with no local driver and nothing to watch follows the first car that arrives.
  if (!viewedCar && !rs->HasLocalDriver()) SetViewedCar(car);

  if (LayoutRouteSet()) {
    // The start lies ahead by the countdown, at 100 clock counts each: a countdown of 5 puts it
    // 500 counts after the present clock.
    car->timing.raceStart = rs->raceClock + g_startCountdown * 100;
    e.driver.joinedLate = 1;
  } else if (lightsDone) {
    ResetRaceTiming(*car);
  }
  if (rs->hotLapping) RequestStartRace();
}

void GameSession::TakeOwnCar(int i) {
  RaceState* rs = g_raceState;
  if (!rs || i < 0 || i >= rs->entrantCount || !rs->entrants[i].car) return;
  Car* car = rs->entrants[i].car;
  ownCar = car;
  SetLocalControl(*car);
  SetViewedCar(car);
  UseDefaultView();
  RunCarScript(car->shortName);
  // Later setup changes start from what the car is running now.
  if (car->activeSetup) car->pendingSetup = *car->activeSetup;
}

// The car itself stays in the race under remote control; only the session's hold on it ends.
// SetRemoteControl needs the pointer, so it comes before the reset.
void GameSession::ReleaseOwnCar() {
  g_customPanelMode = 0;
  if (ownCar) SetRemoteControl(*ownCar);
  ownCar = nullptr;
  g_viewMode = 2;
}

void GameSession::PlayInvalidIfViewed(int i, int kind) {
  RaceState* rs = g_raceState;
  if (!rs || i < 0 || i >= rs->entrantCount || !rs->entrants[i].car) return;
  if (rs->entrants[i].car == viewedCar) PlayUiSound(kind == 3 ? 4 : 3);
}

void GameSession::ReportNearestCar(const FixedVec3& position, float radius) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  int nearest = -1;
  float best = 0.0f;
  for (int i = 0; i < rs->entrantCount; ++i) {
    const Car* car = rs->entrants[i].car;
    if (!car) continue;
    // Subtracting in 64 bits keeps positions far apart from overflowing. Dividing by 65536 turns
    // fixed point into units: 98304 becomes 1.5.
    const float dx = float(int64_t(car->position.x) - position.x) / 65536.0f;
    const float dy = float(int64_t(car->position.y) - position.y) / 65536.0f;
    const float dz = float(int64_t(car->position.z) - position.z) / 65536.0f;
    const float d = dx * dx + dy * dy + dz * dz, reach = radius + car->radius;
    // Squares are compared, which saves the root. At equal distance the entrant with the lower
    // index is kept.
    if (d < reach * reach && (nearest < 0 || d < best)) {
      nearest = i;
      best = d;
    }
  }
  // The nearest car is picked from all of them before its driver is looked at, so a closer AI or
  // remote car means no report at all.
  if (nearest < 0 || rs->entrants[nearest].driver.playerType != kLocalHuman) return;
  if (rs->entrants[nearest].car == viewedCar) PlayUiSound(3);
  if (!g_netSession.mprPlayback) {
    const uint8_t m[4] = {50, rs->entrants[nearest].driver.entrantId, 2, 0};
    QueueGameMessage(m, 4);
  }
}

void GameSession::ResetDrivers() {
  RaceState* rs = g_raceState;
  for (int i = 0; rs && i < rs->entrantCount; ++i) {
    RaceEntry& e = rs->entrants[i];
    if (e.car && e.car->pathFollower) e.car->pathFollower->Reset();
    if (e.aiDriver && e.driver.playerType == kLocalAi) ResetAiDriver(e.aiDriver, 0, 0);
  }
  // The rubber laid in this session is kept for the next one on the same configuration.
  if (World* w = g_trackWorld) {
    // Saved only if something changed and the lapped path has nodes; the flag is cleared either
    // way, so the same rubber is not offered twice.
    if (w->rubberChanged && w->lappedPath && w->lappedPath->nodeCount > 0) w->SaveRubber();
    w->rubberChanged = 0;
  }
}

}  // namespace kvz
