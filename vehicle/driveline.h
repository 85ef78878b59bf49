#pragma once
// What connects the engine to the wheels: the engine speed the road gives, the automatic gear choice,
// the per-sub-step driveline (differentials, brakes, steer angles, tyre forces) and the parked update.
namespace kvz {

class Car;
struct Wheel;

enum GearChoice : int { kGearStay = 0, kGearDown = 1, kGearUp = 2 };

// +1 when a positive spin rolls the wheel forward along the car, -1 when it rolls it backward.
float ForwardSpin(const Wheel& w);
float GetEngineSpeedFromRoad(const Car& car);
int ChooseGear(const Car& car, float engineSpeed);
// One sub-step of dts; the first-step form is the low-detail car's single step.
void StepDriveline(Car& car, float dts, bool firstStep, float gravity);
void UpdateSleepingCar(Car& car);
// Every wheel's tyre heat exchange over dt (cooling: the air flow factor).
void UpdateCarTyreTemperatures(Car& car, float dt, float cooling, bool oneSegment);

}  // namespace kvz
