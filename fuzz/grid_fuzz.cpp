// Feeds arbitrary bytes to the grid file reader, into a race state that already holds an entrant, on a
// world without configurations. A damaged grid must be refused with a message, never crash, hang or
// read past its records.
#include <cstdint>

#include "core/crc32.h"
#include "core/datafile.h"
#include "core/dmath.h"
#include "core/log.h"
#include "fuzz/fuzz_scratch.h"
#include "race/grid_file.h"
#include "race/race_state.h"
#include "world/world.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = nullptr;
  if (!world) {
    BuildTrigTables();
    BuildCrcTable();
    fuzz::EnterScratch();
    SetMessageSink([](const char*, int) {});
    world = new World();
  }
  if (!fuzz::WriteScratch("grid.rac", data, size)) return 0;
  g_trackWorld = world;
  RaceState rs;
  DriverInfo d{};
  rs.AddEntrant(d);
  DataFile f;
  int version = 0;
  if (f.Load(nullptr, "grid.rac", "KVZGSC", &version, kGridVersion)) ReadGrid(rs, f, version, nullptr, true);
  g_trackWorld = nullptr;
  return 0;
}
