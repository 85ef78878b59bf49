// Feeds arbitrary bytes to the movement file reader ("QJANIM"): an accepted movement has keys for
// every joint of the body in every frame, whatever the file's own key count; a refused one has none.
#include <cstdint>
#include <cstdlib>

#include "display/anim_file.h"
#include "fuzz/fuzz_file.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput(".ban", data, size);
  if (path.empty()) return 0;
  // The body's joint count comes from the input's last byte, so that fewer and more keys than joints
  // are both tried.
  const int joints = size ? data[size - 1] % 40 : 31;
  Animation a;
  if (LoadAnimFile(a, path, nullptr, joints)) {
    for (int f = 0; f < a.frameCount; ++f) {
      if (!a.frames[f].keys) std::abort();
      for (int k = 0; k < joints; ++k) (void)a.frames[f].keys[k].position.x;
    }
    if (a.frameCount > 1) {
      FixedTransform out;
      for (int k = 0; k < joints; ++k) LerpPlacement(a.frames[0].keys[k], a.frames[1].keys[k], 0.5f, out);
    }
  } else if (a.frames) {
    std::abort();
  }
  std::remove(path.c_str());
  return 0;
}
