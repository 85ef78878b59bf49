// ZiZuv sockets and the guest table: opening and closing, accepting TCP guests, reading datagrams and
// the TCP stream, keep-alive and time-outs, and the send path to one guest.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/services.h"
#include "core/textutil.h"
#include "net/connections.h"
#include "net/net_context.h"
#include "net/players.h"
#include "race/race_state.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "race/race_services.h"
#include "remote/telemetry.h"
#include "remote/zizuv.h"
#include "ui/message.h"

namespace kvz {

// Each entry is one guest slot, and its index is the guest number used everywhere else. A slot
// leaves kGuestFree in two ways: AcceptGuests makes it kGuestTcpWaiting, or the first ZZI datagram
// makes it kGuestUdp. A waiting TCP slot turns to kGuestTcp when its ZZI arrives. CloseZiZuvGuest
// wipes the slot, so code that calls a handler or sends must look at the state again before it
// goes on using the entry.
ZiZuvGuest g_zizuvGuests[kZiZuvGuests];
ZiZuvState g_zizuv;
// The time source is a pointer, so another clock can be put in its place. UpdateZiZuv reads it
// once into g_zizuv.now, and the guest time-outs of that frame are all measured against this one
// value.
uint32_t (*g_zizuvClock)() = platform::TimeMs;

namespace {

constexpr uint32_t kErrorWindowMs = 1000;
constexpr int kErrorLinesPerWindow = 10;

const char* const kTcp = "ZiZuv - TCP :";
const char* const kUdp = "ZiZuv - UDP :";

void ForwardMessageLine(const char* text, int channel, int, int userType, int textStart);

// The sockets and the Winsock slot go together: both closed, the slot released.
void CloseSockets() {
  platform::CloseSocket(g_zizuv.tcpSocket);
  platform::CloseSocket(g_zizuv.udpSocket);
  g_zizuv.tcpSocket = g_zizuv.udpSocket = platform::kNoSocket;
  ReleaseWinsock(kNetUserZiZuv);
}

// Returns -1 when the table is full. The slot is not reserved by the search; the caller has to set
// its state before anyone searches again.
int FirstFreeGuest() {
  for (int i = 0; i < kZiZuvGuests; ++i)
    if (g_zizuvGuests[i].state == kGuestFree) return i;
  return -1;
}

// Drains the UDP socket until a receive fails. A sender is recognised by comparing its address
// with the peer of each UDP guest. An unknown one only gets the number of a free slot here, and
// HandleZiZuvPacket claims that slot if the packet is a ZZI.
void ReadDatagrams() {
  uint8_t data[kZiZuvDatagramBytes + 4];
  for (;;) {
    platform::NetAddress from;
    const int n = platform::ReceiveDatagram(g_zizuv.udpSocket, data, kZiZuvDatagramBytes, &from);
    if (n < 0) return;  // none waiting, or a failed receive ends this frame's reading
    int guest = -1;
    for (int i = 0; i < kZiZuvGuests && guest < 0; ++i)
      if (g_zizuvGuests[i].state == kGuestUdp && g_zizuvGuests[i].peer == from) guest = i;
    if (guest < 0) {
      // A stream starts only towards a program of this computer, unless a password guards the door.
      if (from.ip != 0x7F000001u && !*ZiZuvPassword()) {
        ZiZuvMessage(kUdp, "guest refused - not a loopback address and no password set");
        // A refused datagram is already taken off the socket, so going on to the next one keeps
        // one stranger from holding up the other guests.
        continue;
      }
      guest = FirstFreeGuest();
    }
    if (guest < 0) {
      ZiZuvMessage(kUdp, "no slots available");
      continue;
    }
    // While the packet is handled, error lines count against this guest's own allowance in
    // ZiZuvMessage, so a noisy guest does not use up that of another.
    g_zizuv.errorSource = guest;
    HandleZiZuvPacket(guest, n, data, &from);
    g_zizuv.errorSource = kZiZuvNoGuest;
    // Handling a packet can close ZiZuv itself, and then the socket this loop reads from is gone.
    if (!g_zizuv.open) return;
  }
}

void AcceptGuests() {
  for (;;) {
    platform::NetAddress peer;
    const int s = platform::AcceptSocket(g_zizuv.tcpSocket, &peer);
    if (s < 0) {
      // Would-block is the normal end of the loop: no more callers are waiting. Only other errors
      // are worth a line.
      if (platform::LastSocketError() != platform::SocketError::kWouldBlock) ZiZuvMessage(kTcp, "accept failed");
      return;
    }
    const int guest = FirstFreeGuest();
    if (guest < 0) {
      ZiZuvMessage(kTcp, "no slots available");
      // The connection has been accepted by now, so with no slot to own the socket it must be
      // closed here or it would leak.
      platform::CloseSocket(s);
      continue;
    }
    if (!platform::SetNoDelay(s)) ZiZuvMessage(kTcp, "could not set TCP_NODELAY");
    ZiZuvGuest& g = g_zizuvGuests[guest];
    // The slot is reset before it is filled so nothing of an earlier guest remains. lastReceive
    // starts at the present time because PollZiZuvGuest measures the wait for the ZZI packet from
    // it.
    g = ZiZuvGuest{};
    g.socket = s;
    g.peer = peer;
    g.state = kGuestTcpWaiting;
    g.lastReceive = g_zizuv.now;
  }
}

// Command packets go by connection record, which is not a computer's place in the player table.
void SendToEveryConnection(const uint8_t* packet, int size) {
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i) SendCommandPacket(i, packet, size);
}

void SendPrefixes() {
  if (!IsOnlineHost()) return;
  uint8_t packet[12] = {84};
  // The prefixes go in after the four header bytes, which leaves eight of the twelve for them.
  LocalZiZuvPrefixes(reinterpret_cast<char*>(packet + 4));
  SendToEveryConnection(packet, sizeof packet);
}

// Message lines as the guests see them. ZiZuv's own lines are never sent back (the open flag is down
// while they are added).
void ForwardMessageLine(const char* text, int channel, int, int userType, int textStart) {
  if (!g_zizuv.open) return;
  int connId = 0, entrantId = 0;
  // Lines without a channel or with user type 0 go out with both ids at 0. For the others the
  // channel is a place in the player table, and either id stays 0 if nothing is found for it.
  if (channel >= 0 && userType != 0) {
    if (channel < PlayerCount()) connId = PlayerAt(channel).connId;
    if (g_raceState) {
      if (const RaceEntry* e = g_raceState->FindByConnection(channel)) entrantId = e->driver.entrantId;
    }
  }
  SendZiZuvMessage(text, connId, entrantId, userType, textStart);
}

}  // namespace

