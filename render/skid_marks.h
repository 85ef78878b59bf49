#pragma once
// Tyre marks on the road: chains of strip quads in one ring of 8192 segments shared by every car.
// The oldest segments are overwritten; the oldest 512 fade out before they go.
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

constexpr int kSkidSegments = 8192;
constexpr int kSkidFadeSegments = 512;

struct SkidSegment {
  FixedVec3 left, right;
  SkidSegment* previous = nullptr;  // the segment this one continues
  SkidSegment* next = nullptr;      // the one continuing this one
  uint16_t tag = 0;
  uint8_t intensity = 0;
  uint8_t batch = 255;  // 255: not drawn this frame
  int16_t firstVertex = 0;
  uint8_t chain = 0;  // 0..8
};

void ClearSkidMarks();
// Returns the index to continue from next time; continueFrom -1 starts a new mark.
int AddSkidSegment(const FixedVec3& left, const FixedVec3& right, float intensity, int continueFrom,
                   uint16_t tag);
// Marks whose tag lies in [tagFrom, tagTo) (wrapping when tagFrom >= tagTo); (0, 0) draws all.
void DrawSkidMarks(int tagFrom, int tagTo);

// The ring as it stands (tests, the wheel effects ending a strip).
SkidSegment& GetSkidSegment(int index);
int SkidNextSlot();
bool SkidRingWrapped();
// Quads the last DrawSkidMarks added.
int SkidQuadsDrawn();

}  // namespace kvz
