#pragma once
// A car driven on another computer or played back from a multiplayer replay: it follows the control
// records of the 68-byte position packet (controls, place, motion, engine and wheels). A record that has
// drifted replaces the car's state; how finely the car is simulated is decided on each record; a car
// whose records stop becomes stale and still. The session half lives with the race (race/remote_car.cpp).
#include <cstdint>

#include "core/fixed.h"
#include "core/vecmath.h"

namespace kvz {

class Car;

// A record more steps old than this leaves the car stale.
constexpr int32_t kStaleRecordSteps = 100;

// The fields of a position record that a remote car applies, checked.
struct ControlRecord {
  uint16_t steer = 0x8000;
  uint16_t throttle = 0, brake = 0, clutch = 0, handbrake = 0;
  uint8_t gear = 1, indicators = 0, noLapYet = 0, held = 0;
  uint8_t look = 0, tcOff = 0;
  uint8_t resetWait = 0, flagByte = 0, running = 0, limiter = 0;
  FixedVec3 position;
  Vec3 side{}, forward{};
  float speed = 0.0f;
  Vec3 direction{};
  float angularMomentum = 0.0f;
  Vec3 angularDirection{};
  float engineSpeed = 0.0f, boost = 0.0f;
  float wheelSpeed[4] = {};
  float wheelCompression[4] = {};  // 0..1 of each wheel's travel
};

// Reads a record; false (out untouched) when it is short or holds a value the car cannot take: a gear
// the car does not have, a float that is not finite, an axis of no length, a place outside the world.
bool ReadControlRecord(const uint8_t* data, int length, const Car& car, ControlRecord* out);
// The record of a car as its computer sends it (bytes 0 to 3 are the network's).
void FillControlRecord(const Car& car, uint8_t record[68]);
// Three signed 10-bit fields, top-aligned, of a unit vector.
uint32_t PackDirection(const Vec3& v);
Vec3 UnpackDirection(uint32_t packed);

// A record stamped with the sender's step: 1 when it was taken, 0 when refused or out of order.
int ApplyControlRecord(Car& car, const uint8_t* record, int length, int32_t recordStep);
// One 0.01 s move of a remote car without physics (the dedicated host).
void ExtrapolateRemoteCar(Car& car);

}  // namespace kvz
