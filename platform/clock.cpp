/*
 * Reads and sleeps on the POSIX clocks in milliseconds.
 */
#include "platform/clock.h"

#include <ctime>

namespace kvz::platform {
uint32_t TimeMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  return uint32_t(ms);
}

void SleepMs(uint32_t ms) {
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // nanosleep writes back the time left, so a sleep cut short by a signal goes on with the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}
}  // namespace kvz::platform
