// The connection table and its sockets: users of the network layer, opening and closing, the host's
// listening and UDP sockets, the per-frame poll and the splitting of TCP streams into NetPackets.
#include "net/connections.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/log.h"
#include "core/frame.h"
#include "core/services.h"
#include "race/race_services.h"
#include "net/admission.h"
#include "net/client_connect.h"
#include "net/net_messages.h"
#include "render/colour.h"
#include "ui/message.h"
#include "ui/message_box.h"

namespace kvz {

NetContext g_net;
std::mutex g_netLock;

// A std::mutex needs no start-up.
void InitNetworkLock() {}

// ---- Message lines of the network layer.

// Through the program's message sink: the message lines once the interface is up, else the log.
void NetLine(const char* text, bool error) { AddMessage(text, error ? kColError : 0); }

void NetLineFormat(bool error, const char* format, ...) {
  char line[kMessageTextSize];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  NetLine(line, error);
}

void NetDebugFormat(bool error, const char* format, ...) {
  if (!g_networkDebug) return;
  char line[kMessageTextSize];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  AddDebugMessage(line, &MessageColours[error ? kColError : kColInfo]);
}

// ---- Users.

bool AcquireWinsock(int slot) {
  if (slot < 0 || slot >= kNetUsers) return false;
  // Nothing to start on this system: the sockets need no library set-up.
  g_net.users[slot] = 1;
  return true;
}

void ReleaseWinsock(int slot) {
  if (slot < 0 || slot >= kNetUsers) return;
  g_net.users[slot] = 0;
}

bool WinsockInUse() {
  for (uint8_t u : g_net.users)
    if (u) return true;
  return false;
}

// ---- Opening and closing.

namespace {

void ShowOver(Screen* screen, const char* text, const char* text2) {
  if (screen)
    ShowMessagePair(screen, text, text2);
  else
    NetLineFormat(true, "%s %s", text, text2);
}

void CloseAllConnections() {
  std::lock_guard<std::mutex> lock(g_netLock);
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i) {
    ResetConnection(g_net.connections[i], true);
    ClearConnection(g_net.connections[i]);
  }
  for (int i = 0; i < g_net.pending; ++i) {
    ResetConnection(PendingJoiner(i), true);
    ClearConnection(PendingJoiner(i));
  }
  g_net.inUse.store(0, std::memory_order_release);
  g_net.pending = 0;
}

}  // namespace

int InitNetwork(int asHost, Screen* screen) {
  if (g_net.open) return 1;
  if (!AcquireWinsock(kNetUserGame)) {
    ShowOver(screen, "Init :", "WSAStartup failed");
    return 0;
  }
  ReleaseConnectThreads();
  CloseAllConnections();
  ResetAdmission();
  g_randomState = (g_randomState * 5 + 1) & 0xFFFF;
  g_net.joinerIdCounter = uint32_t(g_randomState);
  ResetMasterLink();
  g_net.joinState = JS_NONE;
  if (asHost) {
    g_net.hosting = 1;
    if (!OpenHostSockets(screen)) {
      if (screen) ShowMessage(screen, "error");
      CloseMasterConnection();
      ReleaseWinsock(kNetUserGame);
      return 0;
    }
  } else {
    g_net.hosting = 0;
  }
  g_net.lastUdpSend = 0;
  g_net.udpConfirmed = 0;
  g_net.open = 1;
  return 1;
}

void CloseNetwork() {
  if (!g_net.open) return;
  // No connect thread touches the table once the network is closed.
  ReleaseConnectThreads();
  platform::CloseSocket(g_net.listenSocket);
  platform::CloseSocket(g_net.udpSocket);
  g_net.listenSocket = g_net.udpSocket = platform::kNoSocket;
  g_net.splitBuffer = nullptr;
  CloseAllConnections();
  CloseMasterConnection();
  g_net.hosting = 1;
  g_net.joinState = JS_NONE;
  g_net.open = 0;
  g_net.relayCount = 0;
  FreeVersionList();
  ReleaseWinsock(kNetUserGame);
}

