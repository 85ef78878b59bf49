// The race's answers to the AI drivers' questions about the other entrants and the race rules.
#include <algorithm>

#include "race/car_rules.h"
#include "race/race_progress.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "vehicle/car.h"
#include "core/cartable.h"
#include "world/ai_driver.h"
#include "world/ai_names.h"
#include "world/ai_path_info.h"
#include "world/world.h"
#include "world/ai_services.h"
#include "race/ai_entrants.h"
#include "race/entrants.h"
#include "ui/message.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kvz {

namespace {

// Null without a race or when the car is not entered, so callers must supply their own answer for
// that case.
RaceEntry* EntryOf(const Car& car) { return g_raceState ? g_raceState->FindByCar(&car) : nullptr; }

}  // namespace

// Without a race state the drivers see the loose field instead; AiEntrantCar and AiEntrantIndex
// switch on the same test, so indices agree among the three.
int AiEntrantCount() { return g_raceState ? g_raceState->entrantCount : g_aiLooseField.count; }

Car* AiEntrantCar(int index) {
  RaceState* rs = g_raceState;
  if (!rs) return index >= 0 && index < g_aiLooseField.count ? g_aiLooseField.cars[index] : nullptr;
  return index >= 0 && index < rs->entrantCount ? rs->entrants[index].car : nullptr;
}

int AiEntrantIndex(const Car& car) {
  RaceState* rs = g_raceState;
  if (!rs) {
    for (int i = 0; i < g_aiLooseField.count; ++i)
      if (g_aiLooseField.cars[i] == &car) return i;
    return -1;
  }
  for (int i = 0; i < rs->entrantCount; ++i)
    if (rs->entrants[i].car == &car) return i;
  return -1;
}

bool AiIsRaceSession() { return IsRaceSession(); }
int AiRacePhase() { return g_racePhase; }
int AiRaceLaps() { return g_raceState ? LapsFromLengthCode(g_raceState->raceLengthCode) : 0; }
int AiRaceLengthCode() { return g_raceState ? g_raceState->raceLengthCode : 0; }

// The highest lap count of all entrants, including the asking car; entrants without a car are
// passed over.
int AiLeaderLaps() {
  int laps = 0;
  for (int i = 0; i < AiEntrantCount(); ++i)
    if (const Car* c = AiEntrantCar(i)) laps = std::max(laps, int(c->raceLaps));
  return laps;
}

// The place in the running order, counted from 0: with an order of 2, 0, 1 the car of entrant 0
// gets 1. A car missing from the order, or an order not yet made, falls back to the entrant index.
int AiStartOrderIndex(const Car& car) {
  const int index = AiEntrantIndex(car);
  RaceState* rs = g_raceState;
  if (!rs || index < 0) return 0;
  if (rs->orderLength > 0)
    for (int i = 0; i < rs->orderLength && i < kMaxEntrants; ++i)
      if (rs->runningOrder[i] == index) return i;
  return index;
}

int AiStartSlot(const Car& car) {
  const RaceEntry* e = EntryOf(car);
  return e ? e->driver.startSlot : -1;
}

bool AiPitStopRequired() { return IsPitStopRequired(); }
bool AiResetAllowed() { return !g_netSession.multiplayer || (g_netSession.hostOptions & 0x80); }
bool AiPitStopMade(const Car& car) { return car.pitStopCount > 0; }

int AiPitLaneState(const Car& car) {
  const RaceEntry* e = EntryOf(car);
  return e ? e->rules.pitLaneState : 0;
}

int AiPitWorkStage(const Car& car) {
  const RaceEntry* e = EntryOf(car);
  // Service whose phase is still 0 is reported as stage 1, so that 0 means only that no work is
  // going on: phase 3 gives 3, phase 0 gives 1, and any other lane state gives 0.
  return e && e->rules.pitLaneState == kPitLaneService ? (e->rules.pitPhase ? e->rules.pitPhase : 1) : 0;
}

bool AiPitStopFlag(const Car& car) {
  const RaceEntry* e = EntryOf(car);
  return e && e->rules.pitLaneState != kPitLaneOut && car.drive.stopped;
}

int AiEntrantId(const Car& car) {
  const RaceEntry* e = EntryOf(car);
  return e ? e->driver.entrantId : 0;
}

int AiLapsDone(const Car& car) { return car.raceLaps; }

