// Race progress and the per-car rules in headless sessions on the generated track: finishing order
// with penalties, results and announcements, pit-lane speeding, pit stops and refuelling, and the
// messages that are refused.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "net/players.h"
#include "race/car_messages.h"
#include "race/car_rules.h"
#include "race/race_progress.h"
#include "race/race_services.h"
#include "race/session.h"
#include "tests/race/session_fixture.h"
#include "ui/message.h"
#include "vehicle/body_deform.h"
#include "vehicle/car.h"
#include "vehicle/engine.h"
#include "vehicle/repair.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/model_instance.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz {
namespace {

using test::Drive;
using test::SessionTest;

class RaceRulesTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ClearLines();
  }
  void TearDown() override {
    g_netSession.ownConnection = 0;
    SessionTest::TearDown();
  }

  // Executes queued game messages as the next message step would.
  static void Deliver() {
    FlushGameMessages(1);
    MultiplayerStep();
  }
  static void Send(std::vector<uint8_t> m) {
    QueueGameMessage(m.data(), int(m.size()));
    Deliver();
  }
  static void Lap(const RaceState* rs, int i, int laps, int32_t lapTime, int32_t total) {
    std::vector<uint8_t> m(12);
    m[0] = kMsgLap;
    m[1] = rs->entrants[i].driver.entrantId;
    m[2] = uint8_t(laps), m[3] = uint8_t(laps >> 8);
    for (int b = 0; b < 4; ++b) m[size_t(4 + b)] = uint8_t(lapTime >> (8 * b)), m[size_t(8 + b)] = uint8_t(total >> (8 * b));
    Send(m);
  }
  static void ClearLines() {
    for (auto& l : g_messageLines) l = MessageLine{};
    for (auto& l : g_messageHistory) l = MessageLine{};
    g_messageCount = 0;
  }
  // Every message line shown since the last call, oldest first.
  static std::vector<std::string> TakeLines() {
    std::vector<std::string> out;
    for (const MessageLine& l : g_messageHistory)
      if (l.text[0]) out.push_back(l.text);
    for (const MessageLine& l : g_messageLines)
      if (l.text[0]) out.push_back(l.text);
    ClearLines();
    return out;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
      if (l == text) return true;
    return false;
  }
  // Runs the session past the green light.
  static void RunToGreen(const RaceState* rs) {
    for (int i = 0; i < 3000 && g_trackWorld->startLightState != 4; ++i) Frame(10);
    ASSERT_GT(rs->raceClock, rs->startDelay * 100);
  }
  // A race of ten laps with one entrant, running past the green light.
  RaceEntry& OneCarRacing() {
    RaceState* rs = MakeRace(1, 10);
    Start();
    RunToGreen(rs);
    return rs->entrants[0];
  }
  static void RunSteps(int n) {
    for (int i = 0; i < n; ++i) Frame(10);
  }
  // The car on a node of the timing path, across it by the offset, moving along it (or standing turned
  // across it when facingAcross) with the given speed along and across the road.
  static void OnNode(Car& car, int node, float across, float along, float sideways, bool facingAcross = false) {
    TrackPath& p = *g_trackWorld->timingPath;
    PathFollower& f = *car.pathFollower;
    f.path = &p;
    f.currentNode = node;
    f.lost = 0;
    const PathNode& n = p.nodes[node];
    CarProgress& pr = car.progress;
    std::memcpy(pr.nodeDir, n.dir, sizeof pr.nodeDir);
    pr.outerLeft = n.outerLeft;
    pr.outerRight = n.outerRight;
    pr.lateralOffset = across;
    pr.segmentValue = 2.5f;
    const float dx = n.dir[0], dy = n.dir[1];
    // Forward is the rotation's second column, the side its first.
    const float fx = facingAcross ? dy : dx, fy = facingAcross ? -dx : dy;
    car.rotation = Mat3{};
    car.rotation.m[0] = fy, car.rotation.m[3] = -fx;
    car.rotation.m[1] = fx, car.rotation.m[4] = fy;
    car.rotation.m[8] = 1.0f;
    car.velocity = Vec3{along * dx + sideways * dy, along * dy - sideways * dx, 0.0f};
    car.speed = std::sqrt(along * along + sideways * sideways);
    car.drive.stopped = car.speed < 0.6f;
    car.drive.smoothedAccel = Vec3{};
  }
  // n flag checks of every car (blue at phase 0, yellow at 16 of the 32-step cycle), then the messages.
  static void FlagChecks(RaceState* rs, int n, int phase) {
    static int32_t clock = 4096;
    for (int k = 0; k < n; ++k, clock += 32)
      for (int i = 0; i < rs->entrantCount; ++i) {
        rs->entrants[i].car->raceClock = clock + phase;
        SendCondition(*rs->entrants[i].car, rs->entrants[i]);
      }
    Deliver();
  }
};

TEST_F(RaceRulesTest, ATimePenaltyMovesTheFirstFinisherBehindAndTheResultsAreAnnounced) {
  RaceState* rs = MakeRace(3, 2);
  Start();
  RunToGreen(rs);
  // The race control gives the first car 30 seconds.
  Send({kMsgPenalty, rs->entrants[0].driver.entrantId, kPenalty30, kReasonAdmin});
  ASSERT_EQ(rs->entrants[0].car->penalty, kPenalty30);
  Lap(rs, 2, 1, 5600, 5600);
  Lap(rs, 0, 1, 5000, 5000);
  Lap(rs, 1, 1, 5100, 5100);
  Lap(rs, 0, 2, 5000, 10000);
  EXPECT_TRUE(rs->entrants[0].car->finished);
  Lap(rs, 1, 2, 5400, 10500);
  ASSERT_EQ(rs->resultCount, 2);
  // 10000 + 30 s is behind 10500.
  EXPECT_EQ(rs->results[0].entrantId, rs->entrants[1].driver.entrantId);
  EXPECT_EQ(rs->results[1].entrantId, rs->entrants[0].driver.entrantId);
  EXPECT_EQ(rs->results[1].totalTime, 13000u);
  EXPECT_EQ(rs->results[1].resultFlags, kResultPenalty30);
  EXPECT_EQ(rs->results[1].penaltySeconds, 30);
  TakeLines();
  RunSteps(120);
  // The winner is final; the penalised row waits while a car one lap down still runs.
  std::vector<std::string> lines = TakeLines();
  EXPECT_TRUE(Has(lines, "Driver 1^8 won the race"));
  EXPECT_TRUE(Has(lines, "Driver 0^8 finished"));
  EXPECT_TRUE(rs->results[0].resultFlags & kResultFinal);
  EXPECT_FALSE(rs->results[1].resultFlags & kResultFinal);
  EXPECT_TRUE(rs->resultsPending);
  EXPECT_STREQ(rs->entrants[1].car->statusText, "WINNER");

  Lap(rs, 2, 2, 9000, 14600);
  ASSERT_EQ(rs->resultCount, 3);
  EXPECT_EQ(rs->results[2].entrantId, rs->entrants[2].driver.entrantId);
  RunSteps(120);
  lines = TakeLines();
  EXPECT_TRUE(Has(lines, "Driver 0^8's final position is 2nd"));
  EXPECT_TRUE(Has(lines, "Driver 2^8 finished 3rd"));
  EXPECT_FALSE(Has(lines, "Driver 0^8 finished"));  // announced once
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(rs->results[r].resultFlags & kResultFinal) << r;
  // The running order puts the finished in their result order.
  rs->UpdateOrder();
  ASSERT_EQ(rs->orderLength, 3);
  EXPECT_EQ(rs->runningOrder[0], 1);
  EXPECT_EQ(rs->runningOrder[1], 0);
  EXPECT_EQ(rs->runningOrder[2], 2);
}

