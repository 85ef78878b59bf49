/*
 * Turns an engine's design values and its class row into the constants the inline sub-steps run
 * on, and handles what surrounds those steps: defaults, starting, repair, wear while parked and
 * display figures. Everything is kept in the Engine passed in. Design values must be set first,
 * then ComputeEngineConstants run, because push starts, EngineStepLocked and the text lines read
 * what it derives.
 */
#include "vehicle/engine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/dmath.h"
#include "core/fixed.h"
#include "vehicle/vehicle_class.h"

namespace kvz {

namespace {

using engine_detail::BoostFactor;
using engine_detail::kTurboSpeed;
using engine_detail::kWrap;

const float kSoundDefaults[kEngineSoundParameters] = {
    40.0f, 0.5f, 0.2f, 0.05f, 2.0f, 0.1f, 0.1f, 0.0f, 150000.0f, 1.0f, 0.8f, 0.6f, 0.8f, 6000.0f, 1.0f,
    0.8f,  0.6f, 0.6f, 0.3f,  0.6f, 1.0f, 0.6f, 0.9f, 0.9f,      0.9f, 0.9f, 0.02f, 0.08f, 1.0f};

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void SetOrder(uint8_t* order, std::initializer_list<int> values) {
  int i = 0;
  for (int v : values) order[i++] = uint8_t(v);
}

}  // namespace

const EngineClassRow* EngineClassRowOf(int classIndex) {
  const VehicleClass* row = GetVehicleClass(classIndex);
  return row ? &row->engine : nullptr;
}

Engine::Engine() {
  flags = 0;
  soundFlags = -1;
  frictionCoefficient = inertia = idleSpeed = size = 0.0f;
  cylinders = layout = 0;
  maxBoost = spoolFactor = torqueFactor = widthFactor = torqueLimit = clutchStiffness = totalRatio = 0.0f;
  clutchSlipping = 0;
  clutchTorque = peakTorque = maxSpeed = peakSpeedFactor = inertiaFactor = peakTorqueSpeed = 0.0f;
  curveWidth = turboPowerScale = turboSpoolInertia = turboDrag = 0.0f;
  maxPower = maxPowerSpeed = maxTorque = maxTorqueSpeed = clutchCapacity = 0.0f;
  health = clutchWear = clutchPedal = clutchAngle = speed = smoothedSpeed = throttle = angle = 0.0f;
  running = 0;
  boost = load = smoothedLoad = boostRatio = 0.0f;
  soundState[0] = soundState[1] = 0.0f;
  std::memset(firingOrder, 0, sizeof firingOrder);
  std::memset(name, 0, sizeof name);
  std::memset(soundParameters, 0, sizeof soundParameters);
  std::memset(soundBytes, 0, sizeof soundBytes);
}

void SetEngineDefaults(Engine& e) {
  std::memcpy(e.soundParameters, kSoundDefaults, sizeof kSoundDefaults);
  e.soundBytes[0] = 6;
  e.soundBytes[1] = 12;
  e.soundBytes[2] = 0;
}

// Leaves maxSpeed and spoolFactor as they were, so they must come from elsewhere. A torqueLimit of
// 0 means no limit, while a totalRatio of 0 would make the clutch step carry no torque.
void SetEngineBaseDefaults(Engine& e) {
  e.flags = 0;
  SetEngineDefaults(e);
  e.inertiaFactor = 1.0f;
  e.peakSpeedFactor = 1.0f;
  e.totalRatio = 1.0f;
  e.size = 2800.0f;
  e.cylinders = 4;
  e.layout = kLayoutInline;
  e.maxBoost = 1.0f;
  e.torqueFactor = 1.0f;
  e.widthFactor = 1.0f;
  e.torqueLimit = 0.0f;
  ResetEngineState(e);
  RepairEngine(e);
}

// Leaves health and clutchWear alone, so damage lasts through a reset until RepairEngine is
// called.
void ResetEngineState(Engine& e) {
  e.throttle = 0.05f;
  e.speed = e.smoothedSpeed = e.angle = e.clutchAngle = e.clutchPedal = 0.0f;
  e.running = 0;
  e.boost = e.load = e.smoothedLoad = e.boostRatio = e.clutchTorque = 0.0f;
  e.clutchSlipping = 0;
}

void RepairEngine(Engine& e) {
  e.health = 1.0f;
  e.clutchWear = 0.0f;
}

namespace {

// An engine without an idle speed (a race engine) is started turning, as a push start would: from
// rest it could never turn itself.
float PushStartSpeed(const Engine& e) { return 0.3f * e.maxPowerSpeed; }

}  // namespace

void StartEngine(Engine& e) {
  e.running = 1;
  e.speed = e.idleSpeed > 0.0f ? e.idleSpeed : PushStartSpeed(e);
}

// Only raises the speed, so an engine already turning is not slowed. Returns 1 when it had to lift
// the speed: an idle speed of 80 rad/s gives a threshold of 20.
int CrankEngine(Engine& e) {
  e.running = 1;
  const float least = e.idleSpeed > 0.0f ? 0.25f * e.idleSpeed : PushStartSpeed(e);
  if (e.speed < least) {
    e.speed = least;
    return 1;
  }
  return 0;
}

void StopEngine(Engine& e) { e.running = 0; }

bool ComputeEngineConstants(Engine& e, const EngineClassRow& row) {
  // Inertia and spool inertia are divisors of every step: refuse data that makes them zero.
  if (!(row.inertiaFactor > 0.0f) || !(e.inertiaFactor > 0.0f) || !std::isfinite(e.inertiaFactor) ||
      row.minCylinders < 1 || !(row.minSize > 0.0f) || !std::isfinite(e.size) || !std::isfinite(e.maxSpeed))
    return false;
  // Negated so that a NaN is refused too. Only a turbo engine divides by its spool inertia.
  if ((e.flags & kEngineTurbo) && !(e.spoolFactor > 0.0f)) return false;

  e.idleSpeed = row.idleSpeed;
  e.maxBoost = Clamp(e.maxBoost, 0.0f, 3.0f);
  e.size = Clamp(e.size, row.minSize, row.maxSize);
  if (e.cylinders < row.minCylinders) e.cylinders = row.minCylinders;
  if (e.cylinders > row.maxCylinders) e.cylinders = row.maxCylinders;

  // b is the displacement of one cylinder and c its cube root, a measure of length. Inertia rises
  // with the square of c and the speed scale s falls with c: 2000 cm3 in 4 cylinders gives b =
  // 500, c = 7.94 and, at a speedFactor of 1, s = 586 rad/s.
  const float b = e.size / float(e.cylinders);
  const float c = DPow(b, 0.33333298563957214f);
  e.inertia = e.size * c * c * row.inertiaFactor * e.inertiaFactor;
  e.frictionCoefficient = e.size * b * row.frictionFactor;
  e.peakTorque = float(e.cylinders) * b * row.torqueFactor * e.torqueFactor;

  const float s = 4654.0f / c * row.speedFactor;
  e.curveWidth = s * e.widthFactor * 0.55f;
  e.peakTorqueSpeed = s * e.peakSpeedFactor;

  const float w0 = 0.4f * s;
  // GetEngineTorque reads the idle speed, friction, peak torque and curve shape, so all of these
  // must be set before this call.
  e.turboPowerScale = GetEngineTorque(e, w0) * 6.711e-7f * w0;
  e.turboSpoolInertia = e.turboPowerScale * e.spoolFactor;
  e.turboDrag = e.turboPowerScale / kTurboSpeed;

  e.maxPower = e.maxPowerSpeed = e.maxTorque = e.maxTorqueSpeed = 0.0f;
  const float f = BoostFactor(e);
  // Samples net torque at full boost; friction is negative, so adding it subtracts the loss. A
  // maxSpeed of 768 is searched every 3 rad/s from 3 to 765. The maxima stay 0 if net torque is
  // never positive.
  for (int i = 1; i <= 255; ++i) {
    const float w = float(i) * e.maxSpeed / 256.0f;
    const float n = GetEngineTorque(e, w) * f + GetEngineFriction(e, w);
    if (n > e.maxTorque) {
      e.maxTorque = n;
      e.maxTorqueSpeed = w;
    }
    if (n * w > e.maxPower) {
      e.maxPower = n * w;
      e.maxPowerSpeed = w;
    }
  }
  // With a stiffness of 4 maxTorque the clutch twists 0.25 rad to carry the peak net torque, and a
  // capacity of 1.4 maxTorque lets it start slipping at 0.35 rad when unworn and fully engaged.
  e.clutchCapacity = std::fmax(1.4f * e.maxTorque, 2800.0f * e.inertia);
  e.clutchStiffness = 4.0f * e.maxTorque;

  // Engines outside the table fire in cylinder order, numbered from 1 like the table rows, because the
  // sound synthesis subtracts 1 from every entry.
  for (int i = 0; i < 12; ++i) e.firingOrder[i] = uint8_t(i + 1);
  uint8_t* o = e.firingOrder;
  switch (e.cylinders) {
    case 4:
      if (e.layout == kLayoutFlat) SetOrder(o, {1, 3, 2, 4});
      else SetOrder(o, {1, 3, 4, 2});
      break;
    case 6:
      if (e.layout == kLayoutFlat) SetOrder(o, {1, 6, 3, 2, 5, 4});
      else SetOrder(o, {1, 5, 3, 6, 2, 4});
      break;
    case 8:
      if (e.layout == kLayoutV && (e.flags & kEngineV8Variant)) SetOrder(o, {1, 8, 4, 3, 6, 5, 7, 2});
      else if (e.layout == kLayoutV) SetOrder(o, {1, 8, 5, 4, 7, 2, 3, 6});
      else SetOrder(o, {1, 6, 2, 5, 8, 3, 7, 4});
      break;
    case 12:
      SetOrder(o, {1, 7, 5, 11, 3, 9, 6, 12, 2, 8, 4, 10});
      break;
    default:
      break;
  }
  return true;
}

// Does not integrate the speed or advance the angle: the caller sets both and receives the net
// torque. limiter is written only when the engine is stopped or near maxSpeed, so it needs a
// starting value.
float EngineStepLocked(Engine& e, float* power, float* limiter) {
  // Boost follows the throttle at once instead of spooling, and is set before DriveTorque uses it
  // for the load: throttle 0.5 with maxBoost 0.8 gives a boostRatio of 0.4 and a load of -0.3.
  if (e.flags & kEngineTurbo) {
    e.boost = kTurboSpeed * e.throttle;
    e.boostRatio = e.throttle * e.maxBoost;
  }
  const float f = GetEngineFriction(e, e.speed);
  const float d = engine_detail::DriveTorque(e, f, power, limiter);
  e.smoothedSpeed = e.speed;
  if (e.angle > kWrap) e.angle -= 2.0f * kWrap;
  else if (e.angle < -kWrap) e.angle += 2.0f * kWrap;
  // Solves the clutch spring backwards, so its twist times the stiffness equals the net torque.
  // Taking the wrapped angle spares clutchAngle a wrap of its own.
  e.clutchAngle = e.angle - (f + d) / e.clutchStiffness;
  return f + d;
}

void ParkedEngineUpdate(Engine& e) {
  if (e.clutchWear > 0.0002f) e.clutchWear *= 0.99996f;
  else e.clutchWear = 0.0f;
}

void GetRevCounterScale(const Engine& e, RevCounterScale* scale) {
  const int step = e.maxSpeed > 2000.0f ? 2 : 1;
  // x is maxSpeed in thousands of rpm. Taking off 0.499999 before rounding drops the fraction, so
  // marks counts whole half-thousands at step 1 and whole thousands at step 2. For 700 rad/s, x =
  // 6.68 gives 8 divisions and 13 marks.
  const float x = e.maxSpeed * 0.009549305f;
  scale->step = uint8_t(step);
  scale->divisions = int32_t(std::lround(x)) + step;
  scale->marks = step == 1 ? int32_t(std::lround(2.0f * x - 0.499999f)) : int32_t(std::lround(x - 0.499999f));
}

void GetEngineBlockSize(const Engine& e, EngineHalfSize* half, bool transverse) {
  // The cube root turns displacement into a length: 2000 cm3 gives a = 12.6 and an inline block
  // half sizes of about 0.20, 0.43 and 0.23.
  const float a = DPow(e.size, 0.33333298563957214f);
  if (e.layout == kLayoutFlat) *half = {0.032f * a, 0.026f * a, 0.012f * a};
  else if (e.layout == kLayoutV) *half = {0.024f * a, 0.026f * a, 0.016f * a};
  else *half = {0.016f * a, 0.034f * a, 0.018f * a};
  if (transverse) {
    const float t = half->x;
    half->x = half->y;
    half->y = t;
  }
}

float GetEngineMass(const Engine& e) { return e.size * 0.05f; }

// size is the capacity of each buffer, and longer text is cut there. The figures are those of the
// last ComputeEngineConstants.
void FormatEngineText(const Engine& e, char* text1, char* text2, char* text3, int size) {
  static const char* const kCylinderNames[13] = {" ?", " single", " twin", " triple", " 4", " 5", " 6",
                                                 " ?", " 8", " ?", " 10", " ?", " 12"};
  static const char* const kLayoutNames[3] = {" inline", " flat", " V"};
  const char* turbo = (e.flags & kEngineTurbo) ? " turbocharged" : "";
  const char* layout = (e.cylinders == 1 || e.layout < 0 || e.layout > 2) ? "" : kLayoutNames[e.layout];
  const char* cyl = (e.cylinders >= 0 && e.cylinders <= 12) ? kCylinderNames[e.cylinders] : " ?";
  if (e.size >= 1000.0f)
    std::snprintf(text1, size_t(size), "Engine : %.1f litre%s%s%s", double(e.size * 0.001f), turbo, layout, cyl);
  else
    std::snprintf(text1, size_t(size), "Engine : %.0f cc%s%s%s", double(e.size), turbo, layout, cyl);
  const float toRpm = 60.0f / (2.0f * kPi);
  std::snprintf(text2, size_t(size), "Torque : %.0f Nm (%.0f lbft) @ %.0f rpm", double(e.maxTorque),
                double(e.maxTorque / 1.35582f), double(e.maxTorqueSpeed * toRpm));
  std::snprintf(text3, size_t(size), "Power : %.0f kW (%.0f bhp) @ %.0f rpm", double(e.maxPower * 0.001f),
                double(e.maxPower * 0.0013413f), double(e.maxPowerSpeed * toRpm));
}

}  // namespace kvz
