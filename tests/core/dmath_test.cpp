#include "core/dmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace kvz;

// The pure-C scalar forms of the library: the reference the vector forms must match bit for bit.
extern "C" {
float Sleef_sinf1_u10purec(float);
float Sleef_cosf1_u10purec(float);
float Sleef_tanf1_u10purec(float);
float Sleef_atan2f1_u10purec(float, float);
}

namespace {

// Distance in units in the last place between two finite floats of any sign.
int64_t UlpDiff(float a, float b) {
  auto key = [](float f) {
    int32_t i = static_cast<int32_t>(FloatBits(f));
    return i < 0 ? static_cast<int64_t>(INT32_MIN) - i : static_cast<int64_t>(i);
  };
  return std::llabs(key(a) - key(b));
}

int64_t UlpDiff(double a, double b) {
  auto key = [](double d) {
    int64_t i = static_cast<int64_t>(DoubleBits(d));
    return i < 0 ? INT64_MIN - i : i;
  };
  int64_t ka = key(a), kb = key(b);
  return ka > kb ? ka - kb : kb - ka;
}

}  // namespace

// Replays and lock-step multiplayer compare these bits between computers: any change here is a
// change of every recorded result.
TEST(DeterministicMath, StoredFloatBitPatterns) {
  struct Case {
    const char* name;
    float (*fn)(float);
    float x;
    uint32_t bits;
  } cases[] = {
      {"DSin", DSin, 0x1p+0f, 0x3f576aa4u},         {"DSin", DSin, -0x1.4p+1f, 0xbf193578u},
      {"DSin", DSin, 0x1.f4p+9f, 0x3f53ae61u},      {"DCos", DCos, 0x1p+0f, 0x3f0a5141u},
      {"DCos", DCos, 0x1.921fb6p+1f, 0xbf800000u},  {"DTan", DTan, 0x1p-1f, 0x3f0bda7bu},
      {"DTan", DTan, 0x1.8p+0f, 0x41619f6bu},       {"DAsin", DAsin, 0x1.333334p-2f, 0x3e9c00adu},
      {"DAcos", DAcos, -0x1.666666p-1f, 0x4016280au}, {"DExp", DExp, 0x1.4p+1f, 0x4142eb7fu},
      {"DExp", DExp, -0x1.4p+3f, 0x383e6bceu},      {"DLog", DLog, 0x1.4p+3f, 0x40135d8eu},
      {"DLog", DLog, 0x1.0624dep-10f, 0xc0dd0c55u},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatBits(c.fn(c.x)), c.bits) << c.name << "(" << c.x << ")";
  EXPECT_EQ(FloatBits(DAtan2(1.0f, -2.0f)), 0x402b6374u);
  EXPECT_EQ(FloatBits(DPow(8.0f, 0.33333298563957214f)), 0x3ffffff4u);
  EXPECT_EQ(FloatBits(DPow(2.0f, 0.5f)), 0x3fb504f3u);
}

TEST(DeterministicMath, StoredDoubleBitPatterns) {
  struct Case {
    const char* name;
    double (*fn)(double);
    double x;
    uint64_t bits;
  } cases[] = {
      {"DSin", DSin, 0x1p+0, 0x3feaed548f090ceeu},
      {"DCos", DCos, 0x1p+0, 0x3fe14a280fb5068cu},
      {"DTan", DTan, 0x1p-1, 0x3fe17b4f5bf3474au},
      {"DAsin", DAsin, 0x1.3333333333333p-2, 0x3fd380159e14f6feu},
      {"DAcos", DAcos, -0x1.6666666666666p-1, 0x4002c501446cd5f1u},
      {"DExp", DExp, 0x1.4p+1, 0x40285d6fd931e0bbu},
      {"DLog", DLog, 0x1.4p+3, 0x40026bb1bbb55516u},
  };
  for (const Case& c : cases) EXPECT_EQ(DoubleBits(c.fn(c.x)), c.bits) << c.name << "(" << c.x << ")";
  EXPECT_EQ(DoubleBits(DAtan2(1.0, -2.0)), 0x40056c6e7397f5aeu);
  EXPECT_EQ(DoubleBits(DPow(8.0, 0.33333298563957214)), 0x3ffffffe7bd674c4u);
}

