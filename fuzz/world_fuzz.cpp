// Feeds arbitrary bytes to the world file loader (every record reader: paths, materials, models,
// light schemes, objects, lighting), then asks the loaded surfaces for contacts and builds the movable
// objects' bodies; and feeds them to the old path file reader.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fileutil.h"
#include "core/fixed.h"
#include "fuzz/fuzz_scratch.h"
#include "world/path.h"
#include "world/world.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    BuildTrigTables();
    fuzz::EnterScratchWith("data/wld");
    return true;
  }();
  (void)ready;
  std::string header = "QJWORL";
  std::string body(reinterpret_cast<const char*>(data), size);
  // The first byte picks the version (250 or 251) so that both layouts are reached.
  std::string file = header + char(0) + char(size && (data[0] & 1) ? 250 : 251) + body;
  WriteFileAtomic("data/wld/Dozezedov.wld", file.data(), file.size());
  {
    World w;
    if (w.Open("Dozezedov", "DO", 0, 0, 1, size && (data[0] & 2), 0)) {
      int r = kLoadWorking;
      for (int i = 0; r == kLoadWorking && i < 100000; ++i) r = w.LoadStep();
      if (r == kLoadFinished) {
        // Points dropped over the grid and pushed across it, from the bytes themselves.
        for (size_t i = 0; i + 12 <= size && i < 240; i += 12) {
          int32_t v[3];
          std::memcpy(v, data + i, 12);
          WorldContact c;
          w.FindContactAt({v[0] >> 4, v[1] >> 4, v[2] >> 8}, {0, 0, -4 * 65536}, c);
          w.FindContactAt({v[0] >> 4, v[1] >> 4, v[2] >> 8}, {v[2] >> 12, v[0] >> 12, 0}, c);
        }
        w.BuildObjectGrid();
        w.SelectConfiguration(2, 1);
      }
    }
  }
  std::string path = std::string("QJPATH") + char(0) + char(251) + body;
  WriteFileAtomic("old.pth", path.data(), path.size());
  TrackPath p;
  p.ReadOldPathFile("old.pth");
  return 0;
}
