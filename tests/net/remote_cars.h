#pragma once
// Cars driven on other computers for the position tests: the rig car, placed on the ground plane and
// handed to an entrant as a remote car, and a valid position packet of it.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "race/race_state.h"
#include "tests/vehicle/drive_fixture.h"
#include "vehicle/remote_car.h"
#include "vehicle/repair.h"

namespace kvz::test {

// The entrant's car becomes a rig car driven elsewhere; the race state owns it.
inline Car* GiveRemoteCar(RaceEntry& e, float x = 0.0f) {
  std::unique_ptr<Car> car = MakeDriveCar();
  if (!car) return nullptr;
  PlaceRigCar(*car, x, 0.0f, 0.0f, 0, 50.0f);
  SetRemoteControl(*car);
  car->raceClock = 1000;
  car->remote.lastResetStep = 0;
  e.car = car.release();
  return e.car;
}

// A packet of a car standing at (x, 0): stamp, entrant id, and byte 4 (steering, low byte) as a tag.
inline void FillPositionPacket(uint8_t packet[68], uint16_t stamp, uint8_t entrant, uint8_t tag, float x = 0.0f) {
  static std::unique_ptr<Car> model = MakeDriveCar();
  PlaceRigCar(*model, x, 0.0f, 0.0f, 0, 50.0f);
  FillControlRecord(*model, packet);
  packet[0] = uint8_t(stamp);
  packet[1] = uint8_t(stamp >> 8);
  packet[2] = entrant;
  packet[3] = 0;
  packet[4] = tag;
}

}  // namespace kvz::test
