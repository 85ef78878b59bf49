// The laid rubber of the lapped path as a strip on the road, three points across each node, drawn in
// the transparent part of the world's drawing.
#include "platform/gl_device.h"
#include "render/batch.h"
#include "render/render_state.h"
#include "render/shared_textures.h"
#include "world/path.h"

namespace kvz {

namespace {

// Rows per batch: three vertices and four triangles each, well inside one batch's room.
constexpr int kRowsPerBatch = 1200;

struct RubberRow {
  int v[3];
};

RubberRow AddRow(const PathNode& node) {
  static const float kU[3] = {0.0f, 0.5f, 1.0f};
  RubberRow row;
  for (int i = 0; i < 3; ++i) {
    const RubberPoint& p = node.rubber[i];
    row.v[i] = Add3DVertex(float(p.position.x) / 65536.0f, float(p.position.y) / 65536.0f,
                           float(p.position.z) / 65536.0f, kU[i], 0.5f, p.colour);
  }
  return row;
}

void BeginPathDraw() { Begin3DBatch(g_shared.raceLine, kRowsPerBatch * 3 + 3, kRowsPerBatch * 4); }

}  // namespace

void TrackPath::DrawRubber(int start, int end) const {
  const int n = nodeCount;
  if (n <= 0 || !nodes) return;
  if (start < 0 || start >= n) start = 0;
  if (end < 0 || end >= n) end = start;
  QueueRenderState(gl::kRsAlphaBlendEnable, 1);
  BeginPathDraw();
  RubberRow first = AddRow(nodes[start]);
  RubberRow previous = first;
  int rows = 1;
  int i = start;
  do {
    i = i + 1 < n ? i + 1 : 0;
    if (rows >= kRowsPerBatch) {
      // A long loop goes in several batches; the row they share is written into both.
      Flush3DBatch();
      BeginPathDraw();
      previous = AddRow(nodes[i == 0 ? n - 1 : i - 1]);
      first = RubberRow{{-1, -1, -1}};
      rows = 1;
    }
    RubberRow current = i == start && first.v[0] >= 0 ? first : AddRow(nodes[i]);
    Add3DQuad(previous.v[1], previous.v[0], current.v[0], current.v[1]);
    Add3DQuad(previous.v[2], previous.v[1], current.v[1], current.v[2]);
    previous = current;
    ++rows;
  } while (i != end);
  Flush3DBatch();
  QueueRenderState(gl::kRsAlphaBlendEnable, 0);
}

}  // namespace kvz
