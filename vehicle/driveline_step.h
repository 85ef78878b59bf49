#pragma once
// The driveline's sub-step as inline code: the driveline's own entry points and the car's sub-step loop
// both take it in, the latter without a call per sub-step.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/dmath.h"
#include "core/dmath_lanes.h"
#include "vehicle/car.h"
#include "vehicle/car_contact.h"
#include "vehicle/control.h"
#include "vehicle/driveline.h"
#include "vehicle/tyre.h"

namespace kvz {
namespace driveline_step {

// ForwardSpin, inline.
inline float ForwardSpinOf(const Wheel& w) { return w.wheelAxis.x > 0.0f ? -1.0f : 1.0f; }

inline float ParallelSteerBlend(const Car& car) {
  return car.activeSetup ? float(car.activeSetup->parallelSteer) * 0.01f : 0.0f;
}

// The scalar forms of the lane operations, so that one template serves a sub-step alone and four
// sub-steps side by side.
inline float Select(bool c, float a, float b) { return c ? a : b; }

// A front wheel off the car's centre line: the one kind whose steer angle follows the turn radius.
inline bool Sided(const Wheel& w) { return w.axle == 1 && w.sideSign != 0.0f; }

// The inner front wheel turns more, as the turn radius asks: the atan2 inputs of a wheel's turn angle,
// 0 and 1 where it takes none. left and right: a sided wheel in a left (turn side 1) or right (2) turn.
template <class T, class M>
M TurnInput(const Wheel& w, float wheelbase, M left, M right, T radius, T* y, T* x) {
  const M turning = left || right;
  const float offset = w.mount[0];
  *y = Select(turning, T(wheelbase), T(0.0f));
  *x = Select(turning, Select(left, offset + radius, radius - offset), T(1.0f));
  return turning;
}

// turn: the wheel's atan2 result where TurnInput gave it inputs.
template <class T, class M>
T SteerAngleOf(const Wheel& w, M left, M right, T steerAngle, float blend, T turn) {
  T angle(0.0f);
  if (w.axle == 1) {
    if (w.sideSign == 0.0f) {
      angle = steerAngle;
    } else {
      const T t = Select(left, turn, Select(right, -turn, T(0.0f)));
      angle = t * (1.0f - blend) + blend * steerAngle;
    }
  }
  return angle + w.toe * w.sideSign;
}

// The bits in which two floats differ.
inline uint32_t BitDiff(float a, float b) { return std::bit_cast<uint32_t>(a) ^ std::bit_cast<uint32_t>(b); }

// Whether the sub-step's steering and the wheels' toe are the planned ones bit for bit (the
// radius only counts while turning: it is left as it was when straight). The differences are gathered
// without branches: nearly always there are none. n: the car's wheel count. steerTaken: the sub-step's
// steering was set from the steering plan p was worked out from, which nothing within the car step
// changes, nor the wheelbase: then only the toe, which kerbs and walls bend within a sub-step, can differ.
[[gnu::always_inline]] inline bool PlanHolds(const Car& car, int n, const WheelAnglePlan& p, int s, bool steerTaken) {
  const CarDrive& d = car.drive;
  uint32_t diff = 0;
  if (!steerTaken)
    diff = uint32_t(d.turnSide ^ p.side[s]) | BitDiff(d.steerAngle, p.steerAngle[s]) |
           (d.turnSide != 0 ? BitDiff(d.turnRadius, p.radius[s]) : 0u) | BitDiff(car.wheelbase, p.wheelbase);
  const Wheel* w = car.wheels.data();
  for (int k = 0; k < n; ++k)
    diff |= BitDiff(w[k].toe, p.toe[k]);
  return diff == 0;
}

inline constexpr float kWrapAngle = 32.0f * 3.14159265f;

// sum / count, 0 for no count. A power of two divides as its reciprocal multiplies, bit for bit (both
// round the one exact quotient), and the engine's next sub-step waits on the result: no division there.
inline float MeanOf(float sum, int count) {
  switch (count) {
    case 0: return 0.0f;
    case 1: return sum;
    case 2: return sum * 0.5f;
    case 4: return sum * 0.25f;
    default: return sum / float(count);
  }
}

inline Vec3f ToF(const Vec3& v) { return Vec3f{v.x, v.y, v.z}; }

inline Vec3 MetresFrom(const FixedVec3& p, const FixedVec3& origin) {
  return Vec3{float(int64_t(p.x) - origin.x) * kFixedToFloat, float(int64_t(p.y) - origin.y) * kFixedToFloat,
              float(int64_t(p.z) - origin.z) * kFixedToFloat};
}

// The body a wheel's contact record touched, as the tyre step sees it (car-relative), or null.
[[gnu::always_inline]] inline TyreBody* TouchedBody(const Car& car, const ContactPoint& record, TyreBody& out) {
  const PhysicsObject* body = record.hitBody;
  if (!body || record.hitFraction < 1) return nullptr;
  out = TyreBody{body->stiffness, body->damping, ToF(MetresFrom(body->predictedPosition, car.position)),
                 Vec3f{0.0f, 0.0f, 0.0f}, Vec3f{0.0f, 0.0f, 0.0f}};
  return &out;
}

// The reaction the tyre step gave a touched body reaches it as impulses for its next step.
[[gnu::always_inline]] inline void PassImpulse(PhysicsObject* body, const TyreBody* reaction) {
  if (!body || !reaction) return;
  body->receivedImpulse += Vec3{reaction->impulse.x, reaction->impulse.y, reaction->impulse.z};
  body->receivedAngularImpulse +=
      Vec3{reaction->angularImpulse.x, reaction->angularImpulse.y, reaction->angularImpulse.z};
}

// A vector of each of four wheels as lanes x, y and z, by a transpose. at(w) is the float just before the
// vector's x (read and dropped, so that nothing past the vector is read).
template <class At>
[[gnu::always_inline]] inline void LanesOf(Wheel* const* lane, At at, F4& x, F4& y, F4& z) {
  __m128 r0 = _mm_loadu_ps(at(*lane[0])), r1 = _mm_loadu_ps(at(*lane[1])), r2 = _mm_loadu_ps(at(*lane[2])),
         r3 = _mm_loadu_ps(at(*lane[3]));
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  x = F4(r1), y = F4(r2), z = F4(r3);
}
static_assert(offsetof(Wheel, centre) == offsetof(Wheel, travelDirection) + sizeof(Vec3f));
static_assert(offsetof(ContactPoint, usedContact) == offsetof(ContactPoint, contact) + sizeof(Vec3));
static_assert(offsetof(ContactPoint, usedNormal) == offsetof(ContactPoint, normal) + sizeof(Vec3));

// The suspension loop of four sliding wheels side by side, each lane doing its wheel's scalar steps:
// the compression moves by its rate and stops at its ends, the centre sits that far (plus any damage
// offset, which the tyre step may change) along the travel direction. The centres come out as lanes too.
template <bool avx>
[[gnu::always_inline]] inline void SlideWheels(Wheel* const* lane, const SlideLanes& s, float dts, F4& x, F4& y,
                                               F4& z) {
  static_assert(offsetof(Wheel, compressionRate) == offsetof(Wheel, compression) + sizeof(float));
  static_assert(offsetof(Wheel, travelOffset) == offsetof(Wheel, centre) + sizeof(Vec3f));
  // compression and rate by pairs: [c0 c1 r0 r1] and [c2 c3 r2 r3].
  const auto pair = [](const Wheel& w) { return LoadTwo(&w.compression); };
  const __m128 lo = _mm_unpacklo_ps(pair(*lane[0]), pair(*lane[1]));
  const __m128 hi = _mm_unpacklo_ps(pair(*lane[2]), pair(*lane[3]));
  const F4 rate(_mm_movehl_ps(hi, lo));
  const F4 moved = F4(_mm_movelh_ps(lo, hi)) + F4(dts) * rate;
  const F4 maxCompression = F4::Load(s.maxCompression);
  const M4 low = moved < F4(0.0f), high = !low && moved > maxCompression;
  const F4 c = Pick<avx>(low, F4(0.0f), Pick<avx>(high, maxCompression, moved));
  const F4 r = Pick<avx>(low || high, F4(0.0f), rate);
  const __m128 out01 = _mm_unpacklo_ps(c.v, r.v), out23 = _mm_unpackhi_ps(c.v, r.v);
  _mm_storel_pi(reinterpret_cast<__m64*>(&lane[0]->compression), out01);
  _mm_storeh_pi(reinterpret_cast<__m64*>(&lane[1]->compression), out01);
  _mm_storel_pi(reinterpret_cast<__m64*>(&lane[2]->compression), out23);
  _mm_storeh_pi(reinterpret_cast<__m64*>(&lane[3]->compression), out23);
  const F4 offset(_mm_setr_ps(lane[0]->travelOffset, lane[1]->travelOffset, lane[2]->travelOffset,
                              lane[3]->travelOffset));
  const F4 t = c + offset;
  x = F4::Load(s.mountX) + t * F4::Load(s.dirX);
  y = F4::Load(s.mountY) + t * F4::Load(s.dirY);
  z = F4::Load(s.baseHeight) + t * F4::Load(s.dirZ);
  // Back to the wheels: each row is a centre followed by its own damage offset.
  __m128 r0 = x.v, r1 = y.v, r2 = z.v, r3 = offset.v;
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  _mm_storeu_ps(&lane[0]->centre.x, r0);
  _mm_storeu_ps(&lane[1]->centre.x, r1);
  _mm_storeu_ps(&lane[2]->centre.x, r2);
  _mm_storeu_ps(&lane[3]->centre.x, r3);
}

// The wheel centres (lanes x, y, z) turned into world axes.
[[gnu::always_inline]] inline void WheelCentres(const Mat3& rot, const Vec3& displacement, F4 x, F4 y, F4 z,
                                                TyreLanes& in) {
  const float* m = rot.m;
  (F4(m[0]) * x + F4(m[1]) * y + F4(m[2]) * z + displacement.x).Store(in.position[0]);
  (F4(m[3]) * x + F4(m[4]) * y + F4(m[5]) * z + displacement.y).Store(in.position[1]);
  (F4(m[6]) * x + F4(m[7]) * y + F4(m[8]) * z + displacement.z).Store(in.position[2]);
}

// The ground contacts of the search, blended for this sub-step.
[[gnu::always_inline]] inline void GroundLanes(Wheel* const* lane, TyreLanes& in) {
  F4 x, y, z;
  LanesOf(lane, [](const Wheel& w) { return &w.groundContact.contact.z; }, x, y, z);
  x.Store(in.groundPoint[0]), y.Store(in.groundPoint[1]), z.Store(in.groundPoint[2]);
  LanesOf(lane, [](const Wheel& w) { return &w.groundContact.normal.z; }, x, y, z);
  x.Store(in.groundNormal[0]), y.Store(in.groundNormal[1]), z.Store(in.groundNormal[2]);
}

// A vector of each of four wheels as lanes x, y and z, from the vector's x on (its fourth float, the next
// field's first, is read and dropped).
template <class At>
[[gnu::always_inline]] inline void LanesFrom(Wheel* const* lane, At at, float (&out)[3][4]) {
  __m128 r0 = _mm_loadu_ps(at(*lane[0])), r1 = _mm_loadu_ps(at(*lane[1])), r2 = _mm_loadu_ps(at(*lane[2])),
         r3 = _mm_loadu_ps(at(*lane[3]));
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  _mm_store_ps(out[0], r0), _mm_store_ps(out[1], r1), _mm_store_ps(out[2], r2);
}

// A four-wheel car's ground contacts as lanes, the last step's and this step's, for a step in which all
// four wheels stand on the ground and no rim touches. Nothing within the step moves them, so each
// sub-step blends them straight into the tyre step's lanes, with BlendWheelContacts's weights and
// operations, instead of blending each wheel's record and gathering the records into lanes. The
// records themselves then only need the last sub-step's blend, which nothing reads before the step ends.
struct GroundBlendLanes {
  // [0] the last step's, [1] this step's.
  alignas(16) float point[2][3][4], normal[2][3][4], friction[2][4];
};

[[gnu::always_inline]] inline void GatherGroundBlendLanes(Car& car, GroundBlendLanes& out) {
  static_assert(offsetof(ContactPoint, previousContact) + sizeof(float[4]) <= sizeof(ContactPoint) &&
                offsetof(ContactPoint, usedNormal) + sizeof(Vec3) <= sizeof(ContactPoint));
  Wheel* const w = car.wheels.data();
  Wheel* const lane[4] = {w, w + 1, w + 2, w + 3};
  LanesFrom(lane, [](Wheel& x) { return &x.groundContact.previousContact.x; }, out.point[0]);
  LanesFrom(lane, [](Wheel& x) { return &x.groundContact.contact.x; }, out.point[1]);
  LanesFrom(lane, [](Wheel& x) { return &x.groundContact.previousNormal.x; }, out.normal[0]);
  LanesFrom(lane, [](Wheel& x) { return &x.groundContact.normal.x; }, out.normal[1]);
  for (int k = 0; k < 4; ++k) {
    out.friction[0][k] = w[k].groundContact.previousFriction;
    out.friction[1][k] = w[k].groundContact.frictionFactor;
  }
}

// Sub-step k's blend of g into the tyre step's ground lanes, each lane wheel_blend::Blend's t a + u b; the
// blended friction goes to each wheel's first grip factor, as the record's would.
[[gnu::always_inline]] inline void BlendGroundLanes(const GroundBlendLanes& g, int k, Wheel* const* lane,
                                                    TyreLanes& in) {
  const F4 t(_mm_load_ps(wheel_blend::kWeights[k].t)), u(_mm_load_ps(wheel_blend::kWeights[k].u));
  const auto blend = [&](const float* a, const float* b) { return F4(_mm_load_ps(a)) * t + F4(_mm_load_ps(b)) * u; };
  for (int c = 0; c < 3; ++c) {
    _mm_store_ps(in.groundPoint[c], blend(g.point[0][c], g.point[1][c]).v);
    _mm_store_ps(in.groundNormal[c], blend(g.normal[0][c], g.normal[1][c]).v);
  }
  const __m128 f = blend(g.friction[0], g.friction[1]).v;
  _mm_store_ss(&lane[0]->gripFactors[0], f);
  lane[1]->gripFactors[0] = _mm_cvtss_f32(_mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 1, 1, 1)));
  lane[2]->gripFactors[0] = _mm_cvtss_f32(_mm_movehl_ps(f, f));
  lane[3]->gripFactors[0] = _mm_cvtss_f32(_mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 3, 3, 3)));
}

