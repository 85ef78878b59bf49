#pragma once
// AI cars driven on the loaded world without a race session: the generator measures a lap and its
// fuel with it, the benches and tests run whole fields of AI cars.
#include <cstdint>
#include <vector>

namespace kvz {

class Car;

struct AiRunCar {
  Car* car = nullptr;
  int laps = 0;              // finish-line crossings after the start
  int32_t lapStartStep = -1;
  int32_t bestLap = 0;       // steps, 0 none
  int32_t lastLap = 0;
  float fuelAtLapStart = 0.0f;
  float lastLapFuel = 0.0f;  // litres used in the last whole lap
  int32_t stoppedSteps = 0;  // longest run of steps below 0.5 m/s after moving off
  int32_t slowRun = 0;
  int lastNode = -1;
  int mode = 0;              // the AI's mode at the end
  int32_t upsetSteps = 0;    // steps on the side or the roof
  float widest = -1e9f;      // farthest the centre went past the drive limits, metres (negative: inside)
  int widestNode = -1;
};

struct AiRunResult {
  bool ok = false;
  int32_t steps = 0;
  uint64_t hash = 0;  // FNV-1a of every car's state after every step
};

// Places the cars on the start places 0.. of the loaded world, gives each an AI driver of the skill and
// runs until every car has done laps finish-line crossings (the first one ends the out-lap) or maxSteps
// passed. The race step counter runs from 0.
AiRunResult RunAiCars(std::vector<AiRunCar>& cars, int skill, int laps, int32_t maxSteps);

}  // namespace kvz
