// Sending on connections (the emergency store and the frame's gathered sends) and the game UDP path:
// guests' position packets to the host, the host's relay of them to the other guests.
#include <cstring>

#include "core/cmdline.h"
#include "core/frame.h"
#include "core/log.h"
#include "net/connections.h"
#include "net/net_messages.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"

namespace kvz {
namespace {

// A gathered batch larger than this goes to the socket at once.
constexpr size_t kBatchBytes = 32 * 1024;
// Datagrams the host reads in one frame at most, so that a flood cannot hold the frame.
constexpr int kMaxDatagramsPerFrame = 4 * kMaxPlayers * kRelayEntries;

void Append(Connection& c, const uint8_t* packet, int size) {
  c.out.insert(c.out.end(), packet, packet + size);
  ++c.outPackets;
}

// Drops the packets that went out whole from the front of the waiting bytes.
void DropSentPackets(Connection& c) {
  size_t at = 0;
  int packets = 0;
  while (packets < c.outPackets && at + c.out[at] + 1 <= size_t(c.outSent)) {
    at += size_t(c.out[at]) + 1;
    ++packets;
  }
  if (packets == c.outPackets) {
    c.out.clear();
    c.outSent = c.outPackets = 0;
    return;
  }
  c.out.erase(c.out.begin(), c.out.begin() + long(at));
  c.outSent -= int(at);
  c.outPackets -= packets;
}

// Gives the waiting bytes to the socket in one call; the send's result.
int PushOut(Connection& c) {
  const int r = platform::SendBytes(c.socket, c.out.data() + c.outSent, int(c.out.size()) - c.outSent);
  if (r > 0) {
    c.bytesOut += uint64_t(r);
    c.outSent += r;
    DropSentPackets(c);
  }
  return r;
}

void Drop(Connection& c) {
  ResetConnection(c, false);
  c.lost = 1;
}

int Send(Connection& c, const uint8_t* packet, bool noStore, bool gather) {
  if (!c.sendPermitted || c.socket == platform::kNoSocket) return 0;
  const int size = packet[0] + 1;
  if (c.stored) {
    const int r = PushOut(c);
    if (!c.out.empty()) {
      // The store goes first: the new packet waits behind it.
      bool fatal = false;
      if (!noStore) {
        fatal = c.outPackets >= kStoreLimit;
        Append(c, packet, size);
      }
      if (r < 0 && ReportSocketError(r, &c.lastError, false, "TCP ERROR :")) fatal = true;
      if (fatal) Drop(c);
      return 0;
    }
    c.stored = 0;
    NetLine("TCP : Cleared emergency store", false);
  }
  // Gathered for the end of the frame; a droppable packet joins the batch too, which keeps the order.
  if (gather || !c.out.empty()) {
    Append(c, packet, size);
    if (c.out.size() >= kBatchBytes || !gather) {
      const int r = PushOut(c);
      if (!c.out.empty()) {
        c.stored = 1;
        if ((r < 0 && ReportSocketError(r, &c.lastError, false, "TCP ERROR :")) || c.outPackets > kStoreLimit) {
          Drop(c);
          return 0;
        }
      }
    }
    return size;
  }
  const int r = platform::SendBytes(c.socket, packet, size);
  if (r > 0) c.bytesOut += uint64_t(r);
  if (r == size) return r;
  if (r > 0) {
    // The rest of a packet must follow whatever happens: the stream would be broken otherwise.
    Append(c, packet, size);
    c.outSent = r;
    c.stored = 1;
    return r;
  }
  if (!noStore) {
    Append(c, packet, size);
    c.stored = 1;
  }
  if (ReportSocketError(r, &c.lastError, false, "TCP ERROR :")) Drop(c);
  return 0;
}

bool ValidIndex(int n) { return n >= 0 && n < kConnectionSlots; }

int SendFramed(int n, uint8_t channel, const void* body, int size) {
  if (!ValidIndex(n) || size < 0 || size > 254) return 0;
  uint8_t packet[256];
  packet[0] = uint8_t(size + 1);
  packet[1] = channel;
  std::memcpy(packet + 2, body, size_t(size));
  return TCPSend(n, packet, false);
}

}  // namespace

int TCPSend(int n, const uint8_t* packet, bool noStore) {
  if (!ValidIndex(n)) return 0;
  return Send(g_net.connections[n], packet, noStore, g_net.batching != 0);
}

void GatherSends() { g_net.batching = 1; }

bool SendWaiting(int n) {
  Connection& c = g_net.connections[n];
  if (c.out.empty() || c.socket == platform::kNoSocket) return true;
  const bool wasStored = c.stored;
  const int r = PushOut(c);
  if (c.out.empty()) {
    c.stored = 0;
    if (wasStored) NetLine("TCP : Cleared emergency store", false);
    return true;
  }
  // What did not go is now the emergency store.
  c.stored = 1;
  bool fatal = c.outPackets > kStoreLimit;
  if (r < 0 && ReportSocketError(r, &c.lastError, false, "TCP ERROR :")) fatal = true;
  if (fatal) Drop(c);
  return !fatal;
}

void SendGathered() {
  g_net.batching = 0;
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i) SendWaiting(i);
}

