#pragma once
// Cubic curves a·t³ + b·t² + c·t + d, in 16.16 (t from 0 to 0x10000) and in floats.
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

struct Cubic {
  int32_t a = 0, b = 0, c = 0, d = 0;

  // From a0 at t = 0 to a1 at t = 1.
  void SetLinear(int32_t a0, int32_t a1);
  // Value p0 and slope t0 at t = 0, value p1 and slope t1 at t = 1 (32-bit arithmetic, wrapping).
  void SetHermite(int32_t p0, int32_t p1, int32_t t0, int32_t t1);
  // d + c·t + b·t² + a·t³, every product a 16.16 product, the terms added as 32-bit ints.
  int32_t Eval(int32_t t) const {
    int32_t t2 = FixMul(t, t);
    int32_t t3 = FixMul(t2, t);
    uint32_t v = static_cast<uint32_t>(d) + static_cast<uint32_t>(FixMul(c, t)) +
                 static_cast<uint32_t>(FixMul(b, t2)) + static_cast<uint32_t>(FixMul(a, t3));
    return static_cast<int32_t>(v);
  }
  // The slope c + 2b·t + 3a·t² at t, each product formed in 64 bits.
  int32_t Slope(int32_t t) const {
    int32_t t2 = FixMul(t, t);
    uint32_t v = static_cast<uint32_t>(c) + static_cast<uint32_t>(Low32((2 * static_cast<int64_t>(b) * t) >> 16)) +
                 static_cast<uint32_t>(Low32((3 * static_cast<int64_t>(a) * t2) >> 16));
    return static_cast<int32_t>(v);
  }
};

struct CubicF {
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;

  void SetHermite(float p0, float p1, float t0, float t1);
  float Eval(float t) const {
    float t2 = t * t;
    float t3 = t2 * t;
    return d + c * t + b * t2 + a * t3;
  }
};


}  // namespace kvz
