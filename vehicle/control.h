#pragma once
// The control half of a car's step: pedals, clutch, gears, driving aids, steering, sleep and the
// reset wait; Car::Step runs it and then the force and integration half.
#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/dmath.h"
#include "vehicle/car.h"
#include "vehicle/drive_state.h"
#include "vehicle/physics_object.h"

namespace kvz {

class Car;

// Bit for bit: a plan worked out ahead holds only while a zero's sign or a NaN's payload is the same too.
inline bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The throttle share the pit limiter leaves: cut over the last eighth of the limit, none at it.
float PitLimiterFactor(float speed, int limitKmh);
float GetSteerAngleFromInput(const Car& car, int input);
// A car step's steering worked out ahead: the steering spring's path does not depend on the rest of the
// sub-steps, so it is stepped once for the whole step and the tangents of its angles go through the
// eight- and four-lane calls instead of one call per sub-step. A sub-step takes its values from the plan
// only while the steering state it starts from and the targets are the very ones planned. Not valid for
// a car that steers by leaning.
struct SteerPlan {
  // The steering state in CarDrive's order {subTarget, targetRate, steerAngle, steerRate}, so that a
  // sub-step checks and takes it whole: index 0 the state the step starts from, k + 1 the state after
  // sub-step k.
  float state[kSubSteps + 1][4];
  float angle[kSubSteps + 1];   // the steer angles of state, side by side
  int32_t turnSide[kSubSteps];  // the turn after sub-step k (radius 0 while straight)
  float turnRadius[kSubSteps];
  // What the plan was worked out from; the targets in CarDrive's order.
  float previousTarget, currentTarget, aligning, dts, wheelbase;
  bool valid = false;
};
void PlanSteering(const Car& car, float dts, SteerPlan* plan);

// Whether sub-step subStep may take its steering from the plan: the steering state it starts from and the
// targets are the very ones planned.
inline bool SteerPlanHolds(const CarDrive& d, float wheelbase, const SteerPlan& p, float dts, int subStep) {
  constexpr size_t kTargets = offsetof(CarDrive, previousTarget), kState = offsetof(CarDrive, subTarget);
  static_assert(offsetof(CarDrive, currentTarget) == kTargets + 4 && kState == kTargets + 8 &&
                offsetof(CarDrive, targetRate) == kState + 4 && offsetof(CarDrive, steerAngle) == kState + 8 &&
                offsetof(CarDrive, steerRate) == kState + 12);
  static_assert(offsetof(SteerPlan, currentTarget) == offsetof(SteerPlan, previousTarget) + 4);
  const char* const at = reinterpret_cast<const char*>(&d);
  // Bit for bit, the state as four int32s and the two targets as one int64.
  const __m128i state = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + kState));
  const __m128i planned = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.state[subStep]));
  uint64_t targets, plannedTargets;
  std::memcpy(&targets, at + kTargets, 8);
  std::memcpy(&plannedTargets, &p.previousTarget, 8);
  return p.valid && _mm_movemask_epi8(_mm_cmpeq_epi32(state, planned)) == 0xFFFF && targets == plannedTargets &&
         SameBits(p.aligning, d.steerAligning) && SameBits(p.dts, dts) && SameBits(p.wheelbase, wheelbase);
}

// Sub-step subStep's steering as planned, without asking whether the plan holds.
inline void ApplySteerPlan(CarDrive& d, const SteerPlan& p, int subStep) {
  std::memcpy(reinterpret_cast<char*>(&d) + offsetof(CarDrive, subTarget), p.state[subStep + 1], 16);
  d.turnSide = p.turnSide[subStep];
  if (d.turnSide != 0) d.turnRadius = p.turnRadius[subStep];  // kept as it was while straight
}

// Sub-step subStep's steering taken from the plan while it holds (inline: the car step asks at every
// sub-step); false, with nothing changed, when it does not.
inline bool TakeSteerPlan(CarDrive& d, float wheelbase, const SteerPlan& p, float dts, int subStep) {
  if (!SteerPlanHolds(d, wheelbase, p, dts, subStep)) return false;
  ApplySteerPlan(d, p, subStep);
  return true;
}