// A lap that beats every other car's best is told four seconds later, unless it was a first lap or
// another car had already been as fast.
TEST_F(RaceRulesTest, TheRacesFastestLapIsAnnouncedAfterItsDelay) {
  RaceState* rs = MakeRace(2, 10);
  Unseat(rs);
  Start();
  RunToGreen(rs);
  struct Case {
    const char* what;
    int laps;
    int32_t otherBest;
    bool told;
  } cases[] = {
      {"fastest so far", 2, 0, true},
      {"beaten by the other car", 3, 5900, false},
      {"equalled by the other car", 4, 6000, false},
      {"the first lap", 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rs->entrants[0].car->bestLapTime = -1;
    rs->entrants[1].car->bestLapTime = c.otherBest;
    TakeLines();
    Lap(rs, 0, c.laps, 6000, 6000 * c.laps);
    for (int i = 0; i < 300; ++i) Deliver();
    EXPECT_TRUE(TakeLines().empty()) << "not yet";
    for (int i = 0; i < 100; ++i) Deliver();
    const std::vector<std::string> lines = TakeLines();
    if (!c.told) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("Fastest lap : 1:00.00 by Driver 0"), 0u) << lines[0];
    EXPECT_NE(lines[0].find("(DE VEV)"), std::string::npos) << lines[0];
  }
}

TEST_F(RaceRulesTest, ACarCrossingTheLineAfterTheWinnerFinishesAtOnce) {
  RaceState* rs = MakeRace(2, 5);
  Start();
  RunToGreen(rs);
  for (int lap = 1; lap <= 4; ++lap) Lap(rs, 0, lap, 5000, lap * 5000);
  for (int lap = 1; lap <= 3; ++lap) Lap(rs, 1, lap, 6000, lap * 6000);
  Lap(rs, 0, 5, 5000, 25000);
  EXPECT_FALSE(rs->entrants[1].car->finished);
  Lap(rs, 1, 4, 6000, 24000 + 1000);
  EXPECT_TRUE(rs->entrants[1].car->finished);
  ASSERT_EQ(rs->resultCount, 2);
  EXPECT_EQ(rs->results[1].laps, 4);
  TakeLines();
  RunSteps(120);
  const std::vector<std::string> lines = TakeLines();
  EXPECT_TRUE(Has(lines, "Driver 0^8 won the race"));
  EXPECT_TRUE(Has(lines, "Driver 1^8 finished 2nd"));
}

// The results go to the master server, the results table and ZiZuv with the user of the human's
// computer; an AI entrant has none.
TEST_F(RaceRulesTest, AFinishersRowCarriesTheUserOfAHumansComputer) {
  RaceState* rs = MakeRace(2, 1);
  Start();
  RunToGreen(rs);
  const Player saved = PlayerAt(0);
  PlayerAt(0).masterUserId = 4711;
  std::strcpy(PlayerAt(0).userName, "racer");
  Lap(rs, 1, 1, 5000, 5000);
  Lap(rs, 0, 1, 5100, 5100);
  PlayerAt(0) = saved;
  ASSERT_EQ(rs->resultCount, 2);
  EXPECT_EQ(rs->results[1].entrantId, rs->entrants[0].driver.entrantId);
  EXPECT_EQ(rs->results[1].userId, 4711u);
  EXPECT_STREQ(rs->results[1].userName, "racer");
  EXPECT_EQ(rs->results[0].userId, 0u);
  EXPECT_STREQ(rs->results[0].userName, "");
}

// While results wait, the host retires a car that stood for more than 8 s; a car driven from another
// computer counts from the moment its own stopped state noted.
TEST_F(RaceRulesTest, WaitingResultsRetireACarDrivenElsewhereOnlyAfterEightSecondsStanding) {
  RaceState* rs = MakeRace(2, 2);
  Start();
  Unseat(rs);
  RunToGreen(rs);
  Lap(rs, 0, 1, 5000, 5000);
  Lap(rs, 1, 1, 6000, 6000);
  Lap(rs, 0, 2, 5000, 10000);
  ASSERT_EQ(rs->resultCount, 1);
  const uint8_t id = rs->entrants[1].driver.entrantId;
  Car& guest = *rs->entrants[1].car;
  guest.isRemote = 1;
  guest.raceClock = 5000;
  guest.drive.stopped = 1;
  struct Case {
    int32_t standing;
    bool retired;
  } cases[] = {{100, false}, {801, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standing);
    guest.timing.restTime = guest.raceClock - c.standing;
    TakeLines();
    rs->RetirePittedCars();
    Deliver();
    EXPECT_EQ(rs->FindById(id) == nullptr, c.retired);
    EXPECT_EQ(Has(TakeLines(), "Driver 1^8 did not finish"), c.retired);
  }
}

