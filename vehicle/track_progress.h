#pragma once
// Where a car is on the track after each step: its node on the path, lap position, lane and wrong-way
// state, the lap checkpoints it passes, the rubber it lays, its respawn at the ends of an open path;
// and the car's small game messages (notices, reset request, timed messages, pit-stop messages) with
// the odometer of its wheels. The path and session half lives with the race (race/car_progress.cpp).
#include <cstdint>

namespace kvz {

class Car;
struct PathFollower;
struct PathNode;

// The follower a car owns (the track world makes and frees it).
PathFollower* NewPathFollower();
void DeletePathFollower(PathFollower* follower);
// Forgets the follower's node: the next step searches the path again.
void ResetPathFollower(PathFollower* follower);

// Every step: the smoothed view, then the follower, checkpoints, wrong way, rubber and the lateral place.
// smoothing is 0 for the low-detail and parked-remote forms.
void UpdatePathPosition(Car& car, float dt, int smoothing);
void LayRubber(Car& car, PathNode& node);
void RespawnAtPathNode(Car& car, const PathNode& node);
// The heading of a car placed at the offset across the node: turned up to 45 degrees towards the road
// inside the road limits, up to 90 degrees between them and the outer limits.
float GetPathHeading(const PathNode& node, float offset);

// Autocross layouts: the circles a local car drives into (restricted areas; route checkers, which must
// be passed in order) and the route's lines it crosses, each crossing counted as a checkpoint. A fault
// plays the invalid-key sound and costs the car 45 seconds (value: 2 wrong route, 3 restricted area).
void CheckRestrictedAreas(Car& car);
void CheckRouteCheckpoint(Car& car);
void ReportRouteFault(Car& car, int value);

// Game messages of the car.
void SendCarNotice(Car& car, int value);
// Interactive requests show why nothing happens.
void RequestCarReset(Car& car, int interactive);
// Timed messages and the grid check, each step of a local car.
void UpdateCarEvents(Car& car);
void SendPitStopTime(Car& car);
void SendPitLaneState(Car& car);
void SendPitStopChanges(Car& car, const uint8_t changes[4]);
// New tyre compounds of the pending setup into the change list; 1 when other setup values changed too.
int TakePitTyreChanges(Car& car, uint8_t changes[4]);

// Odometer, smoothed wheel speed and engine gauge from this step's wheel and engine speeds.
void UpdateWheelOdometer(Car& car, float dt);
// Steer, pedals and handbrake, plus 1024 while a shift or switch is asked for.
int32_t GetInputActivity(const Car& car);
// 0 when three or more wheels are off the track (surface types 3 and 4).
int HasWheelsOnTrack(const Car& car);
// 1 when a wheel stands on surface type 4 or 8.
int IsOnResetSurface(const Car& car);
int HasNoWings(const Car& car);

}  // namespace kvz
