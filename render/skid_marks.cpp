/*
 * Keeps tyre marks in one ring of segments, each a left and a right point linked to the segment
 * before it, and draws a quad between linked neighbours. The index from AddSkidSegment goes back
 * into the next call to continue the mark, and DrawSkidMarks walks the ring from oldest to newest.
 * The links point into the ring itself, so TakeSlot undoes them before a slot is used again.
 */
#include "render/skid_marks.h"

#include <algorithm>
#include <cmath>

#include "render/batch.h"
#include "render/shared_textures.h"

namespace kvz {

namespace {

constexpr int kQuadsPerBatch = 2048;
constexpr int kMaxBatches = 4;

SkidSegment g_ring[kSkidSegments];
int g_nextSlot = 0;
bool g_wrapped = false;
int g_quadsDrawn = 0;

int TakeSlot() {
  const int index = g_nextSlot;
  SkidSegment& s = g_ring[index];
  // A follower of the overwritten segment now starts its own mark.
  if (s.next && s.next->previous == &s) {
    s.next->previous = nullptr;
    s.next->intensity = 0;
  }
  s.next = nullptr;
  s.previous = nullptr;
  if (++g_nextSlot == kSkidSegments) {
    g_nextSlot = 0;
    g_wrapped = true;
  }
  return index;
}

// With from 8000 and to 100, tags 8100 and 50 both pass; equal bounds let everything through.
bool InRange(int tag, int from, int to) {
  if (from < to) return tag >= from && tag < to;
  return tag >= from || tag < to;
}

}  // namespace

void ClearSkidMarks() {
  g_nextSlot = 0;
  g_wrapped = false;
  for (SkidSegment& s : g_ring) s = SkidSegment{};
}

int AddSkidSegment(const FixedVec3& left, const FixedVec3& right, float intensity, int continueFrom,
                   uint16_t tag) {
  int index;
  if (continueFrom < 0 || continueFrom >= kSkidSegments) {
    index = TakeSlot();
    g_ring[index].chain = 0;
  } else {
    SkidSegment& from = g_ring[continueFrom];
    // The chain runs 0, 1, 2 in new slots, then 3 to 8 and 1 in place, then 2 in a new slot. So a
    // segment's end is moved seven times before the next segment is added.
    const int c = from.chain;
    if (c + 1 <= 2) {
      index = TakeSlot();
      SkidSegment& s = g_ring[index];
      s.chain = uint8_t(c + 1);
      // The slot taken may have been the one continued (a full ring): it then starts a new mark.
      if (index != continueFrom) {
        s.previous = &from;
        from.next = &s;
      }
    } else {
      index = continueFrom;
      from.chain = uint8_t(c == 8 ? 1 : c + 1);
    }
  }
  SkidSegment& s = g_ring[index];
  s.left = left;
  s.right = right;
  s.tag = tag;
  // A segment without a predecessor gets 0, so each mark blends in from nothing.
  s.intensity = s.previous ? uint8_t(std::clamp<long>(std::lround(intensity * 255.0f), 0, 255)) : 0;
  return index;
}

void DrawSkidMarks(int tagFrom, int tagTo) {
  if (tagFrom == 0 && tagTo == 0) {
    tagFrom = -1;
    tagTo = kSkidSegments;
  }
  int start, count, fading;
  float f, step = 1.0f / kSkidFadeSegments;
  if (g_wrapped) {
    start = g_nextSlot;
    count = kSkidSegments;
    fading = kSkidFadeSegments;
    f = 0.0f;
  } else {
    start = 0;
    count = g_nextSlot;
    // With 7936 segments used, fading is 7936 - 7680 = 256 and f starts at 0.5, so the fade
    // deepens gradually until the ring wraps.
    fading = std::max(0, count - (kSkidSegments - kSkidFadeSegments));
    f = 1.0f - float(fading) / kSkidFadeSegments;
  }
  for (SkidSegment& s : g_ring) s.batch = 255;
  constexpr float k = 1.0f / 65536.0f;
  const auto addPair = [&](SkidSegment& s, uint8_t alpha, uint8_t batch) {
    const uint32_t colour = uint32_t(alpha) << 24;
    s.firstVertex = int16_t(Add3DVertex(float(s.left.x) * k, float(s.left.y) * k, float(s.left.z) * k, 0.0f,
                                        0.5f, colour));
    Add3DVertex(float(s.right.x) * k, float(s.right.y) * k, float(s.right.z) * k, 1.0f, 0.5f, colour);
    s.batch = batch;
  };
  g_quadsDrawn = 0;
  uint8_t batch = 0;
  int inBatch = 0;
  Begin3DBatch(g_shared.raceLine, 4 * kQuadsPerBatch, 2 * kQuadsPerBatch);
  for (int n = 0; n < count; ++n) {
    SkidSegment& s = g_ring[(start + n) % kSkidSegments];
    uint8_t alpha = s.intensity;
    if (n < fading) {
      alpha = uint8_t(std::lround(float(s.intensity) * f));
      // Advances before the tag test, because the fade follows age and not what is drawn.
      f += step;
    }
    if (!InRange(s.tag, tagFrom, tagTo)) {
      s.batch = 255;
      continue;
    }
    addPair(s, alpha, batch);
    if (s.previous) {
      SkidSegment& p = *s.previous;
      // Vertex indexes hold only within their batch, so a predecessor from an earlier batch, or
      // one skipped by tag, is added again.
      if (p.batch != batch) addPair(p, p.intensity, batch);
      Add3DQuad(p.firstVertex + 1, p.firstVertex, s.firstVertex, s.firstVertex + 1);
      ++g_quadsDrawn;
      if (++inBatch == kQuadsPerBatch) {
        Flush3DBatch();
        // The batch is already flushed, so returning here leaves none open.
        if (++batch == kMaxBatches) return;
        inBatch = 0;
        Begin3DBatch(g_shared.raceLine, 4 * kQuadsPerBatch, 2 * kQuadsPerBatch);
      }
    }
  }
  Flush3DBatch();
}

// The index is not checked and must lie in 0 to 8191.
SkidSegment& GetSkidSegment(int index) { return g_ring[index]; }
int SkidNextSlot() { return g_nextSlot; }
bool SkidRingWrapped() { return g_wrapped; }
int SkidQuadsDrawn() { return g_quadsDrawn; }

}  // namespace kvz
