#pragma once
// What connects the engine to the wheels: the engine speed the road gives, the automatic gear choice,
// the per-sub-step driveline (differentials, brakes, steer angles, tyre forces) and the parked update.
#include "vehicle/physics_object.h"
#include "vehicle/tyre.h"

namespace kvz {

class Car;
struct Wheel;
struct SteerPlan;
struct WheelDef;

// A car step's wheel steer angles worked out ahead from its steering plan: the front wheels' turn
// angles and every steer angle's sine and cosine, four sub-steps of both front wheels to an eight-lane
// call (the other wheels' angles do not move with the steering: once a step). A sub-step takes the values only while the
// steering and toe are the planned ones bit for bit, so damage or a steering change mid-step costs the
// calls, never a different result (the mounts move only between car steps, with the body's shape).
// Holds cars of up to four wheels, two of them in front.
// The suspension values of four wheels sliding along fixed directions (types 1, 2 and 5), as lanes:
// only setup and body deformation between car steps change them.
struct SlideLanes {
  bool all = false;  // all four wheels slide
  alignas(16) float maxCompression[4], mountX[4], mountY[4], baseHeight[4], dirX[4], dirY[4], dirZ[4];
};
void GatherSlideLanes(const Car& car, SlideLanes* out);

// What the sub-steps of a four-wheel car read of its wheels and nothing within a car step writes (the
// setup, the contact search's outcome and the wings' loads all change between steps), per wheel.
struct StepWheelLanes {
  bool four = false;  // the car has four wheels: the rest is set
  bool bodies;        // some wheel stands on or rubs against a body, or its rim touches something
  const WheelDef* axles[4];
  bool found[4];
  int32_t surfaceType[4];
  alignas(16) float maxBrake[4];
  alignas(16) int32_t rear[4];  // -1 on the rear axle
  float load[4][3];             // the wheel's share of its axle's wing downforce, 0 where the wings do not load it
  alignas(16) int32_t driven[4];  // -1 for a driven wheel
  alignas(16) float driveShare[4];  // the driven wheel's axle's drive share
  int32_t drivenCount;
  // Per axle (0 rear, 1 front): its left and right wheels (null where it has none; the sub-steps write
  // them), its anti-roll rate and its differential's kind.
  Wheel* left[2];
  Wheel* right[2];
  float antiRoll[2];
  int32_t diffKind[2];
};
void GatherStepWheelLanes(const Car& car, StepWheelLanes* out);

struct WheelAnglePlan {
  SlideLanes slide;        // set whether or not the angles are
  StepWheelLanes wheels;   // the same
  bool valid = false;
  // What the angles were worked out from: a sub-step whose own differ works them out itself.
  int32_t side[kSubSteps];
  float radius[kSubSteps], steerAngle[kSubSteps];
  float wheelbase, toe[4];
  float blend;  // the parallel-steer blend: setup, which changes only between car steps, so not compared
  bool steered[kSubSteps];  // whether any angle of the sub-step is not 0
  // Per sub-step and wheel: the steer angle, its sine and cosine.
  alignas(16) float angle[kSubSteps][4], sin[kSubSteps][4], cos[kSubSteps][4];
};
void PlanWheelAngles(const Car& car, const SteerPlan& steer, WheelAnglePlan* plan);

enum GearChoice : int { kGearStay = 0, kGearDown = 1, kGearUp = 2 };

// +1 when a positive spin rolls the wheel forward along the car, -1 when it rolls it backward.
float ForwardSpin(const Wheel& w);
float GetEngineSpeedFromRoad(const Car& car);
int ChooseGear(const Car& car, float engineSpeed);
// The inputs a four-wheel car's tyre steps take that stay the same through its sub-steps, set once per
// car step by PrepareStepTyreLanes (for a plan whose wheels.four holds); the sub-steps fill in the rest.
struct StepTyreLanes {
  TyreLanes in;  // with each wheel's force before its tyre's, whole
  float blend;     // the parallel-steer blend the step's wheel angles take
};
void PrepareStepTyreLanes(Car& car, float dts, float gravity, const WheelAnglePlan& plan, StepTyreLanes* out);

// One sub-step of dts; the first-step form is the low-detail car's single step.
// plan (may be null) is the step's PlanWheelAngles, subStep the sub-step's index in it; step (may be
// null; only with a plan) the tyre inputs PrepareStepTyreLanes set up for the same dts, gravity and plan.
void StepDriveline(Car& car, float dts, bool firstStep, float gravity, const WheelAnglePlan* plan = nullptr,
                   int subStep = 0, StepTyreLanes* step = nullptr);
void UpdateSleepingCar(Car& car);
// Every wheel's tyre heat exchange over dt (cooling: the air flow factor).
void UpdateCarTyreTemperatures(Car& car, float dt, float cooling, bool oneSegment);

}  // namespace kvz
