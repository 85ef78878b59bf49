#include "vehicle/control.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/dmath.h"
#include "core/dmath_lanes.h"
#include "core/fixed.h"
#include "core/log.h"
#include "core/services.h"
#include "devices/sound.h"
#include "render/colour.h"
#include "vehicle/car.h"
#include "vehicle/car_step.h"
#include "vehicle/driveline.h"
#include "vehicle/physics_object.h"
#include "vehicle/race_timing.h"
#include "vehicle/track_progress.h"
#include "vehicle/vehicle_class.h"
#include "vehicle/wheel_effects.h"

namespace kvz {

CarStepHooks g_carStepHooks;

namespace {

float MoveTowards(float value, float target) {
  return target > value ? std::fmin(value + 0.2f, target) : std::fmax(value - 0.2f, target);
}

float CountDown(float t, float dt) { return t > dt ? t - dt : 0.0f; }

Vec3 ColumnOf(const Mat3& r, int c) { return Vec3{r.m[c], r.m[3 + c], r.m[6 + c]}; }

float Lock(const Car& car) {
  return car.activeSetup ? float(car.activeSetup->maxLock) * kPi / 180.0f : 0.0f;
}

// The side (0 straight, 1 left, 2 right) and radius of the turn of the steer angle; the radius stays as
// it was while straight.
void SetTurn(CarDrive& d, float wheelbase) {
  const float a = d.steerAngle;
  if (a > 0.00001f) {
    d.turnSide = 1;
    d.turnRadius = wheelbase / DTan(a);
  } else if (a < -0.00001f) {
    d.turnSide = 2;
    d.turnRadius = wheelbase / DTan(-a);
  } else {
    d.turnSide = 0;
  }
}

bool Leans(const Car& car) { return car.typeIndex == 0 && car.speed > 2.0f; }

struct SteerSpring {
  float subTarget, targetRate, angle, rate;
};

// What the steering spring's sub-steps read of the car, taken once: none of it changes within a step.
struct SpringConstants {
  float change;  // the target's move in one sub-step
  float inertia, stiffness, damping, aligning, lock;
};

SpringConstants SpringOf(const Car& car, float lock) {
  const CarDrive& d = car.drive;
  return {(d.currentTarget - d.previousTarget) * 0.05f,
          car.steeringInertia > 0.0f ? car.steeringInertia : 1.0f,
          car.massScaledRates[1],
          car.massScaledRates[2],
          d.steerAligning,
          lock};
}

// The target moves a twentieth of the step's change each sub-step.
[[gnu::always_inline]] inline void AdvanceTarget(const SpringConstants& c, float dts, SteerSpring& s) {
  s.subTarget += c.change;
  s.targetRate = c.change / dts;
}

// The steering column's spring and damper over one sub-step, stopped at the lock.
[[gnu::always_inline]] inline void StepSpring(const SpringConstants& c, float dts, SteerSpring& s) {
  s.rate += dts * ((s.subTarget - s.angle) * c.stiffness - (s.rate - s.targetRate) * c.damping + c.aligning) /
            c.inertia;
  s.angle += dts * s.rate;
  // Mostly within the lock: one test on the way (NaN takes the slow way and stays as it is).
  if (__builtin_expect(s.angle <= c.lock && s.angle >= -c.lock, 1)) return;
  if (s.angle > c.lock) {
    s.angle = c.lock;
    s.rate = 0.0f;
  } else if (s.angle < -c.lock) {
    s.angle = -c.lock;
    s.rate = 0.0f;
  }
}

}  // namespace

float PitLimiterFactor(float speed, int limitKmh) {
  const float lim = float(limitKmh) * 0.2777778f;
  const float w = lim * 0.125f;
  if (!(speed > lim - w) || !(w > 0.0f)) return 1.0f;
  return std::fmax(0.0f, 1.0f - (speed - lim + w) / w);
}

float GetSteerAngleFromInput(const Car& car, int input) {
  const float lock = car.activeSetup ? float(car.activeSetup->maxLock) : 0.0f;
  return float(input - 32768) * 3.0517578e-05f * lock * kPi * -0.0055555557f;
}

namespace {

[[gnu::always_inline]] inline void PlanSteeringOf(const Car& car, float dts, SteerPlan* plan) {
  plan->valid = !Leans(car);
  if (!plan->valid) return;
  const CarDrive& d = car.drive;
  plan->currentTarget = d.currentTarget;
  plan->previousTarget = d.previousTarget;
  plan->aligning = d.steerAligning;
  plan->dts = dts;
  plan->wheelbase = car.wheelbase;
  const SpringConstants c = SpringOf(car, Lock(car));
  SteerSpring s{d.subTarget, d.targetRate, d.steerAngle, d.steerRate};
  // Field by field: a copy of the whole would keep the spring in memory through its loop.
  auto keep = [plan, &s](int k) {
    float* row = plan->state[k];
    row[0] = s.subTarget, row[1] = s.targetRate, row[2] = s.angle, row[3] = s.rate;
    plan->angle[k] = s.angle;
  };
  keep(0);
  for (int k = 0; k < kSubSteps; ++k) {
    AdvanceTarget(c, dts, s);
    StepSpring(c, dts, s);
    keep(k + 1);
  }
  // The turns four sub-steps at a time. The tangents go eight to a run, all runs in one call, and four
  // for the rest; none are needed where all go straight. A straight sub-step's radius is left 0.
  constexpr int kGroups = kSubSteps / 4;
  static_assert(kSubSteps % 4 == 0);
  float magnitude[kSubSteps + 4], tangent[kSubSteps + 4];
  M4 turns[kGroups];
  const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
  for (int g = 0; g < kGroups; ++g) {
    const F4 a = F4::Load(&plan->angle[4 * g + 1]);
    const M4 left = a > 0.00001f, right = a < -0.00001f;
    turns[g] = left || right;
    Fabs(a).Store(&magnitude[4 * g]);
    const __m128i side = _mm_or_si128(_mm_and_si128(_mm_castps_si128(left.v), one),
                                      _mm_and_si128(_mm_castps_si128(right.v), two));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&plan->turnSide[4 * g]), side);
  }
  constexpr int kRuns = kGroups / 2;
  static_assert(kGroups == 2 * kRuns + 1);
  M4 paired = turns[0];
  for (int g = 1; g < 2 * kRuns; ++g) paired = paired || turns[g];
  const bool last = AnyOf(turns[kGroups - 1]);
  if (last && g_simAvx) {
    // The last four as a run of eight too, with four of padding: one eight-lane call costs less than a
    // four-lane one.
    F4(0.0f).Store(&magnitude[kSubSteps]);
    DTan8(magnitude, tangent, kRuns + 1);
  } else {
    if (AnyOf(paired)) DTan8(magnitude, tangent, kRuns);
    if (last) DTan4(&magnitude[kSubSteps - 4], &tangent[kSubSteps - 4]);
  }
  for (int g = 0; g < kGroups; ++g) {
    F4 radius = 0.0f;
    if (AnyOf(turns[g])) radius = Select(turns[g], F4(car.wheelbase) / F4::Load(&tangent[4 * g]), radius);
    radius.Store(&plan->turnRadius[4 * g]);
  }
}

