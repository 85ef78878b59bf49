// Entrants joining and leaving a running session through the game messages, the same on every computer
// fed the same messages; cars that cannot be loaded; race-control messages; the join rules and the
// car-choice message.
#include <cstdio>
#include <vector>

#include "core/cartable.h"
#include "core/textutil.h"
#include "race/entrants.h"
#include "race/grid_order.h"
#include "race/race_control.h"
#include "remote/zizuv.h"
#include "tests/race/session_fixture.h"
#include "tests/remote/zizuv_client.h"
#include "tests/remote/zizuv_local.h"
#include "ui/message.h"

namespace kvz::test {
namespace {

bool MessageShown(const char* part) {
  for (int i = 0; i < kMessageSlots; ++i)
    if (std::strstr(g_messageLines[i].text, part)) return true;
  return false;
}

DriverInfo Ai(const char* name) {
  DriverInfo d{};
  std::snprintf(d.name, 24, "%s", name);
  d.playerType = kLocalAi;
  d.playerFlags = kPlayerAi;
  d.fuelStart = d.fuelPit = 40;
  return d;
}

// The messages the entrant and race-control handlers executed, in order.
std::vector<std::vector<uint8_t>> g_executed;

void Spy(const uint8_t* m, int length, int sender) {
  g_executed.emplace_back(m, m + length);
  if (m[0] == kMsgDriver) HandleDriverMessage(m, length, sender);
  if (m[0] == kMsgCarChoice) HandleCarChoiceMessage(m, length, sender);
  if (m[0] == kMsgRaceControl) HandleRaceControlMessage(m, length, sender);
}

// What two computers must agree on: each entrant's id, slot, name, car and checksums, and the cars'
// positions.
struct EntrantTable {
  std::vector<uint32_t> words;
  bool operator==(const EntrantTable&) const = default;
};

EntrantTable TableOf(const RaceState& rs) {
  EntrantTable t;
  for (int i = 0; i < rs.entrantCount; ++i) {
    const RaceEntry& e = rs.entrants[i];
    uint32_t a = 0, b = 0, c = 0;
    EntrantChecksums(e, &a, &b, &c);
    t.words.insert(t.words.end(), {e.driver.entrantId, e.driver.startSlot, e.driver.playerType, a, b, c,
                                   uint32_t(e.car != nullptr)});
  }
  t.words.push_back(rs.PositionChecksum());
  return t;
}

class EntrantTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    savedCars_ = g_carsInRace;
    g_carsInRace = 8;
    ClearMessages();
  }
  void TearDown() override {
    for (int t : {kMsgDriver, kMsgCarChoice, kMsgRaceControl}) SetGameMessageHandler(t, nullptr);
    g_carsInRace = savedCars_;
    SessionTest::TearDown();
  }
  // Frames until the queued messages have been executed.
  static void Settle() {
    for (int i = 0; i < 5; ++i) Frame(10);
  }
  int savedCars_ = 0;
};

TEST_F(EntrantTest, DriversJoinAndLeaveThroughMessagesAlikeOnTwoComputers) {
  // First computer: the joins and the removal are asked for locally.
  RaceState* rs = MakeRace(1, 0);
  Start();
  for (int t : {kMsgDriver, kMsgCarChoice, kMsgRaceControl}) SetGameMessageHandler(t, Spy);
  g_executed.clear();
  Frame(10);
  ASSERT_TRUE(QueueDriverJoin(Ai("Ann"), "DE VEV", 0));
  ASSERT_TRUE(QueueDriverJoin(Ai("Bob"), "DE VEV", 1));
  Settle();
  ASSERT_EQ(rs->entrantCount, 3);
  const int annId = rs->entrants[1].driver.entrantId;
  for (int i = 1; i < 3; ++i) {
    const RaceEntry& e = rs->entrants[i];
    ASSERT_NE(e.car, nullptr) << i;
    EXPECT_NE(e.aiDriver, nullptr) << i;
    EXPECT_EQ(e.driver.startSlot, i);
    EXPECT_STREQ(e.choice.carName, "DE VEV");
  }
  EXPECT_NE(annId, rs->entrants[2].driver.entrantId);
  EXPECT_TRUE(MessageShown("left the pits"));
  // The newcomers drive off from the pits.
  for (int i = 0; i < 300; ++i) Frame(10);
  QueueRaceControl(7, annId, 0);
  Settle();
  ASSERT_EQ(rs->entrantCount, 2);
  EXPECT_EQ(rs->FindById(annId), nullptr);
  EXPECT_TRUE(MessageShown("joined the spectators"));
  for (int i = 0; i < 100; ++i) Frame(10);
  const EntrantTable first = TableOf(*rs);
  const std::vector<std::vector<uint8_t>> messages = g_executed;
  ASSERT_EQ(messages.size(), 5u);
  ReturnToSinglePlayer();
  g_gameSession->Step();
  delete g_raceState;
  g_raceState = nullptr;

  // Second computer: the same messages arrive at the same steps.
  rs = MakeRace(1, 0);
  Start();
  Frame(10);
  for (int i = 0; i < 4; ++i) QueueGameMessage(messages[size_t(i)].data(), int(messages[size_t(i)].size()));
  Settle();
  for (int i = 0; i < 300; ++i) Frame(10);
  QueueGameMessage(messages[4].data(), int(messages[4].size()));
  Settle();
  for (int i = 0; i < 100; ++i) Frame(10);
  EXPECT_TRUE(TableOf(*rs) == first);
}

