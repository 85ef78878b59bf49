/*
 * Draws two boxed diagrams for a wheel: a cross-section of the tyre coloured by temperature, and
 * bars for suspension, toe and arm damage. Both take their box centre from DiagramCentreX and
 * DiagramBaseY, so they share one place on screen. Shapes are queued through Box and flushed
 * before text is drawn over them. The temperature diagram only reads the car, but the damage
 * diagram writes to the wheel's damage states through DamageColours.
 */
#include "display/tyre_diagrams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/fixed.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/uitext.h"
#include "render/colour.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/text.h"
#include "vehicle/car.h"
#include "vehicle/wheel.h"

namespace kvz {

namespace {

// Energy per kelvin for a unit of wall volume; the temperature diagram divides wall energy by it
// to get kelvins.
constexpr float kRubberHeat = 2000.0f * 910.0f;
constexpr float kLabelSize = 0.01725f, kLabelHeight = 0.03f;

// Turns the angle into one of 16 sectors, half a turn away from the angle's own: 0 gives 8 and pi
// gives 0. The mask also wraps negative values into 0 to 15. Remote cars use sector 0.
int TopSector(const Car& car, const Wheel& w) {
  if (car.isRemote) return 0;
  return (int(std::lround(w.rotationAngle * 16.0f * (1.0f / (2.0f * kPi)))) - 8) & 15;
}

uint8_t Channel(float u) { return uint8_t(std::lround(std::clamp(u, 0.0f, 1.0f) * 255.0f)); }

// Sorts the corners, so callers may pass mirrored or upward-running coordinates in either order.
void Box(float x0, float y0, float x1, float y1, uint32_t colour) {
  DrawFlatQuad(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), colour);
}

// A bar whose background turns yellow for the one frame after new damage; the fill is red when broken.
void DamageColours(uint8_t& state, uint32_t* background, uint32_t* fill) {
  *background = 0xFF808080u;
  if (state == kDamaged) {
    *background = 0xFFFFFF00u;
    // This goes back into the wheel, which is why DrawWheelDamageDiagram needs a car it can
    // change.
    state = 1;
  }
  *fill = state == kBroken ? 0xFFFF0000u : 0xFFFF8000u;
}

}  // namespace

// Runs from black through blue and green to red in steps of 25 degrees, with pure green at the
// reference. At 12.5 below it, u is 0.5 and green and blue are both 128. A NaN fails the first
// test and gives black. Both arguments must use the same scale.
uint32_t TemperatureColour(float t, float reference) {
  const float d = t - reference;
  if (!(d > -50.0f)) return 0xFF000000u;
  if (d < -25.0f) return 0xFF000000u | Channel((d + 50.0f) * 0.04f);
  if (d < 0.0f) {
    const float u = (d + 25.0f) * 0.04f;
    return 0xFF000000u | uint32_t(Channel(u)) << 8 | Channel(1.0f - u);
  }
  if (d < 25.0f) {
    const float u = d * 0.04f;
    return 0xFF000000u | uint32_t(Channel(u)) << 16 | uint32_t(Channel(1.0f - u)) << 8;
  }
  return 0xFFFF0000u;
}

// The 0.12 is half the box width, so without clocks the outer edge lies at 1, or at 0.92 beside
// the pedals.
float DiagramCentreX(float side, bool clocks, bool pedals) {
  if (clocks) return 0.48f * side;
  return ((pedals ? 0.92f : 1.0f) - 0.12f) * side;
}

float DiagramBaseY(float bottom, int axle) { return bottom - 0.08f - (axle != 0 ? 0.18f : 0.0f); }

float TreadTemperature(const Car& car, int i, int z) {
  const Wheel& w = car.wheels[size_t(i)];
  const WheelDef& d = car.axles[w.axle ? 1 : 0];
  const TyreSegment& s = w.segments[TopSector(car, w)];
  return ZoneTemperature(s.zones[z], d, car.isRemote != 0) - 273.15f;
}

// Text wider than 0.05 is shrunk in proportion: a width of 0.1 halves size, height and offset.
// Side must be exactly 1 for the label to start right of x; otherwise it ends left of it.
void DrawDiagramLabel(float x, const char* text, float side, float y, int codePage) {
  float e = kLabelSize, h = kLabelHeight, d = 0.005f;
  float w = GetTextWidth(text, e, codePage);
  if (w > 0.05f) {
    const float k = 0.05f / w;
    e *= k, h *= k, d *= k;
    w = 0.05f;
  }
  const float left = side == 1.0f ? x + 0.005f : x - w - 0.005f;
  DrawTextColour(text, left, y - h + d, e, h, 0xFFE0E0E0u, -3, codePage);
}

