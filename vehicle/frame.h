#pragma once
// Mass boxes, frame points and frame tubes: the car's body description for its mass model.
#include <cstdint>
#include <vector>

namespace kvz {

class DataFile;

struct MassBox {
  float mass;
  float centre[3];
  float halfSize[3];
  uint32_t colour;
};

void InitMassBox(MassBox& box, float mass, const float centre[3], const float halfSize[3],
                 const uint32_t* colour);

struct FramePoint {
  int32_t pos[3];  // 16.16, body frame
  float size;
  uint16_t flags;
  uint8_t kind;    // 1..3: axle attachment points
  uint8_t extra;
};

// Indices -1..-6 name fixed points of the car model; equal indices join a point to its mirror image.
struct FrameTube {
  int16_t from;
  int16_t to;
  float crossSection;  // kg per metre
  float thickness;     // m
  uint32_t flags;      // bit 0 marks the end points, bit 1 the file value is the thickness
};

constexpr int kFixedFramePoints = 6;
constexpr int kMaxFramePoints = 4096;
constexpr int kMaxFrameTubes = 8192;

void ReadFramePoint(FramePoint& p, DataFile& f);
void WriteFramePoint(const FramePoint& p, DataFile& f);
void SetTubeCrossSection(FrameTube& t, float value);
void ReadFrameTube(FrameTube& t, DataFile& f);
void WriteFrameTube(const FrameTube& t, DataFile& f);

// Reads both counted lists. Refuses (false, lists emptied) a count out of range, a short stream or a
// tube index that names no point; tubes with both ends fixed points are dropped.
bool ReadFrameListsFrom(DataFile& f, std::vector<FramePoint>& points, std::vector<FrameTube>& tubes);
void WriteFrameLists(DataFile& f, const std::vector<FramePoint>& points,
                     const std::vector<FrameTube>& tubes);

inline bool IsValidPointIndex(int i, int count) { return i >= 0 && i < count; }

}  // namespace kvz
