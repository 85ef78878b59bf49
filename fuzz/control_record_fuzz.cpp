// Feeds arbitrary bytes to the records other computers send about a car: the position record that a
// remote car follows (its fields checked, then applied with a catch-up of up to 100 steps) and the
// race-state record. The first byte picks the record's age; refusals are normal, crashes, sanitizer
// reports and a car state that is not finite are the failures.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "core/dmath.h"
#include "core/log.h"
#include "core/services.h"
#include "fuzz/fuzz_scratch.h"
#include "vehicle/car.h"
#include "vehicle/drive_rig.h"
#include "vehicle/remote_car.h"
#include "vehicle/repair.h"
#include "vehicle/sync_checks.h"

using namespace kvz;

namespace {
std::unique_ptr<Car> g_car;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildTrigTables();
  BuildResponseTables();
  SetMessageSink([](const char*, int) {});
  std::string why;
  g_car = MakeRigCar(fuzz::ScratchFolder() + "/rig.veh", &why);
  if (!g_car) __builtin_trap();
  SetRemoteControl(*g_car);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Car& car = *g_car;
  PlaceRigCar(car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
  car.raceClock = 1000;
  car.remote.stale = -1;
  car.remote.lastResetStep = 0;
  const int age = data[0] % 120;
  ApplyControlRecord(car, data + 1, int(size - 1), car.raceClock - age);
  if (!std::isfinite(car.velocity.x) || !std::isfinite(car.velocity.y) || !std::isfinite(car.velocity.z) ||
      !std::isfinite(car.drive.worldAngularVelocity.x) || car.gear >= car.gearCount)
    __builtin_trap();
  if (size - 1 >= kRaceStateRecordBytes) ApplyRaceStateRecord(car, data + 1);
  return 0;
}
