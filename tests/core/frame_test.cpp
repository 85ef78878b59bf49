/*
 * Checks how real frame time is scaled into game time and how blink colours follow the clock. A
 * FrameClock carries fractions and drift progress from call to call, so separate cases use fresh
 * clocks, and the drift divisors are filled before them.
 */
#include <gtest/gtest.h>

#include "core/frame.h"

using namespace kvz;

TEST(FrameClock, HalfSpeedCarriesTheFraction) {
  FillClockDriftDivisors();
  FrameClock clock;
  int seen[6];
  for (int& s : seen) s = ScaleFrameTime(clock, 15, 0.5f, 0, 0, 0);
  // 7.5 ms a frame alternates instead of rounding the same way every time.
  int sum = 0;
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(seen[i] == 7 || seen[i] == 8);
    if (i > 0) {
      EXPECT_NE(seen[i], seen[i - 1]);
    }
    sum += seen[i];
  }
  EXPECT_EQ(sum, 45);
}

TEST(FrameClock, DriftStopAndFloor) {
  FillClockDriftDivisors();
  EXPECT_EQ(g_clockDriftDivisors[0], 5000);
  EXPECT_EQ(g_clockDriftDivisors[49], 100);
  // 5000 / 3 is 1666.7, so the divisor is rounded to nearest rather than cut.
  EXPECT_EQ(g_clockDriftDivisors[2], 1667);

  // +1 adds one millisecond once per 5000 ms of real time.
  FrameClock clock;
  int added = 0;
  for (uint32_t now = 10; now <= 20010; now += 10) added += ScaleFrameTime(clock, 10, 1.0f, 1, 0, now) - 10;
  EXPECT_EQ(added, 4);
  // -50 removes one every 100 ms.
  FrameClock fast;
  int removed = 0;
  for (uint32_t now = 10; now <= 1000; now += 10) removed += 10 - ScaleFrameTime(fast, 10, 1.0f, -50, 0, now);
  EXPECT_EQ(removed, 10);

  FrameClock stopped;
  EXPECT_EQ(ScaleFrameTime(stopped, 40, 1.0f, 0, 1, 0), 0);
  FrameClock negative;
  // A drift of -1 on a frame of 0 ms would run time backwards; the result stops at 0.
  EXPECT_EQ(ScaleFrameTime(negative, 0, 1.0f, -1, 0, 5000), 0);
}

TEST(FrameClock, BlinkPhases) {
  SetBlinkColours(540);
  EXPECT_EQ(g_blinkColours[2], 0xFFFA8C78u);  // (250, 140, 120)
  SetBlinkColours(500);
  EXPECT_EQ(g_blinkColours[2], 0xFFFF0000u);
  SetBlinkColours(1501);
  EXPECT_EQ(g_blinkColours[0], 0xFFFFFFA0u);
}
