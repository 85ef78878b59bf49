#include "display/wheel_shape.h"

#include <cmath>
#include <cstring>

#include "core/datafile.h"
#include "core/fixed.h"

namespace kvz {

// The grip column scales the tyre's friction coefficient, and the grip table multiplies it again by the
// surface's entry: each value is the dry-asphalt grip over the compound's asphalt entry, so that on
// asphalt a road tyre peaks near 0.95 of its load across the wheel (1.15 along it), a slick near 1.45 (1.75).
const TyreCompound kTyreCompounds[8] = {
    {"SLICK_S1", 1.44f / 1.52f, 70.0f, 980.0f, 4.1e-8f},   {"SLICK_S2", 1.44f / 1.5f, 85.0f, 910.0f, 2.6e-8f},
    {"SLICK_S3", 1.44f / 1.48f, 100.0f, 840.0f, 1.6e-8f},  {"SLICK_S4", 1.44f / 1.46f, 115.0f, 780.0f, 1.0e-8f},
    {"ROAD_SPORT", 0.95f / 1.15f, 60.0f, 450.0f, 1.2e-8f}, {"ROAD_TOURING", 0.96f / 1.05f, 50.0f, 300.0f, 9e-9f},
    {"ALL_TERRAIN", 0.95f / 1.05f, 50.0f, 450.0f, 1.5e-8f}, {"OFF_ROAD", 0.9f / 0.9f, 40.0f, 300.0f, 9e-9f},
};

WheelDef::WheelDef() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

bool WheelDef::Read(DataFile& f, int version) {
  tyreWidth = f.ReadFloat();
  aspectRatio = f.ReadFloat();
  rimRadius = f.ReadFloat();
  rimWidth = f.ReadFloat();
  for (int i = 0; i < 4; ++i) rimBytes[i] = uint8_t(f.ReadByte());
  restHeight = f.ReadFloat();
  casterAngle = f.ReadFloat();
  if (version >= 251) {
    for (int i = 4; i < 8; ++i) rimBytes[i] = uint8_t(f.ReadByte());
  } else {
    f.ReadFloat();
    for (int i = 4; i < 8; ++i) rimBytes[i] = 0;
  }
  for (float& g : geometry) g = f.ReadFloat();
  f.ReadFloat();
  for (float& a : armValues) a = f.ReadFloat();
  return !f.Failed();
}

namespace {
bool Positive(float v) { return std::isfinite(v) && v > 0.0f; }
}  // namespace

bool DeriveWheelShape(WheelDef& d, float offset, bool roundProfile) {
  const float W = d.tyreWidth;
  if (!Positive(W) || !Positive(d.aspectRatio) || !Positive(d.rimRadius) || !Positive(d.rimWidth) ||
      !std::isfinite(offset) || d.tyreType < 0 || d.tyreType > 7)
    return false;
  const float R = d.aspectRatio * W + d.rimRadius;
  const float w = W / 2.0f;
  const float Z = d.rimRadius + 0.015f;
  float S, b, c;
  if (roundProfile) {
    S = w * 1.4142f;
    b = R - 0.2929f * S;
    c = 0.4539f * S;
  } else {
    const float m = 0.02f * W;
    const float f = R - m;
    const float B = 0.3f * (f - Z);
    b = f - B;
    c = w - B;
    S = ((m + B) * (m + B) + w * w) / (2.0f * (m + B));
  }
  const float g = b - Z;
  if (!Positive(g) || !Positive(S) || !Positive(c)) return false;

  d.roundProfile = roundProfile ? 1 : 0;
  d.tyreRadius = R;
  d.shoulderRadius = S;
  d.treadWidth = 2.0f * c;
  d.tyreValues[0] = kTyreCompounds[d.tyreType].grip * W / std::sqrt(g);
  d.tyreValues[1] = kTwoPi * std::sqrt(S * R);
  d.tyreValues[2] = 3000.0f * std::sqrt(R * W);
  const float span = w + offset;
  d.boundingRadius = int32_t(std::lround(std::sqrt(R * R + span * span) * 65536.0f));
  d.nearDistance = int32_t(std::lround(W * 32768.0f / 0.577350269f));  // tan(pi / 6)

  // Tyre model inputs: the areas of one of the 16 segments round the tyre (a third of its tread band, its
  // strip of side wall), as the thermal model keeps heat per segment; a 5 mm rim shell. The tread's
  // sideways stiffness (pressure x half the second tyre value) puts the peak force at 6-8 degrees of slip
  // angle and 10-13 % of slip ratio, as on a road tyre at its usual load.
  const float segment = 2.0f * kPi * R / 16.0f;
  d.treadZoneArea = segment * d.treadWidth / 3.0f;
  d.sideWallArea = (R - d.rimRadius) * segment;
  d.rimValue = d.rimWidth * kTwoPi * d.rimRadius * 0.005f;
  d.pressureStiffness = 0.5f * d.tyreValues[1];
  d.contactLengthFactor = d.tyreValues[1];
  // Three times the third tyre value: about a tenth of critical damping for the tyre under its share of
  // a car, so that a car landing on its bump stops does not spring back off its tyres.
  d.tyreDamping = 3.0f * d.tyreValues[2];
  return true;
}

}  // namespace kvz
