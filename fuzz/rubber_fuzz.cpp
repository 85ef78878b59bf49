// Feeds arbitrary bytes to the rubber file reader against a looped path of the node count the file
// names (kept to what the fuzzer can afford). The reader must refuse a damaged file whole, never crash,
// hang or allocate what the file cannot hold, and leave every value it takes finite.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/dmath.h"
#include "fuzz/fuzz_file.h"
#include "tests/world/circle_path.h"
#include "world/path.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    BuildTrigTables();
    ready = true;
  }
  const std::string name = fuzz::WriteInput(".trs", data, size);
  if (name.empty()) return 0;
  // The node count the file names (the first body word), or a small path.
  int count = size >= 12 ? int32_t(data[8] | data[9] << 8 | data[10] << 16 | uint32_t(data[11]) << 24) : 16;
  if (count < 3 || count > 4096) count = 16;
  TrackPath path = test::CirclePath(count, 100.0f);
  if (ReadRubberFile(name, path) == kRubberRead)
    for (int i = 0; i < path.nodeCount; ++i)
      for (const RubberPoint& r : path.nodes[i].rubber)
        if (!std::isfinite(r.weight) || !std::isfinite(r.across)) __builtin_trap();
  std::remove(name.c_str());
  return 0;
}