// Over a sweep of inputs every function stays within 1 ulp of the C library.
TEST(DeterministicMath, WithinOneUlpOfCLibrary) {
  int64_t worstF = 0, worstD = 0;
  auto checkF = [&](const char* name, float x, float ours, float libc) {
    int64_t d = UlpDiff(ours, libc);
    worstF = std::max(worstF, d);
    EXPECT_LE(d, 1) << name << "(" << x << "): " << ours << " vs " << libc;
  };
  auto checkD = [&](const char* name, double x, double ours, double libc) {
    int64_t d = UlpDiff(ours, libc);
    worstD = std::max(worstD, d);
    EXPECT_LE(d, 1) << name << "(" << x << "): " << ours << " vs " << libc;
  };
  for (int i = -2000; i <= 2000; i++) {
    float x = static_cast<float>(i) * 0.00731f;    // about -14.6..14.6
    float u = static_cast<float>(i) * 0.0004999f;  // inside -1..1
    float p = std::fabs(x) + 0.01f;                // positive
    checkF("sinf", x, DSin(x), std::sin(x));
    checkF("cosf", x, DCos(x), std::cos(x));
    checkF("tanf", x, DTan(x), std::tan(x));
    checkF("atan2f", x, DAtan2(x, u), std::atan2(x, u));
    checkF("asinf", u, DAsin(u), std::asin(u));
    checkF("acosf", u, DAcos(u), std::acos(u));
    checkF("expf", x, DExp(x), std::exp(x));
    checkF("logf", p, DLog(p), std::log(p));
    checkF("powf", p, DPow(p, 0.33333298563957214f), std::pow(p, 0.33333298563957214f));
    checkF("powf", p, DPow(p, x * 0.5f), std::pow(p, x * 0.5f));
    double dx = x * 1.000000123, du = u * 0.99999917, dp = std::fabs(dx) + 0.01;
    checkD("sin", dx, DSin(dx), std::sin(dx));
    checkD("cos", dx, DCos(dx), std::cos(dx));
    checkD("tan", dx, DTan(dx), std::tan(dx));
    checkD("atan2", dx, DAtan2(dx, du), std::atan2(dx, du));
    checkD("asin", du, DAsin(du), std::asin(du));
    checkD("acos", du, DAcos(du), std::acos(du));
    checkD("exp", dx, DExp(dx), std::exp(dx));
    checkD("log", dp, DLog(dp), std::log(dp));
    checkD("pow", dp, DPow(dp, dx * 0.5), std::pow(dp, dx * 0.5));
  }
  RecordProperty("worst_float_ulp", static_cast<int>(worstF));
  RecordProperty("worst_double_ulp", static_cast<int>(worstD));
}

TEST(DeterministicMath, SpecialValues) {
  EXPECT_EQ(DSin(0.0f), 0.0f);
  EXPECT_EQ(DCos(0.0f), 1.0f);
  EXPECT_EQ(DExp(0.0f), 1.0f);
  EXPECT_EQ(DLog(1.0f), 0.0f);
  EXPECT_EQ(DPow(5.0f, 0.0f), 1.0f);
  EXPECT_TRUE(std::isnan(DAsin(1.5f)));
  EXPECT_TRUE(std::isnan(DLog(-1.0f)));
  EXPECT_TRUE(std::isinf(DLog(0.0f)) && DLog(0.0f) < 0.0f);
  EXPECT_EQ(DAtan2(0.0f, -1.0f), 3.14159274f);  // pi as a float
}

