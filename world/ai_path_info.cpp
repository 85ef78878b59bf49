/*
 * Turns the links stored for one car on one track into a driving line with a speed, brake and
 * throttle at its nodes. Load reads and checks the links, Build spreads them into sideways
 * offsets, sets the points on the ground and has ComputeGeometry derive curvature and slope.
 * Prepare takes braking, downforce and roll figures from the car, and ComputeSpeeds combines them
 * with the geometry: first cornering limits, then a backward pass for braking and, on request, a
 * forward one for throttle. A successful Read clears the object, the car included, so the car has
 * to be set after loading and before Prepare.
 */
#include "world/ai_path_info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/datafile.h"
#include "core/dmath.h"
#include "core/log.h"
#include "ui/message.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"
#include "vehicle/engine.h"
#include "vehicle/wheel.h"
#include "world/world.h"

namespace kvz {

namespace {

constexpr float kG = kGravityAccel;

float Length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Kinds 2..11 (grass, gravel, dirt and the like) count as rough ground.
int IsRoughKind(int kind) { return kind >= 2 && kind <= 11 ? 1 : 0; }

float KindGripFactor(int kind) {
  switch (kind) {
    case 1: case 16: return 0.92f;
    case 14: return 0.96f;
    case 15: return 0.84f;
    default: return 1.0f;
  }
}

// Set-up pressure of an axle in Pa (mean of the two sides).
float SetupPressure(const Car& car, int axle) {
  if (!car.activeSetup) return 200000.0f;
  const SetupAxle& a = car.activeSetup->axles[axle];
  // The factor 500 is the mean of two sides times 1000, from kPa to Pa: 180 and 200 give 190000.
  return (float(a.pressureLeft) + float(a.pressureRight)) * 500.0f;
}

// When generating, only the set-up counts, so the result does not depend on the wheels' present
// state. Otherwise it is the mean over the axle's wheels, where a wheel without positive gauge
// pressure gives its set pressure instead.
float WheelPressure(const Car& car, int axle, bool generate) {
  if (generate) return SetupPressure(car, axle);
  float sum = 0.0f;
  int count = 0;
  for (const Wheel& w : car.wheels)
    if (w.axle == axle) {
      sum += w.gaugePressure > 0.0f ? w.gaugePressure : w.setPressure;
      ++count;
    }
  return count && sum > 0.0f ? sum / float(count) : SetupPressure(car, axle);
}

}  // namespace

float LowerHoldSpeed(const Car& car) {
  return std::max(car.engine.idleSpeed * 1.5f, car.engine.maxPowerSpeed * 0.35f);
}

float HigherHoldSpeed(const Car& car) { return car.engine.maxPowerSpeed * 0.6f; }

// The distance from front axle to centre of mass over the wheelbase is the part of the weight the
// rear carries: 1.3 m of 2.6 m gives 0.5. The clamp keeps both this share and its complement above
// zero, because Prepare divides by each.
float CarRearShare(const Car& car) {
  if (car.wheelbase <= 0.0f) return 0.5f;
  const float f = (car.frontAxleY - car.centreOfMass.y) / car.wheelbase;
  return std::clamp(f, 0.05f, 0.95f);
}

std::string KnowledgeTrackCode(const World& world) { return FormatTrackCode(world); }

std::string MakeKnowledgeFilePath(const std::string& trackCode, const char* carCode) {
  return "data/knw/" + trackCode + "_" + carCode + ".knw";
}

// The path is handed out before loading, so a caller can name the file even when this returns
// false. Without a car code it is empty and nothing is loaded.
bool LoadCarKnowledge(const World& world, const char* carCode, AiPathInfo* info, std::string* path) {
  const std::string file = carCode ? MakeKnowledgeFilePath(KnowledgeTrackCode(world), carCode) : std::string();
  if (path) *path = file;
  return !file.empty() && world.drivenPath && info->Load(file, world.drivenPath->nodeCount);
}

// Dropping the car makes Prepare and ComputeSpeeds return at once until a new one is set. The
// nodes go too, so Build has to run again.
void AiPathInfo::Clear() {
  car = nullptr;
  fullBrakeDecel = rearDownforce = frontDownforce = rearRoll = frontRoll = 0.0f;
  frontBrakeShare = 0.5f;
  std::memset(key, 0, sizeof key);
  keyValue = secondValue = 0;
  fuelPerLap = spareValue = lapTime = tankSize = 0.0f;
  nodeCount = linkCount = 0;
  nodes.reset();
  links.reset();
}

// The cast restores gearing values above 32767, which the file keeps as a signed short: 40000 is
// stored as -25536 and comes back as 40000. MatchesKey compares the same three fields, so the two
// must stay in step.
void AiPathInfo::GetKey(CarSetup* setup) const {
  setup->rearWing = key[0];
  setup->frontWing = key[1];
  setup->finalDrive = uint16_t(keyValue);
}

bool AiPathInfo::MatchesKey(const CarSetup& setup) const {
  return setup.rearWing == key[0] && setup.frontWing == key[1] && setup.finalDrive == uint16_t(keyValue);
}

// Everything is read into locals and checked before Clear runs, so a rejected file leaves the
// object as it was. The reading order has to mirror Save.
bool AiPathInfo::Read(DataFile& f, int version, int pathNodeCount, std::string* why) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (version <= 4) return fail("version too old");
  uint8_t k[4];
  for (uint8_t& b : k) b = uint8_t(f.ReadByte());
  const int16_t kv = int16_t(f.ReadShort()), second = int16_t(f.ReadShort());
  const float fuel = f.ReadFloat(), spare = f.ReadFloat(), lap = f.ReadFloat(), tank = f.ReadFloat();
  const int count = int16_t(f.ReadShort());
  const int links = int16_t(f.ReadShort());
  if (f.Failed()) return fail("file too short");
  if (count != pathNodeCount) return fail("Wrong number of nodes");
  // The room check comes before the allocation, so a bad count cannot ask for more links than the
  // file holds. With zero links a table of one is still made.
  if (links < 0 || !f.HasRoom(links, PathSpline::kStoredSize)) return fail("link count beyond the file");
  auto table = std::make_unique<PathSpline[]>(size_t(std::max(links, 1)));
  for (int i = 0; i < links; ++i) {
    table[i].Read(f);
    const PathSpline& s = table[i];
    // Build uses both node numbers as array indices without a further check, so this is where
    // their range is enforced.
    if (s.startNode < 0 || s.startNode >= count || s.endNode < 0 || s.endNode >= count)
      return fail("link node outside the path");
    if (!std::isfinite(s.endHeading) || !std::isfinite(s.endOffset)) return fail("link value not a number");
  }
  if (f.Failed()) return fail("file too short");
  Clear();
  std::memcpy(key, k, 4);
  keyValue = kv;
  secondValue = second;
  fuelPerLap = fuel;
  spareValue = spare;
  lapTime = lap;
  tankSize = tank;
  nodeCount = count;
  linkCount = links;
  this->links = std::move(table);
  return true;
}

