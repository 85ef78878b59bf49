// The socket layer on real loopback sockets: splitting streams into packets, the limit on joiners and
// their time-outs, the emergency store, the UDP relay of positions and the naming of errors.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/cmdline.h"
#include "core/config.h"
#include "race/race_state.h"
#include "tests/net/net_fixture.h"
#include "tests/net/remote_cars.h"
#include "net/positions.h"
#include "race/race_services.h"

namespace kvz::test {
namespace {

std::vector<std::vector<uint8_t>> g_packets;
bool g_resetInCallback = false;

void Collect(int, int length, const uint8_t* bytes) {
  g_packets.emplace_back(bytes, bytes + length);
  if (g_resetInCallback) ResetConnection(g_net.connections[0], true);
}

struct ConnectionsTest : NetTest {
  void SetUp() override {
    NetTest::SetUp();
    g_packets.clear();
    g_resetInCallback = false;
  }
  static int Split(Connection& c, const std::vector<uint8_t>& bytes) {
    std::memcpy(c.buffer + c.received, bytes.data(), bytes.size());
    return SplitNetPackets(c.buffer, &c.received, c.number, int(bytes.size()), Collect);
  }
};

TEST_F(ConnectionsTest, AStreamIsHandedOnInWholePacketsAndAZeroLengthEndsIt) {
  Connection& c = Link(0, 1);
  EXPECT_EQ(Split(c, {3, 'a', 'b'}), 0);
  EXPECT_TRUE(g_packets.empty());
  EXPECT_EQ(Split(c, {'c', 1, 'd', 2}), 0);
  EXPECT_EQ(g_packets, (std::vector<std::vector<uint8_t>>{{'a', 'b', 'c'}, {'d'}}));
  EXPECT_EQ(c.received, 1);
  EXPECT_EQ(Split(c, {'e', 'f', 0, 1, 'x'}), 1);
  EXPECT_EQ(g_packets.size(), 3u);

  // A callback that resets the record stops the split and leaves its buffer alone.
  Connection& d = Link(0, 1);
  g_packets.clear();
  g_resetInCallback = true;
  EXPECT_EQ(Split(d, {1, 'a', 1, 'b'}), 0);
  EXPECT_EQ(g_packets.size(), 1u);
  EXPECT_EQ(d.received, 4);
}

TEST_F(ConnectionsTest, TheHostTakesFiftyFiveConnectionsAndTimesOutSilentJoiners) {
  std::snprintf(g_gamePort, sizeof g_gamePort, "0");
  ASSERT_TRUE(InitNetwork(1, nullptr));
  g_networkDebug = 1;
  const platform::NetAddress host{0x7F000001u, g_net.tcpLocal.port};
  // One after the other, so that the listening queue of 5 never overflows.
  std::vector<int> sockets;
  for (int i = 0; i < kUsableConnections + 1; ++i) {
    sockets.push_back(platform::StartTcpConnect(host));
    const int before = g_net.pending;
    for (int k = 0; k < 500 && g_net.pending == before && !Saw("Too many clients"); ++k) {
      platform::SleepMs(1);
      PollConnections(nullptr, Collect);
    }
    ASSERT_EQ(g_net.pending, std::min(i + 1, kUsableConnections)) << i;
  }
  EXPECT_TRUE(Saw("Too many clients"));
  g_networkDebug = 0;
  for (size_t i = 2; i < sockets.size(); ++i) platform::CloseSocket(sockets[i]);
  for (int i = 0; i < 200 && g_net.pending > 2; ++i) {
    PollConnections(nullptr, Collect);
    platform::SleepMs(2);
  }
  ASSERT_EQ(g_net.pending, 2);

  // Silent for 6 s: dropped; one whose UDP check was due is rejected with that reason.
  PendingJoiner(1).udpStage = 1;
  g_totalTime += 5999;
  PollConnections(nullptr, Collect);
  EXPECT_EQ(g_net.pending, 2);
  g_totalTime += 2;
  PollConnections(nullptr, Collect);
  EXPECT_TRUE(Saw("New guest timed out"));
  EXPECT_TRUE(Saw("Did not receive UDP packet from new guest"));
  // The one refused is told why, and closed once the text has had 2 s to arrive.
  ASSERT_EQ(g_net.pending, 1);
  EXPECT_EQ(PendingJoiner(0).admissionState, 2);
  g_totalTime += 2001;
  PollConnections(nullptr, Collect);
  EXPECT_EQ(g_net.pending, 0);
  uint8_t told[64] = {};
  EXPECT_EQ(platform::ReceiveBytes(sockets[1], told, sizeof told), 33);
  EXPECT_STREQ(reinterpret_cast<const char*>(told + 1), "Host did not receive UDP packet");
  for (int i = 0; i < 2; ++i) platform::CloseSocket(sockets[size_t(i)]);
}

// Packets of 200 bytes numbered in their first byte, to a peer that does not read.
uint8_t g_sequence = 0;
int SendNumbered(int n) {
  uint8_t packet[201] = {200, g_sequence};
  const int r = TCPSend(n, packet, false);
  ++g_sequence;
  return r;
}

TEST_F(ConnectionsTest, PacketsThatDoNotGoWaitInOrderAndSixtyFourOfThemEndTheConnection) {
  SocketPair pair(4096);
  platform::SetSendBuffer(pair.near, 4096);
  Connection& c = Link(0, 1);
  c.socket = pair.near;
  g_sequence = 0;
  for (int i = 0; i < 10000 && !c.stored; ++i) SendNumbered(0);
  ASSERT_TRUE(c.stored) << "the socket never filled";
  // Acknowledgements still on their way free room after the first refusal (late on a loaded machine):
  // filled until a send after a pause still finds no room.
  for (int round = 0; round < 50; ++round) {
    platform::SleepMs(20);
    if (SendNumbered(0) == 0) break;
    for (int i = 0; i < 10000 && !c.stored; ++i) SendNumbered(0);
  }
  ASSERT_TRUE(c.stored);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(SendNumbered(0), 0);
  EXPECT_TRUE(Saw("TCP ERROR : WOULDBLOCK"));
  EXPECT_FALSE(c.lost);
  // The peer reads: the store goes first, then the new packet, all in the order they were given. It
  // reads until every packet the socket took has come, so the socket has room again (on a loaded
  // machine they come in bursts with pauses longer than one drain waits).
  std::vector<uint8_t> stream = pair.Drain();
  for (int i = 0; i < 250 && Packets(stream).size() < size_t(g_sequence - c.outPackets); ++i) {
    const std::vector<uint8_t> more = pair.Drain();
    stream.insert(stream.end(), more.begin(), more.end());
  }
  EXPECT_GT(SendNumbered(0), 0);
  EXPECT_TRUE(Saw("TCP : Cleared emergency store"));
  const std::vector<uint8_t> rest = pair.Drain();
  stream.insert(stream.end(), rest.begin(), rest.end());
  const auto packets = Packets(stream);
  ASSERT_EQ(packets.size(), size_t(g_sequence));
  for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i][0], uint8_t(i)) << i;