// What a four-wheel car's sub-steps take from its car step beyond StepTyreLanes: the wheels as the tyre
// step takes them, and their contacts as lanes when all four stand on the ground (StepFourWheels sets
// it up, with the step's brake torques).
struct FourWheelStep {
  Wheel* wheels[4];
  bool onGround;  // all four on the ground with no rim touching: ground holds their contacts
  GroundBlendLanes ground;
  // The step's steering plan where the sub-steps take their steering from it, else null. Then the car's
  // steering state is only brought up to a sub-step where something reads it: where the wheels' angles
  // are not the planned ones, and after the last sub-step (ApplySteerPlanThrough).
  const SteerPlan* steer = nullptr;
  // Per axle (0 rear, 1 front), which of the step lanes' left and right wheels it has and whether a pair is
  // driven: what the sub-steps would otherwise test again at each of them.
  enum AxleMode : uint8_t { kNoWheel, kOneWheel, kFreePair, kDrivenPair };
  uint8_t axleMode[2];
  // No wheel stands on a body and no rim touches anything (the step lanes' bodies is false): the tyre steps
  // then bend no toe, which only a rim against a wall does, so the planned angles hold at every sub-step
  // that takes the plan's steering.
  bool toeHolds;
};

// The steering as ApplySteerPlan leaves it after sub-steps 0 to s in turn: s's state and turn side, and
// the radius of the last of them that turned (as it was where none did).
inline void ApplySteerPlanThrough(CarDrive& d, const SteerPlan& p, int s) {
  for (int k = s; k >= 0; --k)
    if (p.turnSide[k] != 0) {
      d.turnRadius = p.turnRadius[k];
      break;
    }
  ApplySteerPlan(d, p, s);
}