TEST(Rounding, TiesAndRange) {
  struct Case {
    float x;
    int32_t even, away;
  } cases[] = {
      {0.5f, 0, 1},     {1.5f, 2, 2},         {2.5f, 2, 3},     {-0.5f, 0, -1}, {-1.5f, -2, -2},
      {-2.5f, -2, -3},  {0.49999997f, 0, 0},  {-3.7f, -4, -4},  {1e9f, 1000000000, 1000000000},
      {3e9f, INT32_MIN, INT32_MIN},           {-2147483648.0f, INT32_MIN, INT32_MIN},
      {NAN, INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundEven(c.x), c.even) << c.x;
    EXPECT_EQ(RoundAway(c.x), c.away) << c.x;
  }
  EXPECT_EQ(RoundEven(2.5), 2);
  EXPECT_EQ(RoundAway(2.5), 3);
}

// The float forms round without the C library: they must agree with it on every kind of float —
// ties, the neighbours of ties, the range edges, huge values, NaNs and infinities.
TEST(Rounding, FloatFormsAgreeWithTheLibrary) {
  auto check = [](float x) {
    const float e = std::nearbyint(x), a = std::round(x);
    const bool inE = e >= -2147483648.0f && e < 2147483648.0f, inA = a >= -2147483648.0f && a < 2147483648.0f;
    ASSERT_EQ(RoundEven(x), inE ? int32_t(e) : INT32_MIN) << x;
    ASSERT_EQ(RoundAway(x), inA ? int32_t(a) : INT32_MIN) << x;
  };
  for (int i = -40000; i <= 40000; ++i) {
    const float q = float(i) * 0.25f;
    check(q);
    check(std::nextafter(q, 1e30f));
    check(std::nextafter(q, -1e30f));
  }
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4099) check(BitsToFloat(uint32_t(bits)));
  for (float x : {8388607.5f, 8388608.5f, -8388607.5f, 16777215.0f, 2147483520.0f, -2147483520.0f, 2147483648.0f,
                  -2147483904.0f, INFINITY, -INFINITY})
    check(x);
}

// The four-lane forms stand in for the pure-C scalar ones inside the physics (the scalar DSin, DCos,
// DTan and DAtan2 take lane 0 of them), so every lane must carry exactly the pure-C bits: a sample
// spread over all float bit patterns (every sign, exponent, subnormals, infinities and NaNs), each lane
// fed a different value.
TEST(DeterministicMath, FourLaneFormsGiveTheScalarBits) {
  constexpr uint64_t kStride = 2053;  // about two million patterns
  int64_t mismatches[4] = {};
  uint64_t count = 0;
  for (uint64_t u = 0; u < (1ull << 32); u += 4 * kStride) {
    float x[4], y[4], out[4];
    for (int k = 0; k < 4; ++k) {
      x[k] = BitsToFloat(static_cast<uint32_t>(u + uint64_t(k) * kStride));
      y[k] = BitsToFloat(static_cast<uint32_t>((u + uint64_t(k) * kStride) * 2654435761u));
    }
    DSin4(x, out);
    for (int k = 0; k < 4; ++k) mismatches[0] += FloatBits(out[k]) != FloatBits(Sleef_sinf1_u10purec(x[k]));
    for (int k = 0; k < 4; ++k) mismatches[0] += FloatBits(DSin(x[k])) != FloatBits(out[k]);
    DCos4(x, out);
    for (int k = 0; k < 4; ++k) mismatches[1] += FloatBits(out[k]) != FloatBits(Sleef_cosf1_u10purec(x[k]));
    for (int k = 0; k < 4; ++k) mismatches[1] += FloatBits(DCos(x[k])) != FloatBits(out[k]);
    DTan4(x, out);
    for (int k = 0; k < 4; ++k) mismatches[2] += FloatBits(out[k]) != FloatBits(Sleef_tanf1_u10purec(x[k]));
    for (int k = 0; k < 4; ++k) mismatches[2] += FloatBits(DTan(x[k])) != FloatBits(out[k]);
    DAtan2x4(y, x, out);
    for (int k = 0; k < 4; ++k) mismatches[3] += FloatBits(out[k]) != FloatBits(Sleef_atan2f1_u10purec(y[k], x[k]));
    for (int k = 0; k < 4; ++k) mismatches[3] += FloatBits(DAtan2(y[k], x[k])) != FloatBits(out[k]);
    count += 4;
  }
  EXPECT_GT(count, 2000000u);
  EXPECT_EQ(mismatches[0], 0) << "sin";
  EXPECT_EQ(mismatches[1], 0) << "cos";
  EXPECT_EQ(mismatches[2], 0) << "tan";
  EXPECT_EQ(mismatches[3], 0) << "atan2";
  // Steering-sized angles, where the physics calls them most.
  for (int i = -4000; i <= 4000; i += 4) {
    float x[4], out[4];
    for (int k = 0; k < 4; ++k) x[k] = float(i + k) * 0.0004f;
    DSin4(x, out);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(FloatBits(out[k]), FloatBits(Sleef_sinf1_u10purec(x[k]))) << x[k];
    DCos4(x, out);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(FloatBits(out[k]), FloatBits(Sleef_cosf1_u10purec(x[k]))) << x[k];
  }
}

