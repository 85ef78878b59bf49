#pragma once
// Four floats side by side (SSE2, the x86-64 baseline). Each operator is the single-precision operation
// of the scalar expression, lane by lane, so a template written once for float and for F4 gives the
// same bits either way.
#include <emmintrin.h>

namespace kvz {

struct F4 {
  __m128 v;
  F4() = default;
  explicit F4(__m128 x) : v(x) {}
  F4(float x) : v(_mm_set1_ps(x)) {}  // a constant stands for itself in every lane
  static F4 Load(const float* p) { return F4(_mm_loadu_ps(p)); }
  void Store(float* p) const { _mm_storeu_ps(p, v); }
};

inline F4 operator+(F4 a, F4 b) { return F4(_mm_add_ps(a.v, b.v)); }
inline F4 operator-(F4 a, F4 b) { return F4(_mm_sub_ps(a.v, b.v)); }
inline F4 operator*(F4 a, F4 b) { return F4(_mm_mul_ps(a.v, b.v)); }
inline F4 operator/(F4 a, F4 b) { return F4(_mm_div_ps(a.v, b.v)); }

}  // namespace kvz