// Each wheel's brake torque, at least 0.1: the pedal's share of its brake less what the ABS releases
// (only the first four wheels have a release), and the handbrake on the rear wheels.
// maxBrake and rear: the wheels' brake torques and -1 for those on the rear axle, as lanes.
template <bool avx>
[[gnu::always_inline]] inline void BrakeTorques(const Car& car, const float* maxBrake, const int32_t* rear, int base,
                                                TyreLanes& in) {
  const CarDrive& d = car.drive;
  uint32_t bytes = 0;
  if (base == 0) std::memcpy(&bytes, d.absRelease, sizeof bytes);
  const __m128i zero = _mm_setzero_si128();
  const __m128i release = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bytes)), zero), zero);
  const F4 brake(d.brake), max = F4::Load(maxBrake);
  const F4 left(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(100), release)));
  F4 B = Pick<avx>(M4{_mm_castsi128_ps(_mm_cmpeq_epi32(release, zero))}, brake * max + 0.1f,
                   left * brake * max * 0.01f + 0.1f);
  if (const CarSetup* S = car.activeSetup) {
    const M4 rearLanes{_mm_load_ps(reinterpret_cast<const float*>(rear))};
    B = Pick<avx>(rearLanes, B + S->brakeTorque * d.handbrake, B);
  }
  B.Store(in.brakeTorque);
}