// The ZiZuv password wins over the admin password. The result can be an empty text, which callers
// test with *ZiZuvPassword() and take to mean that no password is set.
const char* ZiZuvPassword() { return g_zizuvPass[0] ? g_zizuvPass : g_gameAdmin; }

// Adds a line to this computer's messages, with a limit on error lines: each source may show ten
// in a window of a second. Of 25 errors in a burst, ten are shown and 15 counted, and the first
// error after the window has passed reports the 15. Normal lines skip the limit.
void ZiZuvMessage(const char* prefix, const char* text, bool normal) {
  if (!normal) {
    const int source = std::clamp(int(g_zizuv.errorSource), 0, kZiZuvGuests);
    const uint32_t now = g_zizuvClock();
    // The unsigned difference stays right when the millisecond clock wraps round to zero.
    if (now - g_zizuv.errorWindowStart[source] >= kErrorWindowMs) {
      const int dropped = g_zizuv.errorLinesDropped[source];
      g_zizuv.errorWindowStart[source] = now;
      g_zizuv.errorLinesInWindow[source] = 0;
      g_zizuv.errorLinesDropped[source] = 0;
      if (dropped > 0) {
        char line[64];
        std::snprintf(line, sizeof line, "%d error lines not shown", dropped);
        // This call to itself is made with normal set, so it does not enter the counting branch
        // again. The counters were already reset above.
        ZiZuvMessage("ZiZuv :", line, true);
      }
    }
    if (++g_zizuv.errorLinesInWindow[source] > kErrorLinesPerWindow) {
      ++g_zizuv.errorLinesDropped[source];
      return;
    }
  }
  const int32_t was = g_zizuv.open;
  g_zizuv.open = 0;
  AddMessagePair(prefix, text, &MessageColours[normal ? kColInfo : kColError]);
  // The earlier value is put back rather than 1, because messages are also added while ZiZuv is
  // closed or in the middle of a send.
  g_zizuv.open = was;
}

