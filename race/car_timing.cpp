// The race-state half of the timing on each car: checkpoints into splits, laps and hot-lap records,
// the messages 38 (split) and 39 (lap), the status texts, and the stopped state that decides jump starts.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "core/uitext.h"
#include "core/textutil.h"
#include "race/lap_data.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/race_timing.h"
#include "vehicle/track_progress.h"
#include "world/ai_driver.h"
#include "world/world.h"

namespace kvz {

namespace {

int CheckpointCount() { return g_trackWorld ? g_trackWorld->GetCheckpointCount() : 0; }

bool LessonRunning() { return g_lessonState == 1; }

// Without a world there are no lights to wait for, and the start counts as given.
bool LightsAreGreen() { return !g_trackWorld || g_trackWorld->startLightState == 4; }

// Both sides are in hundredths. Ten minutes with a start delay of 5 seconds are over once the
// clock passes 60500.
bool QualifyingOver(const RaceState& rs) {
  return g_racePhase == kPhaseQualifying &&
         int32_t(rs.qualifyingMinutes) * 6000 < rs.raceClock - int32_t(rs.startDelay) * 100;
}

// A time that is not counted (the out-lap of practice) is kept as one hour.
int32_t Counted(bool counted, int32_t t) { return !counted && t < kUntimedLap ? kUntimedLap : t; }

// The status line of the car, bounded by its 32 bytes whatever the translation holds.
void SetStatusText(Car& car, const char* text) {
  car.statusTextTime = car.raceClock;
  std::snprintf(car.statusText, sizeof car.statusText, "%s", text);
}

// Checkpoint 2 goes to slot 0, 3 to slot 1, and from 5 on all share slot 3, so the index stays
// inside four sector times.
int SectorIndex(int next) { return next - 2 < 0 ? 0 : (next - 2 > 3 ? 3 : next - 2); }

}  // namespace

bool LayoutRouteSet() { return g_trackWorld && g_trackWorld->routeStart.set; }

RaceEntry* FindRaceEntry(const Car& car) { return g_raceState ? g_raceState->FindByCar(&car) : nullptr; }

bool HasCarFinishedRace(int lapsDone, int32_t totalTime, const Car* car) {
  RaceState* rs = g_raceState;
  if (!rs) return false;
  if (rs->raceLengthCode <= 190) return lapsDone == rs->GetLapCount();
  // In a race by hours a car finishes only if no other unfinished car has as many laps or more,
  // and only at the line after the time is up. Two hours are 720000; a car crossing at 719999 must
  // drive another lap.
  for (int i = 0; i < rs->entrantCount; ++i) {
    const Car* other = rs->entrants[i].car;
    if (other && other != car && !other->finished && other->timingLaps >= lapsDone) return false;
  }
  return int64_t(totalTime) >= int64_t(HoursFromLengthCode(rs->raceLengthCode)) * 360000;
}

void InvalidateHotLap(RaceState& rs, int reason) {
  static const char* const kReasons[] = {"3a_hli_grnd", "3a_hli_wall", "3a_hli_obje", "3a_hli_wron", "3h_hli_spee"};
  // Validity 1 is still good and 2 is spoilt. Reason 3 spoils only the current lap. If nothing was
  // still good the function returns early, so the message does not repeat.
  const bool current = rs.currentLapValidity == 1, next = reason != 3 && rs.nextLapValidity == 1;
  if (!current && !next) return;
  if (current) rs.currentLapValidity = 2;
  if (next) rs.nextLapValidity = 2;
  char text[96];
  std::snprintf(text, sizeof text, "Hot lap invalid (%s)", Tx(kReasons[reason >= 0 && reason <= 4 ? reason : 0]));
  AddInfoMessage(text);
}

void CheckHotLapSurface(Car& car) {
  if (g_raceState && g_raceState->hotLapActive && !HasWheelsOnTrack(car)) InvalidateHotLap(*g_raceState, 0);
}

void ResetRaceTiming(Car& car) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  CarTiming& t = car.timing;
  t.lapStart = t.raceStart = int32_t(rs->startDelay) * 100;
  car.raceClock = rs->raceClock;
  car.drive.countLapDistance = 0;
  // Starting at 2 keeps the first crossing of the start line from counting as a lap, because the
  // line counts only after all splits.
  t.nextCheckpoint = 2;
}