// Each failure goes to the log, but only a wrong node count also raises a message for the user. On
// success the reason handed back is an empty text.
bool AiPathInfo::Load(const std::string& fileName, int pathNodeCount, std::string* why) {
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, fileName, kKnowledgeMagic, &version, kKnowledgeVersion)) {
    const char* reason = f.LastError() ? f.LastError() : "not opened";
    WriteLogFormat("AiPathInfo::Load : %s : %s", fileName.c_str(), reason);
    if (why) *why = reason;
    return false;
  }
  std::string reason;
  const bool ok = Read(f, version, pathNodeCount, &reason);
  f.Close();
  if (!ok && reason == "Wrong number of nodes") AddErrorMessage("Wrong number of nodes");
  if (!ok) WriteLogFormat("AiPathInfo::Load : %s : %s", fileName.c_str(), reason.c_str());
  if (why) *why = reason;
  return ok;
}

// Only the key values, the totals and the links are stored. Offsets, points and speeds are worked
// out again by Build and ComputeSpeeds.
bool AiPathInfo::Save(const std::string& fileName) const {
  DataFile f;
  if (!f.Create(nullptr, fileName, kKnowledgeMagic, kKnowledgeVersion)) return false;
  for (uint8_t b : key) f.WriteByte(b);
  f.WriteShort(keyValue);
  f.WriteShort(secondValue);
  f.WriteFloat(fuelPerLap);
  f.WriteFloat(spareValue);
  f.WriteFloat(lapTime);
  f.WriteFloat(tankSize);
  f.WriteShort(nodeCount);
  f.WriteShort(linkCount);
  for (int i = 0; i < linkCount; ++i) links[i].Write(f);
  return f.Close();
}