void DrawTyreTemperatureDiagram(float B, const Car& car, int i, bool clocks, bool pedals) {
  if (i < 0 || i >= car.WheelCount()) return;
  const Wheel& w = car.wheels[size_t(i)];
  const WheelDef& D = car.axles[w.axle ? 1 : 0];
  const float s = w.sideSign < 0.0f ? -1.0f : 1.0f;
  const float g = DiagramCentreX(s, clocks, pedals), b = DiagramBaseY(B, w.axle);
  DrawRoundedBoxNow(&MessageColours[kColBlack], 0, g - 0.12f, b - 0.08f, g + 0.12f, b + 0.08f, 1, 0);

  const bool remote = car.isRemote != 0;
  uint32_t fixed = 0;
  if (i < 4 && car.drive.absRelease[i] != 0) fixed = 0xFFE07000u;
  // The wheel's own optimum is already in kelvin; the compound table is in Celsius and needs the
  // 273.15.
  const float reference = i < 4 && car.tyreConstants.optimalTemperature[i] > 0.0f
                              ? car.tyreConstants.optimalTemperature[i]
                              : kTyreCompounds[std::clamp(D.tyreType, 0, 7)].optimalTemperature + 273.15f;
  const int k = TopSector(car, w);
  const TyreSegment& seg = w.segments[k];
  auto colour = [&](float kelvin) { return fixed ? fixed : TemperatureColour(kelvin, reference); };
  // Without air mass the value stays 0 kelvin, far enough below the reference to show black.
  const float air = w.airMass > 0.0f ? TyreAirTemperature(w) : 0.0f;
  const float rim = D.rimValue > 0.0f ? w.rimEnergy / (D.rimValue * 1000.0f * 2700.0f) : 0.0f;
  const float wallHeat = D.tyreRadius * 0.015f * SegmentWallArea(D, remote) * kRubberHeat;
  float walls[2];
  for (int j = 0; j < 2; ++j) walls[j] = wallHeat > 0.0f ? seg.wallEnergy[j] / wallHeat : 0.0f;

  // The section across the tyre, the tread at the top: sidewalls, tread zones, the air inside, the rim.
  const float sx = 0.4f, sy = -0.4f * g_viewAspect, ox = g, oy = b + 0.06f;
  const float W = std::max(D.tyreWidth, 0.05f), H = std::clamp(D.tyreWidth * D.aspectRatio, 0.02f, 0.25f);
  const float t = 0.18f * H;
  auto X = [&](float m) { return ox + sx * m; };
  auto Y = [&](float m) { return oy + sy * m; };
  Box(X(-W / 2 + t), Y(0.0f), X(W / 2 - t), Y(H - t), fixed ? fixed : (w.failed ? 0xFF000000u : colour(air)));
  // The swap by side keeps wall 0 towards the outer edge of the screen on both sides of the car.
  Box(X(-W / 2), Y(0.0f), X(-W / 2 + t), Y(H - t), colour(walls[s > 0 ? 1 : 0]));
  Box(X(W / 2 - t), Y(0.0f), X(W / 2), Y(H - t), colour(walls[s > 0 ? 0 : 1]));
  for (int z = 0; z < 3; ++z) {
    const float x0 = -W / 2 + W * float(z) / 3.0f;
    Box(X(x0), Y(H - t), X(x0 + W / 3.0f), Y(H), colour(ZoneTemperature(seg.zones[z], D, remote)));
  }
  Box(X(-W / 2), Y(-0.5f * t), X(W / 2), Y(0.0f), colour(rim));

  if (!remote) {
    for (int z = 0; z < 3; ++z) {
      const float x0 = g - 0.048f + 0.031992f * float(z);
      const float denominator = D.tyreWidth * D.aspectRatio;
      // Deflection is scaled by the tyre's section height and capped at 0.04. With a width of 0.3
      // and a ratio of 0.5, a deflection of 0.025 gives 0.003 / 0.15 = 0.02.
      const float rise = denominator > 0.0f ? std::min(0.04f, w.zoneDeflection[z] * 0.12f / denominator) : 0.0f;
      if (rise > 0.0f) Box(x0, b - 0.04f - rise, x0 + 0.031992f, b - 0.04f, 0xFF808080u);
    }
  }
  if (seg.dirt != 0.0f) {
    const float x0 = g - 0.048f + 0.031992f;
    Box(x0, b + 0.08f - seg.dirt * 0.024f / 0.16f, x0 + 0.031992f, b + 0.08f, 0xFFA06020u);
  }
  FlushQuadBatch();
  if (remote) return;
  for (int z = 0; z < 3; ++z) {
    float T = ZoneTemperature(seg.zones[z], D, false) - 273.15f;
    // Clamping does not remove NaN, so values that are not finite become 0 first; the range keeps
    // the figure to three characters.
    T = std::isfinite(T) ? std::clamp(T, -99.0f, 999.0f) : 0.0f;
    char text[16];
    std::snprintf(text, sizeof text, "%.0f", double(T));
    const float x = g - 0.031992f + 0.031992f * float(z);
    DrawTextColour(text, x - GetTextWidth(text, kLabelSize, 0) / 2.0f, b - 0.04f, kLabelSize, kLabelHeight,
                   0xFFFFFFFFu, -3, 0);
  }
}

