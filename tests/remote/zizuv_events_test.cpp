// Race events as an outside program sees them: the race's game messages, handled as every computer
// handles them, each give one packet to every ready guest with the fields of the message and of the car.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "net/game_messages.h"
#include "race/car_messages.h"
#include "race/car_rules.h"
#include "race/race_progress.h"
#include "race/race_state.h"
#include "race/session.h"
#include "tests/remote/remote_fixture.h"
#include "vehicle/car.h"

namespace kvz::test {
namespace {

// Feeds hand-built game messages into a small race and reads the packets that come out on a
// loopback ZiZuv connection. The fixture owns a race state with two entrants and their cars, and
// points the global race state at it. A test opens ZiZuv, joins one client, sets the car up, sends
// a message through Message, then waits for the packet type it expects; the client's waits also
// run ZiZuv's update. Times go in as hundredths of a second and come out as thousandths, so the
// expected values are ten times those in the messages.
class ZiZuvEvents : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    RegisterProgressMessages();
    RegisterRuleMessages();
    RegisterLayoutMessages();
    RegisterFlagMessages();
    RegisterPitMessages();
    RegisterCarMessages();
    g_raceState = &rs_;
    g_racePhase = kPhaseRace;
    // Three laps, so the lap 1 message of the first test leaves the race running and lap 3 in the
    // finisher test ends it.
    rs_.raceLengthCode = 3;
    rs_.startDelay = 1;
    rs_.raceClock = 500;
    for (int i = 0; i < 2; ++i) {
      DriverInfo d{};
      std::snprintf(d.name, 24, "Driver %d", i);
      // Driver 0 gets 0x0208 and driver 1 gets 0x0209, so a packet's flags show which of the two
      // it was filled from.
      d.playerFlags = uint16_t(0x0208 + i);
      RaceEntry* e = rs_.AddEntrant(d);
      // The entry keeps a raw pointer, so each car is allocated on its own: its address stays the
      // same when the vector grows.
      cars_.push_back(std::make_unique<Car>());
      e->car = cars_.back().get();
    }
  }
  void TearDown() override {
    // cars_ is declared after rs_ and so is destroyed first; clearing the pointers keeps the
    // entries from pointing at freed cars meanwhile.
    for (int i = 0; i < rs_.entrantCount; ++i) rs_.entrants[i].car = nullptr;
    g_raceState = nullptr;
    RemoteTest::TearDown();
  }
  // A game message handled at the step, as every computer handles it.
  static void Message(std::vector<uint8_t> m) {
    QueueGameMessage(m.data(), int(m.size()));
    FlushGameMessages(1);
    MultiplayerStep();
  }
  // Appends each value to the message lowest byte first: 8345 is 0x2099 and adds 0x99, 0x20, 0, 0.
  static std::vector<uint8_t> With32(std::vector<uint8_t> m, std::initializer_list<uint32_t> values) {
    for (uint32_t v : values)
      for (int i = 0; i < 4; ++i) m.push_back(uint8_t(v >> (8 * i)));
    return m;
  }

  RaceState rs_;
  std::vector<std::unique_ptr<Car>> cars_;
};

