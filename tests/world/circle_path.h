#pragma once
// A looped path round a circle for the AI's knowledge fixtures: the road 8 m either side of it.
#include <memory>

#include "core/dmath.h"
#include "world/path.h"

namespace kvz::test {

inline TrackPath CirclePath(int count, float radius) {
  TrackPath path;
  path.flags = kPathClosed;
  path.nodeCount = count;
  path.nodes = std::make_unique<PathNode[]>(size_t(count));
  for (int i = 0; i < count; ++i) {
    const float a = kTwoPi * float(i) / float(count);
    PathNode& n = path.nodes[size_t(i)];
    n.position = {RoundEven(DCos(a) * radius * 65536.0f), RoundEven(DSin(a) * radius * 65536.0f), 0};
    n.dir[0] = -DSin(a), n.dir[1] = DCos(a);
    n.driveLeft = n.outerLeft = -8.0f;
    n.driveRight = n.outerRight = 8.0f;
  }
  return path;
}

}  // namespace kvz::test