// Needs a path with exactly the node count that was loaded. A false result from the limit check
// below comes after the node table has been replaced and partly filled, so the nodes must not be
// used then.
bool AiPathInfo::Build(const TrackPath& path, float halfWidth) {
  if (!path.nodes || path.nodeCount != nodeCount || nodeCount <= 0) return false;
  nodes = std::make_unique<AiPathNode[]>(size_t(nodeCount));
  const int n = nodeCount;
  // Link starts: direction turned by the stored angle, offset kept inside the drive limits.
  for (int l = 0; l < linkCount; ++l) {
    const PathSpline& s = links[l];
    const PathNode& p = path.nodes[s.startNode];
    AiPathNode& a = nodes[s.startNode];
    const float c = DCos(s.endHeading), sn = DSin(s.endHeading);
    a.direction[0] = p.dir[0] * c - p.dir[1] * sn;
    a.direction[1] = p.dir[0] * sn + p.dir[1] * c;
    a.direction[2] = p.dir[2];
    // The car's half width and 1 m more are kept from each limit: limits of -5 and 5 with a half
    // width of 0.9 allow -3.1 to 3.1. On a road too narrow for that, low exceeds high and low
    // wins, and the limit check further down can then refuse the line.
    const float low = p.driveLeft + halfWidth + 1.0f, high = p.driveRight - halfWidth - 1.0f;
    a.offset = std::max(low, std::min(high, s.endOffset));
  }
  // Link results collect in a separate array and reach the nodes only after the loop, so the loop
  // itself leaves the clamped start offsets alone while later links still need them. Nodes that no
  // link writes keep their present offset.
  std::unique_ptr<float[]> offsets(new float[size_t(n)]);
  for (int i = 0; i < n; ++i) offsets[i] = nodes[i].offset;
  for (int l = 0; l < linkCount; ++l) {
    PathSpline& s = links[l];
    s.Build(path, nodes.get(), s.startNode, s.endNode, nodes[s.startNode].offset, nodes[s.endNode].offset, halfWidth);
    s.GetLateralOffsets(path, offsets.get());
  }
  for (int i = 0; i < n; ++i) nodes[i].offset = offsets[i];
  // Fit the line onto the ground.
  const World* world = g_trackWorld;
  // This margin is 0.1 m smaller than the one used for link starts, so a start clamped exactly to
  // its limit does not fail through rounding.
  const float m = halfWidth + 0.9f;
  for (int i = 0; i < n; ++i) {
    const PathNode& p = path.nodes[i];
    AiPathNode& a = nodes[i];
    if (a.offset < p.driveLeft + m || a.offset > p.driveRight - m) return false;
    // The path direction turned a quarter to the right: direction (0, 1) gives (1, 0). Positive
    // offsets therefore lie to the right.
    const float rx = p.dir[1], ry = -p.dir[0];
    auto at = [&](float across) {
      return FixedVec3{Low32(int64_t(p.position.x) + RoundAway(across * rx * 65536.0f)),
                       Low32(int64_t(p.position.y) + RoundAway(across * ry * 65536.0f)), p.position.z};
    };
    a.point = at(a.offset);
    WorldContact right, left, centre;
    const FixedVec3 down{0, 0, -6 * kFixedOne};
    auto probe = [&](float across, WorldContact& c) {
      FixedVec3 q = at(across);
      q.z = Low32(int64_t(q.z) - 4 * kFixedOne);
      // A contact at fraction 0, right at the start of the probe, counts as a miss.
      return world && world->FindContactAt(q, down, c) && c.fraction != 0;
    };
    if (probe(a.offset + halfWidth, right) && probe(a.offset - halfWidth, left)) {
      a.rightKind = uint8_t(right.SurfaceKind() > 11 ? 0 : right.SurfaceKind());
      a.leftKind = uint8_t(left.SurfaceKind() > 11 ? 0 : left.SurfaceKind());
      // The height is the mean of the ground under both sides, raised by 1/32 unit so that the
      // line lies just above the surface.
      a.point.z = Low32((int64_t(right.position.z) + left.position.z) / 2 + kFixedOne / 32);
      // Until ComputeGeometry runs, normal holds the vector across the car from left to right, not
      // the surface normal. The two fallbacks below must keep that meaning and direction.
      a.normal[0] = float(int64_t(right.position.x) - left.position.x) * kFixedToFloat;
      a.normal[1] = float(int64_t(right.position.y) - left.position.y) * kFixedToFloat;
      a.normal[2] = float(int64_t(right.position.z) - left.position.z) * kFixedToFloat;
    } else if (probe(a.offset, centre)) {
      const int k = centre.SurfaceKind() > 11 ? 0 : centre.SurfaceKind();
      a.leftKind = a.rightKind = uint8_t(k);
      a.point.z = Low32(int64_t(centre.position.z) + kFixedOne / 32);
      // direction x normal
      const float* d = p.dir;
      const float* c = centre.normal;
      a.normal[0] = d[1] * c[2] - d[2] * c[1];
      a.normal[1] = d[2] * c[0] - d[0] * c[2];
      a.normal[2] = d[0] * c[1] - d[1] * c[0];
    } else {
      // With no ground found, the point keeps the path's height and the road is taken as level
      // across.
      a.leftKind = a.rightKind = 0;
      a.normal[0] = rx, a.normal[1] = ry, a.normal[2] = 0.0f;
    }
  }
  // Has to wait until all points are set, since each node's geometry is taken from both
  // neighbours.
  ComputeGeometry(path.IsClosed());
  return true;
}

