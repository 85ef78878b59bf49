#pragma once
// Four floats side by side (SSE2, the x86-64 baseline). Each operator is the single-precision operation
// of the scalar expression, lane by lane, so a template written once for float and for F4 gives the
// same bits either way.
#include <emmintrin.h>

#include <cstdint>

// Unoptimised builds (the -O0 twins) inline the lane operations all the same, as optimising builds do by
// themselves: with a call apiece the -O0 twins ran ten times slower. Optimised code is left as it was.
#ifdef __OPTIMIZE__
#define KVZ_LANE_INLINE
#else
#define KVZ_LANE_INLINE [[gnu::always_inline]]
#endif
#define KVZ_LANE KVZ_LANE_INLINE inline

namespace kvz {

// Two adjacent floats into the two low lanes in one load (the upper two zero). The pair need only be
// aligned as a float: it is loaded as an unaligned 64-bit integer, never as a double.
KVZ_LANE __m128 LoadTwo(const float* p) {
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

struct F4 {
  __m128 v;
  F4() = default;
  KVZ_LANE_INLINE explicit F4(__m128 x) : v(x) {}
  KVZ_LANE_INLINE F4(float x) : v(_mm_set1_ps(x)) {}  // a constant stands for itself in every lane
  KVZ_LANE_INLINE static F4 Load(const float* p) { return F4(_mm_loadu_ps(p)); }
  KVZ_LANE_INLINE void Store(float* p) const { _mm_storeu_ps(p, v); }
};

KVZ_LANE F4 operator+(F4 a, F4 b) { return F4(_mm_add_ps(a.v, b.v)); }
KVZ_LANE F4 operator-(F4 a, F4 b) { return F4(_mm_sub_ps(a.v, b.v)); }
KVZ_LANE F4 operator*(F4 a, F4 b) { return F4(_mm_mul_ps(a.v, b.v)); }
KVZ_LANE F4 operator/(F4 a, F4 b) { return F4(_mm_div_ps(a.v, b.v)); }
KVZ_LANE F4 operator-(F4 a) { return F4(_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))); }
KVZ_LANE F4 Sqrt(F4 a) { return F4(_mm_sqrt_ps(a.v)); }
KVZ_LANE F4 Fabs(F4 a) { return F4(_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)); }

typedef int32_t LaneBits __attribute__((vector_size(16)));

// A comparison's result: all ones in the lanes where it holds. Ordered comparisons are false for NaN
// and != is true for it, as in C++. Written as vector comparisons and bitwise operations rather than
// intrinsics, so that the compiler knows each lane is all ones or all zeros: a select on such a mask
// then needs no step that spreads its sign bit first.
struct M4 {
  __m128 v;
};
KVZ_LANE M4 operator>(F4 a, F4 b) { return {(__m128)(a.v > b.v)}; }
KVZ_LANE M4 operator<(F4 a, F4 b) { return {(__m128)(a.v < b.v)}; }
KVZ_LANE M4 operator>=(F4 a, F4 b) { return {(__m128)(a.v >= b.v)}; }
KVZ_LANE M4 operator<=(F4 a, F4 b) { return {(__m128)(a.v <= b.v)}; }
KVZ_LANE M4 operator==(F4 a, F4 b) { return {(__m128)(a.v == b.v)}; }
KVZ_LANE M4 operator!=(F4 a, F4 b) { return {(__m128)(a.v != b.v)}; }

KVZ_LANE M4 operator&&(M4 a, M4 b) { return {(__m128)((LaneBits)a.v & (LaneBits)b.v)}; }
KVZ_LANE M4 operator||(M4 a, M4 b) { return {(__m128)((LaneBits)a.v | (LaneBits)b.v)}; }
KVZ_LANE M4 operator!(M4 a) { return {(__m128)~(LaneBits)a.v}; }
// Where four int32s from memory equal v.
KVZ_LANE M4 EqualAt(const int32_t* p, int32_t v) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return {(__m128)((LaneBits)x == v)};
}
// The same answer in every lane.
KVZ_LANE M4 Lanes(bool b) { return {_mm_castsi128_ps(_mm_set1_epi32(b ? -1 : 0))}; }

// Whether it holds in every lane.
KVZ_LANE bool AllOf(M4 a) { return _mm_movemask_ps(a.v) == 0xF; }
// Whether it holds in some lane.
KVZ_LANE bool AnyOf(M4 a) { return _mm_movemask_ps(a.v) != 0; }

// c ? a : b in each lane.
KVZ_LANE F4 Select(M4 c, F4 a, F4 b) { return F4(_mm_or_ps(_mm_and_ps(c.v, a.v), _mm_andnot_ps(c.v, b.v))); }
// fmax and fmin as the scalar code has them: the other operand when one is NaN.
KVZ_LANE F4 Max(F4 x, F4 y) { return Select(x != x, y, Select(y != y, x, Select(x > y, x, y))); }
KVZ_LANE F4 Min(F4 x, F4 y) { return Select(x != x, y, Select(y != y, x, Select(x < y, x, y))); }

// The same for lane code compiled twice, `avx` true in its AVX copy. The masks are comparison results, all
// ones or all zeros, so with AVX the sign bit may decide: one blend in place of and, andnot and or (SSE2
// would have to spread the sign first, one more instruction than the bitwise select).
template <bool avx>
[[gnu::always_inline]] inline F4 Pick(M4 c, F4 a, F4 b) {
  if constexpr (avx) return F4((__m128)((LaneBits)c.v < 0 ? (LaneBits)a.v : (LaneBits)b.v));
  else return Select(c, a, b);
}
// The same for 32-bit integers.
template <bool avx>
[[gnu::always_inline]] inline __m128i PickBits(__m128i c, __m128i a, __m128i b) {
  if constexpr (avx) return (__m128i)((LaneBits)c < 0 ? (LaneBits)a : (LaneBits)b);
  else return _mm_or_si128(_mm_and_si128(c, a), _mm_andnot_si128(c, b));
}
// Max and Min. With AVX one blend on one mask makes up the answer: y where x is NaN or not past y (which
// covers a NaN y, and two zeros, as x > y ? x : y has it). SSE2 keeps the bitwise selects, which it folds
// as well against a constant.
template <bool avx>
[[gnu::always_inline]] inline F4 Fmax(F4 x, F4 y) {
  if constexpr (avx) return Pick<avx>(x != x || x <= y, y, x);
  else return Max(x, y);
}
template <bool avx>
[[gnu::always_inline]] inline F4 Fmin(F4 x, F4 y) {
  if constexpr (avx) return Pick<avx>(x != x || x >= y, y, x);
  else return Min(x, y);
}
// The same against a constant that is never NaN: y where it is not below (above) the constant.
template <bool avx>
[[gnu::always_inline]] inline F4 Fmax(float x, F4 y) {
  if constexpr (avx) return Pick<avx>(y >= F4(x), y, F4(x));
  else return Max(F4(x), y);
}
template <bool avx>
[[gnu::always_inline]] inline F4 Fmin(float x, F4 y) {
  if constexpr (avx) return Pick<avx>(y <= F4(x), y, F4(x));
  else return Min(F4(x), y);
}

}  // namespace kvz
