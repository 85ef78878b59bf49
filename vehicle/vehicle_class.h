#pragma once
// What the car's mass model, setup and engine read of its vehicle class (class index 0..11). The
// engine columns of the same rows sit beside the engine model.
#include <cstdint>

namespace kvz {

struct VehicleClass {
  const char* name;
  float hubFactor;             // hub mass per wheel, x engine mass
  int32_t drivenAxles;         // 1 rear; 4 = as the car defines
  uint8_t fixedSetup;          // locked rear differential, zero rear toe and camber
  uint8_t brakeBalanceAdjustable;
  uint8_t minGearCount;        // gear counts include reverse and neutral
  uint8_t maxGearCount;
  float tankFactor;
  float defaultSpoolFactor;
  float refuelRate;            // litres per second
};

constexpr int kVehicleClassCount = 12;

// Null for an index outside 0..11.
const VehicleClass* GetVehicleClass(int index);

}  // namespace kvz
