/*
 * Reads and writes a light scheme as a fixed sequence of fields, so both methods must keep the
 * same order. Read takes two layouts, told apart by the first byte: a nonzero one means extra
 * bytes on both sides of the picture name, which are skipped. Write puts 0 there and so gives the
 * shorter layout.
 */
#include "world/light_scheme.h"

#include <cmath>

#include "core/datafile.h"
#include "core/dmath.h"

namespace kvz {

float WholeDegrees(float radians) {
  constexpr float kDegree = 3.14159265f / 180.0f;
  float d = radians / kDegree;
  // NaN and infinity give 0, and the clamp below keeps a huge angle within integer range for the
  // rounding. 0.5 radians is 28.65 degrees, kept as 29, or 0.506 radians.
  if (!std::isfinite(d)) return 0.0f;
  return static_cast<float>(RoundEven(std::fmax(std::fmin(d, 1e6f), -1e6f))) * kDegree;
}

bool LightScheme::Read(DataFile& f, int, float defaultShadow) {
  oldLayout = static_cast<uint8_t>(f.ReadByte());
  timeOfDay = static_cast<uint8_t>(f.ReadByte());
  weather = static_cast<uint8_t>(f.ReadByte());
  byte3 = static_cast<uint8_t>(f.ReadByte());
  uint8_t skip[16];
  if (oldLayout) f.ReadBytes(skip, 12);
  f.ReadBytes(picture, 16);
  picture[15] = 0;
  if (oldLayout) f.ReadBytes(skip, 16);
  f.ReadBytes(skyColour, 4);
  f.ReadInt();
  f.ReadBytes(sunColour, 4);
  sunStrength = f.ReadFloat();
  skyStrength = f.ReadFloat();
  f.ReadInt();
  sunHeading = WholeDegrees(f.ReadFloat());
  sunElevation = WholeDegrees(f.ReadFloat());
  shadowFactor = f.ReadFloat();
  fogEnd = f.ReadFloat();
  f.ReadInt();
  f.ReadBytes(fogColour, 4);
  if (defaultShadow != 0.0f) shadowFactor = defaultShadow;
  // Names index tables of 8 times of day and 3 kinds of weather.
  if (timeOfDay > 7) timeOfDay = 3;
  if (weather > 2) weather = 0;
  return !f.Failed();
}

void LightScheme::Write(DataFile& f) const {
  f.WriteByte(0);
  f.WriteByte(timeOfDay);
  f.WriteByte(weather);
  f.WriteByte(byte3);
  f.WriteBytes(picture, 16);
  f.WriteBytes(skyColour, 4);
  f.WriteInt(0);
  f.WriteBytes(sunColour, 4);
  f.WriteFloat(sunStrength);
  f.WriteFloat(skyStrength);
  f.WriteInt(0);
  f.WriteFloat(sunHeading);
  f.WriteFloat(sunElevation);
  f.WriteFloat(shadowFactor);
  f.WriteFloat(fogEnd);
  f.WriteInt(0);
  f.WriteBytes(fogColour, 4);
}

}  // namespace kvz