int OpenHostSockets(Screen* screen) {
  platform::NetAddress local{0, uint16_t(std::atoi(g_gamePort))};
  if (g_gameIp[0] >= '0' && g_gameIp[0] <= '9' && !platform::ParseIpv4(g_gameIp, &local.ip)) local.ip = 0;
  const char* failure = nullptr;
  const char* prefix = "TCP Socket :";
  g_net.listenSocket = platform::OpenTcpSocket();
  if (g_net.listenSocket == platform::kNoSocket)
    failure = "could not create socket";
  else if (!platform::BindSocket(g_net.listenSocket, local))
    failure = "bind failed";
  else if (!platform::ListenSocket(g_net.listenSocket, 5) || !platform::LocalAddress(g_net.listenSocket, &g_net.tcpLocal))
    failure = "listen failed";
  if (!failure) {
    prefix = "UDP Socket :";
    // Port 0 asks for any free port: the UDP socket then takes the number the TCP socket got.
    local.port = g_net.tcpLocal.port;
    g_net.udpSocket = platform::OpenUdpSocket();
    if (g_net.udpSocket == platform::kNoSocket) {
      failure = "could not create socket";
    } else if (!platform::BindSocket(g_net.udpSocket, local)) {
      failure = "bind failed";
    } else {
      if (!platform::SetSendBuffer(g_net.udpSocket, 12288)) NetLine("UDP Socket : could not set SO_SNDBUF", true);
      platform::LocalAddress(g_net.udpSocket, &g_net.udpLocal);
    }
  }
  if (!failure) return 1;
  ShowOver(screen, prefix, failure);
  platform::CloseSocket(g_net.listenSocket);
  platform::CloseSocket(g_net.udpSocket);
  g_net.listenSocket = g_net.udpSocket = platform::kNoSocket;
  return 0;
}

int UDPConnect(const char* ipText, const char* portText) {
  platform::NetAddress host{0, uint16_t(std::atoi(portText))};
  platform::CloseSocket(g_net.udpSocket);
  g_net.udpSocket = platform::OpenUdpSocket();
  if (g_net.udpSocket == platform::kNoSocket) {
    NetLine("UDPConnect : could not create socket", true);
    return 0;
  }
  if (!platform::ParseIpv4(ipText, &host.ip) || !platform::ConnectUdp(g_net.udpSocket, host)) {
    NetLine("UDPConnect : connect failed", true);
    platform::CloseSocket(g_net.udpSocket);
    g_net.udpSocket = platform::kNoSocket;
    return 0;
  }
  platform::LocalAddress(g_net.udpSocket, &g_net.udpLocal);
  return 1;
}

void SetGameCarsAndFlags(uint32_t mask, uint32_t flags) {
  g_net.allowedCars = mask;
  g_net.hostFlags = flags;
  // The race rules read the same flags (a required stop, resets, the forced view).
  g_netSession.hostOptions = flags;
}

// ---- The table.

void ClearConnection(Connection& c) {
  std::vector<uint8_t> keep;
  keep.swap(c.out);
  keep.clear();
  c = Connection{};
  // The send buffer keeps its size: a busy slot allocates nothing once warmed up.
  c.out.swap(keep);
  c.serial = g_net.nextSerial++;
}

namespace {
// A guest that stops reading is found by the emergency store's limit within seconds of its traffic,
// not after the megabytes that a self-tuning send buffer would take (the system doubles the value).
constexpr int kLinkSendBuffer = 32 * 1024;
}  // namespace

void Joiner(Connection& c, int socket, const platform::NetAddress& peer) {
  ClearConnection(c);
  c.socket = socket;
  c.tcpPeer = peer;
  if (!platform::SetNoDelay(socket)) NetLine("Joiner : could not set TCP_NODELAY", true);
  platform::SetSendBuffer(socket, kLinkSendBuffer);
  platform::FormatIpv4(peer.ip, c.addressText);
}

void CloseConnection(Connection& c) {
  platform::CloseSocket(c.socket);
  c.socket = platform::kNoSocket;
  if (g_net.joinState != JS_NONE && c.udpStage != 0) {
    g_net.joinState = JS_NONE;
    c.udpStage = 0;
  }
}

void ResetConnection(Connection& c, bool freeStore) {
  CloseConnection(c);
  if (g_net.splitBuffer == c.buffer) {
    NetDebugFormat(false, "Avoiding buffer crash (OK)");
    g_net.splitBuffer = nullptr;
  }
  if (freeStore) {
    c.out.clear();
    c.outSent = c.outPackets = 0;
    c.stored = 0;
  }
  c.sendPermitted = 0;
  c.lastError = 0;
}