// The same operations in the same order either way: the AVX copy only moves registers about less.
void PlanSteeringSse2(const Car& car, float dts, SteerPlan* plan) { PlanSteeringOf(car, dts, plan); }
[[gnu::target("avx")]] void PlanSteeringAvx(const Car& car, float dts, SteerPlan* plan) {
  PlanSteeringOf(car, dts, plan);
}

}  // namespace

void PlanSteering(const Car& car, float dts, SteerPlan* plan) {
  if (g_simAvx) PlanSteeringAvx(car, dts, plan);
  else PlanSteeringSse2(car, dts, plan);
}

void UpdateSteering(Car& car, float dts, const SteerPlan* plan, int subStep) {
  CarDrive& d = car.drive;
  if (plan && TakeSteerPlan(d, car.wheelbase, *plan, dts, subStep)) return;
  const float lock = Lock(car);
  const SpringConstants c = SpringOf(car, lock);
  SteerSpring s{d.subTarget, d.targetRate, d.steerAngle, d.steerRate};
  AdvanceTarget(c, dts, s);
  d.subTarget = s.subTarget;
  d.targetRate = s.targetRate;
  if (Leans(car)) {
    const Mat3& R = car.rotation;
    const float r = Dot(d.worldAngularVelocity, ColumnOf(R, 1));
    const float h = d.lastRollRate;
    d.lastRollRate = r;
    const float o = 2.5f / std::sqrt(car.speed);
    const float z = R.m[6];
    const float in = lock > 0.0f ? 2.0f * d.inputAngle / lock : 0.0f;
    float a = d.steerAngle + o * (z - o * r - 0.5f * o * o * (r - h) / dts - in) * 0.01f / car.speed;
    if (a > lock) a = lock;
    if (a < -lock) a = -lock;
    d.steerAngle = a;
  } else {
    StepSpring(c, dts, s);
    d.steerAngle = s.angle;
    d.steerRate = s.rate;
  }
  SetTurn(d, car.wheelbase);
}

