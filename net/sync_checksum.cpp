// The game-state checksum of message 47: section by section, each byte the low byte of a CRC-32 over
// what every computer must hold alike, and the running total over all of them. Only state that the
// game messages and the data files decide goes in; floats as their bit patterns.
#include <cstring>

#include "core/bytes.h"
#include "core/crc32.h"
#include "core/frame.h"
#include "devices/response_tables.h"
#include "net/players.h"
#include "net/sync_checks.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "vehicle/ground.h"
#include "vehicle/sync_checks.h"
#include "vehicle/tyre.h"
#include "world/layout.h"
#include "world/world.h"

namespace kvz {
namespace {

// A name field that may fill its whole size without a terminator.
uint32_t AddName(uint32_t reg, const char* name, size_t size) {
  char text[33] = {};
  std::memcpy(text, name, size < 32 ? size : 32);
  return Crc32AddString(reg, text);
}

uint32_t AddSurfaceTable(uint32_t reg) {
  for (const SurfaceType& s : kSurfaceTable) {
    reg = Crc32AddInt(reg, FloatBits(s.valueA));
    reg = Crc32AddInt(reg, FloatBits(s.rollingDrag));
    reg = Crc32AddByte(reg, s.loose);
    reg = Crc32AddByte(reg, s.valueB);
    reg = Crc32AddByte(reg, s.road);
    reg = Crc32AddByte(reg, s.dirt);
  }
  return reg;
}

uint32_t AddResponseTables(uint32_t reg) {
  uint8_t bytes[272];
  for (const ResponseTable* t : {&g_responseTables.a, &g_responseTables.b, &g_responseTables.c, &g_responseTables.d}) {
    ResponseTableBytes(*t, bytes);
    reg = Crc32AddBytes(reg, bytes, sizeof bytes);
  }
  return reg;
}

// The wind the host gave (message 40): the wander around it follows each computer's physics steps,
// which are not the message steps.
uint32_t AddWind(uint32_t reg) {
  const World* w = g_trackWorld;
  reg = Crc32AddInt(reg, FloatBits(w ? w->wind.baseStrength : 0.0f));
  return Crc32AddInt(reg, FloatBits(w ? w->wind.baseDirection : 0.0f));
}

}  // namespace

void BuildSyncChecksum(uint32_t seed, uint8_t out[kSyncReplyBytes]) {
  const bool racing = g_netSession.multiplayer && g_gameMode == kModeRunning;
  const RaceState* rs = g_raceState;
  const World* w = g_trackWorld;
  const int players = PlayerCount();
  uint32_t total = seed;
  std::memset(out, 0, kSyncReplyBytes);
  out[0] = 47;

  const uint32_t count = Crc32AddInt(uint32_t(g_processedStep), g_net.messages.sessionStartStep);
  out[1] = uint8_t(count);
  total = Crc32AddInt(total, count);

  // The session timing setting is not kept by this program: it counts as 0 everywhere.
  uint32_t system = Crc32AddInt(uint32_t(uint8_t(g_pendingOutcome)), 0);
  system = Crc32AddInt(system, uint32_t(g_outcomeDelay));
  for (int b : {g_gameMode, int(g_net.messages.changingTrack), g_racePhase, w ? int(w->configuration) : 0,
                w ? int(w->reversed) : 0, w ? int(w->lightScheme) : 0, int(g_netSession.qualifyingMinutes),
                int(g_netSession.raceLengthCode), int(g_netSession.wind), players})
    system = Crc32AddByte(system, uint8_t(b));
  out[2] = uint8_t(system);
  total = Crc32AddInt(total, system);

  uint32_t conns = 0, votes = 0;
  uint8_t ready = 0;
  for (int n = 0; n < players; ++n) {
    const Player& p = g_net.players[n];
    conns = Crc32AddByte(conns, p.connId);
    conns = Crc32AddByte(conns, p.admin);
    conns = AddName(conns, p.driverName, sizeof p.driverName);
    votes = Crc32AddByte(votes, p.gameVote);
    ready = uint8_t(ready + p.entryVote);
  }
  out[3] = uint8_t(conns);
  out[4] = uint8_t(votes);
  out[5] = ready;
  total = Crc32AddInt(total, conns);
  total = Crc32AddInt(total, votes);
  total = Crc32AddInt(total, ready);

  const int entrants = rs ? rs->entrantCount : 0;
  uint32_t race = uint32_t(entrants);
  race = Crc32AddInt(race, FloatBits(g_world ? g_world->gravity : -9.81f));
  race = Crc32AddInt(race, FloatBits(g_timeFactor));
  race = AddSurfaceTable(race);
  race = AddResponseTables(race);
  if (racing) race = AddWind(race);
  out[6] = uint8_t(race);
  total = Crc32AddInt(total, race);

  uint32_t drivers = 0, colours = 0, setups = 0;
  for (int i = 0; i < entrants; ++i) {
    const RaceEntry& e = rs->entrants[i];
    drivers = AddName(drivers, e.driver.name, sizeof e.driver.name);
    drivers = Crc32AddByte(drivers, e.driver.connection);
    drivers = Crc32AddShort(drivers, e.driver.playerFlags);
    drivers = Crc32AddByte(drivers, e.driver.bodyModel);
    drivers = Crc32AddByte(drivers, e.driver.entrantId);
    drivers = Crc32AddByte(drivers, e.driver.startSlot);
    drivers = Crc32AddBytes(drivers, e.choice.carName, sizeof e.choice.carName);
    colours = Crc32AddBytes(colours, &e.choice.colours, sizeof e.choice.colours);
    setups = Crc32AddBytes(setups, &e.choice.setup, sizeof e.choice.setup);
  }
  out[7] = uint8_t(drivers);
  out[8] = uint8_t(colours);
  out[9] = uint8_t(setups);
  total = Crc32AddInt(total, drivers);
  total = Crc32AddInt(total, colours);
  total = Crc32AddInt(total, setups);

  const uint32_t wind = racing ? AddWind(0) : 0;
  out[10] = uint8_t(wind);
  total = Crc32AddInt(total, wind);

  const uint32_t objects = w ? uint32_t(LayoutObjectCount()) : 0;
  out[11] = uint8_t(objects);
  total = Crc32AddInt(total, objects);

  SyncSums cars;
  if (racing)
    for (int i = 0; i < entrants; ++i)
      if (const Car* car = rs->entrants[i].car) AddCarToSyncChecksums(*car, cars);
  const uint32_t sums[4] = {cars.a, cars.b, cars.c, cars.d};
  for (int k = 0; k < 4; ++k) {
    out[12 + k] = uint8_t(sums[k]);
    total = Crc32AddInt(total, sums[k]);
  }
  PutLe32(out + 16, total);
}

}  // namespace kvz
