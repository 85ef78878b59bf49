// The receive side of a session: every packet of a session connection by its channel (game frames,
// command packets, packets the host forwards, positions by TCP), the host's relay of each guest's
// frames to the other guests, and the guest clock that follows the host's.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/bytes.h"
#include "core/cmdline.h"
#include "core/frame.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/game_messages.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "net/requests.h"
#include "race/race_services.h"

namespace kvz {
namespace {

// A malformed packet ends the connection it came on: the sender is dropped with a message line.
void DropSender(int number, const char* what) {
  const int c = FindConnectionById(number);
  char name[25] = {};
  if (number >= 0 && number < kMaxPlayers) std::memcpy(name, g_net.players[number].driverName, 24);
  if (!name[0] && c >= 0) std::memcpy(name, g_net.connections[c].addressText, 16);
  NetLineFormat(true, "%s^8 : %s - connection closed", name, what);
  if (c < 0) return;
  ResetConnection(g_net.connections[c], false);
  g_net.connections[c].lost = 1;
}

// Sends with the connection's send permission forced on; it comes back unless the send closed it.
void SendForced(int connection, const uint8_t* packet, bool noStore) {
  Connection& c = g_net.connections[connection];
  const uint8_t was = c.sendPermitted;
  c.sendPermitted = 1;
  TCPSend(connection, packet, noStore);
  if (c.socket != platform::kNoSocket) c.sendPermitted = was;
}

void ReceiveTcpPositions(int length, const uint8_t* bytes) {
  if (g_net.hosting || (length != 68 && length != 136 && length != 204)) return;
  for (int at = 0; at < length; at += kPositionBytes) {
    const int16_t age = int16_t(uint16_t(g_targetStep) - GetLe16(bytes + at));
    if (age >= 0 && age < 100) PosPacket(bytes + at, uint32_t(g_targetStep - age - g_joinEffectiveStep), 0, "TCP");
  }
}

// A game frame of Player n that arrived on the connection of Player `via` (itself, or the host that
// forwarded it). Bytes: channel, time stamp, the lag the sender measured for our frames, messages.
void ReceiveFrame(int n, int via, int length, const uint8_t* packet) {
  if (length < 5 || length > kMaxFrameLength || !MessagesChain(packet + 5, length - 5)) {
    DropSender(via, "bad game frame");
    return;
  }
  Player& p = g_net.players[n];
  if (p.leaving) return;
  // A frame with a message its sender may not send is neither kept nor relayed: the sender goes.
  if (g_net.hosting && !FrameMayBeRelayed(n, packet + 5, length - 5)) return;
  // A guest that asks for restarts faster than the guests' own limit allows was modified: it goes.
  if (g_net.hosting && !GuestRequestsWithinLimit(p.connId, g_targetStep, packet + 5, length - 5)) {
    RejectPacket(n, 17);
    return;
  }
  const uint16_t time = GetLe16(packet + 1);
  p.lag = int16_t(uint16_t(g_targetStep) - time);
  if (g_net.hosting) {
    const int inUse = ConnectionsInUse();
    if (p.forwardCount > inUse) {
      p.forwardCount = uint8_t(inUse);
      NetLineFormat(false, "Corrected %d's NumToForward", n);
    }
    for (int i = 0; i < p.forwardCount; ++i) {
      const Connection& c = g_net.connections[i];
      if (c.number == n || c.lost || c.number >= kMaxPlayers || g_net.players[c.number].leaving) continue;
      ForwardToConnection(i, p.connId, length, packet);
    }
  }
  p.echoedLag = int16_t(GetLe16(packet + 3));
  if (g_processedStep == 0 && p.recordsReceived == 0) {
    p.firstFrameTime = time;
    p.recordsReceived = time;
    NetDebugFormat(false, "SET Deduct %d", int(time));
  }
  const int16_t gap = int16_t(uint16_t(time + g_net.frameDelay) - uint16_t(p.recordsReceived));
  if (!g_net.hosting && n == 0) FollowHostClock(p.lag, p.echoedLag);
  StepRingAddRecord(p, packet + 5, length - 5, n);
  for (int i = 1; i < gap; ++i) StepRingAddEmpty(p, n);
}

void HostForward(int n, int length, const uint8_t* packet) {
  if (length < 2) {
    DropSender(n, "bad forwarded packet");
    return;
  }
  const int targetId = packet[1];
  const int index = FindGuestIndexByConnId(targetId);
  int connection = -1;
  const Player* target = nullptr;
  if (index > 0) {
    connection = FindClient(index, "FORWARD");
    if (connection < 0) return;
    target = &g_net.players[index];
  } else if (g_net.joinState == JS_NONE) {
    NetLineFormat(true, "No guest with ConnId %d", targetId);
    return;
  } else {
    connection = ConnectionsInUse() - 1;
    target = &g_net.players[0];
  }
  // A guest addresses another computer only to start its ring of the sender at the right step: an
  // empty frame. Anything else would reach one computer and not the others, out of lock step.
  if (length - 2 != 5 || (packet[2] & 0x7F) != kChannelFrame) {
    DropSender(n, "forwarded packet refused");
    return;
  }
  if (target->leaving) {
    const uint8_t bye[4] = {25, uint8_t(targetId), 0, 0};
    const int sender = FindClient(n, "REMIND");
    if (sender >= 0) SendCommandPacket(sender, bye, 4);
    NetDebugFormat(false, "Sent client leave packet again");
    return;
  }
  if (connection < 0 || connection >= ConnectionsInUse()) return;
  if (g_net.connections[connection].lost) {
    NetDebugFormat(false, "Won't forward to guest with fatal error");
    return;
  }
  g_net.players[n].forwardCount = uint8_t(ConnectionsInUse());
  ForwardToConnection(connection, g_net.players[n].connId, length - 2, packet + 2);
}

void ReceiveOnChannel(int n, int via, int length, const uint8_t* packet, bool forwarded);

void GuestForwarded(int via, int length, const uint8_t* packet) {
  if (length < 3) {
    DropSender(via, "bad forwarded packet");
    return;
  }
  const Player* from = FindPlayerByConnId(packet[1]);
  if (!from) {
    NetLine("Packet for unknown connection", true);
    return;
  }
  const int n = int(from - g_net.players);
  if (g_processedStep == 0) NetDebugFormat(false, "Got forwarded packet from %d", n);
  ReceiveOnChannel(n, via, length - 2, packet + 2, true);
}

void ReceiveOnChannel(int n, int via, int length, const uint8_t* packet, bool forwarded) {
  const int channel = packet[0] & 0x7F;
  if (!forwarded && channel == kChannelForward) {
    if (g_net.hosting)
      HostForward(n, length, packet);
    else
      GuestForwarded(via, length, packet);
    return;
  }
  if (!forwarded && channel == kChannelPositions) {
    ReceiveTcpPositions(length - 1, packet + 1);
    return;
  }
  if (channel == kChannelCommand) {
    HandleCommandPacket(n, length - 1, packet + 1);
    return;
  }
  if (channel != kChannelFrame) {
    NetLine("Unknown packet type", true);
    return;
  }
  ReceiveFrame(n, via, length, packet);
}

}  // namespace

void ReceiveGameData(int n, int length, const uint8_t* packet) {
  const int count = PlayerCount();
  if (n == count) {
    HandleNewGuestPacket(length - 1, packet + 1);
    return;
  }
  if (n < 0 || n > count) {
    NetLine("Player number out of bounds", true);
    return;
  }
  ReceiveOnChannel(n, n, length, packet, false);
}

void ForwardToConnection(int connection, int connId, int length, const uint8_t* bytes) {
  if (length < 1 || length > 253 || connection < 0 || connection >= kConnectionSlots) return;
  uint8_t packet[256];
  packet[0] = uint8_t(length + 2);
  packet[1] = kChannelForward;
  packet[2] = uint8_t(connId);
  std::memcpy(packet + 3, bytes, size_t(length));
  SendForced(connection, packet, bytes[0] == kChannelPositions);
}

void SendViaHost(int connId, const uint8_t* lengthPrefixed) {
  if (ConnectionsInUse() < 1) return;
  const int length = lengthPrefixed[0];
  if (length + 2 > 255) return;
  uint8_t packet[256];
  packet[0] = uint8_t(length + 2);
  packet[1] = kChannelForward;
  packet[2] = uint8_t(connId);
  std::memcpy(packet + 3, lengthPrefixed + 1, size_t(length));
  TCPSend(0, packet, false);
}

// ---- The guest clock.

bool CountClockAdjustment() {
  ClockFollow& s = g_net.clock;
  if (s.adjustments < 4) {
    s.lastAdjustTime = g_totalTime;
    ++s.adjustments;
    return false;
  }
  return true;
}

void PushClockTrend(int direction) {
  int8_t* t = g_net.clock.trend;
  t[0] = t[1];
  t[1] = t[2];
  t[2] = t[3];
  t[3] = int8_t(direction);
  if (t[0] == -1 && t[1] == -1 && t[2] == -1 && t[3] == -1) {
    g_clockDrift = std::min(g_clockDrift + 1, 50);
    t[3] = 0;
  } else if (t[0] == 1 && t[1] == 1 && t[2] == 1 && t[3] == 1) {
    g_clockDrift = std::max(g_clockDrift - 1, -50);
    t[3] = 0;
  }
}

namespace {

// Five samples of one kind: the largest dropped (the first of equal ones), the mean of the other four.
int MeanOfFour(const int16_t* samples) {
  int largest = 0;
  for (int i = 1; i < 5; ++i)
    if (samples[i] > samples[largest]) largest = i;
  int sum = 0;
  for (int i = 0; i < 5; ++i)
    if (i != largest) sum += samples[i];
  return sum >> 2;
}

// A completed set of early (sign +1: speed up) or late (-1: slow down) samples.
void ApplySamples(int16_t* samples, int16_t& count, int sign) {
  ClockFollow& s = g_net.clock;
  const int average = MeanOfFour(samples);
  s.frames = 20;
  const int before = g_clockDrift;
  const uint32_t since = g_totalTime - s.lastAdjustTime;
  if (since > 0 && CountClockAdjustment()) {
    const int change = int(std::lround(double(average) * 2500.0 / double(since)));
    g_clockDrift = std::clamp(g_clockDrift + sign * change, -50, 50);
  }
  PushClockTrend(g_clockDrift == before ? -sign : 0);
  s.lastAdjustTime = g_totalTime;
  if (sign > 0) {
    g_sessionStartTime = g_sessionStartTime > uint32_t(average) ? g_sessionStartTime - uint32_t(average) : 0;
    NetDebugFormat(false, "TCP ER : InitTime -= %d", average);
  } else {
    g_sessionStartTime += uint32_t(average);
    NetDebugFormat(false, "TCP ES : InitTime += %d", average);
  }
  count = 0;
}

}  // namespace

void FollowHostClock(int16_t hostLag, int16_t echoedLag) {
  ClockFollow& s = g_net.clock;
  if (s.frames >= 20) {
    if (++s.frames > 23) {
      s.frames = 0;
      s.minHostLag = s.minEchoedLag = 32767;
      s.earlyCount = s.lateCount = 0;
    }
    return;
  }
  const int before = g_clockDrift;
  if (hostLag < 0) {
    s.early[s.earlyCount++] = int16_t(-10 * std::max<int>(hostLag, -3000));
    if (s.earlyCount == 5) ApplySamples(s.early, s.earlyCount, 1);
  } else if (echoedLag < 0) {
    s.late[s.lateCount++] = int16_t(-10 * std::max<int>(echoedLag, -3000));
    if (s.lateCount == 5) ApplySamples(s.late, s.lateCount, -1);
  } else {
    s.minHostLag = std::min<int32_t>(s.minHostLag, hostLag);
    s.minEchoedLag = std::min<int32_t>(s.minEchoedLag, echoedLag);
    if (++s.frames == 20) {
      const int d = (s.minHostLag - s.minEchoedLag) * 5;
      if (d >= 4) {
        const int step = std::min(d / 4, 2);
        g_sessionStartTime += uint32_t(step);
        NetDebugFormat(false, "TCP AV : InitTime += %d", step);
        PushClockTrend(1);
      } else if (d <= -4) {
        const int step = std::max(d / 4, -2);
        g_sessionStartTime += uint32_t(int32_t(step));
        NetDebugFormat(false, "TCP AV : InitTime -= %d", -step);
        PushClockTrend(-1);
      } else {
        PushClockTrend(0);
      }
    }
  }
  if (g_networkDebug && g_clockDrift != before) NetDebugFormat(false, "MP time speed adjust %.1f", g_clockDrift * 0.2);
}

}  // namespace kvz
