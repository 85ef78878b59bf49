#pragma once
// Lap and split timing on each car: the checkpoints the track progress reports become split times, lap
// times and lap counts, the hot-lap record and the lap data, and game messages to the other computers.
// The car also tells whether it stands or moves, which decides jump starts. Times are steps of 0.01 s.
// The race-state half lives with the race (race/car_timing.cpp).
#include <cstdint>

namespace kvz {

class Car;
struct RaceEntry;

// Laps and times no practice out-lap shows: one hour.
constexpr int32_t kUntimedLap = 360000;

// An autocross layout's route is set: runs are timed from its start.
bool LayoutRouteSet();
// The race entry whose car this is; null without a race state.
RaceEntry* FindRaceEntry(const Car& car);
// At a race start (unless the start is already done): the lap and race start at the green light.
void ResetRaceTiming(Car& car);
// The stopped flag with its hysteresis (stops below 0.6 m/s, moves from 1.0 m/s); 1 when it changed.
int UpdateStoppedState(Car& car);
// A checkpoint the car passed: 1 the finish line, 2.. the splits.
void PassCheckpoint(Car& car, int checkpoint);
// 1 when the crossing was counted.
int RecordCheckpoint(Car& car, int checkpoint);
void ArmLapData(Car& car, int lap);
void ReportJumpStart(Car& car, RaceEntry* entry);
void ReportLayoutJumpStart(Car& car, RaceEntry* entry);
int SetDisqualifiedText(Car& car);
void SetFinished(Car& car);
void SetQualifyingOver(Car& car);
void AdvancePitStage(Car& car);
// The last time; a counted time (non-zero, below an hour) starts the 6 s display.
int32_t GetLastLapTime(Car& car);
bool IsTimingFlashOn(const Car& car);
void SetPosition(Car& car, int32_t x, int32_t y, int32_t z);
float FuelAfterRefuel(const Car& car, const RaceEntry* entry);
// While a hot lap is driven, a car with three wheels off the track fails it (reason "ground").
void CheckHotLapSurface(Car& car);

}  // namespace kvz
