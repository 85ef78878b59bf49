#pragma once
// What the harnesses of the race's game messages share: a race of three entrants that stand in a
// running race (the last one driven from another computer), and the input cut into game messages,
// each handled at the step as every computer handles it.
#include <cstdint>
#include <cstdio>

#include "fuzz/message_feed.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "vehicle/car.h"

namespace kvz::fuzz {

// Input: a first byte (bit 0: qualifying), then records [length][that many bytes]; after each one
// afterMessage runs. Fails when the race state outgrows its tables.
inline void RunRaceMessages(const uint8_t* data, size_t size, void (*afterMessage)()) {
  RaceState rs;
  g_raceState = &rs;
  g_racePhase = size > 0 && (data[0] & 1) ? kPhaseQualifying : kPhaseRace;
  rs.raceLengthCode = 3;
  rs.startDelay = 1;
  rs.raceClock = 500;
  for (int i = 0; i < 3; ++i) {
    DriverInfo d{};
    std::snprintf(d.name, 24, "Driver %d", i);
    RaceEntry* e = rs.AddEntrant(d);
    e->car = new Car();
  }
  rs.entrants[2].car->isRemote = 1;
  FeedGameMessages(data, size, 1, [&rs, afterMessage] {
    rs.ConfirmResults();
    if (afterMessage) afterMessage();
  });
  if (rs.resultCount > kMaxResultRows || rs.orderLength > kMaxEntrants || rs.entrantCount > kMaxEntrants)
    __builtin_trap();
  g_raceState = nullptr;
}

}  // namespace kvz::fuzz
