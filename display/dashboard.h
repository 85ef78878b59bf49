#pragma once
// The viewed car's dashboard rendered into the shared dashboard texture: the instrument panels the
// cockpit model shows (types 1 to 3) and the compact digital displays shown on the screen (4 to 6),
// with the light word, the gear character and the fuel readout that the HUD and telemetry share.
#include <cstdint>

namespace kvz {

class Car;
struct Material;

// Light-word bits.
enum DashLightBit : uint32_t {
  kLightShift = 0x1,
  kLightHeadlights = 0x2,
  kLightHandbrake = 0x4,
  kLightPitLimiter = 0x8,
  kLightTraction = 0x10,
  kLightLeft = 0x40,
  kLightRight = 0x80,
  kLightRevLimit = 0x100,
  kLightBattery = 0x200,
  kLightOil = 0x400,
  kLightAntiLock = 0x800,
};

constexpr int kDashLightCount = 12;
struct DashLightInfo {
  uint32_t bits;
  uint32_t litColour;
  int strings;           // texts in the symbol record
};
extern const DashLightInfo kDashLights[kDashLightCount];
// Text k of a light's symbol record (0 the square lamp glyph); null past the record's strings.
const char* DashSymbol(int light, int k);

// The gear character of the last UpdateGearGlyph: one display glyph and the terminator.
extern char g_gearGlyph[2];

uint32_t GetDashLights(const Car& car);
// "Fuel %.1f%%   " and, with counted laps, the laps the fuel lasts ending at column 16.
void FormatFuelText(const Car& car, char* buffer, int size);
void UpdateGearGlyph(const Car& car);
// The dashboard of the car into the dashboard texture; the texture's material for the on-screen types
// 4 to 6, null for the others, for an unknown type or when the texture cannot be drawn into.
Material* DrawDashboard(const Car& car, float framesPerSecond);

// Drawers inside DrawDashboard's render; byte n of the layout block is block[n].
void DrawDashWarningLights(const Car& car, const uint8_t* records, uint32_t dashFlags, uint32_t lights);
void DrawFixedPitchText(const char* text, float x, float y, float charWidth, float height, float advance,
                        uint32_t colour);
void DrawDialDash(const Car& car, float speedFactor, uint32_t lights, float framesPerSecond);
void DrawLayoutDash(const Car& car, float speedFactor, uint32_t lights);
void DrawDigitalDash(const Car& car, float speedFactor, uint32_t lights);
void DrawShiftBarDash(const Car& car, float speedFactor, uint32_t lights);

// Whether the car's code shows its speed as a readout rather than on a dial.
bool DigitalSpeedCar(const Car& car);
float SpeedFactor();

}  // namespace kvz
