#pragma once
// What an AI driver asks of the race it drives in. The race session answers (race/ai_services.cpp);
// without a race state the answers are those of a car driving alone.
#include <cstdint>

namespace kvz {

class Car;

// A field of AI cars driven without a race (RunAiCars): while it is set and no race runs, its cars are
// the entrants the drivers see.
struct AiLooseField {
  Car* const* cars = nullptr;
  int count = 0;
};
extern AiLooseField g_aiLooseField;

// Entrants of the race in their order, with their cars (null: no car).
int AiEntrantCount();
Car* AiEntrantCar(int index);
// The entrant index of the car, or -1.
int AiEntrantIndex(const Car& car);
bool AiIsRaceSession();
int AiRacePhase();  // 2 qualifying
// Laps of a race of laps (0 for a timed race or practice), and the race-length code.
int AiRaceLaps();
int AiRaceLengthCode();
// Laps done by the race leader.
int AiLeaderLaps();
// The slot of the car's race entry (its start and pit-box number), or -1.
int AiStartSlot(const Car& car);
// The car's place in the start order (its entrant index when there is no order).
int AiStartOrderIndex(const Car& car);
bool AiPitStopRequired();
bool AiResetAllowed();
// The car made its required pit stop.
bool AiPitStopMade(const Car& car);
// Pit-lane state of the car (0 outside the pit lane) and whether its pit work still runs.
int AiPitLaneState(const Car& car);
int AiPitWorkStage(const Car& car);
// The car stands still in its pit stop (the work may be under way).
bool AiPitStopFlag(const Car& car);
// The entrant's id for the fuel message.
int AiEntrantId(const Car& car);
// Laps done by the car in the race.
int AiLapsDone(const Car& car);

}  // namespace kvz