// Overwrites each node's across vector with the true normal in place. That works because a node
// reads only the points of its neighbours, never their normals. Calling it twice without a new
// Build would take a surface normal for an across vector.
void AiPathInfo::ComputeGeometry(bool closed) {
  const int n = nodeCount;
  if (n < 2 || !nodes) return;
  for (int i = 0; i < n; ++i) {
    // A closed path wraps round, while on an open one the end nodes stand in for their missing
    // neighbour. Their curvature then comes out as 0, and the last node's step is 0.
    const int ip = closed ? (i + n - 1) % n : std::max(i - 1, 0);
    const int in = closed ? (i + 1) % n : std::min(i + 1, n - 1);
    AiPathNode& a = nodes[i];
    const AiPathNode& p = nodes[ip];
    const AiPathNode& q = nodes[in];
    const float fwd[3] = {float(int64_t(q.point.x) - p.point.x) * kFixedToFloat,
                          float(int64_t(q.point.y) - p.point.y) * kFixedToFloat,
                          float(int64_t(q.point.z) - p.point.z) * kFixedToFloat};
    const float* ac = a.normal;
    // Across (to the right) times forward points up: (1, 0, 0) and (0, 1, 0) give (0, 0, 1).
    float nrm[3] = {ac[1] * fwd[2] - ac[2] * fwd[1], ac[2] * fwd[0] - ac[0] * fwd[2], ac[0] * fwd[1] - ac[1] * fwd[0]};
    const float nl = Length3(nrm);
    if (nl > 1e-6f) {
      for (float& v : nrm) v /= nl;
    } else {
      nrm[0] = nrm[1] = 0.0f, nrm[2] = 1.0f;
    }
    const float K = std::sqrt(fwd[0] * fwd[0] + fwd[1] * fwd[1]);
    if (K > 1e-6f) {
      a.direction[0] = fwd[0] / K, a.direction[1] = fwd[1] / K;
    }
    a.direction[2] = 0.0f;
    std::memcpy(a.normal, nrm, sizeof nrm);
    const float* d = a.direction;
    // The part of the normal that leans to the left, so it is positive where the right side of the
    // road is higher. Slope below is positive uphill, where the normal leans back against the
    // direction.
    a.camber = nrm[1] * d[0] - nrm[0] * d[1];
    a.slope = -(nrm[0] * d[0] + nrm[1] * d[1] + nrm[2] * d[2]);
    const float sx = float(int64_t(q.point.x) - a.point.x) * kFixedToFloat;
    const float sy = float(int64_t(q.point.y) - a.point.y) * kFixedToFloat;
    a.step = std::sqrt(sx * sx + sy * sy);
    const float K2 = K > 1e-6f ? K * K : 1.0f;
    // From the offset e between the node and the chord through its neighbours, 8e/K² is 1/radius,
    // positive for a left turn. A chord of 20 m and an offset of 0.5 m give 8 * 0.5 / 400 = 0.01,
    // a radius of 100 m. The formula assumes that the node lies near the middle of the chord.
    a.curvature = 8.0f * (d[1] * -sx - d[0] * -sy) / K2;
    // In a turn the outer side counts, as it carries more load: the right one in a left turn.
    a.kind = a.curvature > 0.0f ? a.rightKind : a.leftKind;
    a.rough = uint8_t(IsRoughKind(a.kind));
    a.rollingValue = 0.0f;
    a.camberFactor = 1.0f;
    // Equal signs mean that the road leans into the turn and helps: a camber of 0.05 gives 1.05
    // there and 0.95 in a turn the other way.
    if (a.curvature * a.camber > 1e-6f) a.camberFactor = 1.0f + std::fabs(a.camber);
    else if (a.curvature * a.camber < -1e-6f) a.camberFactor = 1.0f - std::fabs(a.camber);
    // The same chord rule in height: positive in a dip, negative on a crest. Times v² it is the
    // acceleration added to gravity. Neighbours 0.05 m higher over a 20 m chord give 0.001, or 0.9
    // m/s² at 30 m/s.
    a.verticalTerm = ((float(q.point.z) + float(p.point.z)) * 0.5f - float(a.point.z)) / 65536.0f * 8.0f / K2;
  }
}

float AiPathInfo::RearShare() const { return car ? CarRearShare(*car) : 0.5f; }

// Spinning up the wheels takes force as if the car were heavier by inertia / radius²: an inertia
// of 1 at 0.3 m adds about 11 kg per wheel. The result is above zero even without a car, as
// callers divide by it.
float AiPathInfo::EffectiveMass() const {
  if (!car) return 1.0f;
  float m = car->mass > 0.0f ? car->mass : 1000.0f;
  for (const Wheel& w : car->wheels) {
    const float r = car->axles[w.axle & 1].tyreRadius;
    if (r > 0.01f) m += w.spinInertia / (r * r);
  }
  return m;
}

// Must run after the car is set and before ComputeSpeeds, which divides by fullBrakeDecel, a value
// that Clear leaves at 0. Axle 0 is the rear and axle 1 the front.
void AiPathInfo::Prepare() {
  if (!car) return;
  tankSize = car->tankCapacity;
  const float m = EffectiveMass();
  float t = 0.0f, axle[2] = {};
  for (int a = 0; a < 2; ++a) {
    const float r = car->axles[a].tyreRadius;
    if (r > 0.01f) axle[a] = car->axleState[a].brakeTorque / r;
    t += axle[a];
  }
  frontBrakeShare = t > 0.0f ? axle[1] / t : 0.5f;
  // Each wheel brakes with its axle's torque: a car has two on an axle, a bike one.
  fullBrakeDecel = t * (car->WheelCount() == 2 ? 1.0f : 2.0f) / m;
  if (fullBrakeDecel < 1.0f) fullBrakeDecel = 1.0f;
  float rear = 0.0f, front = 0.0f;
  GetDownforceSplit(*car, &rear, &front);
  const float f = RearShare(), mass = car->mass > 0.0f ? car->mass : 1000.0f;
  // Dividing by the mass resting on each axle turns downforce into an acceleration per v², which
  // the grip formulas can add straight to gravity.
  rearDownforce = rear / (f * mass);
  frontDownforce = front / ((1.0f - f) * mass);
  if (car->activeSetup) GetAxleRollStiffness(*car, &rearRoll, &frontRoll);
  // Braking and traction divide by the sum of the two stiffnesses. Without usable values both
  // become 1, an even split.
  if (rearRoll + frontRoll <= 0.0f) rearRoll = frontRoll = 1.0f;
}

// The axle with less grip sets the limit. The floor of 1 keeps the result positive over a sharp
// crest, where gravity plus the vertical term can fall below zero: a term of -0.005 at 60 m/s
// takes away 18 m/s².
float CorneringAccel(const AiPathNode& n, float a, float v2, float rear, float front) {
  const float vf = std::max(1.0f, (kG + v2 * (n.verticalTerm + front)) * n.frontGrip);
  const float vr = std::max(1.0f, (kG + v2 * (n.verticalTerm + rear)) * n.rearGrip);
  return a * n.camberFactor * std::min(vf, vr);
}