// Returns 1 only in a call that flips the flag. The first 100 calls merely count.
int UpdateStoppedState(Car& car) {
  CarTiming& t = car.timing;
  CarDrive& d = car.drive;
  if (t.stoppedSteps < 100) {
    ++t.stoppedSteps;
    return 0;
  }
  // Two thresholds keep the flag from flickering: a moving car stops below 0.6 and a stopped one
  // moves from 1.0 on; between them the state stays.
  const bool slow = d.stopped ? car.speed < 1.0f : car.speed < 0.6f;
  if (slow == (d.stopped != 0)) return 0;
  if (slow) {
    d.stopped = 1;
    d.stallReference = car.raceClock;
    if (!d.held) t.restTime = car.raceClock;
    d.sleepCount = 0;
    d.activityAtMove = GetInputActivity(car);
    return 1;
  }
  d.stopped = 0;
  // The jump start is judged at the moment the car begins to move. On a layout route the clock
  // counts as well as the lights; elsewhere only a race session is judged.
  if (!car.isRemote && g_trackWorld) {
    if (LayoutRouteSet()) {
      if ((!LightsAreGreen() || car.raceClock < t.raceStart) && !t.jumpStartReported)
        ReportLayoutJumpStart(car, FindRaceEntry(car));
    } else if (!LightsAreGreen() && IsRaceSession() && !t.jumpStartReported) {
      ReportJumpStart(car, FindRaceEntry(car));
      g_netSession.falseStart = 1;
    }
  }
  return 1;
}

void ReportLayoutJumpStart(Car& car, RaceEntry* entry) {
  PlayUiSound(4);
  if (entry) {
    // 50 is the character '2', the time-penalty message: 30 seconds of kind 3, a jump start.
    const uint8_t m[4] = {50, entry->driver.entrantId, 30, 3};
    QueueGameMessage(m, 4);
  }
  car.timing.jumpStartReported = 1;
}

void ReportJumpStart(Car& car, RaceEntry* entry) {
  RaceState* rs = g_raceState;
  const bool begun = g_trackWorld && g_trackWorld->startLightState != 0;
  const bool pitLane = g_trackWorld && g_trackWorld->speedZoneCount > 0;
  uint8_t kind;
  // Drive-through and stop-go need a pit lane and, in a race, a length code above 3; otherwise 30
  // or 45 seconds are given. Each time the lighter one applies if the light sequence had begun.
  if ((!IsRaceSession() || (rs && rs->raceLengthCode > 3)) && pitLane)
    kind = begun ? 1 : 3;
  else
    kind = begun ? 5 : 6;
  car.penaltyByte = kind;
  if (entry) {
    // 66 is 'B', the penalty message. Its reason 3 is the false start, the one reason
    // HandlePenalty accepts before the start delay is over.
    const uint8_t m[4] = {66, entry->driver.entrantId, kind, 3};
    QueueGameMessage(m, 4);
  }
  car.timing.jumpStartReported = 1;
}

void PassCheckpoint(Car& car, int c) {
  if (car.isRemote) {
    // For a remote car only the lap count is kept here; timing and messages are left to the
    // computer that drives it.
    if (c == 1 && car.timing.nextCheckpoint == CheckpointCount() + 1) ++car.timingLaps;
    return;
  }
  // Called for its side effect of setting the display value; the returned time is not used.
  if (RecordCheckpoint(car, c) && (car.finished || !LayoutRouteSet() || !LessonRunning())) GetLastLapTime(car);
}

