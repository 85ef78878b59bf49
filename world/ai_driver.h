#pragma once
// AI drivers and their track knowledge as the race session holds them: a driver per local AI entrant,
// stepped once per physics step, reset when its car is placed, freed with the car.
namespace kvz {

struct AiDriver;
struct AiPathInfo;

void FreeAiDriver(AiDriver* driver);
// One step of dt seconds; viewed: the driver's car is the viewed car (the racing-line display).
void StepAiDriver(AiDriver* driver, float dt, bool viewed);
void ResetAiDriver(AiDriver* driver, int replay, int inPits);
void FreeAiPathInfo(AiPathInfo* info);
// The driver's car passed a split (checkpoint number): whether it pits on this lap.
void DecidePitStop(AiDriver* driver, int checkpoint);
// The driver's car completed a lap.
void UpdatePitStop(AiDriver* driver);

}  // namespace kvz