void SetSteeringDirect(Car& car) {
  CarDrive& d = car.drive;
  d.steerAngle = d.currentTarget;
  d.steerRate = 0.0f;
  SetTurn(d, car.wheelbase);
}

void CheckBrakeLock(Car& car) {
  CarDrive& d = car.drive;
  if (d.brakeRelease != 0.0f || !(car.speed > 5.0f)) return;
  bool rolling[2] = {false, false};
  for (const Wheel& w : car.wheels) {
    if ((w.contactFlags & kGroundContact) && w.slip < 2.0f * w.patchLengthLat) rolling[w.axle == 1 ? 1 : 0] = true;
  }
  if (car.wheels.empty() || !rolling[0] || !rolling[1]) d.brakeRelease = 0.2f;
}

void UpdateAbs(Car& car, float dt) {
  CarDrive& d = car.drive;
  if (d.brake == 0.0f) {
    d.absReference = 0.0f;
    for (uint8_t& r : d.absRelease) r = 0;
    return;
  }
  if (d.absReference != 0.0f) d.absReference = std::fmax(0.0f, d.absReference - 2.0f * 9.81f * dt);
  const int n = car.WheelCount() < 4 ? car.WheelCount() : 4;
  float surface[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < n; ++i) {
    const Wheel& w = car.wheels[size_t(i)];
    surface[i] = std::fabs(w.angularSpeed * car.axles[w.axle == 1 ? 1 : 0].tyreRadius);
    if (surface[i] > d.absReference) d.absReference = surface[i];
  }
  // Each wheel's release follows its tyre: it rises while the tyre slips past the peak of its friction
  // curve (its patch length) and falls back, 20 % a step at most, while the tyre grips below it, so that
  // the wheel brakes near the peak. A wheel turning slower than 0.8 of the reference is locking: it is
  // released fully.
  for (int i = 0; i < n; ++i) {
    const Wheel& w = car.wheels[size_t(i)];
    float r = float(d.absRelease[i]);
    if (d.absReference > 5.0f && (w.contactFlags & kGroundContact) && w.patchLength > 0.0f)
      r += std::fmin(20.0f * (w.slip / w.patchLength - 1.0f), 100.0f);
    else
      r -= 20.0f;
    if (d.absReference > 5.0f && 0.8f * d.absReference > surface[i]) r = 100.0f;
    d.absRelease[i] = uint8_t(std::nearbyint(std::fmin(100.0f, std::fmax(0.0f, r))));
  }
}

bool TractionControlWorks(const Car& car) {
  const Engine& e = car.engine;
  const CarSetup* S = car.activeSetup;
  return (car.aidFlags & 1) && !car.tcOff && e.throttle > 0.1f &&
         float(car.controls[kCtlThrottle]) * kPedal > 0.1f && e.totalRatio > 1.0f && e.clutchPedal < 0.5f && S &&
         car.speed > float(S->tcMinSpeed);
}

