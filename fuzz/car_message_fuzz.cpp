// Feeds arbitrary bytes, cut into game messages, to the handlers of the grid (changes, start order,
// handicaps) and of the messages about one car (body, flags, horn, skin, pit stop, setup, live settings,
// lap timing, race-control text, view) with three entrants in a running race, each with a full car, the last
// driven from another computer. Crashes, sanitizer reports and a car whose setup is not finite are the
// failures.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/dmath.h"
#include "core/log.h"
#include "fuzz/message_feed.h"
#include "devices/response_tables.h"
#include "fuzz/fuzz_scratch.h"
#include "race/car_rules.h"
#include "race/grid_file.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/drive_rig.h"
#include "vehicle/repair.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildTrigTables();
  BuildResponseTables();
  SetLogFileName("");
  SetMessageSink([](const char*, int) {});
  RegisterRuleMessages();
  RegisterGridMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RaceState rs;
  g_raceState = &rs;
  g_racePhase = kPhaseRace;
  rs.raceClock = 500;
  for (int i = 0; i < 3; ++i) {
    DriverInfo d{};
    std::snprintf(d.name, 24, "Driver %d", i);
    d.entrantId = uint8_t(i + 1);
    RaceEntry* e = rs.AddEntrant(d);
    std::string why;
    e->car = MakeRigCar(fuzz::ScratchFolder() + "/rig.veh", &why).release();
    if (!e->car) __builtin_trap();
    PlaceRigCar(*e->car, float(10 * i), 0.0f, 0.0f, 0, 50.0f);
    e->choice.setup = *e->car->activeSetup;
    e->car->activeSetup = &e->choice.setup;
  }
  SetRemoteControl(*rs.entrants[2].car);
  fuzz::FeedGameMessages(data, size, 0, [] {});
  for (int i = 0; i < rs.entrantCount; ++i) {
    const CarSetup& s = rs.entrants[i].choice.setup;
    for (const SetupAxle& a : s.axles)
      if (!std::isfinite(a.antiRoll) || !std::isfinite(a.spring)) __builtin_trap();
  }
  g_raceState = nullptr;
  return 0;
}
