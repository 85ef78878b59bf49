#pragma once
// A Vec3 in the first three lanes of an SSE register, the fourth lane zero. Each operation is the
// scalar one lane by lane, so a sum written with these gives the bits of the same sum on Vec3.
#include <xmmintrin.h>
#include <emmintrin.h>

#include <cstdint>

#include "core/dmath_lanes.h"
#include "core/vecmath.h"

namespace kvz {

struct V3 {
  __m128 v;
  KVZ_LANE_INLINE V3() : v(_mm_setzero_ps()) {}
  KVZ_LANE_INLINE explicit V3(__m128 x) : v(x) {}
  KVZ_LANE_INLINE V3(float x, float y, float z) : v(_mm_setr_ps(x, y, z, 0.0f)) {}
  // Any three consecutive floats (Vec3, Vec3f, a row of a Mat3).
  // The 8-byte moves take any alignment (a float's is 4).
  KVZ_LANE_INLINE static V3 Load(const float* p) {
    return V3(_mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))), _mm_load_ss(p + 2)));
  }
  KVZ_LANE_INLINE static V3 Load(const Vec3& a) { return Load(&a.x); }
  KVZ_LANE_INLINE void Store(float* p) const {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
    _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
  }
  KVZ_LANE_INLINE void Store(Vec3& a) const { Store(&a.x); }
  KVZ_LANE_INLINE float X() const { return _mm_cvtss_f32(v); }
  KVZ_LANE_INLINE float Y() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
  KVZ_LANE_INLINE float Z() const { return _mm_cvtss_f32(_mm_movehl_ps(v, v)); }
};

KVZ_LANE V3 operator+(V3 a, V3 b) { return V3(_mm_add_ps(a.v, b.v)); }
KVZ_LANE V3 operator-(V3 a, V3 b) { return V3(_mm_sub_ps(a.v, b.v)); }
KVZ_LANE V3 operator*(V3 a, float s) { return V3(_mm_mul_ps(a.v, _mm_set1_ps(s))); }
KVZ_LANE V3 operator*(float s, V3 a) { return V3(_mm_mul_ps(a.v, _mm_set1_ps(s))); }
KVZ_LANE V3& operator+=(V3& a, V3 b) { return a = a + b; }
KVZ_LANE V3& operator-=(V3& a, V3 b) { return a = a - b; }

// (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x), as Cross has it.
KVZ_LANE V3 Cross(V3 a, V3 b) {
  const __m128 ayzx = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 azxy = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 byzx = _mm_shuffle_ps(b.v, b.v, _MM_SHUFFLE(3, 0, 2, 1));
  const __m128 bzxy = _mm_shuffle_ps(b.v, b.v, _MM_SHUFFLE(3, 1, 0, 2));
  return V3(_mm_sub_ps(_mm_mul_ps(ayzx, bzxy), _mm_mul_ps(azxy, byzx)));
}

// The columns of a matrix, for products M x v as (c0 v.x + c1 v.y) + c2 v.z in each lane.
struct Columns3 {
  V3 c0, c1, c2;
  KVZ_LANE_INLINE explicit Columns3(const Mat3& M)
      : c0(M.m[0], M.m[3], M.m[6]), c1(M.m[1], M.m[4], M.m[7]), c2(M.m[2], M.m[5], M.m[8]) {}
  KVZ_LANE_INLINE Columns3(V3 a, V3 b, V3 c) : c0(a), c1(b), c2(c) {}
  KVZ_LANE_INLINE V3 operator*(V3 a) const {
    const __m128 x = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 2, 2, 2));
    return V3(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0.v, x), _mm_mul_ps(c1.v, y)), _mm_mul_ps(c2.v, z)));
  }
};

// RoundEven in each lane. The conversion rounds as the float sums do (to nearest, ties to even; the
// program never changes the mode) and gives INT32_MIN out of range and for NaN, as RoundEven does.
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

// 16.16 of a vector in metres in the first three lanes, each component as RoundEven rounds it.
[[gnu::always_inline]] inline __m128i FixedEvenLanes(V3 metres) {
  return RoundEvenLanes(_mm_mul_ps(metres.v, _mm_set1_ps(65536.0f)));
}

// The first three lanes of v into p.
KVZ_LANE void StoreFixed(__m128i v, FixedVec3& p) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&p.x), v);
  p.z = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
}

KVZ_LANE __m128i LoadFixed(const FixedVec3& p) { return _mm_setr_epi32(p.x, p.y, p.z, 0); }

KVZ_LANE FixedVec3 ToFixedEven(V3 metres) {
  FixedVec3 p;
  StoreFixed(FixedEvenLanes(metres), p);
  return p;
}

}  // namespace kvz