// A four-wheel car's FourWheelStep, and its brake torques into step's lanes for all its sub-steps: the
// pedal, the ABS release and the handbrake change only between car steps. onGround: FourOnGround's.
template <bool avx>
[[gnu::always_inline]] inline void StepFourWheels(Car& car, const WheelAnglePlan& plan, bool onGround,
                                                  StepTyreLanes& step, FourWheelStep& out) {
  BrakeTorques<avx>(car, plan.wheels.maxBrake, plan.wheels.rear, 0, step.in);
  Wheel* const w = car.wheels.data();
  for (int k = 0; k < 4; ++k) out.wheels[k] = w + k;
  out.onGround = onGround;
  out.toeHolds = !plan.wheels.bodies;
  for (int a = 0; a < 2; ++a) {
    const Wheel *left = plan.wheels.left[a], *right = plan.wheels.right[a];
    out.axleMode[a] = left && right ? (left->driven ? FourWheelStep::kDrivenPair : FourWheelStep::kFreePair)
                      : left || right ? FourWheelStep::kOneWheel
                                      : FourWheelStep::kNoWheel;
  }
  if (onGround) GatherGroundBlendLanes(car, out.ground);
}

// What a car gives all its wheels' tyre steps in a sub-step of dts; first: the car's first-step form.
[[gnu::always_inline]] inline void SetCarTyreLanes(Car& car, float dts, bool first, float gravity, TyreLanes& in) {
  in.rotation = car.rotation.m;
  in.dt = dts;
  in.invDt = 1.0f / dts;
  in.gravity = gravity;
  in.contactStiffness = car.stiffness;
  in.contactDamping = car.damping;
  in.contactFriction = car.friction;
  in.aligningTorque = first ? nullptr : &car.drive.subAligningTorque;
  in.remote = car.isRemote != 0;
  in.catchUp = g_catchUpStep != 0;
  in.local = car.isRemote == 0;
  in.moved = false;  // the car's reference point is the frame: the ground-fixed points stay put
}

