// A scripted drive of the rig car (throttle with automatic gears, a turn, then the brakes): prints the
// trajectory hash and the final state's bit patterns. The build runs this at -O2 and at -O0 and
// requires the same output.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/dmath.h"
#include "devices/response_tables.h"
#include "vehicle/drive_rig.h"

int main() {
  kvz::BuildTrigTables();
  kvz::BuildResponseTables();
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/kvz-drive-twin-%d.veh", int(getpid()));
  std::string why;
  auto car = kvz::MakeRigCar(path, &why);
  std::remove(path);
  if (!car) {
    std::printf("car refused: %s\n", why.c_str());
    return 1;
  }
  kvz::PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 8 | 0x200 | 0x40, 50.0f);
  uint64_t hash = 0xCBF29CE484222325ull;
  kvz::DriveAlone(*car, 700, [](int step) {
    kvz::DriveInput in;
    if (step >= 50 && step < 450) in.throttle = 1.0f;
    if (step >= 250 && step < 450) in.steer = 0.25f;
    if (step >= 450) in.brake = 1.0f;
    return in;
  }, hash);
  std::printf("hash: %016llx\n", static_cast<unsigned long long>(hash));
  std::printf("position: %08x %08x %08x\n", unsigned(car->position.x), unsigned(car->position.y),
              unsigned(car->position.z));
  std::printf("speed: %08x engine: %08x fuel: %08x gear: %d\n", kvz::FloatBits(car->speed), kvz::FloatBits(car->engine.speed),
              kvz::FloatBits(car->fuel), int(car->gear));
  for (const kvz::Wheel& w : car->wheels)
    std::printf("wheel: %08x %08x %08x\n", kvz::FloatBits(w.angularSpeed), kvz::FloatBits(w.compression), kvz::FloatBits(w.segments[0].zones[1].treadEnergy));
  return 0;
}
