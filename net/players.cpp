// The player table and its step rings: storing each computer's records, taking them at their step,
// the overflow kick, the session reset and the lookups by connection id.
#include "net/players.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/frame.h"
#include "core/profile.h"
#include "core/log.h"
#include "core/textutil.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/net_messages.h"
#include "net/sync_checks.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/message.h"

namespace kvz {
namespace {

void Advance(uint32_t& position) { position = (position + 1) & (kRingBytes - 1); }

// Stores one byte; false when the ring is full (the write position met the read position).
bool Store(Player& p, uint8_t byte) {
  p.ring[p.writePosition] = byte;
  Advance(p.writePosition);
  return p.writePosition != p.readPosition;
}

}  // namespace

int PlayerCount() { return g_netSession.connectionCount; }

namespace {

// The driver name of a Player, for the message lines of its chat.
const char* ChatName(int n) {
  static char name[25];
  std::memset(name, 0, sizeof name);
  if (n >= 0 && n < PlayerCount()) std::memcpy(name, g_net.players[n].driverName, 24);
  return name;
}

}  // namespace

void SetPlayerCount(int count) {
  g_netSession.connectionCount = count;
  g_messagePlayerCount = count;
  g_messagePlayerName = ChatName;
}

int StepRingFree(const Player& p) { return int((p.readPosition - p.writePosition - 1) & (kRingBytes - 1)); }

void StepRingAddEmpty(Player& p, int n) {
  if (p.recordsReceived < uint32_t(g_processedStep)) {
    ++p.recordsReceived;
    return;
  }
  if (!Store(p, 0)) {
    OverflowKick("BLANK", n);
    return;
  }
  ++p.recordsReceived;
}

void StepRingAddRecord(Player& p, const uint8_t* bytes, int length, int n) {
  if (length <= 0) {
    StepRingAddEmpty(p, n);
    return;
  }
  if (p.recordsReceived < uint32_t(g_processedStep)) {
    ++p.recordsReceived;
    return;
  }
  if (!Store(p, uint8_t(length))) {
    OverflowKick("SIZE", n);
    return;
  }
  for (int i = 0; i < length; ++i)
    if (!Store(p, bytes[i])) {
      OverflowKick("STORE", n);
      return;
    }
  ++p.recordsReceived;
}

bool MessagesChain(const uint8_t* bytes, int length) {
  for (int at = 0; at < length;) {
    const int m = bytes[at];
    if (m < 1 || m > kMaxGameMessage || at + 1 + m > length) return false;
    at += 1 + m;
  }
  return true;
}

bool DispatchStepMessages(Player& p, int n, int length, const uint8_t* bytes) {
  if (!MessagesChain(bytes, length)) {
    WriteLogFormat("DispatchStepMessages : record of %d bytes from %d refused", length, n);
    return false;
  }
  // Nothing more of a record is taken from a sender once one of its messages was refused.
  for (int at = 0; at < length;) {
    const int m = bytes[at];
    if (!HandleGamePacket(p, n, bytes + at + 1, m)) break;
    at += 1 + m;
  }
  return true;
}

void TakeStepMessages(Player& p, int n) {
  const int length = p.ring[p.readPosition];
  Advance(p.readPosition);
  uint8_t record[256];
  for (int i = 0; i < length; ++i) {
    record[i] = p.ring[p.readPosition];
    Advance(p.readPosition);
  }
  if (length == 0) return;
  MprStashStepMessages(n, record, length);
  DispatchStepMessages(p, n, length, record);
}

void OverflowKick(const char* reason, int n) {
  char name[25] = {};
  if (n >= 0 && n < kMaxPlayers) std::memcpy(name, g_net.players[n].driverName, 24);
  NetLineFormat(true, "%s : OVERFLOW - %s", name, reason);
  const int c = FindConnectionById(n);
  if (c < 0) return;
  ResetConnection(g_net.connections[c], false);
  g_net.connections[c].lost = 1;
}

namespace {

// The session state that every new session starts from, alone or online.
void ClearSession(int count, int own) {
  CancelAllVotes();
  for (Player& p : g_net.players) p = Player{};
  std::memset(g_net.playerOrder, 0, sizeof g_net.playerOrder);
  // Stale recent ids would only delay their reuse: a new session starts with none.
  std::memset(g_net.recentIds, 0, sizeof g_net.recentIds);
  g_targetStep = g_processedStep = g_joinEffectiveStep = 0;
  g_lagCounter = 0;
  ResetSyncState();
  g_net.lastSentTime = 0;
  g_net.frameCounter = 0;
  g_net.frameDelay = 0;
  g_net.fill = kFrameHeaderBytes;
  g_net.frameDueStep = 0;
  g_net.clock = ClockFollow{};
  g_net.endRequested = g_net.connectionLoss = g_net.sessionOver = 0;
  g_net.hostMaxCars = g_net.hostMaxGuests = 0;
  g_net.messages = SessionMessagesState{};
  g_netSession.guestConnecting = 0;
  SetPlayerCount(count);
  g_netSession.ownConnection = own;
  g_net.players[0].admin = 1;
}

}  // namespace

void ResetSession(int count, int own) {
  ClearSession(count, own);
  g_sessionStartTime = g_totalTime;
  g_gameMode = kModeNoSession;
}

void ResetSessionAsHost() {
  ResetSession(1, 0);
  std::memcpy(g_net.players[0].driverName, g_plyName, 24);
  std::memcpy(g_net.players[0].plate, g_numberPlate, 8);
}

// Alone: the race's reset of the message loop at the start of a session; the game mode stays.
void ResetSessionMessages() { ClearSession(1, 0); }

namespace {

std::string SortKey(const Player& p) {
  char name[25] = {};
  std::memcpy(name, p.driverName, 24);
  return StripColourCodes(name, 32);
}

// Letters compared without regard to case; -1, 0 or 1.
int ComparePlayerNames(const std::string& a, const std::string& b) {
  for (size_t i = 0;; ++i) {
    const int x = i < a.size() ? std::tolower(static_cast<unsigned char>(a[i])) : -1;
    const int y = i < b.size() ? std::tolower(static_cast<unsigned char>(b[i])) : -1;
    if (x != y) return x < y ? -1 : 1;
    if (x < 0) return 0;
  }
}

}  // namespace

int SortPlayersByName() {
  const int count = PlayerCount();
  std::string keys[kMaxPlayers];
  for (int n = 1; n < count; ++n) keys[n] = SortKey(g_net.players[n]);
  // Insertion sort: a name equal to one already placed goes after it.
  for (int n = 1, placed = 0; n < count; ++n, ++placed) {
    int at = placed;
    while (at > 0 && ComparePlayerNames(keys[g_net.playerOrder[at - 1]], keys[n]) > 0) {
      g_net.playerOrder[at] = g_net.playerOrder[at - 1];
      --at;
    }
    g_net.playerOrder[at] = uint8_t(n);
  }
  return count;
}

int FindGuestIndexByConnId(int id) {
  const int count = PlayerCount();
  for (int n = 1; n < count; ++n)
    if (g_net.players[n].connId == id) return n;
  return 0;
}

Player* FindGuestByConnId(int id) {
  const int n = FindGuestIndexByConnId(id);
  return n > 0 ? &g_net.players[n] : nullptr;
}

Player* FindPlayerByConnId(int id) {
  const int count = PlayerCount();
  for (int n = 0; n < count; ++n)
    if (g_net.players[n].connId == id) return &g_net.players[n];
  return nullptr;
}

void RememberId(int id) {
  std::memmove(g_net.recentIds + 1, g_net.recentIds, kRecentIds - 1);
  g_net.recentIds[0] = uint8_t(id);
}

int AllocateId() {
  const int count = PlayerCount();
  for (int id = 1; id < 256; ++id) {
    bool taken = false;
    if (g_raceState)
      for (int i = 0; i < g_raceState->entrantCount && !taken; ++i) taken = g_raceState->entrants[i].driver.entrantId == id;
    for (int n = 0; n < count && !taken; ++n) taken = g_net.players[n].connId == id;
    for (int i = 0; i < kRecentIds && !taken; ++i) taken = g_net.recentIds[i] == id;
    if (taken) continue;
    RememberId(id);
    return id;
  }
  return 0;
}

// ---- What the race reads of the table.

int OwnConnection() { return g_netSession.ownConnection; }
int ConnectedComputerCount() { return g_netSession.connectionCount; }

int ConnectionOfParticipant(int connId) {
  const int count = PlayerCount();
  for (int n = 0; n < count; ++n)
    if (g_net.players[n].connId == connId) return n;
  return -1;
}

const char* PlayerDriverName(int connection) {
  static char name[33];
  std::memset(name, 0, sizeof name);
  if (connection < 0 || connection >= kMaxPlayers) return name;
  // Alone, the own record is the local driver as the options have it now.
  if (!g_netSession.multiplayer && connection == OwnConnection()) {
    std::strncpy(name, g_plyName, 24);
    std::memcpy(name + 24, g_numberPlate, 8);
    return name;
  }
  const Player& p = g_net.players[connection];
  std::memcpy(name, p.driverName, 24);
  std::memcpy(name + 24, p.plate, 8);
  return name;
}

uint32_t PlayerUserId(int connection) {
  return connection >= 0 && connection < kMaxPlayers ? g_net.players[connection].masterUserId : 0;
}

const char* PlayerUserName(int connection) {
  static char name[24];
  std::memset(name, 0, sizeof name);
  if (connection >= 0 && connection < kMaxPlayers)
    std::memcpy(name, g_net.players[connection].userName, sizeof name - 1);
  return name;
}

int PlayerVote(int connection) {
  return connection >= 0 && connection < kMaxPlayers ? g_net.players[connection].gameVote : 0;
}

void SetPlayerVote(int connection, int vote) {
  if (connection >= 0 && connection < kMaxPlayers) g_net.players[connection].gameVote = uint8_t(vote);
}

void ClearPlayerRaceBytes(int connection) { SetPlayerVote(connection, 0); }

void CancelAllVotes() {
  // A vote that has passed is still called off while its outcome counts down.
  bool active = g_pendingOutcome != 0;
  g_pendingOutcome = 0;
  g_outcomeDelay = 0;
  for (Player& p : g_net.players) {
    active = active || p.gameVote != 0;
    p.gameVote = 0;
  }
  // Outside programs saw the votes cast: they hear that the votes are gone.
  if (active && IsZiZuvOpen()) SendZiZuvTiny(0, 5);
}

}  // namespace kvz
