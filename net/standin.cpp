// Least multiplayer services until their parts land: position packets, car checks, the connections
// list and the host's wrong-way action.
#include <cstring>

#include "core/services.h"
#include "core/uitext.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"

namespace kvz {
void FreeHostList() {}
bool UdpPositions() { return false; }
void RequestTcpPositions() {}

// Until the position packets carry cars: a packet is taken when it names an entrant of the computer
// that sent it, in a running race.
int PosPacket(const uint8_t* packet, uint32_t, int connection, const char*) {
  if (g_gameMode != kModeRunning || !g_raceState) return 0;
  const RaceEntry* e = g_raceState->FindById(packet[2]);
  if (!e || (connection != 0 && e->driver.connection != connection)) return 0;
  return OwnConnection() != 0 && e->driver.connection == OwnConnection() ? 0 : 1;
}

void ApplyPlayerAction(int, int) {}

void SendPositionPacket() {}
void ClearPlayerStatusBytes() {}
void SendJoinDone() {}
void DrawConnectionList(int, int, int) {}
uint32_t CarCheckValue(const char*) { return 0; }
}  // namespace kvz
