#include "vehicle/car_sound_input.h"

#include <cstring>

#include "devices/response_tables.h"
#include "vehicle/car.h"

namespace kvz {

void FillCarSoundInput(const Car& car, CarSoundInput* in) {
  const Engine& e = car.engine;
  in->position[0] = car.position.x;
  in->position[1] = car.position.y;
  in->position[2] = car.position.z;
  // The body's forward axis (y) in the world: the rotation's second column.
  in->forward[0] = car.rotation.At(0, 1);
  in->forward[1] = car.rotation.At(1, 1);
  in->forward[2] = car.rotation.At(2, 1);
  in->velocity[0] = car.velocity.x;
  in->velocity[1] = car.velocity.y;
  in->velocity[2] = car.velocity.z;
  in->speed = car.speed;
  in->mass = car.mass > 0.0f ? car.mass : 1000.0f;

  in->cylinders = e.cylinders;
  in->twoBanks = e.layout != kLayoutInline ? 1 : 0;
  std::memcpy(in->firingOrder, e.firingOrder, sizeof in->firingOrder);
  // A stopped engine reports zero, whatever its speed field still holds.
  in->angularSpeed = e.running ? e.speed : 0.0f;
  in->referenceSpeed = e.maxPowerSpeed > 0.0f ? e.maxPowerSpeed : 1.0f;
  in->referenceTorque = e.maxTorque > 0.0f ? e.maxTorque : 1.0f;
  in->output = car.drive.powerOutput;
  in->throttle = e.throttle;
  in->layerMask = e.soundFlags;
  in->turbo = (e.flags & kEngineTurbo) ? 1 : 0;
  in->turboSpeed = e.boost;
  // The share of full boost: a boostRatio of 0.6 with a maxBoost of 1.2 gives 0.5. Without a
  // maximum it is 0, which avoids the division.
  in->boost = e.maxBoost > 0.0f ? e.boostRatio / e.maxBoost : 0.0f;
  in->drivelineSpeed = car.drive.driveshaftSpeed;
  in->drivelineTorque = e.clutchTorque;
  in->gear = car.gear;
  in->gearRatio = car.gear < kMaxGearSlots ? car.gearRatios[car.gear] : 0.0f;
  // The copy below takes its size from the destination, so the engine's array must have the
  // matching number of settings.
  static_assert(int(sizeof e.soundParameters / sizeof e.soundParameters[0]) == kEngineSoundSettings);
  std::memcpy(in->settings, e.soundParameters, sizeof in->settings);
  // The bytes are read as signed: 250 becomes -6.
  for (int i = 0; i < 3; ++i) in->tuning[i] = int8_t(e.soundBytes[i]);
  in->waves = e.waves;

  in->horn = car.controls[kCtlSwitchA] <= 5 ? car.controls[kCtlSwitchA] : 0;
  in->gearShiftCount = car.drive.gearSounds;
  in->starter = (car.controls[kCtlRequests] & 1) ? 1 : 0;

  const ResponseTable& curve = LongitudinalCurve(false);
  // Wheels beyond kSoundWheels are left out.
  in->wheelCount = car.WheelCount() < kSoundWheels ? car.WheelCount() : kSoundWheels;
  for (int i = 0; i < in->wheelCount; ++i) {
    const Wheel& w = car.wheels[size_t(i)];
    CarSoundWheel& s = in->wheels[i];
    s.side = w.mount[0] > 0.0f ? 1 : 0;
    // Until the track's surfaces say otherwise every wheel rolls on road.
    s.surface = kSurfaceRoad;
    s.load = w.normalForce;
    s.slip = w.slip;
    s.peakSlip = curve.peak > 0.0f ? curve.peak : 1.0f;
    const float radius = car.axles[w.axle == 1 ? 1 : 0].tyreRadius;
    // Tread speed from rotation: 50 rad/s on a 0.3 m tyre gives 15 m/s.
    s.rollSpeed = w.angularSpeed * radius;
    s.pan = s.side ? 0.25f : -0.25f;
  }
}

}  // namespace kvz
