/*
 * Draws the driving instruments as screen quads whose positions hang off a bottom edge, with y
 * growing downwards. DrawHudClocks fills in the shared g_dashDials records one by one and hands
 * each to the dial code, then adds the gear and warning lamps between dials. It sets g_textScale
 * to 1 while it works and restores it at the end. The steering gauge builds its own glyph quads,
 * while the pedals and the Controls tab's versions go through AddButton as plain rectangles.
 */
#include "display/hud_clocks.h"

#include <algorithm>
#include <cmath>

#include "core/config.h"
#include "core/fixed.h"
#include "core/frame.h"
#include "core/profile.h"
#include "display/dash_dials.h"
#include "display/dashboard.h"
#include "race/race_services.h"
#include "render/colour.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/prims.h"
#include "ui/text.h"
#include "vehicle/car.h"
#include "vehicle/engine.h"

namespace kvz {

namespace {

constexpr int kClocksPage = 10;
constexpr int kSteeringGaugeShown = 0x20000;  // "Screen Flags ": "Virtual steering gauge :"

void Flat(float x0, float y0, float x1, float y1, uint32_t colour) {
  AddButton(nullptr, x0, y0, x1, y1, int(colour), nullptr, 0, 0, 46, nullptr, nullptr);
}

// One group of lamps centred on x: present lamps keep their slots, lit ones show their symbol.
void DrawLampGroup(const Car& car, const int* order, int count, float x, float y, uint32_t lights, float aspect) {
  int present = 0;
  for (int i = 0; i < count; ++i) present += (uint32_t(car.dashLightsAvailable) >> order[i]) & 1;
  // Slots are 0.04 apart and the row is centred on the lamps the car has: three of them start at x
  // - 0.04 and end at x + 0.04.
  float slot = x - float(present - 1) * 0.02f;
  for (int i = 0; i < count; ++i) {
    const int light = order[i];
    // A lamp the car lacks is skipped before the slot advances, so it takes no room; one that is
    // fitted but dark still leaves its gap.
    if (!((uint32_t(car.dashLightsAvailable) >> light) & 1)) continue;
    const DashLightInfo& info = kDashLights[light];
    if (lights & info.bits) {
      const char* symbol = DashSymbol(light, light >= 5 && light <= 7 ? 2 : 1);
      if (symbol) {
        const float W = GetTextWidth(symbol, 0.03f, kClocksPage);
        DrawTextColour(symbol, slot - W / 2.0f, y, 0.03f, aspect * 0.04f, info.litColour, -1, kClocksPage);
      }
    }
    slot += 0.04f;
  }
}

// Sets the geometry only. Range, step, style and value keep what the shared record last held, so a
// caller must set those it relies on.
void SetDial(DashDial& d, float cx, float cy, float rx, float ry, float start, float sweep) {
  d.cx = cx, d.cy = cy, d.rx = rx, d.ry = ry, d.start = start, d.sweep = sweep;
}

}  // namespace

int DrawHudClocks(const Car& car, float B) {
  const float savedScale = g_textScale;
  g_textScale = 1.0f;
  const float aspect = g_viewAspect;
  // Centred, the dials sit at x -0.19 and 0.19 and the digits are lifted by 0.1; otherwise they
  // move out to -0.84 and 0.84, leaving the middle to the steering gauge.
  const bool centred = g_showNames == 1 || !(g_screenFlags & kSteeringGaugeShown);
  const float x0 = centred ? 0.61f : -0.04f, lift = centred ? 0.1f : 0.0f;
  const float XL = x0 - 0.8f, XR = 0.8f - x0;
  const float hs = aspect * 0.105f, yS = B - lift - hs;
  const float yL = B - aspect * 0.19f;
  float yR = yL;
  const int kind = (car.dashKind == 1 || car.dashKind == 2) && !DigitalSpeedCar(car) ? 1 : 2;
  const float factor = SpeedFactor();
  // The dials start at about -120 degrees and sweep about -240, which leaves the gap in the scale
  // symmetric.
  const float a = -0.667f * kPi, s = -1.333f * kPi;
  DashDial& speed = g_dashDials[kDialSpeed];
  if (kind == 2) {
    speed.cx = centred ? 0.27f : 0.83f;
    // Only this layout lowers the right lamp row; in the others both rows share one height.
    if (!centred) yR = B - aspect * 0.12f;
    speed.cy = yS, speed.rx = 0.07f, speed.ry = hs;
    speed.value = car.speed;
    DrawSpeedReadout(speed, false, 0xFF000000u);
  } else {
    SetDial(speed, XR, B - aspect * 0.15f, 0.11f, aspect * 0.11f, a, s);
    // The range is cut down to a whole ten, so an estimate of 257 in display units gives a dial to
    // 250.
    speed.range = int(std::floor(car.topSpeedEstimate * factor * 0.1f)) * 10;
    speed.value = car.speed * factor;
    speed.style = kDialQuarterNumbers;
    speed.needleOn = 1;
    DrawDial(speed, 2.0f, 1.0f, false, 0xFF000000u, false);
  }
  const Engine& e = car.engine;
  DashDial& rev = g_dashDials[kDialRev];
  SetDial(rev, XL, B - aspect * 0.15f, 0.11f, aspect * 0.11f, a, s);
  RevCounterScale scale{};
  GetRevCounterScale(e, &scale);
  rev.range = scale.divisions, rev.step = scale.step, rev.redIndex = scale.marks;
  // The factors turn radians per second into thousands of revolutions per minute: 628 gives 6.0.
  rev.value = e.smoothedSpeed * 0.15923566f * 0.06f;
  rev.style = kDialHalfSteps;
  rev.needleOn = 1;
  DrawDial(rev, 2.0f, 1.0f, false, 0xFF000000u, false);

  // The glyph must be refreshed before its width is measured, or the centring would use the
  // previous gear.
  UpdateGearGlyph(car);
  const float W = GetTextWidth(g_gearGlyph, 0.07f, kClocksPage);
  DrawTextColour(g_gearGlyph, XL + 0.055f - W / 2.0f, yS, 0.07f, hs,
                 PackColour(g_clockText.r, g_clockText.g, g_clockText.b), -1, kClocksPage);

  const uint32_t lights = GetDashLights(car);
  static const int kLeft[5] = {5, 8, 0, 9, 4};
  static const int kRight[6] = {10, 3, 2, 7, 1, 6};
  DrawLampGroup(car, kLeft, 5, XL, yL, lights, aspect);
  DrawLampGroup(car, kRight, 6, XR, yR, lights, aspect);

  if (e.flags & kEngineTurbo) {
    DashDial& boost = g_dashDials[kDialThird];
    SetDial(boost, x0 - 0.63f, B - aspect * 0.07f, 0.045f, aspect * 0.045f, a, s);
    // The unit factor scales both range and value so the needle keeps its place: a maxBoost of 0.8
    // gives a range of 8 or, rounded, 12.
    const float u = g_pressureDisplay ? 10.0f : 14.7f;
    boost.range = int(std::lround(e.maxBoost * u));
    boost.step = 1;
    // Negative boost rests the needle at zero.
    boost.value = e.boost * u > 0.0f ? e.boost * u : 0.0f;
    boost.style = g_pressureDisplay ? kDialTenths : kDialQuarterNumbers;
    boost.needleOn = 1;
    DrawDial(boost, 3.0f, 2.0f, false, 0xFF000000u, false);
  }
  DashDial& fuel = g_dashDials[kDialFuel];
  SetDial(fuel, x0 - 0.61f, B - aspect * 0.16f, 0.06f, aspect * 0.06f, 0.667f * kPi, -0.333f * kPi);
  fuel.style = kDialGauge;
  // An empty or unset capacity divides by 1 instead of zero.
  const float tank = car.tankCapacity > 0.0f ? car.tankCapacity : 1.0f;
  fuel.needleOn = car.isRemote ? 0 : 1;
  // The range is read from the record, not set here; half a tank puts the needle at half of it. A
  // remote car gets no needle.
  fuel.value = car.isRemote ? 0.0f : float(fuel.range) * car.fuel / tank;
  DrawDial(fuel, 2.0f, 2.0f, false, 0xFF000000u, false);
  FlushQuadBatch();
  g_textScale = savedScale;
  return kind;
}

void DrawSteeringGauge(float input, float actual, float lock, float B) {
  const GlyphShape& g = g_glyphs[kBlockGlyph];
  const float aspect = g_viewAspect;
  // The circle's centre lies far below the edge so that its top just reaches B - 0.19, which
  // leaves a shallow arc.
  const float outer = 1.1f, inner = 1.1f - 0.006f * aspect, cy = B + 1.1f - 0.19f;
  const float vm = (g.v0 + g.v1) * 0.5f;
  auto point = [&](float angle, float rx, float ry, float u, uint32_t c) {
    return UiVertex{rx * std::sin(angle), cy - ry * std::cos(angle), u, vm, c};
  };
  BeginGlyphQuads(kBlockGlyph, true);
  const uint32_t band = PackColour(g_clockText.r, g_clockText.g, g_clockText.b);
  // Twenty slices of 1.8 degrees cover -18 to +18 degrees around the top.
  for (int i = 0; i < 20; ++i) {
    const float a0 = -0.1f * kPi + 0.01f * kPi * float(i), a1 = a0 + 0.01f * kPi;
    UiVertex v[4] = {point(a0, outer, outer, g.u0, band), point(a0, inner, inner, g.u1, band),
                     point(a1, outer, outer, g.u0, band), point(a1, inner, inner, g.u1, band)};
    UiAddQuad(v);
  }
  // A lock of 0 (a block field read as nothing) would put the marks nowhere: they stay at the centre.
  auto mark = [&](float value, uint32_t colour) {
    // Full positive lock lands at -18 degrees, the left end of the band; half lock lands at -9.
    const float m = lock > 0.0f ? -0.1f * kPi * value / lock : 0.0f;
    const float a0 = m - 0.003f * kPi, a1 = m + 0.003f * kPi;
    // The mark overlaps the band by 0.0004 on both edges so that no sliver of band shows past it.
    UiVertex v[4] = {{inner * std::sin(a0), cy - (inner - 0.0004f) * std::cos(a0), g.u1, vm, colour},
                     {outer * std::sin(a0), cy - 1.1004f * std::cos(a0), g.u0, vm, colour},
                     {inner * std::sin(a1), cy - (inner - 0.0004f) * std::cos(a1), g.u1, vm, colour},
                     {outer * std::sin(a1), cy - 1.1004f * std::cos(a1), g.u0, vm, colour}};
    UiAddQuad(v);
  };
  const ColourBytes& black = MessageColours[kColBlack];
  // The input mark is drawn second and so covers the actual one where they meet.
  mark(actual, PackColour(black.r, black.g, black.b));
  mark(input, PackColour(g_clockNeedle.r, g_clockNeedle.g, g_clockNeedle.b));
  EndGlyphQuads(true);
}

void DrawPedalsBar(float handbrake, float clutch, float brake, float throttle, float e, float f) {
  struct Bar {
    float value, x0;
    uint32_t colour;
  };
  const Bar bars[4] = {{throttle, e - 0.02f, PackColour(160, 255, 160)},
                       {brake, e - 0.04f, PackColour(250, 140, 120)},
                       {clutch, e - 0.06f, PackColour(160, 160, 255)},
                       {handbrake, e - 0.08f, PackColour(148, 148, 148)}};
  for (const Bar& b : bars) {
    // An infinite or undefined value counts as zero, so it never becomes a quad coordinate.
    const float v = std::isfinite(b.value) ? b.value : 0.0f;
    // Bars grow upwards from f: a value of 0.5 is 0.075 high.
    if (v > 0.0f) Flat(b.x0, f - v * 0.15f, b.x0 + 0.02f, f, b.colour);
    // Only a pedal at exactly 1 gets the white cap over the top 0.006 of its bar.
    if (v == 1.0f) Flat(b.x0, f - 0.15f, b.x0 + 0.02f, f - 0.144f, 0xFFFFFFFFu);
  }
}

// The Controls tab's steering dial over the menu: a ring of dots with a needle of dots, made of flat
// interface quads so that the menu's own drawing keeps it.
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
    // Eleven dots run from the centre to the ring; a positive angle leans the needle left, as on
    // the steering gauge.
    square(cx - d * ax * std::sin(angle), cy - d * std::cos(angle), 1.4f * dot, 0xFFFFFFFFu);
  }
}

// The Controls tab's pedals: the race's pedals bar at the tab's place.
void DrawPedalBars(float handbrake, float clutch, float brake, float throttle, float, float) {
  // The two unnamed arguments are ignored; the bars always fill x 0.62 to 0.7 and rise from y 0.9.
  DrawPedalsBar(handbrake, clutch, brake, throttle, 0.7f, 0.9f);
}

}  // namespace kvz
