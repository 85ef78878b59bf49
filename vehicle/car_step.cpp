#include "vehicle/car_step.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "core/dmath.h"
#include "core/fixed.h"
#include "core/vecmath_lanes.h"
#include "vehicle/body.h"
#include "vehicle/body_lanes.h"
#include "vehicle/body_deform.h"
#include "vehicle/contact.h"
#include "vehicle/control.h"
#include "vehicle/driveline.h"
#include "vehicle/driveline_step.h"
#include "vehicle/car.h"
#include "vehicle/car_contact.h"
#include "vehicle/car_draw_lists.h"
#include "vehicle/mass_model.h"
#include "vehicle/ground.h"

namespace kvz {

namespace {

// Mat3::Transform's sums, inlined.
inline Vec3 Turn(const Mat3& M, const Vec3& v) {
  return Vec3{M.m[0] * v.x + M.m[1] * v.y + M.m[2] * v.z, M.m[3] * v.x + M.m[4] * v.y + M.m[5] * v.z,
              M.m[6] * v.x + M.m[7] * v.y + M.m[8] * v.z};
}

Vec3 Column(const Mat3& r, int c) { return Vec3{r.m[c], r.m[3 + c], r.m[6 + c]}; }

float Length(const Vec3& v) { return std::sqrt(Dot(v, v)); }

int32_t RintToInt(float v) { return int32_t(std::nearbyint(v)); }

// Sum of the wheels' masses: the sprung part carries the rest.
float WheelMass(const Car& car) {
  float m = 0.0f;
  for (const Wheel& w : car.wheels) m += w.mass;
  return m;
}

using motion_lanes::LoadWithNext;

// The sub-step's constants: the weight of the sprung part (the car's mass less its wheels'), the
// sub-step over the car's mass, the sprung part's centre of mass with each component in every lane and
// whether the car has the common four wheels. None of it changes within a car step.
struct SubStepConstants {
  float h, weight, hOverMass;
  __m128 sprungX, sprungY, sprungZ;
  bool fourWheels;
  SubStepConstants(const Car& car, float h, float gravity, float sprung)
      : h(h),
        weight(sprung * gravity),
        hOverMass(h / car.mass),
        sprungX(_mm_set1_ps(car.sprungCentre[0])),
        sprungY(_mm_set1_ps(car.sprungCentre[1])),
        sprungZ(_mm_set1_ps(car.sprungCentre[2])),
        fourWheels(car.wheels.size() == 4) {}
};

// The moment sums run with their lanes turned to (z, x, y): there a x b is a b.yzx - a.yzx b, the very
// products and differences of Cross, with two shuffles fewer.
[[gnu::always_inline]] inline V3 YZXOf(V3 v) { return V3(_mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(3, 0, 2, 1))); }
[[gnu::always_inline]] inline V3 ZXYOf(V3 v) { return V3(_mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(3, 1, 0, 2))); }
[[gnu::always_inline]] inline V3 TurnedCross(V3 a, V3 b) {
  return V3(_mm_sub_ps(_mm_mul_ps(a.v, YZXOf(b).v), _mm_mul_ps(YZXOf(a).v, b.v)));
}

// A wheel's force added to the sum f, its moment about the car's origin to turned (lanes as TurnedCross
// gives them). The sums are passed in and out rather than captured, so that they stay in registers.
[[gnu::always_inline]] inline void PushWheel(const Wheel& w, V3 origin, const Columns3& turn, V3& f, V3& turned) {
  const V3 wf = LoadWithNext(&w.force.x);
  f += wf;
  // A tyre on the ground pushes the car at its contact patch: the lever from there to the centre of
  // mass is what moves the load between the wheels and what the brakes' and driveshafts' reaction
  // torques amount to. A wheel in the air pulls at its centre.
  const V3 at =
      (w.contactFlags & kGroundContact) ? LoadWithNext(&w.patchPoint.x) - origin : turn * LoadWithNext(&w.centre.x);
  turned += TurnedCross(at, wf);
}

