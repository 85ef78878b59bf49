// The outgoing game frame: messages queued by any part of the program, flushed once per step to the
// host or to every guest and stored as this computer's own step record; the session clock and the
// per-frame multiplayer service.
//
// Alone, the same road without sending: the frame is stored in the own ring, and the next message
// step executes every record stored since the last one, in order (a computer alone has no peer whose
// step it must meet, and the race relies on a flushed message acting at the very next step).
#include "net/game_frame.h"

#include <cstring>

#include "core/cmdline.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/services.h"
#include "core/uitext.h"
#include "net/connections.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "net/receive_delay.h"
#include "race/race_services.h"

namespace kvz {

NetSessionState g_netSession;
uint32_t g_sessionStartTime = 0;
int32_t g_targetStep = 0;
int32_t g_processedStep = 0;
int32_t g_joinEffectiveStep = 0;
int32_t g_stepLead = 0;
int32_t g_lagCounter = 0;

bool IsOnlineHost() { return g_netSession.multiplayer && g_net.hosting && !g_netSession.mprPlayback; }
bool IsOnlineHosting() { return IsOnlineHost(); }

void UpdateSessionClock() {
  const int32_t elapsed = int32_t(g_totalTime - g_sessionStartTime);
  g_targetStep = elapsed > 0 ? elapsed / 10 : 0;
}

bool QueueGameMessage(const void* data, int length) {
  if (!data || length < 1 || length > kMaxGameMessage) {
    WriteLogFormat("QueueGameMessage : refused message of %d bytes", length);
    return false;
  }
  if (g_netSession.mprPlayback) return true;
  if (g_net.fill + length + 1 > kMaxFrameLength + 1) {
    NetDebugFormat(true, "Emergency send");
    FlushGameMessages(0);
  }
  if (g_net.fill == kFrameHeaderBytes) g_net.frameDueStep = g_targetStep;
  g_net.frame[g_net.fill] = uint8_t(length);
  std::memcpy(g_net.frame + g_net.fill + 1, data, size_t(length));
  g_net.fill += length + 1;
  return true;
}

bool IsSendBufferLow(int length) {
  const Player& own = g_net.players[OwnConnection()];
  return StepRingFree(own) - (g_net.fill + length + 1) < 2048;
}

int QueueGameMessageChecked(const void* data, int length) {
  if (g_netSession.mprPlayback) return 0;
  if (IsSendBufferLow(length)) {
    NetLine(Tx("3h_waitbuff"), true);
    return 0;
  }
  return QueueGameMessage(data, length) ? 1 : 0;
}

// A fuller frame goes out first, so a message always finds room in the frame; the own ring must keep
// room for what the other computers may still send.
bool OutgoingRoomFor(int bytes) { return !IsSendBufferLow(bytes); }

namespace {

void SendFrame() {
  uint8_t* frame = g_net.frame;
  if (g_net.hosting) RunGuestChecks();
  frame[0] = uint8_t(g_net.fill - 1);
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i) {
    Connection& c = g_net.connections[i];
    if (!c.sendPermitted) continue;
    if (c.number >= kMaxPlayers) continue;
    const Player& p = g_net.players[c.number];
    if (p.leaving) {
      NetDebugFormat(false, "Won't send to leaving guest");
      continue;
    }
    if (c.lost) {
      NetDebugFormat(false, "Won't send to guest with fatal error");
      continue;
    }
    frame[4] = uint8_t(uint16_t(p.lag));
    frame[5] = uint8_t(uint16_t(p.lag) >> 8);
    TCPSend(i, frame, false);
  }
}

}  // namespace

void FlushGameMessages(int flag) {
  uint8_t* frame = g_net.frame;
  const uint16_t stamp = uint16_t(g_targetStep);
  frame[1] = kChannelFrame;
  frame[2] = uint8_t(stamp);
  frame[3] = uint8_t(stamp >> 8);
  g_net.lastSentTime = uint32_t(g_targetStep);
  const bool online = g_netSession.multiplayer != 0;
  if (online && ConnectionsInUse() >= 1 && !g_net.endRequested && !g_net.connectionLoss)
    SendFrame();
  else
    frame[0] = uint8_t(g_net.fill - 1);

  const int own = OwnConnection();
  Player& p = g_net.players[own];
  const int messages = g_net.fill - kFrameHeaderBytes;
  if (online) {
    StepRingAddRecord(p, frame + kFrameHeaderBytes, messages, own);
    ++g_net.frameCounter;
    while (g_net.frameCounter < uint32_t(g_targetStep + g_net.frameDelay)) {
      StepRingAddEmpty(p, own);
      ++g_net.frameCounter;
    }
  } else if (messages > 0) {
    // Alone no record is ever late: the ring's count never stays behind the step.
    if (p.recordsReceived < uint32_t(g_processedStep)) p.recordsReceived = uint32_t(g_processedStep);
    StepRingAddRecord(p, frame + kFrameHeaderBytes, messages, own);
    g_net.frameCounter = p.recordsReceived;
  }
  g_net.fill = kFrameHeaderBytes;

  if (!online || g_netSession.mprPlayback) return;
  if (g_net.hosting) ServiceConnectionLoss(flag);
  if (!g_net.endRequested && !g_net.connectionLoss) ServiceSkinDownloads();
}

void FlushDueGameMessages(int32_t targetStep) {
  if (g_net.fill > kFrameHeaderBytes && g_net.frameDueStep < targetStep) FlushGameMessages(0);
}

void UpdateMultiplayer(int force) {
  GatherSends();
  PollConnections(nullptr, SessionReceiver());
  ReleaseHeldPackets();
  if (g_net.hosting) ServiceVoteTimer(g_frameTime);
  if (g_net.frameCounter < uint32_t(g_targetStep) || force) FlushGameMessages(1);
  if (g_net.hosting) {
    PollMasterLink();
  } else {
    CheckLostHost();
    if (g_net.endRequested && !g_net.sessionOver) {
      for (int n = PlayerCount() - 1; n >= 0; --n) RemoveConn(n);
      g_netSession.ownConnection = 0;
      g_netSession.linkLost = 1;
      g_net.sessionOver = 1;
    }
  }
  PollGameUdp();
  SendGathered();
}

}  // namespace kvz
