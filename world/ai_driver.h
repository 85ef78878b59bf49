#pragma once
// AI drivers and their track knowledge as the race session holds them: a driver per local AI entrant,
// stepped once per physics step, reset when its car is placed, freed with the car. A driver writes the
// same control words a person's input mapping would.
#include <cstdint>

#include "world/ai_path_info.h"
#include "world/path_follower.h"

namespace kvz {

class Car;

enum AiMode : uint32_t {
  kAiGrid = 1,
  kAiPits = 2,
  kAiRacing = 3,
  kAiCruising = 4,  // after the finish or outside the race
  kAiRetiring = 5,
  kAiReversing = 6,
  kAiStopped = 7,
};

enum AiPitState : uint8_t { kAiNoStop = 0, kAiPassThrough = 1, kAiStopOnly = 2, kAiService = 3, kAiEndOfRun = 4 };

constexpr float kAiSkillFactor[5] = {0.6f, 0.7f, 0.8f, 0.9f, 1.0f};

struct AiCarWatch {
  int32_t countdown = 0;
  int32_t passing = 0;
  float passingOffset = 0.0f;
};

struct AiDriver {
  Car* car = nullptr;
  uint32_t mode = 0;
  uint32_t reversePhase = 0;
  int32_t loadedConfiguration = 0;
  int32_t loadedReversed = 0;
  PathFollower follower;
  AiPathInfo lineInfo;
  AiPathInfo pitInfo;
  float throttleTarget = 0.0f, steerTarget = 0.0f, brakeTarget = 0.0f;
  float aim[3] = {};
  int32_t history[4][2] = {};
  float lookAhead = 0.1f;
  uint8_t skill = 4;
  uint8_t hasPitLine = 0, onPitLine = 0, pitState = 0;
  uint8_t gearTimer = 0, targetGear = 0, liftFlag = 0, pitBox = 0, currentLink = 0;
  uint8_t edgeChosen = 0, edgeSide = 0, pitSubState = 0;
  uint16_t pitLap = 0;
  int32_t stopPoint[2] = {};
  float stopAim[3] = {};
  float stopSpare = 0.0f;
  int32_t pitNode = 0, pitEntryNode = -1, pitExitNode = -1;
  int32_t reactionCounter = 0;
  float steeringRate = 0.0f;
  float turningRadius = 0.0f;
  float rearOffset = 0.0f;
  float pitSpeedLimit = 70.6f;
  float lateralTarget = 0.0f, lateralOffset = 0.0f;
  float bikeLean = 0.0f;  // lean a bike rider asks for, radians, positive to the left
  int32_t bikeFallen = 0;  // a bike rider has been upset since the start of the race
  int32_t holdingBack = 0, edgeBlocked = 0, lineClear = 0;
  float speedCap = 200.0f;
  float relative[4] = {};
  AiCarWatch watch[32];
  // Working values of the pit manoeuvres (turn and rejoin points, in metres) and the stop's start.
  float turnPoint[2] = {}, turnAim[2] = {};
  int32_t stoppedAt = 0;
  int32_t ownStep = 0;  // steps counted when no race counts them
  // Restarting a stalled engine: 0 none, 1 switched off, 2 starting; steps left for the start.
  uint8_t restartPhase = 0;
  uint8_t stuckTries = 0;     // stuck checks since the car last drove away
  uint8_t shiftReleased = 0;  // the shift request was let go this step: the car sees a new press only after
  int16_t restartSteps = 0;

  explicit AiDriver(Car* driven, int skillLevel);
  ~AiDriver();
  AiDriver(const AiDriver&) = delete;
  AiDriver& operator=(const AiDriver&) = delete;

  void Reset(int startKind);
  void Step(float dt);
  void Stop();
  void SetMode(uint32_t m);
  void ShiftUp();
  void ShiftDown();
  void ResumeRacing();
  void StartReversing();
  bool CheckStuck();
  void SeedPositionHistory();
  void WriteControls(float dt);
  void WaitOnGrid();
  void WaitInPits();
  void ReverseOut();
  void HoldStopped(bool stopFlag);
  // An engine that stays switched on without turning is switched off and started again; true meanwhile.
  bool RestartStalledEngine();
  // An engine that cannot idle or be restarted: clutch and throttle keep it above its lower hold
  // speed. True while it does.
  bool KeepEngineTurning();
  // Racing modes 3..5.
  void DriveRace(float dt);
  void CheckCarAhead(int index, Car& other);
  int IsLineClear(int node, float offset, float speed, float time) const;
  // Knowledge and pit lane.
  bool LoadPathInfo();
  bool BuildPitLine(const TrackPath& path, float halfWidth);
  void DecidePitStop(int checkpoint);
  void UpdatePitStop();
  // At the end of the run: the stop point at the entrant's own pit box, pit state 4.
  void PlanEndOfRunStop();
  bool TyreWearScore(float* factor) const;
  void RecomputeSpeeds();
  // Steering inputs on the pit line: the lateral error and aim (x, y).
  void DrivePitLane(float* lateralError, const float look[2], const AiPathNode& target, float dt);
  float SkillFactor() const { return kAiSkillFactor[skill > 4 ? 4 : skill]; }
  int RaceStep() const;
};

// A driver for the car; skill 0..4.
AiDriver* CreateAiDriver(Car* car, int skill);
void FreeAiDriver(AiDriver* driver);
// One step of dt seconds; viewed: the driver's car is the viewed car (the racing-line display).
void StepAiDriver(AiDriver* driver, float dt, bool viewed);
void ResetAiDriver(AiDriver* driver, int replay, int inPits);
void FreeAiPathInfo(AiPathInfo* info);
// The driver's car passed a split (checkpoint number): whether it pits on this lap.
void DecidePitStop(AiDriver* driver, int checkpoint);
// The driver's car completed a lap.
void UpdatePitStop(AiDriver* driver);

// The frame loop's 16-bit generator (x = 5x + 1), never the world's: the AI runs on one computer only.
int NextAiRandom();

}  // namespace kvz
