// Taking a computer out of the session on this computer: its Player record, its connection record
// and its entrants; the Player numbers stay dense (the last Player takes the freed number).
#include <cstring>

#include "core/textutil.h"
#include "core/uitext.h"
#include "net/connections.h"
#include "net/connection_loss.h"
#include "net/game_frame.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "net/session_callees.h"
#include "net/session_rules.h"
#include "net/status_file.h"
#include "net/sync_checks.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "world/world.h"

namespace kvz {
namespace {

// Exchanges two connection numbers in the connection records and in the race entrants' drivers.
// The else-if matters: a record just changed from a to b must not be changed back by the second
// test.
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

// Later records move down one index here, so indexes taken before this call are stale. Every
// Player's forwardCount is then set to the new number of records.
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

// n is a Player number, not a record index. Everything that needs the departing Player's data or
// number runs before the last Player is copied over it.
void RemoveConn(int n) {
  DelaySyncCheck();
  const int count = PlayerCount();
  if (n < 0 || n >= count) return;
  // Found before the numbers are exchanged. With four Players and n = 1, Player 3 becomes 1 and
  // the departing record takes number 3, so a later search for 1 would find the wrong record.
  int record = -1;
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i)
    if (g_net.connections[i].number == n) record = i;
  if (g_net.hosting) {
    HoldSyncChecksAfterRemoval();
    const KickVote& v = g_net.messages.vote;
    if (v.kind == 1 && v.target == g_net.players[n].connId) EndVoteOnTimeout();
    RememberId(g_net.players[n].connId);
    if (n != 0 && g_net.players[n].masterUserId) SendLeftToMaster(g_net.players[n].masterUserId);
  }
  if (g_raceState) {
    // Runs from the end, so an entrant that closes the gap left by a removal is not skipped. The
    // car goes first, while i still names its entrant.
    for (int i = g_raceState->entrantCount - 1; i >= 0; --i) {
      if (g_raceState->entrants[i].driver.connection != n) continue;
      if (g_gameSession && g_raceState->entrants[i].car) g_gameSession->RemoveCar(i);
      g_raceState->RemoveEntrant(i);
    }
  }
  // The reason shown for the departure (kicked, banned, timed out...), not the removal bookkeeping.
  if (IsZiZuvOpen()) SendZiZuvConnectionLeft(g_net.players[n].connId, count - 1, g_net.players[n].leaveReason);
  const int last = count - 1;
  if (n != last) {
    g_net.players[n] = g_net.players[last];
    // This computer may itself be the last Player, so its own number has to follow the move.
    if (OwnConnection() == last) g_netSession.ownConnection = n;
    SwapConnectionNumbers(last, n);
  }
  switch (g_net.joinState) {
    case 2:
    case 3:
      NetDebugFormat(false, "Forced to disconnect new guest");
      // The joiner owns the last record, behind the removed Player's.
      CancelJoin();
      break;
    case JS_PROTECTED: NetDebugFormat(false, "RemoveConn while JS_PROTECTED"); break;
    case JS_ERROR: NetDebugFormat(false, "RemoveConn while JS_ERROR"); break;
    default: break;
  }
  g_net.messages.syncHold = 0;
  g_net.messages.voteListPending = 0;
  SetPlayerCount(count - 1);
  SortPlayersByName();
  // After a move this slot still holds a copy of the moved Player.
  g_net.players[last] = Player{};
  if (g_net.hosting && PlayerCount() == 1) FreeVersionList();
  WriteStatusFile();
  // A Player without a connection record on this computer leaves record at -1, and the table stays
  // as it is.
  if (record >= 0) RemoveConnectionRecord(record);
}

// Removing from the highest number down means no Player has to be moved. Player 0 stays.
void RemoveAllConnections() {
  while (PlayerCount() > 1) RemoveConn(PlayerCount() - 1);
  // These records are closed and their waiting bytes dropped, but they stay counted as in use.
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i) ResetConnection(g_net.connections[i], true);
  for (int i = 0; i < g_net.pending; ++i) ResetConnection(PendingJoiner(i), true);
}

}  // namespace kvz