TEST_F(RaceRulesTest, SpeedingInThePitLaneGivesADriveThroughEarlyAndATimePenaltyLate) {
  RaceEntry& e = OneCarRacing();
  Car& car = *e.car;
  World& w = *g_trackWorld;
  ASSERT_GT(w.speedZoneCount, 0);
  const ZoneObject& zone = *w.speedZones[0];
  struct Case {
    int lapsDone;
    float overKmh;
    int penalty;
  } cases[] = {{2, 15.0f, kDriveThroughIssued}, {2, 25.0f, kStopGoIssued}, {7, 15.0f, kPenalty30}, {7, 25.0f, kPenalty45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lapsDone * 100 + int(c.overKmh));
    car.penalty = car.penaltyByte = car.penaltyReason = 0;
    e.rules = CarRuleState{};
    car.raceLaps = uint16_t(c.lapsDone);
    car.position = {zone.x, zone.y, car.position.z};
    car.speed = (float(zone.speedLimit) + 1.0f + c.overKmh) / 3.6f;
    UpdatePits(car, e, 0.01f, 0);
    EXPECT_EQ(e.rules.pitLaneState, kPitLaneIn);
    EXPECT_EQ(car.penaltyByte, c.penalty);
    // A second speeding of no higher priority sends nothing until the first is answered.
    UpdatePits(car, e, 0.01f, 0);
    Deliver();
    EXPECT_EQ(car.penalty, c.penalty);
    EXPECT_EQ(car.penaltyReason, kReasonPitSpeeding);
    EXPECT_STREQ(PenaltyReasonText(car.penaltyReason), "SPEEDING IN THE PIT LANE");
  }
  // Within the limit nothing happens.
  car.penalty = car.penaltyByte = 0;
  e.rules = CarRuleState{};
  car.speed = float(zone.speedLimit) / 3.6f;
  UpdatePits(car, e, 0.01f, 0);
  EXPECT_EQ(car.penaltyByte, 0);
}

TEST_F(RaceRulesTest, APitStopRunsItsPhasesAndRefuelsByTheAskedAmount) {
  RaceEntry& e = OneCarRacing();
  Car& car = *e.car;
  const World& w = *g_trackWorld;
  ASSERT_NE(w.pitBoxes[0], nullptr);
  ASSERT_GT(car.tankCapacity, 0.0f);
  e.driver.fuelPit = 20;
  e.driver.tyreLimit = 30;  // new tyres stay on
  car.fuel = 0.25f * car.tankCapacity;
  const float target = 0.45f * car.tankCapacity;
  // 2.4 m from the box, 15 s into its timing: too early for a stop; 2.6 m away later: too far.
  car.position = {w.pitBoxes[0]->x + int32_t(2.4f * 65536), w.pitBoxes[0]->y, car.position.z};
  car.speed = 0.0f;
  car.drive.stopped = 1;
  car.raceClock = 1500;
  e.rules = CarRuleState{};
  UpdatePits(car, e, 0.01f, 1);
  EXPECT_EQ(e.rules.pitPhase, 0);
  car.position.x = w.pitBoxes[0]->x + int32_t(2.6f * 65536);
  car.raceClock = 2500;
  UpdatePits(car, e, 0.01f, 1);
  EXPECT_EQ(e.rules.pitPhase, 0);
  car.position.x = w.pitBoxes[0]->x + int32_t(2.4f * 65536);

  car.raceClock = 3000;
  car.drive.stopped = 0;
  UpdatePits(car, e, 0.01f, 1);
  car.drive.stopped = 1;
  UpdatePits(car, e, 0.01f, 1);
  ASSERT_EQ(e.rules.pitPhase, 1);
  EXPECT_EQ(e.rules.pitLaneState, kPitLaneService);
  EXPECT_TRUE(e.rules.pitWork & (1u << kPitPhaseRefuel));
  std::vector<int> phases{1};
  int steps = 0;
  while (e.rules.pitLaneState != kPitLaneDone && steps < 20000) {
    ++car.raceClock, ++steps;
    UpdatePits(car, e, 0.01f, 0);
    if (e.rules.pitPhase != phases.back()) phases.push_back(e.rules.pitPhase);
  }
  EXPECT_EQ(phases, (std::vector<int>{1, kPitPhaseRefuel}));
  EXPECT_EQ(car.fuel, target);
  // 1 s for the stop, then the class's refuel rate (2 l/s for this class).
  const float litres = target - 0.25f * car.tankCapacity;
  EXPECT_NEAR(steps, 100 + litres / 2.0f * 100.0f, 2.0f);
  const std::vector<std::string> lines = TakeLines();
  char expected[64];
  std::snprintf(expected, sizeof expected, "Finished refuelling : %.1f litres", double(target));
  EXPECT_TRUE(Has(lines, expected));
  // Driving off ends the stop.
  car.drive.stopped = 0;
  UpdatePits(car, e, 0.01f, 1);
  EXPECT_EQ(e.rules.pitPhase, 0);
  EXPECT_EQ(car.pitStopCount, 1);
  EXPECT_EQ(e.rules.pitStopDuration, steps);

  // A changed setup adds its three seconds of work before the fuel.
  car.pendingSetup.brakeBalance = uint8_t(car.pendingSetup.brakeBalance + 2);
  car.fuel = 0.25f * car.tankCapacity;
  const FixedVec3 box = car.position;
  car.position = g_raceState->startPositions[0];  // out of the pit lane and back
  UpdatePits(car, e, 0.01f, 0);
  EXPECT_EQ(e.rules.pitLaneState, kPitLaneOut);
  car.position = box;
  car.raceClock += 100;
  car.drive.stopped = 1;
  UpdatePits(car, e, 0.01f, 1);
  ASSERT_EQ(e.rules.pitPhase, 1);
  phases = {1};
  int start = car.raceClock;
  while (e.rules.pitLaneState != kPitLaneDone && car.raceClock - start < 20000) {
    ++car.raceClock;
    UpdatePits(car, e, 0.01f, 0);
    if (e.rules.pitPhase != phases.back()) phases.push_back(e.rules.pitPhase);
  }
  EXPECT_EQ(phases, (std::vector<int>{1, 16, kPitPhaseRefuel}));
  EXPECT_NEAR(car.raceClock - start, 100 + 300 + litres / 2.0f * 100.0f, 2.0f);
}

