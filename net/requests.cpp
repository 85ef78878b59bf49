// Requests of a computer to the host and the host's commands to all, and the small counts the
// requests and the command packets share.
#include "net/requests.h"

#include "net/connections.h"
#include "net/game_frame.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"

namespace kvz {

// The host hands its own requests to the command handler as if they came from connection 0.
void SendCommandToHost(const void* packet, int length) {
  if (!packet || length < 1) return;
  if (g_net.hosting)
    HandleCommandPacket(0, length, static_cast<const uint8_t*>(packet));
  else
    SendCommandPacket(0, packet, length);
}

void SendCommandToAll(const void* packet, int length) {
  if (!g_net.hosting || !packet || length < 1) return;
  HandleCommandPacket(0, length, static_cast<const uint8_t*>(packet));
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i) SendCommandPacket(i, packet, length);
}

int CountEntrantsOfConnection(int n) {
  const RaceState* rs = g_raceState;
  int count = 0;
  for (int i = 0; rs && i < rs->entrantCount; ++i) count += rs->entrants[i].driver.connection == n;
  return count;
}

void ClearTrackLoadedFlags() {
  for (Player& p : g_net.players) p.trackLoaded = 0;
}

}  // namespace kvz
