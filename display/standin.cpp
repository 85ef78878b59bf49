// Least car-display services until the displays land: no dashboards or overlays.
#include <algorithm>
#include <cmath>

#include "core/services.h"
#include "race/race_services.h"
#include "ui/button.h"
#include "ui/prims.h"

namespace kvz {
// No compressed skin copies are made yet: skins load from their pictures.
int ScanSkinsToConvert() { return 0; }
int ConvertNextSkins() { return 0; }
void ConvertingSkin(int* number, const char** name) {
  *number = 0;
  *name = "";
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