TractionControlConstants TractionControlConstantsOf(const Car& car) {
  TractionControlConstants c;
  const CarSetup* S = car.activeSetup;
  c.ready = S && !(car.axles[1].tyreRadius <= 0.0f);
  if (!c.ready) return c;
  // A car has kMaxCarWheels wheels at most (its definition's reader refuses more).
  for (const Wheel& w : car.wheels) {
    if (w.driven || c.freeCount == kMaxCarWheels) continue;
    c.freeWheel[c.freeCount] = &w;
    c.freeSign[c.freeCount++] = ForwardSpin(w);
  }
  const float s = float(S->tcSlip) * 0.001f;
  c.radiusRatio = car.axles[0].tyreRadius / car.axles[1].tyreRadius;
  c.onset = 1.0f + s;
  c.full = 1.0f + 1.5f * s;
  c.span = 0.5f * s;
  const float w = float(S->tcMinSpeed);
  c.slow = 1.5f * w > car.speed;
  c.overMinimum = car.speed - w;
  c.halfMinimum = 0.5f * w;
  return c;
}

void ApplyTractionControl(Car& car) { ApplyTractionControl(car, TractionControlConstantsOf(car)); }

void AdvanceBlinkTimer(Car& car) {
  CarDrive& d = car.drive;
  if (d.indicators) {
    d.blinkTimer += 10;
    if (d.blinkTimer >= 1000) d.blinkTimer = 0;
  }
  if (car.typeIndex == 10 && d.pitLimiter) {
    d.blinkTimer += 10;
    if (d.blinkTimer >= 300) d.blinkTimer = 0;
  }
}

int IsReadyToSleep(Car& car) {
  CarDrive& d = car.drive;
  const Vec3& g = d.gForce;
  const bool quiet = !car.engine.running && car.speed < 0.05f && car.engine.speed < 1.0f &&
                     std::fabs(g.x) < 0.2f && std::fabs(g.y) < 0.2f && std::fabs(g.z) < 0.2f &&
                     (!d.held || d.pitPhase == 4) && g_activeObjectList && g_activeObjectList->IsClearOf(&car);
  if (!quiet) {
    d.sleepCount = 0;
    return 0;
  }
  if (++d.sleepCount >= 100) {
    d.sleepCount = 0;
    return 1;
  }
  return 0;
}

void PutToSleep(Car& car) {
  car.awake = 0;
  car.speed = 0.0f;
  car.drive.smoothedWheelSpeed = 0.0f;
  car.drive.engineGauge = 0.0f;
  car.engine.speed = 0.0f;
  car.velocity = car.angularMomentum = Vec3{};
  car.receivedImpulse = car.receivedAngularImpulse = Vec3{};
}

void HandleResetWait(Car& car) {
  CarDrive& d = car.drive;
  if (car.isRemote || d.resetWait != 1) return;
  const CarStepHooks& h = g_carStepHooks;
  if (h.multiplayer && h.multiplayer() && h.resetAllowed && !h.resetAllowed()) {
    SendCarNotice(car, 2);
    d.resetWait = 2;
  } else {
    RequestCarReset(car, 0);
  }
}

void CheckStall(Car& car) {
  CarDrive& d = car.drive;
  Engine& e = car.engine;
  // The idle control settles a little below the idle speed: an engine stalls only when it falls to the
  // speed at which the stall guard takes the clutch (0.75 of idle).
  if (car.raceClock - d.stallReference <= 4000 || !(e.speed < 0.75f * e.idleSpeed)) return;
  if (e.running && car.typeIndex != 10) StopEngine(e);
  if (car.gear == 1 || e.clutchPedal > 0.9f) d.handbrake = 1.0f;
}

float GetYawRate(const Car& car) { return Dot(car.drive.worldAngularVelocity, ColumnOf(car.rotation, 2)); }

