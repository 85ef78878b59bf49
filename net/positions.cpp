// Position packets: every computer tells the others where the cars it drives really are, several times
// a second, so that they are drawn where their drivers put them without waiting for the lock step. A
// car that drives steadily sends about every 1.28 s; changed controls bring the next packet forward,
// down to the session's minimum interval.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/log.h"
#include "net/connections.h"
#include "net/net_context.h"
#include "net/players.h"
#include "net/positions.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/control.h"
#include "vehicle/remote_car.h"

namespace kvz {

namespace {

constexpr int32_t kSteadyInterval = 0x8000;  // 128 hundredths, 8 fraction bits

void SendToOthers(const uint8_t* packet) {
  if (!g_net.hosting) {
    SendUdpToHost(packet, kPositionBytes);
    return;
  }
  const int guests = GuestCount();
  for (int i = 0; i < guests; ++i) {
    Connection& c = g_net.connections[i];
    if (c.tcpPositions)
      SendRelayPacket(i, packet, kPositionBytes);
    else
      UDPSendTo(c, i, packet, kPositionBytes);
  }
}

}  // namespace

int MinimumPositionInterval() { return 100 / (g_net.positionRate > 0 ? g_net.positionRate : 1); }

bool PositionPacketDue(RaceEntry& e, const uint8_t* packet, int32_t raceClock) {
  CarRuleState& r = e.rules;
  // Gear, indicators, pit lane, look, lights and the like are news at once.
  if (std::memcmp(packet + 8, r.lastPosition + 8, 3) != 0) r.inputBudget = 0;
  int32_t interval = r.inputBudget >> 8;
  if (interval < MinimumPositionInterval()) interval = MinimumPositionInterval();
  // A clock behind the last send belongs to an earlier race.
  return raceClock < r.positionSent || r.positionSent + interval <= raceClock;
}

void SendCarPositions() {
  RaceState* rs = g_raceState;
  if (!rs) return;
  const int own = OwnConnection();
  for (int i = 0; i < rs->entrantCount; ++i) {
    RaceEntry& e = rs->entrants[i];
    Car* car = e.car;
    if (e.driver.connection != own || !car || car->isRemote) continue;
    uint8_t packet[kPositionBytes];
    FillControlRecord(*car, packet);
    if (!PositionPacketDue(e, packet, rs->raceClock)) continue;
    PutLe16(packet, uint16_t(g_targetStep));
    packet[2] = e.driver.entrantId;
    packet[3] = 0;
    SendToOthers(packet);
    CarRuleState& r = e.rules;
    r.positionSent = rs->raceClock;
    std::memcpy(r.lastPosition, packet, sizeof packet);
    r.inputBudget = kSteadyInterval;
    r.inputTotal = 0;
    std::memcpy(e.lastInputs, car->controls, sizeof e.lastInputs);
    // This computer's own cars go into its replay too, made at this very step: played back, they
    // drive where they drove here.
    MprStashPosition(rs->raceClock, own, packet);
  }
}

int PosPacket(const uint8_t* packet, uint32_t time, int connection, const char* label) {
  RaceState* rs = g_raceState;
  if (g_gameMode != kModeRunning || !rs || rs->raceClock < 100) return 0;
  RaceEntry* e = rs->FindById(packet[2]);
  if (!e) return 0;
  if (connection != 0 && e->driver.connection != connection) return 0;
  const int own = OwnConnection();
  if (own != 0 && e->driver.connection == own) return 0;
  if (e->positionPending || e->positionTime != 0)
    if (int32_t(time - uint32_t(e->positionTime)) <= 0) return 0;
  Car* car = e->car;
  if (!car) return 0;
  if (!car->isRemote) {
    char line[96];
    std::snprintf(line, sizeof line, "%s : PosPacket for non-remote car", label ? label : "");
    AddErrorMessage(line);
    WriteLog(line);
    return 0;
  }
  // A packet the car could not take (a value out of range, not a number) is not kept either.
  ControlRecord checked;
  if (!ReadControlRecord(packet, kPositionBytes, *car, &checked)) return 0;
  e->positionTime = int32_t(time);
  e->positionPending = 1;
  std::memcpy(e->positionPacket, packet, kPositionBytes);
  return 1;
}

}  // namespace kvz
