// Feeds arbitrary bytes as position packets from other computers: each a time step byte, the sender's
// connection number byte and the 68-byte packet, kept by PosPacket and applied to the remote cars as
// the race reaches its time. Refusals are normal; crashes, sanitizer reports and a car whose state is
// not finite are the failures.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/dmath.h"
#include "core/log.h"
#include "devices/response_tables.h"
#include "fuzz/fuzz_scratch.h"
#include "net/connections.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/drive_rig.h"
#include "vehicle/repair.h"

using namespace kvz;

namespace {
std::unique_ptr<Car> g_cars[2];
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildTrigTables();
  BuildResponseTables();
  SetLogFileName("");
  SetMessageSink([](const char*, int) {});
  for (auto& car : g_cars) {
    std::string why;
    car = MakeRigCar(fuzz::ScratchFolder() + "/rig.veh", &why);
    if (!car) __builtin_trap();
    SetRemoteControl(*car);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RaceState rs;
  g_raceState = &rs;
  g_gameMode = kModeRunning;
  rs.raceClock = 1000;
  for (int i = 0; i < 2; ++i) {
    DriverInfo d{};
    d.connection = uint8_t(i + 1);
    d.entrantId = uint8_t(i + 1);
    RaceEntry* e = rs.AddEntrant(d);
    Car& car = *g_cars[i];
    PlaceRigCar(car, float(10 * i), 0.0f, 0.0f, 0, 50.0f);
    car.raceClock = rs.raceClock;
    car.remote = RemoteState{};
    car.remote.lastResetStep = 0;
    e->car = &car;
  }
  constexpr size_t kRecord = 2 + 68;
  for (size_t at = 0; at + kRecord <= size; at += kRecord) {
    PosPacket(data + at + 2, uint32_t(rs.raceClock - 100 + data[at]), data[at + 1] % 4, "UDP");
    rs.raceClock += data[at] % 8;
    for (int i = 0; i < 2; ++i) g_cars[i]->raceClock = rs.raceClock;
    ApplyPendingPositions();
    for (const auto& car : g_cars)
      if (!std::isfinite(car->velocity.x) || !std::isfinite(car->velocity.y) || !std::isfinite(car->velocity.z) ||
          car->gear >= car->gearCount)
        __builtin_trap();
  }
  for (int i = 0; i < rs.entrantCount; ++i) rs.entrants[i].car = nullptr;
  g_raceState = nullptr;
  g_gameMode = kModeNoSession;
  return 0;
}
