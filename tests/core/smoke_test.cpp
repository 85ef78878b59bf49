/*
 * Checks that a 2 ms sleep moves the wrapping millisecond clock on.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"

TEST(Clock, Advances) {
  uint32_t a = kvz::platform::TimeMs();
  kvz::platform::SleepMs(2);
  EXPECT_GE(uint32_t(kvz::platform::TimeMs() - a), 1u);
}