  // Now nobody reads: the failure that meets a full store ends the connection.
  for (int i = 0; i < 10000 && !c.stored; ++i) SendNumbered(0);
  ASSERT_TRUE(c.stored) << "the socket never filled again";
  int heldBeforeLoss = 0;
  for (int i = 0; i < 200 && !c.lost; ++i) {
    heldBeforeLoss = c.outPackets;
    SendNumbered(0);
  }
  EXPECT_TRUE(c.lost);
  EXPECT_EQ(heldBeforeLoss, kStoreLimit);
  EXPECT_EQ(c.socket, platform::kNoSocket);
}

struct UdpGuest {
  int socket = platform::OpenUdpSocket();
  platform::NetAddress address{0x7F000001u, 0};
  UdpGuest() {
    EXPECT_TRUE(platform::BindSocket(socket, address));
    platform::LocalAddress(socket, &address);
  }
  ~UdpGuest() { platform::CloseSocket(socket); }
  void Send(uint16_t stamp, uint8_t entrant, uint8_t tag) const {
    uint8_t p[kPositionBytes];
    test::FillPositionPacket(p, stamp, entrant, tag);
    platform::SendDatagramTo(socket, {0x7F000001u, g_net.udpLocal.port}, p, sizeof p);
  }
  // (entrant, tag) of each packet of the datagrams that arrived.
  std::vector<std::pair<int, int>> Received() const {
    std::vector<std::pair<int, int>> got;
    uint8_t buffer[256];
    for (int idle = 0; idle < 10;) {
      const int r = platform::ReceiveDatagram(socket, buffer, sizeof buffer, nullptr);
      if (r <= 0) {
        ++idle;
        platform::SleepMs(2);
        continue;
      }
      for (int at = 0; at + kPositionBytes <= r; at += kPositionBytes) got.emplace_back(buffer[at + 2], buffer[at + 4]);
    }
    return got;
  }
};

