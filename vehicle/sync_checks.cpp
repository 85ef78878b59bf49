/*
 * Folds a car's simulated state into four running checksums and packs its race progress into a
 * fixed 16-byte record. Both functions only read the car. The checksums continue from the values
 * passed in, so the order of fields and of cars changes the result.
 */
#include "vehicle/sync_checks.h"

#include <cstring>

#include "core/bytes.h"
#include "core/crc32.h"
#include "vehicle/car.h"

namespace kvz {

void AddCarToSyncChecksums(const Car& car, SyncSums& s) {
  // Floats enter as their bit patterns, so even a last-bit difference or -0 against +0 changes the
  // sum.
  s.a = Crc32AddInt(s.a, FloatBits(car.ballastMass));
  s.a = Crc32AddInt(s.a, FloatBits(float(car.drivenAxles)));
  s.a = Crc32AddInt(s.a, FloatBits(car.drivetrainEfficiency));
  s.a = Crc32AddInt(s.a, FloatBits(car.aeroTotals[0]));
  s.a = Crc32AddInt(s.a, FloatBits(car.aeroTotals[1]));
  s.a = Crc32AddInt(s.a, uint32_t(car.aidFlags));

  for (int axle = 0; axle < 2; ++axle) {
    const WheelDef& a = car.axles[axle];
    s.b = Crc32AddInt(s.b, FloatBits(car.axleDriveShare[axle]));
    s.b = Crc32AddInt(s.b, FloatBits(a.tyreWidth));
    s.b = Crc32AddInt(s.b, FloatBits(a.aspectRatio));
    s.b = Crc32AddInt(s.b, FloatBits(a.rimRadius));
    s.b = Crc32AddInt(s.b, FloatBits(a.tyreRadius));
    // The mask keeps the index within 0..7: type 9 reads compound 1.
    const TyreCompound& c = kTyreCompounds[a.tyreType & 7];
    for (float v : {c.grip, c.optimalTemperature, c.frictionConstant, c.wearRate}) s.b = Crc32AddInt(s.b, FloatBits(v));
  }

  const Engine& e = car.engine;
  for (float v : {e.peakTorque, e.peakTorqueSpeed, e.curveWidth, e.frictionCoefficient, e.inertia})
    s.c = Crc32AddInt(s.c, FloatBits(v));
  // Without flag bit 0 the boost value is left out, so a difference in it goes unnoticed.
  if (e.flags & 1) s.c = Crc32AddInt(s.c, FloatBits(e.maxBoost));

  s.d = Crc32AddInt(s.d, uint32_t(car.bestLapTime));
  s.d = Crc32AddInt(s.d, uint32_t(car.raceTotalTime));
  s.d = Crc32AddShort(s.d, car.raceLaps);
  s.d = Crc32AddByte(s.d, car.pitStopCount);
  s.d = Crc32AddByte(s.d, car.penalty);
  s.d = Crc32AddByte(s.d, car.penaltyReason);
  s.d = Crc32AddByte(s.d, car.pitRequests[0]);
  s.d = Crc32AddByte(s.d, car.pitRequests[1]);
  s.d = Crc32AddByte(s.d, car.raceStatus);
}

void FillRaceStateRecord(const Car& car, uint8_t r[kRaceStateRecordBytes]) {
  r[0] = car.raceStatus;
  r[1] = car.penalty;
  r[2] = car.penaltyReason;
  r[3] = car.pitStopCount;
  r[4] = uint8_t(car.raceLaps);
  r[5] = uint8_t(car.raceLaps >> 8);
  // Low byte first: 300 laps (0x012C) give 0x2C, then 0x01.
  r[6] = car.pitRequests[0];
  r[7] = car.pitRequests[1];
  for (int i = 0; i < 4; ++i) {
    // Least significant byte first, whatever the machine's byte order: 90000 is stored as 90 5F 01
    // 00 hex.
    r[8 + i] = uint8_t(uint32_t(car.bestLapTime) >> (8 * i));
    r[12 + i] = uint8_t(uint32_t(car.raceTotalTime) >> (8 * i));
  }
}

}  // namespace kvz
