#include "core/smooth.h"

#include <gtest/gtest.h>

using namespace kvz;

TEST(SmoothValueTest, MoveFromRest) {
  SmoothValue s;
  s.Init(0.0f, 0.0f);
  s.SetTarget(10.0f, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(s.a1, 120.0f);
  EXPECT_FLOAT_EQ(s.a2, -480.0f);
  EXPECT_FLOAT_EQ(s.a3, 720.0f);
  EXPECT_EQ(s.value, 0.0f);  // SetTarget leaves value and rate alone
  s.Update(0.5f);
  EXPECT_FLOAT_EQ(s.value, 6.875f);
  EXPECT_FLOAT_EQ(s.rate, 15.0f);
  s.Update(0.5f);
  EXPECT_EQ(s.value, 10.0f);
  EXPECT_EQ(s.rate, 0.0f);
  EXPECT_EQ(s.elapsed, 1.0f);

  // The rate is highest at a third of the time.
  SmoothValue p;
  p.Init(0.0f, 0.0f);
  p.SetTarget(10.0f, 0.0f, 1.0f);
  float best = 0.0f, bestTime = 0.0f;
  for (int i = 1; i < 100; i++) {
    p.Update(0.01f);
    if (p.rate > best) best = p.rate, bestTime = p.elapsed;
  }
  EXPECT_NEAR(bestTime, 1.0f / 3.0f, 0.011f);
}

TEST(SmoothValueTest, TargetRateOvershootAndRetarget) {
  SmoothValue s;
  s.Init(5.0f, 2.0f);
  s.SetTarget(-3.0f, 4.0f, 2.0f);
  s.Update(1.999f);
  EXPECT_NEAR(s.rate, 4.0f, 0.01f);
  EXPECT_NEAR(s.value, -3.0f, 0.01f);
  s.Update(0.001f);
  EXPECT_EQ(s.value, -3.0f);
  EXPECT_EQ(s.rate, 0.0f);  // at the end the rate stops, not the target rate

  SmoothValue big;
  big.Init(1.0f, 0.0f);
  big.SetTarget(2.0f, 0.0f, 0.5f);
  big.Update(7.0f);  // one step past the end lands on the target
  EXPECT_EQ(big.value, 2.0f);
  EXPECT_EQ(big.elapsed, 0.5f);

  // A new target during a move starts from where the value and rate are now.
  SmoothValue m;
  m.Init(0.0f, 0.0f);
  m.SetTarget(10.0f, 0.0f, 1.0f);
  m.Update(0.25f);
  float v = m.value, r = m.rate;
  m.SetTarget(0.0f, 0.0f, 1.0f);
  EXPECT_EQ(m.startValue, v);
  EXPECT_EQ(m.startRate, r);
  m.Update(0.001f);
  EXPECT_NEAR(m.value, v + r * 0.001f, 1e-3f);
  EXPECT_NEAR(m.rate, r, 0.5f);

  SmoothValue zero;
  zero.Init(3.0f, 1.0f);
  zero.SetTarget(8.0f, 0.0f, 0.0f);
  zero.Update(0.0f);
  EXPECT_EQ(zero.value, 8.0f);
  zero.Clear();
  EXPECT_EQ(zero.target, 0.0f);
  EXPECT_EQ(zero.endTime, 0.0f);
}