float AxleGripAccel(const AiPathNode& n, float a, float v2, float rear) {
  return a * n.camberFactor * std::max(1.0f, (kG + v2 * (n.verticalTerm + rear)) * n.rearGrip);
}

// x is the load that braking moves forward, written as an acceleration: the front gains it and the
// rear loses it.
float BrakeGrip(const AiPathNode& n, float a, float v2, float rear, float front, float x) {
  const float vf = std::max(1.0f, (kG + x + v2 * (n.verticalTerm + front)) * n.frontGrip);
  const float vr = std::max(1.0f, (kG - x + v2 * (n.verticalTerm + rear)) * n.rearGrip);
  return a * n.camberFactor * std::min(vf, vr);
}

namespace {

// Height of the centre of mass above the ground, metres.
float CogHeight(const Car& car) {
  const float h = car.centreOfMass.z - car.lowestPoint;
  return std::clamp(h, 0.15f, 1.2f);
}

// What braking and driving share at a node: the sideways demand c, the load moved across h (0..1), the
// surface ratio l, and the car's centre-of-mass height and wheelbase.
struct Transfer {
  float c, h, l, cog, wb;
};

Transfer LateralTransfer(const Car& car, const AiPathNode& n, float v2) {
  Transfer t;
  t.c = std::fabs(n.curvature) * v2;
  const float hw = car.halfWidth > 0.1f ? car.halfWidth : 0.8f;
  t.cog = CogHeight(car);
  // The share of load moved from the inner to the outer wheels, where 1 means that the inner ones
  // carry nothing. A demand of 9 m/s² with the centre 0.5 m high and a half width of 0.9 m gives
  // about 0.51.
  t.h = std::min(t.c * t.cog / (hw * kG), 1.0f);
  // On smooth ground this cancels the 0.95 that ComputeSpeeds puts into the grip and sets 1.15 in
  // its place.
  t.l = n.rough ? 1.0f : 1.15f / 0.95f;
  t.wb = car.wheelbase > 0.5f ? car.wheelbase : 2.5f;
  return t;
}

}  // namespace

float AiPathInfo::BiasedBrakeGrip(const AiPathNode& n, float factor, float v2, float x) const {
  // The brakes share the force in a fixed ratio: the axle that locks first sets the limit, not the
  // two together. Downforce that loads one axle more than the other does not brake the car harder.
  const float sr = RearShare(), sf = 1.0f - sr;
  const float vf = std::max(1.0f, (kG + x + v2 * (n.verticalTerm + frontDownforce)) * n.frontGrip);
  const float vr = std::max(1.0f, (kG - x + v2 * (n.verticalTerm + rearDownforce)) * n.rearGrip);
  const float bf = std::clamp(frontBrakeShare, 0.01f, 0.99f), br = 1.0f - bf;
  // The deceleration at which each axle would lock, of which the smaller counts. With 10 m/s² of
  // grip at both ends, even weight and 0.65 of the braking in front, the front locks at 7.7 and
  // the rear at 14.3, so 7.7 is the limit. The clamp on the share keeps both divisions finite.
  const float limit = std::min(vf * sf / bf, vr * sr / br);
  return std::min(factor * n.camberFactor * limit, BrakeGrip(n, factor, v2, rearDownforce, frontDownforce, x));
}

// Finds what is left for braking after cornering has taken its part of the grip: with a grip of 10
// and a sideways demand of 6, the root leaves 8. Braking shifts load and so changes the grip,
// hence the five rounds, each starting from the last result. If cornering uses all the grip the
// answer is 0, which also keeps the root from going negative.
float AiPathInfo::BrakeDecel(const AiPathNode& n, float factor, float v2) const {
  if (!car) return 0.0f;
  const Transfer t = LateralTransfer(*car, n, v2);
  const float c = t.c, h = t.h, l = t.l, cog = t.cog, wb = t.wb;
  float r = BiasedBrakeGrip(n, factor, v2, 0.0f);
  if (r <= c) return 0.0f;
  const float A = (1.0f - 2.0f * frontRoll / (rearRoll + frontRoll) * h) * l;
  r = A * r * std::sqrt(1.0f - (c / r) * (c / r));
  for (int i = 0; i < 5; ++i) {
    // Load moves only by what the brakes can really deliver, even where the tyres would hold more.
    const float x = cog * std::min(r, fullBrakeDecel) / wb;
    const float H = BiasedBrakeGrip(n, factor, v2, x);
    if (H <= c) return 0.0f;
    r = A * H * std::sqrt(1.0f - (c / H) * (c / H));
  }
  return std::min(r, fullBrakeDecel * factor);
}