struct RelayTest : ConnectionsTest {
  RaceState rs;
  UdpGuest guests[3];
  void SetUp() override {
    ConnectionsTest::SetUp();
    std::snprintf(g_gamePort, sizeof g_gamePort, "0");
    ASSERT_TRUE(InitNetwork(1, nullptr));
    Session(4, 0, true);
    g_gameMode = kModeRunning;
    g_raceState = &rs;
    for (int n = 1; n <= 3; ++n) {
      Link(n - 1, n).udpPeer = guests[n - 1].address;
      g_net.connections[n - 1].udpHeardTime = g_totalTime;
      DriverInfo d{};
      d.connection = uint8_t(n);
      d.entrantId = uint8_t(20 + n);
      test::GiveRemoteCar(*rs.AddEntrant(d));
    }
    rs.raceClock = 1000;
    g_targetStep = 1000;
  }
  void TearDown() override {
    g_raceState = nullptr;
    ConnectionsTest::TearDown();
  }
  static void Poll() {
    platform::SleepMs(20);
    PollGameUdp();
  }
};

TEST_F(RelayTest, PositionsGoToEveryOtherGuestNewestFirstAndNeverTooOld) {
  guests[0].Send(990, 21, 1);
  guests[0].Send(995, 21, 2);  // the newer of the same car replaces the first
  guests[1].Send(950, 22, 3);  // 50 steps old: dropped
  guests[2].Send(951, 23, 4);  // 49 steps old: relayed
  Poll();
  EXPECT_EQ(guests[0].Received(), (std::vector<std::pair<int, int>>{{23, 4}}));
  EXPECT_EQ(guests[1].Received(), (std::vector<std::pair<int, int>>{{21, 2}, {23, 4}}));
  EXPECT_EQ(guests[2].Received(), (std::vector<std::pair<int, int>>{{21, 2}}));
  // A car of another computer is not taken from this one.
  guests[0].Send(999, 22, 5);
  Poll();
  EXPECT_TRUE(guests[1].Received().empty());
  EXPECT_TRUE(guests[2].Received().empty());
}

TEST_F(RelayTest, MoreCarsThanOneDatagramHoldsAreAllRelayedInTheSameFrame) {
  // Guest 1 drives three cars: with guest 3's, five packets arrive in one frame.
  for (int id : {24, 25}) {
    DriverInfo d{};
    d.connection = 1;
    d.entrantId = uint8_t(id);
    test::GiveRemoteCar(*rs.AddEntrant(d));
  }
  for (int id : {21, 24, 25}) guests[0].Send(999, uint8_t(id), uint8_t(id));
  guests[2].Send(999, 23, 23);
  Poll();
  EXPECT_EQ(guests[1].Received(), (std::vector<std::pair<int, int>>{{21, 21}, {24, 24}, {25, 25}, {23, 23}}));
}

TEST_F(RelayTest, AGuestsNewPortIsTakenOnlyOnceItsOldPortHasGoneQuiet) {
  UdpGuest moved;
  moved.Send(998, 21, 6);
  Poll();
  EXPECT_TRUE(guests[1].Received().empty());
  EXPECT_EQ(g_net.connections[0].udpPeer.port, guests[0].address.port);
  g_totalTime += 5000;
  moved.Send(999, 21, 7);
  Poll();
  EXPECT_EQ(guests[1].Received(), (std::vector<std::pair<int, int>>{{21, 7}}));
  EXPECT_EQ(g_net.connections[0].udpPeer.port, moved.address.port);
}