namespace {

// The starting fuel of an AI car in this race (50 % without knowledge of the track).
int PlanAiFuel(RaceState& rs, const char* carName) {
  const World* w = g_trackWorld;
  AiPathInfo k;
  if (!w || !LoadCarKnowledge(*w, GetCarCode(carName), &k)) return 50;
  // PlanFuel is not told which race it plans for, so rs is made the current race while it runs.
  // The former pointer must be put back before returning, or the other answers here would go on
  // reading rs.
  RaceState* current = g_raceState;
  g_raceState = &rs;
  int stints = 1;
  const int fuel = k.PlanFuel(false, &stints);
  g_raceState = current;
  // Keeps the plan within 1 to 100, so it fits the byte fields of the driver record.
  return std::clamp(fuel, 1, 100);
}

}  // namespace

int AddAiEntrants(RaceState& rs, int count, const char* const* carNames, int carCount) {
  int added = 0;
  // Remembered and put back at the end, so that adding drivers leaves the selected entrant as it
  // was.
  const int selected = rs.selectedEntrant;
  // An empty first name is taken to mean that the table has not been filled.
  if (!g_aiNames[0].name[0]) SetDefaultAiNames();
  for (int i = 0; i < count && carCount > 0 && rs.entrantCount < kMaxEntrants; ++i) {
    CarChoice choice;
    // Cars are dealt out in turn: five drivers over two cars get 0, 1, 0, 1, 0. A car that fails
    // still uses up its turn, so fewer than count may be added.
    const char* car = carNames[i % carCount];
    // Each AI driver its own colours; the player's pending choices stay the player's.
    if (!ChooseAiCarChoice(choice, i % kAiNameCount, car)) {
      AddErrorMessage((std::string("Could not load car : ") + car).c_str());
      continue;
    }
    DriverInfo d{};
    const AiName& name = g_aiNames[i % kAiNameCount];
    std::memcpy(d.name, name.name, 24);
    // The name field holds both parts: 24 bytes of name, then 8 bytes of plate at a fixed offset.
    std::memcpy(d.name + 24, name.plate, 8);
    d.connection = uint8_t(OwnConnection());
    d.playerType = kLocalAi;
    // Automatic clutch; the driver changes gear itself.
    d.playerFlags = kPlayerAi | 0x200;
    // Fuel for the race from the car's knowledge; the same again at a stop, tyres changed at 30 %.
    const int fuel = PlanAiFuel(rs, car);
    d.fuelStart = d.fuelPit = uint8_t(fuel);
    d.tyreLimit = 30;
    d.pitStrategy = 1;
    RaceEntry* e = rs.AddEntrant(d);
    if (!e) break;
    e->driver.playerType = kLocalAi;
    e->choice = choice;
    ++added;
  }
  rs.selectedEntrant = selected;
  return added;
}

// Works only for a local AI driver that has a car. The path knowledge is loaded here if the driver
// has none yet, and the follower is reset with it. The new plan is queued as a message; the
// entry's own fuel fields are not written here.
void UpdateFuelStrategy(RaceEntry& entry, bool qualifying) {
  AiDriver* d = entry.aiDriver;
  if (!d || !entry.car || entry.driver.playerType != kLocalAi) return;
  if (!d->lineInfo.nodes) {
    if (!d->LoadPathInfo()) return;
    d->follower.Reset();
  }
  int stints = 1;
  const int fuel = std::clamp(d->lineInfo.PlanFuel(qualifying, &stints), 0, 255);
  // Bytes 4 to 7 are start fuel, pit fuel, tyre limit and pit strategy, in the same order as
  // stored below, so that one memcmp can tell whether anything changed. The 30 and 1 match what
  // AddAiEntrants gives a new driver.
  const uint8_t m[8] = {kMsgAiFuel, entry.driver.entrantId, 0, 0, uint8_t(fuel), uint8_t(fuel), 30, 1};
  const uint8_t stored[4] = {entry.driver.fuelStart, entry.driver.fuelPit, entry.driver.tyreLimit,
                             entry.driver.pitStrategy};
  if (std::memcmp(m + 4, stored, 4) != 0) QueueGameMessage(m, 8);
  // A tank size of 0 would divide by zero below, so 1 stands in. With a tank of 60 and 3 per lap
  // the line shows 5.0%.
  const float tank = d->lineInfo.tankSize > 0.0f ? d->lineInfo.tankSize : 1.0f;
  char line[128];
  std::snprintf(line, sizeof line, "%s : lap fuel %.1f%% - total %d%% (%d stint%s)", entry.choice.carName,
                double(d->lineInfo.fuelPerLap * 100.0f / tank), fuel, stints, stints == 1 ? "" : "s");
  AddInfoMessage(line);
}

void UpdateAiFuelStrategies(bool qualifying) {
  RaceState* rs = g_raceState;
  if (!rs || !g_netSession.multiplayer) return;
  for (int i = 0; i < rs->entrantCount; ++i) UpdateFuelStrategy(rs->entrants[i], qualifying);
}

}  // namespace kvz
