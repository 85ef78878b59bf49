// The session on the generated track: creation with its countdown, the cars on their start places,
// the frame's time turned into physics steps, the race control's votes, the game messages of the
// single-player loop, and the exit that frees everything in its logged order.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "core/bytes.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/input.h"
#include "core/log.h"
#include "core/program.h"
#include "core/textutil.h"
#include "devices/car_sound.h"
#include "devices/sound.h"
#include "devices/controls.h"
#include "display/hud.h"
#include "devices/music.h"
#include "devices/sound.h"
#include "race/race_control.h"
#include "net/connections.h"
#include "net/loopback_rig.h"
#include "net/master_link.h"
#include "net/players.h"
#include "race/session.h"
#include "remote/zizuv.h"
#include "render/skid_marks.h"
#include "tests/net/net_fixture.h"
#include "tests/race/session_fixture.h"
#include "ui/button.h"
#include "tests/remote/zizuv_client.h"
#include "tests/remote/zizuv_local.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/drive_rig.h"
#include "vehicle/physics_object.h"
#include "vehicle/remote_car.h"
#include "world/model_instance.h"

namespace kvz {
namespace {

using test::SessionTest;

// The node nearest a point, by plan distance.
const PathNode& NearestNode(const TrackPath& p, const FixedVec3& at, float* distance) {
  int best = 0;
  float bestD = 1e30f;
  for (int i = 0; i < p.nodeCount; ++i) {
    const float d = FixedDistance2D(p.nodes[i].position, at);
    if (d < bestD) bestD = d, best = i;
  }
  *distance = bestD;
  return p.nodes[best];
}

TEST_F(SessionTest, TenEntrantsStandOnDistinctGridPlacesAndCountDownThirteenSeconds) {
  RaceState* rs = MakeRace(10, 5);
  GameSession* s = Start();
  ASSERT_EQ(g_gameSession, s);
  EXPECT_EQ(g_gameMode, kModeRunning);
  EXPECT_STREQ(owner_.name, "garage");
  // Single player: entrants / 2 + 8 seconds.
  EXPECT_EQ(g_startCountdown, 13);
  EXPECT_EQ(rs->startDelay, 13);
  EXPECT_EQ(rs->carsCreated, 1);
  EXPECT_EQ(s->ownCar, rs->entrants[0].car);
  EXPECT_EQ(s->viewedCar, s->ownCar);
  EXPECT_EQ(s->physicsObjects.count, 10);
  EXPECT_EQ(g_activeObjectList, &s->physicsObjects);

  const TrackPath& path = *g_trackWorld->timingPath;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const Car* car = rs->entrants[i].car;
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(rs->entrants[i].driver.startSlot, i);
    float along = 0.0f;
    const PathNode& node = NearestNode(path, car->position, &along);
    EXPECT_LT(along, 4.0f);
    const float across = node.Across(car->position.x, car->position.y);
    EXPECT_GT(across, node.driveLeft);
    EXPECT_LT(across, node.driveRight);
    // Facing along the path, upright, wheels on the ground of the straight.
    EXPECT_GT(car->rotation.m[1] * node.dir[0] + car->rotation.m[4] * node.dir[1], 0.99f);
    EXPECT_GT(car->rotation.m[8], 0.999f);
    EXPECT_NEAR(car->position.z / 65536.0f, 0.3f, 0.3f);
    for (int j = 0; j < i; ++j) EXPECT_GT(FixedDistance(car->position, rs->entrants[j].car->position), 4.0f);
    EXPECT_EQ(rs->startPositions[i].x, car->position.x);
  }