// The counterpart of BrakeDecel for driving: load now moves to the rear, and only the driven
// axle's share of the grip pushes the car. With drivenAxles neither 1 nor 2, the weaker axle's
// grip counts for the whole car.
float AiPathInfo::TractionAccel(const AiPathNode& n, float factor, float v2, float sr, float sf,
                                float powerLimit) const {
  if (!car) return 0.0f;
  const Transfer t = LateralTransfer(*car, n, v2);
  const float c = t.c, h = t.h, l = t.l, cog = t.cog, wb = t.wb;
  const int drive = car->drivenAxles;
  float l2 = 0.0f;
  float o = 1.0f;
  int driven = -1;
  if (drive == 1) driven = 0, o = 2.0f * rearRoll / (rearRoll + frontRoll);
  else if (drive == 2) driven = 1, o = 2.0f * frontRoll / (rearRoll + frontRoll);
  if (driven >= 0 && car->activeSetup && car->activeSetup->axles[driven].diffType == 3)
    l2 = float(car->activeSetup->axles[driven].diffLockPower) * 0.01f;
  auto grip = [&](float x) {
    const float vr = std::max(1.0f, (kG + x + v2 * (n.verticalTerm + rearDownforce)) * n.rearGrip);
    const float vf = std::max(1.0f, (kG - x + v2 * (n.verticalTerm + frontDownforce)) * n.frontGrip);
    float share = 1.0f, v = std::min(vr, vf);
    if (driven == 0) v = vr, share = vr * sr / (vr * sr + vf * sf);
    else if (driven == 1) v = vf, share = vf * sf / (vf * sf + vr * sr);
    return std::pair<float, float>(factor * n.camberFactor * v, share);
  };
  auto solve = [&](float x) {
    auto [m, s] = grip(x);
    if (m <= c) return 0.0f;
    const float u = m * std::sqrt(1.0f - (c / m) * (c / m)) * s * l;
    float result = (1.0f - o * h) * u;
    // A locking differential wins back part of what the unloaded inner wheel loses, but never more
    // than u, the value without that loss. With u = 4 and 2.4 left, a lock of 50 percent gives 2.4
    // + 0.6 = 3.0.
    if (l2 > 0.0f) result = std::min(result + result * l2 * 0.5f, u);
    return result;
  };
  float result = solve(0.0f);
  // Repeats with the load moved by the last result, capped by the engine's power, since force that
  // is not delivered moves no load.
  for (int i = 0; i < 5; ++i) result = solve(cog * std::min(result, powerLimit) / wb);
  return std::min(result, powerLimit);
}

float AiPathInfo::ResistanceDecel(bool, const AiPathNode&, float, float) const {
  // The tyre model keeps no cornering-drag table: the curve's drag is left to the feedback of the
  // speed control.
  return 0.0f;
}

