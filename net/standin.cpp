// Least multiplayer services until their parts land: admission, the master link, command packets,
// position packets, guest checks, removal on connection loss, skin downloads and votes.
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
#include "platform/clock.h"

namespace kvz {
void LoadBans() {}
void InitDownloadLocks() {}
void ReadUpdateConfig() {}
void FreeHostList() {}
bool CheckChatLine(const char*) { return true; }
bool CheckMessageRate() {
  static uint32_t last = 0;
  static bool any = false;
  uint32_t now = platform::TimeMs();
  if (any && now - last <= 500u) {
    PlayUiSound(3);
    return false;
  }
  any = true;
  last = now;
  return true;
}
// Until the race requests land, a driver's new name reaches no other computer; none can connect meanwhile
// either, but the wait is kept.
int SendDriverName(Screen*, const char*, int, int, int, int) {
  if (!g_netSession.guestConnecting) return 1;
  AddInfoMessage(Tx("3g_waitplyc"));
  return 0;
}
bool UdpPositions() { return false; }
void RequestTcpPositions() {}
bool SkinDownloadFinished() { return false; }
void ApplyFinishedSkinDownload() {}

// Admission: a joiner is not admitted until its handshake exists.
void HandleJoinerPacket(int pending, int, const uint8_t*) { CloseConnection(PendingJoiner(pending)); }
void HandleJoinerUdp(const uint8_t*, int, const platform::NetAddress&) {}
void RejectJoiner(int pending, int) { CloseConnection(PendingJoiner(pending)); }
void CancelJoin() {}
void ResetMasterLink() {}
void CloseMasterConnection() {}
void FreeVersionList() {}

// Until the position packets carry cars: a packet is taken when it names an entrant of the computer
// that sent it, in a running race.
int PosPacket(const uint8_t* packet, uint32_t, int connection, const char*) {
  if (g_gameMode != kModeRunning || !g_raceState) return 0;
  const RaceEntry* e = g_raceState->FindById(packet[2]);
  if (!e || (connection != 0 && e->driver.connection != connection)) return 0;
  return OwnConnection() != 0 && e->driver.connection == OwnConnection() ? 0 : 1;
}

void HandleCommandPacket(int, int, const uint8_t*) {}
void HandleNewGuestPacket(int, const uint8_t*) {}
void RunGuestChecks() {}
void ServiceConnectionLoss(int) {}
void CheckLostHost() {}
void ServiceSkinDownloads() {}
void PollMasterLink() {}
void ServiceVoteTimer(int) {}

// Alone, this computer is the host: a command to the host or to all is handled here.
void SendCommandToHost(const void*, int) {}
void SendCommandToAll(const void*, int) {}
void ApplyPlayerAction(int, int) {}

void SendAverageLag() {}
void CheckConnectionLag() {}
void SendPositionPacket() {}
void RequestJoinRace() {}
void RequestEnterPits() {}
void RequestSpectate() {}
void RequestStartRace() { SetPlayerVote(OwnConnection(), 2); }
void RequestQualify() { SetPlayerVote(OwnConnection(), 3); }
void RequestRestart() { SetPlayerVote(OwnConnection(), 2); }
void LeaveHost() {}
void DelaySyncCheck() {}
void SetControlLabel(RaceEntry&) {}
void SendRaceSettingsToMaster(int, int) {}
void ReportResultToMaster(const ResultRow&, int) {}
void ReleaseSkinDownloads() {}
void WriteStatusFile() {}
void ClearPlayerStatusBytes() {}
void SendRaceStartValues(int, float, float) {}
void SendJoinDone() {}
void DrawConnectionList(int, int, int) {}
void ClearPhaseFlags() {}
void JoinKickBanVote() { AddInfoMessage("No vote in progress"); }
bool KickVoteRunning() { return false; }
void CancelKickVote() {}
void SendPlayerFlagsIfChanged(RaceEntry&) {}
uint32_t CarCheckValue(const char*) { return 0; }
bool IsHostOnMaster() { return false; }
void ClearTrackLoadedFlags() {}
void ReportPlayerToMaster(int, int) {}
}  // namespace kvz
