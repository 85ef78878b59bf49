// The blend forms of the lane selects, fmax and fmin (the AVX copies' Pick, PickBits, Fmax, Fmin) against
// the bitwise forms of the SSE2 copies: an AVX copy of a step must give the same bits, down to which
// operand's NaN comes back and the sign of a zero.
#include "core/dmath_lanes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace kvz {
namespace {

uint32_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// NaNs of both signs with payloads of their own (quiet and signalling), so that a wrong operand shows.
constexpr uint32_t kNaNs[] = {0x7fc00001u, 0xffc00002u, 0x7f800003u};
constexpr uint32_t kNumbers[] = {0x00000000u, 0x80000000u,                // +0, -0
                                 0x7f800000u, 0xff800000u,                // +inf, -inf
                                 0x3f800000u, 0xbf800000u, 0x40200000u,  // 1, -1, 2.5
                                 0x00000001u, 0x7f7fffffu};              // smallest subnormal, largest float

const char* const kForms[] = {"Pick", "PickBits", "Fmax", "Fmin", "Fmax against a constant",
                              "Fmin against a constant"};

// Each form's four lanes, in kForms' order.
template <bool avx>
[[gnu::always_inline]] inline void Run(const float* x, const float* y, float c, uint32_t (&out)[6][4]) {
  const F4 a = F4::Load(x), b = F4::Load(y);
  const __m128i ia = _mm_castps_si128(a.v), ib = _mm_castps_si128(b.v);
  const __m128i less = _mm_cmplt_epi32(ia, ib);
  F4 r[6];
  __m128i bits;
  if constexpr (avx) {
    r[0] = Pick<true>(a > b, a, b);
    bits = PickBits<true>(less, ia, ib);
    r[2] = Fmax<true>(a, b), r[3] = Fmin<true>(a, b);
    r[4] = Fmax<true>(c, b), r[5] = Fmin<true>(c, b);
  } else {
    r[0] = Select(a > b, a, b);
    bits = _mm_or_si128(_mm_and_si128(less, ia), _mm_andnot_si128(less, ib));
    r[2] = Max(a, b), r[3] = Min(a, b);
    r[4] = Max(F4(c), b), r[5] = Min(F4(c), b);
  }
  r[1] = F4(_mm_castsi128_ps(bits));
  for (int f = 0; f < 6; ++f) std::memcpy(out[f], &r[f].v, sizeof out[f]);
}

void RunPlain(const float* x, const float* y, float c, uint32_t (&out)[6][4]) { Run<false>(x, y, c, out); }
[[gnu::target("avx")]] void RunAvx(const float* x, const float* y, float c, uint32_t (&out)[6][4]) {
  Run<true>(x, y, c, out);
}

// Every ordered pair of the numbers and NaNs, four to a call: NaN in either operand and in both, zeros of
// either sign each way.
void AllPairs(std::vector<float>& xs, std::vector<float>& ys) {
  std::vector<uint32_t> values(std::begin(kNumbers), std::end(kNumbers));
  values.insert(values.end(), std::begin(kNaNs), std::end(kNaNs));
  for (uint32_t x : values)
    for (uint32_t y : values) xs.push_back(FromBits(x)), ys.push_back(FromBits(y));
  while (xs.size() % 4) xs.push_back(0.0f), ys.push_back(0.0f);
}

TEST(LaneSelects, BlendFormsGiveTheBitwiseFormsBits) {
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX on this CPU";
  std::vector<float> xs, ys;
  AllPairs(xs, ys);
  for (uint32_t cb : kNumbers) {
    const float c = FromBits(cb);
    for (size_t i = 0; i < xs.size(); i += 4) {
      uint32_t plain[6][4], blend[6][4];
      RunPlain(&xs[i], &ys[i], c, plain);
      RunAvx(&xs[i], &ys[i], c, blend);
      for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k)
          EXPECT_EQ(blend[f][k], plain[f][k])
              << kForms[f] << " of " << std::hex << Bits(xs[i + k]) << ", " << Bits(ys[i + k]) << " (constant "
              << cb << ")";
    }
  }
}

// The comparisons and their combinations, as masks and as the selects they drive, lane by lane against the
// scalar expressions: an inverted ordered comparison must stay true for NaN.
const char* const kMaskForms[] = {"a > b",          "a < b",           "a >= b",           "a <= b",
                                  "a == b",         "a != b",          "!(a < b)",         "a <= b && a != b",
                                  "a < b || a == b", "a == b && !(a > b)", "Pick(!(a < b), a, 0)",
                                  "Pick(a <= b && a != b, a, b)"};
constexpr int kMaskFormCount = std::size(kMaskForms);

template <bool avx>
[[gnu::always_inline]] inline void RunMasks(const float* x, const float* y, uint32_t (&out)[kMaskFormCount][4]) {
  const F4 a = F4::Load(x), b = F4::Load(y);
  const M4 m[] = {a > b, a < b, a >= b, a <= b, a == b, a != b, !(a < b), a <= b && a != b, a < b || a == b,
                  a == b && !(a > b)};
  const F4 r[] = {Pick<avx>(!(a < b), a, F4(0.0f)), Pick<avx>(a <= b && a != b, a, b)};
  for (int f = 0; f < 10; ++f) std::memcpy(out[f], &m[f].v, sizeof out[f]);
  for (int f = 0; f < 2; ++f) std::memcpy(out[10 + f], &r[f].v, sizeof out[f]);
}

void RunMasksPlain(const float* x, const float* y, uint32_t (&out)[kMaskFormCount][4]) { RunMasks<false>(x, y, out); }
[[gnu::target("avx")]] void RunMasksAvx(const float* x, const float* y, uint32_t (&out)[kMaskFormCount][4]) {
  RunMasks<true>(x, y, out);
}

TEST(LaneMasks, ComparisonsAndTheirSelectsMatchTheScalarExpressions) {
  std::vector<float> xs, ys;
  AllPairs(xs, ys);
  const bool avx = __builtin_cpu_supports("avx");
  for (size_t i = 0; i < xs.size(); i += 4) {
    uint32_t got[2][kMaskFormCount][4];
    RunMasksPlain(&xs[i], &ys[i], got[0]);
    if (avx) RunMasksAvx(&xs[i], &ys[i], got[1]);
    for (int k = 0; k < 4; ++k) {
      const float a = xs[i + k], b = ys[i + k];
      const bool holds[] = {a > b, a < b, a >= b, a <= b, a == b, a != b, !(a < b), a <= b && a != b,
                            a < b || a == b, a == b && !(a > b)};
      uint32_t want[kMaskFormCount];
      for (int f = 0; f < 10; ++f) want[f] = holds[f] ? 0xffffffffu : 0u;
      want[10] = !(a < b) ? Bits(a) : 0u;
      want[11] = a <= b && a != b ? Bits(a) : Bits(b);
      for (int copy = 0; copy < (avx ? 2 : 1); ++copy)
        for (int f = 0; f < kMaskFormCount; ++f)
          EXPECT_EQ(got[copy][f][k], want[f]) << kMaskForms[f] << (copy ? " (AVX)" : "") << " of " << std::hex
                                              << Bits(a) << ", " << Bits(b);
    }
  }
}

}  // namespace
}  // namespace kvz
