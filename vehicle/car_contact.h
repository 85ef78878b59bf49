#pragma once
// The car's contacts beyond its body points: each wheel's search down to the ground and out through
// its rim, against the world's surfaces and other bodies, and the wakes of the cars ahead in the air
// at its aerodynamic elements.

namespace kvz {

class Car;
struct PhysicsObjectList;

// Each wheel's ground and side contact takes k/20 of this step's values and the rest of the last.
void BlendWheelContacts(Car& car, int k);
// The air at the car's elements gains the wake of every other race car it sits in (the listed cars
// when no race runs).
void ReceiveWakes(Car& car, const PhysicsObjectList* list);

}  // namespace kvz