// Only stores the text; the sockets change at the next OpenZiZuv. A number outside 1 to 65535
// leaves the text empty, which OpenZiZuv reads as port 0.
void SetZiZuvPort(int port) {
  if (port > 0 && port <= 65535) std::snprintf(g_zizuv.port, sizeof g_zizuv.port, "%d", port);
  else g_zizuv.port[0] = 0;
}

bool IsZiZuvOpen() { return g_zizuv.open != 0; }

void StartZiZuv(int port) {
  SetZiZuvPort(port);
  OpenZiZuv();
}

// Opens both sockets on one address and port and returns 1, or returns 0 with everything released
// again. An open ZiZuv is closed first, so calling this also serves as a restart. The open flag is
// raised only after every step that can fail.
int OpenZiZuv() {
  if (g_zizuv.open) CloseZiZuv();
  if (!AcquireWinsock(kNetUserZiZuv)) {
    ZiZuvMessage(kTcp, "WSAStartup failed");
    return 0;
  }
  platform::NetAddress local;
  local.ip = 0x7F000001u;
  if (g_zizuvIp[0]) {
    uint32_t ip = 0;
    if (!platform::ParseIpv4(g_zizuvIp, &ip)) {
      ZiZuvMessage(kTcp, "ZiZuv IP is not an address");
      ReleaseWinsock(kNetUserZiZuv);
      return 0;
    }
    // Outside this computer anyone could drive the program: only with a password.
    if (ip != 0x7F000001u && !*ZiZuvPassword()) {
      ZiZuvMessage(kTcp, "a ZiZuv password is required for an address other than 127.0.0.1");
      ReleaseWinsock(kNetUserZiZuv);
      return 0;
    }
    local.ip = ip;
  }
  int port = 0;
  // A character that is no digit, or a value already past the range, sets port to 65536, and it
  // then stays there. So "29x99" goes 2, 29, 65536 and ends as port 0, as does "70000". Stopping
  // the growth there also prevents an integer overflow on a long text.
  for (const char* p = g_zizuv.port; *p; ++p) port = (*p >= '0' && *p <= '9' && port < 65536) ? port * 10 + (*p - '0') : 65536;
  if (port > 65535) port = 0;
  local.port = uint16_t(port);
  // Used once the Winsock slot is held. CloseSockets also handles the case where just one of the
  // two sockets was opened, so both must hold kNoSocket or a real socket at this point.
  auto fail = [&](const char* prefix, const char* text) {
    ZiZuvMessage(prefix, text);
    CloseSockets();
    return 0;
  };
  g_zizuv.tcpSocket = platform::OpenTcpSocket();
  if (g_zizuv.tcpSocket < 0) return fail(kTcp, "could not create socket");
  if (!platform::BindSocket(g_zizuv.tcpSocket, local)) return fail(kTcp, "bind failed");
  if (!platform::ListenSocket(g_zizuv.tcpSocket, 5)) return fail(kTcp, "listen failed");
  // A port of 0 takes what the system gives; UDP then listens on the same number.
  if (local.port == 0) {
    platform::NetAddress bound;
    if (platform::LocalAddress(g_zizuv.tcpSocket, &bound)) local.port = bound.port;
  }
  g_zizuv.udpSocket = platform::OpenUdpSocket();
  if (g_zizuv.udpSocket < 0) return fail(kUdp, "could not create socket");
  if (!platform::BindSocket(g_zizuv.udpSocket, local)) return fail(kUdp, "bind failed");
  g_zizuv.now = g_zizuvClock();
  for (ZiZuvGuest& g : g_zizuvGuests) g = ZiZuvGuest{};
  // The current state becomes the base for comparison, so UpdateZiZuv sends a state packet only
  // for changes after opening.
  BuildZiZuvState(g_zizuv.lastState);
  g_zizuv.stateCountdown = 0;
  g_zizuv.open = 1;
  g_messageForward = ForwardMessageLine;
  return 1;
}

// Asks the socket rather than the stored text, so it gives the real number when port 0 left the
// choice to the system. Returns 0 while closed.
int ZiZuvBoundPort() {
  platform::NetAddress bound;
  if (!g_zizuv.open || !platform::LocalAddress(g_zizuv.tcpSocket, &bound)) return 0;
  return bound.port;
}

