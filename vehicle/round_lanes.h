#pragma once
// RoundEven and RoundAway of four floats at once, and RoundEven of one, each a couple of instructions:
// the positions of every body point, wheel search and tyre mark are rounded to 16.16 at every step.
#include <emmintrin.h>

#include <cstdint>

namespace kvz {

// RoundEven in each lane. The conversion rounds as the float sums do (to nearest, ties to even) and
// gives INT32_MIN out of range and for NaN, as RoundEven does.
[[gnu::always_inline]] inline __m128i RoundEvenLanes(__m128 x) { return _mm_cvtps_epi32(x); }

// RoundEven of one float by the scalar conversion: the same rounding, and INT32_MIN out of range and for NaN.
[[gnu::always_inline]] inline int32_t RoundEvenScalar(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }

// RoundAway in each lane. Adding the float just below a half, with x's sign, carries x past the next
// integer away from zero exactly when x lies a half or more beyond the one below (a tie of the sum goes
// to the even integer, which is the one further out); the truncation then takes it, and gives INT32_MIN
// out of range and for NaN.
[[gnu::always_inline]] inline __m128i RoundAwayLanes(__m128 x) {
  const __m128 half = _mm_or_ps(_mm_set1_ps(0.49999997f), _mm_and_ps(x, _mm_set1_ps(-0.0f)));
  return _mm_cvttps_epi32(_mm_add_ps(x, half));
}

}  // namespace kvz
