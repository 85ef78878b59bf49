// The start order and grid changes every computer applies, the order the host sends when a race starts,
// and the car messages that must not let a bad value into a car.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/frame.h"
#include "net/game_messages.h"
#include "net/players.h"
#include "race/car_messages.h"
#include "race/car_rules.h"
#include "race/grid_file.h"
#include "race/grid_order.h"
#include "race/race_state.h"
#include "tests/vehicle/drive_fixture.h"
#include "core/log.h"

namespace kvz::test {
namespace {

struct GridTest : ::testing::Test {
  RaceState rs;
  void SetUp() override {
    g_raceState = &rs;
    for (int id : {11, 12, 13, 14, 15}) {
      DriverInfo d{};
      d.entrantId = uint8_t(id);
      d.connection = 0;
      std::snprintf(d.name, 24, "Driver %d", id);
      RaceEntry* e = rs.AddEntrant(d);
      e->choice.setup.brakeBalance = uint8_t(id);  // tells the entries' setups apart
    }
    // Two entrants with cars: each car's setup must stay its own entry's.
    for (int i : {0, 3}) {
      rs.entrants[i].car = MakeDriveCar().release();
      rs.entrants[i].car->activeSetup = &rs.entrants[i].choice.setup;
    }
    RegisterGridMessages();
    RegisterRuleMessages();
  }
  void TearDown() override { g_raceState = nullptr; }
  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (int i = 0; i < rs.entrantCount; ++i) ids.push_back(rs.entrants[i].driver.entrantId);
    return ids;
  }
  void ExpectCarsKeepTheirSetups() const {
    for (int i = 0; i < rs.entrantCount; ++i) {
      const Car* car = rs.entrants[i].car;
      if (!car) continue;
      EXPECT_EQ(car->activeSetup, &rs.entrants[i].choice.setup) << rs.entrants[i].driver.entrantId;
    }
  }
  static void Execute(const std::vector<uint8_t>& m, int sender = 0) {
    GameMessageRowOf(m[0]).handler(m.data(), int(m.size()), sender);
  }
};

TEST_F(GridTest, TheStartOrderPlacesListedEntrantsFirstAndCarsKeepTheirOwnSetups) {
  std::vector<uint8_t> m(kStartOrderBytes);
  m[0] = kMsgStartOrder;
  // 99 does not exist: its place goes to the next existing id; 14 listed twice keeps its first place.
  const uint8_t order[] = {14, 99, 11, 14, 15};
  m[1] = sizeof order;
  std::memcpy(m.data() + 4, order, sizeof order);
  Execute(m);
  EXPECT_EQ(Ids(), (std::vector<int>{14, 11, 15, 12, 13}));
  ExpectCarsKeepTheirSetups();
  EXPECT_EQ(rs.entrants[0].car->activeSetup->brakeBalance, 14);
}

TEST_F(GridTest, ASwapOnTheGridKeepsEachCarOnItsOwnSetup) {
  Execute({kMsgGridChange, 1, 11, 14});
  EXPECT_EQ(Ids(), (std::vector<int>{14, 12, 13, 11, 15}));
  ExpectCarsKeepTheirSetups();
  EXPECT_EQ(rs.entrants[3].car->activeSetup->brakeBalance, 11);
  Execute({kMsgGridChange, 0, 12, 0});
  EXPECT_EQ(Ids(), (std::vector<int>{14, 13, 11, 15}));
  Execute({kMsgGridChange, 2, 0, 0});
  EXPECT_EQ(rs.entrantCount, 0);
}

TEST_F(GridTest, TheOrderSentAtTheStartFollowsTheSetting) {
  uint8_t m[kStartOrderBytes];
  EXPECT_FALSE(BuildStartOrder(kOrderFixed, m));
  EXPECT_FALSE(BuildStartOrder(kOrderFinishing, m)) << "no results yet";
  // Three finishers (15 won), two entrants without a result.
  for (int id : {15, 11, 13}) std::snprintf(rs.results[rs.resultCount++].name, 24, "Driver %d", id);
  ASSERT_TRUE(BuildStartOrder(kOrderFinishing, m));
  EXPECT_EQ(std::vector<int>(m + 4, m + 4 + m[1]), (std::vector<int>{15, 11, 13, 12, 14}));
  ASSERT_TRUE(BuildStartOrder(kOrderReverse, m));
  EXPECT_EQ(std::vector<int>(m + 4, m + 4 + m[1]), (std::vector<int>{14, 12, 13, 11, 15}));
  for (int seed : {0, 1, 777, 65535}) {
    g_randomState = seed;
    ASSERT_TRUE(BuildStartOrder(kOrderRandom, m));
    std::vector<int> ids(m + 4, m + 4 + m[1]);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{11, 12, 13, 14, 15})) << seed;
  }
}

