#include "net/session_rules.h"

#include <cstdio>

#include "core/services.h"
#include "core/uitext.h"
#include "net/connections.h"
#include "net/game_frame.h"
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

void EndVoteOnTimeout() {
  if (!IsOnlineHost() || g_net.messages.vote.kind == 0) return;
  AddInfoMessage(Tx("3a_votecanc"));
  const uint8_t cancelled[4] = {21, 0, 0, 0};
  const int guests = GuestCount();
  for (int i = 0; i < guests; ++i) SendCommandPacket(i, cancelled, sizeof cancelled);
  ClearVoteState();
}

void ServiceVoteTimer(int frameMs) {
  SessionMessagesState& s = g_net.messages;
  if (s.vote.kind == 0 || s.voteTimer <= 0) return;
  s.voteTimer -= frameMs;
  if (s.voteTimer <= 0) EndVoteOnTimeout();
}


bool RefuseDuringTrackChange(const char* actionKey) {
  if (!g_net.messages.changingTrack) return false;
  char line[128];
  std::snprintf(line, sizeof line, Tx("3a_no_x_cht"), Tx(actionKey));
  AddInfoMessage(line);
  return true;
}

bool RefuseDuringJoinOrTrackChange(const char* actionKey) {
  if (g_netSession.guestConnecting) {
    SayCantWhileGuestConnecting(actionKey, OwnConnection());
    return true;
  }
  return RefuseDuringTrackChange(actionKey);
}

void LeaveMultiplayer() {
  if (!g_netSession.multiplayer) return;
  CloseNetwork();
  g_netSession.multiplayer = 0;
  g_netSession.connectionCount = 1;
  g_netSession.ownConnection = 0;
}

}  // namespace kvz
