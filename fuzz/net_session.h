#pragma once
// The session the network fuzzers start from: count computers seen from the host or from the last
// guest, each Player with its connection id and name, and the connection records in use without
// sockets (what would be sent goes nowhere); `joiner` adds the record of a guest being admitted.
#include <cstdio>

#include "net/connections.h"
#include "net/players.h"
#include "race/race_services.h"

namespace kvz {

inline void StartFuzzSession(bool host, int count, bool joiner) {
  for (Connection& c : g_net.connections) {
    ResetConnection(c, true);
    ClearConnection(c);
  }
  g_netSession = NetSessionState{};
  ResetSession(count, host ? 0 : count - 1);
  g_netSession.multiplayer = 1;
  g_net.hosting = host;
  g_net.frameDelay = kFrameDelaySteps;
  g_net.joinState = joiner ? 3 : JS_NONE;
  for (int n = 0; n < count; ++n) {
    Player& p = PlayerAt(n);
    p.connId = uint8_t(1 + n);
    p.forwardCount = uint8_t(count);
    std::snprintf(p.driverName, sizeof p.driverName, "P%d", n);
  }
  const int links = host ? count - 1 + (joiner ? 1 : 0) : 1;
  for (int i = 0; i < links; ++i) {
    g_net.connections[i].number = uint8_t(host ? i + 1 : 0);
    g_net.connections[i].sendPermitted = 1;
  }
  g_net.inUse.store(links);
}

}  // namespace kvz
