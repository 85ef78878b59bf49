// A scripted drive of the rig car on the generated small Dozezedov world: down the start straight on the
// road sections and back to rest, then along the edge with two wheels on the grass. Prints the
// trajectory hash, the final state's bit patterns and each wheel's surface. The build runs this at -O2
// and at -O0 and requires the same output.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/dmath.h"
#include "devices/response_tables.h"
#include "vehicle/drive_rig.h"
#include "world/world.h"

namespace {

// The road under (x, y) metres, searched from 30 m above the ground down to 10 m below it.
bool Ground(const kvz::World& w, float x, float y, kvz::FixedVec3* at) {
  kvz::WorldContact c;
  kvz::FixedVec3 end{int32_t(x * 65536.0f), int32_t(y * 65536.0f), -10 * 65536};
  if (!w.FindContactAt(end, {0, 0, -40 * 65536}, c)) return false;
  *at = c.position;
  return true;
}

}  // namespace

int main() {
  kvz::BuildTrigTables();
  kvz::BuildResponseTables();
  char folder[] = "/tmp/kvz-track-twin-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::string cmd = std::string(KVZ_BUILD_DIR) + "/kvz-mkdata --small --only world --out " + folder + " >/dev/null";
  if (std::system(cmd.c_str()) != 0 || chdir(folder) != 0) return 1;
  kvz::World world;
  int r = world.Open("Dozezedov", "DO1", 0, 0, 1, 0, 0) ? kvz::kLoadWorking : kvz::kLoadFailed;
  while (r == kvz::kLoadWorking) r = world.LoadStep();
  std::string path = std::string(folder) + "/rig.veh", why;
  auto car = kvz::MakeRigCar(path, &why);
  std::system((std::string("rm -rf ") + folder).c_str());
  if (r != kvz::kLoadFinished || !car) {
    std::printf("setup failed: %s\n", why.c_str());
    return 1;
  }
  uint64_t hash = 0xCBF29CE484222325ull;
  kvz::FixedVec3 at;
  // Down the straight and back to rest.
  if (!Ground(world, 0.0f, -90.0f, &at)) return 1;
  kvz::PlaceRigCarAt(*car, at, 0.0f, 8 | 0x200 | 0x40, 50.0f);
  kvz::DriveAlone(*car, 1000, [&](int step) {
    kvz::DriveInput in;
    if (step >= 50) in.steer = kvz::HoldLine(*car);
    if (step >= 50 && step < 600) in.throttle = 1.0f;
    if (step >= 600) in.brake = 1.0f;
    return in;
  }, hash);
  std::printf("straight: %08x %08x %08x speed %08x\n", unsigned(car->position.x), unsigned(car->position.y),
              unsigned(car->position.z), kvz::FloatBits(car->speed));
  // Along the edge, the left wheels beyond the kerb.
  if (!Ground(world, -6.8f, -80.0f, &at)) return 1;
  kvz::PlaceRigCarAt(*car, at, 0.0f, 8 | 0x200 | 0x40, 50.0f);
  kvz::DriveAlone(*car, 400, [&](int step) {
    kvz::DriveInput in;
    in.throttle = step >= 50 ? 0.4f : 0.0f;
    in.steer = kvz::HoldLineAt(*car, -6.8f);
    return in;
  }, hash);
  std::printf("hash: %016llx\n", static_cast<unsigned long long>(hash));
  std::printf("position: %08x %08x %08x\n", unsigned(car->position.x), unsigned(car->position.y),
              unsigned(car->position.z));
  for (const kvz::Wheel& w : car->wheels)
    std::printf("wheel: surface %2d grip %08x load %08x spin %08x\n", w.surfaceType, kvz::FloatBits(w.groundContact.frictionFactor),
                kvz::FloatBits(w.normalForce), kvz::FloatBits(w.angularSpeed));
  return 0;
}
