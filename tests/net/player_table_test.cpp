// The player table: step rings (overflow, wrap, lateness), the ids and lookups, the order by name and
// the removal of a computer with the renumbering of the others.
#include "tests/net/net_fixture.h"

#include "race/race_state.h"

namespace kvz::test {
namespace {

// Shared by all tests here, so SetUp has to empty it or one test would see another's messages.
std::vector<std::vector<uint8_t>> g_seen;
// Keeps each executed message as its own bytes with the sender's number appended, so byte 0 is the
// type, byte 1 the first payload byte and the last byte the sender.
void SpyTable(const uint8_t* m, int length, int sender) {
  std::vector<uint8_t> v(m, m + length);
  v.push_back(uint8_t(sender));
  g_seen.push_back(v);
}

struct PlayerTableTest : NetTest {
  void SetUp() override {
    NetTest::SetUp();
    g_seen.clear();
    SetRigMessageHandler(201, SpyTable);
  }
  void TearDown() override {
    SetRigMessageHandler(201, nullptr);
    NetTest::TearDown();
  }
};

// A record takes one length byte plus its data. With no room, an empty step already fails on its
// length byte (BLANK), as does a filled one (SIZE). With 2 bytes free, the length byte and the
// first data byte fit and the second data byte meets the read position (STORE).
TEST_F(PlayerTableTest, OverflowIsNamedByTheByteThatMeetsTheReadPositionAndDropsTheComputer) {
  struct Case {
    int freeBytes;   // room left before the store
    int length;      // 0: an empty step
    const char* reason;
  };
  for (const Case& k : {Case{0, 0, "BLANK"}, Case{0, 5, "SIZE"}, Case{2, 5, "STORE"}}) {
    ClearMessages();
    Session(3, 0, true);
    Connection& c = Link(0, 2);
    Player& p = PlayerAt(2);
    p.readPosition = 100;
    // One byte always stays unused, because equal positions mean an empty ring: for 2 free bytes
    // the write position is 97, with the read position at 100.
    p.writePosition = uint32_t(100 - k.freeBytes - 1);
    ASSERT_EQ(StepRingFree(p), k.freeBytes);
    const uint8_t bytes[5] = {4, 201, 1, 2, 3};
    const uint32_t before = p.recordsReceived;
    StepRingAddRecord(p, bytes, k.length, 2);
    EXPECT_TRUE(Saw(std::string("Player 2 : OVERFLOW - ") + k.reason)) << k.reason;
    EXPECT_TRUE(c.lost) << k.reason;
    EXPECT_EQ(c.socket, platform::kNoSocket);
    // The record that did not fit is not counted, unlike a late one.
    EXPECT_EQ(p.recordsReceived, before) << k.reason;
  }
}

TEST_F(PlayerTableTest, ARecordOf255BytesWrapsAcrossTheEndOfTheRing) {
  Session(2, 0, true);
  Player& p = PlayerAt(1);
  // The ring is empty and 100 bytes before its end. The record takes 256 bytes with its length
  // byte, so 100 go before the end and 156 wrap to the start.
  p.readPosition = p.writePosition = kRingBytes - 100;
  // Five messages of 50 bytes each with their length bytes: 255 bytes.
  std::vector<uint8_t> record;
  for (int m = 0; m < 5; ++m) {
    record.push_back(50);
    record.push_back(201);
    for (int i = 1; i < 50; ++i) record.push_back(uint8_t(m * 50 + i));
  }
  ASSERT_EQ(record.size(), 255u);
  StepRingAddRecord(p, record.data(), 255, 1);
  EXPECT_EQ(p.writePosition, uint32_t(256 - 100));
  TakeStepMessages(p, 1);
  EXPECT_EQ(p.readPosition, p.writePosition);
  ASSERT_EQ(g_seen.size(), 5u);
  for (int m = 0; m < 5; ++m) {
    // Each message takes 51 bytes in the record; the + 1 skips its length byte, so message 1 is
    // bytes 52 to 101.
    std::vector<uint8_t> expected(record.begin() + m * 51 + 1, record.begin() + m * 51 + 51);
    expected.push_back(1);
    EXPECT_EQ(g_seen[size_t(m)], expected);
  }
}

TEST_F(PlayerTableTest, ARecordForAnExecutedStepIsCountedButNotStored) {
  Session(2, 0, true);
  Player& p = PlayerAt(1);
  // With 4 records received, the next one belongs to step 4, which is already behind step 5.
  // Counting it keeps later records matched to their steps.
  g_processedStep = 5;
  p.recordsReceived = 4;
  const uint8_t late[3] = {2, 201, 7};
  StepRingAddRecord(p, late, 3, 1);
  EXPECT_EQ(p.recordsReceived, 5u);
  EXPECT_EQ(p.writePosition, 0u);
  // The next record is the one of step 5, executed at step 5.
  const uint8_t next[3] = {2, 201, 8};
  StepRingAddRecord(p, next, 3, 1);
  TakeStepMessages(p, 1);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0][1], 8);
}

