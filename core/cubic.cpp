/*
 * Derives the a, b, c, d that evaluation needs from end values and slopes, for straight lines and
 * Hermite curves.
 */
#include "core/cubic.h"

#include "core/fixed.h"

namespace kvz {

namespace {
int32_t Wrap(int64_t v) { return Low32(v); }
}  // namespace

void Cubic::SetLinear(int32_t a0, int32_t a1) {
  a = 0;
  b = 0;
  c = Wrap(static_cast<int64_t>(a1) - a0);
  d = a0;
}

void Cubic::SetHermite(int32_t p0, int32_t p1, int32_t t0, int32_t t1) {
  uint32_t P0 = static_cast<uint32_t>(p0), P1 = static_cast<uint32_t>(p1);
  uint32_t T0 = static_cast<uint32_t>(t0), T1 = static_cast<uint32_t>(t1);
  // Unsigned sums wrap where signed overflow would be undefined. From 0 to 0x10000 with zero
  // slopes, a = -0x20000 and b = 0x30000, which add up to 0x10000 at t = 1.
  a = static_cast<int32_t>(2u * P0 - 2u * P1 + T0 + T1);
  b = static_cast<int32_t>(3u * P1 - 3u * P0 - 2u * T0 - T1);
  c = t0;
  d = p0;
}

void CubicF::SetHermite(float p0, float p1, float t0, float t1) {
  a = 2.0f * p0 - 2.0f * p1 + t0 + t1;
  b = 3.0f * p1 - 3.0f * p0 - 2.0f * t0 - t1;
  c = t0;
  d = p0;
}

}  // namespace kvz
