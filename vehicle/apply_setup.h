#pragma once
// Turns the active setup into the car's physics values: limits, gearing, geometry, aerodynamic
// elements, mass, centre of mass and inertia, and the handicaps.
#include <string>

#include "vehicle/car.h"

namespace kvz {

struct ValueRange {
  float min, max;
};

// False (with the reason) when the definition's data cannot give a car: tyre or rim dimensions,
// engine values, masses or wheelbase that the physics would divide by.
bool ApplySetup(Car& car, bool keepMassModel, std::string* why = nullptr);
bool BuildMassModel(Car& car);
void ApplyHandicaps(Car& car);
// The most a driver may add of his own: 10 kg for each 50 kg of the car's dry mass, at most 200 kg.
int BallastLimit(const Car& car);
void ApplyBallast(Car& car, int mass);
void ApplyRestriction(Car& car, int percent);
void ApplyBrakeBalance(Car& car);
void SetAxleAttachPoints(Car& car);
void UpdateMassScaledRates(Car& car);
void SetDriveAids(Car& car, int options);

void GetTyreTypeRange(const Car& car, int* min, int* max);
void GetTyrePressureRange(const Car& car, int axle, int* min, int* max);
ValueRange GetRideHeightRange(const Car& car, int axle);
void GetDriverLayoutFlags(const Car& car, bool* passengerSeat, bool* bench);
float EstimateDesignLoad(const Car& car);
ValueRange GetBrakeTorqueRange(const Car& car);
struct SuspensionRanges {
  float springMin, springMax, dampingMin, dampingMax, antiRollMax;
};
SuspensionRanges GetSuspensionRanges(const Car& car);
float RoundUpTo(float value, float step);
// Rear and front shares of the elements' lift.
void GetDownforceSplit(const Car& car, float* rear, float* front);
void GetAxleRollStiffness(const Car& car, float* rear, float* front);

// Handicaps the host gives a car by its short name (added mass kg, intake restriction %).
struct Handicap {
  int ballast = 0;
  int restriction = 0;
};
using HandicapLookup = bool (*)(const char* shortName, Handicap* out);
void SetHandicapLookup(HandicapLookup lookup);

}  // namespace kvz
