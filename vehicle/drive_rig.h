#pragma once
// A headless driving rig: cars on the flat ground plane with no window, stepped by the world step at
// 100 Hz under scripted control words. Used by the drive bench, the tests and the -O0/-O2 check.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vehicle/car.h"

namespace kvz {

// A plain four-wheeled rear-driven car definition, used when no generated car is at hand.
void FillRigCar(Car& car);
// Writes the rig car with the program's writer into path and reads it back as a full car.
std::unique_ptr<Car> MakeRigCar(const std::string& path, std::string* why = nullptr);
// Puts the car on its wheels at (x, y) with the given heading, fuel and driver options, engine running.
void PlaceRigCar(Car& car, float x, float y, float heading, int driverOptions, float fuelPercent);
// The same on the ground point (16.16), its lowest tyre a centimetre above it.
void PlaceRigCarAt(Car& car, const FixedVec3& ground, float heading, int driverOptions, float fuelPercent);

struct DriveRig {
  PhysicsObjectList list;
  std::vector<Car*> cars;
  int32_t steps = 0;

  explicit DriveRig(std::vector<Car*> carsToStep);
  ~DriveRig();
  DriveRig(const DriveRig&) = delete;
  DriveRig& operator=(const DriveRig&) = delete;
  // One 0.01 s world step; sleeping cars get their parked update.
  void Step();
};

// Control words for one step.
struct DriveInput {
  float steer = 0.0f;  // -1 right .. +1 left
  float throttle = 0.0f, brake = 0.0f, clutch = 0.0f, handbrake = 0.0f;
};
void SetControls(Car& car, const DriveInput& in);

// The steer input of a driver keeping the car on the line x = 0 heading along +y.
float HoldLine(const Car& car);
// The same for the line x = lineX (metres).
float HoldLineAt(const Car& car, float lineX);

struct StraightRunResult {
  float zeroTo100 = -1.0f;  // s, -1 when not reached
  float topSpeed = 0.0f;    // km/h
  float stoppingDistance = -1.0f;  // m from 100 km/h (or the top speed when lower) to rest
  float stopFrom = 0.0f;    // km/h the stop was measured from
  int highestGear = 0;
  int gearChanges = 0;
  uint64_t hash = 0;
};
// Full throttle from rest with automatic gears until the speed stops rising, then full brake to rest.
// Each printed line (every printEvery steps, 0 = none) goes to lines.
StraightRunResult RunStraight(Car& car, int printEvery, std::string* lines);

// Drives the car alone for the given steps, with the input script gives at each step (counted from 0),
// and hashes its state after each step into hash.
void DriveAlone(Car& car, int steps, const std::function<DriveInput(int step)>& script, uint64_t& hash);

// Every wheel touches the ground and no contact point of the body touches the ground (touching another
// car is allowed).
bool StandsOnWheels(const Car& car);

// FNV-1a over the bit patterns of the car's position, velocity, rotation and engine speed.
void HashCarState(uint64_t& hash, const Car& car);

}  // namespace kvz
