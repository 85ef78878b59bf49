// Feeds arbitrary bytes, cut into game messages, to the handlers of the race rules and race progress
// (penalties, laps, splits, flags, car conditions, impacts) and of the entrants (drivers joining, car
// choices, race control) with a race of three entrants that stand in a
// running race, the last one driven from another computer. Refused messages
// only leave a log line; crashes, sanitizer reports and a results table past its size are the failures.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "fuzz/race_fuzz.h"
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
  fuzz::RunRaceMessages(data, size, nullptr);
  return 0;
}