  // The lights go green 13 s after the start: three reds from 10 s, a second apart.
  int greenAt = -1;
  for (int frame = 0; frame < 1400 && greenAt < 0; ++frame) {
    Frame(10);
    if (g_trackWorld->startLightState == 4) greenAt = rs->raceClock;
  }
  EXPECT_EQ(greenAt, 1301);
  // Standing on the road, no car moved while it waited.
  for (int i = 0; i < 10; ++i) EXPECT_LT(rs->entrants[i].car->speed, 0.2f) << i;
}

// The full grid of the generated track, forward and reversed: 32 cars on distinct slots of the road,
// each settled on its four wheels while the lights count down.
TEST_F(SessionTest, ThirtyTwoCarsSettleOnTheirWheelsOnDistinctSlotsOfTheRoadBothWays) {
  for (int reversed = 0; reversed < 2; ++reversed) {
    SCOPED_TRACE(reversed);
    if (reversed) {
      FreeTrackWorld();
      g_trackChoice.reversed = 1;
      ASSERT_EQ(LoadTrackWorld(), 1);
      int r = kLoadWorking;
      for (int calls = 0; r == kLoadWorking && calls < 100000; ++calls) r = g_trackWorld->LoadStep();
      ASSERT_EQ(r, kLoadFinished);
    }
    ASSERT_EQ(g_trackWorld->GetStartPositionCount(), 32);
    RaceState* rs = MakeRace(32, 5);
    Start();
    for (int i = 0; i < 300; ++i) Frame(10);
    ASSERT_NE(g_trackWorld->startLightState, 4);
    const TrackPath& path = *g_trackWorld->timingPath;
    for (int i = 0; i < 32; ++i) {
      SCOPED_TRACE(i);
      const Car* car = rs->entrants[i].car;
      ASSERT_NE(car, nullptr);
      float along = 0.0f;
      const PathNode& node = NearestNode(path, car->position, &along);
      const float across = node.Across(car->position.x, car->position.y);
      EXPECT_GT(across, node.driveLeft);
      EXPECT_LT(across, node.driveRight);
      EXPECT_GT(car->rotation.m[8], 0.99f);
      EXPECT_LT(car->speed, 0.2f);
      for (const Wheel& w : car->wheels) EXPECT_TRUE(w.contactFlags & kGroundContact);
      for (int j = 0; j < i; ++j) EXPECT_GT(FixedDistance(car->position, rs->entrants[j].car->position), 3.0f) << j;
    }
    ReturnToSinglePlayer();
    g_gameSession->Step();
    delete g_raceState;
    g_raceState = nullptr;
  }
  g_trackChoice.reversed = 0;
}

// Keys through the whole frame step: the control words, the physics and the start lights together.
TEST_F(SessionTest, TheAccelerateKeyDrivesTheOwnCarAwayAndTheSteerKeyTurnsIt) {
  RaceState* rs = MakeRace(1, 5);
  rs->entrants[0].driver.playerFlags = 0x0008 | 0x0200;  // automatic gears and clutch
  const int savedType = g_controlType, savedSteer = g_steerKb;
  const float savedRates[3] = {g_thrBrkRate, g_kbSteerRate, g_kbReturnRate};
  g_controlType = 0;
  g_steerKb = 1;
  g_thrBrkRate = 6.0f;
  g_kbSteerRate = 0.4f;
  g_kbReturnRate = 0.2f;
  AssignKey(kControlAccelerate, 'A');
  AssignKey(kControlSteerLeft, 'J');
  AssignKey(kControlShiftUp, 'S');
  Start();
  Car* car = g_gameSession->ownCar;
  ASSERT_NE(car, nullptr);
  const FixedVec3 start = car->position;
  // Pressed once the lights are green (a car that leaves its grid place before is taken out of the race
  // for a false start): in neutral the engine only revs, for the automatic gearbox changes between the
  // forward gears alone. Shift Up puts it into first, and within at most 10 s the car drives off. It stops
  // at 25 m, on the start straight, short of the bend it would run straight through.
  for (int i = 0; i < 1200 && g_trackWorld->startLightState != 4; ++i) Frame(10);
  ASSERT_EQ(g_trackWorld->startLightState, 4);
  g_keyState['A'] = 1;
  for (int i = 0; i < 100; ++i) Frame(10);
  EXPECT_EQ(car->gear, 1) << "still in neutral";
  EXPECT_LT(FixedDistance(car->position, start), 0.2f);
  g_keyState['S'] = 1;
  for (int i = 0; i < 100 && car->gear != 2; ++i) Frame(10);
  g_keyState['S'] = 0;
  EXPECT_EQ(car->gear, 2) << "first gear";
  for (int i = 0; i < 1000 && FixedDistance(car->position, start) < 25.0f; ++i) Frame(10);
  EXPECT_GT(car->speed, 10.0f);
  EXPECT_GT(car->gear, 2) << "the gearbox shifted up by itself";
  const float straight = FixedDistance(car->position, start);
  EXPECT_GT(straight, 20.0f);
  const float headingBefore = std::atan2(car->rotation.m[4], car->rotation.m[1]);
  g_keyState['J'] = 1;
  for (int i = 0; i < 100; ++i) Frame(10);
  g_keyState['J'] = 0;
  const float headingAfter = std::atan2(car->rotation.m[4], car->rotation.m[1]);
  // Steer Left turns the car to the left: its heading grows.
  EXPECT_GT(std::remainder(headingAfter - headingBefore, 2.0f * 3.14159265f), 0.05f);
  g_keyState['A'] = 0;
  g_controlType = savedType;
  g_steerKb = savedSteer;
  g_thrBrkRate = savedRates[0];
  g_kbSteerRate = savedRates[1];
  g_kbReturnRate = savedRates[2];
}

TEST_F(SessionTest, PracticeStartsInThePitBoxesAndCountsThreeSeconds) {
  RaceState* rs = MakeRace(2, 0);
  Start();
  EXPECT_EQ(g_startCountdown, 3);
  for (int i = 0; i < 2; ++i) {
    FixedVec3 box;
    float heading = 0.0f;
    g_trackWorld->GetPitBoxPose(&box, &heading, i, nullptr, 1);
    EXPECT_EQ(rs->entrants[i].car->position.x, box.x);
    EXPECT_EQ(rs->entrants[i].car->position.y, box.y);
  }
}

TEST_F(SessionTest, FramesOf35MsRunThreeOrFourSteps) {
  RaceState* rs = MakeRace(1, 5);
  Start();
  std::vector<int> steps;
  for (int i = 0; i < 4; ++i) {
    const int before = rs->raceClock;
    Frame(35);
    steps.push_back(rs->raceClock - before);
  }
  EXPECT_EQ(steps, (std::vector<int>{3, 4, 3, 4}));
  // Paused, the race control runs and the cars stand still.
  g_paused = 1;
  const int clock = rs->raceClock, processed = g_processedStep;
  Frame(35);
  EXPECT_EQ(rs->raceClock, clock);
  EXPECT_EQ(g_processedStep, processed + 3);
  g_paused = 0;
}

TEST(SessionStepPlan, TheLastStepOfAFrameAndALoneStepAreMarked) {
  const struct {
    int count;
    bool first;
    int remaining, position;
  } cases[] = {{4, true, 4, 0}, {2, false, 2, 0}, {1, false, 1, 1}, {1, true, 1, 2}, {0, false, 1, 1}};
  for (const auto& c : cases) {
    int position = -1;
    EXPECT_EQ(CarStepPlan(c.count, c.first, &position), c.remaining) << c.count;
    EXPECT_EQ(position, c.position) << c.count << c.first;
  }
}

TEST_F(SessionTest, ARestartVoteStartsTheRaceAgainAfterItsDelay) {
  RaceState* rs = MakeRace(1, 5);
  GameSession* s = Start();
  for (int i = 0; i < 30; ++i) Frame(10);
  ASSERT_EQ(rs->raceClock, 30);
  RequestRaceAction(kActionRestart, 1);
  int restartedAfter = -1;
  for (int i = 1; i <= 150 && restartedAfter < 0; ++i) {
    Frame(10);
    if (rs->raceClock < 5) restartedAfter = i;
  }
  EXPECT_EQ(restartedAfter, 101);
  EXPECT_EQ(g_racePhase, kPhaseRace);
  EXPECT_EQ(g_gameSession, s);
  EXPECT_NE(rs->entrants[0].car, nullptr);
}

// A restart voted during qualifying ends it: the host registered on the master reports the rows not yet
// final (row number, field size) and makes them final; a restart of a race reports nothing.
TEST_F(SessionTest, ARestartVotedInQualifyingReportsTheOpenRowsToTheMaster) {
  RaceState* rs = MakeRace(3, 5);
  rs->qualifyingMinutes = 10;
  Start();
  Frame(10);
  rs->resultCount = 2;
  rs->results[0].userId = 0x1234;
  rs->results[0].resultFlags = kResultFinal;
  rs->results[1].userId = 0x5678;
  rs->results[1].resultFlags = kResultAnnounced;
  test::SocketPair master;
  g_masterLink.socket = master.near;
  g_masterConnected.store(1);
  g_registrationBusy.store(0);
  g_netSession.multiplayer = 1;
  auto restartVote = [&](int phase) {
    g_racePhase = phase;
    g_pendingOutcome = 0;
    SetPlayerVote(0, 2);
    g_gameSession->RaceStep();
    EXPECT_EQ(g_pendingOutcome, 2);
    g_pendingOutcome = 0;
    SetPlayerVote(0, 0);
    return test::Packets(master.Drain());
  };
  EXPECT_TRUE(restartVote(kPhaseRace).empty());
  EXPECT_EQ(restartVote(kPhaseQualifying),
            (std::vector<std::vector<uint8_t>>{{'T', 'G', 'W', 0, 6, 0x78, 0x56, 0, 0, 2, 3, 0, 0}}));
  EXPECT_EQ(rs->results[1].resultFlags, kResultFinal);
  EXPECT_TRUE(restartVote(kPhaseQualifying).empty()) << "each row once";
  g_netSession.multiplayer = 0;
  g_racePhase = kPhaseRace;
  CloseMasterConnection();
}

// Votes in a race under way: one car, 30 steps after its start, and a restart voted.
class VoteTest : public SessionTest {
 protected:
  RaceState* RaceWithARestartVoted() {
    RaceState* rs = MakeRace(1, 5);
    Start();
    for (int i = 0; i < 30; ++i) Frame(10);
    RequestRaceAction(kActionRestart, 1);
    return rs;
  }
};

// An outside program of this computer hears which vote took effect: the vote-action notice with the
// vote's kind.
TEST_F(VoteTest, AnOutsideProgramHearsTheVoteThatTookEffect) {
  test::ZiZuvClient c;
  ASSERT_TRUE(test::ConnectLocalZiZuv(c, "vote watcher"));
  RaceWithARestartVoted();
  for (int i = 0; i < 5; ++i) Frame(10);
  const test::Packet p = c.Await(ZZ_SMALL, 0);
  test::CloseLocalZiZuv();
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[3], ZS_VTA);
  EXPECT_EQ(test::I32(p, 4), 2) << "a restart";
}