void SendCommandPacket(int n, const void* body, int size) {
  if (n == -1) return;
  if (size > 254) {
    WriteLogFormat("SendCommandPacket : refused packet of %d bytes", size);
    return;
  }
  SendFramed(n, kChannelCommand, body, size);
}

int SendRelayPacket(int n, const void* body, int size) { return SendFramed(n, kChannelPositions, body, size); }

int SendPacketTo(int n, const void* body, int size) {
  if (!ValidIndex(n) || size < 1 || size > 255) return 0;
  uint8_t packet[256];
  packet[0] = uint8_t(size);
  std::memcpy(packet + 1, body, size_t(size));
  return TCPSend(n, packet, false);
}

int SendToHost(const void* body, int size) {
  if (size < 1 || size > 255) return 0;
  // Called by a connect thread on the record it has just filled: never gathered.
  Connection& c = g_net.connections[0];
  uint8_t packet[256];
  packet[0] = uint8_t(size);
  std::memcpy(packet + 1, body, size_t(size));
  c.sendPermitted = 1;
  Send(c, packet, false, false);
  if (!c.sendPermitted) return 0;
  c.sendPermitted = 0;
  return 1;
}

int SendNetPacket(Connection& c, const void* body, int size) {
  if (!c.sendPermitted || size < 1 || size > 255) return 0;
  uint8_t packet[256];
  packet[0] = uint8_t(size);
  std::memcpy(packet + 1, body, size_t(size));
  const int r = platform::SendBytes(c.socket, packet, size + 1);
  if (r == size + 1) {
    c.bytesOut += uint64_t(r);
    return r;
  }
  // No store here: a packet cut short would break the stream, so a short send ends it as a failure does.
  ReportSocketError(r < 0 ? r : -1, nullptr, false, "NET ERROR :");
  Drop(c);
  return 0;
}

// ---- UDP.

void UDPSendTo(Connection& c, int tag, const void* data, int size) {
  const int r = platform::SendDatagramTo(g_net.udpSocket, c.udpPeer, data, size);
  if (r >= 1 || size == 0) {
    if (r > 0) c.udpOut += uint64_t(r);
    return;
  }
  if (!g_networkDebug) return;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "UDP ERROR (%d) :", tag);
  const int suppression = g_messageSuppression;
  g_messageSuppression = 0;
  ReportSocketError(r, nullptr, true, prefix);
  g_messageSuppression = suppression;
}

void SendUdpToHost(const void* data, int size) {
  platform::SendDatagram(g_net.udpSocket, data, size);
  g_net.lastUdpSend = g_totalTime;
}

namespace {

uint16_t Stamp(const uint8_t* packet) { return uint16_t(packet[0] | packet[1] << 8); }

// A guest whose NAT gave its datagrams a new port is found by the entrant id in its packet. Its relay
// moves to the new port only once the port on record has been quiet for longer than a guest's
// keep-alive interval: a datagram forged from another port cannot take a live guest's relay.
constexpr uint32_t kPortMoveQuietMs = 4000;

int FindUdpSender(const uint8_t* packet, const platform::NetAddress& from) {
  const int guests = GuestCount();
  for (int i = 0; i < guests; ++i)
    if (g_net.connections[i].udpPeer == from) return i;
  for (int i = 0; i < guests; ++i) {
    Connection& c = g_net.connections[i];
    if (c.udpPeer.ip != from.ip || !g_raceState) continue;
    const RaceEntry* e = g_raceState->FindById(packet[2]);
    if (!e || e->driver.connection != c.number) continue;
    if (g_totalTime - c.udpHeardTime <= kPortMoveQuietMs) {
      NetDebugFormat(true, "Guest port %d still in use : packet from port %d ignored", int(c.udpPeer.port),
                     int(from.port));
      return -1;
    }
    NetDebugFormat(false, "Found guest for packet with unknown ephemeral port");
    c.udpPeer.port = from.port;
    return i;
  }
  NetDebugFormat(true, "No guest found for packet with unknown ephemeral port");
  return -1;
}

void AddToRelay(int source, uint32_t step, const uint8_t* packet) {
  int slot = -1;
  for (int i = 0; i < g_net.relayCount; ++i)
    if (g_net.relay[i].packet[2] == packet[2]) slot = i;
  if (slot < 0) {
    if (g_net.relayCount >= kRelayEntries) RelayPositions();
    slot = g_net.relayCount++;
  }
  RelayEntry& r = g_net.relay[slot];
  r.step = step;
  r.source = uint8_t(source);
  std::memcpy(r.packet, packet, kPositionBytes);
}

}  // namespace