// The eight-lane forms (one AVX call, or two four-lane calls without AVX) give every lane the bits of
// the four-lane forms: the same spread of bit patterns, then steering-sized angles, each lane fed a
// different value.
TEST(DeterministicMath, EightLaneFormsGiveTheFourLaneBits) {
  const bool avx = g_simAvx;
  for (bool useAvx : {true, false}) {
    if (useAvx && !avx) continue;
    SCOPED_TRACE(useAvx ? "AVX" : "SSE2");
    g_simAvx = useAvx;
    int64_t mismatches[4] = {};
    auto check = [&](const float* y, const float* x) {
      float out8[8], out4[8];
      DSin8(x, out8);
      DSin4(x, out4), DSin4(x + 4, out4 + 4);
      for (int k = 0; k < 8; ++k) mismatches[0] += FloatBits(out8[k]) != FloatBits(out4[k]);
      DCos8(x, out8);
      DCos4(x, out4), DCos4(x + 4, out4 + 4);
      for (int k = 0; k < 8; ++k) mismatches[1] += FloatBits(out8[k]) != FloatBits(out4[k]);
      DAtan2x8(y, x, out8);
      DAtan2x4(y, x, out4), DAtan2x4(y + 4, x + 4, out4 + 4);
      for (int k = 0; k < 8; ++k) mismatches[2] += FloatBits(out8[k]) != FloatBits(out4[k]);
      DTan8(x, out8);
      DTan4(x, out4), DTan4(x + 4, out4 + 4);
      for (int k = 0; k < 8; ++k) mismatches[3] += FloatBits(out8[k]) != FloatBits(out4[k]);
    };
    constexpr uint64_t kStride = 2053;
    for (uint64_t u = 0; u < (1ull << 32); u += 8 * kStride) {
      float x[8], y[8];
      for (int k = 0; k < 8; ++k) {
        x[k] = BitsToFloat(static_cast<uint32_t>(u + uint64_t(k) * kStride));
        y[k] = BitsToFloat(static_cast<uint32_t>((u + uint64_t(k) * kStride) * 2654435761u));
      }
      check(y, x);
    }
    for (int i = -40000; i <= 40000; i += 8) {
      float x[8], y[8];
      for (int k = 0; k < 8; ++k) x[k] = float(i + k) * 0.00004f, y[k] = 2.5f + float(i - k) * 0.0001f;
      check(y, x);
    }
    EXPECT_EQ(mismatches[0], 0) << "sin";
    EXPECT_EQ(mismatches[1], 0) << "cos";
    EXPECT_EQ(mismatches[2], 0) << "atan2";
    EXPECT_EQ(mismatches[3], 0) << "tan";
  }
  g_simAvx = avx;
}