// A driver who joins the running race is announced to the outside programs of this computer.
TEST_F(EntrantTest, AnOutsideProgramIsToldOfADriverWhoJoins) {
  ZiZuvClient c;
  ASSERT_TRUE(ConnectLocalZiZuv(c, "grid watcher"));
  RaceState* rs = MakeRace(1, 0);
  Start();
  Frame(10);
  // The host's handicap for the model: 40 kg added and a 15 % intake restriction.
  const int model = FindCarCode(GetCarCode("DE VEV"));
  ASSERT_GE(model, 0);
  uint8_t handicaps[4 + kHandicapBytes] = {kMsgHandicaps};
  handicaps[4 + 2 * model] = 40;
  handicaps[4 + 2 * model + 1] = 15;
  QueueGameMessage(handicaps, sizeof handicaps);
  ASSERT_TRUE(QueueDriverJoin(Ai("Ann"), "DE VEV", 0));
  Settle();
  ASSERT_EQ(rs->entrantCount, 2);
  const Packet p = c.Await(ZZ_NPL, 0);
  CloseLocalZiZuv();
  ASSERT_EQ(p.size(), 76u);
  const RaceEntry& ann = rs->entrants[1];
  ASSERT_NE(ann.car, nullptr);
  EXPECT_EQ(p[3], ann.driver.entrantId);
  EXPECT_EQ(p[5], 2) << "an AI driver";
  EXPECT_EQ(TextAt(p, 8, 24), "Ann");
  EXPECT_EQ(TextAt(p, 40, 4), GetCarCode("DE VEV"));
  EXPECT_EQ(p[73], 2) << "entrants";
  EXPECT_EQ(ann.car->appliedBallast, 40);
  EXPECT_EQ(p[64], 40) << "the mass the car carries";
  EXPECT_EQ(p[65], 15) << "the car's intake restriction";
}

TEST_F(EntrantTest, AnUnloadableCarLeavesTheEntrantWithoutACarAndTheRaceGoesOn) {
  ASSERT_EQ(std::rename("data/veh/KORA GT.veh", "data/veh/KORA GT.off"), 0);
  RaceState* rs = MakeRace(1, 0);
  Start();
  for (const char* car : {"KORA GT", "NO SUCH CAR"}) {
    SCOPED_TRACE(car);
    ClearMessages();
    // What another computer sends for a car this one cannot read.
    RaceEntry joiner{};
    joiner.driver = Ai("Cid");
    joiner.driver.entrantId = uint8_t(NewEntrantId(*rs));
    joiner.choice = rs->entrants[0].choice;
    std::snprintf(joiner.choice.carName, sizeof joiner.choice.carName, "%s", car);
    uint8_t join[kDriverMessageBytes] = {kMsgDriver};
    std::memcpy(join + 4, &joiner.driver, sizeof joiner.driver);
    uint8_t choice[kCarChoiceMessageBytes] = {};
    MakeCarChoiceMessage(joiner, choice);
    QueueGameMessage(join, sizeof join);
    QueueGameMessage(choice, sizeof choice);
    const int32_t clock = rs->raceClock;
    Settle();
    RaceEntry* e = rs->FindById(joiner.driver.entrantId);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->car, nullptr);
    EXPECT_TRUE(MessageShown("Cid^8's car")) << g_messageLines[0].text;
    EXPECT_EQ(rs->carsCreated, 0);
    EXPECT_GT(rs->raceClock, clock);
    ASSERT_NE(g_gameSession, nullptr);
    EXPECT_NE(g_gameSession->ownCar, nullptr);
    QueueRaceControl(9, joiner.driver.entrantId, 0);
    Settle();
    EXPECT_EQ(rs->entrantCount, 1);
  }
  std::rename("data/veh/KORA GT.off", "data/veh/KORA GT.veh");
}