TEST_F(ZiZuvEvents, EachRaceMessageGivesItsPacketWithTheRacesFields) {
  const int port = Open();
  ZiZuvClient c;
  // This ZZI sets no flags: a plain guest gets the events too.
  ASSERT_TRUE(Join(c, port, Zzi(1, "watcher")));
  RaceEntry& e = rs_.entrants[1];
  const int id = e.driver.entrantId;
  e.car->penalty = kDriveThroughIssued;  // due from the next split on
  e.car->pitStopCount = 2;
  // The pit stop case expects 1, the lap number of the first case, and not this 5.
  e.car->raceLaps = 5;

  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    int type, size;
    std::function<void(const Packet&)> check;
  };
  // The cases share one car and build on each other, so their order matters. The split's 120000 is
  // the 9000 of the lap case plus its own 3000, times ten. The split packet still shows the
  // drive-through as issued, while the stop-go case after it finds it due.
  const Case cases[] = {
      {"lap of 1:23.45", With32({39, uint8_t(id), 1, 0}, {8345, 9000}), ZZ_LTM, 20,
       [&](const Packet& p) {
         EXPECT_EQ(I32(p, 4), 83450);
         EXPECT_EQ(I32(p, 8), 90000);
         EXPECT_EQ(U16(p, 12), 1);
         EXPECT_EQ(U16(p, 14), 0x0209);
         EXPECT_EQ(p[17], kDriveThroughIssued);
         EXPECT_EQ(p[18], 2);
       }},
      {"split at the third checkpoint", With32({38, uint8_t(id), 4, 0}, {3000}), ZZ_STM, 16,
       [&](const Packet& p) {
         EXPECT_EQ(I32(p, 4), 30000);
         EXPECT_EQ(I32(p, 8), 120000) << "from the race start: the lap's start plus the split";
         EXPECT_EQ(p[12], 2);
         EXPECT_EQ(p[13], kDriveThroughIssued);
       }},
      {"pit stop work", With32({75, uint8_t(id), 0, 0}, {0x10006, 0x01FF01FFu}), ZZ_PST, 24,
       [&](const Packet& p) {
         EXPECT_EQ(U16(p, 4), 1) << "laps done of the car";
         EXPECT_EQ(p[10], 2);
         EXPECT_EQ(I32(p, 12), 0x01FF01FF);
         EXPECT_EQ(I32(p, 16), 0x10006);
       }},
      {"pit stop time", With32({76, uint8_t(id), 0, 0}, {2512}), ZZ_PSD, 12,
       [&](const Packet& p) { EXPECT_EQ(I32(p, 4), 25120); }},
      {"pit lane entered to stop", {77, uint8_t(id), 2, 0}, ZZ_PLN, 8, [&](const Packet& p) { EXPECT_EQ(p[4], 2); }},
      {"stop-go given by the host", {66, uint8_t(id), 4, 1}, ZZ_PNL, 8,
       [&](const Packet& p) {
         EXPECT_EQ(p[4], kDriveThroughDue) << "the car's penalty before";
         EXPECT_EQ(p[5], 4);
         EXPECT_EQ(p[6], 1);
       }},
      {"blue flag raised", {70, uint8_t(id), 0x80 | 1, 7}, ZZ_CFL, 8,
       [&](const Packet& p) {
         EXPECT_EQ(p[4], 1);
         EXPECT_EQ(p[5], 1);
         EXPECT_EQ(p[6], 7);
       }},
      {"45 seconds for a missed gate", {50, uint8_t(id), 45, 2}, ZZ_PNL, 8,
       [&](const Packet& p) {
         EXPECT_EQ(p[4], 0);
         EXPECT_EQ(p[5], 6);
         EXPECT_EQ(p[6], 2);
       }},
      {"seconds added", {50, uint8_t(id), 10, 0}, ZZ_TPN, 4, [](const Packet&) {}},
      {"view changed to heli", {81, uint8_t(id), 1, 0}, ZZ_VIE, 8, [](const Packet& p) { EXPECT_EQ(p[4], 1); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Message(k.message);
    const Packet p = c.Await(k.type, 0);
    // An empty packet means that none came in time; stopping here keeps the reads below inside the
    // packet.
    ASSERT_EQ(p.size(), size_t(k.size));
    EXPECT_EQ(p[0], k.size);
    EXPECT_EQ(p[2], 0) << "events carry no ReqId";
    EXPECT_EQ(p[3], id);
    k.check(p);
  }
}

// Outside programs know the computers by their connection ids, never by this computer's table order.
TEST_F(ZiZuvEvents, ATakeOverNamesBothDriversByTheirConnectionIds) {
  const int port = Open();
  ZiZuvClient c;
  ASSERT_TRUE(Join(c, port, Zzi(1, "watcher")));
  SetPlayerCount(3);
  const char* names[3] = {"Host", "Ann", "Bob"};
  for (int n = 0; n < 3; ++n) {
    // Ids 20 to 22 differ from the table places 0 to 2, so a place sent by mistake cannot pass for
    // an id.
    g_net.players[n].connId = uint8_t(20 + n);
    std::snprintf(g_net.players[n].driverName, sizeof g_net.players[n].driverName, "%s", names[n]);
  }
  RaceEntry& e = rs_.entrants[1];
  e.driver.connection = 1;
  // Calls the handler directly, past the queue, because the sender's place in the table has to be
  // chosen for each message.
  auto execute = [](std::vector<uint8_t> m, int sender) {
    GameMessageRowOf(m[0]).handler(m.data(), int(m.size()), sender);
  };
  execute({71, 1, 21, 0}, 2);  // Bob asks Ann
  execute({71, 2, 22, 0}, 1);  // and Ann offers him the car
  // The entry holds the new driver's table place, 2 for Bob, where the packet below must hold 22.
  ASSERT_EQ(e.driver.connection, 2);
  const Packet p = c.Await(ZZ_TKO, 0);
  // Set back before the size check, since a failure there leaves the test at once.
  SetPlayerCount(1);
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[3], e.driver.entrantId);
  EXPECT_EQ(p[4], 21) << "Ann's connection id";
  EXPECT_EQ(p[5], 22) << "Bob's connection id";
}