namespace kvz {

void ShowRemovalMessage(Player& p, int reason) {
  p.leaveReason = uint8_t(reason);
  static const char* const kKeys[5] = {"3a_x_discon", "3a_x_tmdout", "3a_lostcn_x", "3g_x_kicked", "3g_x_banned"};
  if (reason == kLeaveSilent) return;
  // One byte more than the 24 copied, so a name that fills its field still ends in zero.
  char name[25] = {};
  std::memcpy(name, p.driverName, 24);
  char line[128];
  // Reasons 1 to 4 have their own error text. Any other value falls back to entry 0, which keeps
  // the index inside the table.
  const bool error = reason >= kLeaveTimedOut && reason <= kLeaveBanned;
  std::snprintf(line, sizeof line, Tx(kKeys[error ? reason : 0]), MakeNameText(name).c_str());
  if (error)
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

bool IsWorldStarting() { return g_trackWorld && g_trackWorld->loadStage != 0; }

void CheckGuestConnections() {
  if (g_net.sessionOver || g_net.endRequested) return;
  for (int i = 0; i < ConnectionsInUse(); ++i) {
    Connection& c = g_net.connections[i];
    // Stands when the link was already marked lost before this pass, for instance by the socket
    // poll.
    int reason = kLeaveLostConnection;
    const int n = c.number;
    const int count = PlayerCount();
    if (n < count) {
      Player& p = g_net.players[n];
      // Signed: a guest whose records run ahead of this computer's counter is not quiet.
      if (int32_t(g_net.frameCounter - p.recordsReceived) > kGuestQuietSteps && c.sendPermitted && !c.lost) {
        // With the counter at 5000, a guest last heard at step 4000 stays and one at 3999 is
        // dropped.
        ResetConnection(c, false);
        c.lost = 1;
        reason = kLeaveTimedOut;
      }
      if (p.removalReason && g_net.joinState == JS_NONE && !c.lost) {
        ResetConnection(c, false);
        c.lost = 1;
        const int r = p.removalReason;
        // Kicked, banned and silent pass through; any other value, such as 1, is reported as
        // disconnected.
        reason = r == kLeaveKicked || r == kLeaveBanned || r == kLeaveSilent ? r : kLeaveDisconnected;
      }
    }
    if (!c.lost) continue;
    // A joiner's number is one past the last Player, so it has a record but no Player to announce.
    if (n == count) {
      switch (g_net.joinState) {
        case JS_NONE: NetDebugFormat(false, "UNEXPECTED : Joiner Fatal Error while JS_NONE"); break;
        case JS_PROTECTED:
          NetDebugFormat(false, "Joiner Fatal Error while JS_PROTECTED");
          g_net.joinState = JS_ERROR;
          break;
        case JS_ERROR: break;
        default:
          NetDebugFormat(false, "Joiner Fatal Error");
          CancelJoin();
          // The next record moved into this index.
          --i;
          break;
      }
      continue;
    }
    if (n > count) continue;
    Player& p = g_net.players[n];
    // The record stays lost until the Player is removed, so without this test each pass would
    // announce the departure again.
    if (p.leaving) continue;
    ShowRemovalMessage(p, reason);
    const uint8_t bye[4] = {25, p.connId, uint8_t(reason), 0};
    // GuestCount leaves out the last record while joinState is above 1.
    const int guests = GuestCount();
    for (int k = 0; k < guests; ++k)
      if (k != i) SendCommandPacket(k, bye, sizeof bye);
    p.leaving = 1;
    p.removalReason = 1;
    const uint8_t leave[4] = {63, p.connId, uint8_t(reason), 0};
    // The Player is only marked and the message queued here; RemoveConn does the removal later.
    QueueGameMessage(leave, sizeof leave);
  }
}

// An end request stays pending until a call with endFlag set.
void ServiceConnectionLoss(int endFlag) {
  CheckGuestConnections();
  if (!endFlag || !g_net.endRequested) return;
  g_net.endRequested = 0;
  RemoveAllConnections();
  g_net.sessionOver = 1;
}

// Relies on a guest's single record being its host; hosting is not tested here.
void CheckLostHost() {
  if (g_net.sessionOver || g_net.endRequested || ConnectionsInUse() != 1) return;
  Connection& host = g_net.connections[0];
  // The unsigned difference survives a counter wrap: 5 minus 0xFFFFFFFE gives 7.
  if (int32_t(g_net.frameCounter - g_net.players[0].recordsReceived) > kHostQuietSteps && host.sendPermitted) {
    ResetConnection(host, false);
    host.lost = 1;
  }
  if (!host.lost) return;
  switch (g_net.ownLeaveReason) {
    // SendByeToHost set this reason, so a departure of one's own shows no message.
    case 1: break;
    case 2:
      AddInfoMessage(Tx("3g_notisync"));
      // Two rejoins are requested at most while the count stands; a third loss of this kind only
      // shows the message.
      if (g_net.rejoinRetries < 2) {
        ++g_net.rejoinRetries;
        g_net.rejoinRequested = 1;
      }
      break;
    case 3: AddErrorMessage(Tx("3g_lostsync")); break;
    default: AddErrorMessage(Tx("3a_losthost")); break;
  }
  // Also keeps this function from reporting the same loss again.
  g_net.endRequested = 1;
}

void SendByeToHost() {
  if (g_net.hosting || ConnectionsInUse() < 1) return;
  const uint8_t bye[4] = {25, 0, 0, 0};
  SendCommandPacket(0, bye, sizeof bye);
  g_net.ownLeaveReason = 1;
}

void LeaveHost() {
  if (g_net.hosting || !g_raceState) return;
  if (g_netSession.guestConnecting) {
    SayCantWhileGuestConnecting("3a_leavebtn", OwnConnection());
    return;
  }
  // The reports go out before the goodbye.
  g_raceState->SendDistanceReports();
  SendByeToHost();
}

}  // namespace kvz