TEST_F(EntrantTest, RaceControlRemovesWithItsReasonAndKeepsAViewedCar) {
  RaceState* rs = MakeRace(5, 5);
  Start();
  Frame(10);
  Car* own = g_gameSession->ownCar;
  ASSERT_NE(own, nullptr);
  const struct {
    int reason;
    const char* text;
  } reasons[] = {{4, "Driver 1^8 - FALSE START - SPECTATE"}, {2, "Driver 2^8 took the wrong route"},
                 {5, "Driver 3^8 did not finish"}};
  for (const auto& r : reasons) {
    // The viewed car is taken out: the view goes back to the own car.
    g_gameSession->SetViewedCar(rs->entrants[1].car);
    const int id = rs->entrants[1].driver.entrantId;
    QueueRaceControl(9, id, r.reason);
    Settle();
    EXPECT_EQ(rs->FindById(id), nullptr) << r.text;
    EXPECT_TRUE(MessageShown(r.text)) << r.text;
    EXPECT_EQ(g_gameSession->viewedCar, own) << r.text;
  }
  ASSERT_EQ(rs->entrantCount, 2);
  // Removing the own car leaves the race watched from outside, on the car that is left.
  Car* last = rs->entrants[1].car;
  QueueRaceControl(9, rs->entrants[0].driver.entrantId, 0);
  Settle();
  ASSERT_NE(g_gameSession, nullptr);
  EXPECT_EQ(g_gameSession->ownCar, nullptr);
  EXPECT_EQ(g_gameSession->viewedCar, last);
  EXPECT_EQ(g_viewMode, 2);
}

TEST_F(EntrantTest, VotesAreWithdrawnWhenCastTwiceAndAGuestRemovesOnlyItsOwnEntrants) {
  RaceState* rs = MakeRace(2, 5);
  Start();
  const uint8_t vote[4] = {kMsgRaceControl, 1, 0, 0};
  g_gameSession->HandleRaceControl(0, vote);
  EXPECT_EQ(PlayerVote(0), 2);
  g_gameSession->HandleRaceControl(0, vote);
  EXPECT_EQ(PlayerVote(0), 0);
  // Entrant 1 sits at this computer (connection 0): connection 3 cannot send it anywhere.
  const uint8_t out[4] = {kMsgRaceControl, 9, rs->entrants[1].driver.entrantId, 1};
  const uint8_t pits[4] = {kMsgRaceControl, 11, 0, 1};
  g_gameSession->HandleRaceControl(3, out);
  g_gameSession->HandleRaceControl(3, pits);
  EXPECT_EQ(rs->entrantCount, 2);
  EXPECT_FALSE(MessageShown("All cars returned"));
  g_gameSession->HandleRaceControl(0, pits);
  EXPECT_TRUE(MessageShown("All cars returned to the pit lane"));
  // An unknown id does nothing.
  const uint8_t unknown[4] = {kMsgRaceControl, 7, 200, 0};
  g_gameSession->HandleRaceControl(0, unknown);
  EXPECT_EQ(rs->entrantCount, 2);
}

