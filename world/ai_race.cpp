// The AI racing step: where the car is on the line, the traffic round it, the target speed, pedals with
// a traction check, a slip-aware steering controller and the gear choice.
#include <algorithm>
#include <cmath>

#include "core/dmath.h"
#include "vehicle/car.h"
#include "vehicle/control.h"
#include "vehicle/drive_state.h"
#include "vehicle/driveline.h"
#include "vehicle/engine.h"
#include "vehicle/track_progress.h"
#include "world/ai_driver.h"
#include "world/ai_services.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz {

namespace {

constexpr float kInitialRoom = 256.0f;
constexpr float kWidthMargin = 1.4f;
constexpr float kIgnoreDistance = 100.0f;
constexpr int kLargestGap = 20;
constexpr float kFollowGap = 10.0f;
constexpr float kFollowSlower = 3.0f;
constexpr float kBrakeShare = 0.6f;
constexpr float kFreeSpeedCap = 200.0f;
constexpr float kSlowFactor = 0.667f;
constexpr float kStandingSpeed = 0.5f;
constexpr float kCreepSpeed = 3.0f;
constexpr int kReversingTries = 2;
constexpr float kPassRate = 8.0f;  // m/s across when passing or making room

float ClampToOne(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

float ApproachBy(float value, float target, float step) {
  if (value < target) return std::min(value + step, target);
  return std::max(value - step, target);
}

// Metres from b to a in the horizontal plane.
void Delta(const FixedVec3& a, const FixedVec3& b, float* dx, float* dy) {
  *dx = float(int64_t(a.x) - b.x) * kFixedToFloat;
  *dy = float(int64_t(a.y) - b.y) * kFixedToFloat;
}

float HalfWidth(const Car& c) { return c.halfWidth > 0.1f ? c.halfWidth : 0.9f; }

int CarNode(const Car& c) { return c.pathFollower ? c.pathFollower->currentNode : -1; }

float SafeAsin(float x) { return x < -1.0f || x > 1.0f ? 0.0f : DAsin(x); }

}  // namespace

int AiDriver::IsLineClear(int node, float offset, float speed, float time) const {
  const TrackPath* path = follower.path;
  if (!path || !lineInfo.nodes || node < 0 || node >= path->nodeCount) return 2;
  if (speed <= 0.001f) return 1;
  const float hw = HalfWidth(*car);
  const float low = offset - hw - 0.9f, high = offset + hw + 0.9f;
  const int n = path->nodeCount;
  float elapsed = 0.0f;
  int i = node;
  for (int k = 0; k < n; ++k) {
    const int j = (i + 1) % n;
    const float m = lineInfo.nodes[j].offset;
    const PathNode& pn = path->nodes[j];
    if (pn.driveLeft > low + m || pn.driveRight < high + m) return 1;
    float dx, dy;
    Delta(pn.position, path->nodes[i].position, &dx, &dy);
    elapsed += std::sqrt(dx * dx + dy * dy) / speed;
    if (elapsed > time) return 2;
    i = j;
  }
  return 2;
}

void AiDriver::CheckCarAhead(int index, Car& other) {
  AiCarWatch& w = watch[index];
  const int n = follower.path ? follower.path->nodeCount : 0;
  const int own = CarNode(*car) >= 0 ? CarNode(*car) : follower.currentNode;
  const int theirs = CarNode(other);
  if (n <= 0 || own < 0 || theirs < 0) {
    w.passing = 0, w.countdown = 100;
    return;
  }
  int gap = (theirs - own) % n;
  if (gap > n / 2) gap -= n;
  if (gap < -n / 2) gap += n;
  const float vx = car->velocity.x, vy = car->velocity.y;
  if (gap < 0 || vx * relative[0] + vy * relative[1] <= 0.0f || gap >= kLargestGap) {
    w.passing = 0, w.countdown = 100;
    return;
  }
  const float distance = relative[3];
  const float v = car->speed, theirSpeed = other.speed;
  if (v <= theirSpeed + 0.001f) {
    w.passing = 0;
    if (distance < kFollowGap) {
      speedCap = std::min(speedCap, theirSpeed - kFollowSlower);
      w.countdown = 0;
    } else {
      w.countdown = 10;
    }
    return;
  }
  float c = v - theirSpeed;
  const float width = (HalfWidth(*car) + HalfWidth(other)) * kWidthMargin;
  const float ourOffset = car->progress.lateralOffset, theirOffset = other.progress.lateralOffset;
  const float lineOffset = lineInfo.nodes ? lineInfo.nodes[own].offset : 0.0f;
  const bool inTheWay = std::fabs(theirOffset - ourOffset) <= width;
  // A car we are beside only because we left the line to pass it would be hit on the way back.
  const bool onOurLine = std::fabs(theirOffset - lineOffset) <= width && lateralOffset != 0.0f;
  if (!inTheWay && !onOurLine) {
    w.countdown = 10;
    return;
  }
  if (distance - kFollowGap >= 0.0f) {
    const float b = kBrakeShare * kGravityAccel + v * v * lineInfo.frontDownforce;
    float t1 = c / b;
    const Vec3& acc = other.drive.smoothedAccel;
    const float corrected = c - (acc.x * other.rotation.m[1] + acc.y * other.rotation.m[4]) * t1;
    if (std::fabs(corrected) > 0.001f) {
      c = corrected;
      t1 = c / b;
    }
    const float t2 = (distance - kFollowGap) / c;
    if (t1 < t2 && t2 > 0.0f) {
      w.countdown = 10;
      return;
    }
  }
  if (!inTheWay) {
    w.passing = 1;
    w.passingOffset = lateralOffset;
    w.countdown = 0;
    return;
  }
  const float closing = v - theirSpeed;
  const float t = std::max(std::min(distance / closing, 12.0f), 2.0f);
  const float base = theirOffset - lineOffset;
  const bool onTheirLeft = ourOffset <= theirOffset;
  const float first = onTheirLeft ? base - width : base + width;
  const float second = onTheirLeft ? base + width : base - width;
  // The offset moves at most 0.08 m a step: a side that cannot be reached before our nose meets its
  // tail is no way past.
  const float room = distance - std::max(car->maxY - other.minY, 0.0f);
  const float reach = room > 0.0f ? room / closing : 0.0f;
  for (float o : {first, second}) {
    if (std::fabs(o - lateralOffset) > reach * kPassRate) continue;
    if (IsLineClear(own, o, v, t) == 2) {
      w.passing = 1;
      w.passingOffset = o;
      w.countdown = 0;
      return;
    }
  }
  w.passing = 0;
  holdingBack = 1;
  speedCap = std::min(speedCap, theirSpeed - kFollowSlower);
  w.countdown = 0;
}

// A bike rides within a lean it can hold with both tyres gripping, and brakes upright. Its round tyres
// touch the ground off their centre plane, on the side it leans to, so the ground's force meets the
// centre of mass at a shallower angle than the bike's: with crown radius c and centre height h it turns
// with g sin(lean) / (cos(lean) + c / (h - c)), about 0.7 of g tan(lean) bare and 0.8 with its rider
// (0.9 g held at 49 degrees: `drive leanmap`). Raised slowly, its lean holds 1 g near 53 degrees; ridden,
// it swings past the lean asked for (`drive leanstep`: 10 to 20 degrees past a quick 45 at 100 km/h and
// more), and a rider asking for the deeper lean that the crown calls for weaves and falls. So the lean
// is asked for as if g tan(lean) were turned, and the rider's lean control damps the swing (below).
// Its corners are planned at a share of what the capped lean turns; the cap above the planned lean
// leaves room for the trim that brings a bike run wide back to its line.
constexpr float kBikeLeanCap = 0.85f;       // 49 degrees
constexpr float kBikeCornerShare = 0.75f;   // of g tan(cap): 0.85 g planned
// Near other riders a bike is pushed off its line and held back, and swerves: at the pack's pace it
// plans within 40 m of another for 0.59 g at 40 degrees, towards the cap and share above as the others
// fall back to 150 m; beyond 150 m it rides at its own pace. The lone pace brakes and leans harder: a rider
// that took it up 60 m from a pack came back on the others too fast, and a third more riders fell in
// packs of 3 and 6.
constexpr float kBikeLeanCapNear = 0.7f;
constexpr float kBikeCornerShareNear = 0.7f;
constexpr float kBikeNearFrom = 40.0f, kBikeNearTo = 150.0f;  // metres
constexpr float kBikeLeanTurn = 0.8f;       // of g tan(lean): what the lean turns with the rider
// How hard a rider brakes, changes its lean and drives.
struct BikePace {
  float brakeDecel;  // planned
  float brakeMost;   // upright: room to catch up on the plan
  // Braking leaned pulls the bike deeper into its lean, the more the deeper it leans (held back in a
  // pack it cut inside onto loose ground): the deceleration times the sine of the lean stays below this.
  float leanBrake;
  // From this speed (full 10 m/s above) the rider holds the engine's braking off the rear wheel with the
  // throttle while it brakes: the rear, unloaded by the front brake, slides under it at speed and the
  // bike falls even from a few degrees of lean.
  float engineBrakeFrom;
  float leanRate;    // radians a second the asked lean may move
  // Grip left beside the cornering goes to the drive, counted against this (against 0.6 g the drive
  // stayed under half throttle out of every corner until the bike stood up).
  float driveGrip;
  // Whether the rider's roll damping (below) stays in full at speed. In a bunch, passing close and
  // held back, bikes weaved 15 to 25 degrees at 150-190 km/h and fell as they braked: damped in full
  // there, lap-1 falls in races of 3 to 12 bikes dropped from 22 to 13 of 75 (DO1) and 60 to 46
  // (reversed). Alone too: without it the bike swung on past its lean at 140 km/h and fell.
  bool dampAtSpeed;
  float leanCap;      // radians
  float cornerShare;  // of g tan(leanCap): the lateral acceleration its corners are planned at
  // The line's curvature over this stretch ahead (in lean lags) sets the lean asked for.
  float lookFrom, lookTo;
  // The side error's trim: natural frequency (rad/s) this over the lag, within these bounds, and the
  // heading's damping of it.
  float trimGain, trimLeast, trimMost, headingDamp;
  // The balance stands a bike up more slowly than it leans it in: out of a hairpin the bike held its lean
  // a second too long and cut inside past the road's edge. Standing up, the rider asks for this share of
  // the lean still to be shed again on top.
  float standUp;
  // The rider's own lean control, on top of the balance: a share of the shortfall of the lean asked for,
  // and a damping of the roll rate (sine of the lean a radian a second), in full below this speed (m/s)
  // and falling off with its square above (unless dampAtSpeed keeps the damping in full).
  float leanLead, rollDamp, leanControlBelow;
  // Braking from 130-170 km/h, the heading's damping swung the lean asked for from side to side while
  // the side error stayed small, and the weave grew until the bike fell: braking above brakeHeadingFrom
  // (m/s) the rider keeps brakeHeading of it.
  float brakeHeading, brakeHeadingFrom;
  // Small excesses over the plan are coasted off rather than braked (m/s; below).
  float coastOver;
  // At speed a quick change of lean swings on past the lean asked (`drive leanramp`): the asked lean's rate
  // is held to this (radians a second at 20 m/s) times (20 m/s / speed) to the power leanRateFall; 0: no hold.
  float leanRateAt20, leanRateFall;
};
constexpr BikePace kBikePaceInCompany{0.4f * kGravityAccel, 0.45f * kGravityAccel, 0.07f * kGravityAccel,
                                      20.0f, 1.3f, 0.8f * kGravityAccel, true, kBikeLeanCap, kBikeCornerShare,
                                      0.5f, 1.5f, 0.45f, 0.6f, 0.9f, 1.4f, 0.3f, 0.3f, 0.2f, 20.0f, 1.0f, 0.0f,
                                      1.0f, 0.0f, 0.0f};
// With no other car within 150 m a rider leans in and out faster (but no faster than a quick lean holds at
// its top speeds), aims its lean closer ahead, holds its heading more stiffly, stands up sooner, damps its
// roll less and plans its corners at 0.84 g (the pack's pace 0.85 g).
// These were tuned together on the bike with its rider on and its braking in corners, over flying laps
// both ways round, races of one rider from the grid with different starts on both circuits and the small
// one, and races of 6 laps. A set tuned while the bike could not brake in a corner lapped DO1 1 % faster,
// but fell once in every race of 5 laps or more: it ran wide of a long corner it came to 13 km/h too fast,
// and weaved as it came back to its line. A rider put back on its wheels after a fall rides at this pace
// too once alone: at the pack's it fell again at the same corner lap after lap (DO1R's last), and it lost
// twice the time to falls in races of 3 to 8 bikes. Once the rider's weight sat where a crouched rider's
// does and the rider braked at its plan's rate with a blip on each change down, the bike braked harder
// upright and in a lean and leaned further without falling: planned braking 0.51 g (0.41), leaned 0.2 g
// (0.13), the cap at 48 degrees (45.9) and corners at 0.77 of the grip (0.76) took 3.6 s off a lap of DO1.
// Braking at 0.53 g with the cap at 47.6 degrees laps as fast but fell five times as often on the small
// circuit.
constexpr BikePace kBikePaceAlone{0.51f * kGravityAccel, 0.55f * kGravityAccel, 0.2f * kGravityAccel,
                                  12.2320919f, 3.5f, 0.828825712f * kGravityAccel, true, 0.838f, 0.77f,
                                  0.580238461f, 1.32700372f, 0.479397833f, 0.636550725f, 0.934153438f, 2.4703548f,
                                  0.454440832f, 0.353821367f, 0.120642982f, 16.2776146f, 0.979756415f, 9.90716267f,
                                  1.33390653f, 19.2179565f, 1.56337357f};
constexpr float kBikeShiftLean = 0.2f;      // sine of the lean past which a rider does not change down
constexpr float kBikeMatchGain = 10.0f;     // throttle per share the engine lags the rear wheel by
constexpr float kBikeBrakeGain = 8.0f;      // braking (m/s^2) per m/s over the lone rider's plan

// The fastest a bike may go here to take every corner within its braking reach at the lateral
// acceleration given. The plan runs backwards from the end of the reach: a node allows what the next one
// allows plus the braking its own lean leaves room for (the lean braking over the sine of the lean its
// corner calls for). Planned at the upright rate all the way in, a bike came to a long corner well
// above its speed, braked at a tenth of g once leaned, ran wide and fell off the road's edge.
float BikeSpeedCap(const BikePace& pace, const AiPathNode* nodes, int n, int cur, float v, float lateral) {
  const float reach = v * v / (2.0f * pace.brakeDecel) + 2.0f * v + 20.0f;
  constexpr int kMost = 1024;  // nodes; the reach at top speed spans a few hundred
  float here[kMost], step[kMost], curve[kMost];
  int m = 0;
  float dist = 0.0f;
  for (int i = cur; m < n && m < kMost && dist < reach; i = (i + 1) % n, ++m) {
    curve[m] = std::fabs(nodes[i].curvature);
    here[m] = nodes[i].speed * nodes[i].speed;
    if (curve[m] > 1e-5f) here[m] = std::min(here[m], lateral / curve[m]);
    step[m] = nodes[i].step;
    dist += nodes[i].step;
  }
  const float upright = kBikeLeanTurn * kGravityAccel;
  float allowed = 1e9f;  // squared speed
  for (int k = m - 1; k >= 0; --k) {
    const float side = curve[k] * std::min(here[k], allowed);
    const float leanSine = side / std::sqrt(side * side + upright * upright);
    const float decel = std::min(pace.brakeDecel, pace.leanBrake / std::max(leanSine, 1e-3f));
    allowed = std::min(here[k], allowed + 2.0f * decel * step[k]);
  }
  return std::sqrt(allowed);
}

// Curvature of the line a given distance ahead, the largest over the next stretch of that length.
float BikeCurvatureAhead(const AiPathNode* nodes, int n, int cur, float from, float to) {
  float dist = 0.0f, best = 0.0f;
  for (int k = 0, i = cur; k < n && dist < to; ++k, i = (i + 1) % n) {
    if (dist >= from && std::fabs(nodes[i].curvature) > std::fabs(best)) best = nodes[i].curvature;
    dist += nodes[i].step;
  }
  return best;
}

void AiDriver::DriveRace(float dt) {
  const TrackPath* path = follower.path;
  World* world = g_trackWorld;
  if (!path || !world || path->nodeCount <= 0 || !lineInfo.nodes) {
    SetMode(kAiStopped);
    return;
  }
  const int n = path->nodeCount;
  const float v = car->speed;
  // Periodic checks.
  if ((RaceStep() & 127) == 0) {
    if (AiPitLaneState(*car) == 0 && car->drive.pitLimiter) car->controls[kCtlRequests] |= 2;
    if (AiPitWorkStage(*car) == 0 && CheckStuck()) {
      if (car->pathFollower && car->pathFollower->currentNode >= 0) follower.currentNode = car->pathFollower->currentNode;
      // Reversing out has failed twice (deep gravel, wedged against a wall): the car is reset as one
      // on its roof would be.
      const bool trapped = ++stuckTries > kReversingTries;
      if (car->rotation.m[8] < 0.5f || car->driveKind == 2 || trapped) {
        stuckTries = 0;
        if (AiResetAllowed()) RequestCarReset(*car, 0);
        else SetMode(kAiStopped);
      } else if (car->engine.running) {
        StartReversing();
        return;
      }
    } else if (AiPitWorkStage(*car) == 0 && mode == kAiRacing && car->speed > 2.0f) {
      stuckTries = 0;
    }
  }
  // Into first gear before moving off: reverse 0, neutral 1, first 2; a motorbike clicks down into first.
  if (car->gear < 2) {
    if (car->driveKind == 2) ShiftDown();
    else ShiftUp();
    return;
  }
  holdingBack = 0;
  edgeBlocked = 0;
  speedCap = kFreeSpeedCap;
  const int own = CarNode(*car) >= 0 ? CarNode(*car) : follower.currentNode;
  if (!onPitLine && !(path->flags & kPathIgnoreCars) && own >= 0) {
    float L1 = -kInitialRoom, L2 = -kInitialRoom, R1 = kInitialRoom, R2 = kInitialRoom;
    float leftSpeed = 0.0f, rightSpeed = 0.0f;  // of the cars alongside that set L1 and R1
    const float fx = car->rotation.m[1], fy = car->rotation.m[4];
    const float lineOffset = lineInfo.nodes[own].offset;
    const int count = std::min(AiEntrantCount(), 32);
    for (int i = 0; i < count; ++i) {
      Car* o = AiEntrantCar(i);
      if (!o || o == car) continue;
      const int on = CarNode(*o);
      if (on != own && on != (own + 1) % n && on != (own + n - 1) % n) continue;
      float dx, dy;
      Delta(o->position, car->position, &dx, &dy);
      const float along = dx * fx + dy * fy;
      if (!(along < car->maxY - o->minY)) continue;
      const float w = (HalfWidth(*car) + HalfWidth(*o)) * kWidthMargin;
      const float d = o->progress.lateralOffset - lineOffset;
      const bool left = o->progress.lateralOffset <= car->progress.lateralOffset;
      if (-along < o->maxY) {
        if (left && d + w > L1) L1 = d + w, leftSpeed = o->speed;
        else if (!left && d - w < R1) R1 = d - w, rightSpeed = o->speed;
      }
      if (-along < o->maxY - car->minY) {
        if (left) L2 = std::max(L2, d + w);
        else R2 = std::min(R2, d - w);
      }
    }
    for (int i = 0; i < count; ++i) {
      Car* o = AiEntrantCar(i);
      if (!o || o == car) continue;
      AiCarWatch& w = watch[i];
      if (--w.countdown >= 1) continue;
      float dx, dy;
      Delta(o->position, car->position, &dx, &dy);
      relative[0] = dx, relative[1] = dy, relative[2] = 0.0f;
      relative[3] = std::sqrt(dx * dx + dy * dy);
      if (relative[3] > kIgnoreDistance) {
        w.passing = 0, w.countdown = 100;
      } else {
        CheckCarAhead(i, *o);
      }
    }
    bool passing = false;
    // Holding back behind cars that were to be passed means following the slowest of them.
    float followCap = kFreeSpeedCap;
    for (int i = 0; i < count; ++i)
      if (watch[i].passing)
        if (const Car* o = AiEntrantCar(i)) followCap = std::min(followCap, o->speed - kFollowSlower);
    if (mode == kAiRacing && !holdingBack) {
      float target = 0.0f;
      bool any = false;
      for (int i = 0; i < count; ++i) {
        if (!watch[i].passing) continue;
        const float o = watch[i].passingOffset;
        if (!any) {
          target = o, any = true;
        } else if ((o > 0.0f) == (target > 0.0f)) {
          if (std::fabs(o) > std::fabs(target)) target = o;
        } else {
          holdingBack = 1;
        }
      }
      if (any && !holdingBack) {
        lateralTarget = target;
        passing = true;
      }
      if (holdingBack) speedCap = std::min(speedCap, followCap);
    }
    if (mode != kAiRetiring) {
      lineClear = 0;
      if (lateralOffset != 0.0f) {
        const int r = IsLineClear(own, lateralOffset, v, 2.0f);
        bool anyPassing = false;
        for (AiCarWatch& w : watch) anyPassing = anyPassing || w.passing, w.passing = 0;
        if (r == 1) {
          edgeBlocked = 1;
          if (anyPassing) holdingBack = 1, speedCap = std::min(speedCap, followCap);
          passing = false;
        } else {
          // The flags are looked at again next step; the pass under way goes on meanwhile, or the
          // line would pull the car back in front of the car it is passing.
          lineClear = 1;
        }
      }
    }
    if (!holdingBack) speedCap = kFreeSpeedCap;
    float rate = passing || edgeBlocked ? 0.08f : 0.01f;
    if (!edgeBlocked) {
      if (!passing && mode == kAiRacing) {
        lateralTarget = 0.0f;
        if (lineClear) rate = 0.03f;
      }
      if (L2 > 0.0f) lateralTarget = L2, rate = 0.08f;
      else if (R2 < 0.0f) lateralTarget = R2, rate = 0.08f;
    } else {
      const float e = L1 > 0.0f ? L1 : (R1 < 0.0f ? R1 : 0.0f);
      const float alongside = L1 > 0.0f ? leftSpeed : rightSpeed;
      if (e == 0.0f) {
        lateralTarget = 0.0f;
      } else {
        holdingBack = 1;
        lateralTarget = e;
        // Waiting for a car that stands (stalled, on its side) would wait for ever: creep past it.
        speedCap = alongside < kStandingSpeed ? kCreepSpeed : 0.0f;
      }
    }
    // A bike's lean lags its steer input: a line offset sliding at a car's rate leaves it metres off line,
    // and one sliding at a third of this carries a grid slot's offset along the line past the track's
    // edge, onto loose ground where the balance weaves.
    if (car->WheelCount() == 2) rate = std::min(rate, 0.03f * v * dt);
    lateralOffset = ApproachBy(lateralOffset, lateralTarget, rate);
  }
  car->controls[kCtlClutch] = 0;
  throttleTarget = 0.0f;
  // Look-ahead point and the follower.
  const float px = float(car->position.x) * kFixedToFloat + lookAhead * car->velocity.x;
  const float py = float(car->position.y) * kFixedToFloat + lookAhead * car->velocity.y;
  auto beyond = [&](int node) {
    const PathNode& pn = path->nodes[node];
    return (px - float(pn.position.x) * kFixedToFloat) * pn.dir[0] + (py - float(pn.position.y) * kFixedToFloat) * pn.dir[1];
  };
  if (follower.currentNode < 0) return;
  const bool closed = path->IsClosed();
  if (!closed && follower.currentNode >= n - 1) {
    SetMode(kAiStopped);
    return;
  }
  int next = (follower.currentNode + 1) % n;
  if (beyond(next) > 0.0f) {
    follower.currentNode = next;
    if (!closed && follower.currentNode >= n - 1) {
      SetMode(kAiStopped);
      return;
    }
    const int node = follower.currentNode;
    if (pitState != kAiNoStop && node == pitEntryNode && !onPitLine && hasPitLine) {
      onPitLine = 1;
      pitNode = 0;
      float f = 1.0f;
      TyreWearScore(&f);
      pitInfo.Prepare();
      pitInfo.ComputeSpeeds(false, f * 0.8f * SkillFactor(), pitExitNode, false, &lineInfo);
      if (pitState == kAiStopOnly || pitState == kAiService) {
        pitSubState = 1;
        const int boxes = world->pitBoxCount;
        pitBox = boxes > 0 ? uint8_t(AiStartOrderIndex(*car) % boxes) : 0;
      }
    }
    if (lineInfo.linkCount > 1) {
      const int k = (currentLink + 1) % lineInfo.linkCount;
      const PathSpline& l = lineInfo.links[k];
      if ((node - l.startNode + n) % n < l.GetNodeSpan(*path)) {
        currentLink = uint8_t(k);
        RecomputeSpeeds();
      }
    }
    next = (follower.currentNode + 1) % n;
    if (beyond(next) > 0.0f) return;
  }
  if (beyond(follower.currentNode) < 0.0f) {
    if (!path->IsClosed() && follower.currentNode == 0) {
      SetMode(kAiStopped);
      return;
    }
    follower.currentNode = (follower.currentNode + n - 1) % n;
    next = (follower.currentNode + 1) % n;
  }
  const int cur = follower.currentNode;
  const float a = beyond(cur), b = beyond(next);
  float t = std::fabs(a - b) <= 0.001f ? 0.0f : std::clamp(a / (a - b), 0.0f, 1.0f);
  float vdx, vdy;
  if (v > 0.001f) {
    vdx = car->velocity.x / v, vdy = car->velocity.y / v;
  } else {
    vdx = car->rotation.m[1], vdy = car->rotation.m[4];
  }
  AiPathNode target;
  InterpolateAiNode(target, lineInfo.nodes[cur], lineInfo.nodes[next], t, true);
  float lateralError = 0.0f;
  bool pitSteer = false;
  if (onPitLine && pitInfo.nodes && pitInfo.nodeCount > 1) {
    auto pitBeyond = [&](int i) {
      const AiPathNode& pn = pitInfo.nodes[i];
      return (px - float(pn.point.x) * kFixedToFloat) * pn.direction[0] +
             (py - float(pn.point.y) * kFixedToFloat) * pn.direction[1];
    };
    if (pitNode + 1 < pitInfo.nodeCount && pitBeyond(pitNode + 1) > 0.0f) ++pitNode;
    if (pitNode >= pitInfo.nodeCount - 1) {
      onPitLine = 0;
      if (pitState != kAiEndOfRun) pitState = kAiNoStop;
      lateralTarget = lateralOffset = 0.0f;
    } else {
      const float pa = pitBeyond(pitNode), pb = pitBeyond(pitNode + 1);
      const float pt = std::fabs(pa - pb) <= 0.001f ? 0.0f : std::clamp(pa / (pa - pb), 0.0f, 1.0f);
      InterpolateAiNode(target, pitInfo.nodes[pitNode], pitInfo.nodes[pitNode + 1], pt, true);
      pitSteer = true;
    }
  }
  float targetSpeed = std::min(target.speed, speedCap);
  const bool bike = car->WheelCount() == 2;
  float leanCap = kBikeLeanCap;
  const BikePace* pace = &kBikePaceInCompany;
  float planDecel = 0.0f;  // the lone rider's plan: its deceleration here, where it binds
  if (bike) {
    if (car->rotation.m[8] < 0.5f) bikeFallen = 1;
    float nearest = 1e9f;
    const int count = std::min(AiEntrantCount(), 32);
    for (int i = 0; i < count; ++i) {
      const Car* o = AiEntrantCar(i);
      if (!o || o == car) continue;
      float dx, dy;
      Delta(o->position, car->position, &dx, &dy);
      nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy));
    }
    const float alone = std::clamp((nearest - kBikeNearFrom) / (kBikeNearTo - kBikeNearFrom), 0.0f, 1.0f);
    leanCap = kBikeLeanCapNear + alone * (pace->leanCap - kBikeLeanCapNear);
    float share = kBikeCornerShareNear + alone * (pace->cornerShare - kBikeCornerShareNear);
    if (alone >= 1.0f) {
      pace = &kBikePaceAlone;
      leanCap = pace->leanCap;
      share = pace->cornerShare;
    }
    const float lateral = share * kGravityAccel * DTan(leanCap);
    float cap = BikeSpeedCap(*pace, lineInfo.nodes.get(), n, cur, v, lateral);
    if (pace == &kBikePaceAlone) {
      // The plan steps down node by node: ridden to the next node's figure, the brake went on and off
      // every tenth of a second against the coasting band below and pitched the bike. A lone rider
      // takes the plan between the two nodes it rides between, and its slope as the braking to hold.
      const float after = BikeSpeedCap(*pace, lineInfo.nodes.get(), n, next, v, lateral);
      const float step = lineInfo.nodes[cur].step;
      if (step > 0.01f) planDecel = std::max(0.0f, (cap * cap - after * after) / (2.0f * step));
      cap = std::sqrt(cap * cap + t * (after * after - cap * cap));
      if (cap > targetSpeed) planDecel = 0.0f;
    }
    targetSpeed = std::min(targetSpeed, cap);
  }
  // Slow driving.
  bool slow = false;
  if ((mode == kAiRacing || mode == kAiCruising) && !car->engine.running && !restartPhase) SetMode(kAiRetiring);
  const bool inPitLane = AiPitLaneState(*car) != 0;
  if (mode == kAiRacing || mode == kAiCruising) {
    if (inPitLane || (mode == kAiCruising && (onPitLine || AiRacePhase() != 2))) slow = true;
    if (mode == kAiCruising && --reactionCounter <= 0) SetMode(kAiRetiring);
  } else if (mode == kAiRetiring) {
    if (v < 0.1f) SetMode(kAiStopped);
    slow = mode == kAiStopped;
  } else if (mode == kAiStopped) {
    slow = true;
  }
  if (pitSpeedLimit < targetSpeed) {
    if (inPitLane) targetSpeed = pitSpeedLimit;
    else if (slow) targetSpeed = std::max(targetSpeed * kSlowFactor, pitSpeedLimit);
  }
  if (follower.currentNode < 0 || mode == kAiStopped) {
    throttleTarget = brakeTarget = steerTarget = 0.0f;
    return;
  }
  // Speed control.
  const float f = CarRearShare(*car);
  const float m = lineInfo.EffectiveMass();
  float need = (targetSpeed - v) + lookAhead * lineInfo.ResistanceDecel(false, target, targetSpeed * targetSpeed, f) +
               lookAhead * target.slope * kGravityAccel + car->aeroTotals[0] * lookAhead * v * v / m;
  bool accelerating = false;
  if (need <= 0.0f || mode == kAiRetiring) {
    bool brake = true;
    if (mode == kAiRetiring) {
      if ((path->flags & kPathIgnoreCars) || v < 0.1f) {
        need = -v;
      } else if (need < 0.0f) {
        edgeChosen = 0;
      } else {
        // Steer to the edge and stop there.
        float sum = 0.0f;
        int node = follower.currentNode;
        for (int k = 0; k < n && sum < v * v / 6.0f; ++k) {
          sum += lineInfo.nodes[node].step;
          node = (node + 1) % n;
        }
        const PathNode& pn = path->nodes[node];
        const float lineAt = lineInfo.nodes[node].offset;
        if (!edgeChosen) {
          edgeChosen = 1;
          edgeSide = (lineAt - pn.driveLeft) < (pn.driveRight - lineAt) ? 1 : 0;
        }
        lateralTarget = (edgeSide ? pn.driveRight : pn.driveLeft) - lineAt;
        if (v > 0.01f) lateralOffset += (lateralTarget - lateralOffset) * dt / (v / 3.0f);
        brakeTarget = std::min(3.0f / lineInfo.fullBrakeDecel, 1.0f);
        brake = false;
      }
    }
    if (brake) {
      const float s = std::min(v, targetSpeed);
      // A bike leans into a corner instead of moving its load across a track: the car's rule, which
      // leaves a bike on its narrow track no braking at all in a fast corner, had a lone rider coast on
      // wide of a corner it came to too fast. The rider's own rule below holds its braking to its lean.
      // The pack's pace was tuned with the car's rule and keeps it until it is tuned again without.
      const float avail = bike && pace != &kBikePaceInCompany ? lineInfo.fullBrakeDecel * SkillFactor()
                                                              : lineInfo.BrakeDecel(target, SkillFactor(), s * s);
      const float decel = std::min(avail, -need / lookAhead);
      brakeTarget = std::clamp(decel / lineInfo.fullBrakeDecel, 0.0f, 1.0f);
    }
  } else if (v >= 5.0f || car->engine.speed >= LowerHoldSpeed(*car)) {
    brakeTarget = 0.0f;
    const float w = car->engine.speed;
    const float boost = (car->engine.flags & 1) ? 1.0f + car->engine.maxBoost : 1.0f;
    const float torque = GetEngineTorque(car->engine, w), friction = GetEngineFriction(car->engine, w);
    const float F = (friction + boost * torque) * car->drivetrainEfficiency * w / std::max(v, 1.0f);
    const float A = F / m;
    const float acc = lineInfo.TractionAccel(target, SkillFactor(), v * v, f, 1.0f - f, 1e6f);
    if (acc > 0.0f) {
      if (F >= 1.0f) {
        const float a2 = std::min(acc, need / lookAhead);
        const float r = torque > 1.0f ? std::fabs(friction / torque) : 0.0f;
        throttleTarget = std::min(r + (1.0f - r) * a2 / A, 1.0f);
      } else {
        throttleTarget = 1.0f;
      }
      accelerating = true;
    }
  } else {
    brakeTarget = 0.0f;
    throttleTarget = 1.0f;
  }
  // Traction check.
  const float tdx = target.direction[0], tdy = target.direction[1];
  if (accelerating) {
    bool spinning[2] = {true, true}, driving[2] = {false, false}, any[2] = {false, false};
    const float hold = HigherHoldSpeed(*car), lowHold = LowerHoldSpeed(*car);
    const float cross = vdx * tdy - vdy * tdx;
    const float e = 1.0f - std::max(0.0f, vdx * tdx + vdy * tdy);
    const Vec3& om = car->drive.worldAngularVelocity;
    const float om2 = om.x * om.x + om.y * om.y + om.z * om.z;
    bool check = true;
    for (const Wheel& wh : car->wheels) {
      if (!(wh.contactFlags & kGroundContact)) continue;
      const int ax = wh.axle & 1;
      any[ax] = true;
      const float peak = wh.patchLengthLat > 1e-4f ? wh.patchLengthLat : 0.1f;
      float limit;
      if (v >= 5.0f) {
        const float k = cross / peak;
        limit = 2.0f / (k * k + 1.0f) * peak;
      } else if (car->engine.speed <= hold) {
        if (car->engine.speed < 0.5f * lowHold || e <= 0.001f) {
          check = false;
          limit = 0.0f;
        } else {
          limit = (1.0f / (4.0f * om2 + 1.0f) * 0.001f / (e * e) + 1.0f) * peak;
        }
      } else {
        limit = peak;
      }
      if (wh.slip < limit) spinning[ax] = false;
      if (wh.driveTorque > 0.0f) driving[ax] = true;
    }
    if (check)
      for (int ax = 0; ax < 2; ++ax) {
        if (!(car->drivenAxles & (1 << ax)) || !any[ax] || !spinning[ax]) continue;
        if (v >= 5.0f ? driving[ax] : true) throttleTarget = 0.0f;
      }
  }
  // Steering.
  float aimX = tdx, aimY = tdy;
  if (!pitSteer) {
    const float ox = px - float(target.point.x) * kFixedToFloat, oy = py - float(target.point.y) * kFixedToFloat;
    float aimOffset = lateralOffset;
    if (bike) {
      // A grid slot's or a pass's offset carried along a line that runs near the edge would take a bike
      // onto loose ground, where its balance weaves and it falls: the aim stays inside the drive limits,
      // with room for the few metres a lagging lean lets the bike run off its line.
      const PathNode& pn = path->nodes[cur];
      const float margin = car->halfWidth + 4.0f;
      const float lo = pn.driveLeft + margin - target.offset, hi = pn.driveRight - margin - target.offset;
      aimOffset = lo <= hi ? std::clamp(aimOffset, lo, hi) : 0.5f * (lo + hi);
    }
    lateralError = (ox * tdy - oy * tdx) - aimOffset;
  } else {
    // The pit lane's manoeuvres steer and may hold the pedals back, after the speed control.
    const float look[2] = {px, py};
    DrivePitLane(&lateralError, look, target, dt);
    aimX = aim[0], aimY = aim[1];
  }
  aim[0] = aimX, aim[1] = aimY, aim[2] = target.direction[2];
  const float eh = vdx * aimY - vdy * aimX;
  const float yaw = GetYawRate(*car);
  const float rx = car->rotation.m[0], ry = car->rotation.m[3];
  const float fwx = car->rotation.m[1], fwy = car->rotation.m[4];
  const float frontDist = car->frontAxleY - car->centreOfMass.y;
  float fvx = car->velocity.x - yaw * frontDist * rx, fvy = car->velocity.y - yaw * frontDist * ry;
  const float fl2 = fvx * fvx + fvy * fvy;
  if (fl2 < 0.01f) {
    steerTarget = 0.0f;
    return;
  }
  const float fl = std::sqrt(fl2);
  fvx /= fl, fvy /= fl;
  const float s = SafeAsin(fwx * fvy - fwy * fvx);
  float peakFront = 0.0f, peakRear = 0.0f;
  for (const Wheel& wh : car->wheels) {
    if (wh.axle == 1) peakFront = std::max(peakFront, wh.patchLengthLat);
    else peakRear = std::max(peakRear, wh.patchLengthLat);
  }
  if (peakFront <= 0.0f) peakFront = 0.1f;
  const float low = s - DAtan2(peakFront, 1.0f), high = s + DAtan2(peakFront, 1.0f);
  const Vec3& om = car->drive.worldAngularVelocity;
  float pfx = fwx, pfy = fwy;
  const float angle = std::sqrt(om.x * om.x + om.y * om.y + om.z * om.z) * lookAhead;
  if (angle > 1e-5f) {
    // Rotation about the angular velocity: only its vertical part turns the heading in the plane.
    const float turn = om.z * lookAhead;
    const float c = DCos(turn), sn = DSin(turn);
    pfx = fwx * c - fwy * sn;
    pfy = fwx * sn + fwy * c;
  }
  const float ey = SafeAsin(pfx * vdy - pfy * vdx);
  const float lateralTerm = (vdx * aimX + vdy * aimY) * lateralError * 0.1f;
  const float headingTerm = eh * 1.0f;
  const float corner = CorneringAccel(target, 1.0f, v * v, lineInfo.rearDownforce, lineInfo.frontDownforce);
  const float u = corner > 0.0f ? v * v * target.curvature / corner : 0.0f;
  const float turn = u * peakRear;
  const float tc = DCos(turn), ts = DSin(turn);
  const float tax = aimX * tc - aimY * ts, tay = aimX * ts + aimY * tc;
  const float lock = car->activeSetup && car->activeSetup->maxLock ? float(car->activeSetup->maxLock) * (kTwoPi * 0.5f) / 180.0f : 0.5f;
  if (bike) {
    // A bike takes its steer input as the lean it should balance to (sine of the lean = 2 x input). A
    // gain on the heading alone ignores the lean's lag (a time constant near 2.5 / sqrt(speed) s, 0.5 s at
    // 90 km/h) and the lean cap: the bike weaves and runs wide. Here the line's curvature a lag ahead sets
    // the lean, and the side error and its rate trim it at a rate slow enough for the lag. The input keeps
    // a car's sign (minus the lean wanted towards the line), so the lean converges; the other sign leans
    // the bike away from its line.
    const float lag = 2.5f / std::sqrt(std::max(v, 4.0f));
    const float kappa =
        BikeCurvatureAhead(lineInfo.nodes.get(), n, cur, pace->lookFrom * lag * v, pace->lookTo * lag * v + 1.0f);
    const float w0 = std::clamp(pace->trimGain / lag, pace->trimLeast, pace->trimMost);
    const float heading = brakeTarget > 0.0f && v > pace->brakeHeadingFrom ? pace->brakeHeading : 1.0f;
    float want = v * v * kappa + w0 * w0 * lateralError + heading * pace->headingDamp * w0 * v * eh;
    want = std::clamp(want / kGravityAccel, -DTan(leanCap), DTan(leanCap));
    // The balance stands a bike up by steering harder into the turn: a lean taken back at once slides
    // the front tyre out, so the lean asked for moves at a bounded rate.
    // Put back on its wheels after a fall, the rider starts from the lean the bike stands at, not from the
    // lean it asked for as it went down.
    const float held = DAsin(std::clamp(car->rotation.m[6], -1.0f, 1.0f));
    if (bikeFallen && v < 2.0f) bikeLean = held;
    float most = pace->leanRate;
    if (pace->leanRateAt20 > 0.0f)
      most = std::min(most, pace->leanRateAt20 * DPow(20.0f / std::max(v, 5.0f), pace->leanRateFall));
    const float rate = most * dt;
    bikeLean = std::clamp(DAtan2(want, 1.0f), bikeLean - rate, bikeLean + rate);
    const float lean = bikeLean;
    const bool standing = std::fabs(lean) < std::fabs(held) && lean * held >= 0.0f;
    const float ask = standing ? lean + pace->standUp * (lean - held) : lean;
    // The balance alone lets the lean swing past the one asked for, the more the faster it is asked
    // for, and a swing past the grip does not come back. At low speed (below 72 km/h in company, 38
    // alone), where the corners are leaned deepest and the swings come (a flick through a chicane leaned
    // a bike from 34 degrees one way to 58 the other), the rider asks for more while the lean is short of
    // the asked one and damps its roll rate (with the pack's gains in full, a 45 degree step at 100 km/h
    // reaches 90 % in 0.8 s and swings 1 degree past, not 20).
    const float sa = DSin(std::clamp(ask, -leanCap, leanCap));
    const Vec3& spin = car->drive.worldAngularVelocity;
    const float roll = spin.x * car->rotation.m[1] + spin.y * car->rotation.m[4] + spin.z * car->rotation.m[7];
    const float low = std::min(1.0f, (pace->leanControlBelow / v) * (pace->leanControlBelow / v));
    const float damp = pace->dampAtSpeed ? 1.0f : low;
    steerTarget = ClampToOne(-0.5f * (sa + low * pace->leanLead * (sa - car->rotation.m[6])) - 0.5f * damp * pace->rollDamp * roll);
    // Grip left beside the cornering goes to the drive; a shut throttle holds the engine's own friction
    // back, since its braking locks the rear wheel and takes its side grip.
    const float now = std::min(std::fabs(car->rotation.m[6]), 0.99f);
    const float side = std::max(std::fabs(want), now / std::sqrt(1.0f - now * now)) * kGravityAccel;
    const float grip = pace->driveGrip;
    const float spare = std::sqrt(std::max(grip * grip - side * side, 0.04f * grip * grip));
    // Brake and drive taken in turn step by step pitch the bike and shake its balance loose: small
    // excesses over the plan are coasted off. Where the lone rider's plan slows it, it brakes at the
    // plan's rate and trims the excess over the coasting band instead: on the band's edge the speed
    // control's own gain took the pedal from nothing to its most and back every few steps.
    if (planDecel > 0.5f && lineInfo.fullBrakeDecel > 0.0f && mode != kAiRetiring) {
      const float decel = planDecel + kBikeBrakeGain * (v - targetSpeed - pace->coastOver);
      brakeTarget = std::max(0.0f, decel / lineInfo.fullBrakeDecel);
    } else if (v < targetSpeed + pace->coastOver) {
      brakeTarget = 0.0f;
    }
    if (lineInfo.fullBrakeDecel > 0.0f) {
      const float leanSine = std::max({now, std::fabs(DSin(lean)), 1e-3f});
      brakeTarget = std::min(brakeTarget, std::min(pace->brakeMost, pace->leanBrake / leanSine) / lineInfo.fullBrakeDecel);
    }
    if (v > 5.0f) {
      const float w = car->engine.speed, torque = GetEngineTorque(car->engine, w);
      const float r = std::min(torque > 1.0f ? std::fabs(GetEngineFriction(car->engine, w) / torque) : 0.0f, 1.0f);
      if (brakeTarget <= 0.0f) throttleTarget = std::clamp(throttleTarget * spare / grip, r, 1.0f);
      else throttleTarget = r * std::clamp((v - pace->engineBrakeFrom) / 10.0f, 0.0f, 1.0f);
      // A change down while braking spins the engine up through the rear tyre, which the front brake has
      // all but lifted: the tyre slid 7-27 %, lost its side grip, and from 0.8 g the bike yawed out of
      // line and fell (`drive brakepulse`). A lone rider opens the throttle while the engine turns slower
      // than the rear wheel, as a rider blips it on a change down.
      if (pace == &kBikePaceAlone && w > 1.0f)
        throttleTarget = std::max(throttleTarget, std::min(kBikeMatchGain * (GetEngineSpeedFromRoad(*car) - w) / w, 1.0f));
    }
  } else {
    float e = -(tax * rx + tay * ry) * std::fabs(u) * 1.0f + headingTerm + lateralTerm + ey;
    if ((e > high * 1.5f || e < low * 1.5f) && v > 5.0f) throttleTarget = 0.0f;
    e = std::clamp(e, low, high);
    steerTarget = ClampToOne(-e / lock);
  }
  // Gears.
  float w = std::max(GetEngineSpeedFromRoad(*car), car->engine.speed);
  if (slow) w *= 1.5f;
  const int choice = ChooseGear(*car, w);
  // A lower gear taken in a lean brakes the rear wheel with the engine and slides it out from under the
  // bike, which then flicks over the other way: a rider changes down while upright.
  const bool leaned = bike && std::fabs(car->rotation.m[6]) > kBikeShiftLean;
  if (choice == kGearDown && !leaned) ShiftDown();
  else if (choice == kGearUp) ShiftUp();
}

}  // namespace kvz
