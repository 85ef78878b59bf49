#pragma once
// A car's condition as other computers and replays carry it (damage, fuel, tyre temperatures and wear
// in 56 bytes), and small state operations of a car reset.
#include <cstdint>

namespace kvz {

class Car;
struct Wheel;

constexpr int kCarConditionSize = 56;
constexpr int kConditionWheels = 4;

// The record in its byte layout; FillCarCondition and ApplyCarCondition go field by field.
struct CarCondition {
  uint8_t bytes[kCarConditionSize];
};
static_assert(sizeof(CarCondition) == 56, "the condition record is 56 bytes");

void FillCarCondition(const Car& car, CarCondition& record, int playerId);
void ApplyCarCondition(Car& car, const CarCondition& record);

// Switch the car between local simulation and network-driven motion: the tyre rate constants and the
// tyre's heat stores change between sixteen segments and one.
void SetLocalControl(Car& car);
// A wheel worth repairing at a full-service stop: one of its damage measures (travel offset, the two arm
// shortenings, the toe away from the setup's) has reached 2 % of the value at which that part breaks.
bool WheelNeedsRepair(const Car& car, const Wheel& wheel);
void SetRemoteControl(Car& car);
void StopCar(Car& car);
int CanRequestReset(const Car& car);
void FlagAxleTyres(Car& car, int axle);
void ChangeWornTyres(Car& car, int percent);
// The wrong-way count of the track progress; a pending reset request stays.
void ClearResetCounters(Car& car);
// "Can't reset - <reason>" as an information message, in the loaded language.
void ShowResetRefusal(int code);
const char* ResetRefusalText(int code);

}  // namespace kvz
