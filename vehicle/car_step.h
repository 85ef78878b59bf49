#pragma once
// The force and integration half of a car's step: aerodynamic elements, the sub-stepped integration
// with driveline, wheels, body contacts and gravity, and what is derived after the move.
#include <cstdint>

namespace kvz {

class Car;

void ComputeAeroForces(Car& car);
// The 20 sub-steps of dt (one step on a low-detail car).
void IntegrateCar(Car& car, float dt, float gravity);
// Speed, smoothed acceleration, re-orthonormalised rotation (local cars) and g-forces.
void UpdateCarMotionValues(Car& car);
void UpdateMassWithFuel(Car& car);
// Steps a car shown outside a running race up to its clock; at most 10 steps per call.
void StepCarAlone(Car& car, int32_t frameMs, int32_t* clockMs, int32_t* simulationMs);
// Keeps at most 16 impacts, dropping the weakest; 0 when the new one is weaker than all kept.
int AddImpact(Car& car, const uint8_t record[4]);
// Puts the body back into its undamaged shape and dents it again with every kept impact.
void ReshapeAfterImpacts(Car& car);

}  // namespace kvz