TEST_F(ZiZuvEvents, AFinisherIsReportedFromItsResultRow) {
  const int port = Open();
  ZiZuvClient c;
  ASSERT_TRUE(Join(c, port, Zzi(1, "watcher")));
  RaceEntry& e = rs_.entrants[0];
  e.car->pitStopCount = 1;
  e.car->penalty = kPenalty30;
  // The third lap of a three-lap race finishes it: its lap, then the finish with the penalty seconds in.
  Message(With32({39, e.driver.entrantId, 3, 0}, {6000, 18000}));
  // Await drops packets of other types, so the lap has to be read before the finish that follows
  // it.
  const Packet lap = c.Await(ZZ_LTM, 0);
  ASSERT_EQ(lap.size(), 20u);
  EXPECT_EQ(U16(lap, 12), 3);
  const Packet fns = c.Await(ZZ_FNS, 0);
  ASSERT_EQ(fns.size(), 20u);
  ASSERT_EQ(rs_.resultCount, 1);
  const ResultRow& row = rs_.results[0];
  EXPECT_EQ(I32(fns, 4), 210000) << "18000 hundredths and 30 seconds";
  EXPECT_EQ(uint32_t(I32(fns, 4)), row.totalTime * 10);
  EXPECT_EQ(uint32_t(I32(fns, 8)), row.bestLap * 10);
  EXPECT_EQ(fns[13], row.pitStops);
  EXPECT_EQ(fns[14], row.resultFlags);
  EXPECT_EQ(U16(fns, 16), 3);
  EXPECT_EQ(U16(fns, 18), row.playerFlags);
  // The results table tells the same total: the penalty seconds counted once.
  c.Send(Tiny(7, ZT_RES));
  const Packet res = c.Await(ZZ_RES, 7);
  ASSERT_EQ(res.size(), 84u);
  EXPECT_EQ(I32(res, 64), I32(fns, 4));
  // The 30 seconds are also told on their own, though the total already holds them: 18000 + 3000 =
  // 21000 hundredths.
  EXPECT_EQ(U16(res, 82), 30);
}

// A qualifying lap is reported as a result row whether it takes a place in the results or not; a lap
// slower than the driver's best comes without a place (255).
TEST_F(ZiZuvEvents, EveryQualifyingLapIsReportedAsAResultRow) {
  const int port = Open();
  ZiZuvClient c;
  ASSERT_TRUE(Join(c, port, Zzi(1, "watcher")));
  g_racePhase = kPhaseQualifying;
  const int id = rs_.entrants[0].driver.entrantId;
  const struct {
    int lap, hundredths, place;
  } laps[] = {{1, 6000, 0}, {2, 7000, 255}, {3, 5800, 0}};
  // Running total sent with each lap: 6000, 13000, then 18800.
  int32_t total = 0;
  for (const auto& l : laps) {
    SCOPED_TRACE(l.lap);
    total += l.hundredths;
    Message(With32({39, uint8_t(id), uint8_t(l.lap), 0}, {uint32_t(l.hundredths), uint32_t(total)}));
    const Packet row = c.Await(ZZ_RES, 0);
    ASSERT_EQ(row.size(), 84u);
    EXPECT_EQ(row[3], id);
    // The row tells the lap just driven, not the best: the second one reads 70000 although 6000
    // hundredths stays the driver's best.
    EXPECT_EQ(I32(row, 68), l.hundredths * 10);
    EXPECT_EQ(row[80], l.place);
    // One driver keeps one row: the slower lap adds none, and the faster third lap replaces the
    // time in it.
    EXPECT_EQ(row[81], 1) << "rows in the results";
  }
  ASSERT_EQ(rs_.resultCount, 1);
  EXPECT_EQ(rs_.results[0].bestLap, 5800u);
}

}  // namespace
}  // namespace kvz::test
