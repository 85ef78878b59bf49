#pragma once
// The race of a test session: one entrant for each of the first `count` computers, entrant id 100 + n,
// driven from computer n and named "Driver n".
#include <cstdio>

#include "race/race_state.h"

namespace kvz::test {

inline void AddEntrantPerComputer(RaceState& rs, int count) {
  for (int n = 0; n < count && rs.entrantCount < kMaxEntrants; ++n) {
    DriverInfo d{};
    d.connection = uint8_t(n);
    d.entrantId = uint8_t(100 + n);
    std::snprintf(d.name, 24, "Driver %d", n);
    rs.AddEntrant(d);
  }
}

}  // namespace kvz::test
