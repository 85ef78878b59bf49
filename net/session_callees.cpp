// The session services: the ban list, the master link and the skin downloads are their own; the least
// that the services built later do, until each puts its own function into the record: no join screen,
// no integrity check, no race progress of joining guests, outside programs told only of new
// connections; the removal lines as short lines; the track loaded when it changes.
#include "net/session_callees.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/textutil.h"
#include "core/track_sites.h"
#include "core/uitext.h"
#include "net/bans.h"
#include "net/connection_loss.h"
#include "net/connections.h"
#include "net/downloads.h"
#include "net/game_frame.h"
#include "net/initial_state.h"
#include "net/master_link.h"
#include "net/players.h"
#include "net/requests.h"
#include "net/session_rules.h"
#include "race/race_services.h"
#include "remote/commands.h"
#include "ui/message.h"
#include "world/world.h"

namespace kvz {
namespace {

void BanAndReport(int n) { BanUser(PlayerAt(n).userName, 1, 0, FindClient(n, nullptr)); }
int FailJoin(const char*) { return 0; }
void ResetIntegrityCheck(Player& p) { std::memset(p.integrityCheck, 0, sizeof p.integrityCheck); }
void IntegrityPacket(int, const uint8_t*, int) {}

void ApplyJoiningProgress(const uint8_t* block, int length) {
  if (length == kProgressBlockBytes) ApplyRaceProgress(block, true);
}
// A guest's "/" line: the host commands, with their reply for the guest.
int GuestHostCommand(const char* text, int n, char reply[64]) {
  g_hostReply[0] = 0;
  const int result = ExecuteHostCommand(text, n);
  if (result == 2) CopyText(reply, g_hostReply, 64);
  return result;
}
// A new guest was admitted: the outside programs hear of it.
void NewConnectionToZiZuv(int index) { SendZiZuvNewConnection(0, index, index + 1); }
// A driver's new name and plate: the outside programs hear of it with that computer's connection id.
void SendZiZuvDriverRenamed(int n, const char* nameAndPlate) { SendZiZuvRenamed(PlayerAt(n).connId, nameAndPlate); }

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

void CheckEntryReady() { g_sessionCallees.checkAllReady(); }

SessionCallees g_sessionCallees = {
    BanUser, BanAndReport, SendToMaster, SendJoinerResultToMaster, SendJoinedToMaster, FailJoin, QueueSkinDownload,
    ResetIntegrityCheck, IntegrityPacket, ShowRemovalMessage, IsAnyGuestLeaving, ShowVoteMessage, CompleteVote,
    ApplyJoiningProgress, GuestHostCommand, NewConnectionToZiZuv, SendZiZuvDriverRenamed, HandleRelayedButtonPacket,
    ApplyTrackChange, CheckAllReady,
};

}  // namespace kvz