// bodyTouches false: no point of the body touched anything this step, so the contact forces left every
// point free and only the wheels push. The sums run in SSE lanes, x, y and z side by side, each lane
// the scalar sum. lanes: the car's, as IntegrateMotion left them.
[[gnu::always_inline]] inline void AddForcesAndIntegrateOf(Car& car, const SubStepConstants& sub, V3 torque,
                                                           bool bodyTouches, const MotionLanes& lanes) {
  const float h = sub.h;
  CarDrive& d = car.drive;
  const Columns3 turn(V3(_mm_load_ps(lanes.col[0])), V3(_mm_load_ps(lanes.col[1])), V3(_mm_load_ps(lanes.col[2])));
  const V3 origin = LoadWithNext(&car.displacement.x);
  V3 f = LoadWithNext(&d.aeroForce.x), turned = ZXYOf(torque);
  // Four wheels, the common case, in straight-line code.
  const Wheel* const wheel = car.wheels.data();
  if (sub.fourWheels) {
    PushWheel(wheel[0], origin, turn, f, turned), PushWheel(wheel[1], origin, turn, f, turned);
    PushWheel(wheel[2], origin, turn, f, turned), PushWheel(wheel[3], origin, turn, f, turned);
  } else {
    for (const Wheel& w : car.wheels) PushWheel(w, origin, turn, f, turned);
  }
  for (int32_t i = 0; bodyTouches && i < car.contactCount; ++i) {
    const ContactPoint& p = car.contacts[i];
    if (p.state == kContactFree) continue;
    const V3 pf = LoadWithNext(&p.force.x);
    f += pf;
    turned += TurnedCross(LoadWithNext(&p.anchor.x) - origin, pf);
  }
  V3 t = YZXOf(turned);
  const float mg = sub.weight;
  // Weight on z alone: -0 leaves x and y as they are, signs of zeros too.
  f += V3(-0.0f, -0.0f, mg);
  // Its moment about the origin: (mg (R c).y, -(mg (R c).x), 0), R c each row's dot product (the sums of
  // Columns3's product).
  const V3 centre(_mm_add_ps(_mm_add_ps(_mm_mul_ps(turn.c0.v, sub.sprungX), _mm_mul_ps(turn.c1.v, sub.sprungY)),
                             _mm_mul_ps(turn.c2.v, sub.sprungZ)));
  const __m128 weighted = (mg * centre).v;
  const __m128 swapped = _mm_shuffle_ps(weighted, _mm_setzero_ps(), _MM_SHUFFLE(0, 0, 0, 1));
  t += V3(_mm_xor_ps(swapped, _mm_setr_ps(0.0f, -0.0f, 0.0f, 0.0f)));
  // Each first store's fourth lane lands on the next vector's first float, stored after it.
  _mm_storeu_ps(&car.force.x, f.v);
  t.Store(car.torque);
  const float k = sub.hOverMass;
  // The torques are summed about the car's origin; about its centre of mass the force's own moment
  // r x f comes off. The opposite sign adds it twice instead: a car held on constant steering then
  // no longer settles on its circle but spins out at about 31 km/h.
  const V3 momentum =
      LoadWithNext(&car.angularMomentum.x) + h * (t - YZXOf(TurnedCross(V3(_mm_load_ps(lanes.arm)), f)));
  _mm_storeu_ps(&car.velocity.x, (LoadWithNext(&car.velocity.x) + f * k).v);
  momentum.Store(car.angularMomentum);
  (0.9f * LoadWithNext(&d.smoothedForce.x) + 0.1f * f).Store(d.smoothedForce);
}

// The same operations in the same order either way: the AVX copy only moves registers about less.
void AddForcesSse2(Car& car, const SubStepConstants& sub, const Vec3& torque, bool bodyTouches,
                   const MotionLanes& lanes) {
  AddForcesAndIntegrateOf(car, sub, V3::Load(torque), bodyTouches, lanes);
}
[[gnu::target("avx")]] void AddForcesAvx(Car& car, const SubStepConstants& sub, const Vec3& torque,
                                         bool bodyTouches, const MotionLanes& lanes) {
  AddForcesAndIntegrateOf(car, sub, V3::Load(torque), bodyTouches, lanes);
}

