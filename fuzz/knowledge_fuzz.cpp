// Feeds arbitrary bytes to the AI knowledge reader against a looped path of the node count the file
// names, then places the accepted line on the path and works out its geometry. A reader must refuse
// with a message, never crash, hang or allocate what the file cannot hold.
#include <cstdint>

#include "core/dmath.h"
#include "fuzz/fuzz_file.h"
#include "tests/world/circle_path.h"
#include "world/ai_path_info.h"
#include "world/path.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    BuildTrigTables();
    ready = true;
  }
  const std::string name = fuzz::WriteInput(".knw", data, size);
  if (name.empty()) return 0;
  // The node count the file names (offset 24 of the body), kept to a path the fuzzer can afford.
  int count = size >= 34 ? int16_t(data[32] | data[33] << 8) : 16;
  if (count < 3 || count > 4096) count = 16;
  TrackPath path = test::CirclePath(count, 100.0f);
  AiPathInfo info;
  if (info.Load(name, count)) {
    info.Build(path, 0.9f);
    if (info.nodes) info.ComputeGeometry(true);
  }
  std::remove(name.c_str());
  return 0;
}
