// Least multiplayer services until their parts land: admission, the ban list, the master link,
// position packets, guest checks, removal on connection loss, skin downloads, votes and host commands.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/services.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/players.h"
#include "net/session_callees.h"
#include "net/session_rules.h"
#include "core/textutil.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "world/world.h"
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

void HandleNewGuestPacket(int, const uint8_t*) {}
void RunGuestChecks() {}
void ServiceConnectionLoss(int) {}
void CheckLostHost() {}
void ServiceSkinDownloads() {}
void PollMasterLink() {}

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
void JoinKickBanVote() { AddInfoMessage("No vote in progress"); }
bool KickVoteRunning() { return false; }
void CancelKickVote() {}
void SendPlayerFlagsIfChanged(RaceEntry&) {}
uint32_t CarCheckValue(const char*) { return 0; }

// What the command packets and the session messages ask of services not built yet.
namespace {

// A ban without the ban list: the user's Player is removed as a kicked or banned one would be.
void BanUser(const char* userName, int ban, int, int firstConnection) {
  const int inUse = ConnectionsInUse();
  for (int i = std::max(firstConnection, 0); i < inUse; ++i) {
    const Connection& c = g_net.connections[i];
    if (c.number == 0 || c.number >= PlayerCount() || std::strncmp(PlayerAt(c.number).userName, userName, 24) != 0)
      continue;
    PlayerAt(c.number).removalReason = uint8_t(ban ? 4 : 3);
    return;
  }
}

void BanAndReport(int n) { BanUser(PlayerAt(n).userName, 1, 0, FindClient(n, nullptr)); }
int SendToMaster(const void*, int, int, int) { return 0; }
void SendJoinerResultToMaster(const Connection&, int) {}
void SendJoinedToMaster(uint32_t) {}
int FailJoin(const char*) { return 0; }
// Skin downloads are off: cars keep the default skin.
int QueueSkinDownload(const char*, const char*, int, int, int) { return 0; }
void ResetIntegrityCheck(Player& p) { std::memset(p.integrityCheck, 0, sizeof p.integrityCheck); }
void IntegrityPacket(int, const uint8_t*, int) {}

void ShowRemovalMessage(Player& p, int reason) {
  p.leaveReason = uint8_t(reason);
  static const char* const kKeys[5] = {"3a_x_discon", "3a_x_tmdout", "3a_lostcn_x", "3g_x_kicked", "3g_x_banned"};
  if (reason == 5) return;
  char name[25] = {};
  std::memcpy(name, p.driverName, 24);
  char line[128];
  std::snprintf(line, sizeof line, Tx(kKeys[reason >= 1 && reason <= 4 ? reason : 0]), MakeNameText(name).c_str());
  if (reason >= 1 && reason <= 4)
    AddErrorMessage(line);
  else
    AddInfoMessage(line);
}

bool IsAnyGuestLeaving() {
  for (int n = 1; n < PlayerCount(); ++n)
    if (PlayerAt(n).removalReason || PlayerAt(n).leaving) return true;
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i)
    if (g_net.connections[i].lost) return true;
  return false;
}

void ShowVoteMessage() {
  const KickVote& v = g_net.messages.vote;
  char name[25] = {};
  std::memcpy(name, v.driverName, 24);
  char line[128];
  std::snprintf(line, sizeof line, "%s %s [%d/%d]", v.kind == 2 ? "Ban vote :" : "Kick vote :", MakeNameText(name).c_str(),
                int(v.votes), int(v.needed));
  AddInfoMessage(line);
}

// A completed vote without the ban list: the target goes, and the vote is over.
void CompleteVote(int) {
  const KickVote& v = g_net.messages.vote;
  if (Player* target = FindGuestByConnId(v.target)) target->removalReason = uint8_t(v.kind == 2 ? 4 : 3);
  ClearVoteState();
}

void ApplyRaceProgress(const uint8_t*, int) {}
// No host commands yet: every line is chat.
int ExecuteHostCommand(const char*, int, char*) { return 0; }
void SendZiZuvNewConnection(int) {}
void SendZiZuvDriverRenamed(int, const char*) {}
void RelayedButtonPacket(uint8_t*, int, int) {}

// The chosen track is loaded when the world is another one.
void ApplyTrackChange() {
  const World* w = g_trackWorld;
  if (w && strncasecmp(w->siteName, g_trackChoice.name, sizeof w->siteName) == 0 && w->configuration == g_trackChoice.configuration &&
      w->reversed == g_trackChoice.reversed && w->lightScheme == g_trackChoice.lightScheme)
    return;
  LoadTrackWorld();
}

void CheckAllReady() {}

}  // namespace

SessionCallees g_sessionCallees = {
    BanUser, BanAndReport, SendToMaster, SendJoinerResultToMaster, SendJoinedToMaster, FailJoin, QueueSkinDownload,
    ResetIntegrityCheck, IntegrityPacket, ShowRemovalMessage, IsAnyGuestLeaving, ShowVoteMessage, CompleteVote,
    ApplyRaceProgress, ExecuteHostCommand, SendZiZuvNewConnection, SendZiZuvDriverRenamed, RelayedButtonPacket,
    ApplyTrackChange, CheckAllReady,
};
bool IsHostOnMaster() { return false; }
void ReportPlayerToMaster(int, int) {}
}  // namespace kvz
