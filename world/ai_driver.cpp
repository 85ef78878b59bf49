// The AI driver's record, its simple modes (grid, pits, reversing, stopped), gear changes, the stuck
// check and the control words it writes.
#include "world/ai_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dmath.h"
#include "core/frame.h"
#include "vehicle/car.h"
#include "vehicle/drive_state.h"
#include "vehicle/driveline.h"
#include "vehicle/engine.h"
#include "vehicle/physics_object.h"
#include "vehicle/vehicle_class.h"
#include "world/ai_services.h"
#include "world/world.h"

namespace kvz {

namespace {

float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// Moves value toward target by at most step.
float Approach(float value, float target, float step) {
  if (value < target) return std::min(value + step, target);
  return std::max(value - step, target);
}

// Null covers a missing world, a missing path and an empty one, so a non-null result has at least
// one node and implies that g_trackWorld is set.
const TrackPath* AiLine() {
  const World* w = g_trackWorld;
  return w && w->drivenPath && w->drivenPath->nodeCount > 0 ? w->drivenPath : nullptr;
}

}  // namespace

// Returns 0..65535. The lowest bit flips on every call, so take the upper part of the value by a
// shift or division rather than testing low bits.
int NextAiRandom() {
  g_randomState = (g_randomState * 5 + 1) & 0xFFFF;
  return g_randomState;
}

AiDriver::AiDriver(Car* driven, int skillLevel) : car(driven) {
  skill = uint8_t(std::clamp(skillLevel, 0, 4));
}

AiDriver::~AiDriver() {
  lineInfo.Clear();
  pitInfo.Clear();
}

int AiDriver::RaceStep() const {
  if (g_worldStepHooks.raceStepNumber) return g_worldStepHooks.raceStepNumber();
  return ownStep;
}

// Setting a mode also drops the reversing phase and the chosen edge, even when the mode stays the
// same, so no manoeuvre resumes halfway.
void AiDriver::SetMode(uint32_t m) {
  mode = m;
  reversePhase = 0;
  edgeChosen = 0;
  edgeSide = 0;
}

// Step skips its search for the line while the mode is kAiStopped, so the driver stays stopped
// until another mode is set.
void AiDriver::Stop() {
  lineInfo.Clear();
  pitInfo.Clear();
  hasPitLine = 0;
  onPitLine = 0;
  loadedConfiguration = 0;
  SetMode(kAiStopped);
}

// The seeds lie 8192 apart, just over CheckStuck's radius of 8191. The three left after the first
// shift span 16384, so that first check cannot report a stuck car.
void AiDriver::SeedPositionHistory() {
  for (int i = 0; i < 4; ++i) {
    history[i][0] = i * 8192;
    history[i][1] = 0;
  }
}

// Zero starts on the grid, anything else in the pits. Kind 1 waits a random 100 to 3376 steps so
// that cars do not leave together; other pit starts wait 100. On the grid the delay is drawn
// later, by WaitOnGrid.
void AiDriver::Reset(int startKind) {
  SetMode(startKind != 0 ? kAiPits : kAiGrid);
  follower.Reset();
  follower.path = const_cast<TrackPath*>(AiLine());
  currentLink = 0;
  pitSubState = 0;
  pitLap = 0;
  restartPhase = 0;
  throttleTarget = steerTarget = brakeTarget = 0.0f;
  aim[0] = aim[1] = aim[2] = 0.0f;
  onPitLine = 0;
  pitState = kAiNoStop;
  pitNode = 0;
  targetGear = 0;
  liftFlag = 0;
  gearTimer = 0;
  // Step lets go of the shift controls only when gearTimer runs out, so clearing the timer without
  // releasing them here would leave one pressed.
  if (car) car->controls[kCtlShiftUp] = car->controls[kCtlShiftDown] = 0;
  lookAhead = 0.1f;
  if (startKind == 0) reactionCounter = 0;
  else if (startKind == 1) reactionCounter = 100 + NextAiRandom() / 20;
  else reactionCounter = 100;
  SeedPositionHistory();
  stuckTries = 0;
  lateralTarget = lateralOffset = bikeLean = 0.0f;
  bikeFallen = 0;
  for (AiCarWatch& w : watch) w = AiCarWatch{};
  const float mass = car && car->mass > 1.0f ? car->mass : 1000.0f;
  // Steering travel per second, falling with the root of the mass: 1500 kg gives about 2.5, or 0.4
  // s from centre to full lock, and 6000 kg half that rate.
  steeringRate = std::sqrt(1500.0f / mass) * 0.8f * (kTwoPi * 0.5f);
}

// The request stays pressed for up to 100 steps, until Step releases it; calls made meanwhile are
// dropped, so callers simply ask again. targetGear and liftFlag tell WriteControls when to ease
// the throttle.
void AiDriver::ShiftUp() {
  if (gearTimer || shiftReleased || !car) return;
  car->controls[kCtlShiftUp] = 1;
  gearTimer = 100;
  liftFlag = car->gear > 1 ? 1 : 0;
  targetGear = uint8_t(car->gear + 1);
}

void AiDriver::ShiftDown() {
  if (gearTimer || shiftReleased || !car) return;
  car->controls[kCtlShiftDown] = 1;
  gearTimer = 20;
}

// Keeps the last four sampled positions; the car is stuck when the older three lie within 8191
// units (0.125 m) of the newest. A hit reseeds the history, so the next report needs new samples.
// The caller's interval sets the time span.
bool AiDriver::CheckStuck() {
  for (int i = 0; i < 3; ++i) {
    history[i][0] = history[i + 1][0];
    history[i][1] = history[i + 1][1];
  }
  history[3][0] = car->position.x;
  history[3][1] = car->position.y;
  for (int i = 0; i < 3; ++i) {
    const int64_t dx = int64_t(history[i][0]) - history[3][0], dy = int64_t(history[i][1]) - history[3][1];
    if (dx * dx + dy * dy > int64_t(8191) * 8191) return false;
  }
  SeedPositionHistory();
  return true;
}

void AiDriver::StartReversing() {
  SetMode(kAiReversing);
  throttleTarget = steerTarget = lateralTarget = 0.0f;
  if (car->gear != 0) ShiftDown();
}

void AiDriver::ResumeRacing() {
  SetMode(kAiRacing);
  throttleTarget = steerTarget = lateralTarget = 0.0f;
  if (car->gear < 2) ShiftUp();
}

// Holds the clutch down and the revs at a speed chosen by the start lights. Without a world the
// light counts as 4.
void AiDriver::WaitOnGrid() {
  car->controls[kCtlClutch] = 65535;
  const World* w = g_trackWorld;
  const int light = w ? w->startLightState : 4;
  float hold = 0.0f;
  if (light >= 3) hold = HigherHoldSpeed(*car);
  else if (light >= 1) hold = LowerHoldSpeed(*car);
  // An engine without an idle speed dies without throttle: it is held from the start.
  else if (car->engine.idleSpeed <= 0.0f) hold = LowerHoldSpeed(*car);
  throttleTarget = 0.0f;
  if (hold > 0.0f) {
    const float torque = GetEngineTorque(car->engine, hold);
    // The share of engine torque that just balances friction at the hold speed: friction 20
    // against torque 80 gives 0.25. The test above keeps a zero torque out of the division.
    if (torque > 1.0f) throttleTarget = std::fabs(GetEngineFriction(car->engine, hold) / torque);
  }
  // The running count is tested first so that the reaction time is drawn once. It comes to 10..35
  // steps, never zero, and the last one starts the race.
  if (reactionCounter != 0) {
    if (--reactionCounter == 0) SetMode(kAiRacing);
  } else if (AiIsRaceSession() && light == 4) {
    reactionCounter = ((NextAiRandom() >> 8) + 100) / 10;
  } else if (!AiIsRaceSession()) {
    SetMode(kAiRacing);
  }
}

// A count of 100 returns 99 times and leaves on the hundredth call; zero leaves at once. The
// driver then joins the pit line at its nearest node, the first one on a tie.
void AiDriver::WaitInPits() {
  if (reactionCounter > 0 && --reactionCounter > 0) return;
  SetMode(kAiRacing);
  if (!hasPitLine || !pitInfo.nodes) return;
  int64_t best = INT64_MAX;
  for (int i = 0; i < pitInfo.nodeCount; ++i) {
    // Dropping 8 bits keeps the sum of squares well inside 64 bits; full 16.16 differences could
    // overflow it.
    const int64_t dx = (int64_t(pitInfo.nodes[i].point.x) - car->position.x) >> 8;
    const int64_t dy = (int64_t(pitInfo.nodes[i].point.y) - car->position.y) >> 8;
    const int64_t d = dx * dx + dy * dy;
    if (d < best) best = d, pitNode = i;
  }
  onPitLine = 1;
}

// Backs up at half throttle until the nose points roughly at the aim, then brakes, and returns to
// racing once nearly at rest. Nothing else happens until reverse, gear 0, is engaged.
void AiDriver::ReverseOut() {
  if (follower.currentNode < 0) {
    ResumeRacing();
    return;
  }
  if (car->gear != 0) {
    ShiftDown();
    return;
  }
  if ((RaceStep() & 127) == 0) {
    if (CheckStuck()) {
      ResumeRacing();
      return;
    }
    const float fx = car->rotation.m[1], fy = car->rotation.m[4], fz = car->rotation.m[7];
    const float dot = fx * aim[0] + fy * aim[1] + fz * aim[2];
    const float lengths = std::sqrt(fx * fx + fy * fy + fz * fz) * std::sqrt(aim[0] * aim[0] + aim[1] * aim[1] + aim[2] * aim[2]);
    // The nose must be within 60 degrees of the aim: 50 degrees off (cosine 0.64) passes, 70
    // (0.34) does not. The 0.01 floor rejects a zero aim.
    if (dot > 0.01f && dot > 0.5f * lengths) reversePhase = 1;
  }
  if (reversePhase == 1) brakeTarget = 1.0f, throttleTarget = 0.0f;
  else brakeTarget = 0.0f, throttleTarget = 0.5f;
  const float v = car->speed;
  if (v >= 0.5f) {
    const float lock = car->activeSetup ? float(car->activeSetup->maxLock) * (kTwoPi * 0.5f) / 180.0f : 0.5f;
    // The part of aim lying across the direction of motion, compared with the steering lock in
    // radians. Below 0.5 the direction is too uncertain to divide by v, so the wheel is centred
    // instead.
    const float e = (aim[1] * car->velocity.x - aim[0] * car->velocity.y) / v;
    steerTarget = Clamp1(e / (lock * -1.0f));
  } else {
    steerTarget = 0.0f;
    if (reversePhase == 1) ResumeRacing();
  }
}

void AiDriver::HoldStopped(bool stopFlag) {
  const float v = car->speed;
  // Into neutral: a motorbike clicks up from first and down from the higher gears.
  if (car->driveKind == 2) {
    if (v < 2.0f) {
      if (car->gear == 2) ShiftUp();
      else if (car->gear > 2) ShiftDown();
    }
  } else if (v < 5.0f) {
    if (car->gear == 0) ShiftUp();
    else if (car->gear > 1) ShiftDown();
  }
  throttleTarget = 0.0f;
  if (stopFlag && v < 0.1f) {
    brakeTarget = 0.0f;
    car->controls[kCtlClutch] = 65535;
    // The request toggles the ignition, so it is made only while the engine runs; otherwise it
    // would start it again.
    if (car->engine.running) car->controls[kCtlRequests] |= 1;
    return;
  }
  // Asks for a deceleration of about 5: a car capable of 10 gets half brake. Without line data the
  // brake goes fully on.
  brakeTarget = lineInfo.nodes ? std::min(5.0f / lineInfo.fullBrakeDecel, 1.0f) : 1.0f;
}

// Phase 0 spots an engine that is on but not turning and switches it off, phase 1 waits until it
// is off, and phase 2 asks for a start until it turns. After 300 steps the attempt is dropped.
bool AiDriver::RestartStalledEngine() {
  const Engine& e = car->engine;
  // Without a starter motor switching off would only strand the car and refuse every restart.
  if (car->typeIndex == kClassGrandPrix) return false;
  switch (restartPhase) {
    case 0:
      if (!e.running || e.speed >= 1.0f) return false;
      // The ignition switch toggles: off now, on again once it has been let go.
      car->controls[kCtlRequests] |= 1;
      restartPhase = 1;
      restartSteps = 300;
      return true;
    case 1:
      if (!e.running) restartPhase = 2;
      break;
    default:
      if (e.running && e.speed >= 1.0f) {
        restartPhase = 0;
        return false;
      }
      // Asking only on odd counts releases the switch every other step, as a toggle needs a fresh
      // press each time.
      if (!e.running && (restartSteps & 1)) car->controls[kCtlRequests] |= 1;
      break;
  }
  if (--restartSteps <= 0) restartPhase = 0;
  return restartPhase != 0;
}

// Compares the engine speed, and the one the road dictates in this gear, with the lower hold
// speed; with both above it, normal driving goes on. It may overwrite throttleTarget and the
// clutch, so it must run before the pedals are written.
bool AiDriver::KeepEngineTurning() {
  const Engine& e = car->engine;
  if (!e.running || !(car->typeIndex == kClassGrandPrix || e.idleSpeed <= 0.0f)) return false;
  const float low = LowerHoldSpeed(*car);
  if (!(low > 0.0f)) return false;
  const float road = std::fabs(GetEngineSpeedFromRoad(*car));
  const float w = e.speed;
  if (road >= low && w >= low) return false;
  if (road < low) {
    // Too slow for the gear: when driving on, the clutch slips from fully pressed at the lower hold
    // speed to fully engaged half as fast again, on full throttle; when braking or coasting it is
    // pressed and the throttle only holds the revs.
    const bool launch = brakeTarget <= 0.0f && throttleTarget > 0.0f;
    const float engaged = launch ? std::clamp((w - low) / (0.5f * low), 0.0f, 1.0f) : 0.0f;
    // With low at 200, a launch at 250 is half engaged and writes 32768; at 300 the clutch is
    // fully released.
    car->controls[kCtlClutch] = uint16_t(std::clamp(RoundAway((1.0f - engaged) * 65535.0f), 0, 65535));
    if (launch && w < 1.5f * low) throttleTarget = 1.0f;
  }
  if (w < low) throttleTarget = 1.0f;
  return true;
}

// Moves the control words toward the targets at a limited rate; a pedal needs 0.1 s for its full
// travel. Normally the throttle moves only with the brake up and the brake only with the throttle
// up, so one pedal is released before the other goes down.
void AiDriver::WriteControls(float dt) {
  const float kPedalRead = 1.0f / 65536.0f;
  // Revs kept up for an engine that would die, or a rider's engine braking held off the rear wheel:
  // throttle and brake may overlap (heel and toe).
  const bool overlap = mode >= kAiRacing && mode <= kAiReversing && (KeepEngineTurning() || car->WheelCount() == 2);
  // Read before the throttle moves below, so the brake waits until the step after the throttle
  // reaches zero. Zero during overlap lets both move.
  const uint16_t throttleAtStart = overlap ? 0 : car->controls[kCtlThrottle];
  if (gearTimer && car->controls[kCtlShiftUp]) {
    const int box = car->driveKind;
    // During an upshift, box 1 stays off the throttle until the engine has dropped to road speed,
    // then clears the flag for the rest of the shift. Boxes 2 and 3 stay off it until the target
    // gear is in.
    if (box == 1 && liftFlag) {
      if (GetEngineSpeedFromRoad(*car) < car->engine.speed) throttleTarget = 0.0f;
      else liftFlag = 0;
    } else if ((box == 2 || box == 3) && car->gear != targetGear) {
      throttleTarget = 0.0f;
    }
  }
  // Both pedals left down by a heel and toe that has just ended: neither rule below would move either of
  // them again, and the car ran on braking against its throttle. The pedal not wanted comes up first.
  const bool bothDown = !overlap && car->controls[kCtlBrake] != 0 && car->controls[kCtlThrottle] != 0;
  const bool braking = brakeTarget > 0.0f;
  if (car->controls[kCtlBrake] == 0 || overlap || (bothDown && braking)) {
    const float t = Approach(float(car->controls[kCtlThrottle]) * kPedalRead, bothDown ? 0.0f : throttleTarget, 10.0f * dt);
    car->controls[kCtlThrottle] = uint16_t(std::clamp(RoundAway(t * 65535.0f), 0, 65535));
  }
  if (throttleAtStart == 0 || (bothDown && !braking)) {
    const float b = Approach(float(car->controls[kCtlBrake]) * kPedalRead, brakeTarget, 10.0f * dt);
    car->controls[kCtlBrake] = uint16_t(std::clamp(RoundAway(b * 65535.0f), 0, 65535));
  }
  const float s = (float(car->controls[kCtlSteer]) - 32768.0f) / 32767.0f;
  // The word is centred on 32768, with 1 as full negative lock and 65535 as full positive. A word
  // of 0 reads slightly below -1, hence the clamp.
  const float next = Clamp1(Approach(s, steerTarget, dt * steeringRate));
  car->controls[kCtlSteer] = uint16_t(std::clamp(RoundAway(next * 32767.0f) + 0x8000, 0, 65535));
}

void AiDriver::Step(float dt) {
  if (!car) return;
  ++ownStep;
  // Request bits last one step: each is set again by the code below or counts as released.
  car->controls[kCtlRequests] = 0;
  const TrackPath* line = AiLine();
  if (mode != kAiStopped && follower.currentNode < 0) {
    if (!line) {
      follower.lost = 1;
      Stop();
      return;
    }
    follower.path = const_cast<TrackPath*>(line);
    const World* w = g_trackWorld;
    bool justLoaded = false;
    // Path knowledge is kept across resets and reloaded only when the configuration, direction or
    // node count differs, or there is none.
    if (w->configuration != loadedConfiguration || w->reversed != loadedReversed || !lineInfo.nodes ||
        line->nodeCount != lineInfo.nodeCount) {
      if (!LoadPathInfo()) {
        Stop();
        return;
      }
      justLoaded = true;
    }
    if (follower.EnsurePosition(car->position)) {
      Stop();
      return;
    }
    const int node = follower.currentNode;
    const int n = lineInfo.nodeCount;
    for (int k = 0; k < lineInfo.linkCount; ++k) {
      const PathSpline& l = lineInfo.links[k];
      // Distance from the link's start, wrapped around the lap: with 100 nodes, start 95 and node
      // 3 it is 8, which lies inside a span of 10.
      if ((node - l.startNode + n) % n < l.GetNodeSpan(*line)) {
        currentLink = uint8_t(k);
        // Knowledge kept from before gets its speeds worked out again, as tyre wear may have
        // changed since.
        if (!justLoaded) RecomputeSpeeds();
        break;
      }
    }
    const AiPathNode& a = lineInfo.nodes[node];
    const float dx = float(int64_t(car->position.x) - a.point.x) * kFixedToFloat;
    const float dy = float(int64_t(car->position.y) - a.point.y) * kFixedToFloat;
    // Positive to the right of the line's direction. Starting the target at the present offset
    // avoids a sudden swerve toward the line.
    lateralTarget = lateralOffset = dx * a.direction[1] - dy * a.direction[0];
  }
  // The release comes before the mode code, so shiftReleased refuses a new press in the same step
  // and the car sees the control go up in between.
  shiftReleased = 0;
  if (gearTimer && --gearTimer == 0) {
    car->controls[kCtlShiftUp] = car->controls[kCtlShiftDown] = 0;
    liftFlag = 0;
    shiftReleased = 1;
  }
  if (mode == kAiRacing || mode == kAiCruising || mode == kAiReversing) RestartStalledEngine();
  switch (mode) {
    case kAiGrid: WaitOnGrid(); break;
    case kAiPits: WaitInPits(); break;
    case kAiRacing:
    case kAiCruising:
    case kAiRetiring: DriveRace(dt); break;
    case kAiReversing: ReverseOut(); break;
    default: HoldStopped(true); break;
  }
  // Comes last because the mode code above only sets targets; this turns them into control words.
  WriteControls(dt);
}

// Scales the speeds by tyre wear and skill: a wear factor of 0.9 at skill 2 (0.8) gives 0.72. The
// factor stays 1 if TyreWearScore does not change it.
void AiDriver::RecomputeSpeeds() {
  const TrackPath* line = AiLine();
  if (!line || !lineInfo.nodes) return;
  float f = 1.0f;
  TyreWearScore(&f);
  lineInfo.Prepare();
  lineInfo.ComputeSpeeds(false, f * SkillFactor(), -1, line->IsClosed(), nullptr);
}

// The caller owns the driver and releases it with FreeAiDriver; the car is only referenced.
AiDriver* CreateAiDriver(Car* car, int skill) { return new AiDriver(car, skill); }

void FreeAiDriver(AiDriver* driver) { delete driver; }

void StepAiDriver(AiDriver* driver, float dt, bool) {
  if (driver) driver->Step(dt);
}

// Any non-zero inPits becomes kind 1, the pit start with a random delay.
void ResetAiDriver(AiDriver* driver, int, int inPits) {
  if (driver) driver->Reset(inPits ? 1 : 0);
}

void FreeAiPathInfo(AiPathInfo* info) { delete info; }

void DecidePitStop(AiDriver* driver, int checkpoint) {
  if (driver) driver->DecidePitStop(checkpoint);
}

void UpdatePitStop(AiDriver* driver) {
  if (driver) driver->UpdatePitStop();
}

}  // namespace kvz
