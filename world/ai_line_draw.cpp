// A car's racing line from its track knowledge as a strip 0.5 m wide on the road, coloured by what the
// car does there: red shading to yellow as it brakes less, green shading to yellow as it opens the
// throttle less, yellow where it does neither. Drawn in the transparent part of the view.
#include <algorithm>
#include <cmath>

#include "core/dmath.h"
#include "platform/gl_device.h"
#include "render/batch.h"
#include "render/render_state.h"
#include "render/shared_textures.h"
#include "world/ai_path_info.h"

namespace kvz {

namespace {

// Points per batch: two vertices and two triangles each, well inside one batch's room.
constexpr int kPointsPerBatch = 1200;
// Curves are cut into at most this many pieces between two nodes, whatever a file's curvature says.
constexpr int kMostPieces = 32;

uint32_t LineColour(const AiPathNode& n) {
  if (n.brake) return 0x60FF0000u | uint32_t(255 - n.brake) << 8;
  if (n.throttle) return 0x6000FF00u | uint32_t(255 - n.throttle) << 16;
  return 0x60FFFF00u;
}

struct LinePoint {
  int v[2];
};

// The line's point and 0.25 m to each side along the node's across vector.
LinePoint AddPoint(const AiPathNode& n) {
  float a[3] = {n.normal[0], n.normal[1], n.normal[2]};
  const float l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  if (l > 1e-6f) {
    for (float& c : a) c *= 0.25f / l;
  } else {
    a[0] = n.direction[1] * 0.25f, a[1] = -n.direction[0] * 0.25f, a[2] = 0.0f;
  }
  const float x = float(n.point.x) / 65536.0f, y = float(n.point.y) / 65536.0f, z = float(n.point.z) / 65536.0f;
  const uint32_t colour = LineColour(n);
  return {{Add3DVertex(x - a[0], y - a[1], z - a[2], 0.0f, 0.5f, colour),
           Add3DVertex(x + a[0], y + a[1], z + a[2], 1.0f, 0.5f, colour)}};
}

void Begin() { Begin3DBatch(g_shared.raceLine, kPointsPerBatch * 2 + 2, kPointsPerBatch * 2); }

}  // namespace

void AiPathInfo::DrawLine(int start, int end) const {
  const int n = nodeCount;
  if (n < 2 || !nodes) return;
  if (start < 0 || start >= n) start = 0;
  if (end < 0 || end >= n) end = start;
  QueueRenderState(gl::kRsAlphaBlendEnable, 1);
  Begin();
  LinePoint previous = AddPoint(nodes[start]);
  int points = 1;
  int i = start;
  do {
    const int next = i + 1 < n ? i + 1 : 0;
    const AiPathNode& a = nodes[i];
    const AiPathNode& b = nodes[next];
    const float cut = (std::fabs(a.curvature) + std::fabs(b.curvature)) * a.step * 0.5f * 33.333336f;
    const int pieces = std::isfinite(cut) ? std::clamp(RoundEven(cut), 0, kMostPieces) : 0;
    if (points + pieces + 1 > kPointsPerBatch) {
      // A long line goes in several batches; the point they share is written into both.
      Flush3DBatch();
      Begin();
      previous = AddPoint(a);
      points = 1;
    }
    for (int k = 1; k <= pieces + 1; ++k) {
      AiPathNode m;
      if (k <= pieces)
        InterpolateAiNode(m, a, b, float(k) / float(pieces + 1), true);
      const LinePoint current = AddPoint(k <= pieces ? m : b);
      Add3DQuad(previous.v[0], previous.v[1], current.v[1], current.v[0]);
      previous = current;
      ++points;
    }
    i = next;
  } while (i != end);
  Flush3DBatch();
  QueueRenderState(gl::kRsAlphaBlendEnable, 0);
}

}  // namespace kvz
