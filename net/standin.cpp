// Least multiplayer services until their parts land: the session's master link, command packets,
// position packets, removal on connection loss and votes.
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
// Until the race requests land, a driver's new name reaches no other computer; none can connect meanwhile
// either, but the wait is kept.
int SendDriverName(Screen*, const char*, int, int, int, int) {
  if (!g_netSession.guestConnecting) return 1;
  AddInfoMessage(Tx("3g_waitplyc"));
  return 0;
}
bool UdpPositions() { return false; }
void RequestTcpPositions() {}


void ApplyPlayerAction(int, int) {}

void RequestJoinRace() {}
void RequestEnterPits() {}
// Alone, the local driver's entrant joins the spectators through the race-control message every
// computer executes.
void RequestSpectate() {
  int index = -1;
  RaceEntry* e = g_raceState ? g_raceState->FindLocalDriver(&index) : nullptr;
  if (!e) return;
  const uint8_t m[4] = {17, 7, e->driver.entrantId, 0};
  QueueGameMessageRecorded(m, 4, 0);
  FlushGameMessages(0);
}
int RequestEndRace() {
  if (!g_raceState) return 0;
  if (g_netSession.mprPlayback || g_gameMode == kModeSprPlayback) {
    ReturnToSinglePlayer();
    return 1;
  }
  const uint8_t m[4] = {17, 0, 0, 0};
  QueueGameMessageRecorded(m, 4, 0);
  FlushGameMessages(0);
  return 1;
}
void RequestStartRace() { SetPlayerVote(OwnConnection(), 2); }
void RequestQualify() { SetPlayerVote(OwnConnection(), 3); }
void RequestRestart() { SetPlayerVote(OwnConnection(), 2); }
void SetControlLabel(RaceEntry&) {}
void SendRaceSettingsToMaster(int, int) {}
void ReportResultToMaster(const ResultRow&, int) {}
void ClearPlayerStatusBytes() {}
void SendJoinDone() {}
void JoinKickBanVote() { AddInfoMessage("No vote in progress"); }
bool KickVoteRunning() { return false; }
void CancelKickVote() {}
void SendPlayerFlagsIfChanged(RaceEntry&) {}
bool IsHostOnMaster() { return false; }
void ReportPlayerToMaster(int, int) {}
void SendHostInfoToMaster() {}
}  // namespace kvz