void RemoveConnectionAt(int n) {
  std::lock_guard<std::mutex> lock(g_netLock);
  const int inUse = ConnectionsInUse();
  if (n < 0 || n >= inUse) return;
  ResetConnection(g_net.connections[n], true);
  // Records after n move: a split in progress on any of them must stop.
  for (int i = n; i < inUse; ++i)
    if (g_net.splitBuffer == g_net.connections[i].buffer) g_net.splitBuffer = nullptr;
  for (int i = n; i + 1 < inUse; ++i) std::swap(g_net.connections[i], g_net.connections[i + 1]);
  ClearConnection(g_net.connections[inUse - 1]);
  g_net.inUse.store(inUse - 1, std::memory_order_release);
}

int AdmitPendingJoiner(int pending, int number) {
  std::lock_guard<std::mutex> lock(g_netLock);
  const int inUse = ConnectionsInUse();
  if (pending < 0 || pending >= g_net.pending || inUse >= kConnectionSlots - g_net.pending) return -1;
  Connection& from = PendingJoiner(pending);
  if (g_net.splitBuffer == from.buffer) g_net.splitBuffer = nullptr;
  for (int i = pending; i < g_net.pending; ++i)
    if (g_net.splitBuffer == PendingJoiner(i).buffer) g_net.splitBuffer = nullptr;
  std::swap(g_net.connections[inUse], from);
  // Later joiners move up one place to close the gap.
  for (int i = pending; i + 1 < g_net.pending; ++i) std::swap(PendingJoiner(i), PendingJoiner(i + 1));
  ClearConnection(PendingJoiner(g_net.pending - 1));
  --g_net.pending;
  Connection& c = g_net.connections[inUse];
  c.number = uint8_t(number);
  c.serial = g_net.nextSerial++;
  // The joiner's last packet was admission's: the session's packets start afresh. It takes no game
  // frames until it is a Player; the state it needs comes in blocks of its own.
  c.received = 0;
  c.sendPermitted = 0;
  g_net.inUse.store(inUse + 1, std::memory_order_release);
  return inUse;
}

int FindConnectionById(int number) {
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i)
    if (g_net.connections[i].number == number) return i;
  return -1;
}

int GuestCount() {
  const int inUse = ConnectionsInUse();
  return g_net.joinState > 1 ? inUse - 1 : inUse;
}

int CountGuestsAndJoiners() {
  int n = ConnectionsInUse() + 1;
  for (int i = 0; i < g_net.pending; ++i) n += PendingJoiner(i).admissionState > 1;
  return n;
}

// ---- Receiving.

int SplitNetPackets(uint8_t* buffer, int* received, int number, int newBytes, NetPacketCallback callback) {
  g_net.splitBuffer = buffer;
  *received += newBytes;
  while (*received >= 1) {
    const int b = buffer[0];
    if (b == 0) return 1;
    if (b + 1 > *received) break;
    callback(number, b, buffer + 1);
    if (g_net.splitBuffer != buffer) return 0;
    *received -= b + 1;
    std::memmove(buffer, buffer + b + 1, size_t(*received));
  }
  g_net.splitBuffer = nullptr;
  return 0;
}