// A vote called off before it took effect: the outside program that saw it cast hears that the votes
// are gone.
TEST_F(VoteTest, AnOutsideProgramHearsTheVotesCalledOff) {
  test::ZiZuvClient c;
  ASSERT_TRUE(test::ConnectLocalZiZuv(c, "vote watcher"));
  RaceWithARestartVoted();
  const uint8_t cancel[4] = {17, 8, 0, 0};
  QueueGameMessage(cancel, sizeof cancel);
  for (int i = 0; i < 5; ++i) Frame(10);
  const test::Packet vote = c.Await(ZZ_VOT, 0);
  const test::Packet gone = c.Await(ZZ_TINY, 0);
  test::CloseLocalZiZuv();
  EXPECT_EQ(PlayerVote(0), 0);
  ASSERT_EQ(vote.size(), 8u);
  EXPECT_EQ(vote[5], 2) << "a restart vote";
  ASSERT_EQ(gone.size(), 4u);
  EXPECT_EQ(gone[3], ZT_VTC);
}

// A vote that has passed can still be called off while its outcome counts down: the race goes on.
TEST_F(VoteTest, AVoteCalledOffDuringItsCountdownDoesNotRestartTheRace) {
  RaceState* rs = RaceWithARestartVoted();
  for (int i = 0; i < 5 && !g_pendingOutcome; ++i) Frame(10);
  ASSERT_EQ(g_pendingOutcome, 2) << "the restart counts down";
  const uint8_t cancel[4] = {17, 8, 0, 0};
  QueueGameMessage(cancel, sizeof cancel);
  Frame(10);
  EXPECT_EQ(g_pendingOutcome, 0);
  const int32_t clock = rs->raceClock;
  for (int i = 0; i < 200; ++i) Frame(10);
  EXPECT_GE(rs->raceClock, clock + 200) << "the race clock ran on: no restart";
}