// Checkpoint 1 is the line and higher numbers are splits. The return is 1 only when a split or a
// full lap was accepted; the crossing that merely starts the first timed lap returns 0.
int RecordCheckpoint(Car& car, int c) {
  RaceState* rs = g_raceState;
  if (!rs) return 0;
  if (car.finished && (LayoutRouteSet() || !IsRaceSession())) return 0;
  RaceEntry* entry = FindRaceEntry(car);
  if (!entry) return 0;
  CarTiming& t = car.timing;
  const int count = CheckpointCount();
  const bool counted = car.timingLaps > 0 || IsRaceSession() || rs->hotLapActive;
  const int32_t step = car.raceClock;

  if (c > 1) {
    // Splits count only in order: after a missed one, later splits are ignored until it is driven.
    if (c != t.nextCheckpoint) return 0;
    t.sinceRaceStart = step - t.raceStart;
    // During a lap lastLapTime holds the latest split; the last sector and the timing flash are
    // worked out from it.
    car.lastLapTime = Counted(counted, step - t.lapStart);
    if (entry->aiDriver) DecidePitStop(entry->aiDriver, c);
    uint8_t m[8] = {38, entry->driver.entrantId, uint8_t(c + 1), 0};
    PutLe32(m + 4, uint32_t(car.lastLapTime));
    QueueGameMessage(m, 8);
    FlushGameMessages(0);
    t.lapDone = 0;
    // The next lap's validity starts at the last split, not at the line, so leaving the track on
    // the approach spoils the lap about to begin.
    if (t.nextCheckpoint == count) rs->nextLapValidity = HasWheelsOnTrack(car) ? 1 : 2;
    t.sectorTimes[SectorIndex(t.nextCheckpoint)] = car.lastLapTime;
    ++t.nextCheckpoint;
    return 1;
  }

  if (!car.drive.countLapDistance) {
    car.drive.lapDistance = 0.0f;
    t.fuelAtLapStart = car.fuel;
    car.drive.countLapDistance = 1;
  }
  if (t.nextCheckpoint != count + 1) {
    // Outside a race, the first crossing starts the clock instead of ending a lap, and raceStart
    // moves to it as well.
    if (!IsRaceSession() && t.nextCheckpoint == 1) {
      t.sinceRaceStart = step - t.raceStart;
      rs->currentLapValidity = rs->nextLapValidity;
      rs->nextLapValidity = 0;
      t.nextCheckpoint = 2;
      t.lapStart = t.raceStart = step;
      if (g_programMode == kModeReplayCheck) ArmLapData(car, 0);
      if (t.lapDataState == 1 || t.lapDataState == 2) t.lapDataState = StartLapData(car) ? 2 : 0;
      if (QualifyingOver(*rs)) SetQualifyingOver(car);
    }
    return 0;
  }

  // Laps that end with more fuel than they began with are left out. From 40 litres down to 37.5
  // adds 2.5 litres and one fuel lap.
  if (t.fuelAtLapStart != 0.0f && t.fuelAtLapStart > car.fuel) {
    ++t.fuelLaps;
    t.fuelUsed += t.fuelAtLapStart - car.fuel;
  }
  t.fuelAtLapStart = car.fuel;
  t.sinceRaceStart = step - t.raceStart;
  const int32_t lap = step - t.lapStart;
  // Needs the last split still in lastLapTime, so it comes before the next assignment: a lap of
  // 9000 with a split at 6500 gives 2500.
  t.lastSector = lap - car.lastLapTime;
  car.lastLapTime = Counted(counted, lap);
  t.lapValidity = rs->currentLapValidity;
  t.sectorTimes[SectorIndex(t.nextCheckpoint)] = lap;
  if (QualifyingOver(*rs)) SetQualifyingOver(car);
  t.previousLapDistance = car.drive.lapDistance;
  t.lapDone = 1;
  car.drive.lapDistance = 0.0f;

  // The lap-data file covers exactly the lap that begins here; the hot-lap check writes the best lap's.
  if (g_programMode == kModeReplayCheck) ArmLapData(car, car.timingLaps + 1);
  // State 1 is armed and 2 is writing. An armed file opens at this crossing and is closed at the
  // next, one lap later.
  if (t.lapDataState == 1)
    t.lapDataState = StartLapData(car) ? 2 : 0;
  else if (t.lapDataState == 2)
    CloseLapDataFile(car);
  if (rs->hotLapActive) CheckReplayHotLap(car.timingLaps + 1, lap, rs->currentLapValidity == 1);
  if (rs->hotLapActive && rs->currentLapValidity == 1) {
    const int index = SectorIndex(t.nextCheckpoint);
    BestHotLap& best = rs->bestHotLap;
    // nextCheckpoint is still count + 1 here, so each lap compares the same slot, the full lap
    // time.
    if (best.timeCount == 0 || lap < best.times[index]) {
      best.timeCount = index + 1;
      best.lap = car.timingLaps + 1;
      std::memcpy(best.times, t.sectorTimes, sizeof best.times);
    }
  }
  rs->currentLapValidity = rs->nextLapValidity;
  rs->nextLapValidity = 0;
  if (g_trackWorld) g_trackWorld->lapCompleted = 1;
  t.nextCheckpoint = 2;
  t.lapStart = step;
  if (!car.drive.held) {
    t.ownTotalTime = step - t.raceStart;
    // Online, the lap message sets the total on every computer at one step: written here first, the
    // owner's state would differ from the others' until then and a state check between would fail.
    if (!g_netSession.multiplayer) car.raceTotalTime = t.ownTotalTime;
  }
  // Raised only now: the code above numbers the finished lap as timingLaps + 1, while the finish
  // test and the lap message below need the new count.
  ++car.timingLaps;

  if (IsRaceSession()) {
    if (LayoutRouteSet()) {
      if (car.timingLaps == rs->GetLapCount()) SetFinished(car);
    } else if (!car.drive.held && HasCarFinishedRace(car.timingLaps, t.ownTotalTime, &car)) {
      SetFinished(car);
    }
  }
  if (entry->aiDriver) UpdatePitStop(entry->aiDriver);

  uint8_t m[12] = {39, entry->driver.entrantId};
  PutLe16(m + 2, car.timingLaps);
  PutLe32(m + 4, uint32_t(car.lastLapTime));
  PutLe32(m + 8, uint32_t(t.ownTotalTime));
  QueueGameMessage(m, 12);
  FlushGameMessages(0);
  return 1;
}