namespace {

void ReadInto(Connection& c, int number, NetPacketCallback callback, bool pendingJoiner) {
  const int room = kReceiveBytes - c.received;
  if (room <= 0) return;
  const int r = platform::ReceiveBytes(c.socket, c.buffer + c.received, room);
  if (r < 0 && platform::LastSocketError() == platform::SocketError::kWouldBlock) return;
  bool end = r < 1;
  if (!end) {
    c.bytesIn += uint64_t(r);
    c.stateTime = g_totalTime;
    end = SplitNetPackets(c.buffer, &c.received, number, r, callback) == 1;
  }
  if (!end) return;
  if (pendingJoiner) {
    CloseConnection(c);
  } else {
    ResetConnection(c, false);
    c.lost = 1;
  }
}

// Pending joiners' packets go to admission with the joiner's pending index, which the split passes
// as the number.
void JoinerCallback(int pending, int length, const uint8_t* bytes) {
  if (g_net.joinerHandler)
    g_net.joinerHandler(pending, length, bytes);
  else
    HandleJoinerPacket(pending, length, bytes);
}

void AcceptJoiners(Screen* screen) {
  for (;;) {
    platform::NetAddress peer;
    const int s = platform::AcceptSocket(g_net.listenSocket, &peer);
    if (s == platform::kNoSocket) {
      if (platform::LastSocketError() != platform::SocketError::kWouldBlock) NetDebugFormat(true, "Accept failed");
      return;
    }
    if (g_net.hostClosing || ConnectionsInUse() + g_net.pending >= kUsableConnections) {
      NetDebugFormat(true, "Too many clients");
      platform::CloseSocket(s);
      continue;
    }
    // An address whose joins keep failing is not read for a while.
    if (JoinAttemptsHeld(peer.ip, g_totalTime)) {
      platform::CloseSocket(s);
      continue;
    }
    std::lock_guard<std::mutex> lock(g_netLock);
    Connection& c = PendingJoiner(g_net.pending);
    Joiner(c, s, peer);
    c.admissionState = 1;
    c.stateTime = g_totalTime;
    ++g_net.pending;
  }
}

void TimeOutJoiner(int i) {
  Connection& c = PendingJoiner(i);
  const uint32_t age = g_totalTime - c.stateTime;
  switch (c.admissionState) {
    case 0:
      if (age > 6000) {
        NetLine("Connecting guest timed out", true);
        CloseConnection(c);
      }
      break;
    case 1:
      if (age > 6000) {
        if (c.udpStage != 0) {
          NetLine("Did not receive UDP packet from new guest", true);
          RejectJoiner(i, 57);
        } else {
          NetLine("New guest timed out", true);
          CloseConnection(c);
        }
      }
      break;
    case 2:
      if (age > 2000) CloseConnection(c);
      break;
    default:
      if (age > 12000) CloseConnection(c);
      break;
  }
}

void DropClosedJoiner(int i) {
  NoteFailedJoinAttempt(PendingJoiner(i).tcpPeer.ip, g_totalTime);
  std::lock_guard<std::mutex> lock(g_netLock);
  ResetConnection(PendingJoiner(i), true);
  for (int k = i; k + 1 < g_net.pending; ++k) std::swap(PendingJoiner(k), PendingJoiner(k + 1));
  ClearConnection(PendingJoiner(g_net.pending - 1));
  --g_net.pending;
}

}  // namespace

void PollConnections(Screen* screen, NetPacketCallback callback) {
  // One look at every socket, then receives only where data waits.
  platform::SocketPoll polls[kConnectionSlots + 1];
  int count = 0;
  const bool listening = g_net.listenSocket != platform::kNoSocket;
  if (listening) polls[count++] = {g_net.listenSocket, 0};
  const int inUse = ConnectionsInUse();
  for (int i = 0; i < inUse; ++i) polls[count++] = {g_net.connections[i].socket, 0};
  for (int i = 0; i < g_net.pending; ++i) polls[count++] = {PendingJoiner(i).socket, 0};
  for (int i = 0; i < count; ++i)
    if (polls[i].socket < 0) polls[i].socket = -1;  // poll skips negative descriptors
  if (!platform::PollSockets(polls, count)) {
    if (screen)
      ShowMessage(screen, "WSAEnumNetworkEvents failed");
    else
      NetLine("WSAEnumNetworkEvents failed", true);
    CloseNetwork();
    return;
  }
  int at = 0;
  // Joiners accepted now are looked at from the next frame on.
  const int pendingAtStart = g_net.pending;
  if (listening && (polls[at++].ready & platform::kSocketReadable)) AcceptJoiners(screen);

  // Records in use, in order. A callback may reset a record or remove one: a record is known by its
  // serial, so that the loop neither skips nor repeats one when the records move.
  uint32_t serials[kConnectionSlots];
  uint8_t ready[kConnectionSlots];
  for (int i = 0; i < inUse; ++i) {
    serials[i] = g_net.connections[i].serial;
    ready[i] = polls[at++].ready;
  }
  for (int k = 0; k < inUse; ++k) {
    int i = -1;
    const int now = ConnectionsInUse();
    for (int j = 0; j < now; ++j)
      if (g_net.connections[j].serial == serials[k]) i = j;
    if (i < 0) continue;
    Connection& c = g_net.connections[i];
    if (c.socket == platform::kNoSocket) continue;
    if (ready[k] & platform::kSocketFailed) {
      ResetConnection(c, false);
      c.lost = 1;
    } else if (ready[k] & platform::kSocketReadable) {
      ReadInto(c, c.number, callback, false);
    }
  }

  // Pending joiners, the first (the last record) first; admission may move one into the table.
  uint32_t joinerSerials[kConnectionSlots];
  for (int i = 0; i < pendingAtStart; ++i) joinerSerials[i] = PendingJoiner(i).serial;
  for (int k = 0; k < pendingAtStart; ++k) {
    int i = -1;
    for (int j = 0; j < g_net.pending; ++j)
      if (PendingJoiner(j).serial == joinerSerials[k]) i = j;
    if (i < 0) continue;
    Connection& c = PendingJoiner(i);
    const uint8_t r = polls[at + k].ready;
    if (c.socket == platform::kNoSocket) continue;
    if (r & platform::kSocketFailed)
      CloseConnection(c);
    else if (r & platform::kSocketReadable)
      ReadInto(c, i, JoinerCallback, true);
    else
      TimeOutJoiner(i);
  }
  for (int i = g_net.pending - 1; i >= 0; --i)
    if (PendingJoiner(i).socket == platform::kNoSocket) DropClosedJoiner(i);

  if ((g_net.joinState == 2 || g_net.joinState == 3) && ConnectionsInUse() > 0 &&
      g_totalTime - g_net.connections[ConnectionsInUse() - 1].stateTime > 12000)
    CancelJoin();
}

