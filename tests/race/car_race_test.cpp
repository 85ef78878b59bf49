// The car in the race on the generated track: a scripted car drives laps and its split and lap messages
// carry the times of the test's own clock; hot laps, jump starts and cars far off the road; a remote
// car that follows the records of an earlier run; the sync checksums.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/crc32.h"
#include "core/dmath.h"
#include "race/session.h"
#include "tests/race/session_fixture.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"
#include "vehicle/engine.h"
#include "vehicle/race_timing.h"
#include "vehicle/remote_car.h"
#include "vehicle/repair.h"
#include "vehicle/sync_checks.h"
#include "vehicle/track_progress.h"
#include "world/ai_driver.h"
#include "world/path_follower.h"

namespace kvz {
namespace {

using test::Drive;
using test::SessionTest;

struct Heard {
  int type;
  std::vector<uint8_t> bytes;
};
std::vector<Heard> g_heard;

void Listen(const uint8_t* m, int length, int) { g_heard.push_back({m[0], std::vector<uint8_t>(m, m + length)}); }

int32_t Int32At(const std::vector<uint8_t>& b, int at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

class CarRaceTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    g_heard.clear();
    for (int t : {38, 39, 66, 17, 80}) SetGameMessageHandler(t, Listen);
  }
  void TearDown() override {
    for (int t : {38, 39, 66, 17, 80}) SetGameMessageHandler(t, nullptr);
    SessionTest::TearDown();
  }
  // One local entrant driven by the test.
  Car* StartScripted(int lengthCode) {
    Car* car = StartDriven(lengthCode);
    // The session registers the race's own receivers; the test listens in their place.
    for (int t : {38, 39, 66, 17, 80}) SetGameMessageHandler(t, Listen);
    return car;
  }
  std::vector<Heard> Of(int type) const {
    std::vector<Heard> out;
    for (const Heard& h : g_heard)
      if (h.type == type) out.push_back(h);
    return out;
  }
};

TEST_F(CarRaceTest, AScriptedCarDrivesLapsTimedInHundredthsOfItsOwnClock) {
  Car* car = StartScripted(3);
  ASSERT_NE(car, nullptr);
  RaceState* rs = g_raceState;
  const int32_t green = int32_t(rs->startDelay) * 100;
  const int checkpoints = g_trackWorld->GetCheckpointCount();
  ASSERT_GE(checkpoints, 2);
  // The test's clock: the step of each split and lap as the car's counters move.
  std::vector<int32_t> splitSteps, lapSteps;
  int next = car->timing.nextCheckpoint, laps = 0;
  for (int frame = 0; frame < 40000 && laps < 2; ++frame) {
    if (car->raceClock >= green) Drive(*car, 90.0f);
    Frame(10);
    // The crossing was timed in the step that just ran, before the step counter moved on.
    if (car->timingLaps != laps) {
      laps = car->timingLaps;
      lapSteps.push_back(car->raceClock - 1);
    } else if (car->timing.nextCheckpoint != next && car->timing.nextCheckpoint > 2) {
      splitSteps.push_back(car->raceClock - 1);
    }
    next = car->timing.nextCheckpoint;
    ASSERT_FALSE(car->drive.stopped && car->raceClock > green + 1000) << "the car stopped at " << car->raceClock;
  }
  Frame(10);
  ASSERT_EQ(laps, 2);
  const std::vector<Heard> lapMessages = Of(39), splitMessages = Of(38);
  ASSERT_EQ(lapMessages.size(), 2u);
  ASSERT_EQ(splitMessages.size(), size_t(2 * (checkpoints - 1)));
  ASSERT_EQ(splitSteps.size(), splitMessages.size());
  // Lap 1 counts from the green light, lap 2 from the end of lap 1; the total from the green light.
  const int32_t lap1 = lapSteps[0] - green, lap2 = lapSteps[1] - lapSteps[0];
  EXPECT_GT(lap1, 2000);
  EXPECT_EQ(lapMessages[0].bytes[2] | lapMessages[0].bytes[3] << 8, 1);
  EXPECT_EQ(Int32At(lapMessages[0].bytes, 4), lap1);
  EXPECT_EQ(Int32At(lapMessages[0].bytes, 8), lap1);
  EXPECT_EQ(lapMessages[1].bytes[2] | lapMessages[1].bytes[3] << 8, 2);
  EXPECT_EQ(Int32At(lapMessages[1].bytes, 4), lap2);
  EXPECT_EQ(Int32At(lapMessages[1].bytes, 8), lap1 + lap2);
  EXPECT_EQ(car->lastLapTime, lap2);
  EXPECT_EQ(car->raceTotalTime, lap1 + lap2);
  // Splits: checkpoint number + 1 and the time since the lap began.
  for (size_t i = 0; i < splitMessages.size(); ++i) {
    SCOPED_TRACE(i);
    const int32_t lapStart = i < size_t(checkpoints - 1) ? green : lapSteps[0];
    EXPECT_EQ(splitMessages[i].bytes[2], 2 + int(i % size_t(checkpoints - 1)) + 1);
    EXPECT_EQ(Int32At(splitMessages[i].bytes, 4), splitSteps[i] - lapStart);
  }
  EXPECT_EQ(rs->entrants[0].driver.entrantId, lapMessages[0].bytes[1]);
}

TEST_F(CarRaceTest, DrivingFiveNodesBackwardsInAHotLapInvalidatesItOnce) {
  Car* car = StartScripted(1);
  RaceState* rs = g_raceState;
  Frame(10);
  PathFollower* f = car->pathFollower;
  ASSERT_TRUE(f && f->path && f->currentNode >= 0);
  const TrackPath& p = *f->path;
  rs->hotLapActive = 1;
  rs->currentLapValidity = rs->nextLapValidity = 1;
  int node = (f->currentNode + 20) % p.nodeCount;
  auto placeBetween = [&](int a) {
    const PathNode& n0 = p.nodes[a];
    const PathNode& n1 = p.nodes[(a + 1) % p.nodeCount];
    car->position = FixedVec3{int32_t((int64_t(n0.position.x) + n1.position.x) / 2),
                              int32_t((int64_t(n0.position.y) + n1.position.y) / 2), n0.position.z};
    car->velocity = Vec3{-5.0f * n0.dir[0], -5.0f * n0.dir[1], 0.0f};
  };
  placeBetween(node);
  f->Reset();
  UpdatePathPosition(*car, 0.01f, 0);
  ASSERT_EQ(f->currentNode, node);
  for (int back = 1; back <= 7; ++back) {
    placeBetween((node - back + p.nodeCount) % p.nodeCount);
    UpdatePathPosition(*car, 0.01f, 0);
    EXPECT_EQ(f->currentNode, (node - back + p.nodeCount) % p.nodeCount);
    // Only the current lap fails for the wrong way; four nodes back it still stands.
    EXPECT_EQ(rs->currentLapValidity, back >= 5 ? 2 : 1) << back;
    EXPECT_EQ(rs->nextLapValidity, 1);
  }
  EXPECT_EQ(car->progress.backwardCrossings, 7);
}

TEST_F(CarRaceTest, CreepingHalfAMetreBeforeTheGreenLightIsAJumpStart) {
  Car* car = StartScripted(5);
  RaceState* rs = g_raceState;
  for (int i = 0; i < 200; ++i) Frame(10);
  ASSERT_NE(g_trackWorld->startLightState, 4);
  const int32_t gridX = car->timing.gridPlace[0];
  ASSERT_EQ(gridX, rs->startPositions[0].x);
  struct Case {
    int32_t offset;
    bool reported;
  };
  for (const Case& c : {Case{32767, false}, Case{32768, true}}) {
    SCOPED_TRACE(c.offset);
    g_heard.clear();
    car->timing.jumpStartReported = 0;
    car->position.x = gridX + c.offset;
    car->position.y = car->timing.gridPlace[1];
    UpdateCarEvents(*car);
    Frame(10);
    const std::vector<Heard> penalties = Of(66);
    ASSERT_EQ(penalties.size(), c.reported ? 1u : 0u);
    if (!c.reported) continue;
    // A race of five laps: with a pit lane a drive-through once the lights have begun, a stop-go before;
    // without one a 30 s or 45 s time penalty.
    const bool begun = g_trackWorld->startLightState != 0;
    const int kind = g_trackWorld->speedZoneCount > 0 ? (begun ? 1 : 3) : (begun ? 5 : 6);
    EXPECT_EQ(penalties[0].bytes[2], kind);
    EXPECT_EQ(penalties[0].bytes[3], 3);
    EXPECT_EQ(car->timing.jumpStartReported, 1);
  }
}

TEST_F(CarRaceTest, ACarFarOutsideTheLimitsIsStoppedAndOneJustInsideIsNot) {
  Car* car = StartScripted(1);
  Frame(10);
  PathFollower* f = car->pathFollower;
  ASSERT_TRUE(f && f->path && f->currentNode >= 0);
  const TrackPath& p = *f->path;
  // The straight of the grid: the limits across it are straight lines.
  const int a = f->currentNode;
  const PathNode& n0 = p.nodes[a];
  const PathNode& n1 = p.nodes[(a + 1) % p.nodeCount];
  for (float beyond : {19.5f, 20.5f, -19.5f, -20.5f}) {
    SCOPED_TRACE(beyond);
    const float across = beyond > 0.0f ? n0.outerRight + beyond : n0.outerLeft + beyond;
    const float mx = float((int64_t(n0.position.x) + n1.position.x) / 2) / 65536.0f;
    const float my = float((int64_t(n0.position.y) + n1.position.y) / 2) / 65536.0f;
    car->position = FixedVec3{RoundEven((mx + across * n0.dir[1]) * 65536.0f),
                              RoundEven((my - across * n0.dir[0]) * 65536.0f), n0.position.z};
    car->velocity = Vec3{3.0f * n0.dir[0], 3.0f * n0.dir[1], 0.0f};
    car->speed = 3.0f;
    car->drive.stopped = 0;
    f->Reset();
    f->currentNode = a;
    f->path = const_cast<TrackPath*>(&p);
    UpdatePathPosition(*car, 0.01f, 0);
    EXPECT_NEAR(car->progress.lateralOffset, across, 0.05f);
    const bool far = std::fabs(beyond) > 20.0f;
    EXPECT_EQ(car->drive.stopped, far ? 1 : 0);
    EXPECT_EQ(car->speed, far ? 0.0f : 3.0f);
    EXPECT_EQ(car->progress.lane, beyond > 0.0f ? 7 : 0);
  }
}

struct Recorded {
  int32_t step;
  uint8_t record[kPositionRecordBytes];
  FixedVec3 position;
};

TEST_F(CarRaceTest, ARemoteCarFollowsTheRecordsOfAnEarlierRunAndAnOldRecordMakesItStale) {
  // First run: a local car drives off and every 10th step's record is kept with its place.
  std::vector<Recorded> records;
  {
    Car* car = StartScripted(1);
    for (int i = 0; i < 1500; ++i) {
      Drive(*car, 80.0f);
      Frame(10);
      if (car->raceClock % 10 == 0) {
        Recorded r{car->raceClock, {}, car->position};
        FillControlRecord(*car, r.record);
        records.push_back(r);
      }
    }
    ASSERT_GT(car->speed, 10.0f);
    ReturnToSinglePlayer();
    g_gameSession->Step();
    delete g_raceState;
    g_raceState = nullptr;
  }
  // Second run: the same car, now remote, takes each record as it arrives on time.
  Car* car = StartScripted(1);
  SetRemoteControl(*car);
  car->remote.stale = -1;
  size_t next = 0;
  float worst = 0.0f;
  int checked = 0;
  for (int i = 0; i < 1500 && next < records.size(); ++i) {
    if (car->raceClock == records[next].step) {
      // Just before a record arrives the car has run 10 steps on the last one's controls.
      if (car->remote.placed && records[next].step > 300) {
        worst = std::fmax(worst, FixedDistance(car->position, records[next].position));
        ++checked;
      }
      // Records within 100 steps of the car's reset are ignored.
      const int taken = ApplyControlRecord(*car, records[next].record, kPositionRecordBytes, records[next].step);
      ASSERT_EQ(taken, car->raceClock - car->remote.lastResetStep >= 100 ? 1 : 0);
      if (taken) {
        EXPECT_EQ(car->remote.stale, 0);
      }
      ++next;
    }
    Frame(10);
  }
  EXPECT_GT(checked, 50);
  // The state is replaced when it drifts by 1/16 m: between records it stays within that of the original.
  EXPECT_LT(worst, 0.0625f);
  EXPECT_EQ(car->remote.placed, 1);

  // A record 101 steps old stops the car where it is; one 100 steps old is still applied.
  const FixedVec3 at = car->position;
  uint8_t old[kPositionRecordBytes];
  std::memcpy(old, records.back().record, sizeof old);
  ASSERT_EQ(ApplyControlRecord(*car, old, kPositionRecordBytes, car->raceClock - 101), 0)
      << "older than the last record applied";
  car->remote.lastAppliedStep = 0;
  ASSERT_EQ(ApplyControlRecord(*car, old, kPositionRecordBytes, car->raceClock - 101), 1);
  EXPECT_EQ(car->remote.stale, 1);
  EXPECT_EQ(car->solid, 0);
  EXPECT_NEAR(car->remote.staleTime, 1.01f, 1e-5f);
  EXPECT_EQ(car->position.x, at.x);
  EXPECT_EQ(car->position.y, at.y);
  Frame(10);
  EXPECT_EQ(car->position.x, at.x) << "a stale car does not move";
}

TEST_F(CarRaceTest, AParkedCarStaysParkedWhileItsInputsHoldStillAndWakesWhenTheyMove) {
  Car* car = StartScripted(1);
  ASSERT_NE(car, nullptr);
  StopEngine(car->engine);
  uint16_t* c = car->controls;
  c[kCtlThrottle] = 0;
  c[kCtlBrake] = 65535;
  for (int i = 0; i < 1000 && car->awake; ++i) Frame(10);
  ASSERT_EQ(car->awake, 0) << "a quiet car goes to rest";
  // Inputs held the same while parked: an H-shifter in neutral asks for its gear at every step, a held
  // horn keeps its switch word set. Moving a pedal or a shift key wakes the car.
  struct Case {
    const char* what;
    int word;
    uint16_t value;
    int wakes;  // when the input changes while parked
  };
  const Case cases[] = {
      {"shifter in neutral", kCtlGearRequest, 1, 0},
      {"horn", kCtlSwitchA, 1, 1},
      {"brake let off", kCtlBrake, 0, 1},
      {"shift up", kCtlShiftUp, 1, 1},
  };
  auto settle = [&] {
    Frame(10);
    for (int i = 0; i < 1000 && car->awake; ++i) Frame(10);
    ASSERT_EQ(car->awake, 0);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const uint16_t before = c[k.word];
    // The input set before the car came to rest is part of what it recorded: it stays parked.
    c[k.word] = k.value;
    settle();
    Frame(10);
    EXPECT_EQ(car->awake, 0) << "an input held since the car stopped";
    c[k.word] = before;
    settle();
    c[k.word] = k.value;
    Frame(10);
    EXPECT_EQ(car->awake, k.wakes) << "the input changed while parked";
    c[k.word] = before;
    settle();
  }
}

TEST_F(CarRaceTest, TwoIdenticalRunsGiveEqualChecksumsAndASetupChangeShowsInThem) {
  auto run = [&](int ballast) {
    RaceState* rs = MakeRace(2, 1);
    for (int i = 0; i < 2; ++i) rs->entrants[i].driver.playerType = kLocalAi;
    rs->entrants[1].choice.setup.ballast = uint8_t(ballast);
    Start();
    Unseat(rs);
    for (int i = 0; i < 600; ++i) {
      for (int e = 0; e < 2; ++e) Drive(*rs->entrants[e].car, 60.0f);
      Frame(10);
    }
    SyncSums sums;
    for (int e = 0; e < 2; ++e) AddCarToSyncChecksums(*rs->entrants[e].car, sums);
    const FixedVec3 p = rs->entrants[0].car->position;
    ReturnToSinglePlayer();
    g_gameSession->Step();
    delete g_raceState;
    g_raceState = nullptr;
    return std::vector<uint32_t>{sums.a, sums.b, sums.c, sums.d, uint32_t(p.x), uint32_t(p.y)};
  };
  const std::vector<uint32_t> first = run(0), second = run(0), ballast = run(40);
  EXPECT_EQ(first, second);
  EXPECT_NE(first[0], ballast[0]) << "ballast enters sum A";
  EXPECT_EQ(first[2], ballast[2]) << "the engine is the same";
}

}  // namespace
}  // namespace kvz
