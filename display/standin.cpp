// Least car-display services until the displays land: no dashboards or overlays; the track's figures
// and crowds are one body model without poses, drawn as a mannequin of boxes so that they can be seen.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/dmath.h"
#include "core/log.h"
#include "core/services.h"
#include "display/human_system.h"
#include "race/race_services.h"
#include "race/session.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/material.h"
#include "render/shared_textures.h"
#include "render/transform.h"
#include "ui/button.h"
#include "ui/prims.h"
#include "vehicle/car.h"
#include "world/crowd.h"
#include "world/world_draw.h"

namespace kvz {
namespace {
// One body model for crowds and standing figures, standing in its rest pose.
const BodyCatalogue kMannequins{{BodyModelInfo{2 | 4, 1.0f, {}}}};
// Beyond this (16.16 metres, times the view's detail scale) no level is drawn.
constexpr int32_t kMannequinReach = 250 * 65536;

// A box of the mannequin: model-space corners (metres; x right, y forward, z up) and its colour.
struct MannequinBox {
  float lo[3], hi[3];
  int colour;  // 0 clothes, 1 trousers, 2 skin
};
constexpr MannequinBox kBoxes[] = {
    {{-0.17f, -0.08f, 0.0f}, {-0.03f, 0.08f, 0.86f}, 1}, {{0.03f, -0.08f, 0.0f}, {0.17f, 0.08f, 0.86f}, 1},
    {{-0.2f, -0.11f, 0.86f}, {0.2f, 0.11f, 1.46f}, 0},   {{-0.29f, -0.06f, 0.82f}, {-0.2f, 0.06f, 1.44f}, 0},
    {{0.2f, -0.06f, 0.82f}, {0.29f, 0.06f, 1.44f}, 0},   {{-0.05f, -0.05f, 1.46f}, {0.05f, 0.05f, 1.52f}, 2},
    {{-0.1f, -0.11f, 1.52f}, {0.1f, 0.1f, 1.76f}, 2},
};
}  // namespace

const BodyCatalogue* MannequinCatalogue() { return &kMannequins; }

bool DrawBodyFigure(const BodyFigure& f) {
  const Camera* cam = CurrentCamera;
  if (!cam || !g_bodyCatalogue || f.model < 0 || size_t(f.model) >= g_bodyCatalogue->models.size()) return false;
  if (float(f.distance) * g_lodScale > float(kMannequinReach)) return false;
  // Clothes of a few colours, chosen by the figure's place so that a crowd is not all alike.
  static const ColourBytes kClothes[] = {{200, 40, 40, 0}, {40, 90, 190, 0}, {230, 200, 60, 0},
                                         {240, 240, 235, 0}, {60, 150, 70, 0}, {230, 120, 40, 0}};
  const uint32_t pick = uint32_t(f.base.position.x >> 14) * 31u + uint32_t(f.base.position.y >> 14) * 17u;
  const ColourBytes colours[3] = {kClothes[pick % 6], {45, 45, 60, 0}, {225, 180, 150, 0}};
  const FixedMat3& view = ViewMatrixFixed.rotation;
  const float base[3] = {float(int64_t(f.base.position.x) - cam->position.x) * kFixedToFloat,
                         float(int64_t(f.base.position.y) - cam->position.y) * kFixedToFloat,
                         float(int64_t(f.base.position.z) - cam->position.z) * kFixedToFloat};
  // A model point into view space, metres.
  auto toView = [&](const float q[3], float out[3]) {
    const FixedMat3& r = f.base.rotation;
    float w[3];
    for (int i = 0; i < 3; ++i)
      w[i] = base[i] + (float(r.At(i, 0)) * q[0] + float(r.At(i, 1)) * q[1] + float(r.At(i, 2)) * q[2]) * kFixedToFloat;
    for (int i = 0; i < 3; ++i)
      out[i] = (float(view.At(i, 0)) * w[0] + float(view.At(i, 1)) * w[1] + float(view.At(i, 2)) * w[2]) * kFixedToFloat;
  };
  ResetViewMatrix();
  Begin3DBatch(g_shared.plainWhite ? g_shared.plainWhite : GetDefaultMaterial(), 0, 0);
  for (const MannequinBox& b : kBoxes) {
    float corner[8][3];
    for (int k = 0; k < 8; ++k) {
      const float q[3] = {k & 1 ? b.hi[0] : b.lo[0], k & 2 ? b.hi[1] : b.lo[1], k & 4 ? b.hi[2] : b.lo[2]};
      toView(q, corner[k]);
    }
    // Faces by their corners, each seen only from outside.
    static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    float mid[3] = {};
    for (const float* c : corner)
      for (int i = 0; i < 3; ++i) mid[i] += c[i] / 8.0f;
    for (const auto& face : kFaces) {
      float centre[3] = {}, normal[3];
      for (int k : face)
        for (int i = 0; i < 3; ++i) centre[i] += corner[k][i] / 4.0f;
      for (int i = 0; i < 3; ++i) normal[i] = centre[i] - mid[i];
      if (normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2] >= 0.0f) continue;
      const float l = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
      const LightVec n{RoundEven(normal[0] / l * 65536.0f), RoundEven(normal[1] / l * 65536.0f),
                       RoundEven(normal[2] / l * 65536.0f)};
      const uint32_t lit = LightVertexColour(n, colours[b.colour]);
      int v[4];
      for (int k = 0; k < 4; ++k) v[k] = Add3DVertex(corner[face[k]][0], corner[face[k]][1], corner[face[k]][2], 0, 0, lit);
      const float* const at[4] = {corner[face[0]], corner[face[1]], corner[face[2]], corner[face[3]]};
      AddQuadSeenFromCamera(v, at);
    }
  }
  Flush3DBatch();
  SetViewMatrix(ViewMatrixFloat);
  return true;
}
void TogglePanelMode(int) {}

