// Game messages to their handlers by type, each checked against its row of the table: size, sender
// and game mode. The rules that own a message register its handler; the session messages' handlers
// are the network's own (session_packets.cpp).
#include <array>

#include "core/log.h"
#include "core/services.h"
#include "net/connections.h"
#include "net/game_messages.h"
#include "net/loopback_rig.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "net/session_callees.h"
#include "net/session_packets.h"
#include "net/sync_checks.h"
#include "race/race_state.h"
#include "race/session.h"

namespace kvz {
namespace {

using S = MessageSender;
using M = MessageMode;

std::array<GameMessageRow, 256> MakeTable() {
  std::array<GameMessageRow, 256> t{};
  auto row = [&t](int type, int size, S sender, M mode = M::kAlways, GameMessageHandler handler = nullptr) {
    t[size_t(type)] = GameMessageRow{uint8_t(size), sender, mode, handler};
  };
  row(2, 56, S::kOwnEntrant);                 // car condition
  row(4, 68, S::kHost);                       // a driver enters the grid (the host grants command 3)
  row(5, 212, S::kOwnEntrant);                // car choice
  row(6, 36, S::kAnyone, M::kAlways, HandleNameChange);
  row(8, 4, S::kOwnEntrant);                  // driver body
  row(9, 4, S::kAnyone);                      // the sender's driving side
  row(10, 36, S::kHost, M::kSetup, HandleTrackChange);
  row(11, 4, S::kGridChange, M::kSetup);
  row(12, 4, S::kHost, M::kAlways, HandleSimulationDelay);
  row(13, 4, S::kAnyone, M::kAlways, HandleAverageLag);
  row(14, 4, S::kAnyone, M::kSetup, HandleEntryVote);
  row(15, 36, S::kAdmin);                     // start order
  row(17, 4, S::kAnyone);                     // race control: the session checks each subtype's sender
  row(18, 4, S::kAnyone);                     // the sender's drivers go to the pits
  row(20, 60, S::kHost, M::kAlways, HandleNewParticipant);
  row(23, 4, S::kHost, M::kAlways, HandleTrackLoaded);
  row(26, 4, S::kOwnEntrant);                 // player flags
  row(27, 4, S::kSettings, M::kAlways, HandleQualifyingMinutes);
  row(28, 4, S::kSettings, M::kAlways, HandleRaceLength);
  row(29, 4, S::kSettings, M::kAlways, HandleWindSetting);
  row(30, 4, S::kAnyone);                     // horn of the sender's car
  row(31, 4, S::kAnyone);                     // headlight flash of the sender's car
  row(32, 4, S::kHost, M::kAlways, HandleGuestConnecting);
  row(33, 4, S::kHost, M::kAlways, HandleGuestFailed);
  row(35, 4, S::kAnyone, M::kAlways, HandleSetupSent);
  row(36, 8, S::kHost, M::kAlways, HandleSyncRequest);
  row(38, 8, S::kOwnEntrant);                 // split time
  row(39, 12, S::kOwnEntrant);                // lap time
  row(40, 12, S::kHost, M::kAlways, HandleWindState);
  row(42, 4, S::kHost, M::kAlways, HandlePositionRate);
  row(45, 12, S::kAdmin);                     // layout edit
  row(46, 132, S::kAdmin);                    // layout objects
  row(47, 20, S::kAnyone, M::kOnlineHost, HandleSyncReply);
  row(50, 4, S::kHostOrOwnEntrant);           // time penalty
  row(52, 4, S::kSettings, M::kAlways, HandleRaceLaps);
  row(53, 8, S::kHost, M::kAlways, HandleAllowedCars);
  row(54, 8, S::kHost, M::kAlways, HandleHostOptions);
  row(55, 24, S::kOwnEntrant);                // skin
  row(56, 8, S::kOwnEntrant);                 // pit settings
  row(57, 8, S::kOwnEntrant);                 // impact
  row(60, 4, S::kOwnEntrant);                 // pit stop done
  row(63, 4, S::kHost, M::kAlways, HandleParticipantLeaves);
  row(64, 4, S::kAnyone, M::kAlways, HandleMessageBlocking);
  row(66, 4, S::kHostOrOwnEntrant);           // penalty state
  row(67, 124, S::kOwnEntrant);               // setup
  row(69, 16, S::kOwnEntrant);                // brake balance and anti-roll
  row(70, 4, S::kHostOrOwnEntrant);           // race flags
  row(71, 4, S::kAnyone);                     // take-over handshake: both sides must agree
  row(72, 4, S::kHost, M::kAlways, HandleSkinDownloadFlags);
  row(73, 68, S::kHost);                      // race-control text
  row(74, 20, S::kOwnEntrant);                // timing state
  row(75, 12, S::kOwnEntrant);                // pit stop work
  row(76, 8, S::kAnyone);                     // pit stop time, for outside programs
  row(77, 4, S::kAnyone);                     // pit lane event, for outside programs
  row(78, 60, S::kHost);                      // handicap table
  row(79, 4, S::kAnyone);                     // car reset refused
  row(80, 24, S::kHost);                      // car reset (the host grants command 80)
  row(81, 4, S::kAnyone);                     // view
  row(85, 52, S::kHost, M::kAlways, HandleVoteLists);
  row(86, 4, S::kAdminOrOwnEntrant);          // clear a car choice
  return t;
}

std::array<GameMessageRow, 256> g_table = MakeTable();
constexpr int kFirstRigType = 200;

bool IsAdmin(int n) { return n == 0 || (n > 0 && n < kMaxPlayers && g_net.players[n].admin); }

// The sender's computer drives the entrant of that id; true when the entrant does not exist.
bool OwnsEntrant(int n, int id) {
  const RaceEntry* e = g_raceState ? g_raceState->FindById(id) : nullptr;
  return !e || e->driver.connection == n;
}

// Guests may change the race settings while the host's "select" option is on.
bool GuestsMayChooseSettings() { return (g_netSession.hostOptions & 2) != 0; }

// The whole check, at the step that executes the message: the same state on every computer.
bool SenderMay(const GameMessageRow& row, int n, const uint8_t* m) {
  switch (row.sender) {
    case S::kAnyone: return true;
    case S::kHost: return n == 0;
    case S::kAdmin: return IsAdmin(n);
    case S::kOwnEntrant: return OwnsEntrant(n, m[1]);
    case S::kHostOrOwnEntrant: return n == 0 || OwnsEntrant(n, m[1]);
    case S::kAdminOrOwnEntrant: return IsAdmin(n) || OwnsEntrant(n, m[1]);
    case S::kSettings: return IsAdmin(n) || GuestsMayChooseSettings();
    case S::kGridChange:
      // Kind 0 removes entrant a, kind 1 swaps a with b (a the sender's own), kind 2 clears the grid.
      if (IsAdmin(n)) return true;
      if (m[1] == 0 || m[1] == 1) return OwnsEntrant(n, m[2]);
      return m[1] != 2;
  }
  return false;
}

bool ActsHere(const GameMessageRow& row) {
  switch (row.mode) {
    case M::kAlways: return true;
    case M::kSetup: return g_gameMode == kModeNoSession;
    case M::kOnlineHost: return IsOnlineHost();
  }
  return false;
}

}  // namespace

const GameMessageRow& GameMessageRowOf(int type) { return g_table[size_t(type & 0xFF)]; }

void SetGameMessageHandler(int type, GameMessageHandler handler) {
  if (type < 0 || type >= kFirstRigType) return;
  if (g_table[size_t(type)].size == 0) {
    WriteLogFormat("SetGameMessageHandler : %d is not a game message", type);
    return;
  }
  g_table[size_t(type)].handler = handler;
}

void SetRigMessageHandler(int type, GameMessageHandler handler) {
  if (type < kFirstRigType || type > 255) return;
  g_table[size_t(type)] = handler ? GameMessageRow{uint8_t(kMaxGameMessage), S::kAnyone, M::kAlways, handler}
                                  : GameMessageRow{};
}

void RejectPacket(int n, int code) {
  const int c = FindConnectionById(n);
  if (c < 0) {
    NetLineFormat(true, "Invalid (%d) - could not find connection", code);
    return;
  }
  NetLineFormat(true, "Invalid (%d) - rejecting (%d)", code, n);
  ResetConnection(g_net.connections[c], false);
  g_net.connections[c].lost = 1;
}

bool RelayRefused(int n, const uint8_t* m, int length) {
  const int type = m[0];
  const GameMessageRow& row = g_table[size_t(type)];
  if (row.size == 0) return true;
  // Rig messages carry any size up to a whole message.
  if (type >= kFirstRigType ? length > row.size : length != row.size) return true;
  if (row.sender == S::kHost && n != 0) return true;
  return row.sender == S::kAdmin && !IsAdmin(n);
}

bool FrameMayBeRelayed(int n, const uint8_t* messages, int length) {
  for (int at = 0; at < length; at += 1 + messages[at]) {
    const uint8_t* m = messages + at + 1;
    if (!RelayRefused(n, m, messages[at])) continue;
    RejectPacket(n, m[0]);
    // Only the host says who arrives: a guest that tries is banned.
    if (m[0] == 20 && n != 0) g_sessionCallees.banAndReport(n);
    return false;
  }
  return true;
}

bool HandleGamePacket(Player&, int n, const uint8_t* m, int length) {
  const GameMessageRow& row = g_table[m[0]];
  if (RelayRefused(n, m, length) || !SenderMay(row, n, m)) {
    RejectPacket(n, m[0]);
    return false;
  }
  if (ActsHere(row) && row.handler) row.handler(m, length, n);
  return true;
}

}  // namespace kvz
