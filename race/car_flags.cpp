// Blue and yellow flags and the car-condition messages of the cars driven here, with the receiving end of
// the flag, condition and impact messages that every computer executes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/bytes.h"
#include "core/log.h"
#include "race/car_rules.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "vehicle/car.h"
#include "vehicle/car_step.h"
#include "vehicle/repair.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz {

namespace {

// Heights are fixed point with 16 fraction bits, so these limits are -20 and 80 whole units.
// SendCondition stops a car beyond them.
constexpr int32_t kLowestHeight = -20 * 65536, kHighestHeight = 80 * 65536;
constexpr float kFastestCar = 200.0f;  // m/s
constexpr uint32_t kCruiseOption = 0x200;
// A count goes up by one on a check that finds a reason for the flag and down by one on a check
// that does not. The gap between raise and lower keeps the flag from flickering. From the cap of
// 7, blue needs five clear checks (6, 5, 4, 3, 2) before it is lowered.
constexpr int kBlueRaise = 5, kBlueLower = 2, kBlueMost = 7;
constexpr int kYellowRaise = 3, kYellowLower = 1, kYellowMost = 4;

// The car's node on the path it follows, or -1 when it has none.
int CarPathNode(const Car& car, int* count) {
  const PathFollower* f = car.pathFollower;
  // A lost follower still holds an old node, so it counts as having none. The range test keeps the
  // index usable in the modular distance of BlueFlagCandidate.
  if (!f || f->lost || !f->path || f->currentNode < 0 || f->currentNode >= f->path->nodeCount) return -1;
  *count = f->path->nodeCount;
  return f->currentNode;
}

// Both comparisons are strict: a car exactly on a limit counts as outside.
bool InsideOuterLimits(const Car& car) {
  const CarProgress& p = car.progress;
  return p.lateralOffset > p.outerLeft && p.lateralOffset < p.outerRight;
}

bool FastEnough(const Car& car) { return car.speed > car.progress.segmentValue; }

void SendFlag(const RaceEntry& e, int code, int target) {
  const uint8_t m[4] = {kMsgFlag, e.driver.entrantId, uint8_t(code), uint8_t(target)};
  QueueGameMessage(m, sizeof m);
  FlushGameMessages(1);
}

// The nearest car that is about to lap this one (a race) or that is on a flying lap behind it (practice
// and qualifying); -1 when none is close.
int BlueFlagCandidate(const Car& car, int entrantIndex) {
  // Dereferenced without a test, which relies on SendCondition having returned early when there is
  // no race state.
  RaceState& rs = *g_raceState;
  int count = 0;
  const int node = CarPathNode(car, &count);
  if (node < 0) return -1;
  const bool race = IsRaceSession();
  const int reach = race ? 8 : 12;
  // Starting one above the reach lets a car at the full reach still be chosen.
  int best = -1, bestDistance = reach + 1;
  auto consider = [&](int i) {
    const Car* other = rs.entrants[i].car;
    if (!other || other == &car) return;
    int otherCount = 0;
    const int otherNode = CarPathNode(*other, &otherCount);
    // Node numbers can be compared only along one path, and an equal node count is the test used
    // for that.
    if (otherNode < 0 || otherCount != count) return;
    // Nodes by which the other car is behind, across the start of the loop too. With 100 nodes,
    // this car on 3 and the other on 98 give 5. A car two nodes ahead gives 98 and falls out of
    // reach.
    const int d = (node - otherNode + count) % count;
    if (d <= 0 || d > reach || !InsideOuterLimits(*other) || !FastEnough(*other)) return;
    if (d < bestDistance) best = i, bestDistance = d;
  };
  if (race) {
    // The running order is walked from its front and left at this entrant, so only cars placed
    // ahead of it with more laps counted can claim the blue flag.
    for (int k = 0; k < rs.orderLength; ++k) {
      const int i = rs.runningOrder[k];
      if (i == entrantIndex) break;
      const Car* other = rs.entrants[i].car;
      if (other && other->raceLaps > car.raceLaps && !other->finished) consider(i);
    }
  } else if (car.raceLaps == 0) {
    // Outside a race only a car with no lap counted yet gives way, and only to cars that have at
    // least one.
    for (int i = 0; i < rs.entrantCount; ++i)
      if (rs.entrants[i].car && rs.entrants[i].car->raceLaps > 0) consider(i);
  }
  return best;
}

void CheckBlueFlag(Car& car, RaceEntry& e, int entrantIndex) {
  CarRuleState& r = e.rules;
  // Returning here freezes the count: it neither grows nor decays while a vote is on or the car is
  // slow, in a speed zone or outside the limits.
  if (!IsVoteIdle() || r.speedZone || !FastEnough(car) || !InsideOuterLimits(car)) return;
  const int candidate = BlueFlagCandidate(car, entrantIndex);
  if (candidate >= 0) {
    const uint8_t id = g_raceState->entrants[candidate].driver.entrantId;
    if (r.blueCount < kBlueMost) {
      // Equality sends the flag once on the way up. Until the count reaches its cap, a change of
      // candidate is not announced; at the cap a different id is sent at once.
      if (++r.blueCount == kBlueRaise) {
        SendFlag(e, kFlagBlueOn, id);
        r.blueTarget = id;
      }
    } else if (id != r.blueTarget) {
      SendFlag(e, kFlagBlueOn, id);
      r.blueTarget = id;
    }
  } else if (r.blueCount > 0 && --r.blueCount == kBlueLower) {
    SendFlag(e, kFlagBlueOff, r.blueTarget);
  }
}

// Whether the car is a danger to others: across the road, too slow along it, or about to come back onto
// it from outside.
bool CausesYellow(const Car& car) {
  const CarProgress& p = car.progress;
  const float l = p.lateralOffset;
  if (!InsideOuterLimits(car)) {
    // A car standing outside the limits endangers nobody. One still moving there is judged by
    // where it is heading.
    if (car.drive.stopped) return false;
    // Lateral motion along the node's right-hand vector (dir.y, -dir.x).
    const float v = car.velocity.x * p.nodeDir[1] - car.velocity.y * p.nodeDir[0];
    const Vec3& acc = car.drive.smoothedAccel;
    const float a = acc.x * p.nodeDir[1] - acc.y * p.nodeDir[0];
    // Lateral position three seconds ahead at constant acceleration: 3v + 4.5a. With the left
    // limit at -8, a car at -10 moving right at 1 m/s reaches -7 and so counts as coming back.
    const float ahead = l + 3.0f * (v + 1.5f * a);
    const bool back = l <= p.outerLeft ? ahead > p.outerLeft : ahead < p.outerRight;
    if (!back) return false;
  }
  const Mat3& R = car.rotation;
  // Column 1 of the rotation is the car's forward axis, so this is the cosine of its angle to the
  // track direction. Below 0.5 it points more than 60 degrees away. Driving backwards makes the
  // speed along the track negative, which also meets the second test.
  const float facing = R.m[1] * p.nodeDir[0] + R.m[4] * p.nodeDir[1] + R.m[7] * p.nodeDir[2];
  const float along = car.velocity.x * p.nodeDir[0] + car.velocity.y * p.nodeDir[1] + car.velocity.z * p.nodeDir[2];
  return facing < 0.5f || along < p.segmentValue;
}

void CheckYellowFlag(Car& car, RaceEntry& e) {
  CarRuleState& r = e.rules;
  const RaceState& rs = *g_raceState;
  // The clock runs in hundredths, so the slow cars of the first 12 seconds after the start raise
  // no yellow. A startDelay of 10 means checks begin above 2200.
  if (!IsVoteIdle() || r.speedZone || car.raceClock <= (int32_t(rs.startDelay) + 12) * 100) return;
  int count = 0;
  if (CarPathNode(car, &count) < 0) return;
  if (CausesYellow(car)) {
    if (r.yellowCount < kYellowMost && ++r.yellowCount == kYellowRaise) SendFlag(e, kFlagYellowOn, 0);
  } else if (r.yellowCount > 0 && --r.yellowCount == kYellowLower) {
    SendFlag(e, kFlagYellowOff, 0);
  }
}

int WheelDamageSum(const CarCondition& c) {
  int sum = 0;
  // Each wheel has a block of 12 bytes from byte 8 on, and its first four are summed: bytes 8 to
  // 11 for wheel 0, 20 to 23 for wheel 1.
  for (int w = 0; w < kConditionWheels; ++w)
    for (int k = 0; k < 4; ++k) sum += c.bytes[8 + 12 * w + k];
  return sum;
}

// A message that names an entrant with a car, driven from the sending computer (the host may name any).
RaceEntry* SenderEntrant(const uint8_t* m, int length, int expected, int sender) {
  RaceState* rs = g_raceState;
  // The length is tested first, so the id byte is read only from a message of the expected size.
  RaceEntry* e = rs && length == expected ? rs->FindById(m[1]) : nullptr;
  if (!e || !e->car || (sender != 0 && e->driver.connection != sender)) {
    WriteLogFormat("HandleGamePacket : type %d refused (%d bytes, entrant %d, from %d)", int(m[0]), length,
                   length > 1 ? int(m[1]) : -1, sender);
    return nullptr;
  }
  return e;
}

void HandleFlag(const uint8_t* m, int length, int sender) {
  RaceEntry* e = SenderEntrant(m, length, 4, sender);
  if (!e) return;
  const int code = m[2];
  // Bit 7 means raise or lower and the low four bits choose the flags. 0x81 sets flag bit 1 and
  // 0x01 clears it; a code with no flag, or with a bit between, is refused.
  if ((code & 0x70) || (code & 0x0F) == 0) {
    WriteLogFormat("HandleGamePacket : flag code %d refused", code);
    return;
  }
  if (code & 0x80) e->car->flagBits = uint8_t(e->car->flagBits | (code & 0x0F));
  else e->car->flagBits = uint8_t(e->car->flagBits & ~(code & 0x0F));
  if (IsZiZuvOpen()) SendZiZuvCarFlags(*e, code >> 7, code & 0x0F, m[3]);
}

void HandleCondition(const uint8_t* m, int length, int sender) {
  RaceEntry* e = SenderEntrant(m, length, kCarConditionSize, sender);
  if (!e || !e->car->isRemote) return;
  CarCondition c;
  std::memcpy(c.bytes, m, sizeof c.bytes);
  ApplyCarCondition(*e->car, c);
}

void HandleImpact(const uint8_t* m, int length, int sender) {
  RaceEntry* e = SenderEntrant(m, length, 8, sender);
  // The car's own computer has already applied this impact in ApplyCollisionDamage, so a second
  // application would dent it twice.
  if (!e || !e->car->isRemote) return;
  // The contact point index comes from the other computer: it must name a point of this car.
  if (int(m[4]) >= e->car->contactCount) {
    WriteLogFormat("HandleGamePacket : impact on point %d refused", int(m[4]));
    return;
  }
  if (AddImpact(*e->car, m + 4)) ReshapeAfterImpacts(*e->car);
}

// Direction in car coordinates as the impact record packs it: three signed 5-bit fields.
uint16_t PackImpactDirection(const Vec3& d) {
  // 30720 is 15 * 2048, so a component of 1 becomes 15 in the top five bits of 16. The shifts then
  // place y and z below x, leaving bit 0 clear: (1, 0, 0) packs to 0x7800 and (0, 0, 1) to 0x1E.
  const int32_t x = int32_t(d.x * 30720.0f), y = int32_t(d.y * 30720.0f), z = int32_t(d.z * 30720.0f);
  return uint16_t((x & 0xF800) | ((y >> 5) & 0x7C0) | ((z >> 10) & 0x3E));
}

// The strength 0..255 of a new touch of contact point p.
int ImpactStrength(const Car& car, const ContactPoint& p) {
  // Half the deform range is full strength. With a range of 0.4, a depth of 0.1 gives about 127,
  // and against a body of equal mass about 63.
  const float half = 0.5f * car.deformRange;
  if (!(half > 0.0f)) return 0;
  float d = std::clamp(p.depth, 0.0f, half);
  const PhysicsObject* other = p.hitBody;
  if (other && other->mass > 0.0f) d *= other->mass / (car.mass + other->mass);
  // A touch well away from the body point (a spoke cut at a slant) dents less.
  Vec3 body;
  Mat3::Transform(car.rotation, p.bodyPosition, body);
  const Vec3 off = p.contact - body;
  // An offset of up to 12% of the point's distance from the car's origin is tolerated; only the
  // rest reduces the depth.
  const float excess = std::sqrt(Dot(off, off)) - 0.12f * std::sqrt(Dot(p.bodyPosition, p.bodyPosition));
  if (excess > 0.0f) d = std::clamp(d - excess, 0.0f, half);
  return int(d * 255.0f / half);
}

}  // namespace

