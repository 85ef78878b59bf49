#pragma once
// The instruments the in-race display draws straight onto the screen: the virtual cluster of the viewed
// car (rev dial, speed, gear, warning lamps, boost and fuel), the steering gauge and the pedals bar.
namespace kvz {

class Car;

// The cluster at bottom edge B; 1 with an analogue speed dial, 2 with a digital speed readout.
int DrawHudClocks(const Car& car, float bottom);
// input and actual steering angle against the lock, all radians.
void DrawSteeringGauge(float input, float actual, float lock, float bottom);
// Four bars rising from bottom, ending at right edge x: throttle, brake, clutch, handbrake (0..1).
void DrawPedalsBar(float handbrake, float clutch, float brake, float throttle, float right, float bottom);

}  // namespace kvz