// A full service repairs a wheel (6 s of work) once one of its damage measures has reached 2 % of what
// breaks that part; lighter damage stays on the car.
TEST_F(RaceRulesTest, AFullServiceRepairsAWheelOnlyFromTwoPercentOfItsBreakingDamage) {
  RaceEntry& e = OneCarRacing();
  Car& car = *e.car;
  const World& w = *g_trackWorld;
  e.driver.pitStrategy |= 1;  // full service at every stop
  e.driver.tyreLimit = 30;
  Wheel& wheel = car.wheels[0];
  const WheelDef& axle = car.axles[wheel.axle == 1 ? 1 : 0];
  ASSERT_GT(axle.ArmLength(), 0.0f);
  const float R = axle.tyreRadius, arm = axle.ArmLength(), toeLimit = 3.14159265f / 8.0f, toe = wheel.toe;
  struct Case {
    const char* what;
    float travel, lowerArm, toeOff;
    bool repaired;
  } cases[] = {
      {"a trace of travel damage", 0.01f * 0.03f * R, 0.0f, 0.0f, false},
      {"travel damage past 2 %", 0.03f * 0.03f * R, 0.0f, 0.0f, true},
      {"a lower arm shortened by 1 %", 0.0f, 0.01f * 0.333f * arm, 0.0f, false},
      {"a lower arm shortened by 3 %", 0.0f, 0.03f * 0.333f * arm, 0.0f, true},
      {"toe bent by 1 % of its limit", 0.0f, 0.0f, 0.01f * toeLimit, false},
      {"toe bent by 3 %", 0.0f, 0.0f, 0.03f * toeLimit, true},
  };
  const uint32_t repairs = 1u << 2 | 1u << 4 | 1u << 6 | 1u << 8 | 1u << 10 | 1u << 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wheel.travelOffset = c.travel;
    wheel.lowerArmShortening = c.lowerArm;
    wheel.toe = toe + c.toeOff;
    wheel.suspensionState = c.travel > 0.0f ? kDamaged : kSound;
    wheel.lowerArmState = c.lowerArm > 0.0f ? kDamaged : kSound;
    wheel.toeState = c.toeOff > 0.0f ? kDamaged : kSound;
    e.rules = CarRuleState{};
    car.position = {w.pitBoxes[0]->x, w.pitBoxes[0]->y, car.position.z};
    car.raceClock = 3000;
    car.drive.stopped = 1;
    UpdatePits(car, e, 0.01f, 1);
    ASSERT_EQ(e.rules.pitPhase, 1);
    EXPECT_EQ((e.rules.pitWork & repairs) != 0, c.repaired);
  }
}

// An engine that falls below its stalling speed while the car stands stalls, but not while the car stands
// for its pit stop's work.
TEST_F(RaceRulesTest, TheEngineDoesNotStallDuringThePitStopsWork) {
  RaceEntry& e = OneCarRacing();
  Car& car = *e.car;
  RunSteps(100);
  ASSERT_TRUE(car.drive.stopped);
  for (const bool stopRuns : {true, false}) {
    SCOPED_TRACE(stopRuns ? "pit stop" : "no stop");
    e.rules.pitPhase = stopRuns ? 1 : 0;
    e.rules.pitWork = stopRuns ? 1u << 1 : 0;
    e.rules.phaseEnd = car.raceClock + 100000;
    StartEngine(car.engine);
    car.awake = 1;
    car.drive.stallReference = car.raceClock - 5000;
    car.engine.speed = 0.5f * car.engine.idleSpeed;
    RunSteps(1);
    EXPECT_EQ(car.engine.running != 0, stopRuns);
  }
}

// An online race loads skins and models only at quiet moments: not while this computer's driver stands
// for a pit stop, nor in the 8 s after the car drove off from it.
TEST_F(RaceRulesTest, NoQuietMomentDuringAPitStopNorJustAfterIt) {
  RaceEntry& e = OneCarRacing();
  Car& car = *e.car;
  const World& w = *g_trackWorld;
  auto quiet = [] {
    g_netSession.multiplayer = 1;
    const bool q = IsQuietMoment();
    g_netSession.multiplayer = 0;
    return q;
  };
  RunSteps(800);
  EXPECT_TRUE(quiet());
  e.driver.fuelPit = 0;
  car.position = {w.pitBoxes[0]->x, w.pitBoxes[0]->y, car.position.z};
  car.drive.stopped = 1;
  car.raceClock = 5000;
  e.rules = CarRuleState{};
  UpdatePits(car, e, 0.01f, 1);
  ASSERT_EQ(e.rules.pitPhase, 1);
  EXPECT_FALSE(quiet()) << "standing for the stop";
  for (int i = 0; i < 2000 && e.rules.pitLaneState != kPitLaneDone; ++i) {
    ++car.raceClock;
    UpdatePits(car, e, 0.01f, 0);
  }
  car.drive.stopped = 0;
  UpdatePits(car, e, 0.01f, 1);
  ASSERT_EQ(e.rules.pitPhase, 0);
  car.raceClock += 700;
  EXPECT_FALSE(quiet()) << "7 s after driving off";
  car.raceClock += 200;
  EXPECT_TRUE(quiet());
}

// Online every computer counts a stop and drops a pending take-over request as the stop begins, the
// car's own computer too (the computers compare both), and the stop counts once.
TEST_F(RaceRulesTest, AnOnlineStopCountsAsItBeginsOnTheCarsOwnComputerToo) {
  // No frames run: the online message step then executes the frame this computer sends.
  RaceState* rs = MakeRace(1, 10);
  Start();
  RaceEntry& e = rs->entrants[0];
  Car& car = *e.car;
  const World& w = *g_trackWorld;
  g_netSession.multiplayer = 1;
  e.driver.fuelPit = 0;
  car.pitRequests[0] = 3;
  car.position = {w.pitBoxes[0]->x, w.pitBoxes[0]->y, car.position.z};
  car.speed = 0.0f;
  car.drive.stopped = 1;
  car.raceClock = 5000;
  e.rules = CarRuleState{};
  UpdatePits(car, e, 0.01f, 1);
  ASSERT_EQ(e.rules.pitPhase, 1);
  Deliver();
  EXPECT_EQ(car.pitStopCount, 1);
  EXPECT_EQ(car.pitRequests[0], 255);
  for (int i = 0; i < 2000 && e.rules.pitLaneState != kPitLaneDone; ++i) {
    ++car.raceClock;
    UpdatePits(car, e, 0.01f, 0);
  }
  ASSERT_EQ(e.rules.pitLaneState, kPitLaneDone);
  car.drive.stopped = 0;
  UpdatePits(car, e, 0.01f, 1);
  Deliver();
  EXPECT_EQ(e.rules.pitPhase, 0);
  EXPECT_EQ(car.pitStopCount, 1);
  g_netSession.multiplayer = 0;
}

