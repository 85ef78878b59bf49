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
float GetEngineTorque(const Engine& e, float w);
float GetEngineFriction(const Engine& e, float w);
// Refuses (returns false, engine untouched) a class row or design values that would make the
// inertia or the turbo's spool inertia zero or not finite.
bool ComputeEngineConstants(Engine& e, const EngineClassRow& row);
float EngineStep(Engine& e, float dt, float* power, float* limiter);
float EngineStepLocked(Engine& e, float* power, float* limiter);
void ClutchStep(Engine& e);
void ParkedEngineUpdate(Engine& e);
void GetRevCounterScale(const Engine& e, RevCounterScale* scale);
void GetEngineBlockSize(const Engine& e, EngineHalfSize* halfSize, bool transverse);
float GetEngineMass(const Engine& e);
// Three garage lines; each buffer holds at least 64 characters.
void FormatEngineText(const Engine& e, char* text1, char* text2, char* text3, int size = 64);

}  // namespace kvz