// Each lane's force before its tyre's, so that the tyre steps give each wheel its whole force: load (3
// floats a wheel, the wings' share) with the wheel's weight added to z, as the tyre step would add it to
// an extraForce, which none is then. in's gravity must be set.
[[gnu::always_inline]] inline void SetBaseForces(Wheel* const* lane, const float* load, TyreLanes& in) {
  for (int k = 0; k < 4; ++k) {
    in.baseForce[0][k] = load[3 * k];
    in.baseForce[1][k] = load[3 * k + 1];
    in.baseForce[2][k] = load[3 * k + 2] + in.gravity * lane[k]->mass;
    in.extraForce[k] = nullptr;
  }
}

// One group of up to four of the car's wheels, from wheel base on. N is the group's wheel count where
// known ahead (the usual car's four, so that its loops need no count), else 0 and count says. The driven
// wheels' rotations add to drivenSum in wheel order.
// prepared: PrepareStepTyreLanes set in up for the car step. held: the plan's wheels for a group of a
// four-wheel car's four, else null. four: what StepFourWheels set up for a four-wheel car's step (in's brake
// torques among it), else null.
template <bool avx, int N>
[[gnu::always_inline]] inline void StepWheelGroup(Car& car, int base, int count, TyreLanes& in, bool prepared,
                                                  float dts, bool first, const WheelAnglePlan* plan,
                                                  const StepWheelLanes* held, int subStep, float blend,
                                                  bool steerTaken, float& drivenSum, int& drivenCount,
                                                  const FourWheelStep* four = nullptr) {
  // The records are not blended at the sub-steps where the contacts are lanes.
  const GroundBlendLanes* const ground = four && four->onGround ? &four->ground : nullptr;
  const int lanes = N ? N : count;
  const CarDrive& d = car.drive;
  Wheel* const group = car.wheels.data() + base;
  const WheelDef* const defs[2] = {&car.axles[0], &car.axles[1]};
  // The plan holds the first group only (and is only valid when that is all the wheels).
  const bool planned = plan && plan->valid && base == 0 &&
                       ((four && four->toeHolds && steerTaken) || PlanHolds(car, lanes, *plan, subStep, steerTaken));
  // Lanes past the wheel count read and write the last wheel (the same values again): the tyre step
  // fills them from it anyway, and four lanes make loops without a count.
  Wheel* lane[4];
  for (int k = 0; k < 4; ++k) lane[k] = &group[k < lanes ? k : lanes - 1];
  // The usual four wheels sliding along fixed directions go side by side; their centres stay lanes.
  SlideLanes gathered;
  const SlideLanes* slide = plan ? &plan->slide : &gathered;
  if (N == 4 && !first && !plan) GatherSlideLanes(car, &gathered);
  const bool sliding = N == 4 && !first && slide->all;
  F4 cx, cy, cz;
  if (sliding) SlideWheels<avx>(lane, *slide, dts, cx, cy, cz);
  for (int k = 0; k < lanes && !first && !sliding; ++k) {
    Wheel& w = group[k];
    if (w.suspensionType == 0) continue;
    w.compression += dts * w.compressionRate;
    if (w.compression < 0.0f) {
      w.compression = 0.0f;
      w.compressionRate = 0.0f;
    } else if (w.compression > w.maxCompression) {
      w.compression = w.maxCompression;
      w.compressionRate = 0.0f;
    }
    UpdateSuspensionGeometry(w, *defs[w.axle == 1 ? 1 : 0]);
  }
  if (planned) {
    const float* row = plan->angle[subStep];
    for (int k = 0; k < lanes; ++k) group[k].steerAngle = row[k];
    if (plan->steered[subStep]) {
      std::memcpy(in.steerSin, plan->sin[subStep], sizeof in.steerSin);
      std::memcpy(in.steerCos, plan->cos[subStep], sizeof in.steerCos);
    } else {
      for (int k = 0; k < 4; ++k) in.steerSin[k] = in.steerCos[k] = 0.0f;
    }
  } else {
    if (four && four->steer) ApplySteerPlanThrough(car.drive, *four->steer, subStep);
    float y[4] = {0.0f, 0.0f, 0.0f, 0.0f}, x[4] = {1.0f, 1.0f, 1.0f, 1.0f}, g[4] = {}, angles[4] = {};
    bool left[4], right[4], turning = false;
    for (int k = 0; k < lanes; ++k) {
      const Wheel& w = group[k];
      left[k] = Sided(w) && d.turnSide == 1;
      right[k] = Sided(w) && d.turnSide == 2;
      turning = TurnInput(w, car.wheelbase, left[k], right[k], d.turnRadius, &y[k], &x[k]) || turning;
    }
    if (turning) DAtan2x4(y, x, g);
    bool steered = false;
    for (int k = 0; k < lanes; ++k) {
      Wheel& w = group[k];
      w.steerAngle = SteerAngleOf(w, left[k], right[k], d.steerAngle, blend, g[k]);
      angles[k] = w.steerAngle;
      steered = steered || angles[k] != 0.0f;
    }
    // A wheel pointing straight ahead is not turned at all: no angle functions for it.
    if (steered) {
      DSin4(angles, in.steerSin);
      DCos4(angles, in.steerCos);
    } else {
      for (int k = 0; k < 4; ++k) in.steerSin[k] = in.steerCos[k] = 0.0f;
    }
  }
  // The group's inputs first, then its tyre steps side by side; the touched bodies take their
  // reactions in wheel order afterwards (the steps only read the bodies' positions and springs).
  TyreBody groundBody[4], sideBody[4];
  Wheel* wheels[4];
  const WheelDef* axles[4];
  // The step's lists where it has them: nothing to build at every sub-step.
  Wheel* const* const wheelList = four ? four->wheels : wheels;
  const WheelDef* const* const axleList = held ? held->axles : axles;
  // A four-wheel car's sub-steps take what no sub-step changes from the step's lanes. Each wheel's force
  // starts from its axle's share of the wings' vertical force, if they load the wheels (extra, where the
  // step's lanes do not hold it). Mostly no wheel
  // stands on or rubs against a body and no rim touches: then there is nothing to gather for them or pass
  // back.
  bool bodies;
  Vec3f extra[4];
  alignas(16) float maxBrake[4];
  alignas(16) int32_t rear[4];
  for (int k = 0; k < 4; ++k) {
    Wheel& w = *lane[k];
    if (!four) wheels[k] = &w;
    if (!ground) w.gripFactors[0] = w.groundContact.usedFriction;
  }
  if (held) {
    static_assert(sizeof(Vec3f[4]) == sizeof held->load);
    if (!prepared) {
      std::memcpy(in.found, held->found, sizeof in.found);
      std::memcpy(in.surfaceType, held->surfaceType, sizeof in.surfaceType);
      std::memcpy(extra, held->load, sizeof(Vec3f[4]));
    }
    bodies = held->bodies;
  } else {
    uintptr_t touches = 0;
    for (int k = 0; k < 4; ++k) {
      const Wheel& w = *lane[k];
      const int ax = w.axle == 1 ? 1 : 0;
      axles[k] = defs[ax];
      in.found[k] = w.groundTouched != 0;
      in.surfaceType[k] = w.surfaceType;
      maxBrake[k] = w.maxBrakeTorque;
      rear[k] = w.axle == 0 ? -1 : 0;
      touches |= uintptr_t(w.groundContact.hitBody) | uintptr_t(w.sideContact.hitBody) | w.sideState;
    }
    bodies = touches != 0;
    if (car.vehicleFlags & kVehWingLoad) {
      const Vec3f down[2] = {ToF(0.5f * d.aeroVertical[0]), ToF(0.5f * d.aeroVertical[1])};
      for (int k = 0; k < 4; ++k) extra[k] = down[lane[k]->axle == 1 ? 1 : 0];
    } else {
      for (int k = 0; k < 4; ++k) extra[k] = Vec3f{0.0f, 0.0f, 0.0f};
    }
  }
  if (!prepared) SetBaseForces(lane, &extra[0].x, in);
  if (!sliding) LanesOf(lane, [](const Wheel& w) { return &w.travelDirection.z; }, cx, cy, cz);
  WheelCentres(car.rotation, car.displacement, cx, cy, cz, in);
  if (ground) BlendGroundLanes(*ground, subStep, lane, in);
  else GroundLanes(lane, in);
  if (!four) BrakeTorques<avx>(car, held ? held->maxBrake : maxBrake, held ? held->rear : rear, base, in);
  if (!prepared) in.bodies = bodies;
  if (bodies) {
    for (int k = 0; k < lanes; ++k) {
      const Wheel& w = group[k];
      // The ground and rim contacts of the search, blended for this sub-step; a body the wheel stands
      // on or rubs against takes the reaction.
      in.groundBody[k] = TouchedBody(car, w.groundContact, groundBody[k]);
      const ContactPoint& sc = w.sideContact;
      TyreSideHit& side = in.side[k];
      side.hit = w.sideState != 0;
      side.body = TouchedBody(car, sc, sideBody[k]);
      // The rest is read only where the rim touches; only a touched body takes the reaction at the
      // search point.
      if (side.hit) {
        side.point = ToF(sc.usedContact);
        side.normal = ToF(sc.usedNormal);
        side.friction = sc.usedFriction;
        side.searchPoint =
            side.body ? ToF(MetresFrom(sc.predictedPosition, car.position)) : Vec3f{0.0f, 0.0f, 0.0f};
      }
    }
  }
  // The wheels' definitions and setup values change only between car steps: the first group's are
  // gathered at the first sub-step and kept in the car.
  TyreConstants more;
  TyreConstants& constants = base == 0 ? car.tyreConstants : more;
  if (subStep == 0 || base > 0) GatherTyreConstants(wheelList, axleList, lanes, car.isRemote != 0, constants);
  if (!prepared) in.constants = &constants;
  TyreSteps(wheelList, axleList, in, lanes);
  if (bodies)
    for (int k = 0; k < lanes; ++k) {
      PassImpulse(group[k].groundContact.hitBody, in.groundBody[k]);
      PassImpulse(group[k].sideContact.hitBody, in.side[k].body);
    }
  if (held) {
    // The driven wheels' rotations as lanes; a wheel not driven adds +0, which leaves the sum as it was
    // (the sum starts at +0, so it is never -0).
    const F4 axis(_mm_setr_ps(lane[0]->wheelAxis.x, lane[1]->wheelAxis.x, lane[2]->wheelAxis.x, lane[3]->wheelAxis.x));
    const F4 turned(_mm_setr_ps(lane[0]->rotationIncrement, lane[1]->rotationIncrement, lane[2]->rotationIncrement,
                                lane[3]->rotationIncrement));
    // ForwardSpin's -1 or 1: 1 with the sign bit set where the axis points along +x.
    const F4 spin(_mm_or_ps(_mm_set1_ps(1.0f), _mm_and_ps((axis > F4(0.0f)).v, _mm_set1_ps(-0.0f))));
    const M4 driven{_mm_load_ps(reinterpret_cast<const float*>(held->driven))};
    alignas(16) float terms[4];
    Select(driven, F4::Load(held->driveShare) * spin * turned, F4(0.0f)).Store(terms);
    for (float t : terms) drivenSum += t;
    drivenCount += held->drivenCount;
  } else {
    for (int k = 0; k < lanes; ++k) {
      const Wheel& w = group[k];
      if (w.driven) {
        drivenSum += car.axleDriveShare[w.axle == 1 ? 1 : 0] * ForwardSpinOf(w) * w.rotationIncrement;
        ++drivenCount;
      }
    }
  }
}