// Online a new setup asked for at a stop is fitted at the stop message's step on the car's own computer
// as on the others: the computers compare the setups and the cars built from them.
TEST_F(RaceRulesTest, AnOnlineStopFitsANewSetupOnTheCarsOwnComputerToo) {
  RaceState* rs = MakeRace(1, 10);
  Start();
  RaceEntry& e = rs->entrants[0];
  Car& car = *e.car;
  ASSERT_EQ(g_gameSession->ownCar, &car);
  const World& w = *g_trackWorld;
  g_netSession.multiplayer = 1;
  e.driver.fuelPit = 0;
  const float mass = car.ballastMass;
  car.pendingSetup = *car.activeSetup;
  car.pendingSetup.ballast = uint8_t(car.activeSetup->ballast + 20);
  car.position = {w.pitBoxes[0]->x, w.pitBoxes[0]->y, car.position.z};
  car.speed = 0.0f;
  car.drive.stopped = 1;
  car.raceClock = 5000;
  e.rules = CarRuleState{};
  ClearLines();
  UpdatePits(car, e, 0.01f, 1);
  ASSERT_EQ(e.rules.pitPhase, 1);
  EXPECT_EQ(car.ballastMass, mass) << "the others fit it only at the message's step";
  Deliver();
  EXPECT_EQ(std::memcmp(&e.choice.setup, &car.pendingSetup, sizeof(CarSetup)), 0);
  EXPECT_EQ(car.activeSetup, &e.choice.setup);
  EXPECT_FLOAT_EQ(car.ballastMass, mass + 20.0f);
  EXPECT_TRUE(Has(TakeLines(), "Updated settings"));
  g_netSession.multiplayer = 0;
}

TEST_F(RaceRulesTest, AStopGoNeedsTenSecondsStanding) {
  RaceEntry& e = OneCarRacing();
  Car& car = *e.car;
  const World& w = *g_trackWorld;
  struct Case {
    int standing, penalty, reason;
  } cases[] = {{999, kStopGoIssued, kReasonStopTooShort}, {1000, kPenaltyNone, kReasonNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standing);
    e.rules = CarRuleState{};
    car.penalty = kStopGoDue;
    car.position = {w.pitBoxes[1]->x, w.pitBoxes[1]->y, car.position.z};
    car.speed = 0.0f;
    car.raceClock = 5000;
    car.drive.stopped = 0;
    UpdatePits(car, e, 0.01f, 0);
    EXPECT_EQ(e.rules.pitLaneState, kPitLanePenalty);
    car.drive.stopped = 1;
    UpdatePits(car, e, 0.01f, 1);
    EXPECT_EQ(e.rules.pitLaneState, kPitLaneDone);
    car.raceClock += c.standing;
    car.drive.stopped = 0;
    UpdatePits(car, e, 0.01f, 1);
    Deliver();
    EXPECT_EQ(car.penalty, c.penalty);
    EXPECT_EQ(car.penaltyReason, c.reason);
  }
}

// Every computer tells who got a penalty, who had one cleared by the host and who served one.
TEST_F(RaceRulesTest, APenaltyGivenClearedOrServedIsAnnounced) {
  RaceEntry& e = OneCarRacing();
  Car& car = *e.car;
  struct Case {
    int before, state, reason;
    const char* text;  // in the one line shown; null: no line
  } cases[] = {
      {kPenaltyNone, kDriveThroughDue, kReasonAdmin, " : DRIVE-THROUGH PENALTY"},
      {kPenaltyNone, kStopGoIssued, kReasonStopTooShort, " : STOP-GO PENALTY"},
      {kPenaltyNone, kPenalty45, kReasonStopTooLate, " : 45 SECOND TIME PENALTY"},
      {kDriveThroughDue, kPenaltyNone, kReasonAdmin, " : PENALTY CLEARED"},
      {kDriveThroughDue, kPenaltyNone, kReasonNone, "drive-through penalty"},
      {kStopGoDue, kPenaltyNone, kReasonNone, "stop-go penalty"},
      {kPenalty30, kPenaltyNone, kReasonNone, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.state));
    car.penalty = uint8_t(c.before);
    TakeLines();
    Send({kMsgPenalty, e.driver.entrantId, uint8_t(c.state), uint8_t(c.reason)});
    const std::vector<std::string> lines = TakeLines();
    if (!c.text) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.text), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Driver 0"), std::string::npos) << lines[0];
  }
}

// A penalty that becomes due while the car drives down the pit lane waits for the next visit: leaving
// this one must not count as serving it.
TEST_F(RaceRulesTest, APenaltyDueInThePitLaneIsServedOnlyOnTheNextVisit) {
  RaceEntry& e = OneCarRacing();
  Car& car = *e.car;
  const ZoneObject& zone = *g_trackWorld->speedZones[0];
  struct Case {
    int given, held;
  } cases[] = {{kDriveThroughDue, kDriveThroughIssued}, {kStopGoDue, kStopGoIssued}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    car.penalty = car.penaltyByte = car.penaltyReason = 0;
    e.rules = CarRuleState{};
    car.position = {zone.x, zone.y, car.position.z};
    car.speed = float(zone.speedLimit) / 3.6f;
    car.drive.stopped = 0;
    UpdatePits(car, e, 0.01f, 0);
    ASSERT_EQ(e.rules.pitLaneState, kPitLaneIn);
    Send({kMsgPenalty, e.driver.entrantId, uint8_t(c.given), kReasonAdmin});
    Deliver();
    EXPECT_EQ(car.penalty, c.held) << "answered at once as not yet due";
    // Out of the lane: nothing is served.
    car.position.x += 1000 << 16;
    UpdatePits(car, e, 0.01f, 0);
    ASSERT_EQ(e.rules.pitLaneState, kPitLaneOut);
    Deliver();
    EXPECT_EQ(car.penalty, c.held);
  }
}

// A driver who changes body while in the car (as a new driver does after a take-over) is drawn with it.
TEST_F(RaceRulesTest, ANewBodyReachesTheCarItsDriverDrives) {
  RaceEntry& e = OneCarRacing();
  ASSERT_EQ(e.car->animationSet, e.driver.bodyModel);
  const uint8_t body = uint8_t(e.driver.bodyModel == 1 ? 0 : 1);
  Send({kMsgBody, e.driver.entrantId, body, 0});
  EXPECT_EQ(e.driver.bodyModel, body);
  EXPECT_EQ(e.car->animationSet, body) << "the figure the car's driver animations load";
}