void AddForcesAndIntegrate(Car& car, const SubStepConstants& sub, const Vec3& torque, bool bodyTouches,
                           const MotionLanes& lanes) {
  if (g_simAvx) AddForcesAvx(car, sub, torque, bodyTouches, lanes);
  else AddForcesSse2(car, sub, torque, bodyTouches, lanes);
}

// The sub-steps of a car step. sprung: as SubStepConstants takes it; bodyTouches: as
// AddForcesAndIntegrateOf takes it; the plans: the step's steering and wheel angles; motion: the body's
// lanes, which follow it.
template <bool avx>
[[gnu::always_inline]] inline void SubStepsOf(Car& car, float dts, float gravity, float sprung, bool bodyTouches,
                                             const SteerPlan& steer, const WheelAnglePlan& wheelAngles,
                                             MotionLanes& motion) {
  CarDrive& d = car.drive;
  Engine& e = car.engine;
  const SubStepConstants sub(car, dts, gravity, sprung);
  // Below 4 m/s the first car type is held against rolling; the speed is the step's, set between steps.
  const bool lowSpeedRollHold = car.typeIndex == 0 && car.speed < 4.0f;
  // Within the step only the steering writes its state, and the targets, the aligning torque and the
  // wheelbase stay as they were: a plan that holds at the first sub-step holds at every one.
  const bool steerPlanned = SteerPlanHolds(d, car.wheelbase, steer, dts, 0);
  const EngineStepConstants engine = EngineStepConstantsOf(e);
  // The wheels' contacts are settled before the step too.
  const bool fourOnGround = FourOnGround(car);
  // The centre of mass moves only with the fuel, between steps.
  const F4 centre[3] = {F4(car.centreOfMass.x), F4(car.centreOfMass.y), F4(car.centreOfMass.z)};
  const TractionControlConstants traction = d.tcWorking ? TractionControlConstantsOf(car) : TractionControlConstants{};
  // A four-wheel car's tyre inputs that no sub-step changes, set once.
  StepTyreLanes tyres;
  StepTyreLanes* const tyreLanes = wheelAngles.wheels.four ? &tyres : nullptr;
  driveline_step::FourWheelStep four;
  if (tyreLanes) {
    PrepareStepTyreLanes(car, dts, gravity, wheelAngles, tyreLanes);
    driveline_step::StepFourWheels<avx>(car, wheelAngles, fourOnGround, tyres, four);
    if (steerPlanned) four.steer = &steer;
  }
  const bool groundLanes = tyreLanes && fourOnGround;
  // A four-wheel car's planned steering is taken where it is read (see FourWheelStep).
  const bool steerAtEnd = tyreLanes && steerPlanned;
  for (int k = 0; k < kSubSteps; ++k) {
    if (!steerPlanned) UpdateSteering(car, dts, nullptr, k);
    else if (!steerAtEnd) ApplySteerPlan(d, steer, k);
    if (d.tcWorking) ApplyTractionControl(car, traction);
    ClutchStep(e, engine);
    float power = 0.0f, limiter = 0.0f;
    const float crank = EngineStep(e, engine, dts, &power, &limiter);
    d.powerOutput = power;
    V3 torque = crank * LoadWithNext(&d.worldCrankAxis.x);
    d.fuelUsed += dts * power * 1.75f * 3.3333333e-08f;
    torque += LoadWithNext(&d.aeroTorque.x);
    if (lowSpeedRollHold) {
      const Vec3 fwd = Column(car.rotation, 1);
      const float z = car.rotation.m[6];
      if (std::fabs(z) < 0.5f) {
        const float s = (2500.0f * z - 500.0f * Dot(d.worldAngularVelocity, fwd)) * (1.0f - car.speed * 0.25f);
        torque += s * V3(fwd.x, fwd.y, fwd.z);
      }
    }
    motion_lanes::IntegrateMotionOf(car, dts, &d.worldAngularVelocity, motion, centre);
    if (bodyTouches) BlendContactPoints(car, k);
    // With the contacts as lanes the tyre steps blend them there; the records take the last sub-step's.
    if (!groundLanes || k == kSubSteps - 1) BlendWheelContactsOf(car, k, fourOnGround);
    // A planned sub-step's steering is the plan's, which the wheel angles were planned from.
    if (tyreLanes)
      driveline_step::StepDrivelineOf<avx, true>(car, dts, false, gravity, &wheelAngles, k, tyreLanes, steerPlanned,
                                                 &four);
    else
      driveline_step::StepDrivelineOf<avx>(car, dts, false, gravity, &wheelAngles, k, nullptr, steerPlanned);
    // Points touching nothing only come out free and without force, the same at every sub-step; nothing
    // reads them in between, so the last sub-step (which also moves their anchors) settles them.
    if (bodyTouches || k == kSubSteps - 1) ComputeContactForces(car, dts, k == kSubSteps - 1);
    AddForcesAndIntegrateOf(car, sub, torque, bodyTouches, motion);
  }
  if (steerAtEnd) driveline_step::ApplySteerPlanThrough(d, steer, kSubSteps - 1);
}

