/*
 * Draws round instruments from DashDial records. CreateDashDials fills the shared records once,
 * PlaceDial may then move and resize one from layout bytes, and the caller sets style and value
 * before drawing. DrawDial paints in layers, numbers and label first, then ticks, needle and
 * centre cap, so that later parts cover earlier ones. The readouts use the same record but only
 * its centre, radii and value. Angles run anticlockwise from +x while screen y grows downwards,
 * which is why sines are subtracted from the centre's y.
 */
#include "display/dash_dials.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/config.h"
#include "core/fixed.h"
#include "core/frame.h"
#include "core/profile.h"
#include "render/colour.h"
#include "ui/prims.h"
#include "ui/text.h"

namespace kvz {

DashDial g_dashDials[8];

namespace {

// Font page for the dial labels and the large readout digits; scale numbers and units use page 0.
constexpr int kDisplayPage = 10;

// Labels of the gauges: the display page's pictures of a thermometer, a pump and the oil can.
const char kLabelGaugeA[] = {char(189), 0};
const char kLabelFuel[] = {char(190), 0};
const char kLabelGaugeC[] = {char(197), char(199), 0};
const char kLabelGaugeD[] = {char(197), 0};

// The shift pushes the lowest bit of one channel into the top of the next; the mask clears it
// there.
uint32_t Halved(uint32_t c) { return (c >> 1) & 0xFF7F7F7Fu; }

// Works in place and leaves the terminator alone. With 96, '0' (48) becomes 144.
void Raise(char* text, int by) {
  for (char* p = text; *p; ++p) *p = char(uint8_t(*p) + by);
}

// A flat quad across the radius at angle a: from fraction inner of the rim to the rim, half-width w.
void RadialQuad(const DashDial& d, float a, float Rx, float Ry, float inner, float w, uint32_t colour) {
  const float c = std::cos(a), s = std::sin(a);
  const float ox = d.cx + Rx * c, oy = d.cy - Ry * s;
  const float ix = d.cx + inner * Rx * c, iy = d.cy - inner * Ry * s;
  // Half-width offset at right angles to the radius. The inner corners use it times inner, so a
  // tick narrows towards the centre in proportion to its distance.
  const float px = w * s * Rx, py = w * c * Ry;
  const float x[4] = {ox + px, ox - px, ix + inner * px, ix - inner * px};
  const float y[4] = {oy + py, oy - py, iy + inner * py, iy - inner * py};
  DialQuad(x, y, colour);
}

}  // namespace

void DialQuad(const float x[4], const float y[4], uint32_t colour) {
  UiBindTexture(0);
  UiVertex v[4];
  for (int k = 0; k < 4; ++k) v[k] = {x[k], y[k], 0.0f, 0.0f, colour};
  UiAddQuad(v);
}

uint32_t DialTextColour(bool overbright, uint32_t colour) {
  uint32_t c = PackColour(g_clockText.r, g_clockText.g, g_clockText.b) & 0xFFFFFFu;
  if (overbright) c = (c >> 1) & 0x7F7F7Fu;
  return c | (colour & 0xFF000000u);
}

void InitDashDial(DashDial& d, int range, int step, const char* label, float start, float sweep) {
  // Resets the whole record first, so style, placement, red index and value fall back to their
  // defaults.
  d = DashDial{};
  d.range = range;
  d.step = step;
  d.label = label;
  d.start = start;
  d.sweep = sweep;
}

void CreateDashDials() {
  // In degrees: the large dials start at -120 and sweep 240 clockwise, while the small gauges run
  // from 120 to 60, a short arc across the top.
  const float a = -0.667f * kPi, b = -1.333f * kPi, g = 0.667f * kPi, h = -0.333f * kPi;
  InitDashDial(g_dashDials[kDialSpeed], 180, 5, nullptr, a, b);
  InitDashDial(g_dashDials[kDialRev], 10, 1, nullptr, a, b);
  InitDashDial(g_dashDials[kDialThird], 15, 1, nullptr, a, b);
  InitDashDial(g_dashDials[kDialClockFace], 12, 1, nullptr, 0.5f * kPi, -2.0f * kPi);
  InitDashDial(g_dashDials[kDialGaugeA], 10, 1, kLabelGaugeA, g, h);
  InitDashDial(g_dashDials[kDialFuel], 10, 1, kLabelFuel, g, h);
  InitDashDial(g_dashDials[kDialGaugeC], 150, 50, kLabelGaugeC, g, h);
  InitDashDial(g_dashDials[kDialGaugeD], 8, 1, kLabelGaugeD, g, h);
}

void PlaceDial(DashDial& d, const uint8_t b[5]) {
  // A byte of 100 puts the centre at 0. Angle bytes count 5 degrees each, so 48 means 240, and the
  // sweep is negated to run clockwise. A radius byte of 20 gives 0.1.
  d.cx = float(b[0]) * 0.01f - 1.0f;
  d.cy = float(b[1]) * 0.01f - 1.0f;
  d.start = float(b[2]) * kPi / 36.0f;
  d.sweep = float(b[3]) * (-kPi / 36.0f);
  d.rx = d.ry = float(b[4]) * 0.005f;
}

void DrawNeedle(const DashDial& d, float angle, float tipRx, float tipRy, float widthRx, float widthRy, uint32_t colour,
                bool centreCap) {
  // With a cap the needle starts 0.12 of its length out from the centre, hidden beneath the cap;
  // without one it extends as far behind the centre as a tail.
  const float f = centreCap ? 0.12f : -0.12f;
  const float c = std::cos(angle), s = std::sin(angle);
  const float tx = d.cx + tipRx * c, ty = d.cy - tipRy * s;
  const float bx = d.cx + f * tipRx * c, by = d.cy - f * tipRy * s;
  const float base = 0.034f, tip = 0.022f;
  const float x[4] = {bx + base * s * widthRx, bx - base * s * widthRx, tx + tip * s * widthRx, tx - tip * s * widthRx};
  const float y[4] = {by + base * c * widthRy, by - base * c * widthRy, ty + tip * c * widthRy, ty - tip * c * widthRy};
  DialQuad(x, y, colour);
}

void DrawDial(DashDial& d, float A, float T, bool overbright, uint32_t colour, bool centreCap) {
  const uint32_t text = DialTextColour(overbright, colour);
  uint32_t needle = PackColour(g_clockNeedle.r, g_clockNeedle.g, g_clockNeedle.b);
  uint32_t red = PackColour(200, 32, 32);
  if (overbright) needle = Halved(needle), red = Halved(red);
  // A scale without steps (a block field read as 0) has nothing to divide.
  if (d.step <= 0 || d.range <= 0) return;
  int g = d.range / d.step;
  if (d.style == kDialHalfSteps) g *= 2;
  if (d.style == kDialFifthSteps) {
    g *= 5;
    // The index arrives in half-step ticks and becomes fifth-step ticks: 12 turns into 30, scale
    // number 6 either way. The result is stored in the record, so the caller must set redIndex
    // afresh before each draw in this style.
    d.redIndex = int(std::lround(float(d.redIndex) * 2.5f));
  }
  if (g <= 0) return;
  // Numbers go on every 4th tick up to 44 intervals, on every 8th beyond. Range 180 with step 5
  // has 36 intervals and is numbered 0, 20, 40 and so on.
  const int mask = g <= 44 ? 3 : 7;
  const float s = d.sweep / float(g);
  const float Rx = 1.36f * d.rx, Ry = 1.36f * d.ry;
  // Height to width ratio of the characters, 1.333 for equal radii; a zero radius must not be
  // divided by.
  const float q = d.rx != 0.0f ? d.ry * 1.333f / d.rx : 1.0f;
  const float z = A * d.rx * 0.11f, h = z * q;
  const float Lx = (1.0f - 0.15f * T) * Rx, Ly = (1.0f - 0.15f * T) * Ry;
  const float major = 1.0f - 0.1f * T, minor = 1.0f - 0.05f * T;

  char number[16];
  for (int i = 0; i <= g; ++i) {
    const float a = d.start + float(i) * s;
    bool show = false;
    int n = i * d.step;
    switch (d.style) {
      case kDialPlain: show = true; break;
      case kDialQuarterNumbers:
      case kDialTenths: show = (i & mask) == 0; break;
      case kDialHalfSteps: show = i % 2 == 0, n = (i / 2) * d.step; break;
      case kDialFifthSteps: show = i % 5 == 0, n = (i / 5) * d.step; break;
      // Position 0 is skipped because 12 lands on the same spot after a full turn.
      case kDialClock: show = i % 3 == 0 && i != 0; break;
      // A gauge's number is a tenth of its scale value: range 10 with step 1 is marked 0 and 1.
      case kDialGauge: show = i % 10 == 0, n /= 10; break;
      default: break;
    }
    if (!show) continue;
    if (d.style == kDialTenths)
      std::snprintf(number, sizeof number, "%d.%d", n / 10, n % 10);
    else
      std::snprintf(number, sizeof number, "%d", n);
    const float W = GetTextWidth(number, z, 0);
    // Wide numbers are pulled inwards by half their width at the sides, where they would otherwise
    // run into the ticks.
    DrawTextColour(number, d.cx + (Lx - W / 2.0f) * std::cos(a) - W / 2.0f,
                   d.cy - (Ly - 0.3f * h) * std::sin(a) - h / 2.0f, z, h, text, -1, 0);
  }
  if (d.label) {
    const float size = 0.22f * A * d.rx, W = GetTextWidth(d.label, size, kDisplayPage);
    DrawTextColour(d.label, d.cx - W / 2.0f, d.cy - Ly, size, size * q, text, -1, kDisplayPage);
  }

  // On the closed clock circle the last tick would cover the first one.
  const int ticks = d.style == kDialClock ? g : g + 1;
  for (int i = 0; i < ticks; ++i) {
    bool isMajor;
    switch (d.style) {
      case kDialClock: isMajor = i % 3 == 0; break;
      case kDialGauge:
      // Only the two ends of a gauge get long ticks.
      case kDialGaugeBare: isMajor = i % g == 0; break;
      case kDialQuarterNumbers:
      case kDialHalfSteps:
      case kDialTenths: isMajor = i % 2 == 0; break;
      case kDialFifthSteps: isMajor = i % 5 == 0; break;
      default: isMajor = true; break;
    }
    const bool redTick = (d.style == kDialHalfSteps || d.style == kDialFifthSteps) && i >= d.redIndex;
    RadialQuad(d, d.start + float(i) * s, Rx, Ry, isMajor ? major : minor, (isMajor ? 0.02f : 0.015f) * T,
               redTick ? red : text);
  }

  if (d.needleOn) {
    if (d.style == kDialClock) {
      // Hours past 12 simply go round again. The minute hand uses the same scale of 12, so 15
      // minutes count as 3.
      const float hours = float(g_localHour) + float(g_localMinute) * 0.01667f;
      DrawNeedle(d, d.start + d.sweep * hours / float(d.range), 0.6f * Rx, 0.6f * Ry, 1.6f * Rx, 1.6f * Ry, needle,
                 centreCap);
      DrawNeedle(d, d.start + d.sweep * (float(g_localMinute) * 0.2f) / float(d.range), Rx, Ry, 1.6f * Rx, 1.6f * Ry,
                 needle, centreCap);
    } else if (d.value != -1.0f) {
      // The value is not limited to the range, so the needle can pass the end of the scale.
      DrawNeedle(d, d.start + d.sweep * d.value / float(d.range), major * Rx, major * Ry, Rx, Ry, needle, centreCap);
    }
  }
  if (centreCap) {
    const float hx = 0.22f * major * Rx, hy = 0.22f * major * Ry;
    const float x[4] = {d.cx - hx, d.cx - hx, d.cx + hx, d.cx + hx};
    const float y[4] = {d.cy - hy, d.cy + hy, d.cy - hy, d.cy + hy};
    DialQuad(x, y, overbright ? 0xFF808080u : 0xFFFFFFFFu);
  }
}

namespace {

void DrawReadout(const DashDial& d, const char* number, const char* unit, bool overbright, uint32_t colour) {
  char text[24];
  std::snprintf(text, sizeof text, "%s", number);
  Raise(text, 96);
  const uint32_t c = DialTextColour(overbright, colour);
  const float W = GetTextWidth(text, d.rx, kDisplayPage);
  // The number ends at the centre and the unit starts there, so the unit stays put as digits are
  // added.
  DrawTextColour(text, d.cx - W, d.cy, d.rx, d.ry, c, -1, kDisplayPage);
  DrawTextColour(unit, d.cx, d.cy + d.ry - 0.41f * d.ry, 0.3f * d.rx, 0.3f * d.ry, c, -1, 0);
}

}  // namespace

void DrawSpeedReadout(const DashDial& d, bool overbright, uint32_t colour) {
  const bool kmh = g_speedDisplay != 0;
  float v = d.value * (kmh ? 3.6f : 2.237f);
  // Written so that a value that is not a number becomes 0, like a negative one; the cap keeps the
  // number to three digits.
  v = v >= 0.0f ? std::min(v, 999.0f) : 0.0f;
  char number[16];
  std::snprintf(number, sizeof number, "%.0f", double(v));
  DrawReadout(d, number, kmh ? "km/h" : "mph", overbright, colour);
}

void DrawBoostReadout(const DashDial& d, bool overbright, uint32_t colour) {
  const bool bar = g_pressureDisplay != 0;
  char number[16];
  // std::clamp would pass on a value that is not a number, so it is replaced by 0 first. A value
  // of 1.0 reads "1.00" bar or "14.7" psi.
  const float v = std::isfinite(d.value) ? d.value : 0.0f;
  if (bar)
    std::snprintf(number, sizeof number, "%.2f", double(std::clamp(v, -9.99f, 9.99f)));
  else
    std::snprintf(number, sizeof number, "%.1f", double(std::clamp(v * 14.7f, -99.9f, 99.9f)));
  DrawReadout(d, number, bar ? "bar" : "psi", overbright, colour);
}

}  // namespace kvz
