/*
 * Unpacks a car's lit lamp mask into separate bytes and draws its headlamp light as a flat grid
 * just above the road. The grid is laid out in car coordinates from the wheels, moved by the view
 * placement and sent as one additive 3D batch. Blending, depth writing, culling and the view
 * matrix are changed before the batch begins and set again after it is flushed, so that order must
 * stay.
 */
#include "display/lamps.h"

#include <algorithm>
#include <cmath>

#include "core/services.h"
#include "platform/gl_device.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/render_state.h"
#include "render/shared_textures.h"
#include "render/transform.h"
#include "vehicle/car.h"
#include "vehicle/car_draw_lists.h"

namespace kvz {

void GetLampStates(const Car& car, uint8_t out[8]) {
  const uint32_t lit = LitLampMask(car);
  for (int i = 0; i < 8; ++i) out[i] = uint8_t((lit >> i) & 1u);
}

void DrawHeadlightBeams(const Car& car, const FixedTransform& view) {
  if (car.wheels.empty()) return;
  // The ground under the front wheels and the front of the tyres, in car coordinates.
  float ground = 1e9f, front = -1e9f;
  // Taking the extremes over the wheels gives the lowest tyre bottom and the foremost tyre edge.
  // The early return for a car without wheels keeps the 1e9 start values out of the grid.
  for (const Wheel& w : car.wheels) {
    const WheelDef& d = car.axles[w.axle == 1 ? 1 : 0];
    ground = std::min(ground, w.centre.z - d.tyreRadius);
    front = std::max(front, w.centre.y + d.tyreRadius);
  }
  // The 4 cm lift keeps the grid from lying in the same plane as the ground.
  const float z = ground + 0.04f, half = std::max(0.4f, car.halfWidth * 0.6f);
  constexpr int kRows = 6;
  constexpr float kReach = 28.0f;
  const auto put = [&](float x, float y, uint32_t colour) {
    FixedVec3 p;
    FixedTransform::ToWorld(view, FixedVec3{int32_t(std::lround(x * 65536.0f)), int32_t(std::lround(y * 65536.0f)),
                                            int32_t(std::lround(z * 65536.0f))},
                            p);
    return Add3DVertex(float(p.x) / 65536.0f, float(p.y) / 65536.0f, float(p.z) / 65536.0f, 0.0f, 0.0f, colour);
  };
  ResetViewMatrix();
  QueueRenderState(gl::kRsAlphaBlendEnable, 1);
  QueueRenderState(gl::kRsDestBlend, gl::kBlendOne);
  QueueRenderState(gl::kRsZWriteEnable, 0);
  QueueRenderState(gl::kRsCullMode, gl::kCullNone);
  Begin3DBatch(g_shared.plainWhite, (kRows + 1) * 3, kRows * 4);
  int prev[3] = {-1, -1, -1};
  for (int r = 0; r <= kRows; ++r) {
    // Strength is 0 at both ends, so the first and last rows are black and add no light. Row 2 of
    // 6 is the brightest: t = 0.333 gives about 0.86, so centre is 129 and edge 34.
    const float t = float(r) / kRows;
    // Brightest a few metres ahead, fading out with the distance and towards the sides.
    const float strength = std::clamp(1.6f * std::sqrt(t) * (1.0f - t) * 1.4f, 0.0f, 1.0f);
    const int centre = int(strength * 150.0f), edge = int(strength * 40.0f);
    const uint32_t warm = 0xFF000000u | uint32_t(centre) << 16 | uint32_t(centre * 95 / 100) << 8 | uint32_t(centre * 8 / 10);
    const uint32_t dim = 0xFF000000u | uint32_t(edge) << 16 | uint32_t(edge * 95 / 100) << 8 | uint32_t(edge * 8 / 10);
    const float y = front + t * kReach, w = half + t * 4.0f;
    const int cur[3] = {put(-w, y, dim), put(0.0f, y, warm), put(w, y, dim)};
    // Row 0 has no row behind it; later rows join to the previous three vertices with two quads.
    if (r > 0) {
      for (int k = 0; k < 2; ++k) Add3DQuad(prev[k], cur[k], cur[k + 1], prev[k + 1]);
    }
    std::copy(cur, cur + 3, prev);
  }
  Flush3DBatch();
  QueueRenderState(gl::kRsZWriteEnable, 1);
  QueueRenderState(gl::kRsCullMode, gl::kCullCCW);
  QueueRenderState(gl::kRsAlphaBlendEnable, 0);
  QueueRenderState(gl::kRsDestBlend, gl::kBlendInvSrcAlpha);
  SetViewMatrix(ViewMatrixFloat);
}

}  // namespace kvz
