#pragma once
// The power unit of a car: design values, derived constants, running state, clutch, turbo and the
// engine-sound data. Speeds in rad/s, torques in N m, powers in W, displacement in cm3.
#include <cmath>
#include <cstdint>

#include "devices/wave.h"

namespace kvz {

constexpr int kEngineSoundParameters = 29;
constexpr int kEngineWaves = 8;

enum EngineFlags : int32_t {
  kEngineTurbo = 1,
  kEngineV8Variant = 2,
  kEngineOldWidthSpeed = 4,  // set by the reader: widthFactor and maxSpeed were present
  kEngineFormatByte = 8,     // set by the reader: the file carried a format byte
};

enum EngineLayout : int32_t { kLayoutInline = 0, kLayoutFlat = 1, kLayoutV = 2 };

// The engine columns of a vehicle class row.
struct EngineClassRow {
  uint8_t minCylinders, maxCylinders;
  float minSize, maxSize;
  float speedFactor, frictionFactor, inertiaFactor, torqueFactor;
  float idleSpeed;
};

// Engine rows of the twelve vehicle classes (class index 0..11); null for an index out of range.
const EngineClassRow* EngineClassRowOf(int classIndex);

struct Engine {
  int32_t flags;
  int32_t soundFlags;
  float frictionCoefficient;
  float inertia;
  float idleSpeed;
  float size;
  int32_t cylinders;
  int32_t layout;
  float maxBoost;
  float spoolFactor;
  float torqueFactor;
  float widthFactor;
  float torqueLimit;
  float clutchStiffness;
  float totalRatio;
  int32_t clutchSlipping;
  float clutchTorque;
  float peakTorque;
  float maxSpeed;
  float peakSpeedFactor;
  float inertiaFactor;
  float peakTorqueSpeed;
  float curveWidth;
  float turboPowerScale;
  float turboSpoolInertia;
  float turboDrag;
  float maxPower, maxPowerSpeed, maxTorque, maxTorqueSpeed;
  float clutchCapacity;
  float health;
  float clutchWear;
  float clutchPedal;
  float clutchAngle;
  float speed;
  float smoothedSpeed;
  float throttle;
  float angle;
  int32_t running;
  float boost;
  float load;
  float smoothedLoad;
  float boostRatio;
  float soundState[2];
  uint8_t firingOrder[12];
  char name[32];
  float soundParameters[kEngineSoundParameters];
  uint8_t soundBytes[4];
  Wave waves[kEngineWaves];