// ---- Errors.

const char* SocketErrorName(platform::SocketError error) {
  using E = platform::SocketError;
  switch (error) {
    case E::kInterrupted: return "INTR";
    case E::kAccess: return "ACCES";
    case E::kFault: return "FAULT";
    case E::kInvalid: return "INVAL";
    case E::kWouldBlock: return "WOULDBLOCK";
    case E::kInProgress: return "INPROGRESS";
    case E::kNotSocket: return "NOTSOCK";
    case E::kMessageSize: return "MSGSIZE";
    case E::kNotSupported: return "OPNOTSUPP";
    case E::kNetDown: return "NETDOWN";
    case E::kNetReset: return "NETRESET";
    case E::kConnAborted: return "CONNABORTED";
    case E::kConnReset: return "CONNRESET";
    case E::kNoBuffers: return "NOBUFS";
    case E::kNotConnected: return "NOTCONN";
    case E::kShutdown: return "SHUTDOWN";
    case E::kTimedOut: return "TIMEDOUT";
    case E::kHostUnreachable: return "HOSTUNREACH";
    case E::kConnRefused: return "CONNREFUSED";
    default: return "UNKNOWN";
  }
}

namespace {

bool IsFatal(platform::SocketError error) {
  using E = platform::SocketError;
  switch (error) {
    case E::kAccess:
    case E::kFault:
    case E::kInvalid:
    case E::kNotSocket:
    case E::kMessageSize:
    case E::kNotSupported:
    case E::kNetDown:
    case E::kNetReset:
    case E::kConnAborted:
    case E::kConnReset:
    case E::kNotConnected:
    case E::kShutdown:
    case E::kTimedOut: return true;
    // A refused datagram on a connected UDP socket only says the peer is not listening yet.
    default: return false;
  }
}

}  // namespace

int ReportSocketError(int result, int32_t* lastErrorSlot, bool neverFatal, const char* prefix) {
  if (result == 0) {
    NetLineFormat(true, "%s NO DATA SENT", prefix);
    return 0;
  }
  const platform::SocketError error = platform::LastSocketError();
  const char* name = SocketErrorName(error);
  if (!neverFatal) {
    if (IsFatal(error)) {
      NetLineFormat(true, "FATAL %s %s", prefix, name);
      return 1;
    }
    if (lastErrorSlot) {
      if (*lastErrorSlot == int32_t(error)) return 0;
      *lastErrorSlot = int32_t(error);
    }
  }
  NetLineFormat(true, "%s %s", prefix, name);
  return 0;
}

bool IsPrivateAddress(const char* text) {
  uint32_t ip = 0;
  if (!platform::ParseIpv4(text, &ip)) return false;
  const uint32_t a = ip >> 24, b = (ip >> 16) & 0xFF;
  return ip == 0x7F000001u || a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

}  // namespace kvz