TEST_F(PlayerTableTest, MessagesWhoseLengthsDoNotChainAreNotExecuted) {
  Session(2, 0, true);
  struct Case {
    std::vector<uint8_t> bytes;
    bool good;
  };
  const std::vector<Case> cases = {
      {{2, 201, 1, 1, 201}, true},     // two messages
      {{0, 201}, false},               // an empty message
      {{3, 201, 1}, false},            // runs past the end
      {{2, 201, 1, 5, 201}, false},    // the second runs past the end
      {{}, true},                      // an empty step
  };
  for (const Case& k : cases) {
    g_seen.clear();
    EXPECT_EQ(DispatchStepMessages(PlayerAt(1), 1, int(k.bytes.size()), k.bytes.data()), k.good);
    // A bad chain executes nothing, not even the good first message of the fourth case, so all
    // lengths have to be checked before the first handler runs.
    EXPECT_EQ(g_seen.empty(), !k.good || k.bytes.empty());
  }
  // The length byte matches the 247 bytes after it, so the refusal comes from the message's size
  // and not from a broken chain.
  std::vector<uint8_t> tooLong(1 + 247, 201);
  tooLong[0] = 247;
  EXPECT_FALSE(MessagesChain(tooLong.data(), int(tooLong.size())));
}

TEST_F(PlayerTableTest, IdsComeFromOneSpaceAndLookupsKnowTheHost) {
  Session(3, 0, true);
  RaceState rs;
  g_raceState = &rs;
  PlayerAt(0).connId = 2;
  PlayerAt(1).connId = 7;
  PlayerAt(2).connId = 8;
  for (int id : {1, 3}) {
    DriverInfo d{};
    d.entrantId = uint8_t(id);
    rs.AddEntrant(d);
  }
  RememberId(4);
  // Computers hold 2, 7 and 8, entrants 1 and 3, and 4 was used recently, which leaves 5 as the
  // lowest free id. It is remembered in turn, newest first, so the next call gives 6.
  EXPECT_EQ(AllocateId(), 5);
  EXPECT_EQ(g_net.recentIds[0], 5);
  EXPECT_EQ(g_net.recentIds[1], 4);
  EXPECT_EQ(AllocateId(), 6);
  // The race state is a local of this test, so the global pointer must not outlive it.
  g_raceState = nullptr;

  EXPECT_EQ(FindGuestByConnId(2), nullptr);
  EXPECT_EQ(FindPlayerByConnId(2), &PlayerAt(0));
  EXPECT_EQ(FindGuestByConnId(8), &PlayerAt(2));
  // An unknown id gives 0, the host's number, which no guest can have.
  EXPECT_EQ(FindGuestIndexByConnId(99), 0);
}

TEST_F(PlayerTableTest, GuestsAreOrderedByNameWithoutColoursOrCase) {
  Session(5, 0, true);
  std::strcpy(PlayerAt(1).driverName, "^1bob");
  std::strcpy(PlayerAt(2).driverName, "alice");
  std::strcpy(PlayerAt(3).driverName, "Carl");
  std::strcpy(PlayerAt(4).driverName, "ALICE");
  EXPECT_EQ(SortPlayersByName(), 5);
  const std::vector<int> order(g_net.playerOrder, g_net.playerOrder + 4);
  // The colour code before "bob" is skipped, and the two equal names keep the order of their
  // numbers, 2 before 4.
  EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
}

TEST_F(PlayerTableTest, ARemovedComputerTakesItsEntrantsAndTheLastTakesItsNumber) {
  // This computer is the last of four; Player 1 leaves at the end of a step.
  Session(4, 3, false);
  Link(0, 0);
  RaceState rs;
  g_raceState = &rs;
  // Number 3 is added before 2, so the checks below can tell the entrants' order from the
  // computers' numbers.
  for (int c : {1, 3, 2}) {
    DriverInfo d{};
    d.connection = uint8_t(c);
    d.entrantId = uint8_t(20 + c);
    rs.AddEntrant(d);
  }
  PlayerAt(1).removeAfterStep = 1;
  MultiplayerStep();
  g_raceState = nullptr;
  EXPECT_EQ(PlayerCount(), 3);
  // Number 3 moves into the freed place 1, and here that is this computer itself, so its own
  // number and its entrant's connection must change along with the table.
  EXPECT_EQ(OwnConnection(), 1);
  EXPECT_EQ(PlayerAt(1).connId, 13);
  ASSERT_EQ(rs.entrantCount, 2);
  EXPECT_EQ(rs.entrants[0].driver.entrantId, 23);
  EXPECT_EQ(rs.entrants[0].driver.connection, 1);
  EXPECT_EQ(rs.entrants[1].driver.connection, 2);
  EXPECT_EQ(g_net.connections[0].number, 0);
}

}  // namespace
}  // namespace kvz::test
