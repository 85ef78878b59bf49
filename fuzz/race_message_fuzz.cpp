// Feeds arbitrary bytes, cut into game messages, to the handlers of the race rules and race progress
// (penalties, laps, splits, flags, car conditions, impacts) and of the entrants (drivers joining, car
// choices, race control) with a race of three entrants that stand in a
// running race, the last one driven from another computer. Refused messages
// only leave a log line; crashes, sanitizer reports and a results table past its size are the failures.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "fuzz/message_feed.h"
#include "race/car_rules.h"
#include "race/entrants.h"
#include "race/race_control.h"
#include "race/race_progress.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogFileName("");
  SetMessageSink([](const char*, int) {});
  RegisterProgressMessages();
  RegisterRuleMessages();
  RegisterEntrantMessages();
  RegisterRaceControlMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  fuzz::FeedGameMessages(data, size, 1, [&rs] { rs.ConfirmResults(); });
  if (rs.resultCount > kMaxResultRows || rs.orderLength > kMaxEntrants || rs.entrantCount > kMaxEntrants)
    __builtin_trap();
  g_raceState = nullptr;
  return 0;
}
