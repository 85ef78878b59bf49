#pragma once
// The twelve vehicle classes (class index 0..11 of the vehicle definition): the limits and constants
// that the mass model, the setup, the engine model, the car sound and the pit stop read of a car's class.
// One fixed table, the same on every computer.
#include <cstdint>

#include "vehicle/engine.h"

namespace kvz {

struct VehicleClass {
  const char* name;
  float hubFactor;             // hub mass per wheel, x engine mass
  int32_t drivenAxles;         // 1 rear; 4 = as the car defines
  uint8_t fixedSetup;          // karts: locked rear differential, zero rear toe and camber
  uint8_t brakeBalanceAdjustable;
  uint8_t minGearCount;        // gear counts include reverse and neutral
  uint8_t maxGearCount;
  uint8_t soundFlag;           // the kart engines' sound
  uint8_t singleSeatFlag;      // bike, karts and the student single-seater
  EngineClassRow engine;       // cylinders, displacement, engine-model constants, idle speed
  float defaultSpoolFactor;
  float refuelRate;            // litres per second in a pit stop
  float tankFactor;
};

constexpr int kVehicleClassCount = 12;
constexpr int kClassFormula = 4;
constexpr int kClassGrandPrix = 10;  // no starter motor

// Null for an index outside 0..11.
const VehicleClass* GetVehicleClass(int index);
inline const VehicleClass* VehicleClassRow(int index) { return GetVehicleClass(index); }

}  // namespace kvz
