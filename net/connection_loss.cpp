// Taking a computer out of the session on this computer: its Player record, its connection record
// and its entrants; the Player numbers stay dense (the last Player takes the freed number).
#include <cstring>

#include "net/connections.h"
#include "net/game_frame.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"

namespace kvz {
namespace {

void SwapConnectionNumbers(int a, int b) {
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i) {
    uint8_t& number = g_net.connections[i].number;
    if (number == a)
      number = uint8_t(b);
    else if (number == b)
      number = uint8_t(a);
  }
  if (!g_raceState) return;
  for (int i = 0; i < g_raceState->entrantCount; ++i) {
    uint8_t& c = g_raceState->entrants[i].driver.connection;
    if (c == a)
      c = uint8_t(b);
    else if (c == b)
      c = uint8_t(a);
  }
}

void RemoveConnectionRecord(int index) {
  RemoveConnectionAt(index);
  const int inUse = ConnectionsInUse();
  for (Player& p : g_net.players) p.forwardCount = uint8_t(inUse);
}

}  // namespace

int FindClient(int connection, const char* caller) {
  const int i = FindConnectionById(connection);
  // This computer has no connection record of its own: nothing to report.
  if (i >= 0 || connection == OwnConnection()) return i;
  if (caller) NetLineFormat(true, "%s : Could not find client for connection %d", caller, connection);
  return -1;
}

void RemoveConn(int n) {
  DelaySyncCheck();
  const int count = PlayerCount();
  if (n < 0 || n >= count) return;
  int record = -1;
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i)
    if (g_net.connections[i].number == n) record = i;
  if (g_raceState) {
    for (int i = g_raceState->entrantCount - 1; i >= 0; --i) {
      if (g_raceState->entrants[i].driver.connection != n) continue;
      if (g_gameSession && g_raceState->entrants[i].car) g_gameSession->RemoveCar(i);
      g_raceState->RemoveEntrant(i);
    }
  }
  const int last = count - 1;
  if (n != last) {
    g_net.players[n] = g_net.players[last];
    if (OwnConnection() == last) g_netSession.ownConnection = n;
    SwapConnectionNumbers(last, n);
  }
  SetPlayerCount(count - 1);
  SortPlayersByName();
  g_net.players[last] = Player{};
  if (record >= 0) RemoveConnectionRecord(record);
}

void RemoveAllConnections() {
  while (PlayerCount() > 1) RemoveConn(PlayerCount() - 1);
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i) ResetConnection(g_net.connections[i], true);
  for (int i = 0; i < g_net.pending; ++i) ResetConnection(PendingJoiner(i), true);
}

}  // namespace kvz
