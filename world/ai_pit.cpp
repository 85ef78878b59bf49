// The AI's knowledge loading, the pit-lane line built from the path's pit chain, the fuel plan, the
// decision to stop and the drive into the pit box and out again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/dmath.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/wheel.h"
#include "world/ai_driver.h"
#include "world/ai_services.h"
#include "world/world.h"

namespace kvz {

namespace {

// Serves both as the deceleration in the pit lane's braking distance and as the sideways
// acceleration that sets its turning radius, in m/s^2.
constexpr float kPitSideAccel = 6.936651f;
// The drop starts from a fixed height, not from the node's own, because the curve nodes of a pit
// line have only x and y when they are dropped.
constexpr int32_t kDropHeight = -20 * kFixedOne;
constexpr int32_t kDropDepth = -80 * kFixedOne;

float M(int32_t v) { return float(v) * kFixedToFloat; }

// A throwaway follower does the search, so the driver's own follower keeps its node. Callers treat
// a negative result as a point that lies on no node.
int FindNodeHolding(TrackPath& path, const FixedVec3& point) {
  PathFollower f;
  f.path = &path;
  return f.FindPosition(point, false);
}

// Drops a pit-line node onto the ground; without ground it takes the values of the node before.
void DropOntoGround(AiPathNode& node, const AiPathNode& before, const AiPathNode* after) {
  WorldContact c;
  const World* w = g_trackWorld;
  if (w && w->FindContactAt({node.point.x, node.point.y, kDropHeight}, {0, 0, kDropDepth}, c)) {
    // Surface kinds above 11 are stored as 0.
    const int k = c.SurfaceKind() > 11 ? 0 : c.SurfaceKind();
    node.leftKind = node.rightKind = uint8_t(k);
    node.point.z = Low32(int64_t(c.position.z) + kFixedOne / 32);
    float cx = 0.0f, cy = 1.0f;
    if (after) {
      cx = M(after->point.x - before.point.x), cy = M(after->point.y - before.point.y);
      const float l = std::sqrt(cx * cx + cy * cy);
      if (l > 1e-4f) cx /= l, cy /= l;
    }
    // Direction (cx, cy, 0) crossed with the ground normal: `normal` holds a vector pointing right
    // across the lane here, not up. For a lane along +y on flat ground it is (1, 0, 0).
    // copyLineNode in BuildPitLine turns the racing line's nodes into the same form.
    node.normal[0] = cy * c.normal[2];
    node.normal[1] = -cx * c.normal[2];
    node.normal[2] = cx * c.normal[1] - cy * c.normal[0];
  } else {
    node.leftKind = before.leftKind, node.rightKind = before.rightKind;
    node.point.z = before.point.z;
    std::memcpy(node.normal, before.normal, sizeof node.normal);
  }
}

// The curve of a pit-line end: from `from` on the racing line to `to` (span nodes), its inner points.
struct EndCurve {
  int start = 0, end = 0, span = 0;
  PathSpline spline;
};

}  // namespace

// Order matters here: the racing line must be loaded and built before the pit line, which is
// joined to its nodes, and its speeds must be worked out before the pit line's, whose last node
// takes its speed from the racing line. A failure leaves both infos empty; a pit line that cannot
// be built only clears hasPitLine, and the car still races.
bool AiDriver::LoadPathInfo() {
  lineInfo.Clear();
  pitInfo.Clear();
  World* w = g_trackWorld;
  TrackPath* line = w ? w->drivenPath : nullptr;
  if (!line || line->nodeCount <= 0) return false;
  loadedConfiguration = w->configuration;
  loadedReversed = w->reversed;
  hasPitLine = 0;
  const std::string file = MakeKnowledgeFilePath(KnowledgeTrackCode(*w), car->shortName);
  if (!lineInfo.Load(file, line->nodeCount)) {
    AddErrorMessage(("Could not load AI path info : " + file).c_str());
    lineInfo.Clear();
    return false;
  }
  const float hw = car->halfWidth > 0.1f ? car->halfWidth : 0.9f;
  if (!lineInfo.Build(*line, hw)) {
    lineInfo.Clear();
    AddErrorMessage("AI path info must be regenerated");
    // Kept aside, never deleted: nothing in the program writes these files again.
    const std::string bad = file + ".bad";
    if (std::rename(file.c_str(), bad.c_str()) != 0) WriteLogFormat("LoadPathInfo : could not set aside %s", file.c_str());
    return false;
  }
  if (line->pitNodeCount > 0) {
    hasPitLine = BuildPitLine(*line, hw) ? 1 : 0;
    if (!hasPitLine) pitInfo.Clear();
  }
  const float s = SkillFactor();
  lineInfo.car = car;
  lineInfo.Prepare();
  lineInfo.ComputeSpeeds(false, s, -1, line->IsClosed(), nullptr);
  if (hasPitLine) {
    pitInfo.car = car;
    pitInfo.Prepare();
    pitInfo.ComputeSpeeds(false, s * 0.8f, pitExitNode, false, &lineInfo);
  }
  // maxLock is in degrees and becomes radians; without a set-up or a lock 0.5 rad is used. The
  // radius below is wheelbase over the sine of the lock: 2.5 m at 30 degrees gives 5 m.
  const float lock = car->activeSetup && car->activeSetup->maxLock ? float(car->activeSetup->maxLock) * (kTwoPi * 0.5f) / 180.0f : 0.5f;
  turningRadius = car->wheelbase / DSin(lock);
  rearOffset = std::fabs(car->centreOfMass.y - car->rearAxleY);
  // One km/h below the lowest limit, in m/s: a limit of 60 gives 59 * 0.2777778 = 16.39.
  pitSpeedLimit = (float(w->GetLowestSpeedLimit()) - 1.0f) * 0.2777778f;
  return true;
}

// Makes one open line out of three parts: a curve from the racing line to the first pit node, the
// pit nodes themselves, and a curve back to the racing line. Pit nodes before the first one
// flagged as the lane's start are ignored. False when there is no such node or when either end of
// the lane finds no node on the track.
bool AiDriver::BuildPitLine(const TrackPath& constPath, float halfWidth) {
  TrackPath& path = const_cast<TrackPath&>(constPath);
  const int n = path.nodeCount;
  int first = -1;
  for (int i = 0; i < path.pitNodeCount; ++i)
    if (path.pitNodes[i].flags & kPitLaneStartFlag) {
      first = i;
      break;
    }
  if (first < 0 || !lineInfo.nodes) return false;
  const int pitCount = path.pitNodeCount - first;
  const PathNode* pits = path.pitNodes.get() + first;
  const int entryHold = FindNodeHolding(path, pits[0].position);
  const int exitHold = FindNodeHolding(path, pits[pitCount - 1].position);
  if (entryHold < 0 || exitHold < 0) return false;
  // The racing line's side offset at each track node, which the clearance test of the curves takes
  // as its reference.
  std::unique_ptr<float[]> reference(new float[size_t(n)]);
  for (int i = 0; i < n; ++i) reference[i] = lineInfo.nodes[i].offset;
  auto segmentLength = [](const PathNode& a, const PathNode& b) {
    return int32_t(FixedDistance2D({a.position.x, a.position.y, 0}, {b.position.x, b.position.y, 0}) * 65536.0f);
  };
  // The curve of k nodes from the racing line into the first pit node, or from the last one out.
  auto build = [&](bool entry, int k, EndCurve& c) {
    c.span = k;
    if (entry) {
      // Adding 2n keeps the remainder positive across the start of the loop: with n = 500,
      // entryHold = 3 and k = 10 the curve starts at node 493.
      c.start = (entryHold - k + 2 * n) % n, c.end = entryHold;
      const AiPathNode& s = lineInfo.nodes[c.start];
      c.spline.BuildFromPoints(path, c.start, c.end, s.point, pits[0].position, s.direction[0], s.direction[1],
                               pits[0].dir[0], pits[0].dir[1], int32_t(s.step * 65536.0f),
                               pitCount > 1 ? segmentLength(pits[0], pits[1]) : kFixedOne);
    } else {
      c.start = (exitHold + 1) % n, c.end = (exitHold + 1 + k) % n;
      const AiPathNode& e = lineInfo.nodes[c.end];
      const PathNode& last = pits[pitCount - 1];
      c.spline.BuildFromPoints(path, c.start, c.end, last.position, e.point, last.dir[0], last.dir[1], e.direction[0],
                               e.direction[1], pitCount > 1 ? segmentLength(pits[pitCount - 2], last) : kFixedOne,
                               int32_t(e.step * 65536.0f));
    }
  };
  // Grows the curve while it stays clear: the last clear one, preferring one that touches no kerb object.
  auto fit = [&](bool entry, EndCurve& out) {
    // The search stops at the first blocked length, so a longer curve that would be clear again is
    // not found. If lengths up to 30 are clear but those from 21 touch something, 20 is taken; if
    // the first one tried, 6, is blocked, the length stays 5.
    int chosen = 5, clean = -1;
    for (int k = 6; k < std::min(n / 2, 80); ++k) {
      EndCurve c;
      build(entry, k, c);
      int touched = 0;
      if (c.spline.IsBlocked(path, reference.get(), touched, halfWidth, lineInfo.nodes[c.start].kind)) break;
      chosen = k;
      if (!touched) clean = k;
    }
    build(entry, clean >= 0 ? clean : chosen, out);
  };
  EndCurve in, out;
  fit(true, in);
  fit(false, out);
  // DriveRace moves the car onto the pit line when its follower reaches pitEntryNode; pitExitNode
  // is where the pit line's last speed is matched to the racing line.
  pitEntryNode = in.start;
  pitExitNode = out.end;
  // Both curves share an end point with the pit nodes, and their other ends are copied line nodes.
  // Spans of 20 and 15 with 40 pit nodes give 1 + 19 + 40 + 14 + 1 = 75 = 20 + 15 + 40; the
  // filling below must keep to this sum.
  const int count = in.span + out.span + pitCount;
  pitInfo.Clear();
  pitInfo.nodeCount = count;
  pitInfo.nodes = std::make_unique<AiPathNode[]>(size_t(count));
  AiPathNode* p = pitInfo.nodes.get();
  int at = 0;
  auto copyLineNode = [&](int node) {
    p[at] = lineInfo.nodes[node];
    const float* d = p[at].direction;
    const float nz[3] = {p[at].normal[0], p[at].normal[1], p[at].normal[2]};
    p[at].normal[0] = d[1] * nz[2] - d[2] * nz[1];
    p[at].normal[1] = d[2] * nz[0] - d[0] * nz[2];
    p[at].normal[2] = d[0] * nz[1] - d[1] * nz[0];
    ++at;
  };
  copyLineNode(in.start);
  for (int k = 1; k < in.span; ++k, ++at) in.spline.PointAt(k, in.span, p[at].point.x, p[at].point.y);
  for (int i = 0; i < pitCount; ++i, ++at) p[at].point = pits[i].position;
  for (int k = 1; k < out.span; ++k, ++at) out.spline.PointAt(k, out.span, p[at].point.x, p[at].point.y);
  copyLineNode(out.end);
  // Runs forwards, after all points are placed: a node without ground copies the one before, which
  // must be finished, and the direction needs the x and y of the one after. The two ends keep the
  // height and surface of the racing line.
  for (int i = 1; i < count - 1; ++i) DropOntoGround(p[i], p[i - 1], &p[i + 1]);
  pitInfo.ComputeGeometry(false);
  return true;
}

// Returns the starting fuel in percent of the tank and tries ever more stints until one stint's
// fuel fits. With 2.5 a lap, 40 laps and a tank of 60, one stint needs about 180 %, too much; two
// stints of 21 planned laps need about 92 %, so the answer is two stints.
int AiPathInfo::PlanFuel(bool flag, int* stints) const {
  const World* w = g_trackWorld;
  const TrackPath* line = w ? w->drivenPath : nullptr;
  if (stints) *stints = 1;
  if (!line || line->nodeCount <= 0) return 0;
  const int code = AiRaceLengthCode();
  if (code == 0) return 50;
  int laps;
  if (flag) {
    laps = line->IsClosed() ? 3 : 1;
  } else if (code > 190) {
    const int hours = code - 190;
    laps = lapTime > 1.0f ? RoundAway(float(hours) * 3600.0f / lapTime - 0.499999f) : 1;
  } else {
    // Codes up to 100 are laps; from 101 to 190 they go up in tens, so 105 means 150 laps. Codes
    // above 190 are hours, 192 being two.
    laps = code <= 100 ? code : code * 10 - 900;
  }
  const bool boxes = w->pitBoxCount > 0;
  // A compulsory stop rules out a single stint, so the search begins at two.
  int i = (!flag && boxes && code > 1 && AiPitStopRequired()) ? 2 : 1;
  const float tank = tankSize > 0.0f ? tankSize : 1.0f;
  for (;; ++i) {
    if (laps < i) return 1;
    // The whole-number division drops part of a lap, so one lap is added to each stint, and 5 % on
    // top.
    const int fuel = RoundAway(fuelPerLap * float(laps / i + 1) * 1.05f * 100.0f / tank + 0.5f);
    if (fuel <= 100) {
      if (stints) *stints = i;
      return fuel;
    }
    // Without boxes nobody can refuel, so more stints are no help: start with a full tank.
    if (!boxes) {
      if (stints) *stints = 1;
      return 100;
    }
  }
}

// Tells whether the car should stop for service and, through `factor`, how much its damage should
// slow it. The factor falls by a quarter for each point of damage, but not below a half: a sum of
// 1 gives 0.75, a failed wheel alone adds 2 and gives 0.5.
bool AiDriver::TyreWearScore(float* factor) const {
  // Damage as a share of where it breaks: a bent wheel (cubed, so that a knock barely counts), shortened
  // links and arms, and the toe knocked beyond the setup's range.
  constexpr float kSetupToe = kPi / 200.0f, kToeBroken = kPi / 8.0f;
  float sum = 0.0f;
  bool service = false;
  for (const Wheel& w : car->wheels) {
    const WheelDef& a = car->axles[w.axle == 1 ? 1 : 0];
    if (w.travelOffset != 0.0f && a.tyreRadius > 0.0f) {
      // An offset of 3 % of the tyre radius counts as 1; half of that, cubed, only as 0.125.
      const float d = std::fabs(w.travelOffset) / (0.03f * a.tyreRadius);
      sum += d * d * d;
    }
    if (a.UpperLinkLength() != 0.0f) sum += std::fabs(w.upperLinkShortening) / (0.333f * a.UpperLinkLength());
    if (a.ArmLength() != 0.0f) sum += std::fabs(w.lowerArmShortening) / (0.333f * a.ArmLength());
    sum += std::max(std::fabs(w.toe) - kSetupToe, 0.0f) / kToeBroken;
    if (w.failed) sum += 2.0f, service = true;
    if (TyreNeedsChange(w, 70)) service = true;
  }
  if (factor) *factor = 1.0f - std::min(sum * 0.25f, 0.5f);
  return service || sum >= 1.0f;
}

// Decides once a lap, at the last checkpoint, and the order of the tests is their priority. A
// drive-through comes first, since it needs no box and is served even on the last lap; the other
// reasons are dropped there. Next come a stop-go, damage or worn tyres, fuel, and last the
// compulsory stop.
void AiDriver::DecidePitStop(int checkpoint) {
  const World* w = g_trackWorld;
  if (mode != kAiRacing || !hasPitLine || pitState != kAiNoStop || !w) return;
  if (checkpoint != w->GetCheckpointCount()) return;
  pitBox = 0;
  // A drive-through penalty is served by passing through; a stop-go by stopping without service.
  if (car->penalty == 1 || car->penalty == 2) {
    pitState = kAiPassThrough;
    return;
  }
  const int lapsDone = AiLapsDone(*car);
  const int raceLaps = AiRaceLaps();
  if (raceLaps > 0 && lapsDone >= raceLaps - 1) return;
  if (w->pitBoxCount <= 0) return;
  if (car->penalty == 3 || car->penalty == 4) {
    pitState = kAiStopOnly;
    return;
  }
  if (TyreWearScore(nullptr)) {
    pitState = kAiService;
    pitLap = uint16_t(lapsDone + 1);
    return;
  }
  float perLap = lineInfo.fuelPerLap;
  // The higher of the planned and the measured use counts, so a thirsty car stops in time.
  if (car->timing.fuelLaps > 0) perLap = std::max(perLap, car->timing.fuelUsed / float(car->timing.fuelLaps));
  const TrackPath* line = w->drivenPath;
  const int here = line ? line->checkpointNode[std::clamp(checkpoint, 0, 3)] : -1;
  const int finish = line ? line->checkpointNode[0] : -1;
  if (line && here >= 0 && finish >= 0 && perLap > 0.0f) {
    const int n = line->nodeCount;
    const float toFinish = float((finish - here + n) % n);
    // In laps: the rest of this one with a tenth in reserve, plus the whole next lap, since the
    // next decision comes only a lap later. With 200 of 1000 nodes to go that is 1.22 laps, so at
    // 2.5 a lap the car stops below 3.05.
    const float needed = toFinish * 1.1f / float(n) + 1.0f;
    if (car->fuel / perLap < needed) {
      pitState = kAiService;
      pitLap = uint16_t(lapsDone + 1);
      return;
    }
  }
  // Laps left are counted from the leader when he is ahead: in a race of 20 with 15 laps done and
  // the leader on 17, three are left and the car stops now.
  if (raceLaps > 0 && AiPitStopRequired() && !AiPitStopMade(*car) &&
      raceLaps - std::max(lapsDone, AiLeaderLaps()) <= 3) {
    pitState = kAiService;
    pitLap = uint16_t(lapsDone + 1);
  }
}

void AiDriver::UpdatePitStop() {
  const TrackPath* line = g_trackWorld ? g_trackWorld->drivenPath : nullptr;
  if (mode == kAiCruising) {
    // Refills the counter that DriveRace runs down while cruising; when it reaches zero the car
    // retires.
    reactionCounter = 100 + NextAiRandom() / 40;
    return;
  }
  if (mode != kAiRacing) return;
  const bool open = line && !line->IsClosed();
  // In phase 2 the run ends a set number of laps after pitLap: three on a closed track, one on an
  // open line.
  const bool qualifyingDone = AiRacePhase() == 2 && AiLapsDone(*car) - pitLap >= (open ? 1 : 3);
  if (!car->finished && !qualifyingDone) return;
  if (open) {
    SetMode(kAiRetiring);
    return;
  }
  SetMode(kAiCruising);
  reactionCounter = 100 + NextAiRandom() / 40;
  PlanEndOfRunStop();
}

// Picks the box of the car's start slot as its final resting place. If the pit line, the slot or
// the box is lacking, pitState is left as it was.
void AiDriver::PlanEndOfRunStop() {
  const World* w = g_trackWorld;
  const int slot = AiStartSlot(*car);
  if (!hasPitLine || !pitInfo.nodes || !w || slot < 0 || slot >= kMaxStartObjects || !w->pitBoxes[slot]) return;
  FixedVec3 at;
  float h = 0.0f;
  w->GetPitBoxPose(&at, &h, slot, nullptr, 0);
  int nearest = 0;
  int64_t best = INT64_MAX;
  for (int i = 0; i < pitInfo.nodeCount; ++i) {
    // The shift by 8 bits keeps the squares of large fixed-point differences within 64 bits.
    const int64_t dx = (int64_t(pitInfo.nodes[i].point.x) - at.x) >> 8;
    const int64_t dy = (int64_t(pitInfo.nodes[i].point.y) - at.y) >> 8;
    if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, nearest = i;
  }
  // The car turns off the lane into its box: the aim points from the lane across to the box.
  const AiPathNode& lane = pitInfo.nodes[nearest];
  // Positive when the box lies to the right of the lane. For a lane along +y and a box 4 m to the
  // right, stopAim becomes (1, 0), straight into the box; within 1 m of the lane the car stops
  // along it instead.
  const float across = M(at.x - lane.point.x) * lane.direction[1] - M(at.y - lane.point.y) * lane.direction[0];
  const float side = across < 0.0f ? -1.0f : 1.0f;
  if (std::fabs(across) < 1.0f) {
    stopAim[0] = lane.direction[0], stopAim[1] = lane.direction[1];
  } else {
    stopAim[0] = lane.direction[1] * side, stopAim[1] = -lane.direction[0] * side;
  }
  stopAim[2] = 0.0f;
  stopPoint[0] = at.x, stopPoint[1] = at.y;
  pitState = kAiEndOfRun;
}

// Sets the aim and side error for DriveRace's steering and overrides its pedals where needed.
// DriveRace sets pitSubState to 1 on entering the pit line; then 1 waits for the turn-in point, 2
// turns towards the box, 3 straightens up, 4 brakes to a stand, 5 waits for the work, 6 plans the
// way out and 7 drives it.
void AiDriver::DrivePitLane(float* lateralError, const float look[2], const AiPathNode& target, float) {
  const float dx = target.direction[0], dy = target.direction[1];
  const float W = (look[0] - M(target.point.x)) * dy - (look[1] - M(target.point.y)) * dx;
  const float v = car->speed;
  // S is the distance needed to brake to 3 m/s and r the radius that can be held at the pit limit.
  // At 16.39 m/s both ways, S is about 18.7 m and r about 38.7 m. Below 3 m/s S is negative.
  const float S = (v + 3.0f) * (v - 3.0f) / (2.0f * kPitSideAccel);
  const float r = pitSpeedLimit * pitSpeedLimit / kPitSideAccel;
  const float fullBrake = std::min(kPitSideAccel / std::max(lineInfo.fullBrakeDecel, 1.0f), 1.0f);
  // Brings the car down to a crawl: above 3 m/s it brakes, between 1 and 3 it scales the throttle
  // by 3 - v, so 2.5 m/s leaves half, and below 1 m/s the throttle is left alone so that the car
  // keeps rolling.
  auto pedalLimit = [&]() {
    if (v > 3.0f) {
      throttleTarget = 0.0f;
      brakeTarget = fullBrake;
    } else if (v > 1.0f) {
      brakeTarget = 0.0f;
      throttleTarget *= std::max(3.0f - v, 0.0f);
    }
  };
  auto followLine = [&]() {
    const float radius = turningRadius > 1.0f ? turningRadius : 5.0f;
    if (std::fabs(W) >= radius) {
      // Straight across toward the line.
      const float s = W > 0.0f ? 1.0f : -1.0f;
      aim[0] = -dy * s, aim[1] = dx * s, aim[2] = 0.0f;
      *lateralError = 0.0f;
      if (v > 1.0f) throttleTarget *= std::max(3.0f - v, 0.0f);
    } else {
      aim[0] = dx, aim[1] = dy, aim[2] = target.direction[2];
      *lateralError = W;
      if (v > 1.0f && std::fabs(W) > 0.1f) {
        // The throttle cut grows from nothing at 0.1 m off the line to full at the turning radius.
        const float b = (std::fabs(W) - 0.1f) / (radius - 0.1f);
        throttleTarget += (throttleTarget * std::max(3.0f - v, 0.0f) - throttleTarget) * b;
      }
    }
  };
  const World* w = g_trackWorld;
  if (pitState == kAiEndOfRun) {
    // The car's rear point comes to rest at the stop point.
    const float fx = car->rotation.m[1], fy = car->rotation.m[4];
    const float rx = M(car->position.x) - rearOffset * fx - M(stopPoint[0]);
    const float ry = M(car->position.y) - rearOffset * fy - M(stopPoint[1]);
    const float e = rx * stopAim[1] - ry * stopAim[0];
    const float radius = turningRadius > 1.0f ? turningRadius : 5.0f;
    // Room needed to swing onto stopAim: half the turning radius when already facing that way, the
    // whole radius at a right angle, twice when facing away.
    const float width = std::max(1.0f - (fx * stopAim[0] + fy * stopAim[1]), 0.5f) * radius;
    if (std::fabs(e) >= S + width) {
      followLine();
      return;
    }
    if (std::fabs(e) < width) {
      aim[0] = stopAim[0], aim[1] = stopAim[1], aim[2] = 0.0f;
      *lateralError = e;
      if (rx * stopAim[0] + ry * stopAim[1] > -rearOffset) SetMode(kAiStopped);
    } else {
      followLine();
    }
    // Slows the car while it turns in, and already during the last stretch along the lane, where
    // it is within braking distance of the turn.
    pedalLimit();
    return;
  }
  if ((pitState != kAiStopOnly && pitState != kAiService) || !w || w->pitBoxCount <= 0 || pitBox >= w->pitBoxCount) {
    followLine();
    return;
  }
  const WorldObject* box = w->pitBoxes[pitBox];
  // Before the lane the box manoeuvres need a box that lies along the line.
  if (AiPitLaneState(*car) == 0) {
    FixedVec3 at;
    float h = 0.0f;
    w->GetPitBoxPose(&at, &h, pitBox, nullptr, 0);
    if (-DSin(h) * dx + DCos(h) * dy < 0.7071f) {
      followLine();
      return;
    }
  }
  const float bx = M(box->x), by = M(box->y);
  const float ddx = look[0] - bx, ddy = look[1] - by;
  const float D = std::sqrt(ddx * ddx + ddy * ddy) - 1.5f;
  auto sideways = [&](float ox, float oy, float ax, float ay) { return (look[0] - ox) * ay - (look[1] - oy) * ax; };
  switch (pitSubState) {
    case 1: {
      if (D >= 2.0f * r) {
        followLine();
        break;
      }
      // The car moves sideways in two equal arcs of radius r. G is half the side distance and
      // sqrt(H) the length along the lane of one arc. With r = 10 and a box 4 m aside, G = 2, H =
      // 36, and the turn begins 12 m before the box. H below zero means the box is too far aside
      // for two such arcs, and the stop is given up.
      const float G = std::fabs(ddx * dy - ddy * dx) / 2.0f;
      const float H = 2.0f * r * G - G * G;
      if (H < 0.0f) {
        pitState = kAiPassThrough;
        followLine();
        break;
      }
      if (2.0f * std::sqrt(H) <= std::fabs(ddx * dx + ddy * dy)) {
        followLine();
        break;
      }
      // The arcs meet halfway to the box, where the car points furthest from the lane; in the
      // example above asin(6 / 10), about 37 degrees.
      turnPoint[0] = (look[0] + bx) * 0.5f, turnPoint[1] = (look[1] + by) * 0.5f;
      float a = DAsin(std::min(std::sqrt(H) / r, 1.0f));
      // Box to the left of the line: turn left.
      if ((bx - look[0]) * dy - (by - look[1]) * dx < 0.0f) a = -a;
      const float c = DCos(-a), s = DSin(-a);
      turnAim[0] = dx * c - dy * s, turnAim[1] = dx * s + dy * c;
      pitSubState = 2;
      aim[0] = turnAim[0], aim[1] = turnAim[1], aim[2] = 0.0f;
      *lateralError = sideways(turnPoint[0], turnPoint[1], turnAim[0], turnAim[1]);
      break;
    }
    case 2:
      if ((look[0] - turnPoint[0]) * turnAim[0] + (look[1] - turnPoint[1]) * turnAim[1] + 1.5f > 0.0f) {
        turnPoint[0] = bx, turnPoint[1] = by, turnAim[0] = dx, turnAim[1] = dy;
        pitSubState = 3;
      }
      aim[0] = turnAim[0], aim[1] = turnAim[1], aim[2] = 0.0f;
      *lateralError = sideways(turnPoint[0], turnPoint[1], turnAim[0], turnAim[1]);
      break;
    case 3:
      if ((look[0] - bx) * turnAim[0] + (look[1] - by) * turnAim[1] + 1.5f > 0.0f) pitSubState = 4;
      aim[0] = turnAim[0], aim[1] = turnAim[1], aim[2] = 0.0f;
      *lateralError = sideways(bx, by, turnAim[0], turnAim[1]);
      break;
    case 4:
    case 5: {
      throttleTarget = 0.0f;
      brakeTarget = std::min(kPitSideAccel / std::max(lineInfo.fullBrakeDecel, 1.0f), 1.0f);
      if (pitSubState == 4) {
        // Only a stop-go with no work under way leaves at once; otherwise stoppedAt starts the
        // wait, which for a stop-go lasts more than 100 race steps.
        if (AiPitStopFlag(*car)) {
          pitSubState = AiPitWorkStage(*car) == 0 && pitState == kAiStopOnly ? 6 : 5;
          stoppedAt = RaceStep();
        }
      } else if ((pitState == kAiStopOnly && RaceStep() - stoppedAt > 100) ||
                 (pitState == kAiService && (AiPitWorkStage(*car) == 0 || AiPitLaneState(*car) == 4))) {
        pitSubState = 6;
      }
      aim[0] = turnAim[0], aim[1] = turnAim[1], aim[2] = 0.0f;
      *lateralError = 0.0f;
      return;
    }
    case 6: {
      float f = 1.0f;
      // Service may have mended the car, so damage, car values and speeds are worked out afresh
      // before it leaves.
      TyreWearScore(&f);
      pitInfo.Prepare();
      pitInfo.ComputeSpeeds(false, f * SkillFactor() * 0.8f, pitExitNode, false, &lineInfo);
      // The same two arcs as on the way in, now from the car's side distance W back to the lane.
      const float G = std::fabs(W) / 2.0f, H = 2.0f * r * G - G * G;
      if (H < 0.0f) {
        pitState = kAiPassThrough;
        followLine();
        break;
      }
      const float sq = std::sqrt(H);
      const float toward = W > 0.0f ? -1.0f : 1.0f;
      turnPoint[0] = look[0] + sq * dx + (std::fabs(W) / 2.0f) * toward * dy;
      turnPoint[1] = look[1] + sq * dy - (std::fabs(W) / 2.0f) * toward * dx;
      float a = DAsin(std::min(sq / r, 1.0f));
      if (W < 0.0f) a = -a;
      const float c = DCos(a), s = DSin(a);
      turnAim[0] = dx * c - dy * s, turnAim[1] = dx * s + dy * c;
      pitSubState = 7;
      aim[0] = turnAim[0], aim[1] = turnAim[1], aim[2] = 0.0f;
      *lateralError = W / 2.0f;
      break;
    }
    case 7:
      if ((look[0] - turnPoint[0]) * turnAim[0] + (look[1] - turnPoint[1]) * turnAim[1] + 1.5f <= 0.0f) {
        aim[0] = turnAim[0], aim[1] = turnAim[1], aim[2] = 0.0f;
        *lateralError = sideways(turnPoint[0], turnPoint[1], turnAim[0], turnAim[1]);
      } else {
        // From 1.5 m before the turning point the car just follows the line out, and the stop
        // counts as done.
        pitState = kAiPassThrough;
        followLine();
      }
      return;
    default:
      followLine();
      return;
  }
  // Slows only on the approach, once the box is within braking distance; the way out in 6 keeps
  // the pedals of the speed control.
  if (pitSubState >= 1 && pitSubState <= 3 && D < S) pedalLimit();
}

}  // namespace kvz
