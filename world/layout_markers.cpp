// The flat coloured shapes that show a layout's route markers and circles on the ground: an arrow for
// the start, a U-shaped bracket for the finish line and checkpoints, a ring for each circle. Corners are
// worked out in 16.16 integers and handed to the untextured 3D batch in metres.
#include <array>

#include "core/dmath.h"
#include "render/batch.h"
#include "world/layout.h"

namespace kvz {

namespace {

struct Offset {
  int32_t x, y;
};

int Vertex(const FixedVec3& p, Offset a, Offset b, uint32_t colour) {
  const float x = float(int64_t(p.x) + a.x + b.x) * (1.0f / 65536.0f);
  const float y = float(int64_t(p.y) + a.y + b.y) * (1.0f / 65536.0f);
  return Add3DVertex(x, y, float(p.z) * (1.0f / 65536.0f), 0.0f, 0.0f, colour);
}

Offset Neg(Offset a) { return {-a.x, -a.y}; }
constexpr Offset kNone{0, 0};

// A length along the marker's forward direction (-s, c) and along its across direction (c, s).
Offset Forward(int32_t length, float s, float c) { return {-RoundEven(float(length) * s), RoundEven(float(length) * c)}; }
Offset Across(int32_t length, float s, float c) { return {RoundEven(float(length) * c), RoundEven(float(length) * s)}; }

}  // namespace

void DrawArrowMarker(const FixedVec3& p, float heading, int32_t length, int32_t halfWidth, uint32_t colour) {
  const float s = DSin(heading), c = DCos(heading);
  const Offset h = Forward(length, s, c), w = Across(halfWidth, s, c);
  const Offset w2{w.x >> 1, w.y >> 1};
  Begin3DBatch(nullptr, 7, 5);
  const int T = Vertex(p, h, kNone, colour), A = Vertex(p, Neg(w), kNone, colour), C = Vertex(p, w, kNone, colour);
  const int F = Vertex(p, Neg(w2), kNone, colour), G = Vertex(p, w2, kNone, colour);
  const int J = Vertex(p, Neg(w2), Neg(h), colour), K = Vertex(p, w2, Neg(h), colour);
  for (const auto& t : {std::array{C, G, T}, {G, F, T}, {F, A, T}, {K, J, G}, {J, F, G}}) Add3DTriangle(t[0], t[1], t[2]);
  Flush3DBatch();
}

void DrawBracketMarker(const FixedVec3& p, float heading, int32_t depth, int32_t halfWidth, uint32_t colour) {
  const float s = DSin(heading), c = DCos(heading);
  const int32_t inner = halfWidth - depth;
  const Offset fa = Forward(depth, s, c), dd = Across(inner, s, c), bb = Across(halfWidth, s, c);
  Begin3DBatch(nullptr, 8, 6);
  const int q0 = Vertex(p, dd, Neg(fa), colour), q1 = Vertex(p, bb, Neg(fa), colour);
  const int q2 = Vertex(p, bb, fa, colour), q3 = Vertex(p, dd, kNone, colour);
  const int q4 = Vertex(p, Neg(dd), Neg(fa), colour), q5 = Vertex(p, Neg(bb), Neg(fa), colour);
  const int q6 = Vertex(p, Neg(bb), fa, colour), q7 = Vertex(p, Neg(dd), kNone, colour);
  for (const auto& t : {std::array{q0, q3, q1}, {q1, q3, q2}, {q3, q7, q2}, {q7, q6, q2}, {q5, q6, q7}, {q5, q7, q4}})
    Add3DTriangle(t[0], t[1], t[2]);
  Flush3DBatch();
}

void DrawCircleMarker(const FixedVec3& p, int32_t radius, uint32_t colour) {
  constexpr int kSegments = 24;
  const int32_t inner = radius - kFixedOne;
  Begin3DBatch(nullptr, 2 * kSegments, 2 * kSegments);
  const int firstInner = Vertex(p, {inner, 0}, kNone, colour), firstOuter = Vertex(p, {radius, 0}, kNone, colour);
  int lastInner = firstInner, lastOuter = firstOuter;
  float angle = 0.0f;
  for (int i = 0; i < kSegments; ++i) {
    int nowInner = firstInner, nowOuter = firstOuter;
    if (i < kSegments - 1) {
      angle += kTwoPi * 0.041666668f;
      const float c = DCos(angle), s = DSin(angle);
      nowInner = Vertex(p, {RoundEven(float(inner) * c), RoundEven(float(inner) * s)}, kNone, colour);
      nowOuter = Vertex(p, {RoundEven(float(radius) * c), RoundEven(float(radius) * s)}, kNone, colour);
    }
    Add3DQuad(lastOuter, lastInner, nowInner, nowOuter);
    lastInner = nowInner;
    lastOuter = nowOuter;
  }
  Flush3DBatch();
}

}  // namespace kvz
