#pragma once
// What a car keeps of its progress along the road after each step: the odometer of its wheels, the
// smoothed wheel speed and the engine gauge the dashboards show.
namespace kvz {

class Car;

// Odometer, smoothed wheel speed and engine gauge from this step's wheel and engine speeds.
void UpdateWheelOdometer(Car& car, float dt);

}  // namespace kvz
