#include "net/session_rules.h"

#include <cstdio>

#include "core/uitext.h"
#include "net/net_context.h"
#include "race/race_services.h"
#include "ui/message.h"

namespace kvz {

int SayCantWhileGuestConnecting(const char* actionKey, int n) {
  if (n != OwnConnection()) return n;
  char line[128];
  std::snprintf(line, sizeof line, Tx("3a_no_x_plc"), Tx(actionKey));
  AddInfoMessage(line);
  return n;
}

void ClearVoteState() {
  g_net.messages.vote = KickVote{};
  for (Player& p : g_net.players) p.kickVoteCast = 0;
}

void ClearPhaseFlags() {
  for (Player& p : g_net.players) p.entryVote = 0;
}

bool IsOwnLiveConnection(int n) { return n == OwnConnection() && !g_netSession.mprPlayback; }

}  // namespace kvz
