#pragma once
// The power unit of a car: design values, derived constants, running state, clutch, turbo and the
// engine-sound data. Speeds in rad/s, torques in N m, powers in W, displacement in cm3.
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

[[gnu::always_inline]] inline float GetEngineFriction(const Engine& e, float w) {
  if (w > 0.0f) return -(w * w * e.frictionCoefficient) - 0.015f * e.peakTorque;
  return 0.0f;
}

[[gnu::always_inline]] inline float GetEngineTorque(const Engine& e, float w) {
  const float d = (w - e.peakTorqueSpeed) / e.curveWidth;
  float t = e.peakTorque / (d * d + 1.0f);
  if (w < 1.5f * e.idleSpeed) {
    if (w <= 0.0f) {
      t = 0.0f;
    } else {
      const float x = w * 0.667f / e.idleSpeed;
      t = t * x * x * (3.0f - 2.0f * x);
    }
  }
  if (e.torqueLimit != 0.0f) {
    const float f = engine_detail::BoostFactor(e);
    const float friction = GetEngineFriction(e, w);
    if (friction + f * t > e.torqueLimit) t = (e.torqueLimit - friction) / f;
  }
  return t;
}

namespace engine_detail {

// The engine's drive torque; power and limiter as the callers pass them out.
[[gnu::always_inline]] inline float DriveTorque(Engine& e, float* power, float* limiter) {
  e.load = (e.boostRatio + 1.0f) * e.throttle - 1.0f;
  const float h = (e.health + 1.0f) * 0.5f;
  const float a = GetEngineTorque(e, e.speed) * (e.load + 1.0f) * h;
  if (power) *power = a * e.speed;
  if (!e.running || e.speed >= e.maxSpeed) {
    if (limiter) *limiter = 0.0f;
    return 0.0f;
  }
  const float over = e.speed - 0.99f * e.maxSpeed;
  if (over > 0.0f) {
    const float c = 1.0f - over * 100.0f / e.maxSpeed;
    if (limiter) *limiter = c;
    return c * a * h * e.health;
  }
  return a * h * e.health;
}

}  // namespace engine_detail

[[gnu::always_inline]] inline float EngineStep(Engine& e, float dt, float* power, float* limiter) {
  using namespace engine_detail;
  float p = 0.0f;
  const float d = DriveTorque(e, &p, limiter);
  const float n = GetEngineFriction(e, e.speed) + d - e.clutchTorque;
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
  if (e.angle > kWrap) {
    e.angle -= 2.0f * kWrap;
    e.clutchAngle -= 2.0f * kWrap;
  } else if (e.angle < -kWrap) {
    e.angle += 2.0f * kWrap;
    e.clutchAngle += 2.0f * kWrap;
  }
  if ((e.flags & kEngineTurbo) && e.turboSpoolInertia > 0.0f) {
    e.boostRatio = e.boost * e.maxBoost / kTurboSpeed;
    float g = 0.0f;
    if (e.boostRatio >= e.maxBoost) g = 1.0f;
    else if (e.boostRatio > 0.95f * e.maxBoost) g = (e.boostRatio - 0.95f * e.maxBoost) / (0.05f * e.maxBoost);
    e.boost += dt * ((p * 6.711e-7f - e.boost * e.turboDrag) * (1.0f - g) - e.boost * e.turboDrag) * 3000.0f /
               e.turboSpoolInertia;
  }
  // Stored last: the engine's fields need no second read after it.
  if (power) *power = p;
  return n;
}

[[gnu::always_inline]] inline void ClutchStep(Engine& e) {
  if (e.totalRatio == 0.0f) {
    e.clutchTorque = 0.0f;
    e.clutchSlipping = 0;
    return;
  }
  const float engaged = (1.0f - e.clutchPedal) * (1.0f - e.clutchWear);
  float k = engaged * e.clutchCapacity;
  if (e.clutchSlipping) k *= 0.9f;
  const float a = (e.angle - e.clutchAngle) * e.clutchStiffness;
  if (a > k || a < -k) {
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
  }
  if (!e.clutchSlipping && e.clutchWear != 0.0f) {
    if (e.clutchWear > 0.0002f) e.clutchWear *= 0.999998f;
    else e.clutchWear = 0.0f;
  }
}

}  // namespace kvz