// Sub-step subStep's steering; plan (may be null) is the step's PlanSteering.
void UpdateSteering(Car& car, float dts, const SteerPlan* plan = nullptr, int subStep = 0);
void SetSteeringDirect(Car& car);
void CheckBrakeLock(Car& car);
void UpdateAbs(Car& car, float dt);
// What the traction control reads that no sub-step changes, taken once per car step: the free-rolling
// wheels with the signs of their forward spin, the tyres' radius ratio, the slip window and the cut at
// low speed.
struct TractionControlConstants {
  bool ready = false;  // a setup and a second axle's tyre with a radius
  int32_t freeCount = 0;
  const Wheel* freeWheel[kMaxCarWheels];
  float freeSign[kMaxCarWheels];
  float radiusRatio;               // the first axle's tyre radius over the second's
  float onset, full, span;         // 1 + s, 1 + 1.5 s and 0.5 s for the setup's slip s
  bool slow;                       // under 1.5 of the setup's minimum speed: the cut scales down
  float overMinimum, halfMinimum;  // the speed less the minimum, half the minimum
};
TractionControlConstants TractionControlConstantsOf(const Car& car);

// Cuts the throttle while the driven wheels spin faster than the free ones by more than the setup's
// slip; c as TractionControlConstantsOf gave it in this car step (inline: the car step runs it at every
// sub-step).
inline void ApplyTractionControl(Car& car, const TractionControlConstants& c) {
  if (!c.ready) return;
  float u = 0.0f;
  for (int32_t i = 0; i < c.freeCount; ++i) {
    const float spin = c.freeSign[i] * c.freeWheel[i]->angularSpeed;
    if (spin > u) u = spin;
  }
  if (!(u > 0.001f)) return;
  Engine& e = car.engine;
  const float J = c.radiusRatio * e.speed / (u * e.totalRatio);
  if (!(J > c.onset)) return;
  const float v = J > c.full ? 1.0f : (J - c.onset) / c.span;
  float B = v;
  if (c.slow) B = v * c.overMinimum / c.halfMinimum;
  CarDrive& d = car.drive;
  d.tcFactor = 1.0f - B;
  e.throttle = (1.0f - B) * d.pedalThrottle;
}
void ApplyTractionControl(Car& car);
// Whether traction control works in this step (the test before the integration).
bool TractionControlWorks(const Car& car);
void AdvanceBlinkTimer(Car& car);
int IsReadyToSleep(Car& car);
void PutToSleep(Car& car);
void HandleResetWait(Car& car);
void CheckStall(Car& car);
float GetYawRate(const Car& car);

// The gear rules of the session: a requested gear, the shift requests, the automatic gearbox and the
// timers a change sets; the stall check while stopped.
void UpdateCarGears(Car& car, float dt, int stoppedChanged);
// Pending requests of the control words: engine start or stop, pit limiter, traction-control switch,
// headlights and indicators.
void HandleControlRequests(Car& car);
// Asks for a gear; the gearbox takes it when ApplyGearChange lets it in. Asking for the present gear
// gives up a pending change.
void ChangeGear(Car& car, int gear);
// Engages the pending gear when the gearbox allows it: from neutral at matched speed or with the clutch
// down, an H-pattern worked by the shift inputs with the clutch down (else through neutral), the other
// boxes while the driveline carries under 0.3 of the clutch's capacity. True when the gear went in.
bool ApplyGearChange(Car& car);
// The engine speed the driven wheels give in a gear.
float DrivenWheelEngineSpeed(const Car& car, int gear);

// Hooks of the session that do not exist yet; empty entries do nothing.
// A 16-bit pedal word to 0..1.
constexpr float kPedal = 1.5259022e-05f;

struct CarStepHooks {
  bool (*multiplayer)() = nullptr;
  bool (*resetAllowed)() = nullptr;
  // The track's lowest pit-lane speed limit in km/h; kNoSpeedLimit without speed-limit zones.
  int (*lowestSpeedLimit)() = nullptr;
  // A work phase of the car's pit stop runs: a car standing for its service does not stall.
  bool (*pitStopRunning)(const Car& car) = nullptr;
  // The whole metres and centilitres a car has just taken off its distance and fuel counts: what a local
  // human's car owes the host in an online race.
  void (*distanceCounted)(Car& car, int metres, int centilitres) = nullptr;
};
constexpr int kNoSpeedLimit = 255;
extern CarStepHooks g_carStepHooks;

}  // namespace kvz