float g_overlayFade = 1.0f;
void CreateDashDials() {}
void DrawDashboard(const Car&, float) {}
void DrawOverlays() {}

// Until the instrument gauges land, the Controls tab's dial is a ring of dots with a needle of dots, and
// the pedals are plain bars, all made of flat interface quads.
void DrawSteeringDial(float angle, float scale) {
  const float cx = 0.35f, cy = 0.72f, r = 0.11f * scale, dot = 0.008f * scale;
  const float ax = g_screenAspect;  // a round dial on a wide window
  auto square = [&](float x, float y, float half, uint32_t colour) {
    AddButton(nullptr, x - half * ax, y - half, x + half * ax, y + half, int(colour), nullptr, 0, 0, 46, nullptr,
              nullptr);
  };
  for (int k = 0; k < 32; ++k) {
    const float a = float(k) * 6.2831853f / 32.0f;
    square(cx + r * ax * std::sin(a), cy - r * std::cos(a), dot, 0xFFB0B0B0u);
  }
  for (int k = 0; k <= 10; ++k) {
    const float d = r * float(k) / 10.0f;
    square(cx - d * ax * std::sin(angle), cy - d * std::cos(angle), 1.4f * dot, 0xFFFFFFFFu);
  }
}

void DrawPedalBars(float handbrake, float clutch, float brake, float throttle, float scale, float alpha) {
  const float values[4] = {handbrake, clutch, brake, throttle};
  const uint32_t colours[4] = {0x00C0C0C0u, 0x004080FFu, 0x00FF4040u, 0x0040FF40u};
  const uint32_t a = uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24;
  const float bottom = 0.9f, height = 0.25f * scale, width = 0.03f * scale;
  for (int i = 0; i < 4; ++i) {
    const float x = 0.55f + float(i) * 1.5f * width;
    const float v = std::clamp(std::isfinite(values[i]) ? values[i] : 0.0f, 0.0f, 1.0f);
    AddButton(nullptr, x, bottom - height, x + width, bottom, int(a | 0x303030u), nullptr, 0, 0, 46, nullptr, nullptr);
    if (v > 0.0f)
      AddButton(nullptr, x, bottom - height * v, x + width, bottom, int(a | colours[i]), nullptr, 0, 0, 46, nullptr,
                nullptr);
  }
}

}  // namespace kvz