// The same operations in the same order either way: the AVX copy moves registers about less and selects
// by blends.
void SubStepsSse2(Car& car, float dts, float gravity, float sprung, bool bodyTouches, const SteerPlan& steer,
                  const WheelAnglePlan& wheelAngles, MotionLanes& motion) {
  SubStepsOf<false>(car, dts, gravity, sprung, bodyTouches, steer, wheelAngles, motion);
}
[[gnu::target("avx")]] void SubStepsAvx(Car& car, float dts, float gravity, float sprung, bool bodyTouches,
                                        const SteerPlan& steer, const WheelAnglePlan& wheelAngles,
                                        MotionLanes& motion) {
  SubStepsOf<true>(car, dts, gravity, sprung, bodyTouches, steer, wheelAngles, motion);
}

// Dot's sum (x + y) + z of the lanes' products, the fourth lane left out.
[[gnu::always_inline]] inline float DotV3(V3 a, V3 b) {
  const __m128 p = _mm_mul_ps(a.v, b.v);
  return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1))), _mm_movehl_ps(p, p)));
}

// The square root of a float that is not below zero, without the library's error path.
[[gnu::always_inline]] inline float RootOf(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }

// The elements' vectors in SSE lanes, each lane the scalar expression.
[[gnu::always_inline]] inline void AeroForcesOf(Car& car) {
  CarDrive& d = car.drive;
  const Columns3 R(car.rotation);
  const V3 side = R.c0, fwd = R.c1, up = R.c2;
  const V3 velocity = LoadWithNext(&car.velocity.x);
  // Each element's air first, so that the two wings' angles go through one sine and one cosine call.
  V3 dirs[4], lifts[4];
  float qs[4], c2s[4];
  bool on[4];
  alignas(16) float wingAngle[4] = {0.0f, 0.0f, 0.0f, 0.0f}, wingSin[4], wingCos[4];
  bool wings = false;
  for (int i = 0; i < 4; ++i) {
    AeroElement& e = car.aero[i];
    d.aeroElementForce[i] = d.aeroVertical[i] = Vec3{};
    on[i] = false;
    if (!(e.flags & 1)) continue;
    const V3 a = velocity - LoadWithNext(&d.elementAir[i].x);
    const float q = DotV3(a, a);
    if (q <= 0.001f) {
      if (i == 3) d.referenceAirSpeed = 0.0f;
      continue;
    }
    on[i] = true;
    const float len = RootOf(q);
    const V3 dir = a * (1.0f / len);
    if (i == 3) d.referenceAirSpeed = len;
    const float c = DotV3(dir, fwd);
    // Air along the side axis leaves no lift plane: lift then acts along the up axis.
    V3 L = Cross(side, dir);
    const float l2 = DotV3(L, L);
    L = l2 < 1e-8f ? up : L * (1.0f / RootOf(l2));
    dirs[i] = dir, lifts[i] = L, qs[i] = q;
    c2s[i] = c > 0.0f ? c * c : 0.0f;
    if (i < 2) {
      const float s = DotV3(fwd, L);
      const float pitch = s >= 1.0f ? 1.5707964f : (s <= -1.0f ? -1.5707964f : DAsin(s));
      wingAngle[i] = 2.0f * (e.angle - pitch);
      wings = true;
    }
  }
  if (wings) {
    DSin4(wingAngle, wingSin);
    DCos4(wingAngle, wingCos);
  }
  V3 total, moment;
  for (int i = 0; i < 4; ++i) {
    if (!on[i]) continue;
    const AeroElement& e = car.aero[i];
    const V3 dir = dirs[i], L = lifts[i];
    const float q = qs[i], c2 = c2s[i];
    float liftFactor, dragFactor;
    if (i < 2) {
      liftFactor = (1.03923f * wingSin[i] + 0.1f) * e.liftFactor;
      dragFactor = ((1.0f - wingCos[i]) * 1.8f + 0.1f) * e.dragFactor;
    } else {
      liftFactor = e.liftCoefficient;
      dragFactor = e.dragCoefficient;
    }
    const float lift = liftFactor * c2 * q;
    const float drag = -(((dragFactor - e.thirdFactor) * c2 + e.thirdFactor) * q);
    V3 force = lift * L + drag * dir;
    if (e.flags & 6) {
      const V3 vertical = DotV3(force, up) * up;
      vertical.Store(d.aeroVertical[i]);
      force -= vertical;
    }
    force.Store(d.aeroElementForce[i]);
    total += force;
    moment += Cross(R * LoadWithNext(e.position), force);
  }
  total.Store(d.aeroForce);
  moment.Store(d.aeroTorque);
}

