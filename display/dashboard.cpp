/*
 * Renders a car's instruments into the shared clocks texture, choosing one of four drawing
 * routines by the car's dash kind. The entry point swaps in the colours, text scale and render
 * target it needs, computes the light word and gear glyph once, runs the chosen routine and then
 * puts the shared state back. The dial and layout routines read positions and sizes from the byte
 * block in dashRecords, while the two compact displays use fixed coordinates from -1 to 1. Dials
 * are global structs that are refilled before drawing, and the gear character is a global too, so
 * the gear update must come before the drawers.
 */
#include "display/dashboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/fixed.h"
#include "core/frame.h"
#include "core/profile.h"
#include "display/dash_dials.h"
#include "race/race_services.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/batch.h"
#include "render/material.h"
#include "render/shared_textures.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/prims.h"
#include "ui/text.h"
#include "vehicle/car.h"
#include "vehicle/driveline.h"
#include "vehicle/engine.h"

namespace kvz {

namespace {

// Glyph page passed to the text calls for gear, digit and symbol glyphs; page 0 serves the plain
// text lines.
constexpr int kDashboardPage = 10;
constexpr uint32_t kUnlit = 0xFF181818u;
constexpr uint32_t kManualShiftIndicator = 0x10000;  // "Screen Flags "
constexpr uint32_t kTwelveHourClock = 0x80;          // "Editor Options "
constexpr int kPitInstructionsPanel = 4;

// Dash flags of the layout block's first word.
enum DashFlag : uint32_t {
  kRedGear = 0x1,
  kSeparateIndicators = 0x2,
  kRevBar = 0x4,
  kRevDialStyle3 = 0x8,
  kNoClockDial = 0x10,
  kNoThirdDial = 0x20,
  kNoGearLetter = 0x80,
  kGaugeC = 0x100,
  kGaugeD = 0x200,
};

const char kLamp[] = {char(181), 0};
// Rows follow the order of kDashLights. Rows 5 to 7 hold two symbols, matching their count of
// three strings with the lamp glyph included; the last row is empty because its light has the lamp
// glyph alone.
char g_symbols[12][3] = {{char(200)}, {char(192)}, {char(193)}, {char(201)}, {char(196)}, {char(204), char(206)},
                         {char(205), char(207)}, {char(202), char(203)}, {char(197)}, {char(198)}, {char(194)}};
// Builds a one-character string in static storage. Every light and symbol pair has its own buffer,
// so a returned pointer stays good when another symbol is fetched.
const char* Sym(int light, int k) {
  static char texts[12][2][2];
  char* t = texts[light][k];
  t[0] = g_symbols[light][k];
  t[1] = 0;
  return t;
}

// The flags are the first four bytes of the byte block; memcpy reads them without asking for
// alignment.
uint32_t DashFlags(const Car& car) {
  uint32_t w = 0;
  std::memcpy(&w, car.dashRecords, 4);
  return w;
}

// Layout bytes are hundredths: 0 is -1.0, 100 is the centre and 200 is 1.0. Sizes use the same
// step without the offset, so 15 means 0.15.
float Pos(uint8_t b) { return float(b) * 0.01f - 1.0f; }
float Size(uint8_t b) { return float(b) * 0.01f; }

// Shifts the whole string, points and colons included, into another glyph range of the dashboard
// page: with 112, '0' (48) becomes 160 and '.' (46) becomes 158. Text must be raised after it is
// formatted and before it is measured, since widths belong to the raised glyphs.
void RaiseDigits(char* text, int by) {
  for (char* p = text; *p; ++p) *p = char(uint8_t(*p) + by);
}

uint32_t WithAlpha(uint32_t c, uint32_t alpha) { return (c & 0xFFFFFFu) | (alpha << 24); }

// Engine speed is held in radians per second; 60 / (2 pi) turns it into revolutions per minute.
float DisplayedRpm(const Car& car) { return car.engine.smoothedSpeed * 60.0f / (2.0f * kPi); }

// The result is either a literal or the caller's buffer, so it may be used no longer than that
// buffer lives.
const char* PanelLine(const Car& car, char* buffer, int size) {
  if (g_customPanelMode == kPitInstructionsPanel) return "Pit Instructions";
  FormatLiveSetting(car, buffer, size);
  return buffer;
}

// Cells of equal advance over sixteen characters, the character width that of a space.
float CellWidth(float charWidth) { return GetTextWidth(" ", charWidth, 0); }

// Corners go to DialQuad in the order left top, left bottom, right top, right bottom; Rect keeps
// the same order.
void Square(float x, float y, float half, uint32_t colour) {
  const float xs[4] = {x - half, x - half, x + half, x + half};
  const float ys[4] = {y - half, y + half, y - half, y + half};
  DialQuad(xs, ys, colour);
}

void Rect(float x0, float y0, float x1, float y1, uint32_t colour) {
  const float xs[4] = {x0, x0, x1, x1};
  const float ys[4] = {y0, y1, y0, y1};
  DialQuad(xs, ys, colour);
}

// The gear glyph, optionally over a ghost "8", w wide at its centre x.
void DrawGear(float centreX, float y, float w, float h, uint32_t colour, uint32_t ghost) {
  // The width of the real glyph sets the left edge for the ghost as well, so both start at the
  // same x.
  const float W = GetTextWidth(g_gearGlyph, w, kDashboardPage);
  // A ghost colour of 0 means no ghost. It is drawn first so that the gear lies over it.
  if (ghost) {
    const char eight[2] = {char('8' + 96), 0};
    DrawTextColour(eight, centreX - W / 2.0f, y, w, h, ghost, -1, kDashboardPage);
  }
  DrawTextColour(g_gearGlyph, centreX - W / 2.0f, y, w, h, colour, -1, kDashboardPage);
}

}  // namespace

// The index of a row is also its bit in dashLightsAvailable and its place among the layout's light
// records, so the order must not change. A light is lit when any of its bits is set: row 0 answers
// to shift or rev limit, row 7 to either indicator. The last row has no bits and stays unlit.
const DashLightInfo kDashLights[kDashLightCount] = {
    {0x101, 0xFFFF3030u, 2}, {0x2, 0xFF3030FFu, 2},  {0x4, 0xFFFF3030u, 2},  {0x8, 0xFF30F030u, 2},
    {0x10, 0xFFF09030u, 2},  {0x40, 0xFF30F030u, 3}, {0x80, 0xFF30F030u, 3}, {0xC0, 0xFF30F030u, 3},
    {0x200, 0xFFFF3030u, 2}, {0x400, 0xFFFF3030u, 2}, {0x800, 0xFFF09030u, 2}, {0, 0xFFFFFFFFu, 1},
};

// The symbol text k (0 the lamp square glyph) of a light; null when the record has no such string.
const char* DashSymbol(int light, int k) {
  if (light < 0 || light >= kDashLightCount || k < 0 || k >= kDashLights[light].strings) return nullptr;
  return k == 0 ? kLamp : Sym(light, k - 1);
}

char g_gearGlyph[2] = {char('+' + 96), 0};

// Comparing four bytes takes in the terminator, so a longer name that starts with the same three
// letters does not match.
bool DigitalSpeedCar(const Car& car) {
  return std::memcmp(car.shortName, "MOB", 4) == 0 || std::memcmp(car.shortName, "SAR", 4) == 0 ||
         std::memcmp(car.shortName, "NUR", 4) == 0;
}

// Factor from metres per second to km/h (3.6) or mph (2.237).
float SpeedFactor() { return g_speedDisplay ? 3.6f : 2.237f; }

// Builds the light word from the car's present state and keeps nothing between calls. Several
// lights have two causes, so a bit can be set while the matching driving aid is idle.
uint32_t GetDashLights(const Car& car) {
  uint32_t w = 0;
  const Engine& e = car.engine;
  const bool autoGears = car.driveAids[2] != 0;
  // The shift light needs a local car with automatic gears off and ChooseGear answering 2. Type 10
  // cars get it regardless of the screen flag.
  if ((car.typeIndex == 10 || (g_screenFlags & kManualShiftIndicator)) && !car.isRemote && !autoGears &&
      ChooseGear(car, e.speed) == 2)
    w |= kLightShift;
  if (e.running && e.speed < 0.25f * e.idleSpeed) w |= kLightBattery | kLightOil;
  if (car.drive.headlights != 0) w |= kLightHeadlights;
  if (car.drive.handbrake > 0.0f) w |= kLightHandbrake;
  // Four release bytes are tested as one word, so a non-zero byte in any of them counts as
  // activity. The light is also on whenever the setup lacks the anti-lock flag or there is no
  // active setup.
  uint32_t absActivity = 0;
  std::memcpy(&absActivity, car.drive.absRelease, 4);
  const bool absOn = car.activeSetup && (car.activeSetup->flags & 4);
  if (!absOn || absActivity != 0) w |= kLightAntiLock;
  if (car.drive.pitLimiter) w |= kLightPitLimiter;
  // A tcFactor other than exactly 1 lights the lamp even when the setup does not enable the aid.
  const bool tcOn = car.aidFlags != 0 && car.activeSetup && (car.activeSetup->flags & 2);
  if (tcOn || car.drive.tcFactor != 1.0f) w |= kLightTraction;
  // The indicator lamps show while blinkTimer is below 500 and stay dark for the rest of the
  // blink.
  if (car.drive.indicators != 0 && car.drive.blinkTimer < 500) {
    if (car.drive.indicators & 1) w |= kLightLeft;
    if (car.drive.indicators & 2) w |= kLightRight;
  }
  if (e.smoothedSpeed > e.maxSpeed) w |= kLightRevLimit;
  return w;
}

// Writes the percentage first, then lays the laps text over its tail so that it ends at column 16.
// With 30 of 60 in the tank and 6 used over 3 laps, the result is "Fuel 50.0% 15.0L".
void FormatFuelText(const Car& car, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  std::memset(buffer, 0, size_t(size));
  const float tank = car.tankCapacity > 0.0f ? car.tankCapacity : 1.0f;
  // The cap at 99.9 keeps the number to four characters, so a full tank cannot push the text to
  // the right. A tank capacity of zero or less is replaced by 1 to avoid the division.
  const float percent = std::min(car.fuel * 100.0f / tank, 99.9f);
  std::snprintf(buffer, size_t(size), "Fuel %.1f%%   ", double(std::max(percent, 0.0f)));
  const int c = car.timing.fuelLaps;
  // Without a counted lap there is no consumption to divide by, and the terminator at index 16
  // needs a buffer of at least 17 bytes.
  if (c == 0 || size < 17) return;
  char laps[32];
  const float perLap = car.timing.fuelUsed / float(c);
  // No fuel used yet: the fuel lasts for ever, which the readout cannot show.
  if (!(perLap > 0.0f)) return;
  std::snprintf(laps, sizeof laps, "%.1fL", double(car.fuel / perLap));
  const int n = int(std::strlen(laps));
  // A laps text that would run into the percentage is left out.
  if (n > 6) return;
  // The three trailing spaces matter here. "Fuel 5.0%   " is 12 characters and the shortest laps
  // text, such as "9.0L", starts at index 12, so no terminator is left between the two parts.
  std::memcpy(buffer + 16 - n, laps, size_t(n));
  buffer[16] = 0;
}

// Slot 0 is reverse, slot 1 neutral, and slots 2 to 8 are gears 1 to 7. Slot 3, for example, picks
// '2' (50) and stores 146. The drawers read the global, so it has to be refreshed for the car
// about to be drawn.
void UpdateGearGlyph(const Car& car) {
  static const char kTable[] = ",+1234567";
  // Gear slots beyond the table show a question mark.
  const int g = car.gear;
  g_gearGlyph[0] = g < 9 ? char(kTable[g] + 96) : '?';
  g_gearGlyph[1] = 0;
}

// Walks the four-byte records: x, y, size and symbol choice. Lights the car does not have are
// skipped altogether, while those it has but which are off are drawn in the unlit grey.
void DrawDashWarningLights(const Car& car, const uint8_t* records, uint32_t, uint32_t lights) {
  for (int i = 0; i < kDashLightCount; ++i) {
    if (!(uint32_t(car.dashLightsAvailable) & (1u << i))) continue;
    const uint8_t* r = records + 4 * i;
    const float x = Pos(r[0]), y = Pos(r[1]), s = Size(r[2]);
    const uint32_t colour = (lights & kDashLights[i].bits) ? kDashLights[i].litColour : kUnlit;
    const int k = r[3];
    // Choice 0 is a plain square. Other values index the symbol strings, and one past the light's
    // strings gives null and draws nothing.
    if (k == 0) {
      Square(x, y, s, colour);
      continue;
    }
    const char* text = DashSymbol(i, k);
    if (!text) continue;
    // The glyph is 2s high from y - s, which gives it the same vertical extent as the square lamp.
    const float W = GetTextWidth(text, 1.5f * s, kDashboardPage);
    DrawTextColour(text, x - W / 2.0f, y - s, 1.5f * s, 2.0f * s, colour, -1, kDashboardPage);
  }
}

void DrawFixedPitchText(const char* text, float x, float y, float charWidth, float height, float advance,
                        uint32_t colour) {
  // The cell is as wide as a space. A narrower glyph is centred in it and a wider one is squeezed:
  // with a cell of 0.05, a glyph 0.03 wide moves right by 0.01, and one 0.08 wide is drawn at
  // 0.625 of the character width.
  const float f = CellWidth(charWidth);
  for (int i = 0; i < 16 && text[i]; ++i, x += advance) {
    const uint8_t c = uint8_t(text[i]);
    // A skipped character still takes up its cell, because the loop header advances x.
    if (c < 32 || c > 127) continue;
    const char one[2] = {char(c), 0};
    const float g = GetTextWidth(one, charWidth, 0);
    // Guards the division by g below.
    if (g <= 0.0f) continue;
    if (g < f)
      DrawTextColour(one, x + (f - g) / 2.0f, y, charWidth, height, colour, -1, 0);
    else
      DrawTextColour(one, x, y, charWidth * f / g, height, colour, -1, 0);
  }
}

// Draws lamps, shift lights, gear, speed and lap time, then two text lines for a local car. Lit
// digits go over dim ghost digits in the manner of a segment display.
void DrawDigitalDash(const Car& car, float speedFactor, uint32_t lights) {
  auto lamp = [&](float x, float y, uint32_t bit, uint32_t lit) { Square(x, y, 0.08f, (lights & bit) ? lit : kUnlit); };
  lamp(-0.85f, -0.425f, kLightRevLimit, 0xFFFF3030u);
  lamp(0.85f, -0.425f, kLightRevLimit, 0xFFFF3030u);
  lamp(-0.85f, -0.3f, kLightPitLimiter, 0xFF30F030u);
  lamp(0.85f, -0.3f, kLightTraction, 0xFFF09030u);
  lamp(-0.85f, -0.175f, kLightHandbrake, 0xFFFF3030u);
  lamp(0.85f, -0.175f, kLightHandbrake, 0xFFFF3030u);

  const Engine& e = car.engine;
  const float rpm = e.smoothedSpeed;
  // The four steps follow the engine's torque and power peaks, compared in radians per second.
  // With torque at 400 and power at 600, level 1 starts above 200, level 2 above 400 and level 3
  // above 600; level 4 needs the shift light.
  int level = 0;
  if (lights & kLightShift) level = 4;
  else if (rpm > e.maxPowerSpeed) level = 3;
  else if (rpm > e.maxTorqueSpeed) level = 2;
  else if (rpm > e.maxTorqueSpeed - (e.maxPowerSpeed - e.maxTorqueSpeed)) level = 1;
  const uint32_t shift[4] = {PackColour(30, 180, 30), PackColour(160, 160, 30), PackColour(230, 120, 30),
                             PackColour(250, 30, 30)};
  // Lamps are mirrored about the centre and fill outwards as the level rises.
  for (int j = 1; j <= 4; ++j) {
    const uint32_t c = level >= j ? shift[j - 1] : kUnlit;
    Square(-0.2f - 0.12f * float(j - 1), -0.8f, 0.08f, c);
    Square(0.2f + 0.12f * float(j - 1), -0.8f, 0.08f, c);
  }

  const ColourBytes& k = car.dashKind == 5 ? g_gp1Dash : g_qr8Dash;
  const uint32_t c = PackColour(k.r, k.g, k.b), ghost = WithAlpha(c, 0x30);
  DrawGear(0.0f, -0.85f, 0.22f, 0.33f, c, ghost);

  // Speed is handled as whole tenths. The limits 0 and 9999 ensure that "%04d" gives exactly four
  // digits, which the index shuffle below depends on.
  const long n = std::min(std::lround(std::max(car.speed, 0.0f) * speedFactor * 10.0f), 9999L);
  char text[32], ghostText[8];
  std::snprintf(ghostText, sizeof ghostText, "888.8");
  RaiseDigits(ghostText, 112);
  float w = GetTextWidth(ghostText, 0.15f, kDashboardPage);
  std::snprintf(text, sizeof text, "%04d", int(n));
  // Moves the last digit right to make room for the point: 1234 becomes "123.4". The digit has to
  // be copied before index 3 is overwritten.
  text[5] = 0;
  text[4] = text[3];
  text[3] = '.';
  RaiseDigits(text, 112);
  // Both strings are placed by the ghost's width, so the digits line up with the ghost whatever
  // the value.
  DrawTextColour(ghostText, 0.45f - w / 2.0f, -0.72f, 0.15f, 0.225f, ghost, -1, kDashboardPage);
  DrawTextColour(text, 0.45f - w / 2.0f, -0.72f, 0.15f, 0.225f, c, -1, kDashboardPage);

  std::snprintf(ghostText, sizeof ghostText, "88.88");
  RaiseDigits(ghostText, 112);
  w = GetTextWidth(ghostText, 0.15f, kDashboardPage);
  const bool timing = car.raceClock >= car.timing.lapStart && car.timing.nextCheckpoint != 1;
  const int t = timing ? car.lastLapTime : 0;
  // Time in hundredths shown as seconds and hundredths, with whole minutes dropped: 8345 leaves
  // 2345 after the modulo and reads "23.45".
  std::snprintf(text, sizeof text, "%2d.%2d", ((t % 6000) - (t % 100)) / 100, t % 100);
  RaiseDigits(text, 112);
  DrawTextColour(ghostText, -0.45f - w / 2.0f, -0.72f, 0.15f, 0.225f, ghost, -1, kDashboardPage);
  DrawTextColour(text, -0.45f - w / 2.0f, -0.72f, 0.15f, 0.225f, c, -1, kDashboardPage);

  if (car.isRemote) return;
  // Chosen so that 16 cells fill exactly 1.5, from -0.75 to 0.75: fifteen advances plus one cell
  // width add up to that length.
  const float cw = CellWidth(0.1f), advance = cw + (1.5f - 16.0f * cw) * 0.06666667f;
  char line[20], setting[64];
  FormatFuelText(car, line, sizeof line);
  DrawFixedPitchText(line, -0.75f, -0.44f, 0.1f, 0.15f, advance, c);
  DrawFixedPitchText(PanelLine(car, setting, sizeof setting), -0.75f, -0.24f, 0.1f, 0.15f, advance, c);
}

void DrawShiftBarDash(const Car& car, float speedFactor, uint32_t lights) {
  const float rpm = DisplayedRpm(car);
  // One lamp per 200 rpm above 7700: at 8000 the quotient is 1.5, which gives two lamps. The count
  // stops at 8, and the ninth lamp waits for the shift or rev limit bit.
  int n = rpm > 7700.0f ? std::clamp(int(std::floor((rpm - 7700.0f) * 0.005f)) + 1, 0, 8) : 0;
  if (lights & 0x101) n = 9;
  for (int i = 0; i < 9; ++i) {
    const uint32_t lit = i < 2 ? 0xFF30FF30u : (i < 4 ? 0xFFFFC030u : 0xFFFF3030u);
    Square(float(i - 4) * 0.12f - 0.01f, -0.9f, 0.07f, i < n ? lit : kUnlit);
  }
  DrawGear(-0.79f, -0.92f, 0.3f, 0.6f, 0xFFFF3030u, 0x30FF3030u);
  const uint32_t box = PackColour(g_jnrDash.r, g_jnrDash.g, g_jnrDash.b);
  Rect(-0.48f, -0.74f, 0.48f, -0.38f, box);

  const float cw = CellWidth(0.07f), advance = cw + (0.86f - 16.0f * cw) / 15.0f;
  char line[32], setting[64];
  const long v = std::min(std::lround(std::max(car.speed, 0.0f) * speedFactor), 999L);
  // Five spaces make the text at least six characters long, so the fuel part written at index 6
  // joins on without a terminator in between. A one-digit speed fills exactly indices 0 to 5.
  std::snprintf(line, sizeof line, "%ld     ", v);
  if (!car.isRemote) {
    const float tank = car.tankCapacity > 0.0f ? car.tankCapacity : 1.0f;
    std::snprintf(line + 6, sizeof line - 6, "Fuel %4.1f%%", double(std::clamp(car.fuel * 100.0f / tank, 0.0f, 99.9f)));
  }
  DrawFixedPitchText(line, -0.43f, -0.7f, 0.07f, 0.154f, advance, 0xD0000000u);
  if (!car.isRemote)
    DrawFixedPitchText(PanelLine(car, setting, sizeof setting), -0.43f, -0.55f, 0.07f, 0.154f, advance, 0xD0000000u);
}

// Draws a dash whose geometry comes from the layout block: light records from byte 16, gear from
// 64, speed from 68, text lines from 72 and boost from 76. Bytes 4 to 13 mean different things for
// the rev bar and the rev arc, so the flag must be tested before they are read.
void DrawLayoutDash(const Car& car, float, uint32_t lights) {
  const uint8_t* b = car.dashRecords;
  const uint32_t flags = DashFlags(car);
  Rect(-1.0f, 0.2f, 1.0f, 1.0f, 0xFF000000u);
  DrawDashWarningLights(car, b + 16, flags, lights);
  const Engine& e = car.engine;
  if (flags & kRevBar) {
    const int N = b[6];
    const float rpm = DisplayedRpm(car);
    // Places the last lamp 100 rpm below the maximum. With 10 lamps and 8000 rpm the threshold is
    // 6100, and the tenth lamp comes on at 7900.
    const float threshold = e.maxSpeed * 60.0f / (2.0f * kPi) - float(N - 1) * 200.0f - 100.0f;
    const int n = rpm > threshold ? std::clamp(int(std::floor((rpm - threshold) * 0.005f)) + 1, 0, N) : 0;
    const float d = Size(b[7]), half = Size(b[8]), y = Pos(b[5]);
    // The row is centred on byte 4, so the first lamp lies half of the N - 1 gaps to its left.
    const float first = Pos(b[4]) - float(N - 1) * d / 2.0f;
    for (int i = 0; i < N; ++i) Square(first + float(i) * d, y, half, i < n ? 0xFFFF3030u : kUnlit);
  } else {
    const float cx = Pos(b[4]), cy = Pos(b[5]);
    // Angles are stored in steps of 5 degrees. The sweep is negated, so the scale runs clockwise
    // from the start angle.
    const float start = float(b[6]) * kPi / 36.0f, sweep = float(b[7]) * (-kPi / 36.0f);
    const float rx = Size(b[8]), ry = Size(b[9]), t0 = Size(b[10]), t1 = Size(b[11]);
    const float L = Size(b[12]), z = Size(b[13]), h = 1.5f * z;
    // Thousands of rpm: 0.15923566 is about 1 / (2 pi), giving revolutions per second, and 0.06
    // scales those to thousands per minute.
    const float v = e.smoothedSpeed * 0.15923566f * 0.06f;
    // The scale is cut into quarter thousands and reaches one thousand past the rounded maximum. A
    // maximum of 838 rad/s gives M = 8, R = 32 for the start of the red and T = 36 steps.
    const int M = int(std::lround(e.maxSpeed * 0.009549305f));
    const int R = int(std::lround(4.0f * e.maxSpeed * 0.009549305f));
    const int T = 4 * (M + 1);
    const float s = sweep / float(T), needle = start + sweep * v / float(M + 1);
    char label[16];
    for (int i = 0; i <= T; ++i) {
      // The inner edge is a fraction t of the outer radius and changes evenly from t0 to t1 along
      // the sweep, so the band can widen or narrow with the revs.
      const float a = start + float(i) * s, t = t0 + (t1 - t0) * float(i) / float(T);
      const float c = std::cos(a), sn = std::sin(a);
      // Whole thousands get a number instead of a bar, and the numbers are drawn at any engine
      // speed.
      if (i % 4 == 0) {
        std::snprintf(label, sizeof label, "%d", i / 4);
        RaiseDigits(label, 112);
        const float W = GetTextWidth(label, z, kDashboardPage);
        DrawTextColour(label, cx + (rx * t * L - W / 2.0f) * c - W / 2.0f, cy - (ry * t * L - 0.4f * h) * sn - 0.4f * h,
                       z, h, 0xD0000000u, -1, kDashboardPage);
      } else if (a < needle) {
        continue;  // the scale fills up as the revs rise (a clockwise sweep runs to smaller angles)
      }
      // Angular half-width of the bar: thin at the half thousands, wide at the odd quarters. Only
      // the wide bars turn red.
      const float q = (i % 2 == 0 ? 0.2f : 0.6f) * s;
      const uint32_t colour = (i % 2 == 1 && i >= R) ? 0xD0FF2020u : 0xD0000000u;
      const float ox = cx + rx * c, oy = cy - ry * sn, ix = cx + t * rx * c, iy = cy - t * ry * sn;
      // Offsets along the tangent of the ellipse. The inner pair is scaled by t, so the bar tapers
      // towards the centre.
      const float px = q * sn * rx, py = q * c * ry;
      const float xs[4] = {ox + px, ox - px, ix + t * px, ix - t * px};
      const float ys[4] = {oy + py, oy - py, iy + t * py, iy - t * py};
      DialQuad(xs, ys, colour);
    }
  }
  if (flags & kRedGear)
    DrawGear(Pos(b[64]), Pos(b[65]), Size(b[66]), Size(b[67]), 0xFFFF3030u, 0x30FF3030u);
  else
    DrawGear(Pos(b[64]), Pos(b[65]), Size(b[66]), Size(b[67]), 0xD0000000u, 0);
  if (!car.isRemote) {
    const float c = Size(b[74]), h = Size(b[75]), w = CellWidth(c);
    // Sixteen cells with an advance of 1.2w span 19w in total, so starting 9.5w to the left
    // centres the lines on byte 72.
    const float x = Pos(b[72]) - 9.5f * w, y = Pos(b[73]);
    char line[20], setting[64];
    FormatFuelText(car, line, sizeof line);
    DrawFixedPitchText(line, x, y, c, h, 1.2f * w, 0xD0000000u);
    DrawFixedPitchText(PanelLine(car, setting, sizeof setting), x, y + h, c, h, 1.2f * w, 0xD0000000u);
  }
  DashDial& speed = g_dashDials[kDialSpeed];
  speed.cx = Pos(b[68]), speed.cy = Pos(b[69]), speed.rx = Size(b[70]), speed.ry = Size(b[71]);
  // The readout is given the speed in the car's own units, not multiplied by the display factor as
  // the dial's value is.
  speed.value = car.speed;
  DrawSpeedReadout(speed, false, 0xD0000000u);
  if (e.flags & kEngineTurbo) {
    DashDial& boost = g_dashDials[kDialThird];
    boost.cx = Pos(b[76]), boost.cy = Pos(b[77]), boost.rx = Size(b[78]), boost.ry = Size(b[79]);
    boost.value = e.boost;
    DrawBoostReadout(boost, false, 0xD0000000u);
  }
}

// Draws a dash with round dials. The panel with clock, odometer and gear goes first, then the
// dials, which PlaceDial positions from eight-byte slots starting at byte 80.
void DrawDialDash(const Car& car, float speedFactor, uint32_t lights, float framesPerSecond) {
  const uint8_t* b = car.dashRecords;
  const uint32_t flags = DashFlags(car);
  const bool overbright = g_vertexLighting.overbright;
  const int style = b[4];
  // Panel bytes are in 1/32 units, unlike the hundredths used elsewhere in the block: 32 is the
  // centre and 64 is 1.0.
  const float x0 = float(b[72]) / 32.0f - 1.0f, y0 = float(b[73]) / 32.0f - 1.0f;
  const float w = float(b[74]) / 32.0f, ph = float(b[75]) / 32.0f, x1 = x0 + w, y1 = y0 + ph;
  const uint32_t panel = PackColour(b[8], b[9], b[10]), line = PackColour(b[12], b[13], b[14]);
  const float m = 0.04f * w, iw = w - 2.0f * m, lineH = 1.0f / 64.0f;
  // The upper limit keeps the label loop within the nine labels, and the lower one keeps the cell
  // width from dividing by zero.
  const int positions = std::clamp(car.gearCount, 1, 9);
  if (style != 0) {
    Rect(x0, y0, x1, y1, panel);
    if (style == 1) {
      const float tops[3] = {y0 + m + 0.25f * w, y1 - m - 0.45f * w, y1 - m - 0.22f * w};
      for (float t : tops) Rect(x0 + m, t, x1 - m, t + lineH, line);
      // Fills the current gear's cell in the line colour; its label is later drawn in the panel
      // colour to stand out. A gear past the last cell marks the last one.
      const float cell = iw / float(positions), gx = x0 + m + cell * float(std::min<int>(car.gear, positions - 1));
      Rect(gx, tops[2] + lineH, gx + cell, y1 - m, line);
    }
  }
  if (car.dashKind == 2)
    Rect(float(b[68]) / 32.0f - 1.0f, float(b[69]) / 32.0f - 1.0f, float(b[68]) / 32.0f - 1.0f + float(b[70]) / 32.0f,
         float(b[69]) / 32.0f - 1.0f + float(b[71]) / 32.0f, 0xFF000000u);
  DrawDashWarningLights(car, b + 16, flags, lights);
  if (style != 0) {
    char time[16], odo[24];
    // Twelve-hour form: hour 0 and hour 12 both show 12, and 13 shows 1.
    if (g_editorOptions & kTwelveHourClock)
      std::snprintf(time, sizeof time, "%d:%.2d", g_localHour % 12 == 0 ? 12 : g_localHour % 12, g_localMinute);
    else
      std::snprintf(time, sizeof time, "%.2d:%.2d", g_localHour, g_localMinute);
    // The odometer is 16.16 fixed-point metres, turned into whole tenths of a km or mile and
    // rounded down. 12345 m gives 123 and reads "12.3", or 76 and "7.6" in miles.
    const double metres = double(car.drive.odometer) / 65536.0;
    const long n = long(std::floor(metres * (g_speedDisplay ? 0.01 : 0.00621371)));
    std::snprintf(odo, sizeof odo, "%ld.%ld", n / 10, n % 10);
    if (style == 1) {
      // Must match the line positions used for the panel above, or the labels and the odometer
      // drift off their rules.
      const float tops[3] = {y0 + m + 0.25f * w, y1 - m - 0.45f * w, y1 - m - 0.22f * w};
      DrawTextRightAligned(time, x1 - m, y0 + m, 0.2f * iw, 0.3f * iw, line, 0);
      static const char* const kLabels[9] = {"R", "N", "1", "2", "3", "4", "5", "6", "7"};
      const float cell = iw / float(positions);
      for (int i = 0; i < positions; ++i) {
        const float W = GetTextWidth(kLabels[i], 0.14f * iw, 0);
        DrawTextColour(kLabels[i], x0 + m + cell * (float(i) + 0.5f) - W / 2.0f, tops[2] + lineH, 0.14f * iw,
                       0.21f * iw, i == car.gear ? panel : line, -1, 0);
      }
      DrawTextRightAligned(odo, x1 - m, tops[1] + lineH, 0.14f * iw, 0.21f * iw, line, 0);
    } else {
      if (style == 3) RaiseDigits(time, 112), RaiseDigits(odo, 112);
      DrawTextColour(g_gearGlyph, x0 + 0.05f * w, y0, ph * 2.0f / 3.0f, ph, line, -1, kDashboardPage);
      DrawTextRightAligned(time, x1 - 0.05f * w, y0, ph / 3.0f, ph / 2.0f, line, kDashboardPage);
      DrawTextRightAligned(odo, x1 - 0.05f * w, y0 + ph / 2.0f, ph / 3.0f, ph / 2.0f, line, kDashboardPage);
    }
  }
  uint32_t k = PackColour(g_clockText.r, g_clockText.g, g_clockText.b) | 0xFF000000u;
  // Halves each colour channel for overbright lighting. The mask removes the bit shifted in from
  // the neighbouring channel, and alpha is then set back to full.
  if (overbright) k = ((k >> 1) & 0x7F7F7Fu) | 0xFF000000u;
  if (!(flags & kNoGearLetter)) {
    const float W = GetTextWidth(g_gearGlyph, Size(b[66]), kDashboardPage);
    DrawTextColour(g_gearGlyph, Pos(b[64]) - W / 2.0f, Pos(b[65]), Size(b[66]), Size(b[67]), k, -1, kDashboardPage);
  }

  const Engine& e = car.engine;
  // Places a dial from its slot and draws it. Value, range and style have to be set before the
  // call because the dial struct is shared and keeps what an earlier car left there.
  auto draw = [&](int index, int slot, float A, float T) {
    DashDial& d = g_dashDials[index];
    PlaceDial(d, b + slot);
    DrawDial(d, A, T, overbright, 0xFF000000u, true);
  };
  RevCounterScale scale{};
  GetRevCounterScale(e, &scale);
  DashDial& rev = g_dashDials[kDialRev];
  rev.range = scale.divisions, rev.step = scale.step, rev.redIndex = scale.marks;
  rev.style = (flags & kRevDialStyle3) ? kDialFifthSteps : kDialHalfSteps;
  rev.needleOn = 1;
  rev.value = e.smoothedSpeed * 0.15923566f * 0.06f;
  draw(kDialRev, 88, 2.0f, 1.0f);

  DashDial& speed = g_dashDials[kDialSpeed];
  if (DigitalSpeedCar(car)) {
    speed.cx = 0.6f, speed.cy = -0.77f, speed.rx = 0.22f, speed.ry = 0.33f;
    speed.value = car.speed;
    DrawSpeedReadout(speed, overbright, 0xFF000000u);
  } else {
    // The range is rounded down to a multiple of ten: 72 m/s at 3.6 is 259.2, giving 250.
    speed.range = int(std::floor(car.topSpeedEstimate * speedFactor * 0.1f)) * 10;
    speed.value = car.speed * speedFactor;
    speed.style = kDialQuarterNumbers;
    speed.needleOn = 1;
    draw(kDialSpeed, 80, 2.0f, 1.0f);
  }

  // Shows boost on a turbo car and the frame rate on others. Range and boost value use the same
  // factor, so the needle's share of the scale does not depend on the unit; negative boost rests
  // at zero.
  if (!(flags & kNoThirdDial)) {
    DashDial& third = g_dashDials[kDialThird];
    third.needleOn = 1;
    if (e.flags & kEngineTurbo) {
      const float u = g_pressureDisplay ? 10.0f : 14.7f;
      third.range = int(std::lround(e.maxBoost * u));
      third.step = 1;
      third.value = e.boost * u > 0.0f ? e.boost * u : 0.0f;
      third.style = g_pressureDisplay ? kDialTenths : kDialQuarterNumbers;
    } else {
      third.range = 100, third.step = 5;
      third.value = std::min(framesPerSecond, 100.0f);
      third.style = kDialQuarterNumbers;
    }
    draw(kDialThird, 96, 3.0f, 2.0f);
  }
  if (!(flags & kNoClockDial)) {
    DashDial& clock = g_dashDials[kDialClockFace];
    clock.value = 0.0f, clock.style = kDialClock, clock.needleOn = 1;
    draw(kDialClockFace, 104, 3.0f, 2.0f);
  }
  DashDial& a = g_dashDials[kDialGaugeA];
  // A fixed third of the range, not tied to any reading of the car. The small gauges use the range
  // already held in their dial structs, as it is not set here.
  a.value = float(a.range) * 0.333f, a.style = kDialGauge;
  draw(kDialGaugeA, 112, 2.0f, 2.0f);
  DashDial& fuel = g_dashDials[kDialFuel];
  const float tank = car.tankCapacity > 0.0f ? car.tankCapacity : 1.0f;
  // A remote car's fuel is not shown: the needle is switched off and the value is zero.
  fuel.needleOn = car.isRemote ? 0 : 1;
  fuel.value = car.isRemote ? 0.0f : float(fuel.range) * car.fuel / tank;
  fuel.style = kDialGauge;
  draw(kDialFuel, 120, 2.0f, 2.0f);
  if (flags & kGaugeC) {
    DashDial& c = g_dashDials[kDialGaugeC];
    c.value = float(c.range) * 0.333f, c.style = kDialGaugeBare;
    draw(kDialGaugeC, 128, 2.0f, 2.0f);
  }
  if (flags & kGaugeD) {
    DashDial& d = g_dashDials[kDialGaugeD];
    d.value = std::min(car.drive.engineGauge, float(d.range)), d.style = kDialGaugeBare;
    draw(kDialGaugeD, 136, 2.0f, 2.0f);
  }
}

// Sets up the texture render, runs one drawer and restores the shared state. A null result does
// not mean that nothing was drawn, as kinds 1 to 3 fill the texture and still return null.
Material* DrawDashboard(const Car& car, float framesPerSecond) {
  // Kinds 2 and 3 turn the global text and needle colours black for the render. Both ways out
  // after that change must restore them.
  const ColourBytes savedText = g_clockText, savedNeedle = g_clockNeedle;
  uint32_t background = 0xFF000000u;
  switch (car.dashKind) {
    case 1: break;
    case 2:
      background = g_vertexLighting.overbright ? 0xFF808080u : 0xFFFFFFFFu;
      g_clockText = g_clockNeedle = ColourBytes{0, 0, 0, 0};
      break;
    case 3:
      background = PackColour(g_qrxDash.r, g_qrxDash.g, g_qrxDash.b);
      g_clockText = g_clockNeedle = ColourBytes{0, 0, 0, 0};
      break;
    case 4:
    case 5:
    case 6: break;
    default: return nullptr;
  }
  Material* m = g_shared.clocks;
  if (!m || !m->texture || !BeginRenderToTexture(m->texture, false)) {
    g_clockText = savedText, g_clockNeedle = savedNeedle;
    return nullptr;
  }
  const float savedScale = g_textScale;
  // Layout coordinates assume a text scale of 1 and the plain 2D scale, whatever the caller had
  // set.
  g_textScale = 1.0f;
  Set2DScale(0.0f, 0.0f, 1.0f, 1.0f);
  ClearScreen(background, 1);
  BeginDeviceScene();
  const uint32_t lights = GetDashLights(car);
  const float factor = SpeedFactor();
  // Has to come before the drawers, which print the global glyph.
  UpdateGearGlyph(car);
  SelectTextBatch(1);
  UiSetBlend(true);
  switch (car.dashKind) {
    case 3: DrawLayoutDash(car, factor, lights); break;
    case 4:
    case 5: DrawDigitalDash(car, factor, lights); break;
    case 6: DrawShiftBarDash(car, factor, lights); break;
    default: DrawDialDash(car, factor, lights, framesPerSecond); break;
  }
  // Quads are flushed ahead of the glyph passes so that lettering comes out over the panels. All
  // of this must finish before the render target is released.
  FlushQuadBatch();
  DrawGlyphPassOne();
  DrawGlyphPassTwo();
  UiSetBlend(false);
  SelectTextBatch(0);
  EndRenderToTexture();
  BeginDeviceScene();
  Set2DScale(0.0f, 0.0f, 1.0f, 1.0f);
  g_textScale = savedScale;
  g_clockText = savedText, g_clockNeedle = savedNeedle;
  return car.dashKind >= 4 ? m : nullptr;
}

}  // namespace kvz
