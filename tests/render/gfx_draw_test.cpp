#include <vector>

#include "gfx_test_util.h"
#include "render/batch.h"
#include "render/material.h"
#include "render/render_state.h"
#include "render/texture.h"

namespace kvz {
namespace {

using test::GfxTest;
using test::Near;
using test::Pixel;

void Quad(float x0, float y0, float x1, float y1, uint32_t colour) {
  const int a = Add2DVertexPixels(x0, y0, 0, 0, colour);
  const int b = Add2DVertexPixels(x1, y0, 1, 0, colour);
  const int c = Add2DVertexPixels(x1, y1, 1, 1, colour);
  const int d = Add2DVertexPixels(x0, y1, 0, 1, colour);
  Add2DQuad(a, b, c, d);
}

TEST_F(GfxTest, ColouredQuadsLandOnTheirPixels) {
  StartFrame();
  Begin2DBatch(nullptr);
  Quad(0, 0, 160, 120, 0xFFFF0000u);
  Quad(160, 120, 320, 240, 0xFF00FF00u);
  Flush2DBatch();
  Begin2DBatch(nullptr);
  Quad(200, 10, 300, 60, 0xFF0000FFu);
  EndFrame();  // the pending batch is drawn by the scene end
  EXPECT_TRUE(Near(Pixel(10, 10), 0xFF0000));
  EXPECT_TRUE(Near(Pixel(159, 119), 0xFF0000));
  EXPECT_TRUE(Near(Pixel(160, 120), 0x00FF00));
  EXPECT_TRUE(Near(Pixel(319, 239), 0x00FF00));
  EXPECT_TRUE(Near(Pixel(250, 30), 0x0000FF));
  EXPECT_TRUE(Near(Pixel(10, 200), 0x000000));
  PresentFrame();
}
}  // namespace
}  // namespace kvz