void ArmLapData(Car& car, int lap) {
  // Lap numbers start at 1, so this arms when the best lap is the one about to begin: with lap 4
  // finished, it must be number 5.
  if (!g_raceState || g_raceState->bestHotLap.lap != lap + 1) return;
  car.timing.lapDataState = 1;
  CopyText(car.timing.lapDataName, g_handOverName.c_str(), sizeof car.timing.lapDataName);
}

int SetDisqualifiedText(Car& car) {
  SetStatusText(car, Tx("3a_dsqulcap"));
  // The length includes the terminating zero.
  return int(std::strlen(car.statusText)) + 1;
}

void SetFinished(Car& car) {
  car.finished = 1;
  // A text already set, such as the disqualification, is kept.
  if (!car.statusText[0]) SetStatusText(car, TranslateMessageText("FINISHED"));
}

void SetQualifyingOver(Car& car) {
  car.finished = 1;
  car.drive.countLapDistance = 1;
  if (!car.statusText[0]) SetStatusText(car, TranslateMessageText("QUALIFYING OVER"));
}

// Turns an issued penalty into a due one, 1 to 2 and 3 to 4, directly on the car and without a
// message.
void AdvancePitStage(Car& car) {
  if (car.penalty == 1) car.penalty = 2;
  else if (car.penalty == 3) car.penalty = 4;
}

int32_t GetLastLapTime(Car& car) {
  // A zero time or an uncounted lap, kept as one hour, leaves the display value alone.
  if (car.lastLapTime != 0 && car.lastLapTime < kUntimedLap) car.timing.display = 6000;
  return car.lastLapTime;
}

// On for 12 seconds after a completed lap and after each split. With a split at 4000, it shows
// from 4001 to 5199 of the lap.
bool IsTimingFlashOn(const Car& car) {
  const int32_t d = car.raceClock - car.timing.lapStart;
  if (d < 1200) return car.timingLaps != 0;
  const int32_t sinceSplit = d - car.lastLapTime;
  return sinceSplit > 0 && sinceSplit < 1200;
}

void SetPosition(Car& car, int32_t x, int32_t y, int32_t z) {
  car.position = FixedVec3{x, y, z};
  // The predicted position moves along, so it does not stay at the old place after a jump.
  car.predictedPosition = car.position;
}

// fuelPit is a percentage of the tank added to what is left, capped at full: 20 litres in a tank
// of 80 with fuelPit 50 give 0.25 + 0.5, so 60 litres. Without an entry the result is a full tank.
float FuelAfterRefuel(const Car& car, const RaceEntry* entry) {
  float x = 1.0f;
  if (entry) {
    x = (car.tankCapacity > 0.0f ? car.fuel / car.tankCapacity : 0.0f) + float(entry->driver.fuelPit) * 0.01f;
    if (x > 1.0f) x = 1.0f;
  }
  return car.tankCapacity * x;
}

}  // namespace kvz
