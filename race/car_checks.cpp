// The session half of the car's online checks: the host's race-state record applied to a car, the
// wrong-way warnings and the distance and fuel reports to the host.
#include <cstring>

#include "core/bytes.h"
#include "core/config.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "vehicle/car.h"
#include "vehicle/race_timing.h"
#include "vehicle/sync_checks.h"
#include "vehicle/track_progress.h"

namespace kvz {

namespace {

constexpr int kWrongWayCruise = 0x200;  // host option: driving the wrong way is allowed

int WrongWayActionFor(const RaceEntry& e) {
  if (e.driver.playerType == kLocalAi || e.driver.playerType == kRemoteAi) return 3;
  return g_netSession.wrongWayAction;
}

void SendWarning(const RaceEntry& e, int action) {
  const uint8_t packet[4] = {68, e.driver.entrantId, uint8_t(action), 2};
  if (e.driver.connection == 0) {
    SendCommandToHost(packet, 4);
  } else {
    const int client = FindClient(e.driver.connection, "WARN");
    if (client >= 0) SendCommandPacket(client, packet, 4);
  }
}

}  // namespace

void ApplyRaceStateRecord(Car& car, const uint8_t r[kRaceStateRecordBytes]) {
  car.raceStatus = r[0];
  car.penalty = r[1];
  car.penaltyReason = r[2];
  car.pitStopCount = r[3];
  car.raceLaps = uint16_t(r[4] | r[5] << 8);
  car.pitRequests[0] = r[6];
  car.pitRequests[1] = r[7];
  car.bestLapTime = int32_t(GetLe32(r + 8));
  car.raceTotalTime = int32_t(GetLe32(r + 12));
  const int32_t delay = g_raceState ? int32_t(g_raceState->startDelay) * 100 : 0;
  car.timing.lapStart = int32_t(uint32_t(car.raceTotalTime) + uint32_t(delay));
}

void UpdateWrongWayWarning(Car& car) {
  if (g_mpFlags & kWrongWayCruise) return;
  int32_t& counter = car.progress.wrongWayWarning;
  const int32_t before = counter;
  const uint16_t throttle = car.controls[kCtlThrottle];
  counter += car.gear == 1 ? 1 : (throttle > 16384 ? 6 : (throttle > 2048 ? 3 : 1));
  auto passed = [&](int32_t mark) { return before < mark && counter >= mark; };
  const int stage = passed(60) ? 3 : (passed(45) ? 2 : (passed(15) ? 1 : 0));
  if (!stage) return;
  RaceEntry* e = FindRaceEntry(car);
  if (!e) return;
  if (stage == 3) {
    SendWrongWayAction(car);
    return;
  }
  SendWarning(*e, stage == 2 ? WrongWayActionFor(*e) : 0);
}

void SendWrongWayAction(Car& car) {
  // The final action goes to every computer and may ban a name: only the host decides it.
  if (g_netSession.multiplayer && OwnConnection() != 0) return;
  RaceEntry* e = FindRaceEntry(car);
  if (!e) return;
  const int action = WrongWayActionFor(*e);
  const uint8_t packet[4] = {68, e->driver.entrantId, uint8_t(action), 2};
  SendCommandToAll(packet, 4);
  if (action == 3) {
    SendCarNotice(car, 0);
  } else if (e->driver.playerType == kLocalHuman || e->driver.playerType == kRemoteHuman) {
    if (action == 1 || action == 2) ApplyPlayerAction(e->driver.connection, action);
  }
}

namespace {

// Only a local driver's own car in an online game, not a replay, tells the host how far it went.
bool ReportsDistance(const RaceEntry* e) {
  return g_netSession.multiplayer && !g_netSession.mprPlayback && e && e->driver.playerType == kLocalHuman;
}

void SendDistancePacket(int centilitres, uint32_t metres) {
  const uint8_t packet[4] = {48, uint8_t(centilitres), uint8_t(metres), uint8_t(metres >> 8)};
  SendCommandToHost(packet, 4);
}

}  // namespace

void SendDistanceReport(Car& car, const RaceEntry* entry) {
  if (!ReportsDistance(entry)) return;
  uint32_t metres = uint32_t(car.distanceAccum) >> 16 & 0xFFFF;
  const uint8_t fuel = uint8_t(uint32_t(car.fuelUsedAccum) >> 16);
  car.distanceAccum = car.fuelUsedAccum = 0;
  if (!car.distanceReportSent && metres <= 3 && fuel == 0) return;
  if (metres >= 2048 && metres <= 65534) metres = 65534;
  car.distanceReportSent = 0;
  SendDistancePacket(fuel, metres);
}

void SendDistanceCounts(Car& car, int metres, int centilitres) {
  if (!ReportsDistance(g_raceState ? g_raceState->FindByCar(&car) : nullptr)) return;
  car.distanceReportSent = 1;
  SendDistancePacket(centilitres, uint32_t(metres));
}

}  // namespace kvz
