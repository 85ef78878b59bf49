// Vectors in SSE lanes against the scalar Vec3 and Mat3 sums: the same bits, signed zeros too.
#include "core/vecmath_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/dmath.h"

namespace kvz {
namespace {

// Any NaN is one value: which operand's payload survives is the processor's choice either way.
uint32_t BitPattern(float x) {
  if (std::isnan(x)) return 0x7fc00000u;
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

void ExpectSameBits(const Vec3& scalar, V3 lanes, const char* what) {
  Vec3 got;
  lanes.Store(got);
  EXPECT_EQ(BitPattern(got.x), BitPattern(scalar.x)) << what << " x";
  EXPECT_EQ(BitPattern(got.y), BitPattern(scalar.y)) << what << " y";
  EXPECT_EQ(BitPattern(got.z), BitPattern(scalar.z)) << what << " z";
}

TEST(VecLanes, SumsCrossesAndTurnsGiveTheScalarBits) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -3e-39f, 3.4e38f, inf, -inf, nan};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-1000.0f, 1000.0f);
  std::uniform_int_distribution<int> pick(0, 9);
  auto value = [&](int i) { return i % 3 == 0 ? special[pick(rng)] : any(rng); };
  for (int i = 0; i < 20000; ++i) {
    const Vec3 a{value(i), value(i + 1), value(i + 2)}, b{value(i + 2), value(i), value(i + 1)};
    Mat3 M;
    for (int k = 0; k < 9; ++k) M.m[k] = value(i + k);
    const float s = value(i + 1);
    const V3 la = V3::Load(a), lb = V3::Load(b);
    ExpectSameBits(a + b, la + lb, "sum");
    ExpectSameBits(a - b, la - lb, "difference");
    ExpectSameBits(s * a, s * la, "scaled");
    ExpectSameBits(Cross(a, b), Cross(la, lb), "cross");
    Vec3 turned;
    Mat3::Transform(M, a, turned);
    ExpectSameBits(turned, Columns3(M) * la, "turned");
    // Adding -0 leaves every value as it was: the weight goes on one axis alone.
    Vec3 weighted = a;
    weighted.z += s;
    ExpectSameBits(weighted, la + V3(-0.0f, -0.0f, s), "weighted");
    if (HasFailure()) return;
  }
}

TEST(VecLanes, FixedPointRoundsAsTheScalarConversion) {
  // Halves (odd and even), just beside them, negatives, the ends of the range, beyond it and NaN.
  std::vector<float> metres;
  for (float base : {0.0f, 1.0f, 2.0f, 3.0f, 1000.0f, 32767.0f}) {
    for (float frac : {0.0f, 0.5f, 0.25f, 0.75f}) {
      const float x = (base * 65536.0f + frac) / 65536.0f;
      for (float v : {x, std::nextafter(x, 0.0f), std::nextafter(x, 1e9f)}) {
        metres.push_back(v);
        metres.push_back(-v);
      }
    }
  }
  for (float v : {32768.0f, -32768.0f, std::nextafter(32768.0f, 0.0f), 1e30f, -1e30f,
                  std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    metres.push_back(v);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> any(-40000.0f, 40000.0f);
  for (int i = 0; i < 10000; ++i) metres.push_back(any(rng));
  for (size_t i = 0; i + 2 < metres.size(); ++i) {
    const Vec3 v{metres[i], metres[i + 1], metres[i + 2]};
    const FixedVec3 got = ToFixedEven(V3::Load(v));
    EXPECT_EQ(got.x, RoundEven(v.x * 65536.0f)) << v.x;
    EXPECT_EQ(got.y, RoundEven(v.y * 65536.0f)) << v.y;
    EXPECT_EQ(got.z, RoundEven(v.z * 65536.0f)) << v.z;
    if (HasFailure()) return;
  }
}

// The lane roundings and the scalar conversion give the scalar roundings' integers: at the halves either
// side of integers of both parities (and a float either side of them), where the float spacing reaches a
// half and a whole (2^22, 2^23), at the ends of the 32-bit range, for zeros, tiny, infinite and NaN values,
// and for floats spread over every bit pattern.
TEST(VecLanes, RoundingsMatchTheScalarOnes) {
  std::vector<float> x;
  auto around = [&x](float v) {
    for (float s : {1.0f, -1.0f}) {
      x.push_back(s * v);
      x.push_back(std::nextafter(s * v, 0.0f));
      x.push_back(std::nextafter(s * v, s * 1e38f));
    }
  };
  for (int k = 0; k < 40; ++k) around(float(k) + 0.5f), around(float(k));
  for (int e = 20; e < 32; ++e) {
    const float p = std::ldexp(1.0f, e);
    for (float d : {-1.5f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f}) around(p + d);
  }
  for (float v : {0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), 1e-30f,
                  std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 3e38f})
    around(v);
  for (uint64_t u = 0; u < (uint64_t(1) << 32); u += 65521) {
    float f;
    const uint32_t bits = uint32_t(u);
    std::memcpy(&f, &bits, 4);
    x.push_back(f);
  }
  while (x.size() % 4) x.push_back(0.0f);
  for (size_t i = 0; i < x.size(); i += 4) {
    alignas(16) int32_t even[4], away[4];
    const __m128 v = _mm_loadu_ps(&x[i]);
    _mm_store_si128(reinterpret_cast<__m128i*>(even), RoundEvenLanes(v));
    _mm_store_si128(reinterpret_cast<__m128i*>(away), RoundAwayLanes(v));
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(even[k], RoundEven(x[i + k])) << std::hexfloat << x[i + k];
      ASSERT_EQ(away[k], RoundAway(x[i + k])) << std::hexfloat << x[i + k];
      ASSERT_EQ(RoundEvenScalar(x[i + k]), RoundEven(x[i + k])) << std::hexfloat << x[i + k];
    }
  }
}

TEST(VecLanes, StoreWritesThreeFloatsOnly) {
  float row[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  (V3::Load(row) * 2.0f).Store(row);
  EXPECT_EQ(row[0], 2.0f);
  EXPECT_EQ(row[2], 6.0f);
  EXPECT_EQ(row[3], 4.0f);
}

}  // namespace
}  // namespace kvz
