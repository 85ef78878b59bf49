#pragma once
// The working state of a car's control step: pedal targets, aid timers, steering, ABS and the
// sleep and reset counters. Lives inside the Car; a car reset clears it.
#include <cstdint>

#include "core/vecmath.h"

namespace kvz {

// Control word slots of Car::controls.
enum ControlWord : int {
  kCtlSteer = 0,
  kCtlThrottle = 1,
  kCtlBrake = 2,
  kCtlClutch = 3,
  kCtlHandbrake = 4,
  kCtlShiftUp = 5,
  kCtlShiftDown = 6,
  kCtlSwitchA = 7,  // 0..5, set by game messages
  kCtlSwitchB = 8,  // 0..1
  kCtlRequests = 9,  // bit 0 engine start, bit 1 pit limiter, bit 2 traction-control switch
  kCtlGearRequest = 10,  // 255 = none
  kCtlHeadlight = 11,    // 1 in the step after the headlight key
  kCtlHorn = 12,         // 0 off, else horn type + 1
  kCtlFlash = 13,        // 1 while the flash control is held
  kCtlIndicator = 14,    // 0 none, 1..4 from the indicator keys
  kCtlLook = 15,         // 0 ahead, 4 and 5 to the left, 6 and 7 to the right
};
// Bits of kCtlRequests, each set for the step in which its control went down.
enum ControlRequest : uint16_t { kRequestIgnition = 1, kRequestLimiter = 2, kRequestTractionControl = 4 };

struct CarDrive {
  // Pedal values of the car (the engine keeps its own throttle and clutch).
  float brake = 0.0f;
  float handbrake = 0.0f;

  // Aid timers, seconds, counting down to 0.
  float clutchHold = 0.0f;
  float throttleCut = 0.0f;
  float ignitionCut = 0.0f;
  float blip = 0.0f;
  float brakeRelease = 0.0f;
  uint8_t matchSpeedCut = 0;

  uint8_t pitLimiter = 0;  // km/h, 0 = off
  uint8_t stopped = 0;
  uint8_t held = 0;
  uint8_t pitPhase = 0;
  uint8_t resetWait = 0;  // 0 none, 1 requested, 2 announced
  int32_t wrongWayCount = 0;  // steps driven the wrong way along the path
  uint8_t wheelless = 0;
  uint8_t sleepCount = 0;
  uint8_t gearSounds = 0;
  uint8_t failedTyres = 0;
  uint8_t lastGear = 1;
  uint8_t indicators = 0;  // 0 off, 1 left, 2 right, 3 both
  uint8_t headlights = 0;
  int32_t lastAction = 0;  // car clock of the driver's last control request
  uint8_t absRelease[4] = {0, 0, 0, 0};
  float absReference = 0.0f;

  float tcFactor = 1.0f;  // 2.0 after a step in which traction control cut
  uint8_t tcWorking = 0;
  float pedalThrottle = 0.0f;  // the throttle kept before the integration
  int32_t targetGear = 1;
  uint8_t gearPending = 0;       // targetGear waits for the gearbox to take it
  uint8_t shiftAidsStarted = 0;  // the cut or blip of the pending change has begun
  int32_t gearWait = 0;        // steps before the automatic gearbox may change again
  uint8_t shiftUpHeld = 0;
  uint8_t shiftDownHeld = 0;
  uint8_t requestsHeld = 0;

  // Steering, radians.
  float inputAngle = 0.0f;
  float previousTarget = 0.0f;
  float currentTarget = 0.0f;
  float subTarget = 0.0f;
  float targetRate = 0.0f;
  float steerAngle = 0.0f;
  float steerRate = 0.0f;
  float steerStiffness = 0.0f;
  float steerDamping = 0.0f;
  float steerInertia = 0.0f;
  float aligningTorque = 0.0f;      // sum over the sub-steps of this step
  float steerAligning = 0.0f;       // the last step's mean, felt by the steering
  float subAligningTorque = 0.0f;   // sum of one sub-step
  int32_t turnSide = 0;             // 0 straight, 1 left, 2 right
  float turnRadius = 0.0f;
  float lastRollRate = 0.0f;

  int32_t blinkTimer = 0;
  int32_t stallReference = 0;
  int32_t activityAtMove = 0;

  // Driveline outputs.
  float wheelEngineSpeed = 0.0f;  // engine speed the driven wheels give
  float driveshaftSpeed = 0.0f;

  // Physics-step values.
  Vec3 aeroForce{};
  Vec3 aeroTorque{};
  Vec3 aeroVertical[4]{};
  Vec3 aeroElementForce[4]{};
  Vec3 wind{};
  Vec3 elementAir[4]{};  // the air at each aerodynamic element: the wind, plus the wakes of cars ahead
  float referenceAirSpeed = 0.0f;
  Vec3 smoothedForce{};
  Vec3 smoothedAccel{};
  Vec3 gForce{};
  Vec3 worldAngularVelocity{};
  Vec3 worldCrankAxis{};
  float fuelUsed = 0.0f;
  float lastFuelUsed = 0.0f;
  int32_t stepDistance = 0;
  float lapDistance = 0.0f;
  uint8_t countLapDistance = 0;
  int64_t odometer = 0;           // 16.16 metres rolled by the wheels
  float smoothedWheelSpeed = 0.0f;  // m/s
  float engineGauge = 0.0f;         // 0..2 up to idle, then 2 + 5 per peak-power speed
  float powerOutput = 0.0f;

  // Impacts: byte 1 is the strength.
  uint8_t impacts[16][4] = {};
};

}  // namespace kvz
