#pragma once
// A single-wheel rig: the wheel's hub carries a scripted load over flat ground that moves past at a
// scripted speed and slip angle, with drive and brake torque on the wheel. Used by the bench, the
// tests and the build's -O0/-O2 comparison.
#include <cstdint>

#include "vehicle/tyre.h"

namespace kvz {

struct TyreRigConfig {
  float load = 3500.0f;        // N on the hub
  float speed = 20.0f;         // m/s of the ground past the hub
  float slipAngle = 0.0f;      // radians between the wheel's heading and its travel
  float driveTorque = 0.0f;    // N m
  float brakeTorque = 0.1f;    // N m
  int surfaceType = 0;
  int tyreType = 2;
  float pressure = 200000.0f;  // cold gauge pressure, Pa
  float dt = 0.002f;
  // With holdSlip the hub turns the wheel at (1 + slipRatio) times its free-rolling speed, as a drum
  // rig does; drive and brake torque are then not used.
  bool holdSlip = false;
  float slipRatio = 0.0f;
  // A remote car's wheel: its tyre in one segment, its tread never worn.
  bool remote = false;
  // Tyre: width m, aspect ratio, rim radius m, rim width m.
  float tyreWidth = 0.205f, aspectRatio = 0.55f, rimRadius = 0.2032f, rimWidth = 0.178f;
};

struct TyreRig {
  TyreRigConfig cfg;
  WheelDef def;
  Wheel wheel;
  float hubHeight = 0.0f;  // above the ground
  float hubRate = 0.0f;
  float time = 0.0f;
  float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Vec3f lastForce{0, 0, 0};

  // False when the tyre dimensions are refused.
  bool Setup(const TyreRigConfig& config);
  void Step();
  void Run(float seconds);
  // Force components in the wheel's frame: along its heading (+ forward), across it (+ left), vertical.
  float Longitudinal() const { return lastForce.y; }
  float Lateral() const { return -lastForce.x; }
  float Vertical() const { return lastForce.z; }
};

// Peaks of a rig sweep, as force over load: across the wheel over the slip angle, and along it over
// the slip ratio while driving and while braking.
struct TyrePeaks {
  float lateral = 0.0f, slipAngle = 0.0f;        // radians
  float driving = 0.0f, drivingSlip = 0.0f;      // slip ratio
  float braking = 0.0f, brakingSlip = 0.0f;      // slip ratio, negative
};
// Sweeps a fresh tyre of the configuration (its slip angle and torques are replaced); false when the
// tyre dimensions are refused.
bool SweepTyre(const TyreRigConfig& config, TyrePeaks* peaks);

// FNV-1a over the bytes of the four response tables, then over a fixed rig run's state.
uint64_t TyreModelHash();

}  // namespace kvz
