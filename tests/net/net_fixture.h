#pragma once
// The network's state set back before and after each test, message lines to look at, and records of
// the connection table without or with real loopback sockets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/frame.h"
#include "core/log.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/loopback_rig.h"
#include "net/players.h"
#include "net/sync_checks.h"
#include "platform/clock.h"
#include "race/race_services.h"
#include "race/session.h"
#include "ui/message.h"

namespace kvz::test {

inline void ResetNet() {
  CloseNetwork();
  for (Connection& c : g_net.connections) {
    ResetConnection(c, true);
    ClearConnection(c);
  }
  g_net.inUse.store(0);
  g_net.pending = 0;
  g_net.relayCount = 0;
  g_net.hosting = 1;
  g_net.batching = 0;
  g_net.joinState = JS_NONE;
  g_net.joinerHandler = nullptr;
  g_net.hostClosing = 0;
  platform::CloseSocket(g_net.listenSocket);
  platform::CloseSocket(g_net.udpSocket);
  g_net.listenSocket = g_net.udpSocket = platform::kNoSocket;
  g_netSession = NetSessionState{};
  ResetSession(1, 0);
  g_clockDrift = 0;
  g_gameMode = kModeNoSession;
}

struct NetTest : ::testing::Test {
  void SetUp() override {
    SetLogFileName("");
    BuildCrcTable();
    InitMessageLines();
    ClearMessages();
    ResetNet();
    g_totalTime = 100000;
  }
  void TearDown() override {
    ResetNet();
    ClearMessages();
  }

  static bool Saw(const std::string& part) {
    for (const MessageLine& l : g_messageLines)
      if (std::string(l.text).find(part) != std::string::npos) return true;
    return false;
  }

  // Record index in use with a Player number, without a socket.
  static Connection& Link(int index, int number) {
    Connection& c = g_net.connections[index];
    ClearConnection(c);
    c.number = uint8_t(number);
    c.sendPermitted = 1;
    if (g_net.inUse.load() <= index) g_net.inUse.store(index + 1);
    return c;
  }

  // A session of count computers seen from computer own, every ring empty at step 1.
  static void Session(int count, int own, bool host) {
    ResetSession(count, own);
    g_netSession.multiplayer = 1;
    g_net.hosting = host;
    g_net.frameDelay = kFrameDelaySteps;
    for (int n = 0; n < count; ++n) {
      g_net.players[n].connId = uint8_t(10 + n);
      g_net.players[n].recordsReceived = 1;
      std::snprintf(g_net.players[n].driverName, 24, "Player %d", n);
    }
    g_processedStep = 1;
    g_net.frameCounter = 1;
    // The host's periodic sync request would join every frame these tests read.
    g_sync.nextRequestStep = UINT32_MAX;
  }

  // Session() with its connection records: the host holds one per guest, a guest one to the host.
  static void LinkedSession(int count, int own) {
    Session(count, own, own == 0);
    if (own == 0)
      for (int n = 1; n < count; ++n) Link(n - 1, n);
    else
      Link(0, 0);
  }

  // The game messages this computer queued since the last call (its own ring's records), each
  // without its length byte.
  static std::vector<std::vector<uint8_t>> QueuedMessages() {
    FlushGameMessages(0);
    std::vector<std::vector<uint8_t>> out;
    Player& p = PlayerAt(OwnConnection());
    for (uint32_t at = p.readPosition; at != p.writePosition;) {
      const int length = p.ring[at];
      std::vector<uint8_t> record;
      for (int i = 1; i <= length; ++i) record.push_back(p.ring[(at + uint32_t(i)) & (kRingBytes - 1)]);
      for (size_t k = 0; k < record.size(); k += 1 + record[k])
        out.emplace_back(record.begin() + long(k) + 1, record.begin() + long(k) + 1 + record[k]);
      at = (at + uint32_t(length) + 1) & (kRingBytes - 1);
    }
    p.readPosition = p.writePosition;
    return out;
  }
};

// A loopback TCP pair: `near` is the record's socket, the test reads and writes `far`.
struct SocketPair {
  int near = platform::kNoSocket, far = platform::kNoSocket;
  explicit SocketPair(int receiveBuffer = 0) {
    const int listener = platform::OpenTcpSocket();
    platform::NetAddress local{0x7F000001u, 0};
    EXPECT_TRUE(platform::BindSocket(listener, local) && platform::ListenSocket(listener, 1) &&
                platform::LocalAddress(listener, &local));
    far = platform::StartTcpConnect(local, receiveBuffer);
    for (int i = 0; i < 1000 && near == platform::kNoSocket; ++i) {
      near = platform::AcceptSocket(listener, nullptr);
      if (near == platform::kNoSocket) platform::SleepMs(1);
    }
    for (int i = 0; i < 1000 && platform::ConnectFinished(far) == 0; ++i) platform::SleepMs(1);
    platform::CloseSocket(listener);
  }
  ~SocketPair() { platform::CloseSocket(far); }
  // Everything that arrives on the far side within a short bounded wait.
  std::vector<uint8_t> Drain() const {
    std::vector<uint8_t> got;
    uint8_t buffer[65536];
    for (int idle = 0; idle < 20;) {
      const int r = platform::ReceiveBytes(far, buffer, sizeof buffer);
      if (r > 0) {
        got.insert(got.end(), buffer, buffer + r);
        idle = 0;
      } else {
        ++idle;
        platform::SleepMs(2);
      }
    }
    return got;
  }
};

// A host of `count` guests on loopback sockets: guest n (1..) is record n - 1; the test reads guest(n).
struct LinkedGuests {
  std::vector<std::unique_ptr<SocketPair>> pairs;
  explicit LinkedGuests(int count) {
    for (int n = 1; n <= count; ++n) {
      pairs.push_back(std::make_unique<SocketPair>());
      NetTest::Link(n - 1, n).socket = pairs.back()->near;
    }
  }
  const SocketPair& guest(int n) const { return *pairs[size_t(n - 1)]; }
};

// NetPackets of a byte stream, each without its length byte.
inline std::vector<std::vector<uint8_t>> Packets(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t at = 0; at < stream.size() && at + 1 + stream[at] <= stream.size(); at += 1 + stream[at])
    out.emplace_back(stream.begin() + long(at) + 1, stream.begin() + long(at) + 1 + stream[at]);
  return out;
}

}  // namespace kvz::test
