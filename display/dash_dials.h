#pragma once
// The round instruments of the dashboards and the HUD cluster: one dial record with its scale, placement
// and value, drawn as numbers, ticks and a needle (or a clock's two hands), or as a digital readout.
// Output goes into the current text batch (numbers) and the interface quad path (ticks, needles).
#include <cstdint>

namespace kvz {

struct DashDial {
  int32_t range = 0;     // scale maximum in scale units
  int32_t step = 1;      // scale units per tick interval
  int32_t redIndex = 0;  // tick index from which ticks are red (styles 2 and 3)
  float cx = 0.0f, cy = 0.0f;
  uint8_t style = 0;     // 0 plain .. 7 gauge without numbers
  uint8_t needleOn = 1;
  uint8_t spare[2] = {};
  float rx = 0.1f, ry = 0.1f;  // nominal radii; the drawn rim is 1.36 times these
  float start = 0.0f;          // radians at value 0, from +x with y up
  float sweep = 0.0f;          // radians over the range (negative: clockwise)
  const char* label = nullptr; // one or two display-page glyphs inside the dial
  float value = 0.0f;          // -1 hides the needle
};

enum DashDialStyle : uint8_t {
  kDialPlain = 0,
  kDialQuarterNumbers = 1,
  kDialHalfSteps = 2,
  kDialFifthSteps = 3,
  kDialTenths = 4,
  kDialClock = 5,
  kDialGauge = 6,
  kDialGaugeBare = 7,
};

// The eight dials every dashboard and the HUD cluster share.
enum SharedDial { kDialSpeed, kDialRev, kDialThird, kDialClockFace, kDialGaugeA, kDialFuel, kDialGaugeC, kDialGaugeD };
extern DashDial g_dashDials[8];

void InitDashDial(DashDial& d, int range, int step, const char* label, float start, float sweep);
// Fills the eight shared dials; once at start.
void CreateDashDials();
// Centre, start, sweep and radius from five bytes of a dashboard layout block.
void PlaceDial(DashDial& d, const uint8_t b[5]);
// labelFactor scales the numbers, tickFactor the ticks; colour gives the text alpha.
void DrawDial(DashDial& d, float labelFactor, float tickFactor, bool overbright, uint32_t colour, bool centreCap);
void DrawNeedle(const DashDial& d, float angle, float tipRx, float tipRy, float widthRx, float widthRy, uint32_t colour,
                bool centreCap);
void DrawSpeedReadout(const DashDial& d, bool overbright, uint32_t colour);
void DrawBoostReadout(const DashDial& d, bool overbright, uint32_t colour);
// The dial text colour: "Clock Text " with the alpha of colour, halved when overbright.
uint32_t DialTextColour(bool overbright, uint32_t colour);
// A flat untextured quad in strip order through the interface quad path.
void DialQuad(const float x[4], const float y[4], uint32_t colour);

}  // namespace kvz