// The same operations in the same order either way: the AVX copy only moves registers about less.
void AeroForcesSse2(Car& car) { AeroForcesOf(car); }
[[gnu::target("avx")]] void AeroForcesAvx(Car& car) { AeroForcesOf(car); }

}  // namespace

void ComputeAeroForces(Car& car) {
  if (g_simAvx) AeroForcesAvx(car);
  else AeroForcesSse2(car);
}

void IntegrateCar(Car& car, float dt, float gravity) {
  CarDrive& d = car.drive;
  Engine& e = car.engine;
  if (car.singleStep) {
    SetSteeringDirect(car);
    d.targetRate = (d.currentTarget - d.previousTarget) / dt;
    d.aligningTorque = 0.0f;
    if (d.tcWorking) ApplyTractionControl(car);
    ClutchStep(e);
    float power = 0.0f, limiter = 0.0f;
    if (car.gear == 1 || e.clutchPedal >= 0.5f) {
      EngineStep(e, dt, &power, &limiter);
      e.clutchAngle = e.angle;
    } else {
      EngineStepLocked(e, &power, &limiter);
    }
    MotionLanes motion;
    PrepareMotionLanes(car, &motion);
    IntegrateMotion(car, dt, &d.worldAngularVelocity, &motion);
    BlendContactPoints(car, kSubSteps);
    BlendWheelContacts(car, kSubSteps);
    StepDriveline(car, dt, true, gravity);
    ComputeContactForces(car, dt);
    AddForcesAndIntegrate(car, SubStepConstants(car, dt, gravity, car.mass - WheelMass(car)), d.aeroTorque, true,
                          motion);
    e.smoothedLoad = std::fmax(0.0f, e.load);
    d.lastFuelUsed = 0.0f;
    return;
  }
  const float dts = dt * 0.05f;
  d.subTarget = d.previousTarget;
  d.aligningTorque = 0.0f;
  d.worldCrankAxis = Turn(car.rotation, Vec3{car.crankAxis[0], car.crankAxis[1], car.crankAxis[2]});
  d.fuelUsed = 0.0f;
  // Mostly no point of the body touches anything: then its points need no blending and no contact
  // forces. What touches is settled before the step.
  bool bodyTouches = false;
  for (int32_t i = 0; i < car.contactCount && !bodyTouches; ++i) bodyTouches = car.contacts[i].contactKind != 0;
  const float sprung = car.mass - WheelMass(car);
  SteerPlan steer;
  PlanSteering(car, dts, &steer);
  WheelAnglePlan wheelAngles;
  PlanWheelAngles(car, steer, &wheelAngles);
  MotionLanes motion;
  PrepareMotionLanes(car, &motion);
  if (g_simAvx) SubStepsAvx(car, dts, gravity, sprung, bodyTouches, steer, wheelAngles, motion);
  else SubStepsSse2(car, dts, gravity, sprung, bodyTouches, steer, wheelAngles, motion);
  car.fuel = std::fmax(0.0f, car.fuel - d.fuelUsed);
  d.lastFuelUsed = d.fuelUsed;
  e.smoothedLoad = 0.95f * e.smoothedLoad + 0.05f * e.load;
  d.steerAligning = d.aligningTorque * 0.05f;
}

