/*
 * Checks that the fixed-point and float cubic curves pass through their end values and that the
 * float one has the requested end slopes.
 */
#include "core/cubic.h"

#include <gtest/gtest.h>

using namespace kvz;

namespace {
// Converts to 16.16 fixed point, so 3.0 becomes 0x30000; the magnitude must stay below 32768 to
// fit.
constexpr int32_t M(float metres) { return static_cast<int32_t>(metres * 65536.0f); }
}  // namespace

TEST(CubicTest, LinearAndHermiteEndpoints) {
  Cubic c;
  c.SetLinear(0, 0x10000);
  EXPECT_EQ(c.Eval(0x8000), 0x8000);
  c.SetLinear(M(-7.0f), M(3.0f));
  EXPECT_EQ(c.Eval(0), M(-7.0f));
  EXPECT_EQ(c.Eval(0x10000), M(3.0f));

  // Hermite curves hit both ends exactly, whatever the tangents.
  for (int32_t t0 : {0, M(40.0f), M(-123.5f)}) {
    for (int32_t t1 : {0, M(-8.0f), M(300.0f)}) {
      Cubic h;
      h.SetHermite(M(1000.0f), M(-250.0f), t0, t1);
      EXPECT_EQ(h.Eval(0), M(1000.0f));
      EXPECT_EQ(h.Eval(0x10000), M(-250.0f));
      EXPECT_EQ(h.c, t0);
    }
  }
  CubicF f;
  f.SetHermite(2.0f, 5.0f, 1.0f, -1.0f);
  EXPECT_EQ(f.Eval(0.0f), 2.0f);
  EXPECT_EQ(f.Eval(1.0f), 5.0f);
  // At the end the second derivative is -20, so this step alone costs about 10 * h = 0.0098 of the
  // 0.01 tolerance; a larger step would fail.
  const float h = 1.0f / 1024.0f;
  EXPECT_NEAR((f.Eval(1.0f) - f.Eval(1.0f - h)) / h, -1.0f, 0.01f);  // end slope
  EXPECT_NEAR((f.Eval(h) - f.Eval(0.0f)) / h, 1.0f, 0.01f);          // start slope
}