// The driver's view change goes out with the car's view message once it has held for 250 steps: an
// outside program of this computer hears the view the own car settled on.
TEST_F(SessionTest, TheOwnCarsViewChangeIsReportedOnceItHasSettled) {
  const int savedView = g_driverPosView;
  g_driverPosView = 0;
  test::ZiZuvClient c;
  ASSERT_TRUE(test::ConnectLocalZiZuv(c, "view watcher"));
  RaceState* rs = MakeRace(1, 5);
  Start();
  Car* car = rs->entrants[0].car;
  ASSERT_EQ(g_viewMode, 3);
  for (int i = 0; i < 300; ++i) Frame(10);
  g_gameSession->HandleKey('V');  // cockpit to custom
  g_gameSession->HandleKey('V');  // on to follow before the custom view was told
  EXPECT_EQ(car->raceBytes[kCarViewFlagByte], 0);
  for (int i = 0; i < 400; ++i) Frame(10);
  const test::Packet p = c.Await(ZZ_VIE, 0);
  test::CloseLocalZiZuv();
  g_driverPosView = savedView;
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[3], rs->entrants[0].driver.entrantId);
  EXPECT_EQ(p[4], 0) << "the settled view";
}

// A player's rate-limited request in one session does not swallow the first of the next, however soon
// it comes.
TEST_F(SessionTest, ARaceActionInTheLastSessionDoesNotHoldBackTheFirstOfTheNext) {
  MakeRace(1, 5);
  Start();
  Frame(10);
  RequestRaceAction(kActionRestart, 1);
  Frame(10);
  ASSERT_EQ(PlayerVote(0), 2);
  TearDown();
  SetUp();
  MakeRace(1, 5);
  Start();
  Frame(10);
  EXPECT_EQ(PlayerVote(0), 0);
  RequestRaceAction(kActionRestart, 1);
  Frame(10);
  EXPECT_EQ(PlayerVote(0), 2);
}

TEST_F(SessionTest, ASessionWithoutEntrantsEndsAtItsFirstStep) {
  MakeRace(0, 5);
  Start();
  Frame(10);
  EXPECT_EQ(g_gameMode, kModeNoSession);
  ASSERT_NE(g_gameSession, nullptr) << "the exit runs at the next frame";
  EXPECT_EQ(g_gameSession->running, 0);
  Frame(10);
  EXPECT_EQ(g_gameSession, nullptr);
}

// A dedicated host runs no car physics: a car driven elsewhere counts the steps on its own clock, takes
// its packets, and moves on from the last one along the path until the next arrives.
TEST_F(SessionTest, ADedicatedHostMovesTheCarsOnBetweenTheirPackets) {
  RaceState* rs = MakeRace(1, 5);
  RaceEntry& e = rs->entrants[0];
  e.driver.playerType = kRemoteHuman;
  e.driver.connection = 1;
  Start();
  Car* car = e.car;
  ASSERT_TRUE(car && car->isRemote && car->pathFollower);
  const int savedMode = g_dedicatedMode;
  g_dedicatedMode = kDedicatedNoGfx;
  g_netSession.multiplayer = 1;
  SetPlayerCount(2);
  for (int i = 0; i < 200; ++i) Frame(10);
  ASSERT_EQ(rs->raceClock, 200);
  EXPECT_EQ(car->raceClock, rs->raceClock);

  // Its computer reports it at its grid place, driving ahead at 20 m/s.
  const Vec3 forward{car->rotation.m[1], car->rotation.m[4], car->rotation.m[7]};
  car->velocity = 20.0f * forward;
  car->speed = 20.0f;
  uint8_t packet[68];
  FillControlRecord(*car, packet);
  car->velocity = Vec3{};
  car->speed = 0.0f;
  PutLe16(packet, uint32_t(rs->raceClock));
  packet[2] = e.driver.entrantId;
  packet[3] = 0;
  ASSERT_EQ(PosPacket(packet, uint32_t(rs->raceClock), 1, "test"), 1);
  const FixedVec3 at = car->position;
  const int node = car->pathFollower->currentNode;
  for (int i = 0; i < 100; ++i) Frame(10);
  EXPECT_NEAR(FixedDistance(car->position, at), 20.0f, 0.1f) << "a second at 20 m/s";
  EXPECT_NE(car->pathFollower->currentNode, node) << "its place on the path moves with it";
  g_netSession.multiplayer = 0;
  g_dedicatedMode = savedMode;
}

