#pragma once
// What the drive bench's runs share: the car it drives and the runs on a loaded track.
#include <memory>
#include <string>

#include "vehicle/car.h"

namespace drivebench {

// The named generated car, or the rig car when the name is empty.
std::unique_ptr<kvz::Car> LoadCar(const std::string& name, std::string* why);

// The scripted runs on the start straight of the track with the given code ("DO1", "DO1R"): rest,
// straight, grass, two cars into each other, slipstream. Prints what each saw and a hash.
int TrackRuns(const std::string& code, const std::string& carName);
// 32 cars for the given simulated seconds, on the flat plane and then on the track's grid.
int TrackThroughput(const std::string& code, const std::string& carName, double seconds);

}  // namespace drivebench