namespace {

// Vec3Normalize in lanes, its sums and its test: a zero vector stays as it is.
[[gnu::always_inline]] inline V3 NormalizedOf(V3 v) {
  const float length = RootOf(DotV3(v, v));
  return length > 0.0f ? v * (1.0f / length) : v;
}

// The vectors in SSE lanes, each lane the scalar expression.
[[gnu::always_inline]] inline void MotionValuesOf(Car& car) {
  CarDrive& d = car.drive;
  const V3 velocity = LoadWithNext(&car.velocity.x);
  car.speed = RootOf(DotV3(velocity, velocity));
  const float im = car.mass > 0.0f ? 1.0f / car.mass : 0.0f;
  (0.1f * im * LoadWithNext(&car.force.x) + 0.9f * LoadWithNext(&d.smoothedAccel.x)).Store(d.smoothedAccel);
  Mat3& R = car.rotation;
  const Columns3 was(R);
  V3 side = was.c0, fwd = was.c1, up = was.c2;
  if (!car.isRemote) {
    fwd = NormalizedOf(fwd);
    up = NormalizedOf(Cross(side, fwd));
    side = Cross(fwd, up);
    // The columns back as rows; the first two rows' fourth lanes land on the next rows, stored after them.
    __m128 r0 = side.v, r1 = fwd.v, r2 = up.v, r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(&R.m[0], r0);
    _mm_storeu_ps(&R.m[3], r1);
    V3(r2).Store(&R.m[6]);
  }
  const V3 smoothed = LoadWithNext(&d.smoothedForce.x);
  const float g = im * (1.0f / 9.81f);
  d.gForce = Vec3{g * DotV3(side, smoothed), g * DotV3(fwd, smoothed), g * DotV3(up, smoothed)};
}

void MotionValuesSse2(Car& car) { MotionValuesOf(car); }
[[gnu::target("avx")]] void MotionValuesAvx(Car& car) { MotionValuesOf(car); }

}  // namespace

// The same operations in the same order either way: the AVX copy only moves registers about less.
void UpdateCarMotionValues(Car& car) {
  if (g_simAvx) MotionValuesAvx(car);
  else MotionValuesSse2(car);
}

