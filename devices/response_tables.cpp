/*
 * Samples four two-part cubic curves at 64 even steps, interpolates between the samples, and
 * writes a table out as bytes. BuildResponseTables must run before the first lookup, because a
 * zeroed table has step 0 and the lookup divides by it.
 */
#include "devices/response_tables.h"

#include <cstring>

namespace kvz {

ResponseTables g_responseTables;

namespace {

// Cubic in Hermite form over o in 0..1: a o^3 + b o^2 + c o + d, summed in that order.
struct Hermite {
  float a, b, c, d;
  void Set(float v0, float v1, float s0, float s1) {
    a = 2.0f * v0 - 2.0f * v1 + s0 + s1;
    b = 3.0f * v1 - 3.0f * v0 - 2.0f * s0 - s1;
    c = s0;
    d = v0;
  }
  float At(float o) const { return a * o * o * o + b * o * o + c * o + d; }
};

}  // namespace

// The rise ends and the fall begins at height y1 with slope k, scaled by each part's length, so
// the curve joins smoothly at p.
void BuildResponseTable(ResponseTable& t, float s, float p, float k, float y1, float e, float y2) {
  t.peak = p;
  t.end = e;
  t.initialScale = s * p;
  t.step = e * (1.0f / 64.0f);
  Hermite rise, fall;
  rise.Set(0.0f, y1, s, p * k);
  const float span = e - p;
  fall.Set(y1, y2, k * span, 0.0f);
  float x = 0.0f;
  for (int i = 0; i < 64; ++i) {
    // The running sum's rounding is part of the stored values; computing x by multiplication could
    // change their last bits.
    x += t.step;
    t.values[i] = x < p ? rise.At(x / p) : fall.At((x - p) / span);
  }
}

void BuildResponseTables() {
  const float p1 = 1.8f / 1.5f;
  const float p2 = 4.0f / 1.5f;
  BuildResponseTable(g_responseTables.a, 1.5f, p1, 0.0f, 1.15f, p1 * 2.0f, 0.95f);
  BuildResponseTable(g_responseTables.b, 1.5f, p2, 0.15f, 0.85f, p2 * 2.0f, 1.0f);
  BuildResponseTable(g_responseTables.c, 1.5f, p1 * 0.95f, 0.0f, 0.95f, p1 * 2.0f, 0.95f);
  BuildResponseTable(g_responseTables.d, 1.5f, p2 * 1.0f, 0.2f, 0.9f, p2 * 2.0f, 1.1f);
}

// Written as a negated test so that NaN gives 0 too. With step 0.5, x = 1.25 gives u = 2.5,
// halfway between values[1] and values[2].
float LookUpResponse(const ResponseTable& t, float x) {
  if (!(x > 0.0f)) return 0.0f;
  const float u = x / t.step;
  if (u < 1.0f) return u * t.values[0];
  if (u >= 64.0f) return t.values[63];
  const int i = int(u);  // 1..63: between sample i-1 (at i steps) and sample i
  const float f = u - float(i);
  return t.values[i - 1] + (t.values[i] - t.values[i - 1]) * f;
}

void ResponseTableBytes(const ResponseTable& t, uint8_t out[272]) {
  auto put = [&](int i, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = uint8_t(bits >> (8 * b));
  };
  put(0, t.peak);
  put(1, t.end);
  put(2, t.initialScale);
  put(3, t.step);
  for (int i = 0; i < 64; ++i) put(4 + i, t.values[i]);
}

}  // namespace kvz
