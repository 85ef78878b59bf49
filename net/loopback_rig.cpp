#include "net/loopback_rig.h"

#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/frame.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/players.h"
#include "platform/clock.h"
#include "race/race_services.h"
#include "race/session.h"

namespace kvz {
namespace {

// Rig packets before the session: the guest's hello and the host's start.
constexpr uint8_t kHello = 'H';
constexpr uint8_t kStart = 'S';
// The session starts this long after the host names it, so every guest has its start by then.
constexpr uint32_t kStartDelayMs = 300;

int g_rigCount = 0;
bool g_rigStarted = false;
uint32_t g_startTime = 0;
FrameClock g_clock;
uint64_t g_reportedLost = 0;

void PutWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Word(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// Every computer seeds the same table: Player n has connection id n + 1, and every ring starts empty
// at step 1, so that the first frame of each computer is the record of step 1 everywhere.
void SeedSession(int count, int own) {
  ResetSession(count, own);
  g_netSession.multiplayer = 1;
  g_net.frameDelay = kFrameDelaySteps;
  for (int n = 0; n < count; ++n) {
    Player& p = g_net.players[n];
    p.connId = uint8_t(n + 1);
    p.forwardCount = uint8_t(ConnectionsInUse());
    std::snprintf(p.driverName, sizeof p.driverName, n == 0 ? "Host" : "Guest %d", n);
    p.recordsReceived = 1;
  }
  SortPlayersByName();
  g_processedStep = 1;
  g_net.frameCounter = 1;
  g_sessionStartTime = g_startTime;
  g_totalTime = platform::TimeMs();
  g_timeNow = g_totalTime;
  g_rigStarted = true;
}

void GuestBeforeStart(int, int length, const uint8_t* bytes) {
  if (g_rigStarted) {
    ReceiveGameData(0, length, bytes);
    return;
  }
  if (length == 6 && bytes[0] == kStart) {
    g_startTime = Word(bytes + 1);
    SeedSession(bytes[5], g_netSession.ownConnection);
  }
}

int g_hellos = 0;
void HostJoiner(int pending, int length, const uint8_t* bytes) {
  if (length != 4 || bytes[0] != kHello) return;
  Connection& c = PendingJoiner(pending);
  const platform::NetAddress udp{0x7F000001u, uint16_t(bytes[2] | bytes[3] << 8)};
  const int number = bytes[1];
  c.udpPeer = udp;
  c.udpHeardTime = g_totalTime;
  const int at = AdmitPendingJoiner(pending, number);
  if (at >= 0) {
    g_net.connections[at].sendPermitted = 1;
    ++g_hellos;
  }
}

}  // namespace

int RigOpenHost() {
  FillClockDriftDivisors();
  std::snprintf(g_gamePort, sizeof g_gamePort, "0");
  g_gameIp[0] = 0;
  if (!InitNetwork(1, nullptr)) return 0;
  g_net.joinerHandler = HostJoiner;
  return g_net.tcpLocal.port;
}

bool RigAdmitGuests(int guests, uint32_t timeoutMs) {
  const uint32_t begin = platform::TimeMs();
  while (g_hellos < guests) {
    if (platform::TimeMs() - begin > timeoutMs) return false;
    g_totalTime = platform::TimeMs();
    PollConnections(nullptr, [](int, int, const uint8_t*) {});
    platform::SleepMs(2);
  }
  g_rigCount = guests + 1;
  g_startTime = platform::TimeMs() + kStartDelayMs;
  uint8_t start[6] = {kStart};
  PutWord(start + 1, g_startTime);
  start[5] = uint8_t(g_rigCount);
  for (int i = 0; i < ConnectionsInUse(); ++i) SendPacketTo(i, start, sizeof start);
  SeedSession(g_rigCount, 0);
  return true;
}

bool RigJoin(uint16_t port, int number, uint32_t timeoutMs, int receiveBuffer) {
  FillClockDriftDivisors();
  if (!InitNetwork(0, nullptr)) return false;
  char portText[8];
  std::snprintf(portText, sizeof portText, "%d", int(port));
  if (!UDPConnect("127.0.0.1", portText)) return false;
  const int s = platform::StartTcpConnect({0x7F000001u, port}, receiveBuffer);
  if (s == platform::kNoSocket) return false;
  const uint32_t begin = platform::TimeMs();
  int done = 0;
  while ((done = platform::ConnectFinished(s)) == 0 && platform::TimeMs() - begin < timeoutMs) platform::SleepMs(1);
  if (done != 1) {
    platform::CloseSocket(s);
    return false;
  }
  // As the connect thread would: the host link is record 0.
  Connection& c = g_net.connections[0];
  Joiner(c, s, {0x7F000001u, port});
  c.number = 0;
  g_net.inUse.store(1, std::memory_order_release);
  g_netSession.ownConnection = number;
  const uint8_t hello[4] = {kHello, uint8_t(number), uint8_t(g_net.udpLocal.port), uint8_t(g_net.udpLocal.port >> 8)};
  if (!SendToHost(hello, sizeof hello)) return false;
  c.sendPermitted = 1;
  while (!g_rigStarted) {
    if (platform::TimeMs() - begin > timeoutMs || c.lost) return false;
    g_totalTime = platform::TimeMs();
    PollConnections(nullptr, GuestBeforeStart);
    platform::SleepMs(1);
  }
  // The host's UDP check would confirm the path; the rig's guest knows it.
  g_net.udpConfirmed = 1;
  return true;
}

RigFrameStats RigFrame(bool receive) {
  RigFrameStats stats;
  const uint32_t now = platform::TimeMs();
  const int elapsed = int(now - g_timeNow);
  g_frameTime = elapsed;
  g_timeNow = now;
  g_scaledFrameTime = ScaleFrameTime(g_clock, elapsed, 1.0f, g_clockDrift, 0, now);
  g_totalTime += uint32_t(g_scaledFrameTime);
  UpdateSessionClock();
  if (receive) {
    UpdateMultiplayer(0);
  } else {
    GatherSends();
    if (g_net.frameCounter < uint32_t(g_targetStep)) FlushGameMessages(1);
    SendGathered();
    return stats;
  }
  // A guest whose host went has no records to step with: the steps it ran are the last it shared.
  while (!g_net.sessionOver && g_processedStep < g_targetStep - g_stepLead && AllConnectionsAhead()) {
    MultiplayerStep();
    ++stats.steps;
  }
  return stats;
}

uint64_t RigNewlyLost() {
  uint64_t lost = 0;
  for (int i = 0; i < ConnectionsInUse(); ++i) {
    const Connection& c = g_net.connections[i];
    const uint64_t bit = uint64_t(1) << c.number;
    if (c.lost && !(g_reportedLost & bit)) lost |= bit;
  }
  g_reportedLost |= lost;
  return lost;
}

}  // namespace kvz