  Engine();
  ~Engine() = default;
  Engine(const Engine&) = default;
  Engine& operator=(const Engine&) = default;
};

struct RevCounterScale {
  int32_t divisions;
  uint8_t step;
  int32_t marks;
};

struct EngineHalfSize {
  float x, y, z;
};

void SetEngineBaseDefaults(Engine& e);
void SetEngineDefaults(Engine& e);  // the sound defaults
void ResetEngineState(Engine& e);
void RepairEngine(Engine& e);
void StartEngine(Engine& e);
int CrankEngine(Engine& e);
void StopEngine(Engine& e);
// Refuses (returns false, engine untouched) a class row or design values that would make the
// inertia or the turbo's spool inertia zero or not finite.
bool ComputeEngineConstants(Engine& e, const EngineClassRow& row);
float EngineStepLocked(Engine& e, float* power, float* limiter);
void ParkedEngineUpdate(Engine& e);
void GetRevCounterScale(const Engine& e, RevCounterScale* scale);
void GetEngineBlockSize(const Engine& e, EngineHalfSize* halfSize, bool transverse);
float GetEngineMass(const Engine& e);
// Three garage lines; each buffer holds at least 64 characters.
void FormatEngineText(const Engine& e, char* text1, char* text2, char* text3, int size = 64);

// The torque curve, the friction and the sub-steps of the engine and the clutch are inline: the car step
// runs them at every sub-step.
namespace engine_detail {

constexpr float kWrap = 32.0f * 3.14159265f;
constexpr float kTurboSpeed = 15707.963f;  // 2 pi / 60 x 150000

inline float BoostFactor(const Engine& e) { return (e.flags & kEngineTurbo) ? 1.0f + e.maxBoost : 1.0f; }

}  // namespace engine_detail

// What the engine's and the clutch's sub-steps read of the design and of the car step's settings (the
// gear's ratio, the pedal), worked out once: the sub-steps themselves change none of it, so a car step
// takes it before its first.
struct EngineStepConstants {
  float frictionBase;  // 0.015 peakTorque
  float shapeSpeed;    // 1.5 idleSpeed: below it the curve bends down to zero
  float boostFactor;
  float limitSpeed;    // 0.99 maxSpeed: past it the limiter cuts in
  float engagedPedal;  // 1 - clutchPedal
  float boostKnee;     // 0.95 maxBoost: past it the wastegate opens
  float boostSpan;     // 0.05 maxBoost
  // Bits of kLimited...: one word, so that the sub-steps test a bit rather than compare the floats again.
  int32_t flags;
  static constexpr int32_t kLimited = 1;     // a torque limit
  static constexpr int32_t kRunning = 2;
  static constexpr int32_t kTurbo = 4;       // a turbo that spools
  static constexpr int32_t kClutchFree = 8;  // no gear: nothing to drive
  bool limited() const { return flags & kLimited; }
  bool running() const { return flags & kRunning; }
  bool turbo() const { return flags & kTurbo; }
  bool clutchFree() const { return flags & kClutchFree; }
};

[[gnu::always_inline]] inline EngineStepConstants EngineStepConstantsOf(const Engine& e) {
  EngineStepConstants c;
  c.frictionBase = 0.015f * e.peakTorque;
  c.shapeSpeed = 1.5f * e.idleSpeed;
  c.boostFactor = engine_detail::BoostFactor(e);
  c.limitSpeed = 0.99f * e.maxSpeed;
  c.engagedPedal = 1.0f - e.clutchPedal;
  c.boostKnee = 0.95f * e.maxBoost;
  c.boostSpan = 0.05f * e.maxBoost;
  c.flags = (e.torqueLimit != 0.0f ? c.kLimited : 0) | (e.running != 0 ? c.kRunning : 0) |
            ((e.flags & kEngineTurbo) && e.turboSpoolInertia > 0.0f ? c.kTurbo : 0) |
            (e.totalRatio == 0.0f ? c.kClutchFree : 0);
  return c;
}

namespace engine_detail {

[[gnu::always_inline]] inline float Friction(const Engine& e, const EngineStepConstants& c, float w) {
  if (w > 0.0f) return -(w * w * e.frictionCoefficient) - c.frictionBase;
  return 0.0f;
}

// friction: Friction(e, c, w), which a limited engine's torque takes.
[[gnu::always_inline]] inline float Torque(const Engine& e, const EngineStepConstants& c, float w, float friction) {
  const float d = (w - e.peakTorqueSpeed) / e.curveWidth;
  float t = e.peakTorque / (d * d + 1.0f);
  if (w < c.shapeSpeed) {
    if (w <= 0.0f) {
      t = 0.0f;
    } else {
      const float x = w * 0.667f / e.idleSpeed;
      t = t * x * x * (3.0f - 2.0f * x);
    }
  }
  if (c.limited()) {
    if (friction + c.boostFactor * t > e.torqueLimit) t = (e.torqueLimit - friction) / c.boostFactor;
  }
  return t;
}

[[gnu::always_inline]] inline float Torque(const Engine& e, const EngineStepConstants& c, float w) {
  return Torque(e, c, w, Friction(e, c, w));
}

// The engine's drive torque; power and limiter as the callers pass them out. friction: Friction(e, c,
// e.speed), which the callers need as well.
[[gnu::always_inline]] inline float DriveTorque(Engine& e, const EngineStepConstants& c, float friction, float* power,
                                                float* limiter) {
  e.load = (e.boostRatio + 1.0f) * e.throttle - 1.0f;
  const float h = (e.health + 1.0f) * 0.5f;
  const float a = Torque(e, c, e.speed, friction) * (e.load + 1.0f) * h;
  if (power) *power = a * e.speed;
  if (!c.running() || e.speed >= e.maxSpeed) {
    if (limiter) *limiter = 0.0f;
    return 0.0f;
  }
  // The same test as speed - limitSpeed > 0, without the difference where it is not needed.
  if (e.speed > c.limitSpeed) {
    const float over = e.speed - c.limitSpeed;
    const float f = 1.0f - over * 100.0f / e.maxSpeed;
    if (limiter) *limiter = f;
    return f * a * h * e.health;
  }
  return a * h * e.health;
}
[[gnu::always_inline]] inline float DriveTorque(Engine& e, float friction, float* power, float* limiter) {
  return DriveTorque(e, EngineStepConstantsOf(e), friction, power, limiter);
}

// One sub-step of the engine, c as EngineStepConstantsOf gave it for e.
[[gnu::always_inline]] inline float Step(Engine& e, const EngineStepConstants& c, float dt, float* power, float* limiter) {
  float p = 0.0f;
  // Worked out once: the drive torque's limit takes it too.
  const float friction = Friction(e, c, e.speed);
  const float d = DriveTorque(e, c, friction, &p, limiter);
  const float n = friction + d - e.clutchTorque;
  e.speed += n / e.inertia * dt;
  if (e.speed < 1.0f) {
    e.speed = e.smoothedSpeed = e.load = 0.0f;
  } else {
    e.smoothedSpeed += (e.speed - e.smoothedSpeed) * dt * 20.0f;
  }
  if (e.speed > e.maxSpeed) {
    const float r = (e.speed - e.maxSpeed) / e.maxSpeed;
    e.health -= r * r * dt;
    if (e.health < 0.0f) e.health = 0.0f;
  }
  e.angle += dt * e.speed;
  // One test on the common way: past the wrap on either side.
  if (std::fabs(e.angle) > kWrap) {
    if (e.angle > kWrap) {
      e.angle -= 2.0f * kWrap;
      e.clutchAngle -= 2.0f * kWrap;
    } else {
      e.angle += 2.0f * kWrap;
      e.clutchAngle += 2.0f * kWrap;
    }
  }
  if (c.turbo()) {
    e.boostRatio = e.boost * e.maxBoost / kTurboSpeed;
    float g = 0.0f;
    if (e.boostRatio >= e.maxBoost) g = 1.0f;
    else if (e.boostRatio > c.boostKnee) g = (e.boostRatio - c.boostKnee) / c.boostSpan;
    e.boost += dt * ((p * 6.711e-7f - e.boost * e.turboDrag) * (1.0f - g) - e.boost * e.turboDrag) * 3000.0f /
               e.turboSpoolInertia;
  }
  // Stored last: the engine's fields need no second read after it.
  if (power) *power = p;
  return n;
}

// One sub-step of the clutch, c as EngineStepConstantsOf gave it for e.
[[gnu::always_inline]] inline void ClutchStep(Engine& e, const EngineStepConstants& c) {
  if (c.clutchFree()) {
    e.clutchTorque = 0.0f;
    e.clutchSlipping = 0;
    return;
  }
  const float engaged = c.engagedPedal * (1.0f - e.clutchWear);
  float k = engaged * e.clutchCapacity;
  if (e.clutchSlipping) k *= 0.9f;
  const float a = (e.angle - e.clutchAngle) * e.clutchStiffness;
  // |a| > k is a > k or a < -k, in one test.
  if (std::fabs(a) > k) {
    float slip;
    if (a > k) {
      slip = (a - k) / e.clutchStiffness;
      e.clutchAngle += slip;
      e.clutchTorque = k;
    } else {
      slip = (-k - a) / e.clutchStiffness;
      e.clutchAngle -= slip;
      e.clutchTorque = -k;
    }
    e.clutchSlipping = 1;
    e.clutchWear += 0.0002f * slip * engaged;
  } else {
    e.clutchTorque = a;
    e.clutchSlipping = 0;
    // A held clutch heals; the larger wear first, as nearly always there is some.
    if (e.clutchWear > 0.0002f) e.clutchWear *= 0.999998f;
    else if (e.clutchWear != 0.0f) e.clutchWear = 0.0f;
  }
}

}  // namespace engine_detail

[[gnu::always_inline]] inline float GetEngineFriction(const Engine& e, float w) {
  return engine_detail::Friction(e, EngineStepConstantsOf(e), w);
}

[[gnu::always_inline]] inline float GetEngineTorque(const Engine& e, float w) {
  return engine_detail::Torque(e, EngineStepConstantsOf(e), w);
}

[[gnu::always_inline]] inline float EngineStep(Engine& e, const EngineStepConstants& c, float dt, float* power,
                                              float* limiter) {
  return engine_detail::Step(e, c, dt, power, limiter);
}
[[gnu::always_inline]] inline float EngineStep(Engine& e, float dt, float* power, float* limiter) {
  return EngineStep(e, EngineStepConstantsOf(e), dt, power, limiter);
}

[[gnu::always_inline]] inline void ClutchStep(Engine& e, const EngineStepConstants& c) {
  engine_detail::ClutchStep(e, c);
}
[[gnu::always_inline]] inline void ClutchStep(Engine& e) { ClutchStep(e, EngineStepConstantsOf(e)); }

}  // namespace kvz