void DrawWheelDamageDiagram(float B, Car& car, int i, bool clocks, bool pedals) {
  if (i < 0 || i >= car.WheelCount()) return;
  Wheel& w = car.wheels[size_t(i)];
  const WheelDef& D = car.axles[w.axle ? 1 : 0];
  const float s = w.sideSign < 0.0f ? -1.0f : 1.0f;
  const float g = DiagramCentreX(s, clocks, pedals), b = DiagramBaseY(B, w.axle);
  DrawRoundedBoxNow(&MessageColours[kColBlack], 0, g - 0.12f, b - 0.08f, g + 0.12f, b + 0.08f, 1, 0);
  uint32_t back, fill;

  DamageColours(w.suspensionState, &back, &fill);
  const float xc = g - 0.1f * s, yT = b - 0.06f, yB = b + 0.06f;
  const float limit = 0.03f * D.tyreRadius;
  // The fill rises from the bottom and spans the bar when the offset reaches 3% of the tyre
  // radius; at half of that it is 0.06 high.
  const float yF = limit > 0.0f ? yB - 0.12f * std::fabs(w.travelOffset) / limit : yB;
  Box(xc - 0.008f, yT, xc + 0.008f, yF, back);
  Box(xc - 0.008f, yF, xc + 0.008f, yB, fill);
  FlushQuadBatch();
  const char wheelLabel[2] = {char(0xBA), 0};
  DrawDiagramLabel(xc + 0.008f * s, wheelLabel, s, yT + 0.022f, 10);

  DamageColours(w.toeState, &back, &fill);
  // Multiplying by the side mirrors the bar between left and right wheels. A toe of pi / 16 moves
  // the end 0.03 from the centre, half of the bar's arm.
  const float v = w.toeState != 0 ? g - s * 0.06f * w.toe / (kPi / 8.0f) : g;
  Box(g - 0.06f, b + 0.04f, std::min(g, v), b + 0.06f, back);
  Box(g, b + 0.04f, v, b + 0.06f, fill);
  Box(std::max(g, v), b + 0.04f, g + 0.06f, b + 0.06f, back);
  FlushQuadBatch();
  DrawDiagramLabel(g + 0.06f * s, Tx("3h_a3_toein"), s, b + 0.06f, g_translationCodePage);

  auto arm = [&](float y0, float damage, float value, uint8_t& state, const char* label) {
    DamageColours(state, &back, &fill);
    const float x0 = g - 0.06f * s;
    // The fill starts at the inner end and grows outwards, reaching the outer end when the
    // shortening is 0.333 of the arm's value. A value of 0 leaves it empty and avoids the
    // division.
    const float end = value > 0.0f ? x0 + 0.12f * s * damage / (0.333f * value) : x0;
    if (s == 1.0f) {
      Box(x0, y0, end, y0 + 0.02f, fill);
      Box(end, y0, g + 0.06f, y0 + 0.02f, back);
    } else {
      Box(g - 0.06f, y0, end, y0 + 0.02f, back);
      Box(end, y0, g + 0.06f, y0 + 0.02f, fill);
    }
    FlushQuadBatch();
    DrawDiagramLabel(g + 0.06f * s, Tx(label), s, y0 + 0.02f, g_translationCodePage);
  };
  const int type = w.suspensionType;
  if (type == 3 || type == 4) arm(b, std::fabs(w.lowerArmShortening), D.armValues[0], w.lowerArmState, "3h_a3_lower");
  if (type == 4) arm(b - 0.04f, std::fabs(w.upperLinkShortening), D.armValues[1], w.upperLinkState, "3h_a3_upper");
}

}  // namespace kvz
