#pragma once
// The car's share of the online race's checks: four running checksums over what every computer must
// simulate alike, the 16-byte race-state record through which the host's view of a car's race progress
// reaches it, the wrong-way warnings a car raises about itself and the report of distance and fuel a
// guest owes the host. The session half lives with the race (race/car_checks.cpp).
#include <cstdint>

namespace kvz {

class Car;
struct RaceEntry;

constexpr int kRaceStateRecordBytes = 16;

struct SyncSums {
  uint32_t a = 0, b = 0, c = 0, d = 0;
};

// Shifts the car's definition, setup, engine and race progress into the four registers.
void AddCarToSyncChecksums(const Car& car, SyncSums& sums);
void FillRaceStateRecord(const Car& car, uint8_t record[kRaceStateRecordBytes]);
// Copies the record into the car; its lap start follows the total time from the green light.
void ApplyRaceStateRecord(Car& car, const uint8_t record[kRaceStateRecordBytes]);
// Each step the car drives backwards along the path in an online race.
void UpdateWrongWayWarning(Car& car);
void SendWrongWayAction(Car& car);
// The rest of the distance and fuel a local human's car owes the host.
void SendDistanceReport(Car& car, const RaceEntry* entry);
// The whole metres (0..2048) and centilitres (0..192) a car has just counted off, sent to the host when it
// is a local human's in an online race (the car step's hook).
void SendDistanceCounts(Car& car, int metres, int centilitres);

}  // namespace kvz
