#pragma once
// Track materials: texture, surface kind (the grip column and texture class), base colour and a grid of
// colour bands spread across the surfaces.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "vehicle/ground.h"

namespace kvz {

class DataFile;

constexpr int kSurfaceKinds = 17;

struct TrackMaterial {
  uint16_t flags = 0;
  uint8_t kind = 0;  // 1: the record carries the mapping values
  uint8_t bindFlags = 0;
  char name[16] = {};
  char textureName[16] = {};
  uint8_t averageColour[4] = {};
  uint8_t baseColour[4] = {};
  uint8_t litColour[4] = {};
  uint8_t bandValues[4] = {};
  uint8_t rowCount = 0;
  uint8_t rowByte = 0;
  uint8_t paletteCount = 0;
  uint8_t columnCount = 0;
  uint8_t surfaceKind = 0;
  uint8_t kindBytes[3] = {};
  int32_t value = 0;
  int32_t values[2] = {};
  float mapping[3] = {0.0f, 2.0f, 2.0f};
  std::unique_ptr<uint8_t[]> palette;    // paletteCount x 4
  std::unique_ptr<int32_t[]> columns;    // columnCount
  std::unique_ptr<uint8_t[]> cells;      // rows x columns x 4
  // What a contact with the material tells the physics: the flag byte and the surface kind.
  SurfaceMaterial surface;

  // The surface's bumps are kept in the value word: byte 0 the kind (1 a triangle wave along a road
  // section, 2 a rounded wave along it, any other the bump map), byte 1 the amplitude, byte 2 the scale
  // shift (16..30); the whole word is their signature.
  int BumpKind() const { return uint8_t(value); }
  int BumpAmplitude() const { return uint8_t(value >> 8); }
  int BumpShift() const { return std::clamp(int(uint8_t(value >> 16)), 16, 30); }
  uint32_t BumpSignature() const { return uint32_t(value); }
  static int32_t BumpValue(int kind, int amplitude, int shift) { return kind | amplitude << 8 | shift << 16; }

  bool Read(DataFile& f, int version, bool extended);
  // Refreshes the physics' record from the flags and the surface kind.
  // Dust thrown up from the surface takes its average colour.
  void UpdateSurface() {
    surface = {static_cast<uint8_t>(flags), surfaceKind, {averageColour[0], averageColour[1], averageColour[2]}};
  }
  void Write(DataFile& f, bool extended) const;
  void ComputeAverageColour(bool colourIndexMode);
  void UpdateColour();
};

// A material's texture-coordinate mapping by its orientation byte (kindBytes[0]): six floats (a, b, c,
// d, e, f) with u' = u a + v b + e and v' = v d + u c + f. Bytes above 7 map as they are.
const float* TextureOrientation(int orientation);

struct MaterialList {
  int32_t count = 0;
  bool extended = false;
  std::unique_ptr<TrackMaterial[]> materials;

  // Count (i16), layout byte, reserved byte, then the records. A negative count, one beyond the bytes
  // left, a surface kind above 16 or a failed stream refuses the list (false, list empty).
  bool Read(DataFile& f, int version);
  void Write(DataFile& f) const;
  void Free() { materials.reset(), count = 0; }
  void ComputeAverageColours(bool colourIndexMode);
  const TrackMaterial* Get(int index) const { return index >= 0 && index < count ? &materials[index] : nullptr; }
};

}  // namespace kvz