bool ApplyCollisionDamage(Car& car, const RaceEntry& e) {
  bool kept = false;
  // The point index travels in one byte, so points beyond 255 cannot be reported.
  const int points = std::min(car.contactCount, 256);
  for (int i = 0; i < points; ++i) {
    ContactPoint& p = car.contacts[i];
    if (p.impact != kImpactNew) continue;
    // Marked before the tests below, so a touch too weak to dent is not judged again on the next
    // call.
    p.impact = kImpactJudged;
    if (!(p.approachSpeed > 9.81f * car.impactThreshold)) continue;
    const int strength = ImpactStrength(car, p);
    if (strength <= 0) continue;
    Vec3 local;
    Mat3::TransformTransposed(car.rotation, p.normal, local);
    // Car coordinates make the record independent of how the car happens to be turned on the
    // receiving computer.
    const uint16_t direction = PackImpactDirection(local);
    const uint8_t record[4] = {uint8_t(i), uint8_t(std::min(strength, 255)), uint8_t(direction & 0xFF),
                               uint8_t(direction >> 8)};
    if (!AddImpact(car, record)) continue;
    kept = true;
    if (g_netSession.multiplayer && IsVoteIdle()) {
      const uint8_t m[8] = {kMsgImpact, e.driver.entrantId, 0, 0, record[0], record[1], record[2], record[3]};
      QueueGameMessage(m, sizeof m);
    }
  }
  // Reshaping once after the loop covers all the impacts kept in this call.
  if (kept) ReshapeAfterImpacts(car);
  return kept;
}

