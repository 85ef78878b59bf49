// Engine files of the 20 default cars: design values solved through the program's own engine model
// until the power peak matches the car table, and synthetic waves for the engine sound.
#include <cmath>
#include <string>
#include <vector>

#include "core/cartable.h"
#include "core/dmath.h"
#include "core/fixed.h"
#include "tools/mkdata/engine_specs.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/resonator.h"
#include "vehicle/engine.h"
#include "vehicle/engine_file.h"

namespace kvz::mkdata {
namespace {

constexpr float kRate = 44100.0f;

float RpmToRad(float rpm) { return rpm * kTwoPi / 60.0f; }

// Solves torqueFactor and peakSpeedFactor so that the scanned power peak lands on the table's.
bool SolveEngine(const EngineSpec& s, int index, Engine& e, std::string* error) {
  SetEngineBaseDefaults(e);
  e.size = s.size;
  e.cylinders = s.cylinders;
  e.layout = s.layout;
  e.flags = s.boost > 0.0f ? kEngineTurbo : 0;
  if (s.cylinders == 8 && s.classIndex >= 4) e.flags |= kEngineV8Variant;  // race V8s fire the other way
  e.maxBoost = s.boost;
  e.spoolFactor = s.boost > 0.0f ? 0.35f + 0.05f * float(index % 4) : 0.0f;
  // A road car's turbocharged engine pulls over a wider band of speeds: its torque curve is flatter.
  e.widthFactor = (s.boost > 0.0f && s.classIndex <= 3 ? 1.35f : 0.95f) + 0.01f * float(index % 7);
  e.inertiaFactor = 1.0f;
  e.maxSpeed = RpmToRad(s.limitRpm);
  const EngineClassRow* row = EngineClassRowOf(s.classIndex);
  const float targetPower = s.kw * 1000.0f, targetSpeed = RpmToRad(s.rpm);
  // For each peak speed factor the torque factor that gives the power is found by bisection (power
  // rises with torque); the factor whose peak lies closest to the table's speed is kept. The speed of
  // the peak is not monotonic in the factor once friction bends the curve back near the limit.
  auto fitPower = [&]() {
    float lo = 0.02f, hi = 30.0f;
    for (int i = 0; i < 40; ++i) {
      e.torqueFactor = 0.5f * (lo + hi);
      if (!ComputeEngineConstants(e, *row)) return false;
      if (e.maxPower < targetPower) lo = e.torqueFactor;
      else hi = e.torqueFactor;
    }
    return true;
  };
  float bestSpeed = 0.0f, bestTorque = 0.0f, bestError = 1e30f;
  for (int i = 10; i <= 250; ++i) {
    e.peakSpeedFactor = 0.01f * float(i);
    if (!fitPower()) break;
    const float err = std::fabs(e.maxPowerSpeed - targetSpeed) + std::fabs(e.maxPower - targetPower) * 1e-3f;
    if (err < bestError) {
      bestError = err;
      bestSpeed = e.peakSpeedFactor;
      bestTorque = e.torqueFactor;
    }
  }
  e.peakSpeedFactor = bestSpeed;
  e.torqueFactor = bestTorque;
  if (!ComputeEngineConstants(e, *row) || std::fabs(e.maxPower / targetPower - 1.0f) > 0.03f ||
      std::fabs(e.maxPowerSpeed / targetSpeed - 1.0f) > 0.03f) {
    *error = std::string(s.code) + ": engine did not reach the table's power peak";
    return false;
  }
  return true;
}

float Clip16(float v) {
  const int32_t i = RoundAway(v);
  return float(i > 32767 ? 32767 : (i < -32768 ? -32768 : i));
}

void MakeWaves(Engine& e, int index, bool small, Rng& rng) {
  auto len = [&](float seconds) { return int(RoundAway((small ? std::fmin(seconds, 0.1f) : seconds) * kRate)); };
  auto noise = [&]() { return rng.Unit() * 2.0f - 1.0f; };
  std::vector<float> w;
  // 0: one firing pulse: a sharp rise and a decaying resonance near 180 Hz.
  w.assign(256, 0.0f);
  const float res = 170.0f + 4.0f * float(index);
  for (int i = 0; i < 256; ++i) {
    const float t = float(i) / kRate;
    const float env = (1.0f - DExp(-t * 4000.0f)) * DExp(-t * 900.0f);
    w[size_t(i)] = Clip16(26000.0f * env * DSin(kTwoPi * res * t) + 600.0f * noise());
  }
  e.waves[0].Set(w.data(), int32_t(w.size()));
  // 1: turbo whistle loop, a whole number of cycles.
  const int n1 = len(0.5f);
  const float whistle = 2400.0f + 20.0f * float(index);
  w.assign(size_t(n1), 0.0f);
  for (int i = 0; i < n1; ++i) {
    const float t = float(i) / kRate;
    w[size_t(i)] = Clip16(9000.0f * DSin(kTwoPi * whistle * t) + 300.0f * noise());
  }
  e.waves[1].Set(w.data(), n1);
  e.waves[2].Free(false);
  // 3: gear whine loop at 600 Hz with its second harmonic.
  const int n3 = len(0.5f);
  w.assign(size_t(n3), 0.0f);
  for (int i = 0; i < n3; ++i) {
    const float t = float(i) / kRate;
    w[size_t(i)] = Clip16(8000.0f * DSin(kTwoPi * 600.0f * t) + 3000.0f * DSin(kTwoPi * 1200.0f * t));
  }
  e.waves[3].Set(w.data(), n3);
  // 4: intake noise through a band pass.
  const int n4 = len(0.5f);
  Resonator intake(350.0f + 15.0f * float(index), 4.0f);
  w.assign(size_t(n4), 0.0f);
  for (int i = 0; i < n4; ++i) w[size_t(i)] = Clip16(700.0f * intake.Next(noise()));
  e.waves[4].Set(w.data(), n4);
  // 5: dump valve: a burst of hissing noise that dies away.
  const int n5 = len(0.3f);
  Resonator hiss(3000.0f, 1.5f);
  w.assign(size_t(n5), 0.0f);
  for (int i = 0; i < n5; ++i)
    w[size_t(i)] = Clip16(4000.0f * DExp(-float(i) / kRate * 12.0f) * hiss.Next(noise()));
  e.waves[5].Set(w.data(), n5);
  // 6: shift clunk: a low thump and a click.
  const int n6 = len(0.12f);
  w.assign(size_t(n6), 0.0f);
  for (int i = 0; i < n6; ++i) {
    const float t = float(i) / kRate;
    w[size_t(i)] = Clip16(20000.0f * DExp(-t * 40.0f) * DSin(kTwoPi * 80.0f * t) +
                          (i < 200 ? 8000.0f * noise() * DExp(-t * 800.0f) : 0.0f));
  }
  e.waves[6].Set(w.data(), n6);
  // 7: starter: a motor whine pulsing with each compression stroke.
  const int n7 = len(1.0f);
  w.assign(size_t(n7), 0.0f);
  for (int i = 0; i < n7; ++i) {
    const float t = float(i) / kRate;
    const float pulse = 0.6f + 0.4f * DSin(kTwoPi * 9.0f * t);
    w[size_t(i)] = Clip16(12000.0f * pulse * DSin(kTwoPi * 220.0f * t) + 500.0f * noise());
  }
  e.waves[7].Set(w.data(), n7);
  for (int i = 0; i < kEngineWaves; ++i) e.waves[i].kind = uint8_t(i);
}

void SetSound(Engine& e, const EngineSpec& s) {
  SetEngineDefaults(e);
  // An engine idling with the throttle shut is heard, about 20 dB under full power: without these the
  // exhaust scales with the square of the speed ratio and near nothing of it is left at idle.
  e.soundParameters[5] = 0.4f;  // off power tone
  e.soundParameters[6] = 0.5f;  // off power volume
  e.soundParameters[7] = 0.8f;  // idle volume boost
  const bool race = s.classIndex >= 4;
  if (race) {
    e.soundParameters[0] = 55.0f;   // exhaust pipe tone
    e.soundParameters[2] = 0.05f;   // silencers
    e.soundParameters[22] = 1.0f;   // exhaust volume
  }
  if (s.classIndex == 0) e.soundParameters[0] = 70.0f;
  if (s.cylinders == 8) e.soundParameters[0] = 32.0f;
}

std::string EnginePath(const Context& ctx, const EngineSpec& s) {
  return ctx.Path("data/engine/" + std::string(s.code) + "_default.eng");
}

}  // namespace

bool SolveDefaultEngine(int carIndex, Engine& e, std::string* error) {
  if (carIndex < 0 || carIndex >= 20) return false;
  const EngineSpec& s = kEngineSpecs[carIndex];
  if (!SolveEngine(s, carIndex, e, error)) return false;
  SetSound(e, s);
  return true;
}

namespace {

bool WriteEngines(Context& ctx, std::string* error) {
  if (!MakeFolders(ctx.Path("data/engine"), error)) return false;
  Rng rng(ctx.seed ^ 0xE9E1u);
  for (int i = 0; i < 20; ++i) {
    const EngineSpec& s = kEngineSpecs[i];
    Engine e;
    if (!SolveDefaultEngine(i, e, error)) return false;
    MakeWaves(e, i, ctx.small, rng);
    if (!SaveEngine(e, EnginePath(ctx, s))) {
      *error = "could not write " + EnginePath(ctx, s);
      return false;
    }
  }
  return true;
}

bool CheckEngines(Context& ctx, std::string* error) {
  for (const EngineSpec& s : kEngineSpecs) {
    if (FindCarCode(s.code) != int(&s - kEngineSpecs)) {
      *error = std::string(s.code) + " is not in the car table's place";
      return false;
    }
    Engine e;
    SetEngineBaseDefaults(e);
    if (!LoadEngine(&e, EnginePath(ctx, s), 1, &e) || !ComputeEngineConstants(e, *EngineClassRowOf(s.classIndex))) {
      *error = "cannot load " + EnginePath(ctx, s);
      return false;
    }
    if (std::fabs(e.maxPower / (s.kw * 1000.0f) - 1.0f) > 0.03f || e.waves[0].count != 256 ||
        e.waves[7].count == 0) {
      *error = EnginePath(ctx, s) + " does not match the car table";
      return false;
    }
  }
  return true;
}

}  // namespace

KVZ_MKDATA_FAMILY("engine", 120, WriteEngines, CheckEngines);

}  // namespace kvz::mkdata
