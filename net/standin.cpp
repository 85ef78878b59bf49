// Least multiplayer services until the network layer lands: never online. The game-message queue is
// the real single-player road: the outgoing frame loops back to this computer and the next message
// step executes its messages in order, as every computer of an online session would.
#include <array>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/services.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "platform/clock.h"

namespace kvz {
void LoadBans() {}
void InitDownloadLocks() {}
void InitNetworkLock() {}
void ReadUpdateConfig() {}
void FreeHostList() {}
bool IsOnlineHost() { return false; }
void RemoveAllConnections() {}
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

NetSessionState g_netSession;
uint32_t g_sessionStartTime = 0;
int32_t g_targetStep = 0;
int32_t g_processedStep = 0;
int32_t g_joinEffectiveStep = 0;
int32_t g_stepLead = 0;
int32_t g_lagCounter = 0;

namespace {
constexpr int kMaxPlayers = 48;
uint8_t g_playerVotes[kMaxPlayers] = {};

std::array<GameMessageHandler, 256> g_handlers = {};
uint8_t g_outFrame[kGameFrameBytes];
int g_outLength = 0;
int32_t g_outDueStep = 0;
// Frames sent and not yet executed: each message with its length byte in front.
std::vector<uint8_t> g_received;

void SetVote(int vote) {
  const int own = OwnConnection();
  if (own >= 0 && own < kMaxPlayers) g_playerVotes[own] = uint8_t(vote);
}
}  // namespace

void UpdateSessionClock() {
  const int32_t elapsed = int32_t(g_totalTime - g_sessionStartTime);
  g_targetStep = elapsed > 0 ? elapsed / 10 : 0;
}

int OwnConnection() { return g_netSession.ownConnection; }
int ConnectedComputerCount() { return g_netSession.connectionCount; }

const char* PlayerDriverName(int connection) {
  static char name[33];
  std::memset(name, 0, sizeof name);
  if (connection != OwnConnection()) return name;
  std::strncpy(name, g_plyName, 24);
  std::memcpy(name + 24, g_numberPlate, 8);
  return name;
}

int PlayerVote(int connection) {
  return connection >= 0 && connection < kMaxPlayers ? g_playerVotes[connection] : 0;
}

bool IsOnlineHosting() { return false; }

void SetGameMessageHandler(int type, GameMessageHandler handler) {
  if (type >= 0 && type < 256) g_handlers[size_t(type)] = handler;
}

bool QueueGameMessage(const void* data, int length) {
  if (!data || length < 1 || length > kGameFrameBytes - 1) {
    WriteLogFormat("QueueGameMessage : refused message of %d bytes", length);
    return false;
  }
  if (g_netSession.mprPlayback) return true;
  if (g_outLength + 1 + length > kGameFrameBytes) FlushGameMessages(0);
  if (g_outLength == 0) g_outDueStep = g_targetStep;
  g_outFrame[g_outLength++] = uint8_t(length);
  std::memcpy(g_outFrame + g_outLength, data, size_t(length));
  g_outLength += length;
  return true;
}

// Alone, this computer is the host: a command to the host or to all is handled here.
void SendCommandToHost(const void*, int) {}
void SendCommandPacket(int, const void*, int) {}
void SendCommandToAll(const void*, int) {}
int FindClient(int connection, const char*) { return connection == OwnConnection() ? 0 : -1; }
void ApplyPlayerAction(int, int) {}

void FlushGameMessages(int) {
  if (g_outLength == 0) return;
  g_received.insert(g_received.end(), g_outFrame, g_outFrame + g_outLength);
  g_outLength = 0;
}

void FlushDueGameMessages(int32_t targetStep) {
  if (g_outLength > 0 && g_outDueStep < targetStep) FlushGameMessages(0);
}

void MultiplayerStep() {
  // Handlers may queue further messages; those go out with a later frame.
  std::vector<uint8_t> frames;
  frames.swap(g_received);
  for (size_t at = 0; at < frames.size();) {
    const int length = frames[at];
    const uint8_t* message = frames.data() + at + 1;
    at += size_t(length) + 1;
    GameMessageHandler handler = g_handlers[message[0]];
    if (handler)
      handler(message, length, OwnConnection());
    else
      WriteLogFormat("HandleGamePacket : no handler for type %d", int(message[0]));
  }
  ++g_processedStep;
}

void ResetSessionMessages() {
  g_outLength = 0;
  g_received.clear();
  g_targetStep = g_processedStep = g_joinEffectiveStep = 0;
  g_lagCounter = 0;
  std::memset(g_playerVotes, 0, sizeof g_playerVotes);
}

void UpdateMultiplayer(int) {}
bool AllConnectionsAhead() { return true; }
void SendAverageLag() {}
void CheckConnectionLag() {}
void SendPositionPacket() {}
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
void RequestStartRace() { SetVote(2); }
void RequestQualify() { SetVote(3); }
void RequestRestart() { SetVote(2); }
void LeaveHost() {}
void CancelAllVotes() { std::memset(g_playerVotes, 0, sizeof g_playerVotes); }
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
void SetPlayerVote(int connection, int vote) {
  if (connection >= 0 && connection < kMaxPlayers) g_playerVotes[connection] = uint8_t(vote);
}
void ClearPlayerRaceBytes(int connection) { SetPlayerVote(connection, 0); }
void JoinKickBanVote() { AddInfoMessage("No vote in progress"); }
bool KickVoteRunning() { return false; }
void CancelKickVote() {}
void SendPlayerFlagsIfChanged(RaceEntry&) {}
uint32_t CarCheckValue(const char*) { return 0; }
// A fuller frame is sent first, so a message of a frame's size always finds room.
bool OutgoingRoomFor(int bytes) { return bytes < kGameFrameBytes; }
bool IsHostOnMaster() { return false; }
void ReportPlayerToMaster(int, int) {}
}  // namespace kvz