void CloseZiZuv() {
  if (!g_zizuv.open) return;
  // The guests go first, while the open flag is still up and the sockets exist.
  for (int i = 0; i < kZiZuvGuests; ++i)
    if (g_zizuvGuests[i].state != kGuestFree) CloseZiZuvGuest(i);
  CloseSockets();
  // A guest may have stopped the clock; clearing this and the unspent steps keeps them from
  // carrying over to the next opening.
  g_zizuv.clockStopped = 0;
  g_zizuv.stepPendingMs = 0;
  g_zizuv.stateCountdown = 0;
  SetZiZuvButtonsVisible(0);
  g_zizuv.open = 0;
  g_zizuv.prefixesChanged = 0;
  // The hook is removed only if it is still ours, so a function set by other code is left in
  // place.
  if (g_messageForward == ForwardMessageLine) g_messageForward = nullptr;
  // Telemetry started for a guest ends with ZiZuv; a stream the configuration set up stays.
  if (g_vorUziMode == 3) {
    VorUzi::Close();
    g_vorUziMode = 0;
  }
  if (g_zazEdivaMode == 3) {
    ZazEdiva::Close();
    g_zazEdivaMode = 0;
  }
}

// One frame of work: compare the state, read datagrams, accept TCP guests, then poll each guest.
// Handlers may close ZiZuv at several points, hence the repeated tests of the open flag.
void UpdateZiZuv() {
  if (!g_zizuv.open) return;
  g_zizuv.now = g_zizuvClock();
  uint8_t state[kZiZuvStateBytes];
  BuildZiZuvState(state);
  if (std::memcmp(state, g_zizuv.lastState, sizeof state) != 0) {
    std::memcpy(g_zizuv.lastState, state, sizeof state);
    // A changed state is not sent at once but after a frame in which it stayed the same. If it
    // changes in frames 1 and 2 and holds in frame 3, one packet goes out in frame 3 with the
    // final state.
    g_zizuv.stateCountdown = 1;
  } else if (g_zizuv.stateCountdown == 1) {
    g_zizuv.stateCountdown = 0;
    SendZiZuv(g_zizuv.lastState, false);
  }
  platform::SocketPoll polls[2] = {{g_zizuv.udpSocket, 0}, {g_zizuv.tcpSocket, 0}};
  if (!platform::PollSockets(polls, 2) || (polls[0].ready & platform::kSocketFailed) ||
      (polls[1].ready & platform::kSocketFailed)) {
    ZiZuvMessage((polls[0].ready & platform::kSocketFailed) ? kUdp : kTcp, "WSAEnumNetworkEvents failed");
    CloseZiZuv();
    return;
  }
  if (polls[0].ready & platform::kSocketReadable) ReadDatagrams();
  if (!g_zizuv.open) return;
  if (polls[1].ready & platform::kSocketReadable) AcceptGuests();
  for (int i = 0; i < kZiZuvGuests && g_zizuv.open; ++i)
    if (g_zizuvGuests[i].state != kGuestFree) PollZiZuvGuest(i);
  // Prefix changes are only marked during the frame and sent once here, so several guests coming
  // or going cost one packet.
  if (g_zizuv.open && g_zizuv.prefixesChanged) {
    g_zizuv.prefixesChanged = 0;
    SendPrefixes();
  }
}

// Time-outs come first, then the keep-alive, then reading. The last part is for TCP guests only,
// since datagrams are read by ReadDatagrams.
void PollZiZuvGuest(int guest) {
  ZiZuvGuest& g = g_zizuvGuests[guest];
  const uint32_t quiet = g_zizuv.now - g.lastReceive;
  if (g.state == kGuestTcpWaiting) {
    if (quiet > kZiZuvInitWaitMs) {
      CloseZiZuvGuest(guest);
      ZiZuvMessage(kTcp, "did not receive ZiZuvInit packet");
      return;
    }
  } else {
    if (quiet > kZiZuvTimeoutMs) {
      CloseZiZuvGuest(guest);
      // The slot is already wiped here, so the name comes from closedName, where CloseZiZuvGuest
      // kept it.
      ZiZuvMessage("ZiZuv timeout :", g_zizuv.closedName);
      return;
    }
    if (g_zizuv.now - g.lastKeepAlive >= kZiZuvKeepAliveMs) {
      g_zizuv.answering = guest;
      g_zizuv.replyFlag = 1;
      SendZiZuvTiny(0, ZT_NONE);
      g_zizuv.answering = kZiZuvNoGuest;
      g_zizuv.replyFlag = 0;
      // The send may have closed the guest; writing to the slot after that would mark a free
      // entry.
      if (g.state == kGuestFree) return;
      g.lastKeepAlive = g_zizuv.now;
    }
  }
  if (g.socket < 0) return;
  platform::SocketPoll poll{g.socket, 0};
  if (!platform::PollSockets(&poll, 1) || (poll.ready & platform::kSocketFailed)) {
    CloseZiZuvGuest(guest);
    ZiZuvMessage("ZiZuv guest error :", g_zizuv.closedName);
    return;
  }
  if (!(poll.ready & platform::kSocketReadable)) return;
  // With no room left the read would ask for zero bytes, and a result of 0 counts as a closed peer
  // in ReceiveZiZuv.
  if (kZiZuvBufferBytes - g.received <= 0) return;
  g_zizuv.errorSource = guest;
  const int r = ReceiveZiZuv(guest);
  g_zizuv.errorSource = kZiZuvNoGuest;
  if (r < 0 && g.state != kGuestFree) {
    CloseZiZuvGuest(guest);
    if (r == -1) ZiZuvMessage("ZiZuv guest closed :", g_zizuv.closedName, true);
    else ZiZuvMessage("ZiZuv read error :", g_zizuv.closedName);
  }
}