// A car driven elsewhere shows its headlights as its driver switched them, packet by packet.
TEST_F(SessionTest, ARemoteCarsHeadlightsFollowItsPackets) {
  RaceState* rs = MakeRace(1, 5);
  RaceEntry& e = rs->entrants[0];
  e.driver.playerType = kRemoteHuman;
  e.driver.connection = 1;
  Start();
  Car* car = e.car;
  ASSERT_TRUE(car && car->isRemote);
  g_netSession.multiplayer = 1;
  SetPlayerCount(2);
  for (int i = 0; i < 200; ++i) Frame(10);
  for (int lights : {1, 0}) {
    SCOPED_TRACE(lights);
    // Its own computer builds the packet with the lights as they are there.
    car->drive.headlights = uint8_t(lights);
    uint8_t packet[68];
    FillControlRecord(*car, packet);
    car->drive.headlights = uint8_t(1 - lights);
    PutLe16(packet, uint32_t(rs->raceClock));
    packet[2] = e.driver.entrantId;
    packet[3] = 0;
    ASSERT_EQ(PosPacket(packet, uint32_t(rs->raceClock), 1, "test"), 1);
    Frame(10);
    EXPECT_EQ(car->drive.headlights, lights);
  }
  g_netSession.multiplayer = 0;
}

TEST_F(SessionTest, GameMessagesRunInOrderAtTheNextStep) {
  MakeRace(1, 5);
  Start();
  static std::vector<int> seen;
  seen.clear();
  SetRigMessageHandler(201, [](const uint8_t* m, int length, int sender) {
    seen.push_back(m[1]);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(sender, 0);
    // A message queued while executing goes out with a later frame.
    if (m[1] == 1) {
      const uint8_t later[3] = {201, 9, 0};
      QueueGameMessage(later, 3);
    }
  });
  for (int i = 1; i <= 3; ++i) {
    const uint8_t message[3] = {201, uint8_t(i), 0};
    ASSERT_TRUE(QueueGameMessage(message, 3));
  }
  EXPECT_TRUE(seen.empty());
  Frame(10);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  Frame(10);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 9}));
  // A message longer than a frame is refused whole.
  std::vector<uint8_t> huge(kGameFrameBytes, 201);
  EXPECT_FALSE(QueueGameMessage(huge.data(), int(huge.size())));
  SetRigMessageHandler(201, nullptr);
}

TEST_F(SessionTest, MusicAndTheListenerFollowTheSession) {
  MakeRace(1, 5);
  g_musicPlayer.context = 0;
  Start();
  EXPECT_EQ(g_musicPlayer.context, 1) << "the player picks from the game's channel";
  g_soundListener.valid = 1;
  ReturnToSinglePlayer();
  g_gameSession->Step();
  ASSERT_EQ(g_gameSession, nullptr);
  EXPECT_EQ(g_musicPlayer.context, 0) << "back to the menus' channel";
  EXPECT_EQ(g_soundListener.valid, 0) << "no car is heard from the ended session";
}

// The mix hears from the camera in every view: the listener stands where the camera stands and turns as
// the picture turns (the rows the view is drawn with, the right axis first), in the views outside the car
// as well as inside it.
TEST_F(SessionTest, TheListenerStandsAndTurnsWithTheCamera) {
  MakeRace(1, 5);
  Start();
  Camera camera{};
  Camera* saved = CurrentCamera;
  CurrentCamera = &camera;
  const int savedMode = g_viewMode;
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    g_viewMode = mode;
    for (int i = 0; i < 30; ++i) Frame(10);
    GameSession* s = g_gameSession;
    const FixedVec3& at = s->cameraPosition;
    EXPECT_EQ(g_soundListener.position[0], at.x);
    EXPECT_EQ(g_soundListener.position[1], at.y);
    EXPECT_EQ(g_soundListener.position[2], at.z);
    EXPECT_GT(FixedDistance(at, s->viewedCar->position), mode == 3 ? 0.1f : 5.0f) << "not at the car";
    s->ApplyCamera();
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(g_soundListener.orientation[i], ViewMatrixFixed.rotation.m[i], 4) << i;
  }
  g_viewMode = savedMode;
  CurrentCamera = saved;
}

TEST_F(SessionTest, EachStepHandsTheCarsToTheSoundAndTheListenerKnowsTheViewedCar) {
  RaceState* rs = MakeRace(2, 5);
  RemoveAllCarSounds();
  Start();
  for (int i = 0; i < 20; ++i) Frame(10);
  for (int slot = 0; slot < 2; ++slot) {
    const CarSoundInput* in = GetCarSoundInput(slot);
    ASSERT_NE(in, nullptr) << "entrant " << slot << " is heard";
    const Car* car = rs->entrants[slot].car;
    // Copied before the world's step moved the car once more.
    EXPECT_NEAR(in->position[0], car->position.x, 0x1000);
    EXPECT_NEAR(in->position[1], car->position.y, 0x1000);
  }
  EXPECT_EQ(GetCarSoundInput(2), nullptr) << "no third car";
  EXPECT_EQ(g_voicesReady, 1) << "the new race armed the mix";
  const Car* viewed = g_gameSession->viewedCar;
  ASSERT_NE(viewed, nullptr);
  EXPECT_EQ(g_soundListener.valid, 1);
  EXPECT_EQ(rs->entrants[g_soundListener.viewCar].car, viewed);
  EXPECT_EQ(g_soundListener.position[1], g_gameSession->cameraPosition.y) << "it hears from the camera";
}

