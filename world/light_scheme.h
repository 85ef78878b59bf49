#pragma once
// A light scheme of a track world: time of day and weather, sun and sky light, shadow factor, fog and
// the sky picture.
#include <cstdint>

namespace kvz {

class DataFile;

struct LightScheme {
  uint8_t oldLayout = 0;
  uint8_t timeOfDay = 3;  // Dawn, Sunrise, Morning, Day, Afternoon, Sunset, Dusk, Night
  uint8_t weather = 0;    // Clear, Cloudy, Overcast
  uint8_t byte3 = 0;
  char picture[16] = {};
  uint8_t skyColour[4] = {};
  uint8_t sunColour[4] = {};
  float sunStrength = 1.0f, skyStrength = 1.0f;
  float sunHeading = 0.0f, sunElevation = 0.0f;
  float shadowFactor = 1.0f, fogEnd = 1000.0f;
  uint8_t fogColour[4] = {};

  // defaultShadow: the world's default scheme value, which replaces the shadow factor when not 0.
  bool Read(DataFile& f, int version, float defaultShadow);
  void Write(DataFile& f) const;
};

// An angle in radians kept to a whole number of degrees.
float WholeDegrees(float radians);

}  // namespace kvz
