// The outgoing game frame: alone, every frame flushed before a step is executed at that step, in
// order; online, each flush is the own ring's record of one step, frame delay steps ahead, and goes to
// every guest that may receive it.
#include "tests/net/net_fixture.h"

namespace kvz::test {
namespace {

std::vector<std::pair<int, int>> g_executed;  // (step, first payload byte)
bool g_flushFromHandler = false;

void Record(const uint8_t* m, int length, int) {
  g_executed.emplace_back(g_processedStep, length > 1 ? m[1] : -1);
  if (g_flushFromHandler && m[1] == 1) {
    const uint8_t again[2] = {202, 9};
    QueueGameMessage(again, 2);
    FlushGameMessages(1);
  }
}

struct GameFrameTest : NetTest {
  void SetUp() override {
    NetTest::SetUp();
    g_executed.clear();
    g_flushFromHandler = false;
    SetRigMessageHandler(202, Record);
    ResetSessionMessages();
  }
  void TearDown() override {
    SetRigMessageHandler(202, nullptr);
    NetTest::TearDown();
  }
  static void Queue(int tag, int length = 2) {
    std::vector<uint8_t> m(size_t(length), 0);
    m[0] = 202;
    m[1] = uint8_t(tag);
    ASSERT_TRUE(QueueGameMessage(m.data(), length));
  }
};

TEST_F(GameFrameTest, AloneEveryFlushedFrameActsAtTheNextStepInOrder) {
  g_flushFromHandler = true;
  Queue(1);
  FlushGameMessages(0);
  Queue(2);
  Queue(3);
  FlushGameMessages(1);
  Queue(4);  // not flushed: waits
  MultiplayerStep();
  EXPECT_EQ(g_executed, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}}));
  // What a handler flushes during a step acts at the next one, after the frame that was waiting.
  FlushDueGameMessages(g_processedStep + 1);
  MultiplayerStep();
  EXPECT_EQ(g_executed, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 9}}));
  MultiplayerStep();
  EXPECT_EQ(g_executed.size(), 5u);
  EXPECT_EQ(g_processedStep, 3);
}

TEST_F(GameFrameTest, AloneAFrameIsDueOnlyAfterTheStepItWasQueuedFor) {
  g_targetStep = 7;
  Queue(1);
  FlushDueGameMessages(7);
  MultiplayerStep();
  EXPECT_TRUE(g_executed.empty());
  FlushDueGameMessages(8);
  MultiplayerStep();
  EXPECT_EQ(g_executed.size(), 1u);
}

TEST_F(GameFrameTest, OnlineAFullFrameGoesFirstAndEachFlushIsOneStepRecord) {
  Session(1, 0, true);
  g_targetStep = 40;
  Queue(1, 59);   // 60 bytes with its length byte
  Queue(2, 199);  // does not fit behind it: the first frame goes alone, as the record of step 1
  Player& own = PlayerAt(0);
  // After a flush at session clock T the ring holds the steps up to T + the frame delay.
  EXPECT_EQ(own.recordsReceived, uint32_t(40 + kFrameDelaySteps));
  FlushGameMessages(0);
  g_targetStep = 41;
  FlushGameMessages(0);  // nothing queued: an empty step
  EXPECT_EQ(own.recordsReceived, uint32_t(42 + kFrameDelaySteps));
  EXPECT_EQ(g_net.frameCounter, own.recordsReceived);
  EXPECT_EQ(own.ring[0], 60);
  EXPECT_EQ(own.ring[61 + 88], 200);
  EXPECT_EQ(own.writePosition, 61u + 88u + 201u + 1u);
  while (g_processedStep < int(own.recordsReceived)) {
    ASSERT_TRUE(AllConnectionsAhead());
    MultiplayerStep();
  }
  EXPECT_FALSE(AllConnectionsAhead());
  EXPECT_EQ(g_executed, (std::vector<std::pair<int, int>>{{1, 1}, {90, 2}}));
}

TEST_F(GameFrameTest, OnlineAFrameGoesToEveryGuestWithItsLagButNotToLeavingOrLostOnes) {
  Session(4, 0, true);
  LinkedGuests guests(3);
  PlayerAt(1).lag = -3;
  PlayerAt(2).leaving = 1;
  g_net.connections[2].lost = 1;
  g_targetStep = 300;
  Queue(5);
  FlushGameMessages(0);
  const auto got = Packets(guests.guest(1).Drain());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::vector<uint8_t>{0, 300 & 0xFF, 300 >> 8, 0xFD, 0xFF, 2, 202, 5}));
  EXPECT_TRUE(guests.guest(2).Drain().empty());
  EXPECT_TRUE(guests.guest(3).Drain().empty());
}

TEST_F(GameFrameTest, TheCheckedQueueRefusesWhenTheOwnRingIsLow) {
  Session(1, 0, true);
  PlayerAt(0).writePosition = kRingBytes - 2000;  // about 2000 bytes free
  const uint8_t m[2] = {202, 1};
  EXPECT_EQ(QueueGameMessageChecked(m, 2), 0);
  EXPECT_TRUE(Saw("Avoiding buffer overflow"));
  PlayerAt(0).writePosition = 0;
  EXPECT_EQ(QueueGameMessageChecked(m, 2), 1);
  g_netSession.mprPlayback = 1;
  EXPECT_EQ(QueueGameMessageChecked(m, 2), 0);
  const int fill = g_net.fill;
  EXPECT_TRUE(QueueGameMessage(m, 2));
  EXPECT_EQ(g_net.fill, fill);
}

}  // namespace
}  // namespace kvz::test