TEST_F(RaceRulesTest, MessagesNamingNoCarOrOutOfRangeAreRefused) {
  RaceState* rs = MakeRace(2, 5);
  Start();
  RunToGreen(rs);
  Car& car = *rs->entrants[0].car;
  const uint8_t id = rs->entrants[0].driver.entrantId;
  const std::vector<std::vector<uint8_t>> refused = {
      {kMsgPenalty, 99, kPenalty30, kReasonAdmin},   // no such entrant
      {kMsgPenalty, id, 9, kReasonAdmin},            // no such penalty
      {kMsgPenalty, id, kPenalty30, 12},             // no such reason
      {kMsgPenalty, id, kPenalty30},                 // short
      {kMsgLap, id, 1, 0, 1, 0, 0},                  // short lap
      {kMsgLap, 77, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0},   // lap of no entrant
      {kMsgFlag, 99, kFlagBlueOn, 1},                // flag for no entrant
      {kMsgFlag, id, 0x40, 1},                       // no such flag
      {kMsgFlag, id, 0x80, 1},                       // raises nothing
      {kMsgFlag, id, kFlagYellowOn},                 // short
  };
  for (const auto& m : refused) Send(m);
  EXPECT_EQ(car.penalty, 0);
  EXPECT_EQ(car.raceLaps, 0);
  EXPECT_EQ(car.flagBits, 0);
  // Condition and impact records apply only to cars driven elsewhere, and only to points they have.
  Car& remote = *rs->entrants[1].car;
  remote.isRemote = 1;
  const uint8_t rid = rs->entrants[1].driver.entrantId;
  const float fuel = remote.fuel;
  std::vector<uint8_t> condition(kCarConditionSize);
  FillCarCondition(remote, *reinterpret_cast<CarCondition*>(condition.data()), rid);
  condition[4] = 0;  // an empty tank
  std::vector<uint8_t> shortCondition(condition.begin(), condition.end() - 1);
  Send(shortCondition);
  EXPECT_EQ(remote.fuel, fuel);
  std::vector<uint8_t> forLocal = condition;
  forLocal[1] = id;
  Send(forLocal);
  EXPECT_GT(car.fuel, 0.0f);
  Send(condition);
  EXPECT_EQ(remote.fuel, 0.0f);
  const int impacts = remote.impactCount;
  Send({kMsgImpact, rid, 0, 0, uint8_t(remote.contactCount), 200, 0, 0});
  EXPECT_EQ(remote.impactCount, impacts);
  Send({kMsgImpact, rid, 0, 0, 0, 200, 0, 0});
  EXPECT_EQ(remote.impactCount, impacts + 1);
  // From another computer than the car's, nothing; not even a penalty of the car's own rules.
  g_netSession.ownConnection = 2;
  Send({kMsgPenalty, id, kPenalty30, kReasonPitSpeeding});
  Lap(rs, 0, 1, 5000, 5000);
  EXPECT_EQ(car.penalty, 0);
  EXPECT_EQ(car.raceLaps, 0);
  g_netSession.ownConnection = 0;
  Send({kMsgPenalty, id, kPenalty30, kReasonPitSpeeding});
  EXPECT_EQ(car.penalty, kPenalty30);
}

std::vector<std::vector<uint8_t>> g_impactMessages;

// A touch of a body point dents the car once, by its depth against half the deformation range, and an
// online car tells the others.
TEST_F(RaceRulesTest, ANewHardTouchBecomesAnImpactOnceAndIsSentOnline) {
  RaceState* rs = MakeRace(2, 10);
  Start();
  RaceEntry& e = rs->entrants[0];
  Car& car = *e.car;
  Car& other = *rs->entrants[1].car;
  ASSERT_GE(car.contactCount, 2);
  car.rotation.SetIdentity();
  car.impactThreshold = 0.3f;
  car.deformRange = 0.4f;
  const float half = 0.2f, fast = 9.81f * 0.3f + 0.5f;
  struct Case {
    const char* what;
    float approach, depth, offPoint;
    bool withCar;
    int strength;  // 0: no record
  } cases[] = {
      {"slow touch", 9.81f * 0.3f - 0.1f, half, 0.0f, false, 0},
      {"depth fully absorbed", fast, 0.0f, 0.0f, false, 0},
      {"half the range", fast, 0.5f * half, 0.0f, false, 127},
      {"deeper than the range", fast, 3.0f * half, 0.0f, false, 255},
      {"car of the same mass takes half", fast, half, 0.0f, true, 127},
      {"away from the body point", fast, half, 0.0f, false, 0},
  };
  const Vec3 point = car.contacts[1].bodyPosition;
  const float reach = 0.12f * std::sqrt(Dot(point, point));
  cases[5].offPoint = reach + 0.5f * half;  // half the depth taken off
  cases[5].strength = 127;
  g_netSession.multiplayer = 1;
  SetGameMessageHandler(kMsgImpact, [](const uint8_t* m, int length, int) {
    g_impactMessages.emplace_back(m, m + length);
  });
  other.mass = car.mass;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    car.impactCount = 0;
    RestoreUndamagedShape(car, true);  // a kept impact dents the point: each case starts undamaged
    g_impactMessages.clear();
    ContactPoint& p = car.contacts[1];
    p.impact = kImpactNew;
    p.approachSpeed = c.approach;
    p.depth = c.depth;
    p.hitBody = c.withCar ? &other : nullptr;
    p.normal = Vec3{0.0f, -1.0f, 0.0f};  // pushed backwards: hit from the front
    p.contact = point + Vec3{0.0f, 0.0f, c.offPoint};
    EXPECT_EQ(ApplyCollisionDamage(car, e), c.strength != 0);
    Deliver();
    if (c.strength == 0) {
      EXPECT_EQ(car.impactCount, 0);
      EXPECT_TRUE(g_impactMessages.empty());
      continue;
    }
    ASSERT_EQ(car.impactCount, 1);
    EXPECT_NEAR(car.drive.impacts[0][1], c.strength, 1);
    EXPECT_EQ(car.drive.impacts[0][0], 1) << "the point's index";
    // y = -30720 packs into bits 6 to 10 as -15 (decoded back to -1); x and z are 0.
    EXPECT_EQ(car.drive.impacts[0][2] | car.drive.impacts[0][3] << 8, 0x440);
    ASSERT_EQ(g_impactMessages.size(), 1u);
    const std::vector<uint8_t> sent = {kMsgImpact, e.driver.entrantId, 0, 0, 1, car.drive.impacts[0][1], 0x40, 0x04};
    EXPECT_EQ(g_impactMessages[0], sent);
    EXPECT_EQ(p.impact, kImpactJudged);
    EXPECT_FALSE(ApplyCollisionDamage(car, e)) << "a lasting touch is judged once";
    EXPECT_EQ(car.impactCount, 1);
  }
  g_netSession.multiplayer = 0;
  car.contacts[1].impact = kImpactNew;
  car.contacts[1].hitBody = nullptr;
  car.impactCount = 0;
  RestoreUndamagedShape(car, true);
  g_impactMessages.clear();
  EXPECT_TRUE(ApplyCollisionDamage(car, e));
  Deliver();
  EXPECT_TRUE(g_impactMessages.empty()) << "offline nobody is told";
  RegisterRuleMessages();
}

