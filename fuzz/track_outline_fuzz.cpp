// Feeds arbitrary bytes to the outline file reader. An outline is refused whole or loaded whole: its
// count within the cap, its start point one of its points, the box holding every point.
#include <cstdint>

#include "core/track_outline.h"
#include "fuzz/fuzz_file.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = fuzz::WriteInput(".pth", data, size);
  if (name.empty()) return 0;
  TrackOutline o;
  OutlineBox box;
  if (LoadTrackOutline(name, &o, &box)) {
    if (o.pointCount < 1 || o.pointCount > kMaxRouteOutlinePoints || !o.points) __builtin_trap();
    if (o.startIndex < 0 || o.startIndex >= o.pointCount) __builtin_trap();
    for (int32_t i = 0; i < o.pointCount; ++i) {
      const OutlinePoint& p = o.points[size_t(i)];
      if (p.x < box.minX || p.x > box.maxX || p.y < box.minY || p.y > box.maxY) __builtin_trap();
    }
  } else if (o.pointCount != 0 || o.points || box.minX != 0 || box.maxX != 0) {
    __builtin_trap();
  }
  std::remove(name.c_str());
  return 0;
}