TEST_F(EntrantTest, JoinRules) {
  RaceState* rs = MakeRace(2, 0);
  Start();
  // A second human of the same computer and a full race are refused; a known id is updated in place.
  DriverInfo human{};
  std::snprintf(human.name, 24, "Second");
  human.entrantId = 77;
  EXPECT_EQ(JoinSinglePlayer(human), nullptr);
  DriverInfo renamed = rs->entrants[1].driver;
  std::snprintf(renamed.name, 24, "Renamed");
  EXPECT_EQ(JoinSinglePlayer(renamed), &rs->entrants[1]);
  EXPECT_STREQ(rs->entrants[1].driver.name, "Renamed");
  DriverInfo same = Ai("renamed");
  EXPECT_EQ(JoinSinglePlayer(same), nullptr);
  g_carsInRace = 2;
  EXPECT_EQ(JoinSinglePlayer(Ai("Dee")), nullptr);
  g_carsInRace = 8;
  EXPECT_NE(JoinSinglePlayer(Ai("Dee")), nullptr);
  EXPECT_EQ(rs->entrantCount, 3);
  // Only the host says who joins.
  DriverInfo guest = Ai("Eve");
  guest.entrantId = 90;
  uint8_t m[kDriverMessageBytes] = {kMsgDriver};
  std::memcpy(m + 4, &guest, sizeof guest);
  HandleDriverMessage(m, sizeof m, 2);
  EXPECT_EQ(rs->entrantCount, 3);
  HandleDriverMessage(m, sizeof m, 0);
  EXPECT_EQ(rs->entrantCount, 4);
  // A choice for an id nobody has changes nothing.
  uint8_t choice[kCarChoiceMessageBytes] = {kMsgCarChoice, 222};
  HandleCarChoiceMessage(choice, sizeof choice, 0);
  EXPECT_TRUE(MessageShown("Could not add car info - unknown id"));
}

TEST(Entrants, RemovingAnEntrantClosesTheGapAndTheRunningOrder) {
  RaceState rs;
  for (const char* name : {"A", "B", "C", "D", "E"}) rs.AddEntrant(Ai(name));
  const uint8_t order[] = {4, 2, 0};
  std::memcpy(rs.runningOrder, order, sizeof order);
  rs.orderLength = 3;
  rs.selectedEntrant = 3;
  const int idOfD = rs.entrants[3].driver.entrantId, idOfC = rs.entrants[2].driver.entrantId;
  rs.RemoveEntrant(2);
  ASSERT_EQ(rs.entrantCount, 4);
  ASSERT_EQ(rs.orderLength, 2);
  EXPECT_EQ(rs.runningOrder[0], 3);
  EXPECT_EQ(rs.runningOrder[1], 0);
  EXPECT_EQ(rs.selectedEntrant, 2);
  EXPECT_EQ(rs.entrants[2].driver.entrantId, idOfD);
  rs.RemoveEntrant(9);
  EXPECT_EQ(rs.entrantCount, 4);
  // The freed id is not given to the next newcomer.
  EXPECT_NE(rs.AddEntrant(Ai("F"))->driver.entrantId, idOfC);
}

TEST(Entrants, TheCarChoiceSetupTravelsEncipheredUnderTheEntrantsKey) {
  RaceEntry sender{};
  sender.driver = Ai("Anna Lind");
  sender.driver.entrantId = 7;
  std::snprintf(sender.choice.carName, sizeof sender.choice.carName, "DE VEV");
  auto* raw = reinterpret_cast<uint8_t*>(&sender.choice.setup);
  for (size_t i = 0; i < sizeof sender.choice.setup; ++i) raw[i] = uint8_t(i * 7 + 1);
  uint8_t m[kCarChoiceMessageBytes] = {};
  MakeCarChoiceMessage(sender, m);
  EXPECT_NE(std::memcmp(m + 92, raw, 120), 0);
  EXPECT_EQ(std::memcmp(m + 12, "DE VEV", 6), 0);
  RaceEntry receiver{};
  receiver.driver = sender.driver;
  receiver.entryFlags = 1;
  receiver.TakeCarChoice(m);
  EXPECT_EQ(std::memcmp(&receiver.choice.setup, raw, 120), 0);
  EXPECT_EQ(receiver.entryFlags, 0);
  // Another entrant's key gives another setup.
  RaceEntry other{};
  other.driver = sender.driver;
  other.driver.entrantId = 8;
  other.TakeCarChoice(m);
  EXPECT_NE(std::memcmp(&other.choice.setup, raw, 120), 0);
  // The setup checksum follows the setup.
  uint32_t a1 = 0, b1 = 0, c1 = 0, a2 = 0, b2 = 0, c2 = 0;
  EntrantChecksums(receiver, &a1, &b1, &c1);
  EntrantChecksums(other, &a2, &b2, &c2);
  EXPECT_EQ(a1 == a2, false);  // the id is part of the driver sum
  EXPECT_NE(c1, c2);
}

}  // namespace
}  // namespace kvz::test