// One sub-step of the driveline, as StepDriveline takes it; steerTaken as PlanHolds takes it. Four: the
// caller knows the car has four wheels, the plan's wheels are set and step is given, so that none of it
// is tested again at every sub-step; then four is what StepFourWheels set up for the car step.
template <bool avx, bool Four = false>
[[gnu::always_inline]] inline void StepDrivelineOf(Car& car, float dts, bool first, float gravity,
                                                   const WheelAnglePlan* plan, int subStep, StepTyreLanes* step,
                                                   bool steerTaken = false, const FourWheelStep* four = nullptr) {
  CarDrive& d = car.drive;
  Engine& e = car.engine;
  const CarSetup* S = car.activeSetup;
  d.subAligningTorque = 0.0f;
  float drivenSum = 0.0f;
  int drivenCount = 0;
  // The car's wheel count and wheels in locals: stores to the wheels could otherwise be taken to move them.
  const int wheelCount = Four ? 4 : car.WheelCount();
  Wheel* const wheel = car.wheels.data();

  // Axle torques.
  const float T = car.drivetrainEfficiency * e.clutchTorque * e.totalRatio;
  float axleTorque[2] = {0.0f, 0.0f};
  if (car.gear != 1) {
    switch (car.drivenAxles) {
      case 1: axleTorque[0] = T; break;
      case 2: axleTorque[1] = T; break;
      case 3: {
        axleTorque[0] = T * 0.5f * car.axleDriveShare[0];
        axleTorque[1] = T * 0.5f * car.axleDriveShare[1];
        if (S && S->centreDiffType == 1) {
          float mean[2] = {0.0f, 0.0f};
          for (int a = 0; a < 2; ++a) {
            const AxleState& ax = car.axleState[a];
            int n = 0;
            for (int i : {ax.leftWheel, ax.rightWheel}) {
              if (i < 0 || i >= wheelCount) continue;
              mean[a] += ForwardSpinOf(wheel[i]) * wheel[i].angularSpeed;
              ++n;
            }
            if (n) mean[a] /= float(n);
          }
          const float c = (mean[1] - mean[0]) * float(S->centreViscousTorque);
          axleTorque[0] += c;
          axleTorque[1] -= c;
        }
        break;
      }
      default: break;
    }
  }

  // A four-wheel car's axles as the step's lanes hold them.
  const StepWheelLanes* held = Four || (plan && plan->wheels.four) ? &plan->wheels : nullptr;
  if (!Four && !held) step = nullptr;
  for (int a = 0; a < 2; ++a) {
    Wheel *left, *right;
    float antiRoll;
    int kind;
    if (held) {
      left = held->left[a], right = held->right[a];
      antiRoll = held->antiRoll[a];
      kind = held->diffKind[a];
    } else {
      const AxleState& ax = car.axleState[a];
      left = unsigned(ax.leftWheel) < unsigned(wheelCount) ? wheel + ax.leftWheel : nullptr;  // a negative index is none
      right = unsigned(ax.rightWheel) < unsigned(wheelCount) ? wheel + ax.rightWheel : nullptr;
      antiRoll = S ? S->axles[a].antiRoll : 0.0f;
      kind = S ? S->axles[a].diffType : 0;
    }
    const int mode = Four ? four->axleMode[a] : -1;
    if (Four ? mode >= FourWheelStep::kFreePair : left && right) {
      Wheel& L = *left;
      Wheel& R = *right;
      const float roll = (R.compression - L.compression) * antiRoll;
      L.antiRollForce = roll;
      R.antiRollForce = -roll;
      if (Four ? mode == FourWheelStep::kFreePair : !L.driven) {
        L.driveTorque = R.driveTorque = 0.0f;
        continue;
      }
      // Torques and speeds in the wheels' forward sense; each wheel takes its torque in its own.
      const float E = axleTorque[a] * 0.5f;
      const float sl = ForwardSpinOf(L), sr = ForwardSpinOf(R);
      const float wl = sl * L.angularSpeed, wr = sr * R.angularSpeed;
      float tl = E, tr = E;
      if (kind == 2) {
        const float f = (wr - wl) * float(S->axles[a].diffViscousTorque);
        tl = E + f;
        tr = E - f;
      } else if (kind == 3) {
        const SetupAxle& sa = S->axles[a];
        float f = E >= 0.0f ? E * float(sa.diffLockPower) * 0.01f : E * float(sa.diffLockCoast) * -0.01f;
        const bool leftFaster = wl > wr;
        if (sa.diffPreload) {
          f += 5.0f * float(sa.diffPreload);
          const Wheel& fast = leftFaster ? L : R;
          const float cap = std::fabs(wl - wr) * fast.spinInertia * 0.5f / dts;
          if (f > cap) f = cap;
        }
        tl = leftFaster ? E - f : E + f;
        tr = leftFaster ? E + f : E - f;
      }
      L.driveTorque = sl * tl;
      R.driveTorque = sr * tr;
    } else if (Wheel* one = Four && mode == FourWheelStep::kNoWheel ? nullptr : left ? left : right) {
      one->driveTorque = one->driven ? ForwardSpinOf(*one) * axleTorque[a] : 0.0f;
    }
  }

  // The setup, and with it the blend, changes only between car steps: a planned step's is the plan's.
  const float blend = Four ? step->blend : plan && plan->valid ? plan->blend : ParallelSteerBlend(car);
  // Wheels four at a time: their steer angles go through the four-lane math in one call each. Each
  // wheel's step reads only its own wheel, so a group's angles can all go first.
  if constexpr (Four) {
    // The step's own inputs: no local set to construct.
    StepWheelGroup<avx, 4>(car, 0, 4, step->in, true, dts, first, plan, held, subStep, blend,
                           steerTaken, drivenSum, drivenCount, four);
  } else {
    // What the car gives all its wheels' tyre steps, set once for every group of four (or once for the
    // car step, when it gives them).
    TyreLanes own;
    TyreLanes& tyreLanes = step ? step->in : own;
    if (!step) SetCarTyreLanes(car, dts, first, gravity, own);
    if (wheelCount == 4) {
      const bool prepared = step != nullptr;
      StepWheelGroup<avx, 4>(car, 0, 4, tyreLanes, prepared, dts, first, plan,
                             held, subStep, blend, steerTaken, drivenSum, drivenCount);
    } else {
      for (int base = 0; base < wheelCount; base += 4)
        StepWheelGroup<avx, 0>(car, base, wheelCount - base < 4 ? wheelCount - base : 4, tyreLanes, false,
                               dts, first, plan, nullptr, subStep, blend, steerTaken, drivenSum, drivenCount);
    }
  }

  d.aligningTorque += d.subAligningTorque;

  float v = MeanOf(drivenSum, drivenCount);
  for (int a = 0; a < 2; ++a) {
    const AxleState& ax = car.axleState[a];
    if (!car.axles[a].solidAxle) continue;
    if (unsigned(ax.leftWheel) >= unsigned(wheelCount) || unsigned(ax.rightWheel) >= unsigned(wheelCount))
      continue;
    Wheel& L = wheel[ax.leftWheel];
    Wheel& R = wheel[ax.rightWheel];
    L.angularSpeed = R.angularSpeed = 0.5f * (L.angularSpeed + R.angularSpeed);
    L.rotationIncrement = R.rotationIncrement = 0.5f * (L.rotationIncrement + R.rotationIncrement);
    L.rotationAngle += L.rotationIncrement;
    if (L.rotationAngle > kWrapAngle) L.rotationAngle -= 2.0f * kWrapAngle;
    else if (L.rotationAngle < -kWrapAngle) L.rotationAngle += 2.0f * kWrapAngle;
    R.rotationAngle = L.rotationAngle;
  }
  d.driveshaftSpeed = std::fabs(v / dts * car.finalDrive);
  if (car.gear == 1) {
    e.clutchAngle = e.angle;
    return;
  }
  v *= e.totalRatio;
  e.clutchAngle += v;
  d.wheelEngineSpeed = v / dts;
  if (first && e.clutchPedal < 0.5f) {
    e.angle += v;
    e.speed = std::fmax(0.0f, v / dts);
  }
}

}  // namespace driveline_step
}  // namespace kvz
