#include "vehicle/driveline.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/dmath.h"
#include "core/dmath_lanes.h"
#include "vehicle/car.h"
#include "vehicle/control.h"
#include "vehicle/tyre.h"
#include "vehicle/driveline_step.h"

namespace kvz {

using namespace driveline_step;

namespace {

float Power(const Engine& e, float w) {
  const float boost = (e.flags & kEngineTurbo) ? 1.0f + e.maxBoost : 1.0f;
  return (GetEngineTorque(e, w) * boost + GetEngineFriction(e, w)) * w;
}

// A driven wheel slips when its combined slip exceeds its lateral patch length, or has no ground.
bool DrivenWheelSlips(const Car& car) {
  for (const Wheel& w : car.wheels) {
    if (!w.driven) continue;
    if (!(w.contactFlags & kGroundContact)) return true;
    if (w.slip > w.patchLengthLat) return true;
  }
  return false;
}

}  // namespace

float ForwardSpin(const Wheel& w) { return driveline_step::ForwardSpinOf(w); }

float GetEngineSpeedFromRoad(const Car& car) {
  const float r = car.axles[0].tyreRadius;
  if (!(r > 0.0f)) return 0.0f;
  return car.speed * car.engine.totalRatio / r;
}

int ChooseGear(const Car& car, float w) {
  const Engine& e = car.engine;
  const int gear = car.gear;
  if (0.75f * e.idleSpeed > w && gear > 2 && e.throttle > 0.5f) return kGearDown;
  if (gear == 1) return kGearStay;
  if (e.clutchPedal > 0.75f) return kGearStay;
  const float p0 = Power(e, w);
  if (gear >= 2 && gear < car.gearCount - 1 && w > e.maxPowerSpeed) {
    if (e.clutchPedal > 0.05f) return kGearStay;
    if (DrivenWheelSlips(car)) return kGearStay;
    if (w > 0.99f * e.maxSpeed) return kGearUp;
    const float here = car.gearRatios[gear];
    if (here == 0.0f) return kGearStay;
    const float w1 = w * car.gearRatios[gear + 1] / here;
    return Power(e, w1) > p0 ? kGearUp : kGearStay;
  }
  if (gear <= 2) return kGearStay;
  if (w >= e.maxPowerSpeed) return kGearStay;
  const float here = car.gearRatios[gear];
  if (here == 0.0f) return kGearStay;
  const float w1 = w * car.gearRatios[gear - 1] / here;
  return (Power(e, w1) > p0 && w1 < e.maxPowerSpeed) ? kGearDown : kGearStay;
}

void GatherSlideLanes(const Car& car, SlideLanes* out) {
  bool all = car.WheelCount() == 4;
  // In locals: the stores below could otherwise be taken to change the flag or move the wheels.
  const Wheel* const wheels = car.wheels.data();
  for (int k = 0; k < 4 && all; ++k) {
    const Wheel& w = wheels[k];
    const int type = w.suspensionType;
    all = type == 1 || type == 2 || type == 5;
    out->maxCompression[k] = w.maxCompression;
    out->mountX[k] = w.mount[0], out->mountY[k] = w.mount[1], out->baseHeight[k] = w.baseHeight;
    out->dirX[k] = w.travelDirection.x, out->dirY[k] = w.travelDirection.y, out->dirZ[k] = w.travelDirection.z;
  }
  out->all = all;
}

void GatherStepWheelLanes(const Car& car, StepWheelLanes* out) {
  out->four = car.WheelCount() == 4;
  if (!out->four) return;
  uintptr_t touches = 0;
  const Vec3 down[2] = {0.5f * car.drive.aeroVertical[0], 0.5f * car.drive.aeroVertical[1]};
  const bool wingLoad = (car.vehicleFlags & kVehWingLoad) != 0;
  for (int k = 0; k < 4; ++k) {
    const Wheel& w = car.wheels[size_t(k)];
    const int ax = w.axle == 1 ? 1 : 0;
    out->axles[k] = &car.axles[ax];
    out->found[k] = w.groundTouched != 0;
    out->surfaceType[k] = w.surfaceType;
    out->maxBrake[k] = w.maxBrakeTorque;
    out->rear[k] = w.axle == 0 ? -1 : 0;
    out->load[k][0] = wingLoad ? down[ax].x : 0.0f;
    out->load[k][1] = wingLoad ? down[ax].y : 0.0f;
    out->load[k][2] = wingLoad ? down[ax].z : 0.0f;
    touches |= uintptr_t(w.groundContact.hitBody) | uintptr_t(w.sideContact.hitBody) | w.sideState;
    out->driven[k] = w.driven ? -1 : 0;
    out->driveShare[k] = car.axleDriveShare[ax];
  }
  out->bodies = touches != 0;
  out->drivenCount = 0;
  for (int k = 0; k < 4; ++k) out->drivenCount += out->driven[k] & 1;
  const CarSetup* S = car.activeSetup;
  Wheel* const wheel = const_cast<Car&>(car).wheels.data();  // gathering reads only; the sub-steps write
  for (int a = 0; a < 2; ++a) {
    const AxleState& ax = car.axleState[a];
    out->left[a] = unsigned(ax.leftWheel) < 4u ? wheel + ax.leftWheel : nullptr;  // a negative index is none
    out->right[a] = unsigned(ax.rightWheel) < 4u ? wheel + ax.rightWheel : nullptr;
    out->antiRoll[a] = S ? S->axles[a].antiRoll : 0.0f;
    out->diffKind[a] = S ? S->axles[a].diffType : 0;
  }
}

namespace {

template <bool avx>
[[gnu::always_inline]] inline void PlanWheelAnglesOf(const Car& car, const SteerPlan& steer, WheelAnglePlan* plan) {
  GatherSlideLanes(car, &plan->slide);
  GatherStepWheelLanes(car, &plan->wheels);
  const int lanes = car.WheelCount();
  plan->valid = steer.valid && lanes >= 1 && lanes <= 4;
  if (!plan->valid) return;
  const Wheel* wheels = car.wheels.data();
  // The (at most two) front wheels' lanes; m[1] repeats m[0] for a single one, and with none both are a
  // wheel whose angle is its fixed one.
  int m[2] = {0, 0}, steeredCount = 0;
  for (int k = 0; k < lanes; ++k) {
    if (wheels[k].axle != 1) continue;
    if (steeredCount == 2) {
      plan->valid = false;
      return;
    }
    m[steeredCount++] = k;
  }
  if (steeredCount < 2) m[1] = m[0];
  const float blend = ParallelSteerBlend(car);
  plan->wheelbase = car.wheelbase;
  plan->blend = blend;
  for (int k = 0; k < 4; ++k) plan->toe[k] = k < lanes ? wheels[k].toe : 0.0f;
  std::memcpy(plan->side, steer.turnSide, sizeof plan->side);
  std::memcpy(plan->radius, steer.turnRadius, sizeof plan->radius);
  std::memcpy(plan->steerAngle, steer.angle + 1, sizeof plan->steerAngle);
  // The other lanes neither turn nor steer: the same every sub-step.
  alignas(16) float fixed[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int k = 0; k < lanes; ++k) fixed[k] = SteerAngleOf(wheels[k], false, false, 0.0f, blend, 0.0f);
  alignas(16) float fixedSin[4], fixedCos[4];
  const F4 fixedLanes = F4::Load(fixed);
  // With no toe to speak of the calls would give x and 1 (as for any turn below the tiny angle).
  if (AllOf(Fabs(fixedLanes) < F4(kTinyAngle))) {
    fixedLanes.Store(fixedSin);
    F4(1.0f).Store(fixedCos);
  } else {
    DSin4(fixed, fixedSin);
    DCos4(fixed, fixedCos);
  }
  // The two front wheels' values as lanes over the sub-steps, one wheel after the other, for the
  // eight-lane calls.
  static_assert(kSubSteps % 4 == 0);
  constexpr int kFront = 2 * kSubSteps, kGroups = kSubSteps / 4;
  alignas(32) float y[kFront], x[kFront], turn[kFront], angle[kFront], sn[kFront], cs[kFront];
  // Where each sub-step turns left and right; a sided wheel takes them, any other neither.
  M4 leftTurn[kGroups], rightTurn[kGroups], turning[kGroups], anyTurn{_mm_setzero_ps()};
  for (int g = 0; g < kGroups; ++g) {
    leftTurn[g] = EqualAt(steer.turnSide + 4 * g, 1);
    rightTurn[g] = EqualAt(steer.turnSide + 4 * g, 2);
    turning[g] = leftTurn[g] || rightTurn[g];
    anyTurn = anyTurn || turning[g];
  }
  const Wheel* const front[2] = {&wheels[m[0]], &wheels[m[1]]};
  const bool sided[2] = {Sided(*front[0]), Sided(*front[1])};
  // TurnInput's atan2 inputs (the wheelbase and the radius out to a sided wheel where it turns, else 0
  // and 1), its selects as blends in the AVX copy; only worked out where some lane turns and takes them.
  const bool turns = (sided[0] || sided[1]) && AnyOf(anyTurn);
  if (turns) {
    for (int j = 0, i = 0; j < 2; ++j) {
      const F4 offset = front[j]->mount[0];
      for (int g = 0; g < kGroups; ++g, i += 4) {
        F4 a = 0.0f, b = 1.0f;
        if (sided[j]) {
          const F4 radius = F4::Load(steer.turnRadius + 4 * g);
          a = Pick<avx>(turning[g], F4(car.wheelbase), a);
          b = Pick<avx>(turning[g], Pick<avx>(leftTurn[g], offset + radius, radius - offset), b);
        }
        a.Store(y + i);
        b.Store(x + i);
      }
    }
    DAtan2x8(y, x, turn, kFront / 8);
  }
  // SteerAngleOf's three kinds of wheel, each taken once for all its lanes.
  for (int j = 0, i = 0; j < 2; ++j) {
    const Wheel& w = *front[j];
    const F4 toe(w.toe * w.sideSign);
    if (w.axle != 1) {
      for (int g = 0; g < kGroups; ++g, i += 4) (F4(0.0f) + toe).Store(angle + i);
    } else if (!sided[j]) {
      for (int g = 0; g < kGroups; ++g, i += 4) (F4::Load(steer.angle + 1 + 4 * g) + toe).Store(angle + i);
    } else {
      const F4 keep = 1.0f - blend;
      for (int g = 0; g < kGroups; ++g, i += 4) {
        const F4 t = turns ? F4::Load(turn + i) : F4(0.0f);
        const F4 own = Pick<avx>(leftTurn[g], t, Pick<avx>(rightTurn[g], -t, F4(0.0f)));
        (own * keep + blend * F4::Load(steer.angle + 1 + 4 * g) + toe).Store(angle + i);
      }
    }
  }
  static_assert(kFront % 8 == 0);
  DSin8(angle, sn, kFront / 8);
  DCos8(angle, cs, kFront / 8);
  // Every sub-step's row: the fixed lanes with the front wheels' put in (q's after p's, for a single
  // front wheel both are its lane).
  const int p = m[0], q = m[1];
  if ((p == 0 && q == 1) || (p == 2 && q == 3)) {
    // The common layouts, a pair of lanes side by side: four rows at a time by shuffles.
    const F4 fixedRows[3] = {F4::Load(fixed), F4::Load(fixedSin), F4::Load(fixedCos)};
    const float* const frontRows[3] = {angle, sn, cs};
    float(*const rows[3])[4] = {plan->angle, plan->sin, plan->cos};
    // A row's angle is not 0 where a front one is not, or a fixed one of the other pair.
    const int fixedSteered = _mm_movemask_ps((F4::Load(fixed) != F4(0.0f)).v) & (p == 0 ? 0xC : 0x3);
    const uint32_t fixedBytes = fixedSteered ? 0x01010101u : 0u;
    for (int s = 0; s < kSubSteps; s += 4) {
      for (int r = 0; r < 3; ++r) {
        const __m128 a = _mm_load_ps(frontRows[r] + s), b = _mm_load_ps(frontRows[r] + kSubSteps + s);
        const __m128 lo = _mm_unpacklo_ps(a, b), hi = _mm_unpackhi_ps(a, b), f = fixedRows[r].v;
        __m128 out[4];
        if (p == 0) {
          out[0] = _mm_shuffle_ps(lo, f, _MM_SHUFFLE(3, 2, 1, 0));
          out[1] = _mm_shuffle_ps(lo, f, _MM_SHUFFLE(3, 2, 3, 2));
          out[2] = _mm_shuffle_ps(hi, f, _MM_SHUFFLE(3, 2, 1, 0));
          out[3] = _mm_shuffle_ps(hi, f, _MM_SHUFFLE(3, 2, 3, 2));
        } else {
          out[0] = _mm_shuffle_ps(f, lo, _MM_SHUFFLE(1, 0, 1, 0));
          out[1] = _mm_shuffle_ps(f, lo, _MM_SHUFFLE(3, 2, 1, 0));
          out[2] = _mm_shuffle_ps(f, hi, _MM_SHUFFLE(1, 0, 1, 0));
          out[3] = _mm_shuffle_ps(f, hi, _MM_SHUFFLE(3, 2, 1, 0));
        }
        for (int k = 0; k < 4; ++k) _mm_store_ps(rows[r][s + k], out[k]);
      }
      // Sub-step s + k's flag from bit k: each bit moved to the low bit of its own byte.
      const uint32_t bits = uint32_t(_mm_movemask_ps(
          (F4::Load(angle + s) != F4(0.0f) || F4::Load(angle + kSubSteps + s) != F4(0.0f)).v));
      const uint32_t bytes = (bits * 0x204081u & 0x01010101u) | fixedBytes;
      static_assert(sizeof(bool) == 1);
      std::memcpy(plan->steered + s, &bytes, 4);
    }
  } else if constexpr (avx) {
    // Two blends a row: no trip through memory for lanes known only now.
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const M4 atP{_mm_castsi128_ps(_mm_cmpeq_epi32(lane, _mm_set1_epi32(p)))};
    const M4 atQ{_mm_castsi128_ps(_mm_cmpeq_epi32(lane, _mm_set1_epi32(q)))};
    const F4 fa = F4::Load(fixed), fs = F4::Load(fixedSin), fc = F4::Load(fixedCos);
    for (int s = 0; s < kSubSteps; ++s) {
      const F4 a = Pick<avx>(atQ, F4(angle[kSubSteps + s]), Pick<avx>(atP, F4(angle[s]), fa));
      a.Store(plan->angle[s]);
      plan->steered[s] = AnyOf(a != F4(0.0f));
      Pick<avx>(atQ, F4(sn[kSubSteps + s]), Pick<avx>(atP, F4(sn[s]), fs)).Store(plan->sin[s]);
      Pick<avx>(atQ, F4(cs[kSubSteps + s]), Pick<avx>(atP, F4(cs[s]), fc)).Store(plan->cos[s]);
    }
  } else {
    // Four sub-steps at a time as wheel columns turned into sub-step rows.
    const auto rows = [&](const float* fixedRow, const float* front, int s, float (*out)[4]) {
      __m128 col[4];
      for (int k = 0; k < 4; ++k) col[k] = _mm_set1_ps(fixedRow[k]);
      col[p] = _mm_load_ps(front + s);
      col[q] = _mm_load_ps(front + kSubSteps + s);
      _MM_TRANSPOSE4_PS(col[0], col[1], col[2], col[3]);
      for (int k = 0; k < 4; ++k) _mm_store_ps(out[s + k], col[k]);
    };
    for (int s = 0; s < kSubSteps; s += 4) {
      rows(fixed, angle, s, plan->angle);
      rows(fixedSin, sn, s, plan->sin);
      rows(fixedCos, cs, s, plan->cos);
    }
    for (int s = 0; s < kSubSteps; ++s) plan->steered[s] = AnyOf(F4::Load(plan->angle[s]) != F4(0.0f));
  }
}

// The same operations in the same order either way: the AVX copy only moves registers about less.
void PlanWheelAnglesSse2(const Car& car, const SteerPlan& steer, WheelAnglePlan* plan) {
  PlanWheelAnglesOf<false>(car, steer, plan);
}
[[gnu::target("avx")]] void PlanWheelAnglesAvx(const Car& car, const SteerPlan& steer, WheelAnglePlan* plan) {
  PlanWheelAnglesOf<true>(car, steer, plan);
}

}  // namespace

void PlanWheelAngles(const Car& car, const SteerPlan& steer, WheelAnglePlan* plan) {
  if (g_simAvx) PlanWheelAnglesAvx(car, steer, plan);
  else PlanWheelAnglesSse2(car, steer, plan);
}

namespace {

// The same operations in the same order either way: the AVX copy moves registers about less and selects
// by blends.
void StepDrivelineSse2(Car& car, float dts, bool first, float gravity, const WheelAnglePlan* plan, int subStep,
                       StepTyreLanes* step) {
  StepDrivelineOf<false>(car, dts, first, gravity, plan, subStep, step);
}
[[gnu::target("avx")]] void StepDrivelineAvx(Car& car, float dts, bool first, float gravity,
                                             const WheelAnglePlan* plan, int subStep, StepTyreLanes* step) {
  StepDrivelineOf<true>(car, dts, first, gravity, plan, subStep, step);
}

}  // namespace

void StepDriveline(Car& car, float dts, bool first, float gravity, const WheelAnglePlan* plan, int subStep,
                   StepTyreLanes* step) {
  if (g_simAvx) StepDrivelineAvx(car, dts, first, gravity, plan, subStep, step);
  else StepDrivelineSse2(car, dts, first, gravity, plan, subStep, step);
}

void PrepareStepTyreLanes(Car& car, float dts, float gravity, const WheelAnglePlan& plan, StepTyreLanes* out) {
  TyreLanes& in = out->in;
  SetCarTyreLanes(car, dts, false, gravity, in);
  const StepWheelLanes& held = plan.wheels;
  Wheel* const w = car.wheels.data();
  Wheel* const lane[4] = {w, w + 1, w + 2, w + 3};
  SetBaseForces(lane, &held.load[0][0], in);
  out->blend = plan.valid ? plan.blend : ParallelSteerBlend(car);
  std::memcpy(in.found, held.found, sizeof in.found);
  std::memcpy(in.surfaceType, held.surfaceType, sizeof in.surfaceType);
  in.bodies = held.bodies;
  in.constants = &car.tyreConstants;
}

void UpdateSleepingCar(Car& car) {
  ParkedEngineUpdate(car.engine);
  if (car.drive.wheelless) return;
  UpdateCarTyreTemperatures(car, 0.01f, 1.0f, false);
}

void UpdateCarTyreTemperatures(Car& car, float dt, float cooling, bool oneSegment) {
  const int n = car.WheelCount();
  for (int base = 0; base < n; base += 4) {
    Wheel* wheels[4];
    const WheelDef* axles[4];
    const int lanes = n - base < 4 ? n - base : 4;
    for (int k = 0; k < lanes; ++k) {
      wheels[k] = &car.wheels[size_t(base + k)];
      axles[k] = &car.axles[wheels[k]->axle == 1 ? 1 : 0];
    }
    UpdateTyreTemperatures(wheels, axles, lanes, dt, cooling, oneSegment);
  }
}

}  // namespace kvz
