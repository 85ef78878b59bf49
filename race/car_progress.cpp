// The path and session half of a car's track progress: the follower, lap position, lane, wrong way and
// the checkpoints passed; the rubber it lays and its respawn at the ends of an open path; and the car's
// small game messages (notices, reset request, timed messages, pit-stop messages).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/config.h"
#include "core/dmath.h"
#include "core/log.h"
#include "core/services.h"
#include "core/uitext.h"
#include "ui/message.h"
#include "race/lap_data.h"
#include "race/race_services.h"
#include "race/car_rules.h"
#include "race/race_state.h"
#include "race/session.h"
#include "vehicle/car.h"
#include "vehicle/engine.h"
#include "vehicle/race_timing.h"
#include "vehicle/repair.h"
#include "vehicle/sync_checks.h"
#include "vehicle/track_progress.h"
#include "vehicle/vehdef.h"
#include "vehicle/wheel_effects.h"
#include "world/layout.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz {

namespace {

constexpr float kFixed = 1.0f / 65536.0f;
// How far on along the path a computer-driven car may be put back when another car blocks its own spot.
constexpr int kResetAheadNodes = 8;

// Metres past a node's plane along its 2D direction.
float PastPlane(const Car& car, const PathNode& node) {
  const float dx = float(int64_t(car.position.x) - node.position.x) * kFixed;
  const float dy = float(int64_t(car.position.y) - node.position.y) * kFixed;
  return node.dir[0] * dx + node.dir[1] * dy;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// An autocross route times the laps in place of the track's checkpoints.
bool LayoutRouteCheckpoints() { return g_layoutRoute.routeCount > 0; }

bool HasConfiguration() { return g_trackWorld && g_trackWorld->configuration != 0; }

// The online race's wrong-way warnings replace the hot-lap count.
bool WrongWayWarningMode() { return g_netSession.multiplayer != 0; }

float LookAngle(int look) {
  switch (look) {
    case 4: return 0.5235988f;
    case 5: return 1.0471976f;
    case 6: return -0.5235988f;
    case 7: return -1.0471976f;
    default: return 0.0f;
  }
}

void UpdateView(Car& car, float dt, int smoothing) {
  CarProgress& p = car.progress;
  p.lookAngle = LookAngle(p.look);
  const float at[3] = {float(car.position.x) * kFixed, float(car.position.y) * kFixed,
                       float(car.position.z) * kFixed + car.centreOfMass.z};
  const float v[3] = {car.velocity.x, car.velocity.y, car.velocity.z};
  const float e = g_viewMode == 0 ? g_fvLag : g_cameraDelay;
  if (smoothing && e > 0.0f) {
    for (int i = 0; i < 3; ++i) {
      p.view[i].SetTarget(at[i] + e * v[i], v[i], e);
      p.view[i].Update(dt);
    }
    p.lookSmooth.SetTarget(p.lookAngle, 0.0f, 0.15f);
    p.lookSmooth.Update(dt);
  } else {
    for (int i = 0; i < 3; ++i) p.view[i].Init(at[i], v[i]);
    p.lookSmooth.Init(p.lookAngle, 0.0f);
  }
}

// While the car records its lap, every step's progress ends with a frame of the lap-data file, whichever
// way the step left the path.
struct LapDataFrameAtEnd {
  Car& car;
  ~LapDataFrameAtEnd() {
    if (car.timing.lapDataState == 2) WriteLapDataFrame(car);
  }
};

// The follower, lap position, lane and wrong way on the track path.
void FollowPath(Car& car, int smoothing) {
  CarProgress& p = car.progress;
  PathFollower* f = car.pathFollower;
  if (!g_trackWorld || !f) return;
  // A car that was off the path (in the pits, on the grass) is looked for again once a second.
  if (f->lost && car.raceClock % 100 == 0) f->FindPosition(car.position, false);
  if (f->EnsurePosition(car.position) || !f->path) return;
  TrackPath& path = *f->path;
  if (f->currentNode < 0 || f->currentNode >= path.nodeCount) return;
  const bool local = !car.isRemote;
  const int last = path.nodeCount - 1;

  int t = f->currentNode, n = f->NextNode();
  float F = PastPlane(car, path.nodes[n]), I = PastPlane(car, path.nodes[t]);
  const PathNode& nn = path.nodes[n];
  const float forward = car.velocity.x * nn.dir[0] + car.velocity.y * nn.dir[1] + car.velocity.z * nn.dir[2];
  if (forward > 0.0f) {
    ClearResetCounters(car);
    if (F > 0.0f) {
      if (p.backwardCrossings > 0) --p.backwardCrossings;
      if (!path.IsClosed() && n == last) {
        if (local && F > 20.0f) {
          RespawnAtPathNode(car, path.nodes[n]);
          return;
        }
      } else {
        t = f->currentNode = n;
        n = f->NextNode();
        f->ApplyNodeLists(t);
        F = PastPlane(car, path.nodes[n]);
        I = PastPlane(car, path.nodes[t]);
        if (HasConfiguration() && !LayoutRouteCheckpoints()) {
          const int count = g_trackWorld->GetCheckpointCount();
          for (int i = 0; i < count && i < kCheckpointSlots; ++i)
            if (path.checkpointNode[i] == t) PassCheckpoint(car, i + 1);
        }
      }
    }
    if (smoothing && p.laysRubber && F <= 0.0f && !car.finished) LayRubber(car, path.nodes[t]);
  } else {
    const PathNode& tn = path.nodes[t];
    const float along = car.velocity.x * tn.dir[0] + car.velocity.y * tn.dir[1] + car.velocity.z * tn.dir[2];
    const float facing = car.rotation.m[1] * tn.dir[0] + car.rotation.m[4] * tn.dir[1] + car.rotation.m[7] * tn.dir[2];
    if (along < 0.0f && facing < 0.0f && HasConfiguration() && !LayoutRouteCheckpoints())
      ++car.drive.wrongWayCount;
    else if (car.speed < 1.0f)
      ClearResetCounters(car);
    if (I < 0.0f) {
      if (WrongWayWarningMode()) {
        UpdateWrongWayWarning(car);
      } else if (g_raceState && g_raceState->hotLapActive) {
        if (++p.backwardCrossings == 5) InvalidateHotLap(*g_raceState, 3);
      }
      if (!path.IsClosed() && t == 0) {
        if (local && I < -20.0f) {
          RespawnAtPathNode(car, path.nodes[t]);
          return;
        }
      } else {
        f->ApplyNodeLists(t);
        n = t;
        t = f->currentNode = t == 0 ? last : t - 1;
        F = PastPlane(car, path.nodes[n]);
        I = PastPlane(car, path.nodes[t]);
      }
    }
  }

  if (!(F <= 0.0f && I >= 0.0f)) {
    p.backwardCrossings = 0;
    return;
  }
  const PathNode& a = path.nodes[t];
  const PathNode& b = path.nodes[n];
  const float span = I - F;
  const float k = std::fabs(span) <= 0.001f ? 0.0f : Clamp(I / span, 0.0f, 1.0f);
  p.lapPosition = path.checkpointNode[0] == t ? k * b.distance : a.distance + k * (b.distance - a.distance);
  PathNode at;
  const float length = at.Interpolate(a, b, k, smoothing != 0);
  p.segmentValue = 0.5f * std::fmin(length, car.topSpeedEstimate);
  p.nodeX = at.position.x;
  p.nodeY = at.position.y;
  std::memcpy(p.nodeDir, at.dir, sizeof p.nodeDir);
  p.outerLeft = at.outerLeft;
  p.outerRight = at.outerRight;
  p.nodeDistance = p.lapPosition;
  const float P = at.Across(car.position.x, car.position.y);
  p.lateralOffset = P;
  const float width = at.outerRight - at.outerLeft;
  if (width > 0.0f && std::isfinite(P)) {
    const float band = Clamp((P - at.outerLeft) * 8.0f / width, 0.0f, 7.0f);
    p.lane = int32_t(band);
  } else {
    p.lane = 0;
  }
  if (P < at.outerLeft - 20.0f || P > at.outerRight + 20.0f) {
    if (local) StopCar(car);
    p.backwardCrossings = 0;
  }
}

}  // namespace

void UpdatePathPosition(Car& car, float dt, int smoothing) {
  const LapDataFrameAtEnd frame{car};
  UpdateView(car, dt, smoothing);
  if (car.isRemote && !car.remote.placed) return;
  const bool local = !car.isRemote;
  if (local && g_layoutState.circleCount > 0 && SessionExists()) CheckRestrictedAreas(car);
  FollowPath(car, smoothing);
  // The route's lines need no path: a lot without one is timed by them too.
  if (local && LayoutRouteCheckpoints()) CheckRouteCheckpoint(car);
}

// Without a track path (the bench's and tests' flat ground) the ground counts as node 0.
int CarPathNodeIndex(const Car& car) {
  if (!car.pathFollower || !car.pathFollower->path) return 0;
  return car.pathFollower->currentNode;
}

void LayRubber(Car& car, PathNode& node) {
  const float u = node.Across(car.position.x, car.position.y);
  const float w = car.halfWidth;
  if (!(u >= node.driveLeft - 2.0f * w && u <= node.driveRight + 2.0f * w)) return;
  float load[2] = {0.0f, 0.0f}, slide[2] = {0.0f, 0.0f};
  const float weight = car.mass * 9.81f * 0.25f;
  if (!(weight > 0.0f)) return;
  for (const Wheel& wh : car.wheels) {
    const int side = wh.sideSign == 1.0f ? 1 : 0;
    const float b = wh.normalForce * 0.25f / weight;
    load[side] += b;
    if (wh.patchLength > 0.0f) slide[side] += b * std::fmin(wh.skidSlip, wh.patchLength) / wh.patchLength;
  }
  for (int s = 0; s < 2; ++s) {
    load[s] = Clamp(load[s], 0.0f, 1.0f);
    slide[s] = Clamp(slide[s], 0.0f, 1.0f);
    slide[s] *= slide[s];
  }
  const float a = Clamp(u + (load[1] - load[0]) * w, node.outerLeft, node.outerRight);
  const float left = Clamp(a - w, node.outerLeft, node.outerRight);
  const float right = Clamp(a + w, node.outerLeft, node.outerRight);
  const float r = Clamp(g_rubberLay, 0.0f, 1.0f);
  RubberPoint* rb = node.rubber;
  rb[0].weight += r * 0.05f * (slide[0] - rb[0].weight);
  rb[2].weight += r * 0.05f * (slide[1] - rb[2].weight);
  rb[1].weight += r * 0.05f * (slide[0] + slide[1] - rb[1].weight);
  rb[1].across += r * 0.05f * (a - rb[1].across);
  // A band widens quickly and narrows slowly.
  rb[0].across += r * (left < rb[0].across ? 0.1f : 0.025f) * (left - rb[0].across);
  rb[2].across += r * (right > rb[2].across ? 0.1f : 0.025f) * (right - rb[2].across);
  node.FitToGround(nullptr);
  // The rubber of the lapped path is kept in the rubber file at the next driver reset.
  if (g_trackWorld && g_trackWorld->lappedPath && car.pathFollower && car.pathFollower->path == g_trackWorld->lappedPath)
    g_trackWorld->rubberChanged = 1;
}

float GetPathHeading(const PathNode& node, float x) {
  constexpr float kQuarter = 0.78539816f;
  const float a = DAtan2(-node.dir[0], node.dir[1]);
  const float roadL = node.driveLeft, roadR = node.driveRight;
  const float outL = node.outerLeft, outR = node.outerRight;
  if (x < roadL) {
    const float span = outL - roadL;
    return a - (span < 0.0f ? (x - roadL) / span + 1.0f : 1.0f) * kQuarter;
  }
  if (x < 0.0f) return roadL < 0.0f ? a - x / roadL * kQuarter : a;
  if (x < roadR) return roadR > 0.0f ? a + x / roadR * kQuarter : a;
  const float span = outR - roadR;
  return a + (span > 0.0f ? (x - roadR) / span + 1.0f : 1.0f) * kQuarter;
}

void RespawnAtPathNode(Car& car, const PathNode& node) {
  const float m = car.halfWidth;
  float P = node.Across(car.position.x, car.position.y);
  if (!IsOnResetSurface(car)) {
    if (!std::isfinite(P) || P < node.outerLeft + m || P > node.outerRight - m)
      P = Clamp(std::isfinite(P) ? P : 0.0f, node.driveLeft + m, node.driveRight - m);
  }
  SetPosition(car, node.position.x + RoundEven(P * node.dir[1] * 65536.0f),
              node.position.y - RoundEven(P * node.dir[0] * 65536.0f), node.position.z);
  ResetCarState(car, GetPathHeading(node, P), 1, 0);
  StartEngine(car.engine);
}

void SendCarNotice(Car& car, int value) {
  RaceEntry* e = FindRaceEntry(car);
  if (!e) return;
  const uint8_t m[4] = {17, 9, e->driver.entrantId, uint8_t(value)};
  QueueGameMessage(m, 4);
  FlushGameMessages(0);
}

namespace {

// Game message 80: a car put back upright at the place its request names.
constexpr uint8_t kMsgCarReset = 80;

int32_t Le32At(const uint8_t* p) { return int32_t(GetLe32(p)); }

// The node halfway between the path node and the next, or false for an index outside the path.
bool MidNode(const PathFollower* f, int32_t index, PathNode* mid) {
  if (!f || !f->path || index < 0 || index >= f->path->nodeCount) return false;
  mid->Interpolate(f->path->nodes[index], f->path->nodes[f->NextIndex(index)], 0.5f, false);
  return true;
}

float Distance2D(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  const float dx = float(int64_t(ax) - bx) * kFixed, dy = float(int64_t(ay) - by) * kFixed;
  return std::sqrt(dx * dx + dy * dy);
}

void HandleCarReset(const uint8_t* m, int length, int) {
  RaceState* rs = g_raceState;
  if (length != 24 || !rs) return;
  RaceEntry* e = rs->FindById(m[1]);
  if (!e || !e->car) return;
  if (g_netSession.multiplayer && !(g_netSession.hostOptions & 0x80)) return;
  Car& car = *e->car;
  const int32_t index = Le32At(m + 4);
  const float offset = GetLeFloat(m + 8);
  SetPosition(car, Le32At(m + 12), Le32At(m + 16), Le32At(m + 20));
  PathFollower* f = car.pathFollower;
  int32_t node = index;
  if (f && f->path && (f->currentNode < 0 || std::abs(f->currentNode - index) > 1)) {
    const int found = f->FindPosition(car.position, false);
    if (found >= 0) node = found;
  }
  float heading = DAtan2(-car.rotation.m[1], car.rotation.m[4]);
  PathNode mid;
  if (MidNode(f, node, &mid)) heading = GetPathHeading(mid, offset);
  RepairCar(car, 0, true);
  ResetCarState(car, heading, 1, m[3]);
  if (g_gameSession) {
    SettleOnGround(car, car.position.z);
    AddPhysicsObject(&g_gameSession->physicsObjects, &car);
  }
  car.recentlyReset = 1;
  StartEngine(car.engine);
  if (IsZiZuvOpen()) SendZiZuvCarReset(*e);
}

}  // namespace

int TestResetSafety(const Car& car, uint8_t* record, const RaceEntry* own) {
  PathNode mid;
  if (!MidNode(car.pathFollower, Le32At(record + 4), &mid)) return 4;
  const float w = car.halfWidth;
  const float offset = GetLeFloat(record + 8);
  if (record[2] || offset < mid.driveLeft + w || offset > mid.driveRight - w) {
    const float lo = mid.outerLeft + w, hi = mid.outerRight - w;
    const float across = lo > hi ? 0.5f * (mid.outerLeft + mid.outerRight) : Clamp(offset, lo, hi);
    record[3] = 1;
    PutLeFloat(record + 8, across);
    PutLe32(record + 12, uint32_t(mid.position.x + RoundEven(across * mid.dir[1] * 65536.0f)));
    PutLe32(record + 16, uint32_t(mid.position.y - RoundEven(across * mid.dir[0] * 65536.0f)));
    PutLe32(record + 20, uint32_t(mid.position.z));
  }
  const int32_t x = Le32At(record + 12), y = Le32At(record + 16);
  int result = 0;
  const RaceState* rs = g_raceState;
  for (int i = 0; rs && i < rs->entrantCount; ++i) {
    const RaceEntry& e = rs->entrants[i];
    if (&e == own || !e.car || e.car == &car) continue;
    const Car& other = *e.car;
    const float d = Distance2D(other.position.x, other.position.y, x, y);
    float v = 0.0f;
    if (d > 0.1f) {
      const float tx = float(int64_t(x) - other.position.x) * kFixed / d;
      const float ty = float(int64_t(y) - other.position.y) * kFixed / d;
      v = other.velocity.x * tx + other.velocity.y * ty;
    }
    const float reach = car.radius + other.radius;
    if (d < reach + std::max(0.0f, 4.0f * v))
      result = 1;
    else if (other.recentlyReset &&
             Distance2D(other.lastResetPosition[0], other.lastResetPosition[1], x, y) < reach + 1.0f)
      result = 2;
  }
  return result;
}

constexpr float kBikeResetInside = 1.0f;  // metres inside the drive limits

void RequestCarReset(Car& car, int interactive) {
  CarProgress& p = car.progress;
  if (car.drive.held || !(car.speed < 2.0f)) return;
  if (car.raceClock - p.lastResetRequest < 200) return;
  p.lastResetRequest = car.raceClock;
  RaceEntry* e = FindRaceEntry(car);
  if (!e || !car.pathFollower || car.pathFollower->currentNode < 0) return;
  if (interactive && g_netSession.multiplayer && !(g_netSession.hostOptions & 0x80)) {
    AddInfoMessage(TranslateMessageText("Car reset is not allowed on this host"));
    return;
  }
  uint8_t m[24] = {kMsgCarReset, e->driver.entrantId, uint8_t(IsOnResetSurface(car)), 0};
  PutLe32(m + 4, uint32_t(car.pathFollower->currentNode));
  PutLeFloat(m + 8, p.lateralOffset);
  PutLe32(m + 12, uint32_t(car.position.x));
  PutLe32(m + 16, uint32_t(car.position.y));
  PutLe32(m + 20, uint32_t(car.position.z));
  if (g_netSession.multiplayer) {
    SendCommandToHost(m, 24);
    return;
  }
  // A spot the computer picks instead of where the car lies: placed from the node and the offset. True
  // (and the request moved there) when the reset check takes it.
  const int node = car.pathFollower->currentNode;
  auto placeAt = [&](int at, float offset) {
    uint8_t spot[24];
    std::memcpy(spot, m, sizeof spot);
    spot[2] = 1;
    PutLe32(spot + 4, uint32_t(at));
    PutLeFloat(spot + 8, offset);
    if (TestResetSafety(car, spot, e) != 0) return false;
    std::memcpy(m, spot, sizeof spot);
    return true;
  };
  int safety = 4;
  // A bike the computer rides, down off the road, is put back on the road beside where it lies: put back
  // on the loose ground, its rider's first lean towards the road slid it down again, over and over. Where
  // that spot is taken, it is put back as any car is.
  if (!interactive && car.WheelCount() == 2 && car.pathFollower->path) {
    const PathNode& pn = car.pathFollower->path->nodes[node];
    const float lo = pn.driveLeft + car.halfWidth + kBikeResetInside, hi = pn.driveRight - car.halfWidth - kBikeResetInside;
    if (lo < hi && (p.lateralOffset < lo || p.lateralOffset > hi) && placeAt(node, Clamp(p.lateralOffset, lo, hi)))
      safety = 0;
  }
  if (safety != 0) safety = TestResetSafety(car, m, e);
  // Two cars down side by side each find the other where they would be reset, for ever: one the
  // computer drives is put back a few nodes further on, at its offset, where nothing lies.
  if ((safety == 1 || safety == 2) && !interactive) {
    const int count = car.pathFollower->path ? car.pathFollower->path->nodeCount : 0;
    for (int k = 1; k <= kResetAheadNodes && k < count; ++k) {
      if (placeAt((node + k) % count, GetLeFloat(m + 8))) {
        safety = 0;
        break;
      }
    }
  }
  if (safety == 0)
    QueueGameMessageRecorded(m, 24, 0);
  else if (safety < 4 && interactive)
    ShowResetRefusal(safety);
}

void RegisterCarResetMessage() { SetGameMessageHandler(kMsgCarReset, HandleCarReset); }

void UpdateCarEvents(Car& car) {
  CarProgress& p = car.progress;
  RaceEntry* e = FindRaceEntry(car);
  if (p.message16Counter > 0 && --p.message16Counter == 0 && e) {
    uint8_t m[16] = {69, e->driver.entrantId};
    for (int i = 0; i < 3; ++i) PutLe32(m + 4 + 4 * i, uint32_t(p.message16Values[i]));
    QueueGameMessageRecorded(m, 16, 0);
  }
  if (p.message8Counter > 0 && --p.message8Counter == 0 && e) {
    // All four pit settings: a message with fewer would clear the others on every computer.
    const uint8_t m[8] = {56, e->driver.entrantId, 0, 0, uint8_t(g_fuelStart), uint8_t(g_fuelPit),
                          uint8_t(g_tyreLimit), uint8_t(g_strategy)};
    QueueGameMessageRecorded(m, 8, 0);
  }
  if (p.message4Counter > 0 && --p.message4Counter == 0 && e) {
    const uint8_t m[4] = {81, e->driver.entrantId, p.message4Value, 0};
    QueueGameMessageRecorded(m, 4, 0);
  }

  // The grid check: a car that leaves its place before the green light (an autocross car before its
  // own start, which a late joiner reaches after the green).
  if (!g_trackWorld) return;
  CarTiming& t = car.timing;
  const bool green = g_trackWorld->startLightState == 4;
  const int32_t offset = IntLength2D(int32_t(uint32_t(car.position.x) - uint32_t(t.gridPlace[0])),
                                     int32_t(uint32_t(car.position.y) - uint32_t(t.gridPlace[1])));
  if (LayoutRouteSet()) {
    if ((!green || car.raceClock < t.raceStart) && offset >= 32768 && !t.jumpStartReported)
      ReportLayoutJumpStart(car, e);
    return;
  }
  if (green || !IsRaceSession() || t.jumpStartReported > 1) return;
  if (g_netSession.hostRaceSetup == 0 && offset >= 393216) {
    SendCarNotice(car, 4);
    t.jumpStartReported = 2;
    g_netSession.falseStart = 1;
  } else if (offset >= 32768 && !t.jumpStartReported) {
    if (e) ReportJumpStart(car, e);
    g_netSession.falseStart = 1;
  }
}

namespace {

// Pit messages: 'K' the work of a stop (12 bytes), 'L' its time (8), 'M' a pit-lane event (4). The last
// two are meant for outside programs only.
constexpr uint8_t kMsgPitWork = 75, kMsgPitTime = 76, kMsgPitLane = 77;

void HandlePitMessage(const uint8_t* m, int length, int) {
  const int wanted = m[0] == kMsgPitWork ? 12 : m[0] == kMsgPitTime ? 8 : 4;
  RaceState* rs = g_raceState;
  RaceEntry* e = rs && length == wanted ? rs->FindById(m[1]) : nullptr;
  if (!e) return;
  switch (m[0]) {
    case kMsgPitWork:
      if (e->car) e->car->progress.pitWorkFlags = GetLe32(m + 4);
      SendZiZuvPitStop(*e, m + 8, GetLe32(m + 4));
      return;
    case kMsgPitTime:
      SendZiZuvPitStopTime(*e, int32_t(GetLe32(m + 4)));
      return;
    case kMsgPitLane:
      SendZiZuvPitLane(*e, m[2]);
      return;
    default: return;
  }
}

}  // namespace

void RegisterPitMessages() {
  for (uint8_t type : {kMsgPitWork, kMsgPitTime, kMsgPitLane}) SetGameMessageHandler(type, HandlePitMessage);
}

void SendPitStopTime(Car& car) {
  RaceEntry* e = FindRaceEntry(car);
  if (!e) return;
  uint8_t m[8] = {kMsgPitTime, e->driver.entrantId};
  PutLe32(m + 4, uint32_t(car.progress.pitStopDuration));
  QueueGameMessage(m, 8);
}

void SendPitLaneState(Car& car) {
  RaceEntry* e = FindRaceEntry(car);
  if (!e) return;
  const uint8_t m[4] = {kMsgPitLane, e->driver.entrantId, car.progress.pitLaneState, 0};
  QueueGameMessage(m, 4);
  FlushGameMessages(0);
}

void SendPitStopChanges(Car& car, const uint8_t changes[4]) {
  RaceEntry* e = FindRaceEntry(car);
  if (!e) return;
  uint8_t m[12] = {kMsgPitWork, e->driver.entrantId};
  PutLe32(m + 4, car.progress.pitWorkFlags);
  std::memcpy(m + 8, changes, 4);
  QueueGameMessageRecorded(m, 12, 0);
}

int TakePitTyreChanges(Car& car, uint8_t changes[4]) {
  if (!car.activeSetup) return 0;
  CarSetup applied = *car.activeSetup;
  for (int axle = 0; axle < 2; ++axle) {
    const uint8_t want = car.pendingSetup.axles[axle].tyreType;
    if (want == car.activeSetup->axles[axle].tyreType) continue;
    changes[2 * axle] = changes[2 * axle + 1] = want;
    applied.axles[axle].tyreType = want;
  }
  if (!SetupsDiffer(applied, car.pendingSetup)) return 0;
  car.progress.pitWorkFlags |= 0x10000;
  return 1;
}

}  // namespace kvz