namespace {

constexpr int kGearboxHPattern = 1;
constexpr int kGearboxMotorbike = 2;  // neutral between first and second
constexpr int kGearboxSequentialCut = 4;
constexpr int kGearboxPaddle = 5;

int ShiftDownTarget(const Car& car) {
  const int g = car.gear;
  if (car.driveKind == kGearboxMotorbike) return g == 0 ? 1 : (g <= 2 ? 2 : g - 1);
  return g > 0 ? g - 1 : 0;
}

int ShiftUpTarget(const Car& car) {
  const int g = car.gear, top = car.gearCount - 1;
  // A motorbike finds neutral from reverse and, half a click up, from first while it stands.
  if (car.driveKind == kGearboxMotorbike && g <= 2) return g == 2 && car.speed >= 2.0f ? 3 : 1;
  return g < top ? g + 1 : top;
}

// The cut or blip that helps the engine meet the new gear, started once per change.
void StartShiftAids(Car& car, int from, int to) {
  CarDrive& d = car.drive;
  if (to > from && from >= 1 && to >= 3) {
    if (car.driveKind == kGearboxHPattern && car.driveAids[0]) {
      d.matchSpeedCut = 1;
    } else if (car.driveAids[0]) {
      d.throttleCut = car.shiftTimes[1];
    } else if (car.driveKind == kGearboxSequentialCut) {
      d.ignitionCut = car.shiftTimes[1];
    }
  } else if (to < from && to >= 2 && car.driveAids[1]) {
    d.blip = car.shiftTimes[2];
  }
}

void EngageGear(Car& car, int gear) {
  car.gear = uint8_t(gear);
  car.engine.totalRatio = car.gearRatios[gear] * car.finalDrive;
}

}  // namespace

float DrivenWheelEngineSpeed(const Car& car, int gear) {
  float sum = 0.0f;
  int n = 0;
  for (const Wheel& w : car.wheels) {
    if (!w.driven) continue;
    sum += w.angularSpeed * ForwardSpin(w);
    ++n;
  }
  return n ? sum / float(n) * car.gearRatios[gear] * car.finalDrive : 0.0f;
}

bool ApplyGearChange(Car& car) {
  CarDrive& d = car.drive;
  Engine& e = car.engine;
  const int from = car.gear, to = d.targetGear;
  if (!d.gearPending || to == from || to < 0 || to >= car.gearCount) {
    d.gearPending = 0;
    return false;
  }
  const int box = car.driveKind;
  // The auto-clutch presses the clutch fully at once, so a short tap of the shift input is enough.
  const bool autoClutch = car.driveAids[3] && (box == kGearboxHPattern || box == kGearboxPaddle || from == 1);
  if (autoClutch) d.clutchHold = car.shiftTimes[0];
  const bool clutchDown = autoClutch || e.clutchPedal > 0.9f;
  if (!d.shiftAidsStarted) {
    StartShiftAids(car, from, to);
    d.shiftAidsStarted = 1;
  }
  bool engage;
  if (from == 1) {
    // Out of neutral a spinning engine meets the driven wheels only at their speed or through the clutch.
    engage = true;
    if (!clutchDown && e.speed >= 1.0f) {
      const float w = DrivenWheelEngineSpeed(car, to);
      engage = std::fabs(e.speed - w) <= 0.02f * std::fabs(w);
    }
  } else if (box != kGearboxHPattern) {
    engage = std::fabs(e.clutchTorque) < 0.3f * e.clutchCapacity;
  } else if (d.shiftUpHeld || d.shiftDownHeld) {
    engage = clutchDown;
  } else {
    // A lever moved without the shift inputs passes through neutral.
    if (to != 1) {
      EngageGear(car, 1);
      return false;
    }
    engage = true;
  }
  if (!engage) return false;
  EngageGear(car, to);
  d.gearPending = 0;
  d.shiftAidsStarted = 0;
  return true;
}

void ChangeGear(Car& car, int gear) {
  CarDrive& d = car.drive;
  if (gear < 0 || gear >= car.gearCount) return;
  if (gear == car.gear) {
    d.gearPending = 0;
    return;
  }
  if (!d.gearPending || d.targetGear != gear) d.shiftAidsStarted = 0;
  d.targetGear = gear;
  d.gearPending = 1;
  d.gearWait = gear > car.gear && car.gear >= 1 ? 100 : 20;
}