// Returns 0 to keep the guest, -1 when the peer closed and -2 for a read error or a broken stream.
// PollZiZuvGuest does the closing and chooses the message by this number.
int ReceiveZiZuv(int guest) {
  ZiZuvGuest& g = g_zizuvGuests[guest];
  const int room = kZiZuvBufferBytes - g.received;
  const int n = platform::ReceiveBytes(g.socket, g.buffer + g.received, room);
  if (n == 0) return -1;  // the peer closed
  if (n < 0) return platform::LastSocketError() == platform::SocketError::kWouldBlock ? 0 : -2;
  g.received += n;
  return ConsumeZiZuvStream(guest);
}

// TCP has no packet borders, so the first byte of each packet gives its size. With 10 bytes
// waiting and a first byte of 4, one packet is handled and 6 bytes move to the front; if the next
// size is 8, they wait for the rest.
int ConsumeZiZuvStream(int guest) {
  ZiZuvGuest& g = g_zizuvGuests[guest];
  while (g.received > 0) {
    const int size = g.buffer[0];
    // A size of zero would never move the stream forward, and there is no way to find the next
    // packet, so the guest is given up.
    if (size == 0) {
      ZiZuvMessage("ZiZuv :", "received a packet with zero size");
      return -2;
    }
    if (size > g.received) break;
    HandleZiZuvPacket(guest, size, g.buffer, nullptr);
    // The handler may have closed the guest and wiped the slot. Its received count would then be
    // 0, and subtracting the size would make it negative.
    if (g.state != kGuestTcp) return 0;
    g.received -= size;
    std::memmove(g.buffer, g.buffer + size, size_t(g.received));
  }
  return 0;
}

// Ends a guest in any state. Everything that depends on its name, flags or prefix is done before
// the slot is wiped on the last line, and callers that want the name afterwards read
// g_zizuv.closedName.
void CloseZiZuvGuest(int guest) {
  ZiZuvGuest& g = g_zizuvGuests[guest];
  platform::CloseSocket(g.socket);
  std::memcpy(g_zizuv.closedName, g.name, sizeof g.name);
  g_zizuv.closedName[sizeof g_zizuv.closedName - 1] = 0;
  if (g.prefix) g_zizuv.prefixesChanged = 1;
  if (GuestReady(g) && !(g.flags & kZziLocal) && IsOnlineHost()) {
    // Its host buttons disappear on every computer.
    const uint8_t relayed[8] = {42, 8, 0, 1, 0, 0, uint8_t(guest), 0};
    SendToEveryConnection(relayed, sizeof relayed);
  }
  // Its buttons go with it: local ones, and host buttons it placed on this computer. Only a host's
  // programs place host buttons; elsewhere those of its number are the host's program's.
  const bool local = g.flags & kZziLocal;
  // Bit 8 marks local buttons in the number: guest 3 gives 11 for its local buttons and 3 for its
  // host buttons.
  if (GuestReady(g) && (local || g_net.hosting)) ClearZiZuvButtons(guest | (local ? 8 : 0));
  // A late answer to a replay or screenshot request must not go to the next guest that gets this
  // slot.
  if (g_zizuvRequests.replayGuest == guest) g_zizuvRequests.replayGuest = kZiZuvNoGuest;
  if (g_zizuvRequests.shotGuest == guest) g_zizuvRequests.shotGuest = kZiZuvNoGuest;
  g = ZiZuvGuest{};
}