// The host's own car: the guests each get its packets, about every 1.28 s while its driver holds the
// controls, at the minimum interval after a change of gear.
TEST_F(RelayTest, TheHostsOwnCarIsSentToEveryGuestSoonerWhenItsGearChanges) {
  DriverInfo d{};
  d.entrantId = 30;
  RaceEntry* e = rs.AddEntrant(d);
  e->car = MakeDriveCar().release();
  PlaceRigCar(*e->car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
  e->car->gear = 1;
  g_net.positionRate = 4;
  auto sent = [&](int32_t clock) {
    rs.raceClock = clock;
    SendCarPositions();
    platform::SleepMs(20);
    std::vector<int> got;
    for (UdpGuest& g : guests) got.push_back(int(g.Received().size()));
    return got;
  };
  const std::vector<int> one{1, 1, 1}, none{0, 0, 0};
  EXPECT_EQ(sent(1000), one);
  EXPECT_EQ(sent(1100), none);
  e->car->gear = 2;
  EXPECT_EQ(sent(1024), none);  // the minimum interval, 100 / 4, is not over
  EXPECT_EQ(sent(1025), one);
  EXPECT_EQ(sent(1100), none);  // steady again: 128 hundredths
  EXPECT_EQ(sent(1153), one);
  for (auto [rate, interval] : {std::pair{12, 8}, {3, 33}, {4, 25}}) {
    g_net.positionRate = rate;
    EXPECT_EQ(MinimumPositionInterval(), interval) << rate;
  }
}

// What a received packet must be to be kept for its car: a running race, an entrant of the computer
// that sent it with a car driven elsewhere, newer than the one kept, and values a car can take.
TEST_F(RelayTest, APositionIsKeptOnlyWhenNewerValidAndFromTheCarsOwnComputer) {
  uint8_t good[kPositionBytes];
  FillPositionPacket(good, 0, 21, 0, 30.0f);
  EXPECT_EQ(PosPacket(good, 1000, 1, "UDP"), 1);
  RaceEntry& e = rs.entrants[0];
  EXPECT_EQ(e.positionPending, 1);
  uint8_t notNumber[kPositionBytes];
  std::memcpy(notNumber, good, sizeof good);
  const float nan = std::nanf("");
  std::memcpy(notNumber + 36, &nan, 4);
  uint8_t other[kPositionBytes];
  FillPositionPacket(other, 0, 99, 0);
  struct Case {
    const char* what;
    const uint8_t* packet;
    uint32_t time;
    int connection;
  } refused[] = {
      {"same time", good, 1000, 1},         {"older", good, 990, 1},
      {"another computer's car", good, 1001, 2}, {"not a number", notNumber, 1001, 1},
      {"no such entrant", other, 1001, 1},
  };
  for (const Case& c : refused) EXPECT_EQ(PosPacket(c.packet, c.time, c.connection, "UDP"), 0) << c.what;
  rs.raceClock = 99;
  EXPECT_EQ(PosPacket(good, 1002, 1, "UDP"), 0) << "before the race clock reached 100";
  rs.raceClock = 1000;
  // The host's own car is never moved from outside.
  DriverInfo d{};
  d.entrantId = 30;
  RaceEntry* own = rs.AddEntrant(d);
  own->car = MakeDriveCar().release();
  uint8_t ownPacket[kPositionBytes];
  FillPositionPacket(ownPacket, 0, 30, 0);
  EXPECT_EQ(PosPacket(ownPacket, 1001, 0, "UDP"), 0);
  EXPECT_TRUE(Saw("UDP : PosPacket for non-remote car"));

  // Kept until the race reaches its time, then the car is where the packet puts it.
  rs.raceClock = 999;
  ApplyPendingPositions();
  EXPECT_EQ(e.positionPending, 1);
  EXPECT_LT(e.car->position.x, 65536);
  rs.raceClock = 1000;
  ApplyPendingPositions();
  EXPECT_EQ(e.positionPending, 0);
  EXPECT_NEAR(e.car->position.x / 65536.0, 30.0, 0.01);

  // A new race starts its clock again: the last race's packet times hold nothing back.
  rs.ResetForRace(0);
  EXPECT_EQ(PosPacket(good, 500, 1, "UDP"), 1);
}

TEST_F(ConnectionsTest, SocketErrorsAreNamedAndARepeatedOneIsShownOnce) {
  uint8_t buffer[4];
  int32_t slot = 0;
  platform::ReceiveBytes(-5, buffer, 4);
  EXPECT_EQ(ReportSocketError(-1, &slot, false, "TCP ERROR :"), 1);
  EXPECT_TRUE(Saw("FATAL TCP ERROR : NOTSOCK"));
  const int s = platform::OpenUdpSocket();
  platform::ReceiveBytes(s, buffer, 4);
  EXPECT_EQ(ReportSocketError(-1, &slot, false, "UDP :"), 0);
  EXPECT_TRUE(Saw("UDP : WOULDBLOCK"));
  ClearMessages();
  EXPECT_EQ(ReportSocketError(-1, &slot, false, "UDP :"), 0);
  EXPECT_FALSE(Saw("WOULDBLOCK"));
  EXPECT_EQ(ReportSocketError(0, &slot, false, "TCP :"), 0);
  EXPECT_TRUE(Saw("TCP : NO DATA SENT"));
  platform::CloseSocket(s);
}

TEST_F(ConnectionsTest, PrivateAddresses) {
  for (const char* yes : {"127.0.0.1", "10.1.2.3", "172.16.0.1", "172.31.255.1", "192.168.1.1"}) EXPECT_TRUE(IsPrivateAddress(yes)) << yes;
  for (const char* no : {"127.0.0.2", "172.32.0.1", "172.15.0.1", "192.169.0.1", "8.8.8.8", "", "10.1"})
    EXPECT_FALSE(IsPrivateAddress(no)) << no;
}

}  // namespace
}  // namespace kvz::test