// The engine-sound panel is worked with the mouse: over it the cursor stays in sight and the race takes
// no clicks; without it the race hides the cursor.
TEST_F(SessionTest, TheCursorStaysInSightOverTheEngineSoundPanel) {
  if (!test::EnsureGlWindow()) GTEST_SKIP() << "no OpenGL context";
  MakeRace(1, 5);
  GameSession* s = Start();
  const int saved[3] = {g_mouseOverClient, g_showNames, g_showMouse};
  g_mouseOverClient = 1;
  g_showNames = g_showMouse = 0;
  Frame(10);
  EXPECT_EQ(g_cursorHidden, 1);
  EXPECT_EQ(s->clickCapture, 1);
  SetHudPanel(2);
  Frame(10);
  EXPECT_EQ(g_cursorHidden, 0);
  EXPECT_EQ(s->clickCapture, 0);
  SetHudPanel(0);
  g_mouseOverClient = saved[0], g_showNames = saved[1], g_showMouse = saved[2];
}

// The connection list stays out of the way of a car panel and of an options tab over the race.
TEST_F(SessionTest, TheConnectionListGivesWayToACarPanelAndAnOptionsTab) {
  MakeRace(1, 5);
  Start();
  const int saved[3] = {g_showNames, g_interfaceLevel, g_openOptionsTab};
  g_showNames = 1;
  g_interfaceLevel = 1;
  auto listed = [] {
    g_buttonCount = 0;
    Frame(10);
    for (int i = 0; i < g_buttonCount; ++i) {
      const char* text = g_buttons[i].text.Text();
      if (text && std::strncmp(text, "Connections", 11) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(listed());
  for (int panel : {1, 2}) {
    SetHudPanel(panel);
    EXPECT_FALSE(listed()) << "car panel " << panel;
  }
  SetHudPanel(0);
  g_openOptionsTab = 1;
  EXPECT_FALSE(listed()) << "options tab";
  g_showNames = saved[0], g_interfaceLevel = saved[1], g_openOptionsTab = saved[2];
}

// The mix ring plays on from its start whenever no step fills it: it stops while the race is paused or
// the window is in the background, and a new replay speed starts it again at that speed's rate.
TEST_F(SessionTest, TheCarSoundStopsWhilePausedOrInTheBackgroundAndTakesTheReplaySpeed) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (folder_ + "/mix.raw").c_str(), 1);
  g_timeFactor = 1.0f;
  g_inactive = 0;
  ASSERT_EQ(InitSound(), 1);
  struct SoundOff {
    ~SoundOff() {
      g_timeFactor = 1.0f;
      g_inactive = 0;
      ShutdownSound();
    }
  } soundOff;
  MakeRace(1, 5);
  GameSession* s = Start();
  for (int i = 0; i < 10; ++i) Frame(10);
  EXPECT_TRUE(g_sound.mixRunning);
  struct Case {
    const char* what;
    std::function<void()> enter, leave;
  };
  const Case cases[] = {
      {"paused", [&] { s->HandleKey('P'); }, [&] { s->HandleKey('P'); }},
      {"in the background", [] { g_inactive = 1; }, [] { g_inactive = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.enter();
    Frame(10);
    EXPECT_FALSE(g_sound.mixRunning);
    Frame(10);
    EXPECT_FALSE(g_sound.mixRunning);
    c.leave();
    Frame(10);
    EXPECT_TRUE(g_sound.mixRunning);
  }
  s->replay = 1;
  s->HandleKey(kKeyF2);
  Frame(10);
  ASSERT_EQ(g_timeFactor, 0.5f);
  Frame(10);
  EXPECT_TRUE(g_sound.mixRunning);
  EXPECT_EQ(g_sound.rateFactor, 0.5f) << "the ring plays at half speed";
}

// The intro lets a practice start while the world still runs its last load stage (the mesh rebuild):
// the session takes the load to its end, and the 3D view can then be drawn.
TEST_F(SessionTest, ASessionStartedWhileTheWorldStillRebuildsTakesTheLoadToItsEnd) {
  ASSERT_EQ(LoadTrackWorld(), 1);
  for (int calls = 0; g_trackWorld->loadStage != 16 && g_trackWorld->loadStage != 0 && calls < 100000; ++calls)
    g_trackWorld->LoadStep();
  ASSERT_EQ(g_trackWorld->loadStage, 16);
  ASSERT_STREQ(g_trackWorld->progressText, "Rebuilding");
  MakeRace(1, 0);
  Start();
  for (int i = 0; i < 20 && g_trackWorld->loadStage != 0; ++i) Frame(16);
  EXPECT_EQ(g_trackWorld->loadStage, 0);
  EXPECT_STREQ(g_trackWorld->progressText, "FINISHED");
}

// The cones of the car park: their bodies rest in the object grid from the race's start, a car
// driven through one knocks it away, and the session's end takes the bodies away again.
TEST_F(SessionTest, MovableObjectsGetBodiesAtTheStartAndLoseThemAtTheEnd) {
  g_trackWorld->SelectConfiguration(3, 0);
  RaceState* rs = MakeRace(1, 0);
  rs->entrants[0].driver.playerType = kLocalAi;  // driven by the test
  Start();
  Unseat(rs);
  ASSERT_EQ(g_trackWorld->movableObjects.size(), 6u);
  ModelInstance* cone = nullptr;
  for (int i = 0; i < g_trackWorld->objectCount; ++i) {
    WorldObject* o = g_trackWorld->objects[i].get();
    if (o->GetType() != kObjModelInstance) continue;
    auto* m = static_cast<ModelInstance*>(o);
    if (!m->Body()) continue;
    EXPECT_FALSE(m->Body()->awake);
    if (m->x == RoundEven(-3000.0f * 65536.0f) && m->y == RoundEven(-20.0f * 65536.0f)) cone = m;
  }
  ASSERT_NE(cone, nullptr);
  const FixedVec3 home = cone->Body()->position;
  Car& car = *rs->entrants[0].car;
  WorldContact ground;
  ASSERT_TRUE(g_trackWorld->FindContactAt({RoundEven(-3000.0f * 65536.0f), RoundEven(-32.0f * 65536.0f), -10 * 65536},
                                          {0, 0, -40 * 65536}, ground));
  PlaceRigCarAt(car, ground.position, 0.0f, 0x0008 | 0x0200, 50.0f);
  for (int i = 0; i < 600; ++i) {
    car.controls[kCtlThrottle] = 32768;
    car.controls[kCtlSteer] = 32768;
    // The automatic gearbox changes between the forward gears: the driver puts it into first to pull away.
    car.controls[kCtlGearRequest] = car.gear == 1 ? 2 : 255;
    Frame(10);
  }
  EXPECT_GT(car.position.y / 65536.0f, -10.0f) << "the car went past the cone's place";
  ASSERT_NE(cone->Body(), nullptr);
  EXPECT_TRUE(cone->movable.displaced);
  EXPECT_GT(FixedDistance(cone->Body()->position, home), 1.0f) << "knocked away";
  ReturnToSinglePlayer();
  Frame(10);
  EXPECT_EQ(cone->Body(), nullptr);
  EXPECT_TRUE(g_trackWorld->movableObjects.empty());
  g_trackWorld->SelectConfiguration(1, 0);
}

// A car placed in the pits has the pit limiter on when it has one, and every placed car knows its
// lane across the road before its first step: the lane its first step finds standing there.
TEST_F(SessionTest, PlacedCarsKnowTheirLaneAndARaceCarLeavesItsBoxOnTheLimiter) {
  const int modes[] = {0, 5};  // practice in the pits, a race on the grid
  for (int lengthCode : modes) {
    SCOPED_TRACE(lengthCode);
    RaceState* rs = MakeRace(4, lengthCode);
    for (int i = 0; i < 4; ++i) rs->entrants[i].driver.playerType = kLocalAi;
    ASSERT_TRUE(SetCarChoice(rs->entrants[1].choice, "FORMULA QR"));
    Start();
    Unseat(rs);
    const Car& road = *rs->entrants[0].car;
    const Car& racer = *rs->entrants[1].car;
    ASSERT_TRUE(racer.vehicleFlags & kVehPitLimiter);
    ASSERT_FALSE(road.vehicleFlags & kVehPitLimiter);
    EXPECT_EQ(racer.drive.pitLimiter, lengthCode == 0 ? g_trackWorld->GetLowestSpeedLimit() : 0);
    EXPECT_EQ(road.drive.pitLimiter, 0);
    int placed[4];
    for (int i = 0; i < 4; ++i) placed[i] = rs->entrants[i].car->progress.lane;
    Frame(10);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(placed[i], rs->entrants[i].car->progress.lane) << i;
    ReturnToSinglePlayer();
    Frame(10);
    delete g_raceState;
    g_raceState = nullptr;
  }
}

// A restart is a fresh race: the skid marks go, each car's clock starts again with the race's, the own
// car is shown, and the driver's settings changed meanwhile (here the default view) apply to it.
TEST_F(SessionTest, ARestartClearsTheMarksRestartsTheCarsClocksAndTakesTheDriversSettings) {
  const int savedView = g_driverPosView;
  g_driverPosView = 0;
  RaceState* rs = MakeRace(1, 5);
  Start();
  Car* car = rs->entrants[0].car;
  EXPECT_EQ(car->raceBytes[kCarViewFlagByte], 3);
  for (int i = 0; i < 300; ++i) Frame(10);
  AddSkidSegment(car->position, car->position, 1.0f, -1, 1);
  ASSERT_GT(SkidNextSlot(), 0);
  g_driverPosView = 1;
  car->drawByte = 0;  // hidden, as the layout editor or an outside program may leave it
  RequestRaceAction(kActionRestart, 0);
  for (int i = 0; i < 150 && rs->raceClock > 5; ++i) Frame(10);
  ASSERT_LE(rs->raceClock, 5) << "restarted";
  EXPECT_EQ(SkidNextSlot(), 0);
  EXPECT_EQ(GetSkidSegment(0).intensity, 0);
  EXPECT_EQ(car->raceClock, rs->raceClock);
  EXPECT_TRUE(rs->entrants[0].driver.playerFlags & kPlayerCustomView);
  EXPECT_EQ(car->raceBytes[kCarViewFlagByte], 4);
  EXPECT_EQ(car->drawByte, 1) << "the own car is shown again";
  g_driverPosView = savedView;
}

// "Clear text" of the race control takes only the race-control text: a finisher keeps its position.
TEST_F(SessionTest, ClearingTheRaceControlTextKeepsTheFinishersText) {
  RaceState* rs = MakeRace(2, 5);
  Start();
  for (int i = 0; i < 2; ++i) {
    Car& car = *rs->entrants[i].car;
    std::snprintf(car.statusText, sizeof car.statusText, "WINNER");
    std::snprintf(car.statusText2, sizeof car.statusText2, "Slow down");
  }
  QueueRaceControl(12, rs->entrants[1].driver.entrantId, 0);
  Frame(10);
  EXPECT_STREQ(rs->entrants[0].car->statusText2, "Slow down");
  EXPECT_STREQ(rs->entrants[1].car->statusText2, "");
  QueueRaceControl(12, 0, 0);
  Frame(10);
  for (int i = 0; i < 2; ++i) {
    EXPECT_STREQ(rs->entrants[i].car->statusText2, "") << i;
    EXPECT_STREQ(rs->entrants[i].car->statusText, "WINNER") << i;
  }
}

// A knowledge file whose header is damaged is named in the log as a damaged body is, and its driver
// says it has no knowledge.
TEST_F(SessionTest, AnAiDriversKnowledgeWithADamagedHeaderIsReported) {
  SetLogFileName(folder_ + "/knowledge.log");
  EnableLog();
  InitMessageLines();
  ASSERT_TRUE(MakeFolder("data/knw"));
  const char bad[] = "QJXXXX\0\5damaged";
  ASSERT_TRUE(WriteFileAtomic("data/knw/DO1_VEC.knw", bad, sizeof bad));
  RaceState* rs = MakeRace(2, 5);
  Start();
  for (int i = 0; i < int(rs->startDelay) * 100 + 50; ++i) Frame(10);
  std::remove("data/knw/DO1_VEC.knw");
  std::ifstream in(LogFileName());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("AiPathInfo::Load : data/knw/DO1_VEC.knw"), std::string::npos);
  bool said = false;
  for (const MessageLine* lines : {g_messageLines, g_messageHistory})
    for (int i = 0; i < kMessageSlots; ++i) said = said || std::strstr(lines[i].text, "Could not load AI path info");
  EXPECT_TRUE(said);
}

// The player's car standing in its box with the engine running is heard; the ignition key stops the
// engine and its sound.
TEST_F(SessionTest, TheOwnCarIsHeardAtIdleAndTheIgnitionSilencesIt) {
  RaceState* rs = MakeRace(1, 0);
  RemoveAllCarSounds();
  const float gain = g_sound.carGain;
  g_sound.carGain = VolumeGain(20.0f);
  Start();
  g_gameSession->ownCar = nullptr;  // the test's controls, not the devices'
  Car& car = *rs->entrants[0].car;
  // The loudest sample of a second of sound, after a second for the echo of what went before to die.
  auto peak = [] {
    int p = 0;
    for (int b = 0; b < 200; ++b) {
      int16_t block[2 * kBlockFrames];
      MixCarSounds(block);
      if (b >= 100)
        for (int16_t x : block) p = std::max(p, std::abs(int(x)));
    }
    return p;
  };
  for (int i = 0; i < 200; ++i) Frame(10);
  ASSERT_TRUE(car.engine.running);
  const int idle = peak();
  car.controls[kCtlThrottle] = 65535;
  car.controls[kCtlBrake] = 65535;  // standing: only the engine is heard
  for (int i = 0; i < 100; ++i) Frame(10);
  const int revving = peak();
  car.controls[kCtlThrottle] = 0;
  car.controls[kCtlRequests] = kRequestIgnition;
  Frame(10);
  car.controls[kCtlRequests] = 0;
  for (int i = 0; i < 300; ++i) Frame(10);
  ASSERT_FALSE(car.engine.running);
  ASSERT_LT(car.speed, 0.1f);
  const int off = peak();
  g_sound.carGain = gain;
  EXPECT_GT(idle, 400) << "idling is heard";
  EXPECT_LT(idle, revving / 4) << "and quieter than the throttle open";
  EXPECT_LT(off, idle / 10) << "the ignition stops it";
}

TEST_F(SessionTest, EndingFreesEverythingInTheLoggedOrder) {
  SetLogFileName(folder_ + "/session.log");
  EnableLog();
  RaceState* rs = MakeRace(3, 5);
  Start();
  for (int i = 0; i < 10; ++i) Frame(16);
  ReturnToSinglePlayer();
  EXPECT_EQ(g_gameMode, kModeNoSession);
  g_gameSession->Step();
  EXPECT_EQ(g_gameSession, nullptr);
  EXPECT_EQ(g_activeObjectList, nullptr);
  EXPECT_EQ(owner_.name, nullptr) << "the owner has its own name back";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rs->entrants[i].car, nullptr);
  EXPECT_EQ(rs->entrantCount, 3) << "the entrants stay for the next session";

  std::ifstream in(LogFileName());
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  const size_t created = log.find("GameSession : created"), clean = log.find("Exit : clean up"),
               deleted = log.find("Exit : delete");
  ASSERT_NE(created, std::string::npos);
  ASSERT_NE(clean, std::string::npos);
  ASSERT_NE(deleted, std::string::npos);
  EXPECT_LT(created, clean);
  EXPECT_LT(clean, deleted);
}

}  // namespace
}  // namespace kvz
