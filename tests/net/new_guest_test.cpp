// The host's answers to the guest being admitted and the guest's side of them, in one process: the
// blocks a host sends are captured from a loopback socket and applied to a fresh guest state.
#include <gtest/gtest.h>

#include "tests/net/net_fixture.h"

#include <cstring>

#include "core/bytes.h"
#include "core/config.h"
#include "core/profile.h"
#include "core/textutil.h"
#include "net/initial_state.h"
#include "race/grid_order.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "world/world.h"

namespace kvz {
namespace {

using test::LinkedGuests;
using test::NetTest;
using test::Packets;

struct NewGuestTest : NetTest {
  World world;
  RaceState* race = nullptr;
  std::unique_ptr<LinkedGuests> links;

  // A host with one guest (Player 1) and a joiner on the next record (number 2), on a world without
  // layout objects; the race has two entrants and one results row.
  void SetUp() override {
    NetTest::SetUp();
    Session(2, 0, true);
    links = std::make_unique<LinkedGuests>(2);
    g_net.connections[1].sendPermitted = 0;
    g_net.joinState = 3;
    g_trackWorld = &world;
    race = new RaceState();
    g_raceState = race;
    for (int i = 0; i < 2; ++i) {
      DriverInfo d{};
      d.connection = uint8_t(i);
      d.entrantId = uint8_t(20 + i);
      std::snprintf(d.name, 24, "Entrant %d", i);
      race->AddEntrant(d);
    }
    race->resultCount = 1;
    CopyText(race->results[0].name, "Winner", 32);
    race->results[0].totalTime = 123456;
    g_netSession.qualifyingMinutes = 7;
    g_netSession.raceLengthCode = 120;
    g_handicaps[0] = 40, g_handicaps[1] = 10, g_handicaps[kHandicapBytes - 1] = 7;
    RestartTransfer();
  }
  void TearDown() override {
    std::memset(g_handicaps, 0, sizeof g_handicaps);
    g_trackWorld = nullptr;
    delete g_raceState;
    g_raceState = nullptr;
    links.reset();
    NetTest::TearDown();
  }
  static void Request(std::vector<uint8_t> bytes) { HandleNewGuestPacket(int(bytes.size()), bytes.data()); }
  std::vector<std::vector<uint8_t>> Joiner() { return Packets(links->guest(2).Drain()); }
};

TEST_F(NewGuestTest, EachRequestBringsTheNextBlocksAndAFreshGuestTakesThemAll) {
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<size_t> perRequest;
  for (int r = 0; r < 5 && g_transfer.stage < 4; ++r) {
    Request({kRequestNextState, 0, 0, 0});
    const auto got = Joiner();
    perRequest.push_back(got.size());
    blocks.insert(blocks.end(), got.begin(), got.end());
  }
  // No layout: one entrant per request, all results in one, then the Players, progress and settings.
  EXPECT_EQ(perRequest, (std::vector<size_t>{1, 1, 1, 4}));
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_EQ(blocks[0][0], kBlockEntrant);
  EXPECT_EQ(blocks[2][0], kBlockResult);
  EXPECT_EQ(blocks[2][1], 1);  // the last row
  EXPECT_EQ(blocks[6][0], kBlockSettings);
  // The offered id is free: not a Player's (10, 11) nor an entrant's.
  const int offered = blocks[6][1];
  EXPECT_TRUE(offered != 0 && offered != 10 && offered != 11 && offered != 20 && offered != 21) << offered;

  // A fresh guest applies them: the same entrants, results, Players and settings, itself the last Player.
  delete g_raceState;
  g_raceState = race = new RaceState();
  ResetSession(2, 0);
  g_netSession = NetSessionState{};
  const std::vector<uint8_t> hostHandicaps(g_handicaps, g_handicaps + kHandicapBytes);
  std::memset(g_handicaps, 0, sizeof g_handicaps);
  BeginInitialState();
  CopyText(g_plyName, "Newcomer", sizeof g_plyName);
  char progress[32] = {};
  int connId = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const BlockResult want = i + 1 == blocks.size() ? BlockResult::kOwnRecord : BlockResult::kTaken;
    EXPECT_EQ(ApplyInitialBlock(blocks[i].data(), int(blocks[i].size()), &connId, progress, sizeof progress), want) << i;
  }
  EXPECT_EQ(connId, offered);
  ASSERT_EQ(race->entrantCount, 2);
  EXPECT_STREQ(race->entrants[1].driver.name, "Entrant 1");
  EXPECT_EQ(race->entrants[1].driver.entrantId, 21);
  ASSERT_EQ(race->resultCount, 1);
  EXPECT_EQ(race->results[0].totalTime, 123456u);
  ASSERT_EQ(PlayerCount(), 3);
  EXPECT_EQ(OwnConnection(), 2);
  EXPECT_EQ(PlayerAt(1).connId, 11);
  EXPECT_STREQ(PlayerAt(1).driverName, "Player 1");
  EXPECT_STREQ(PlayerAt(2).driverName, "Newcomer");
  EXPECT_EQ(g_netSession.qualifyingMinutes, 7);
  EXPECT_EQ(g_netSession.raceLengthCode, 120);
  EXPECT_EQ(g_netSession.multiplayer, 1);
  EXPECT_EQ(std::vector<uint8_t>(g_handicaps, g_handicaps + kHandicapBytes), hostHandicaps);
}

TEST_F(NewGuestTest, ANewUserIsQueuedOnlyWithTheOfferedIdAndAFreeName) {
  g_transfer.stage = 3;
  Request({kRequestNextState, 0, 0, 0});
  const auto blocks = Joiner();
  ASSERT_FALSE(blocks.empty());
  const int offered = blocks.back()[1];
  auto ask = [](int id, const char* name) {
    std::vector<uint8_t> m(36, 0);
    m[0] = kRequestNewUser;
    m[1] = uint8_t(id);
    std::memcpy(m.data() + 4, name, std::strlen(name));
    return m;
  };
  struct Case {
    int id;
    const char* name;
  } refused[] = {{0, "Zed"}, {offered + 1, "Zed"}, {11, "Zed"}, {offered, "^1Player 1"}};
  for (const Case& c : refused) {
    g_net.connections[1].lost = 0;
    Request(ask(c.id, c.name));
    const auto got = Joiner();
    ASSERT_EQ(got.size(), 1u) << c.id << " " << c.name;
    EXPECT_EQ(got[0][1], 43);
    EXPECT_STREQ(reinterpret_cast<const char*>(got[0].data() + 5), "Name is already used");
    EXPECT_EQ(g_net.connections[1].lost, 1);
    EXPECT_EQ(g_net.joinState, 3);
  }
  // Accepted: message 20 for every computer, the driver name cut to 23 characters; a replay that starts
  // recording meanwhile writes its own settings block and must not take the guest's id away.
  g_net.connections[1].lost = 0;
  WriteReplaySessionState();
  Request(ask(offered, "ABCDEFGHIJKLMNOPQRSTUVWX"));
  EXPECT_EQ(g_net.joinState, JS_PROTECTED);
  const uint8_t* frame = g_net.frame + kFrameHeaderBytes;
  ASSERT_EQ(frame[0], kNewUserBytes);
  EXPECT_EQ(frame[1], 20);
  EXPECT_EQ(frame[2], offered);
  EXPECT_STREQ(reinterpret_cast<const char*>(frame + 5), "ABCDEFGHIJKLMNOPQRSTUVW");
}

TEST_F(NewGuestTest, BlocksOutOfBoundsAreRefused) {
  BeginInitialState();
  char progress[32];
  int connId = 0;
  uint8_t player[kPlayerBlockBytes] = {kBlockPlayer, 5};
  for (int i = 0; i < kMaxPlayers - 1; ++i)
    ASSERT_EQ(ApplyInitialBlock(player, sizeof player, &connId, progress, sizeof progress), BlockResult::kTaken);
  // Room for this guest's own record only.
  EXPECT_EQ(ApplyInitialBlock(player, sizeof player, &connId, progress, sizeof progress), BlockResult::kRefused);
  uint8_t layout[kLayoutBlockBytes] = {kBlockLayout, 17};
  EXPECT_EQ(ApplyInitialBlock(layout, sizeof layout, &connId, progress, sizeof progress), BlockResult::kRefused);
  uint8_t entrant[kEntrantBlockBytes] = {kBlockEntrant};
  for (int i = 0; i < kMaxEntrants - 2; ++i) {
    DriverInfo d{};
    d.entrantId = uint8_t(40 + i);
    d.connection = uint8_t(i);
    std::memcpy(entrant + 4, &d, sizeof d);
    ASSERT_EQ(ApplyInitialBlock(entrant, sizeof entrant, &connId, progress, sizeof progress), BlockResult::kTaken);
  }
  EXPECT_EQ(ApplyInitialBlock(entrant, sizeof entrant, &connId, progress, sizeof progress), BlockResult::kRefused);
  EXPECT_EQ(ApplyInitialBlock(entrant, 67, &connId, progress, sizeof progress), BlockResult::kRefused);
  const uint8_t unknown[4] = {99};
  EXPECT_EQ(ApplyInitialBlock(unknown, 4, &connId, progress, sizeof progress), BlockResult::kRefused);
}

}  // namespace
}  // namespace kvz
