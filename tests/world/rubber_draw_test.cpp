// The laid rubber drawn as a strip along the path: a long loop that needs several batches closes
// without a gap, and a part of the loop covers only its own nodes.
#include <gtest/gtest.h>

#include <cmath>

#include "render/render_state.h"
#include "tests/render/gfx_test_util.h"
#include "tests/world/circle_path.h"
#include "world/path.h"

namespace kvz {
namespace {

using test::GfxTest;
using test::Near;
using test::Pixel;

constexpr int kNodes = 3000;  // more rows than one batch holds

gl::Matrix Perspective() {
  gl::Matrix m{};
  m.m[0] = m.m[5] = 1.0f;
  m.m[10] = 100.0f / 99.0f;
  m.m[11] = 1.0f;
  m.m[14] = -100.0f / 99.0f;
  return m;
}

// A ring of radius 4 m, 10 m ahead of the identity view, its rubber in opaque red 0.4 m wide.
TrackPath RubberRing() {
  TrackPath path = test::CirclePath(kNodes, 4.0f);
  for (int i = 0; i < kNodes; ++i) {
    PathNode& n = path.nodes[i];
    for (int k = 0; k < 3; ++k) {
      RubberPoint& p = n.rubber[k];
      const float r = 4.0f + 0.2f * float(k - 1);
      const float a = 6.2831853f * float(i) / float(kNodes);
      p.position = {int32_t(std::cos(a) * r * 65536.0f), int32_t(std::sin(a) * r * 65536.0f), 10 * 65536};
      p.colour = 0xFFFF0000u;
    }
  }
  return path;
}

// The ring's pixel at an angle (radians from +x, counter-clockwise in the path's plane).
uint32_t RingPixel(float a) {
  const float x = 0.4f * std::cos(a), y = 0.4f * std::sin(a);
  return Pixel(int((x + 1.0f) * 160.0f), int((1.0f - y) * 120.0f));
}

TEST_F(GfxTest, RubberStripCoversTheWholeLoopOrItsPart) {
  const TrackPath path = RubberRing();
  gl::SetTransform(gl::kProjection, Perspective());
  QueueRenderState(gl::kRsCullMode, gl::kCullNone);
  StartFrame();
  path.DrawRubber(0, 0);
  EndFrame();
  // Around the whole loop, across the batch joins and the closing row.
  for (int i = 0; i < 60; ++i) {
    const float a = 6.2831853f * (float(i) + 0.5f) / 60.0f;
    EXPECT_TRUE(Near(RingPixel(a), 0xFF0000, 40)) << "at " << i;
  }
  EXPECT_TRUE(Near(Pixel(160, 120), 0x000000)) << "nothing inside the ring";

  // Nodes 0 to 750: the first quarter only.
  StartFrame();
  path.DrawRubber(0, 750);
  EndFrame();
  EXPECT_TRUE(Near(RingPixel(0.7f), 0xFF0000, 40));
  EXPECT_TRUE(Near(RingPixel(3.9f), 0x000000)) << "the far side stays bare";
  // A part that wraps past the last node.
  StartFrame();
  path.DrawRubber(2800, 100);
  EndFrame();
  EXPECT_TRUE(Near(RingPixel(6.2f), 0xFF0000, 40));
  EXPECT_TRUE(Near(RingPixel(0.1f), 0xFF0000, 40));
  EXPECT_TRUE(Near(RingPixel(3.0f), 0x000000));
  QueueRenderState(gl::kRsCullMode, gl::kCullCCW);
  gl::SetTransform(gl::kProjection, gl::IdentityMatrix());
}

}  // namespace
}  // namespace kvz