TEST_F(GridTest, LiveSettingsThatAreNotNumbersStayWithinTheSetupsRanges) {
  RaceEntry& e = rs.entrants[0];
  std::vector<uint8_t> m(16);
  m[0] = kMsgLiveSettings;
  m[1] = 11;
  m[4] = 200;
  const float bad[2] = {std::nanf(""), -INFINITY};
  std::memcpy(m.data() + 8, bad, sizeof bad);
  Execute(m);
  EXPECT_EQ(e.choice.setup.brakeBalance, 95);
  for (const SetupAxle& a : e.choice.setup.axles) EXPECT_TRUE(std::isfinite(a.antiRoll) && a.antiRoll >= 0.0f);

  // A race-control text reaches one car, or every car for id 0, always terminated.
  std::vector<uint8_t> text(68, 'x');
  text[0] = kMsgRaceControlText;
  text[1] = 14;
  Execute(text);
  EXPECT_EQ(std::strlen(rs.entrants[3].car->statusText2), 63u);
  EXPECT_EQ(rs.entrants[0].car->statusText2[0], 0);
  text[1] = 0;
  Execute(text);
  EXPECT_EQ(std::strlen(rs.entrants[0].car->statusText2), 63u);
}

// The host's handicaps raise a car's mass and intake restriction to its model's pair; with debug lines
// on they are listed, the models without one left out.
TEST_F(GridTest, HandicapsReachTheCarsOfTheirModelAndAreListed) {
  const int savedDebug = g_networkDebug;
  g_networkDebug = 1;
  static std::vector<std::string> shown;
  SetMessageSink([](const char* text, int) { shown.emplace_back(text); });
  auto lines = [] { return std::exchange(shown, {}); };
  std::vector<uint8_t> m(4 + kHandicapBytes);
  m[0] = kMsgHandicaps;
  Execute(m);
  EXPECT_EQ(lines(), std::vector<std::string>{"Handicaps :"});
  Car& car = *rs.entrants[0].car;
  std::snprintf(car.shortName, sizeof car.shortName, "KOT");
  m[4 + 2 * 2] = 40, m[5 + 2 * 2] = 10;
  Execute(m);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Handicaps :", "KOT : mass 40 kg / tres 10%"}));
  EXPECT_EQ(car.appliedBallast, 40);
  EXPECT_EQ(car.appliedRestriction, 10);
  std::memset(m.data() + 4, 0, kHandicapBytes);
  Execute(m);
  g_networkDebug = savedDebug;
  SetMessageSink(nullptr);
}

// Ann's car goes to Bob once he asked for it and she offered it; a driver who has a car of his own
// cannot take another.
TEST_F(GridTest, ACarChangesHandsWhenItsDriverOffersItToTheOneWhoAsked) {
  g_netSession.multiplayer = 1;
  SetPlayerCount(3);
  const char* names[3] = {"Host", "Ann", "Bob"};
  for (int n = 0; n < 3; ++n) {
    g_net.players[n].connId = uint8_t(20 + n);
    std::snprintf(g_net.players[n].driverName, sizeof g_net.players[n].driverName, "%s", names[n]);
  }
  RaceEntry& car = rs.entrants[0];
  car.driver.connection = 1;
  std::snprintf(car.driver.name, 24, "Ann");
  Execute({kMsgTakeOver, 1, 21, 0}, 2);  // Bob asks Ann
  EXPECT_EQ(car.driver.connection, 1);
  Execute({kMsgTakeOver, 2, 20, 0}, 1);  // Ann offers it to the host instead, who has a car
  EXPECT_EQ(car.driver.connection, 1);
  Execute({kMsgTakeOver, 2, 22, 0}, 1);  // and then to Bob
  EXPECT_EQ(car.driver.connection, 2);
  EXPECT_STREQ(car.driver.name, "Bob");
  // The host asks for it and Bob offers it: the host has a car already.
  Execute({kMsgTakeOver, 1, 22, 0}, 0);
  Execute({kMsgTakeOver, 2, 20, 0}, 2);
  EXPECT_EQ(car.driver.connection, 2);
  g_netSession.multiplayer = 0;
  SetPlayerCount(1);
}

TEST_F(GridTest, TheDrivingSideChangesOnlyForDriversWithoutACar) {
  Execute({kMsgDrivingSide, 1, 0, 0});
  EXPECT_EQ(rs.entrants[0].driver.playerFlags & kPlayerLeftSeat, 0) << "its car is on the track";
  EXPECT_EQ(rs.entrants[1].driver.playerFlags & kPlayerLeftSeat, kPlayerLeftSeat);
  Execute({kMsgDrivingSide, 0, 0, 0});
  EXPECT_EQ(rs.entrants[1].driver.playerFlags & kPlayerLeftSeat, 0);
}

}  // namespace
}  // namespace kvz::test