// Needs the geometry from Build and the figures from Prepare. An exitNode of 0 or more marks a
// line that ends on exitLine at that node and obeys the speed zone. Without generate the pass for
// throttle is left out, so throttle stays 0 and speeds are not held down to what the engine can
// reach.
void AiPathInfo::ComputeSpeeds(bool generate, float factor, int exitNode, bool closed, const AiPathInfo* exitLine) {
  if (!car || !nodes || nodeCount <= 0) return;
  const int n = nodeCount;
  float vmax = car->topSpeedEstimate > 1.0f ? car->topSpeedEstimate : 200.0f;
  float pitLimit = 70.6f;
  // One km/h under the lowest limit, turned into m/s: 60 gives 59 * 0.2777778 = 16.4.
  if (exitNode >= 0 && g_trackWorld) pitLimit = (float(g_trackWorld->GetLowestSpeedLimit()) - 1.0f) * 0.2777778f;
  const float sr = RearShare(), sf = 1.0f - sr;
  int lastKind = -1;
  float gripAxle[2] = {1.0f, 1.0f};
  int slowest = 0;
  for (int i = 0; i < n; ++i) {
    AiPathNode& a = nodes[i];
    a.brake = a.throttle = 0;
    // Axle grip depends on the surface kind and not on the node, so it is worked out again only
    // when the kind changes.
    if (a.kind != lastKind) {
      lastKind = a.kind;
      for (int ax = 0; ax < 2; ++ax) {
        const int type = car->activeSetup ? car->activeSetup->axles[ax].tyreType : car->axles[ax].tyreType;
        // As the tyre step grips: the compound's own grip times the surface table's entry.
        float g = kTyreCompounds[type & 7].grip * GripFactor(type, a.kind) * KindGripFactor(a.kind);
        // The pressure term is 1 at 260 kPa absolute; the car and its set-up keep gauge pressures.
        g *= 960000.06f / (WheelPressure(*car, ax, generate) + kAtmosphere + 700000.0f);
        if (!a.rough) g *= 0.95f;
        gripAxle[ax] = g;
      }
    }
    a.rearGrip = gripAxle[0];
    a.frontGrip = gripAxle[1];
    const float A0 = CorneringAccel(a, factor, 0.0f, 0.0f, 0.0f);
    const float k = std::fabs(a.curvature);
    // Bends gentle enough for top speed even without downforce end here. With 10 m/s² and 80 m/s
    // that is a radius of 640 m or more. It also catches a curvature of 0, by which the other
    // branch would divide.
    if (k <= A0 / (vmax * vmax)) {
      a.speed = vmax;
    } else {
      float v2 = A0 / k;
      bool top = false;
      for (int it = 0; it < 8; ++it) {
        // Downforce grows with v² and in turn allows a higher v², so the value is approached in
        // rounds. With strong downforce it may keep growing, and reaching top speed ends the
        // search.
        v2 = CorneringAccel(a, factor, v2, rearDownforce, frontDownforce) / k;
        if (v2 >= vmax * vmax) {
          top = true;
          break;
        }
      }
      a.speed = top ? vmax : std::sqrt(v2);
    }
    if (a.speed < nodes[slowest].speed) slowest = i;
  }
  if (exitNode >= 0 && g_trackWorld) {
    for (int i = 0; i < n; ++i)
      if (g_trackWorld->InSpeedZone(nodes[i].point.x, nodes[i].point.y)) {
        nodes[i].speed = std::min(nodes[i].speed, pitLimit);
        // The node before is capped too, so that the car is already down to the limit when it
        // enters the zone.
        if (i > 0) nodes[i - 1].speed = std::min(nodes[i - 1].speed, pitLimit);
      }
  }
  if (!closed) {
    if (exitNode >= 0 && exitLine && exitLine->nodes && exitNode < exitLine->nodeCount)
      nodes[n - 1].speed = exitLine->nodes[exitNode].speed;
    else
      nodes[n - 1].speed = 1.0f;
    if (exitNode < 0) nodes[0].speed = 1.0f;
  }
  const float m = EffectiveMass();
  const float drag = car->aeroTotals[0];
  const float hold = HigherHoldSpeed(*car);
  const float dtf = car->drivetrainEfficiency > 0.01f ? car->drivetrainEfficiency : 1.0f;
  // Friction torque times speed is the power the engine takes with the throttle closed. Divided by
  // speed and mass below, it is the deceleration that needs no brakes.
  const float E = std::fabs(GetEngineFriction(car->engine, hold) * hold / dtf);
  const float rollDrag = 0.015f;
  // The deceleration from slope, air and rolling, the last weighted by each axle's share of the
  // weight. Downhill the sum can be negative.
  auto resistance = [&](const AiPathNode& a, float v) {
    const float v2 = v * v;
    const float rr = std::max(0.0f, (rearDownforce + a.verticalTerm) * v2 + kG);
    const float fr = std::max(0.0f, (frontDownforce + a.verticalTerm) * v2 + kG);
    const float roll = (rollDrag + a.rollingValue) * fr * sf + (rollDrag + a.rollingValue) * rr * sr;
    return a.slope * kG + v2 * drag / m + ResistanceDecel(generate, a, v2, sr) + roll;
  };
  // Backward braking pass; round a closed loop at most two more laps after the first.
  const int start = closed ? slowest : n - 1;
  const int pairs = closed ? n : n - 1;
  int changedAt = -1;
  // Walks backwards because the speed allowed at a node depends on the one after it. A further lap
  // goes on past its first step only if that step still lowers a speed; otherwise the rest is
  // already settled.
  for (int k = 0; k < pairs + (closed ? 2 * n : 0); ++k) {
    if (k >= pairs && changedAt < 0) break;
    if (k >= pairs && (k % n) == 0) changedAt = -1;
    // Adding n before the second remainder keeps the index from going negative: start 3, k 5 and n
    // 10 give 8.
    const int i = ((start - k) % n + n) % n;
    const int b = (i + n - 1) % n;
    if (!closed && i == 0) break;
    AiPathNode& cur = nodes[i];
    AiPathNode& before = nodes[b];
    if (cur.speed >= before.speed) continue;
    const float v = std::max(cur.speed, 0.1f);
    const float B = BrakeDecel(cur, factor, v * v);
    const float dt = before.step / v;
    const float D = resistance(cur, v) * dt;
    // The highest speed at the earlier node from which the car can still get down to v. With v =
    // 20, a step of 10 m, B = 8 and D = 0.25, dt is 0.5 and the result is 24.25.
    const float reachable = dt * B + v + D;
    float share;
    if (before.speed > reachable) {
      before.speed = reachable;
      share = B / fullBrakeDecel;
      changedAt = i;
    } else {
      // The speed difference is small enough for part braking: what engine drag and resistance do
      // not manage is shared out over the time and set against full braking.
      share = std::max(0.0f, before.speed - (E / v / m * dt + v + D)) / std::max(dt, 1e-4f) / fullBrakeDecel;
      share = std::min(share, 1.0f);
    }
    before.brake = uint8_t(std::clamp(RoundAway(share * 255.0f), 0, 255));
  }
  if (!generate) return;
  // Forward throttle pass.
  const int first = closed ? slowest : 0;
  const float peak = car->engine.maxPower > 0.0f ? car->engine.maxPower : 50000.0f;
  for (int k = 0; k < (closed ? n : n - 1); ++k) {
    const int i = (first + k) % n;
    const int nx = (i + 1) % n;
    AiPathNode& cur = nodes[i];
    AiPathNode& after = nodes[nx];
    const float v = std::max(cur.speed, 0.5f);
    // The acceleration that full power gives at this speed: 90 kW at the wheels, 30 m/s and 1000
    // kg give 3 m/s².
    const float Pa = dtf * peak / v / m;
    const float A = TractionAccel(cur, factor, v * v, sr, sf, Pa);
    const float dt = cur.step / v;
    const float D = resistance(cur, v) * dt;
    const float reachable = dt * A + v - D;
    float share;
    if (after.speed > reachable) {
      // The floor keeps the line moving where resistance exceeds the drive, as on a steep climb.
      after.speed = std::max(reachable, 0.5f);
      // Below 1 when the tyres and not the engine set the limit, so the throttle is held back to
      // what they can take.
      share = A / Pa;
    } else {
      share = std::max(0.0f, after.speed - (E / v / m * dt + v + D)) / std::max(dt, 1e-4f) / Pa;
      share = std::min(share, 1.0f);
    }
    if (share > 0.0f) {
      // Throttle replaces any braking left by the backward pass, so no node ends with both.
      cur.brake = 0;
      cur.throttle = uint8_t(std::clamp(RoundAway(share * 255.0f), 0, 255));
    }
  }
}

