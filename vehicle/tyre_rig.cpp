/*
 * Drives one wheel through the tyre step on flat ground and measures what comes out. Setup shapes
 * the tyre and sets the wheel turning at free-rolling speed, and has to succeed before Step or
 * Run; Step hands the wheel to TyreStep, then moves the hub by the vertical force that results.
 * SweepTyre repeats Setup and Run over a range of slips to find the force peaks, and TyreModelHash
 * folds the end state of a scripted run into one number that shifts when the model's results do.
 */
#include "vehicle/tyre_rig.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "devices/response_tables.h"
#include "core/dmath.h"
#include "vehicle/ground.h"

namespace kvz {

// A refused shape returns early, with cfg and def already replaced but the wheel and hub left as
// they were.
bool TyreRig::Setup(const TyreRigConfig& c) {
  cfg = c;
  def = WheelDef();
  def.tyreWidth = c.tyreWidth;
  def.aspectRatio = c.aspectRatio;
  def.rimRadius = c.rimRadius;
  def.rimWidth = c.rimWidth;
  def.tyreType = c.tyreType;
  if (!DeriveWheelShape(def, 0.0f, false)) return false;
  const float R = def.tyreRadius;
  wheel = Wheel();
  wheel.axle = 0;
  wheel.sideSign = 0.0f;
  wheel.suspensionType = 0;
  // The axis points to the left so that the patch's forward (axis x normal) is the heading +y.
  wheel.wheelAxis = {-1.0f, 0.0f, 0.0f};
  wheel.steeringAxis = {0.0f, 0.0f, 1.0f};
  wheel.mass = 24.0f * 3.14159265f * (c.rimRadius * c.tyreWidth + c.tyreWidth * R + R * R);
  wheel.spinInertia = 0.5f * wheel.mass * R * R;
  wheel.setPressure = c.pressure;
  const float volume = 3.14159265f * (R * R - c.rimRadius * c.rimRadius) * c.tyreWidth;
  // Gauge pressure is made absolute first: at 200000 Pa the tyre holds about 2.97 times the air it
  // would at zero gauge pressure.
  wheel.airMass = (101387.56f + c.pressure) / 101387.56f * volume * 1.205f;
  FitNewTyres(wheel, def, c.remote);
  wheel.angularSpeed = c.speed * DCos(c.slipAngle) / R;
  // The hub starts 15 mm lower than the tyre's radius, so the tyre presses on the ground from the
  // first step.
  hubHeight = R - 0.015f;
  hubRate = 0.0f;
  time = 0.0f;
  return true;
}

void TyreRig::Step() {
  const float dt = cfg.dt;
  TyreStepInput in{};
  in.rotation = rotation;
  in.position = {0.0f, 0.0f, hubHeight};
  // At 20 m/s, 0.08 rad and 0.002 s the hub moves about 3.2 mm sideways and 39.9 mm forward.
  in.carMove = {cfg.speed * DSin(cfg.slipAngle) * dt, cfg.speed * DCos(cfg.slipAngle) * dt, 0.0f};
  in.brakeTorque = cfg.brakeTorque;
  in.remote = cfg.remote;
  in.local = !cfg.remote;
  float align = 0.0f;
  in.aligningTorque = &align;
  in.dt = dt;
  in.invDt = 1.0f / dt;
  in.gravity = -9.81f;
  in.contactStiffness = 100000.0f;
  in.contactDamping = 5000.0f;
  in.contactFriction = 1.0f;
  Vec3f extra{0.0f, 0.0f, 0.0f};
  in.extraForce = &extra;
  in.steerSin = DSin(wheel.steerAngle);
  in.steerCos = DCos(wheel.steerAngle);
  in.ground = {true, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, cfg.surfaceType, nullptr};
  // The ground grips as the car's contact search would rate that surface.
  wheel.gripFactors[0] = GripFactor(cfg.tyreType, cfg.surfaceType);
  if (cfg.holdSlip) {
    // Set again before each step, so the spin TyreStep left behind is overwritten; a slipRatio of
    // 0.1 gives 1.1 times the free-rolling speed.
    wheel.angularSpeed = cfg.speed * DCos(cfg.slipAngle) * (1.0f + cfg.slipRatio) / def.tyreRadius;
    wheel.driveTorque = 0.0f;
    in.brakeTorque = 0.1f;
  } else {
    wheel.driveTorque = cfg.driveTorque;
  }
  TyreStep(wheel, def, in);
  UpdateTyreTemperatures(wheel, def, dt, 1.0f, cfg.remote);
  lastForce = wheel.force;

  // The hub: a heavy, damped mass that settles where the tyre carries the load.
  const float hubMass = cfg.load / 9.81f;
  // The mass is load / 9.81, so without tyre force the hub falls at 9.81 m/s2 whatever the load.
  hubRate += dt * (wheel.force.z - cfg.load) / hubMass;
  // At dt 0.002 this takes 4 % off the rate per step; the factor reaches zero at dt 0.05.
  hubRate -= hubRate * dt * 20.0f;
  hubHeight += hubRate * dt;
  time += dt;
}

void TyreRig::Run(float seconds) {
  const int steps = int(seconds / cfg.dt + 0.5f);
  for (int i = 0; i < steps; ++i) Step();
}

bool SweepTyre(const TyreRigConfig& config, TyrePeaks* peaks) {
  *peaks = TyrePeaks{};
  TyreRig rig;
  TyreRigConfig c = config;
  c.driveTorque = 0.0f;
  c.brakeTorque = 0.1f;
  // Each curve's peak is the largest force and the least slip that comes within 1 % of it: past the
  // peak a curve may stay flat.
  const auto sweep = [&](int count, auto setSlip, auto force, float* peak, float* at) {
    float values[80], slips[80];
    for (int i = 0; i < count; ++i) {
      // setSlip also stores the slip in c, so it must run before Setup copies c. Counting from 1
      // leaves out zero slip.
      slips[i] = setSlip(i + 1);
      if (!rig.Setup(c)) return false;
      rig.Run(0.5f);
      values[i] = force() / c.load;
      *peak = std::fmax(*peak, values[i]);
    }
    for (int i = 0; i < count; ++i)
      if (values[i] >= 0.99f * *peak) {
        *at = slips[i];
        break;
      }
    return true;
  };
  c.holdSlip = false;
  const bool lateral = sweep(
      60, [&](int i) { return c.slipAngle = float(i) * 0.25f * 3.14159265f / 180.0f; },
      [&] { return rig.Lateral(); }, &peaks->lateral, &peaks->slipAngle);
  // The lateral sweep leaves c at 15 degrees (60 * 0.25), which would spoil the two sweeps along
  // the wheel.
  c.slipAngle = 0.0f;
  c.holdSlip = true;
  const bool driving = lateral && sweep(
      80, [&](int i) { return c.slipRatio = float(i) * 0.005f; }, [&] { return rig.Longitudinal(); },
      &peaks->driving, &peaks->drivingSlip);
  return driving && sweep(
      80, [&](int i) { return c.slipRatio = float(i) * -0.005f; }, [&] { return -rig.Longitudinal(); },
      &peaks->braking, &peaks->brakingSlip);
}

namespace {
void Fnv(uint64_t& h, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
}
void FnvFloat(uint64_t& h, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Fnv(h, &bits, 4);
}
}  // namespace

uint64_t TyreModelHash() {
  BuildResponseTables();
  uint64_t h = 0xCBF29CE484222325ull;
  uint8_t bytes[272];
  for (const ResponseTable* t : {&g_responseTables.a, &g_responseTables.b, &g_responseTables.c, &g_responseTables.d}) {
    ResponseTableBytes(*t, bytes);
    Fnv(h, bytes, sizeof bytes);
  }
  TyreRig rig;
  TyreRigConfig cfg;
  cfg.slipAngle = 0.08f;
  cfg.driveTorque = 150.0f;
  rig.Setup(cfg);
  for (int i = 0; i < 1500; ++i) {
    rig.Step();
    // Step reads cfg each time, so this acts from the next step on, and the tyre keeps its heat
    // and wear as no Setup runs.
    if (i == 700) rig.cfg.brakeTorque = 3000.0f;
    if (i == 1000) rig.cfg.surfaceType = 4;
  }
  const Wheel& w = rig.wheel;
  for (float f : {w.force.x, w.force.y, w.force.z, w.angularSpeed, w.rotationAngle, w.longDeflection,
                  w.latDeflection, w.airEnergy, w.rimEnergy, rig.hubHeight})
    FnvFloat(h, f);
  for (const TyreSegment& s : w.segments) {
    for (const TyreZone& z : s.zones) {
      FnvFloat(h, z.thickness);
      FnvFloat(h, z.treadEnergy);
      FnvFloat(h, z.surfaceEnergy);
    }
    FnvFloat(h, s.dirt);
  }
  Fnv(h, w.temperatureCodes, 7);
  Fnv(h, w.wearCodes, 3);
  return h;
}

}  // namespace kvz
