/*
 * Keeps one TCP link to the master server, shared between the main thread and a single worker
 * thread. A look-up's worker ends once the hello has gone out, and the answer is then read with
 * ReceiveFromMaster; a registration's worker also waits for the reply and sends the host's
 * details. Starting a worker first cancels and joins the one before it, so two workers never use
 * the link together. Results travel back through atomics that are stored after the data they
 * announce. A failed send or read closes the link, because the byte stream has no way to resume in
 * the middle of a packet.
 */
#include "net/master_link.h"
#include "net/update.h"

#include <strings.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/program.h"
#include "core/uitext.h"
#include "net/admission.h"
#include "net/client_connect.h"
#include "net/embedded_data.h"
#include "net/join_packets.h"
#include "net/net_messages.h"
#include "net/players.h"
#include "net/session_rules.h"
#include "platform/clock.h"
#include "race/race_services.h"
#include "ui/help_panel.h"
#include "ui/message_box.h"
#include "ui/screen.h"

namespace kvz {

Connection g_masterLink;
std::atomic<int32_t> g_masterConnected{0};
std::atomic<int32_t> g_masterError{0};
std::atomic<int32_t> g_registrationBusy{0};
std::atomic<int32_t> g_registered{0};
std::atomic<int32_t> g_registrationOutcome{0};
char g_registrationText[32];
uint8_t g_lobbyState = 0;
int g_startHostScreenOpen = 0;

namespace {

constexpr uint32_t kMasterConnectLimitMs = 10000;
constexpr uint8_t kDedicatedHello = 27, kPlayerHello = 25;

// One worker at a time owns the link: a look-up while it connects, a registration until its reply.
struct MasterWorker {
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<bool> cancel{false};
  // A std::thread destroyed while still joinable ends the program, so the worker is cancelled and
  // joined at exit too.
  ~MasterWorker() {
    cancel.store(true);
    if (thread.joinable()) thread.join();
  }
};
MasterWorker g_worker;

bool OnWorker() { return std::this_thread::get_id() == g_worker.thread.get_id(); }

// Closes the link without waiting for the worker (the worker itself, or nobody else uses it).
void CloseLink() {
  platform::CloseSocket(g_masterLink.socket);
  g_masterLink.socket = platform::kNoSocket;
  g_masterLink.received = 0;
  g_masterLink.sendPermitted = 0;
  g_masterLink.lastError = 0;
  g_masterLink.out.clear();
  g_masterConnected.store(0, std::memory_order_release);
}

void ClearLink() {
  CloseLink();
  g_masterLink.tcpPeer = {};
  g_masterLink.addressText[0] = 0;
}

// On the worker itself this returns at once, since a thread cannot join itself. The cancel flag is
// lowered only after the join, otherwise the next worker would start out cancelled.
void StopWorker() {
  if (OnWorker()) return;
  g_worker.cancel.store(true);
  if (g_worker.thread.joinable()) g_worker.thread.join();
  g_worker.cancel.store(false);
}

template <typename F>
bool StartWorker(F&& work) {
  StopWorker();
  // Set before the thread exists: a worker that finished quickly would otherwise have its false
  // overwritten, and MasterWorkerBusy would stay true.
  g_worker.running.store(true);
  try {
    g_worker.thread = std::thread([w = std::forward<F>(work)]() mutable {
      w();
      g_worker.running.store(false, std::memory_order_release);
    });
  } catch (...) {
    g_worker.running.store(false);
    return false;
  }
  return true;
}

bool IsDedicated() { return g_dedicatedMode != kDedicatedNo; }

// The registration's reply, noted by the callback on the worker: -1 none yet.
int g_reply = -1;

void RegistrationCallback(int, int length, const uint8_t* bytes) {
  // Only the first reply counts; further packets arriving in the same read leave it alone.
  if (g_reply < 0) g_reply = HandleRegistrationReply(length, bytes, IsDedicated());
}

// Two fixed sizes, a 4-byte tag followed by 4-byte ids: up to 24 ids give 4 + 96 = 100 bytes, more
// give 4 + 192 = 196. With 25 ids the larger form goes out and its 23 unused places stay zero; ids
// beyond the 48th are dropped.
void SendPlayerList(const std::vector<uint32_t>& ids) {
  if (ids.empty()) return;
  const bool small = ids.size() <= 24;
  uint8_t p[196] = {};
  std::memcpy(p, small ? "HP2" : "HP3", 4);
  for (size_t i = 0; i < ids.size() && i < 48; ++i) PutLe32(p + 4 + 4 * i, ids[i]);
  SendMasterPacket(p, small ? 100 : 196);
}

void Registration(std::vector<uint32_t> ids) {
  // When the connection fails the outcome stays at kRegistrationRunning, which has no text; the
  // reason is in g_masterError instead.
  if (!ConnectToMaster(kMasterRegister, 1)) {
    g_registrationBusy.store(0, std::memory_order_release);
    return;
  }
  g_reply = -1;
  const uint32_t begin = platform::TimeMs();
  int outcome = kRegistrationRunning;
  while (g_reply != 0) {
    if (g_worker.cancel.load()) {
      outcome = kRegistrationReadFailed;
      break;
    }
    if (!ReceiveFromMaster(RegistrationCallback)) {
      // A master that refuses and hangs up at once still has its refusal reported. An acceptance
      // on a link that is already closed counts as a failed read, as nothing more could be sent.
      outcome = g_reply > 0 ? g_reply : int(kRegistrationReadFailed);
      break;
    }
    if (g_reply > 0) {
      outcome = g_reply;
      break;
    }
    if (g_reply == 0) break;
    // The unsigned difference stays right when the millisecond clock wraps past zero.
    if (platform::TimeMs() - begin >= kRegistrationReplyMs) {
      outcome = kRegistrationNoReply;
      break;
    }
    platform::SleepMs(10);
  }
  // The busy flag is cleared last, so whoever sees it at 0 finds the link closed and the outcome
  // in place.
  if (outcome != kRegistrationRunning) {
    CloseLink();
    g_registrationOutcome.store(outcome, std::memory_order_release);
    g_registrationBusy.store(0, std::memory_order_release);
    return;
  }
  uint8_t hvp[8] = {'H', 'V', 'P', 0};
  WriteVersionHeader(hvp + 4);
  SendMasterPacket(hvp, sizeof hvp);
  ForgetHostInfo();
  SendHostInfoToMaster();
  SendPlayerList(ids);
  // Stored before the busy flag falls, so there is no moment when the registration looks finished
  // but not registered.
  g_registered.store(1, std::memory_order_release);
  g_registrationBusy.store(0, std::memory_order_release);
}

}  // namespace

int ConnectToMaster(int requestType, int bindToGameIp) {
  g_masterError.store(kMasterNoError);
  uint32_t ip = 0;
  // An empty host name is the default: no look-up and no connection are ever attempted.
  if (!platform::ResolveIpv4(g_masterHost, &ip)) {
    g_masterError.store(kMasterNotResolved, std::memory_order_release);
    return 0;
  }
  // Any earlier link is dropped only now; when the name does not resolve, it is left as it was.
  ClearLink();
  const platform::NetAddress master{ip, uint16_t(g_masterPort)};
  const int s = platform::OpenTcpSocket();
  int error = kMasterNoError;
  platform::NetAddress own{0, 0};
  // The first step that fails decides the error code, and later steps are not tried. The bind is
  // skipped when g_gameIp does not parse as an address; its port 0 lets the system choose one. The
  // wait for the connection also ends when the worker is cancelled.
  if (s == platform::kNoSocket)
    error = kMasterNoSocket;
  else if (bindToGameIp && platform::ParseIpv4(g_gameIp, &own.ip) && !platform::BindSocket(s, own))
    error = kMasterBindFailed;
  else if (!platform::SetNoDelay(s) || !platform::StartConnect(s, master) ||
           FinishConnect(s, kMasterConnectLimitMs, [] { return g_worker.cancel.load(); }) != 1)
    error = kMasterNoConnect;
  if (error != kMasterNoError) {
    platform::CloseSocket(s);
    g_masterError.store(error, std::memory_order_release);
    return 0;
  }
  // The record must be filled before the hello, which goes out through this same link, and
  // g_masterConnected is raised only after both. A thread that reads 1 there with acquire order
  // therefore sees a complete record.
  g_masterLink.socket = s;
  g_masterLink.tcpPeer = master;
  g_masterLink.sendPermitted = 1;
  platform::FormatIpv4(ip, g_masterLink.addressText);
  if (!SendMasterHello(requestType)) {
    ClearLink();
    g_masterError.store(kMasterSendFailed, std::memory_order_release);
    return 0;
  }
  g_masterConnected.store(1, std::memory_order_release);
  return 1;
}

// The fixed 76 bytes: the request's own field from 8 to 39, the user name from 40 to 63, the kind
// of program at 64, one extra byte at 65, salt and digest from 66 to 71, the host's TCP port at 72
// and the protocol at 74. Fields a request does not use stay zero.
int SendMasterHello(int requestType) {
  uint8_t h[kHelloBytes] = {'K', 'V', 'Z', 0, 4, kJoinMark};
  // The type sits in the low four bits with the top bit set: a registration, type 2, gives 0x82.
  h[6] = uint8_t((requestType & 15) | 0x80);
  switch (requestType) {
    case kMasterHostList:
      h[7] = uint8_t(g_mpFilter);
      WriteVersionHeader(h + 8);
      PutLe32(h + 12, uint32_t(g_carsY));
      PutLe32(h + 16, uint32_t(g_carsN));
      h[65] = uint8_t(g_updateNumber);
      break;
    case kMasterFindHost:
      PutTextField(h + 8, g_serverName, 32);
      break;
    case kMasterRegister:
      // Bit 0 says a game password is set, bit 2 that the embedded data check passed, bit 7 that
      // g_connToMaster is 2. A host with a password and intact data sends 1 + 4 = 5.
      h[7] = uint8_t((g_gamePass[0] ? 1 : 0) | (CheckEmbeddedDataIntact() ? 4 : 0) | (g_connToMaster == 2 ? 0x80 : 0));
      PutTextField(h + 8, g_gameName, 32);
      PutLe16(h + 72, g_net.tcpLocal.port);
      break;
    case kMasterFindUser:
      PutTextField(h + 8, g_findUser, 32);
      break;
    case kMasterLobby:
      h[65] = g_lobbyState;
      break;
    case kMasterUpdateCheck:
      WriteVersionHeader(h + 8);
      h[65] = uint8_t(g_updateNumber);
      break;
    default:
      break;
  }
  PutTextField(h + 40, g_userName, 24);
  h[64] = IsDedicated() ? kDedicatedHello : kPlayerHello;
  const char* password = g_onlinePassword.c_str();
  uint8_t login[kLoginBytes];
  BuildLoginPacket(login, g_userName, password);
  std::memcpy(h + 66, login + 46, 6);  // salt and digest
  PutLe16(h + 74, kJoinProtocol);
  return SendMasterPacket(h, sizeof h);
}

int SendToMaster(const void* body, int type, int size, int player) {
  // 250 is the largest body: the length byte then holds 255 and the whole packet exactly fills the
  // 256-byte buffer.
  if (size < 0 || size > 250 || g_masterLink.socket == platform::kNoSocket) return 0;
  // The deadline is set before the send, so it stands even when the send then fails.
  if (player >= 0 && player < kMaxPlayers) PlayerAt(player).masterReplyDeadline = g_totalTime + kMasterReplyMs;
  uint8_t p[256] = {uint8_t(size + 5), 'T', 'G', 'W', 0, uint8_t(type)};
  std::memcpy(p + 6, body, size_t(size));
  const int r = platform::SendBytes(g_masterLink.socket, p, size + 6);
  // A short send counts as a failure: the master would read the next packet's start as the rest of
  // this one. A 68-byte body must send 74 bytes.
  if (r == size + 6) return 1;
  ReportSocketError(r < 0 ? r : -1, nullptr, false, "NET ERROR :");
  CloseLink();
  return 0;
}

int SendMasterPacket(const void* body, int size) {
  if (g_masterLink.socket == platform::kNoSocket) return 0;
  g_masterLink.sendPermitted = 1;
  if (SendNetPacket(g_masterLink, body, size)) return 1;
  CloseLink();
  return 0;
}

int SendMasterByte(int value) {
  const uint8_t p[2] = {1, uint8_t(value)};
  const int r = platform::SendBytes(g_masterLink.socket, p, 2);
  if (r == 2) return 1;
  ReportSocketError(r < 0 ? r : -1, nullptr, false, "NET ERROR :");
  CloseLink();
  return 0;
}

int ReceiveFromMaster(NetPacketCallback callback) {
  Connection& c = g_masterLink;
  if (c.socket == platform::kNoSocket) return 0;
  const int room = kReceiveBytes - c.received;
  if (room > 0) {
    const int r = platform::ReceiveBytes(c.socket, c.buffer + c.received, room);
    // Nothing new has come, and the whole packets received earlier were already handed out, so the
    // link is simply still open.
    if (r < 0 && platform::LastSocketError() == platform::SocketError::kWouldBlock) return 1;
    // Zero bytes means the master closed its end; it is treated like a read error.
    if (r <= 0) {
      CloseLink();
      return 0;
    }
    c.received += r;
    c.bytesIn += uint64_t(r);
  }
  return SplitMasterPackets(callback);
}

int SplitMasterPackets(NetPacketCallback callback) {
  Connection& c = g_masterLink;
  // The packets in order; a callback that closed the link emptied the buffer, which ends the reading.
  while (c.received >= 1) {
    const int length = c.buffer[0];
    if (length == 0) {
      CloseLink();
      return 0;
    }
    // An incomplete packet waits for the next read: a length byte of 8 needs 9 bytes in the
    // buffer.
    if (length + 1 > c.received) break;
    uint8_t packet[256];
    std::memcpy(packet, c.buffer + 1, size_t(length));
    // The packet is copied out and the buffer closed up before the callback runs. Lowering the
    // count afterwards would take it below zero when the callback closed the link.
    c.received -= length + 1;
    std::memmove(c.buffer, c.buffer + length + 1, size_t(c.received));
    callback(0, length, packet);
  }
  return c.socket != platform::kNoSocket;
}

// The worker is stopped first, as it may be reading or sending on the socket. A lobby hello after
// this starts from state 0 again.
void CloseMasterConnection() {
  StopWorker();
  CloseLink();
  g_lobbyState = 0;
}

// Unlike CloseMasterConnection this also forgets the peer address and the last error, but keeps
// g_lobbyState.
void ResetMasterLink() {
  StopWorker();
  ClearLink();
  g_masterError.store(kMasterNoError);
}

// True means only that the thread started; whether the link opened shows later in
// g_masterConnected and g_masterError. A registration still running is cancelled by this call.
bool StartMasterLookup(int requestType) {
  return StartWorker([requestType] { ConnectToMaster(requestType, 0); });
}

bool MasterWorkerBusy() { return g_worker.running.load(std::memory_order_acquire); }

const char* MasterErrorText(int error) {
  switch (error) {
    case kMasterNotResolved: return "Could not resolve address of master server";
    case kMasterNoSocket: return "ConnectToMaster : Error opening socket";
    case kMasterNoConnect: return Tx("3a_noconnms");
    case kMasterSelectFailed: return "ConnectToMaster : WSAEventSelect failed";
    case kMasterSendFailed: return "ConnectToMaster : failed to send data";
    case kMasterBindFailed: return "ConnectToMaster : bind failed";
    default: return "";
  }
}

void ReportMasterConnectError(Screen* screen) {
  const int error = g_masterError.load(std::memory_order_acquire);
  const char* text = MasterErrorText(error);
  if (!text[0]) return;
  // The two errors a user may be able to cure get the help panel, but only on a screen that is
  // present and uncovered; otherwise they become a plain message like the rest.
  if (screen && (error == kMasterNotResolved || error == kMasterNoConnect) && !IsScreenCovered(screen)) {
    OpenChildScreen(screen, OpenHelpPanel(screen, text, "master_help", 0));
    return;
  }
  ShowMessage(screen, text);
}

// The body is 68 bytes: game name, address at 32, master user id at 36, user name at 40, result at
// 64. The address is held as a number, so 0x7F000001 is written as 127, 0, 0, 1.
void SendJoinerResultToMaster(const Connection& c, int result) {
  uint8_t b[68] = {};
  PutTextField(b, g_gameName, 32);
  // The address as it travels on the wire: its first number first.
  for (int i = 0; i < 4; ++i) b[32 + i] = uint8_t(c.tcpPeer.ip >> (24 - 8 * i));
  PutLe32(b + 36, c.masterUserId);
  std::memcpy(b + 40, c.userName, 24);
  b[63] = 0;
  PutLe32(b + 64, uint32_t(result));
  SendToMaster(b, 39, sizeof b, -1);
}

bool StartHostRegistration() {
  if (g_registrationBusy.load(std::memory_order_acquire)) return false;
  g_registered.store(0);
  g_registrationOutcome.store(kRegistrationRunning);
  g_registrationText[0] = 0;
  // The master user ids of the session's players (not the dedicated host's own), taken now.
  std::vector<uint32_t> ids;
  // The ids are gathered on the calling thread, so the worker never reads the player table for
  // them. During the first registration the list stays empty and no list packet is sent.
  if (!g_startHostScreenOpen)
    for (int n = IsDedicated() ? 1 : 0; n < PlayerCount(); ++n) ids.push_back(PlayerAt(n).masterUserId);
  // Raised before the worker starts, because the worker lowers it and could finish before this
  // function returns.
  g_registrationBusy.store(1, std::memory_order_release);
  if (StartWorker([ids] { Registration(ids); })) return true;
  g_registrationBusy.store(0);
  return false;
}

// The length alone selects the kind of reply, and is checked before any byte is read. In the short
// forms a first byte of 0 accepts and 1 means the name is taken. The 8-byte form also carries the
// join ticket, stored only on acceptance, and is unexpected for a dedicated host.
int HandleRegistrationReply(int length, const uint8_t* bytes, bool dedicated) {
  auto first = [&] { return bytes[0] == 0 ? 0 : bytes[0] == 1 ? int(kRegistrationNameUsed) : int(kRegistrationUnexpected); };
  switch (length) {
    case 4:
      return first();
    case 8: {
      if (dedicated) return kRegistrationUnexpected;
      const int r = first();
      if (r == 0) g_joinTicket.value = GetLe32(bytes + 4);
      return r;
    }
    case 32: {
      char text[32];
      std::memcpy(text, bytes, 31);
      // The text may fill its field without a terminator, so the last byte is forced to zero.
      text[31] = 0;
      bool known = false;
      std::snprintf(g_registrationText, sizeof g_registrationText, "%s", TranslateMessage(text, &known));
      return kRegistrationText;
    }
    default:
      return kRegistrationBadSize;
  }
}

const char* RegistrationOutcomeText(int outcome) {
  switch (outcome) {
    case kRegistrationReadFailed: return Tx("3a_masterro");
    case kRegistrationNameUsed: return Tx("3a_gmnmused");
    case kRegistrationUnexpected: return Tx("3a_unexrepl");
    case kRegistrationText: return g_registrationText;
    case kRegistrationBadSize: return Tx("3a_unexpack");
    case kRegistrationNoReply: return Tx("3a_mnoreply");
    default: return "";
  }
}

void ReportRegistrationError(Screen* screen) {
  const char* text = RegistrationOutcomeText(g_registrationOutcome.load(std::memory_order_acquire));
  // A registration that is running, succeeded or never connected has an empty text and shows
  // nothing.
  if (text[0]) ShowMessage(screen, text);
}

void ReportBan(const char* name) {
  int found = -1;
  // Player 0 is skipped. The search runs to the end, so of several matching names, compared
  // without regard to case, the last is reported.
  for (int n = 1; n < PlayerCount(); ++n)
    if (strncasecmp(PlayerAt(n).userName, name, 24) == 0) found = n;
  if (found < 0) return;
  const uint32_t id = PlayerAt(found).masterUserId;
  // A user id of 0 leaves nothing to report to the master.
  if (!id || !IsHostOnMaster()) return;
  uint8_t b[4];
  PutLe32(b, id);
  SendToMaster(b, 3, 4, -1);
}

void HandleMasterJoinPacket(int length, const uint8_t* bytes) {
  if (length == kJoinRequestBytes) {
    NetDebugFormat(false, "Guest wants to join");
    RecentJoiner entry;
    std::memcpy(entry.userName, bytes, 24);
    entry.userName[23] = 0;
    entry.ticket = GetLe32(bytes + 24);
    entry.word1 = GetLe16(bytes + 28);
    entry.word2 = GetLe16(bytes + 30);
    const int result = CheckMasterJoinRequest(entry);
    uint8_t jok[12] = {'J', 'O', 'K', 0};
    // The ticket goes back byte for byte, so the master can match the answer to its request; the
    // result follows at 8 and the last two bytes stay zero.
    std::memcpy(jok + 4, bytes + 24, 4);
    PutLe16(jok + 8, uint16_t(result));
    SendMasterPacket(jok, sizeof jok);
  } else if (length == 8 && std::memcmp(bytes, "MGS", 4) != 0 && std::memcmp(bytes, "VIR", 4) != 0 && bytes[2] == 0) {
    MasterAuthorisation(bytes);
  }
}

}  // namespace kvz
