// The receive channels of a session: frames stored per sender and relayed by the host, malformed
// packets ending the sender's connection, packets addressed to one guest, and the guest clock.
#include "tests/net/net_fixture.h"

namespace kvz::test {
namespace {

std::vector<uint8_t> Frame(uint16_t time, int16_t lag, const std::vector<uint8_t>& messages) {
  std::vector<uint8_t> f = {0, uint8_t(time), uint8_t(time >> 8), uint8_t(lag), uint8_t(uint16_t(lag) >> 8)};
  f.insert(f.end(), messages.begin(), messages.end());
  return f;
}

struct ReceiveTest : NetTest {};

TEST_F(ReceiveTest, AMalformedFrameEndsTheSendersConnectionWithAMessage) {
  const std::vector<std::vector<uint8_t>> bad = {
      {0, 1, 0, 0},                                  // shorter than its header
      Frame(5, 0, {0}),                              // an empty message
      Frame(5, 0, {3, 202, 1}),                      // a message past the end
      Frame(5, 0, {1, 202, 4, 202, 1}),              // the second past the end
  };
  std::vector<uint8_t> tooLong = Frame(5, 0, {});
  tooLong.resize(253, 1);                            // a frame above 252 bytes
  for (size_t i = 0; i < bad.size() + 1; ++i) {
    const std::vector<uint8_t>& f = i < bad.size() ? bad[i] : tooLong;
    ClearMessages();
    Session(3, 0, true);
    Connection& sender = Link(0, 1);
    Connection& other = Link(1, 2);
    const uint32_t received = PlayerAt(1).recordsReceived;
    ReceiveGameData(1, int(f.size()), f.data());
    EXPECT_TRUE(sender.lost) << i;
    EXPECT_TRUE(Saw("Player 1^8 : bad game frame - connection closed")) << i;
    EXPECT_FALSE(other.lost) << i;
    EXPECT_EQ(PlayerAt(1).recordsReceived, received) << i;
  }
  // A well-formed one is stored, and nothing is closed.
  ClearMessages();
  Session(3, 0, true);
  Connection& sender = Link(0, 1);
  const std::vector<uint8_t> good = Frame(5, 0, {4, 13, 1, 0, 0});
  ReceiveGameData(1, int(good.size()), good.data());
  EXPECT_FALSE(sender.lost);
  EXPECT_EQ(PlayerAt(1).recordsReceived, uint32_t(5 + kFrameDelaySteps));
}

TEST_F(ReceiveTest, TheFirstFrameBeforeTheFirstStepFillsTheDelayAndALateOneStoresOneRecord) {
  Session(2, 1, false);
  g_processedStep = 0;
  PlayerAt(0).recordsReceived = 0;
  const std::vector<uint8_t> first = Frame(700, 0, {});
  ReceiveGameData(0, int(first.size()), first.data());
  EXPECT_EQ(PlayerAt(0).firstFrameTime, 700);
  EXPECT_EQ(PlayerAt(0).recordsReceived, uint32_t(700 + kFrameDelaySteps));
  EXPECT_EQ(PlayerAt(0).writePosition, uint32_t(kFrameDelaySteps));
  // A frame stamped earlier than the ring has reached (gap 0 or below) still stores one record.
  const std::vector<uint8_t> late = Frame(650, 0, {2, 202, 7});
  ReceiveGameData(0, int(late.size()), late.data());
  EXPECT_EQ(PlayerAt(0).recordsReceived, uint32_t(700 + kFrameDelaySteps + 1));
}

TEST_F(ReceiveTest, TheHostRelaysAFrameToEveryOtherGuestThatIsNotLeaving) {
  Session(4, 0, true);
  LinkedGuests guests(3);
  for (int n = 1; n < 4; ++n) PlayerAt(n).forwardCount = 3;
  PlayerAt(3).leaving = 1;
  g_targetStep = 20;
  const std::vector<uint8_t> f = Frame(18, 2, {4, 13, 1, 0, 0});
  ReceiveGameData(1, int(f.size()), f.data());
  EXPECT_EQ(PlayerAt(1).lag, 2);
  EXPECT_EQ(PlayerAt(1).echoedLag, 2);
  std::vector<uint8_t> forwarded = {kChannelForward, 11};
  forwarded.insert(forwarded.end(), f.begin(), f.end());
  EXPECT_EQ(Packets(guests.guest(2).Drain()), std::vector<std::vector<uint8_t>>{forwarded});
  EXPECT_TRUE(guests.guest(1).Drain().empty());
  EXPECT_TRUE(guests.guest(3).Drain().empty());
}

TEST_F(ReceiveTest, AGuestMayAddressAnotherOnlyWithTheEmptyFrameThatStartsItsRing) {
  Session(3, 0, true);
  LinkedGuests guests(2);
  const SocketPair& a = guests.guest(1);
  const SocketPair& b = guests.guest(2);
  const std::vector<uint8_t> empty = Frame(30, 0, {});
  std::vector<uint8_t> addressed = {kChannelForward, 12};
  addressed.insert(addressed.end(), empty.begin(), empty.end());
  ReceiveGameData(1, int(addressed.size()), addressed.data());
  std::vector<uint8_t> expected = {kChannelForward, 11};
  expected.insert(expected.end(), empty.begin(), empty.end());
  EXPECT_EQ(Packets(b.Drain()), std::vector<std::vector<uint8_t>>{expected});

  // To a leaving guest: the sender hears again that it left.
  PlayerAt(2).leaving = 1;
  ReceiveGameData(1, int(addressed.size()), addressed.data());
  EXPECT_EQ(Packets(a.Drain()), (std::vector<std::vector<uint8_t>>{{kChannelCommand, 25, 12, 0, 0}}));
  EXPECT_TRUE(b.Drain().empty());

  // Game messages for one guest only would put it out of step: the sender is dropped.
  PlayerAt(2).leaving = 0;
  const std::vector<uint8_t> withMessage = Frame(30, 0, {2, 202, 1});
  std::vector<uint8_t> bad = {kChannelForward, 12};
  bad.insert(bad.end(), withMessage.begin(), withMessage.end());
  ReceiveGameData(1, int(bad.size()), bad.data());
  EXPECT_TRUE(g_net.connections[0].lost);
  EXPECT_TRUE(Saw("forwarded packet refused"));
  EXPECT_TRUE(b.Drain().empty());
}

TEST_F(ReceiveTest, AGuestStoresAForwardedFrameInTheRingOfTheComputerThatSentIt) {
  Session(3, 1, false);
  Link(0, 0);
  const std::vector<uint8_t> f = Frame(40, 0, {2, 202, 3});
  std::vector<uint8_t> forwarded = {kChannelForward, 12};
  forwarded.insert(forwarded.end(), f.begin(), f.end());
  ReceiveGameData(0, int(forwarded.size()), forwarded.data());
  EXPECT_EQ(PlayerAt(2).recordsReceived, uint32_t(40 + kFrameDelaySteps));
  EXPECT_EQ(PlayerAt(0).recordsReceived, 1u);
  ClearMessages();
  forwarded[1] = 99;
  ReceiveGameData(0, int(forwarded.size()), forwarded.data());
  EXPECT_TRUE(Saw("Packet for unknown connection"));
}

// ---- The guest clock.

TEST_F(ReceiveTest, OnlyACompletedSetOfFramesMovesTheSessionStart) {
  g_sessionStartTime = 50000;
  // Twenty frames with the host's stamps 4 steps behind ours and ours on time: the start moves by 2.
  for (int i = 0; i < 19; ++i) FollowHostClock(4, 0);
  EXPECT_EQ(g_sessionStartTime, 50000u);
  FollowHostClock(4, 0);
  EXPECT_EQ(g_sessionStartTime, 50002u);
  // Then four frames of rest.
  for (int i = 0; i < 4; ++i) FollowHostClock(-100, 0);
  EXPECT_EQ(g_sessionStartTime, 50002u);
}

TEST_F(ReceiveTest, FiveEarlySamplesMoveTheStartByTheMeanOfAllButTheFirstLargest) {
  struct Case {
    std::vector<int16_t> lags;  // the host's stamps ahead of our clock, in steps
    uint32_t moved;
  };
  for (const Case& k : {Case{{-10, -20, -30, -20, -5}, (100 + 200 + 200 + 50) >> 2},
                        Case{{-30, -30, -10, -10, -10}, (300 + 100 + 100 + 100) >> 2},
                        Case{{-4000, -1, -1, -1, -1}, (10 + 10 + 10 + 10) >> 2}}) {
    ResetSession(2, 1);
    g_sessionStartTime = 90000;
    for (size_t i = 0; i + 1 < k.lags.size(); ++i) FollowHostClock(k.lags[i], 0);
    EXPECT_EQ(g_sessionStartTime, 90000u);
    FollowHostClock(k.lags.back(), 0);
    EXPECT_EQ(g_sessionStartTime, 90000u - k.moved);
  }
}

TEST_F(ReceiveTest, TheClockRateStaysWithinItsLimitsHoweverLongTheTrend) {
  for (int i = 0; i < 400; ++i) PushClockTrend(-1);
  EXPECT_EQ(g_clockDrift, 50);
  for (int i = 0; i < 800; ++i) PushClockTrend(1);
  EXPECT_EQ(g_clockDrift, -50);
}

}  // namespace
}  // namespace kvz::test