// A car running into the back of a standing one at 12 m/s dents; both stand on the road first.
TEST_F(RaceRulesTest, RunningIntoAStandingCarDentsIt) {
  RaceState* rs = MakeRace(2, 10);
  Start();
  RunToGreen(rs);
  Car& hitter = *rs->entrants[0].car;
  Car& standing = *rs->entrants[1].car;
  const int before = hitter.impactCount;
  const Mat3& r = standing.rotation;
  const Vec3 forward{r.m[1], r.m[4], r.m[7]};  // the rotation's second column
  hitter.rotation = standing.rotation;
  hitter.position = standing.position;
  hitter.position.x -= int32_t(forward.x * 6.0f * 65536.0f);
  hitter.position.y -= int32_t(forward.y * 6.0f * 65536.0f);
  hitter.velocity = 12.0f * forward;
  hitter.angularMomentum = Vec3{};
  hitter.awake = 1;
  int strongest = 0;
  for (int i = 0; i < 100 && hitter.impactCount == before; ++i) RunSteps(1);
  for (int i = before; i < hitter.impactCount; ++i) strongest = std::max<int>(strongest, hitter.drive.impacts[i][1]);
  EXPECT_GT(hitter.impactCount, before) << "the nose touched the other car hard enough";
  EXPECT_GT(strongest, 0);
}

TEST_F(RaceRulesTest, TheCarAboutToBeLappedSeesABlueFlagAndTheCarAcrossTheRoadCausesAYellow) {
  RaceState* rs = MakeRace(3, 10);
  Start();
  RunToGreen(rs);
  ASSERT_TRUE(g_trackWorld->timingPath && g_trackWorld->timingPath->IsClosed());
  ASSERT_GT(g_trackWorld->timingPath->nodeCount, 150);
  Car& leader = *rs->entrants[0].car;
  Car& backmarker = *rs->entrants[1].car;
  Car& other = *rs->entrants[2].car;
  leader.raceLaps = 3, backmarker.raceLaps = 2, other.raceLaps = 2;
  OnNode(leader, 40, 0.0f, 30.0f, 0.0f);
  OnNode(backmarker, 44, 0.0f, 25.0f, 0.0f);
  OnNode(other, 120, 0.0f, 25.0f, 0.0f);
  rs->UpdateOrder();
  ASSERT_EQ(rs->runningOrder[0], 0);
  // Four nodes behind for four checks: not yet; the fifth raises the flag for the backmarker alone.
  FlagChecks(rs, 4, 0);
  EXPECT_EQ(backmarker.flagBits, 0);
  FlagChecks(rs, 1, 0);
  EXPECT_EQ(backmarker.flagBits, kCarFlagBlue);
  EXPECT_EQ(rs->entrants[1].rules.blueTarget, rs->entrants[0].driver.entrantId);
  EXPECT_EQ(leader.flagBits, 0);
  EXPECT_EQ(other.flagBits, 0);
  // The leader drops back out of reach: the flag holds two checks and is lowered at the third.
  OnNode(leader, 10, 0.0f, 30.0f, 0.0f);
  FlagChecks(rs, 2, 0);
  EXPECT_EQ(backmarker.flagBits, kCarFlagBlue);
  FlagChecks(rs, 1, 0);
  EXPECT_EQ(backmarker.flagBits, 0);

  // The third car stands across the road: a yellow after three checks, caused by it alone.
  OnNode(other, 120, 1.0f, 0.0f, 0.0f, true);
  FlagChecks(rs, 2, 16);
  EXPECT_EQ(other.flagBits, 0);
  FlagChecks(rs, 1, 16);
  EXPECT_EQ(other.flagBits, kCarFlagYellow);
  EXPECT_EQ(leader.flagBits | backmarker.flagBits, 0);
  // Moving on along the road lowers it once the count is back at one.
  OnNode(other, 120, 1.0f, 20.0f, 0.0f);
  FlagChecks(rs, 1, 16);
  EXPECT_EQ(other.flagBits, kCarFlagYellow);
  FlagChecks(rs, 2, 16);
  EXPECT_EQ(other.flagBits, 0);
}