// Each step is divided by the mean speed of its two ends: 10 m between 20 and 30 m/s takes 0.4 s.
// Steps at almost no speed are left out, as they would make the time endless.
float AiPathInfo::LapTimeOfSpeeds(bool closed) const {
  float t = 0.0f;
  const int n = nodeCount;
  for (int i = 0; i < (closed ? n : n - 1); ++i) {
    const float v = 0.5f * (nodes[i].speed + nodes[(i + 1) % n].speed);
    if (v > 0.01f) t += nodes[i].step / v;
  }
  return t;
}

// Resets out first, so it must not be the same object as a or b. Step, rolling value, surface
// kinds and rough are not blended and keep the defaults of a new node.
void InterpolateAiNode(AiPathNode& out, const AiPathNode& a, const AiPathNode& b, float t, bool curve) {
  out = AiPathNode{};
  auto lerp = [t](float x, float y) { return x + (y - x) * t; };
  out.offset = lerp(a.offset, b.offset);
  out.speed = lerp(a.speed, b.speed);
  out.curvature = lerp(a.curvature, b.curvature);
  out.verticalTerm = lerp(a.verticalTerm, b.verticalTerm);
  out.rearGrip = lerp(a.rearGrip, b.rearGrip);
  out.frontGrip = lerp(a.frontGrip, b.frontGrip);
  out.camber = lerp(a.camber, b.camber);
  out.slope = lerp(a.slope, b.slope);
  out.camberFactor = lerp(a.camberFactor, b.camberFactor);
  out.brake = uint8_t(RoundAway(lerp(float(a.brake), float(b.brake))));
  out.throttle = uint8_t(int(a.throttle) + RoundAway(t * (float(b.throttle) - float(a.throttle))));
  for (int i = 0; i < 3; ++i) {
    out.direction[i] = lerp(a.direction[i], b.direction[i]);
    out.normal[i] = lerp(a.normal[i], b.normal[i]);
  }
  // A blend of two unit vectors is shorter than 1 unless they are equal, so the length is
  // restored. Opposite vectors can cancel out and are then left as they are.
  for (float* v : {out.direction, out.normal}) {
    const float l = Length3(v);
    if (l > 1e-6f)
      for (int i = 0; i < 3; ++i) v[i] /= l;
  }
  out.point.x = Low32(int64_t(a.point.x) + RoundAway(t * float(int64_t(b.point.x) - a.point.x)));
  out.point.y = Low32(int64_t(a.point.y) + RoundAway(t * float(int64_t(b.point.y) - a.point.y)));
  out.point.z = Low32(int64_t(a.point.z) + RoundAway(t * float(int64_t(b.point.z) - a.point.z)));
  if (!curve) return;
  // Only a bend that turns the same way at both ends, with a radius under 2000 m, is rounded.
  // Elsewhere the point stays on the straight chord.
  const bool left = a.curvature > 0.0005f && b.curvature > 0.0005f;
  const bool right = a.curvature < -0.0005f && b.curvature < -0.0005f;
  if (!left && !right) return;
  // The mean of the two radii with their sign: curvatures of 0.01 and 0.02 give 50 + 25 = 75.
  const float R = 0.5f / a.curvature + 0.5f / b.curvature;
  const float cx = float(int64_t(b.point.x) - a.point.x) * kFixedToFloat;
  const float cy = float(int64_t(b.point.y) - a.point.y) * kFixedToFloat;
  const float chord = std::sqrt(cx * cx + cy * cy);
  // A chord as long as the circle's diameter or longer has no usable arc, and the root below would
  // go negative.
  if (chord < 1e-4f || chord * 0.5f >= std::fabs(R)) return;
  const float mx = float(a.point.x) * kFixedToFloat + cx * 0.5f, my = float(a.point.y) * kFixedToFloat + cy * 0.5f;
  const float h = std::sqrt(R * R - chord * chord * 0.25f);
  // Left of the chord for a left turn (R > 0).
  const float sign = R > 0.0f ? 1.0f : -1.0f;
  const float ox = mx + sign * (-cy / chord) * h, oy = my + sign * (cx / chord) * h;
  const float px = float(out.point.x) * kFixedToFloat - ox, py = float(out.point.y) * kFixedToFloat - oy;
  const float pl = std::sqrt(px * px + py * py);
  if (pl < 1e-4f) return;
  // Pushes the point out from the centre onto the circle. With a radius of 100 and a chord of 20,
  // the centre lies 99.5 from the chord, so the middle point moves by 0.5. Height, direction and
  // normal keep their blended values.
  const float s = std::fabs(R) / pl;
  out.point.x = RoundAway((ox + px * s) * 65536.0f);
  out.point.y = RoundAway((oy + py * s) * 65536.0f);
}

}  // namespace kvz