// Sends one packet, whose size is its first byte. UDP guests, and TCP guests that gave a UDP port
// when the caller allows it, get a datagram that is not queued or repeated. Other TCP guests get a
// stream in strict order, so older queued packets go out first.
void GuestSend(int guest, const uint8_t* packet, bool mayUseUdp) {
  ZiZuvGuest& g = g_zizuvGuests[guest];
  const int size = packet[0];
  const bool udp = g.state == kGuestUdp || (g.state == kGuestTcp && g.udpPort && mayUseUdp);
  if (!udp && g.state != kGuestTcp) {
    ZiZuvMessage("GuestSend :", "wrong mode");
    return;
  }
  const int32_t was = g_zizuv.open;
  // With the flag down, a message added during the send is not forwarded to the guests, which
  // would lead back into this function.
  g_zizuv.open = 0;
  if (udp) {
    platform::NetAddress to = g.peer;
    if (g.udpPort) to.port = g.udpPort;
    platform::SendDatagramTo(g_zizuv.udpSocket, to, packet, size);
    g_zizuv.open = was;
    return;
  }
  // A send the socket refused keeps the packet (or its unsent rest) queued; a fatal error or a queue
  // of 64 packets closes the guest. True when the guest was closed.
  auto keep = [&](const uint8_t* bytes, int count, int result) {
    g.pending.emplace_back(bytes, bytes + count);
    bool fatal = false;
    // A positive result is a partial send and no error, so only zero or a negative one is
    // reported.
    if (result <= 0) {
      char prefix[64];
      std::snprintf(prefix, sizeof prefix, "ZIZUV ERROR : %s", g.name);
      fatal = ReportSocketError(result, &g.lastError, false, prefix) != 0;
    }
    if (!fatal && int(g.pending.size()) <= kZiZuvPendingLimit) return false;
    CloseZiZuvGuest(guest);
    g_zizuv.open = was;
    ZiZuvMessage("ZiZuv closed :", g_zizuv.closedName);
    return true;
  };
  const bool hadPending = !g.pending.empty();
  while (!g.pending.empty()) {
    std::vector<uint8_t>& p = g.pending.front();
    const int sent = platform::SendBytes(g.socket, p.data(), int(p.size()));
    if (sent == int(p.size())) {
      g.pending.pop_front();
      continue;
    }
    if (sent > 0) p.erase(p.begin(), p.begin() + sent);  // the rest goes first next time
    // The queue could not be emptied, so the new packet joins its end; sending it now would put it
    // ahead of older bytes. If keep closed the guest, it has already restored the flag.
    if (!keep(packet, size, sent)) g_zizuv.open = was;
    return;
  }
  if (hadPending) {
    g_zizuv.open = was;
    ZiZuvMessage("ZIZUV : Cleared emergency store", g.name, true);
    g_zizuv.open = 0;
  }
  const int sent = platform::SendBytes(g.socket, packet, size);
  // Only the unsent part is kept: if 20 of 68 bytes went out, 48 are queued from offset 20. After
  // an error the count is negative, and max turns that into the whole packet.
  if (sent != size && keep(packet + std::max(sent, 0), size - std::max(sent, 0), sent)) return;
  g_zizuv.open = was;
}

void ShowZiZuvStatus() {
  if (!g_zizuv.open) {
    ZiZuvMessage("ZiZuv :", "not initialised", true);
    return;
  }
  // Guests still waiting for their ZZI are in neither count.
  int udp = 0, tcp = 0;
  for (const ZiZuvGuest& g : g_zizuvGuests) {
    if (g.state == kGuestUdp) ++udp;
    if (g.state == kGuestTcp) ++tcp;
  }
  char line[96];
  int n = std::snprintf(line, sizeof line, "%s port %s", "ZiZuv :", g_zizuv.port);
  if (udp && tcp) std::snprintf(line + n, sizeof line - size_t(n), " - %d UDP and %d TCP", udp, tcp);
  else if (udp) std::snprintf(line + n, sizeof line - size_t(n), " - %d UDP", udp);
  else if (tcp) std::snprintf(line + n, sizeof line - size_t(n), " - %d TCP", tcp);
  const int32_t was = g_zizuv.open;
  g_zizuv.open = 0;
  AddMessageLine(line, &MessageColours[kColInfo], -1);
  g_zizuv.open = was;
}

}  // namespace kvz
