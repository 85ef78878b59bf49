#pragma once
// After each car step every wheel may lay rubber on the road and throw up tyre smoke or dust, by its
// slip, tread temperature and surface. Nothing here changes the car's motion.
#include <cstdint>

namespace kvz {

class Car;
struct Wheel;

// Skid marks and puffs of every wheel for one step of dt seconds.
void UpdateWheelEffects(Car& car, float dt);

// The node the car's path follower knows (its index), or -1 when it knows none: marks need a node.
int CarPathNodeIndex(const Car& car);

// The hottest tread surface zone (deg C, not below 0) under the wheel's contact.
float WheelSmokeTemperature(const Car& car, const Wheel& w);

}  // namespace kvz