void UpdateCarGears(Car& car, float dt, int stoppedChanged) {
  (void)dt;
  (void)stoppedChanged;
  CarDrive& d = car.drive;
  if (d.gearWait > 0) --d.gearWait;
  const uint16_t requested = car.controls[kCtlGearRequest];
  const bool upNow = car.controls[kCtlShiftUp] != 0, downNow = car.controls[kCtlShiftDown] != 0;
  if (requested != 255) {
    // A shifter's gear wins over the shift inputs of the same step.
    if (requested < car.gearCount) ChangeGear(car, requested);
  } else {
    if (downNow && !d.shiftDownHeld) {
      // Both inputs together keep the gear.
      if (!upNow) ChangeGear(car, ShiftDownTarget(car));
      else d.shiftUpHeld = 1;
      d.shiftDownHeld = 1;
    } else if (!downNow && d.shiftDownHeld) {
      // Let go before the gear went in: the change is given up.
      d.shiftDownHeld = 0;
      ChangeGear(car, car.gear);
    }
    if (upNow && !d.shiftUpHeld) {
      ChangeGear(car, ShiftUpTarget(car));
      d.shiftUpHeld = 1;
    } else if (!upNow && d.shiftUpHeld) {
      d.shiftUpHeld = 0;
      ChangeGear(car, car.gear);
    }
  }
  // The automatic gearbox changes only between the forward gears; the gear choice keeps neutral and
  // reverse, which the driver leaves.
  if (car.driveAids[2] && requested == 255 && car.gearCount > 2 && !d.gearPending && d.gearWait == 0) {
    const float w = std::fmax(GetEngineSpeedFromRoad(car), car.engine.speed);
    const int c = ChooseGear(car, w);
    if (c == kGearUp) ChangeGear(car, car.gear + 1);
    else if (c == kGearDown) ChangeGear(car, car.gear - 1);
  }
  ApplyGearChange(car);
  const CarStepHooks& h = g_carStepHooks;
  if (d.stopped && !(h.pitStopRunning && h.pitStopRunning(car))) CheckStall(car);
}

namespace {

// A request this car cannot carry out: light yellow, with the invalid-key sound.
void RefuseRequest(const char* text) {
  AddMessage(text, kColLightYellow);
  PlayUiSound(3);
}

}  // namespace

void HandleControlRequests(Car& car) {
  CarDrive& d = car.drive;
  const uint16_t req = car.controls[kCtlRequests];
  const uint16_t pressed = uint16_t(req & ~d.requestsHeld);
  d.requestsHeld = uint8_t(req & 0xFF);
  const int headlight = car.controls[kCtlHeadlight], indicator = car.controls[kCtlIndicator];
  car.controls[kCtlHeadlight] = car.controls[kCtlIndicator] = 0;
  if (!pressed && !headlight && !indicator) return;
  d.lastAction = car.raceClock;
  d.sleepCount = 0;
  const CarStepHooks& h = g_carStepHooks;
  if (pressed & kRequestIgnition) {
    if (car.engine.running) StopEngine(car.engine);
    else if (car.typeIndex == kClassGrandPrix) RefuseRequest("This car does not have a starter motor");
    else CrankEngine(car.engine);
  }
  if (pressed & kRequestLimiter) {
    const int limit = h.lowestSpeedLimit ? h.lowestSpeedLimit() : kNoSpeedLimit;
    if (d.pitLimiter) {
      d.pitLimiter = 0;
    } else if (!(car.vehicleFlags & kVehPitLimiter)) {
      RefuseRequest("This car does not have a pit lane speed limiter");
    } else if (limit <= 0 || limit >= kNoSpeedLimit) {
      RefuseRequest("There is no speed limit zone on this track");
    } else {
      d.pitLimiter = uint8_t(limit);
      if (car.typeIndex == kClassGrandPrix) d.blinkTimer = 0;
    }
  }
  if (pressed & kRequestTractionControl) {
    if (car.tcOff) {
      car.tcOff = 0;
    } else if (car.aidFlags & 1) {
      car.tcOff = 1;
      d.tcFactor = 1.0f;
    } else {
      RefuseRequest("This car does not have traction control");
    }
  }
  if (headlight) d.headlights = d.headlights ? 0 : 1;
  if (indicator) {
    if (!d.indicators) d.blinkTimer = 0;
    d.indicators = uint8_t((indicator - 1) & 3);
  }
}

