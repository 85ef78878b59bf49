#pragma once
// What the drive bench's runs share: the car it drives and the runs on a loaded track.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vehicle/car.h"
#include "vehicle/drive_rig.h"

namespace drivebench {

// The named generated car, or the rig car when the name is empty.
std::unique_ptr<kvz::Car> LoadCar(const std::string& name, std::string* why);

// 32 of the named car, each placed by place (car, index; false gives up), driven for the simulated
// seconds with the input control gives it at each step. Gives the wall seconds the driving took and the
// final state hash of all 32, or -1 when a car is refused or cannot be placed.
double RunCars(const std::string& name, double seconds, const std::function<bool(kvz::Car&, int)>& place,
               const std::function<kvz::DriveInput(const kvz::Car&, int)>& control, uint64_t* hash);

// The scripted runs on the start straight of the track with the given code ("DO1", "DO1R"): rest,
// straight, grass, two cars into each other, slipstream. Prints what each saw and a hash.
int TrackRuns(const std::string& code, const std::string& carName);
// 32 cars for the given simulated seconds, on the flat plane and then on the track's grid.
int TrackThroughput(const std::string& code, const std::string& carName, double seconds);

}  // namespace drivebench