void SendCarCondition(Car& car, const RaceEntry& e) {
  CarCondition c;
  FillCarCondition(car, c, e.driver.entrantId);
  QueueGameMessage(c.bytes, sizeof c.bytes);
}

int CarWheelDamageSum(const Car& car) {
  CarCondition c;
  // The id of 0 does not matter, as the sum reads wheel bytes only.
  FillCarCondition(car, c, 0);
  return WheelDamageSum(c);
}

void SendCondition(Car& car, RaceEntry& e) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  if (car.position.z < kLowestHeight || car.position.z > kHighestHeight || car.speed > kFastestCar) {
    StopCar(car);
    return;
  }
  int index = -1;
  rs->FindById(e.driver.entrantId, &index);
  const World* w = g_trackWorld;
  CarRuleState& r = e.rules;
  if (w && w->timingPath && w->timingPath->IsClosed() && !(g_netSession.hostOptions & kCruiseOption)) {
    // Blue and yellow are checked half a period apart, each once in 32 clock ticks.
    const int phase = car.raceClock & 31;
    if (phase == 0) CheckBlueFlag(car, e, index);
    else if (phase == 16) CheckYellowFlag(car, e);
  }
  if (!g_netSession.multiplayer || r.conditionHeld || rs->entrantCount <= 0) return;
  const int mask = r.pitPhase ? 255 : 1023;
  // Spreads the regular reports over the period: four entrants with mask 1023 get ticks 0, 255,
  // 511 and 767.
  const int turn = index * mask / rs->entrantCount;
  // Changed damage is sent without waiting for the turn. As conditionSent is updated only on
  // sending, a change during a vote goes out once the vote is over.
  if ((r.damageSum != r.conditionSent || (car.raceClock & mask) == turn) && IsVoteIdle()) {
    r.conditionSent = r.damageSum;
    SendCarCondition(car, e);
  }
}

void RegisterFlagMessages() {
  SetGameMessageHandler(kMsgFlag, HandleFlag);
  SetGameMessageHandler(kMsgCondition, HandleCondition);
  SetGameMessageHandler(kMsgImpact, HandleImpact);
}

}  // namespace kvz