void Car::Step(float dt, float gravity) {
  CarDrive& d = drive;
  Engine& e = engine;
  if (timing.display > 0) timing.display -= 10;
  if (isRemote) {
    if (remote.stale == -1) return;
    if (raceClock - remote.lastRecordStep > 150) {
      remote.stale = 1;
      remote.staleTime = float(raceClock - remote.lastRecordStep) * 0.01f;
      solid = 0;
    }
    if (!solid) {
      if (remote.stale != 1) {
        const float s = dt * 65536.0f;
        position.x += int32_t(std::nearbyint(velocity.x * s));
        position.y += int32_t(std::nearbyint(velocity.y * s));
        position.z += int32_t(std::nearbyint(velocity.z * s));
        predictedPosition = position;
        UpdateStoppedState(*this);
      }
      UpdatePathPosition(*this, dt, 0);
      return;
    }
  }
  const bool local = !isRemote;
  if (!g_catchUpStep) AdvanceBlinkTimer(*this);
  const int stoppedChanged = UpdateStoppedState(*this);
  if (local) UpdateCarGears(*this, dt, stoppedChanged);

  // Stall guard and the clutch target.
  if (driveAids[3] && gear != 1 && 0.75f * e.idleSpeed > e.speed) d.clutchHold = shiftTimes[0];
  float c = float(controls[kCtlClutch]) * kPedal;
  if (d.clutchHold > 0.0f) {
    const float half = shiftTimes[0] * 0.5f;
    const float hold = (d.clutchHold >= half || half <= 0.0f) ? 1.0f : d.clutchHold / half;
    c = std::fmax(c, hold);
    d.clutchHold = CountDown(d.clutchHold, dt);
  }
  if (local) HandleControlRequests(*this);

  if (d.stopped && d.handbrake > 0.1f && (gear == 1 || e.clutchPedal > 0.9f)) d.handbrake = 1.0f;
  else d.handbrake = float(controls[kCtlHandbrake]) * kPedal;

  if (!d.wheelless && IsReadyToSleep(*this)) {
    PutToSleep(*this);
    return;
  }
  if (d.resetWait) {
    HandleResetWait(*this);
    return;
  }

  // Automatic clutch.
  const float t = float(controls[kCtlThrottle]) * kPedal;
  if (driveAids[3] && gear != 1 && e.speed * 1.1f > d.wheelEngineSpeed) {
    const float top = std::fmax(t * e.maxTorqueSpeed * 0.667f, 1.5f * e.idleSpeed);
    float f;
    if (e.speed - e.idleSpeed < 0.25f * e.idleSpeed) {
      f = 1.0f;
    } else {
      f = 1.0f - (e.speed - 1.25f * e.idleSpeed) / (top - 1.25f * e.idleSpeed);
      f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    }
    c = std::fmax(c, f);
  }
  e.clutchPedal = MoveTowards(e.clutchPedal, c);

  // Idle control, pit limiter, throttle.
  float f = 0.0f;
  if (e.running && e.speed < e.idleSpeed && e.idleSpeed > 0.0f) f = 1.0f - e.speed / e.idleSpeed;
  if (t >= f) f = std::fmin(t, 1.0f);
  if (d.pitLimiter) f *= PitLimiterFactor(speed, d.pitLimiter);
  e.throttle = MoveTowards(e.throttle, f);
  if (d.throttleCut > 0.0f) {
    e.throttle = 0.0f;
    d.throttleCut = CountDown(d.throttleCut, dt);
  }
  if (d.matchSpeedCut) {
    // The engine has matched once it is down to what the driven wheels give in the new gear: in a turn
    // or with a little wheel slip the car's own speed reads lower than they turn, and would hold the cut.
    if (GetEngineSpeedFromRoad(*this) >= e.speed || d.wheelEngineSpeed >= e.speed) d.matchSpeedCut = 0;
    else e.throttle = 0.0f;
  }
  if (d.blip > 0.0f) {
    if (shiftTimes[2] > 0.0f) e.throttle = std::fmax(e.throttle, d.blip / shiftTimes[2] * 0.5f);
    d.blip = CountDown(d.blip, dt);
  }

  // Brakes.
  float b = float(controls[kCtlBrake]) * kPedal;
  if (local && driveAids[4]) {
    CheckBrakeLock(*this);
    if (d.brakeRelease > 0.0f) {
      b = std::fmin(b, d.brakeRelease * 0.667f / 0.2f + 0.333f);
      d.brakeRelease = CountDown(d.brakeRelease, dt);
    }
  }
  d.brake = MoveTowards(d.brake, b);
  if (d.held && (isRemote || d.pitPhase != 4)) {
    d.brake = std::fmax(d.brake, d.stopped ? 0.125f : 0.5f);
    d.clutchHold = shiftTimes[0];
  }

  // Engine-brake reduction.
  if ((aidFlags & 4) && d.tcFactor == 1.0f && activeSetup && activeSetup->engineBrakeReduction && gear >= 2 &&
      e.clutchPedal < 0.05f) {
    const float T = GetEngineTorque(e, e.speed), F = GetEngineFriction(e, e.speed);
    if (T > 1.0f) e.throttle = std::fmax(e.throttle, std::fabs(F * float(activeSetup->engineBrakeReduction) * 0.01f / T));
  }
  if (absActive) UpdateAbs(*this, dt);

  // Steering target.
  d.inputAngle = GetSteerAngleFromInput(*this, controls[kCtlSteer]);
  d.previousTarget = d.currentTarget;
  d.currentTarget = d.inputAngle;

  ComputeAeroForces(*this);
  if (e.running && fuel == 0.0f) StopEngine(e);
  int ignitionMark = 0;
  if (d.ignitionCut > 0.0f) {
    d.ignitionCut = CountDown(d.ignitionCut, dt);
    if (e.running) {
      e.running = 0;
      ignitionMark = 1;
    }
  }
  if (gear != d.lastGear) {
    if (gear != 1 && g_sound.mixRunning) ++d.gearSounds;
    d.lastGear = gear;
  }
  e.totalRatio = gearRatios[gear < kMaxGearSlots ? gear : 1] * finalDrive;
  d.tcFactor = 1.0f;
  d.pedalThrottle = e.throttle;
  d.tcWorking = TractionControlWorks(*this) ? 1 : 0;

  IntegrateCar(*this, dt, gravity);

  if (ignitionMark) e.running = 1;
  if (aidFlags & 2) e.throttle = d.pedalThrottle;
  else if (d.tcFactor != 1.0f) d.tcFactor = 2.0f;

  CommitMove();
  if (g_catchUpStep) return;
  if (d.stopped) {
    const int32_t activity = GetInputActivity(*this);
    if (std::abs(activity - d.activityAtMove) >= 512) {
      d.activityAtMove = activity;
      d.stallReference = raceClock;
      d.sleepCount = 0;
    }
  }
  // Wheel duties: tyre temperatures, then skid marks, smoke and dust.
  if (!d.wheelless) {
    const float cooling = std::sqrt(d.referenceAirSpeed + 1.0f);
    d.failedTyres = 0;
    UpdateCarTyreTemperatures(*this, dt, cooling, isRemote != 0);
    for (const Wheel& w : wheels) d.failedTyres = uint8_t(d.failedTyres + (w.failed ? 1 : 0));
    UpdateWheelEffects(*this, dt);
  }
  UpdateCarMotionValues(*this);
  UpdatePathPosition(*this, dt, singleStep ? 0 : 1);
  if (local) CheckHotLapSurface(*this);
  if (!singleStep) UpdateWheelOdometer(*this, dt);
}

}  // namespace kvz