void HandleHostDatagram(const uint8_t* data, int size, const platform::NetAddress& from) {
  if (size == 4 && g_net.joinState == 1) {
    HandleJoinerUdp(data, size, from);
    return;
  }
  if (size == 0) {
    const int guests = GuestCount();
    for (int i = 0; i < guests; ++i)
      if (g_net.connections[i].udpPeer == from) g_net.connections[i].udpHeardTime = g_totalTime;
    return;
  }
  if (size != kPositionBytes || g_gameMode != kModeRunning) return;
  const int i = FindUdpSender(data, from);
  if (i < 0) return;
  Connection& c = g_net.connections[i];
  c.udpHeardTime = g_totalTime;
  c.udpIn += uint64_t(size);
  const int16_t age = int16_t(uint16_t(g_targetStep) - Stamp(data));
  if (age >= 50) return;
  const uint32_t step = uint32_t(g_targetStep - age - g_joinEffectiveStep);
  if (PosPacket(data, step, c.number, "UDP")) AddToRelay(i, step, data);
}

void HandleGuestDatagram(const uint8_t* data, int size) {
  if (size == 4) {
    g_net.udpConfirmed = 1;
    return;
  }
  if (g_gameMode != kModeRunning || (size != 68 && size != 136 && size != 204)) return;
  for (int at = 0; at < size; at += kPositionBytes) {
    const int16_t age = int16_t(uint16_t(g_targetStep) - Stamp(data + at));
    if (age < 100) PosPacket(data + at, uint32_t(g_targetStep - age - g_joinEffectiveStep), 0, "UDP");
  }
}

void RelayPositions() {
  const int count = g_net.relayCount;
  g_net.relayCount = 0;
  if (count == 0) return;
  uint8_t all[kPositionBytes * kRelayEntries];
  for (int e = 0; e < count; ++e) std::memcpy(all + e * kPositionBytes, g_net.relay[e].packet, kPositionBytes);
  platform::NetAddress toAll[kConnectionSlots];
  int toAllCount = 0;
  const int guests = GuestCount();
  for (int i = 0; i < guests; ++i) {
    Connection& c = g_net.connections[i];
    uint8_t own[kPositionBytes * kRelayEntries];
    int n = 0;
    for (int e = 0; e < count; ++e)
      if (g_net.relay[e].source != i) std::memcpy(own + kPositionBytes * n++, g_net.relay[e].packet, kPositionBytes);
    if (n == 0) continue;
    const int size = kPositionBytes * n;
    if (c.tcpPositions) {
      SendRelayPacket(i, own, size);
    } else if (n == count) {
      // Every guest that sent none of these takes the same datagram: one call for them all.
      toAll[toAllCount++] = c.udpPeer;
      c.udpOut += uint64_t(size);
    } else {
      UDPSendTo(c, i, own, size);
    }
  }
  if (toAllCount > 0) {
    const int went = platform::SendDatagramToMany(g_net.udpSocket, toAll, toAllCount, all, kPositionBytes * count);
    if (went < toAllCount && g_networkDebug) ReportSocketError(-1, nullptr, true, "UDP ERROR (-1) :");
  }
}

void PollGameUdp() {
  if (g_net.udpSocket == platform::kNoSocket) return;
  uint8_t buffers[16][256];
  platform::Datagram datagrams[16];
  for (int i = 0; i < 16; ++i) datagrams[i] = {buffers[i], 256, 0, {}};
  int read = 0;
  for (;;) {
    const int n = platform::ReceiveDatagrams(g_net.udpSocket, datagrams, 16);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      if (g_net.hosting)
        HandleHostDatagram(datagrams[i].buffer, datagrams[i].size, datagrams[i].from);
      else
        HandleGuestDatagram(datagrams[i].buffer, datagrams[i].size);
    }
    read += n;
    if (n < 16 || read >= kMaxDatagramsPerFrame) break;
  }
  if (g_net.hosting) {
    RelayPositions();
    return;
  }
  if (g_net.udpConfirmed && g_totalTime - g_net.lastUdpSend > 2000) SendUdpToHost(nullptr, 0);
}

}  // namespace kvz
