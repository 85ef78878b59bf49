/*
 * Turns wheel and engine speeds into the car's odometer, smoothed wheel speed and gauge, and
 * answers small yes-or-no questions about its wheels' surfaces, wings and controls. Only the
 * odometer update changes the car; it adds one step per call, so it must run once per step.
 */
#include "vehicle/track_progress.h"

#include <cmath>

#include "core/dmath.h"
#include "vehicle/car.h"
#include "vehicle/driveline.h"
#include "vehicle/physics_object.h"

namespace kvz {

namespace {

// Rolling speed of a wheel along the car, m/s.
float SurfaceSpeed(const Car& car, const Wheel& w) {
  return ForwardSpin(w) * w.angularSpeed * car.axles[w.axle == 1 ? 1 : 0].tyreRadius;
}

}  // namespace

void UpdateWheelOdometer(Car& car, float dt) {
  CarDrive& d = car.drive;
  float a = 0.0f;
  if (car.vehicleFlags & kVehFrontAxleOffset) {
    // Each front wheel overwrites the one before; backward rolling counts as 0.
    for (const Wheel& w : car.wheels)
      if (w.axle == 1) a = std::fmax(0.0f, SurfaceSpeed(car, w));  // the last front wheel
  } else {
    float sum = 0.0f;
    int driven = 0;
    for (const Wheel& w : car.wheels) {
      if (!w.driven) continue;
      sum += SurfaceSpeed(car, w);
      ++driven;
    }
    // The sign goes after averaging: reversing adds distance, but wheels turning opposite ways
    // cancel out.
    a = driven ? std::fabs(sum / float(driven)) : 0.0f;
  }
  // Counts 1/65536 metre: 10 m/s over 0.01 s adds 6554.
  d.odometer += RoundEven(a * dt * 65536.0f);
  // The 5% blend ignores dt, so the smoothing time depends on the step rate.
  d.smoothedWheelSpeed = 0.95f * d.smoothedWheelSpeed + 0.05f * a;
  const Engine& e = car.engine;
  // Up to idle the gauge reads 0..2, above it 2 plus five steps per peak-power speed; an engine
  // without an idle speed reads 0 at rest.
  if (e.speed <= e.idleSpeed)
    d.engineGauge = e.idleSpeed > 0.0f ? e.speed * 2.0f / e.idleSpeed : 0.0f;
  else
    d.engineGauge = e.maxPowerSpeed > 0.0f ? (e.speed - e.idleSpeed) * 5.0f / e.maxPowerSpeed + 2.0f : 2.0f;
}

int32_t GetInputActivity(const Car& car) {
  const uint16_t* c = car.controls;
  return ControlInputSum(c[kCtlSteer], c[kCtlThrottle], c[kCtlBrake], c[kCtlClutch], c[kCtlHandbrake],
                         c[kCtlShiftUp] || c[kCtlShiftDown] || c[kCtlSwitchA] || c[kCtlSwitchB]);
}

// Looks at the first four wheels at most; a two-wheeler can never reach three off, so it gets 1.
int HasWheelsOnTrack(const Car& car) {
  int off = 0;
  for (int i = 0; i < car.WheelCount() && i < 4; ++i) {
    const int32_t s = car.wheels[size_t(i)].surfaceType;
    if (s == 3 || s == 4) ++off;
  }
  return off < 3 ? 1 : 0;
}

// One wheel is enough, and type 8 counts here though not in HasWheelsOnTrack.
int IsOnResetSurface(const Car& car) {
  for (int i = 0; i < car.WheelCount() && i < 4; ++i) {
    const int32_t s = car.wheels[size_t(i)].surfaceType;
    if (s == 4 || s == 8) return 1;
  }
  return 0;
}

int HasNoWings(const Car& car) { return !(car.aero[0].flags & 1) && !(car.aero[1].flags & 1) ? 1 : 0; }

}  // namespace kvz