// Runs of eight in one call give each lane its own value's bits, as one call per four would, in every
// run; nothing past the last run is written, and no run writes nothing.
TEST(DeterministicMath, RunsOfEightGiveEachLaneItsOwnBits) {
  const bool avx = g_simAvx;
  for (bool useAvx : {true, false}) {
    if (useAvx && !avx) continue;
    SCOPED_TRACE(useAvx ? "AVX" : "SSE2");
    g_simAvx = useAvx;
    constexpr int kRuns = 3, kLanes = 8 * kRuns;
    float x[kLanes + 4], y[kLanes + 4];
    for (int k = 0; k < kLanes + 4; ++k) x[k] = 0.37f * float(k) - 4.1f, y[k] = 1.5f - 0.21f * float(k);
    using Runs = void (*)(const float*, const float*, float*, int);
    using Fours = void (*)(const float*, const float*, float*);
    const struct {
      const char* name;
      Runs runs;
      Fours fours;
    } forms[] = {
        {"sin", [](const float*, const float* x, float* out, int n) { DSin8(x, out, n); },
         [](const float*, const float* x, float* out) { DSin4(x, out); }},
        {"cos", [](const float*, const float* x, float* out, int n) { DCos8(x, out, n); },
         [](const float*, const float* x, float* out) { DCos4(x, out); }},
        {"tan", [](const float*, const float* x, float* out, int n) { DTan8(x, out, n); },
         [](const float*, const float* x, float* out) { DTan4(x, out); }},
        {"atan2", [](const float* y, const float* x, float* out, int n) { DAtan2x8(y, x, out, n); },
         [](const float* y, const float* x, float* out) { DAtan2x4(y, x, out); }}};
    for (const auto& f : forms) {
      float out[kLanes + 4], want[kLanes];
      for (float& v : out) v = -7.0f;
      f.runs(y, x, out, kRuns);
      for (int k = 0; k < kLanes; k += 4) f.fours(y + k, x + k, want + k);
      for (int k = 0; k < kLanes; ++k) EXPECT_EQ(FloatBits(out[k]), FloatBits(want[k])) << f.name << " lane " << k;
      for (int k = kLanes; k < kLanes + 4; ++k) EXPECT_EQ(out[k], -7.0f) << f.name << " past the runs";
      f.runs(y, x, out + kLanes, 0);
      EXPECT_EQ(out[kLanes], -7.0f) << f.name << " no run";
    }
  }
  g_simAvx = avx;
}

// Small turns take sin x = x and cos x = 1 without the call: that must be what the library gives for
// every float below the bound (a spread sample of all of them, and every float next to the bound), and
// the bound must sit where the library's answers start to differ.
TEST(DeterministicMath, TinyTurnsGiveTheLibraryBits) {
  const uint32_t bound = FloatBits(kTinyAngle);
  int64_t mismatches = 0;
  auto check = [&](uint32_t bits) {
    for (uint32_t sign : {0u, 0x80000000u}) {
      const float x = BitsToFloat(bits | sign);
      mismatches += FloatBits(DSinOfTurn(x)) != FloatBits(Sleef_sinf1_u10purec(x));
      mismatches += FloatBits(DCosOfTurn(x)) != FloatBits(Sleef_cosf1_u10purec(x));
    }
  };
  for (uint32_t b = 0; b < bound; b += 509) check(b);
  for (uint32_t b = bound - 20000; b < bound + 20000; ++b) check(b);
  EXPECT_EQ(mismatches, 0);
  // Just above, the library's cosine is no longer 1 for every float (so the bound is not set too low
  // by a wide margin either).
  bool below1 = false;
  for (uint32_t b = bound; b < bound + 120000 && !below1; ++b) below1 = DCos(BitsToFloat(b)) != 1.0f;
  EXPECT_TRUE(below1);
  EXPECT_EQ(FloatBits(DSinOfTurn(-0.0f)), FloatBits(-0.0f));
  EXPECT_TRUE(std::isnan(DSinOfTurn(std::nanf(""))));
}