void UpdateMassWithFuel(Car& car) {
  const float m = car.fuel * 0.74f;
  const float dry = car.ballastMass;
  if (!(dry > 0.0f)) return;
  const float total = dry + m;
  float centre[3], inertia[9];
  for (int i = 0; i < 3; ++i) centre[i] = (dry * car.ballastCentre[i] + m * car.tankPosition[i]) / total;
  const float sprung = car.ballastSprungMass;
  for (int i = 0; i < 3; ++i)
    car.sprungCentre[i] = (sprung * car.ballastSprungCentre[i] + m * car.tankPosition[i]) / (sprung + m);
  std::memcpy(inertia, car.ballastInertia, sizeof inertia);
  const float x = car.tankPosition[0], y = car.tankPosition[1], z = car.tankPosition[2];
  const float b = car.tankHalfSize[0], c = car.tankHalfSize[1], e = car.tankHalfSize[2];
  const float third = m / 3.0f;
  inertia[0] += m * (y * y + z * z) + third * (c * c + e * e);
  inertia[4] += m * (x * x + z * z) + third * (b * b + e * e);
  inertia[8] += m * (x * x + y * y) + third * (b * b + c * c);
  inertia[1] -= m * x * y;
  inertia[3] -= m * x * y;
  inertia[2] -= m * x * z;
  inertia[6] -= m * x * z;
  inertia[5] -= m * y * z;
  inertia[7] -= m * y * z;
  float inv[9], aboutCentre[9];
  if (!InvertAboutCentre(inertia, total, centre, inv, aboutCentre)) return;
  car.mass = total;
  car.centreOfMass = Vec3{centre[0], centre[1], centre[2]};
  std::memcpy(car.inverseInertia.m, inv, sizeof inv);
  std::memcpy(car.inertia.m, aboutCentre, sizeof aboutCentre);
}

void Car::CommitMove() {
  if (drive.resetWait) return;
  const float moved = Length(displacement);
  drive.stepDistance = RintToInt(moved * 65536.0f);
  if (!isRemote) {
    if (drive.countLapDistance) drive.lapDistance += moved;
    distanceAccum += drive.stepDistance;
    fuelUsedAccum += RintToInt(drive.lastFuelUsed * 6553600.0f);
    if (distanceAccum >= (2048 << 16) || fuelUsedAccum >= (192 << 16)) {
      if (distanceAccum >= (4096 << 16)) distanceAccum = 0;
      if (fuelUsedAccum >= (384 << 16)) fuelUsedAccum = 0;
      const int32_t m = std::min(2048, distanceAccum >> 16);
      const int32_t c = std::min(192, fuelUsedAccum >> 16);
      distanceAccum -= m << 16;
      fuelUsedAccum -= c << 16;
      if (g_carStepHooks.distanceCounted) g_carStepHooks.distanceCounted(*this, m, c);
    }
  }
  const V3 d = LoadWithNext(&displacement.x);
  PhysicsObject::CommitMove();
  for (Wheel& w : wheels) {
    for (float* p : {&w.patchPoint.x, &w.prevPatchPoint.x, &w.rimAnchor.x, &w.dragAnchor.x,
                     &w.groundContact.contact.x, &w.sideContact.contact.x})
      (LoadWithNext(p) - d).Store(p);
  }
}

void StepCarAlone(Car& car, int32_t frameMs, int32_t* clock, int32_t* simulation) {
  *clock += frameMs;
  if (*simulation < *clock - 100) *simulation = *clock - 100;
  const float gravity = g_world ? g_world->gravity : kDefaultGravity;
  while (*simulation < *clock) {
    car.FindTrackContacts(0.01f);
    FindContacts(&car, 0.01f, 0);
    car.Step(0.01f, gravity);
    *simulation += 10;
    car.raceClock += 1;
  }
}

int AddImpact(Car& car, const uint8_t record[4]) {
  int32_t& n = car.impactCount;
  if (n < 0) n = 0;
  if (n >= 16) {
    int weakest = 0;
    for (int i = 1; i < 16; ++i)
      if (car.drive.impacts[i][1] < car.drive.impacts[weakest][1]) weakest = i;
    if (car.drive.impacts[weakest][1] >= record[1]) return 0;
    for (int i = weakest; i < 15; ++i) std::memcpy(car.drive.impacts[i], car.drive.impacts[i + 1], 4);
    n = 15;
  }
  std::memcpy(car.drive.impacts[n], record, 4);
  ++n;
  return 1;
}

void ReshapeAfterImpacts(Car& car) {
  // The lists hold copies of the vertices: freed, they are rebuilt dented on the next draw.
  FreeDrawLists(car);
  // From the undamaged form, so that every kept impact counts once.
  RestoreUndamagedShape(car, true);
  DeformBody(car);
}

}  // namespace kvz