TEST_F(RaceRulesTest, ACarOffTheRoadCausesAYellowOnlyWhenItComesBackAcrossIt) {
  RaceState* rs = MakeRace(1, 10);
  Start();
  RunToGreen(rs);
  Car& car = *rs->entrants[0].car;
  const PathNode& n = g_trackWorld->timingPath->nodes[100];
  struct Case {
    const char* what;
    float beyond, sideways;  // metres past the right limit, m/s to the right
    bool yellow;
  } cases[] = {
      {"rolling back from the grass, pointing across", 3.0f, -3.0f, true},
      {"sliding away from the road", 3.0f, 3.0f, false},
      {"standing on the grass", 3.0f, 0.0f, false},
      {"standing across the road", -1.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rs->entrants[0].rules.yellowCount = 0;
    car.flagBits = 0;
    OnNode(car, 100, n.outerRight + c.beyond, 0.0f, c.sideways, true);
    FlagChecks(rs, 3, 16);
    EXPECT_EQ(car.flagBits, c.yellow ? kCarFlagYellow : 0);
  }
}

TEST_F(RaceRulesTest, ThePitLimiterHoldsTheTracksLowestZoneLimitOrSaysWhyNot) {
  RaceState* rs = MakeRace(1, 10);
  rs->entrants[0].driver.playerType = kLocalAi;  // driven by the test
  rs->entrants[0].driver.playerFlags = 0x0008 | 0x0200;  // automatic gears and clutch
  Start();
  Unseat(rs);
  RunToGreen(rs);
  InitMessageLines();
  ClearLines();
  Car& car = *rs->entrants[0].car;
  World& w = *g_trackWorld;
  ASSERT_GT(w.speedZoneCount, 0);
  ASSERT_FALSE(car.vehicleFlags & kVehPitLimiter);  // a road car
  for (int i = 0; i < w.speedZoneCount; ++i) w.speedZones[i]->speedLimit = 70;
  w.speedZones[w.speedZoneCount - 1]->speedLimit = 50;
  auto press = [&car] {
    car.controls[kCtlRequests] = kRequestLimiter;
    Frame(10);
    car.controls[kCtlRequests] = 0;
    Frame(10);
  };
  // Where it cannot be switched on it stays off and says why.
  press();
  car.vehicleFlags |= int32_t(kVehPitLimiter);
  const int zones = w.speedZoneCount;
  w.speedZoneCount = 0;
  press();
  w.speedZoneCount = zones;
  EXPECT_EQ(car.drive.pitLimiter, 0);
  const std::vector<std::string> lines = TakeLines();
  EXPECT_TRUE(Has(lines, "There is no speed limit zone on this track"));
  EXPECT_TRUE(Has(lines, "This car does not have a pit lane speed limiter"));

  press();
  ASSERT_EQ(car.drive.pitLimiter, 50);
  // Flat out along the road for twelve seconds: the limiter holds the car at the zone's limit.
  float fastest = 0.0f;
  for (int i = 0; i < 1200; ++i) {
    Drive(car, 150.0f);
    Frame(10);
    if (i > 600) fastest = std::fmax(fastest, car.speed * 3.6f);
  }
  EXPECT_LE(fastest, 50.5f);
  EXPECT_GT(fastest, 44.0f);
  press();
  EXPECT_EQ(car.drive.pitLimiter, 0);
}

// The host's required stop holds in a race of hours as in a race of laps: a car that never stopped is
// disqualified when it finishes.
TEST_F(RaceRulesTest, ARequiredStopMissedInAnHoursRaceDisqualifies) {
  g_netSession.hostOptions = 0x40;
  RaceState* rs = MakeRace(1, 191);  // one hour
  Start();
  g_racePhase = kPhaseRace;
  RunToGreen(rs);
  EXPECT_TRUE(IsPitStopRequired());
  Lap(rs, 0, 1, 360100, 360100);
  g_netSession.hostOptions = 0;
  g_racePhase = kPhaseNone;
  ASSERT_EQ(rs->resultCount, 1) << "the hour is over";
  EXPECT_EQ(rs->entrants[0].car->pitStopCount, 0);
  EXPECT_TRUE(rs->results[0].resultFlags & kResultDqPitStop);
}

TEST_F(RaceRulesTest, RemovingACarGivesTheWaitingResultsTimeToSeeItGo) {
  RaceState* rs = MakeRace(3, 2);
  GameSession* s = Start();
  Unseat(rs);  // the others stay on the grid, engines running
  g_racePhase = kPhaseRace;  // as the race screens start it
  RunToGreen(rs);
  Lap(rs, 0, 1, 5000, 5000);
  Lap(rs, 0, 2, 5000, 10000);
  ASSERT_EQ(rs->resultCount, 1);
  RunSteps(50);
  const uint32_t due = rs->resultsDueStep;
  ASSERT_GT(due, uint32_t(rs->raceClock));
  Car* viewed = s->viewedCar;
  s->RemoveCar(0);
  EXPECT_EQ(rs->entrants[0].car, nullptr);
  EXPECT_EQ(s->physicsObjects.count, 2);
  EXPECT_EQ(rs->resultsDueStep, uint32_t(rs->raceClock + 100));
  EXPECT_GT(rs->resultsDueStep, due);
  // The own car was viewed: another car is now.
  EXPECT_NE(s->viewedCar, nullptr);
  EXPECT_NE(s->viewedCar, viewed);
  RunSteps(120);
  EXPECT_TRUE(rs->results[0].resultFlags & kResultFinal);
  g_racePhase = kPhaseNone;
}

TEST_F(RaceRulesTest, AnAutocrossRouteStartsTheFirstCarAtItsStartAndTheOthersInTheirBoxes) {
  World& w = *g_trackWorld;
  ASSERT_NE(w.pitBoxes[3], nullptr);
  FixedVec3 gridPlace, box, place, worldPlace;
  float gridHeading = 0.0f, boxHeading = 0.0f, heading = 0.0f;
  w.GetStartPosition(&gridPlace, &gridHeading, 0, 0, nullptr);
  w.GetPitBoxPose(&box, &boxHeading, 3, nullptr, 0);
  w.routeStart.set = true;
  w.routeStart.position = FixedVec3{box.x + 40 * 65536, box.y, 0};
  w.routeStart.heading = 1.25f;
  w.GetStartPosition(&place, &heading, 0, 0, &worldPlace);
  EXPECT_EQ(place.x, w.routeStart.position.x);
  EXPECT_EQ(heading, 1.25f);
  EXPECT_EQ(worldPlace.x, gridPlace.x);  // the grid slot the car would have had
  w.GetStartPosition(&place, &heading, 3, 0, &worldPlace);
  EXPECT_EQ(place.x, box.x);
  EXPECT_EQ(place.y, box.y);
  EXPECT_EQ(worldPlace.x, box.x);
  // A car joining while the route is set starts at the route too; the grid ignores the layout.
  const auto hook = g_worldHooks.allAtStart;
  g_worldHooks.allAtStart = [] { return true; };
  w.GetStartPosition(&place, &heading, 3, 0, nullptr);
  EXPECT_EQ(place.x, w.routeStart.position.x);
  g_worldHooks.allAtStart = hook;
  w.GetStartPosition(&place, &heading, 0, 1, nullptr);
  EXPECT_EQ(place.x, gridPlace.x);
  w.routeStart.set = false;
}

TEST(RaceResultsTest, QualifyingKeepsOneRowPerDriverAndPositionTexts) {
  char text[32];
  struct Case {
    int position;
    const char* text;
  } cases[] = {{1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"}, {13, "13th"},
               {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {32, "32nd"}, {33, "unclassified"}, {0, "unclassified"}};
  for (const Case& c : cases) {
    GetPositionText(text, sizeof text, c.position);
    EXPECT_STREQ(text, c.text) << c.position;
  }
}

TEST(HotLapTest, AWallInvalidatesBothLapsAndTheWrongWayOnlyTheCurrent) {
  RaceState rs;
  g_raceState = &rs;
  struct Case {
    int reason, current, next;
  } cases[] = {{kHotLapWall, 2, 2}, {kHotLapWrongWay, 2, 1}, {kHotLapSpeeding, 2, 2}};
  for (const Case& c : cases) {
    rs.hotLapActive = 1;
    rs.currentLapValidity = rs.nextLapValidity = 1;
    InvalidateHotLap(c.reason);
    EXPECT_EQ(rs.currentLapValidity, c.current) << c.reason;
    EXPECT_EQ(rs.nextLapValidity, c.next) << c.reason;
  }
  rs.ShiftLapValidity();
  EXPECT_EQ(rs.currentLapValidity, 2);
  EXPECT_EQ(rs.nextLapValidity, 0);
  rs.SetNextLapValidity(1);
  EXPECT_EQ(rs.nextLapValidity, 1);
  g_raceState = nullptr;
}

}  // namespace
}  // namespace kvz
