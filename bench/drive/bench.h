#pragma once
// What the drive bench's runs share: the car it drives and the runs on a loaded track.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vehicle/car.h"
#include "vehicle/drive_rig.h"

namespace drivebench {

// The named generated car, or the rig car when the name is empty.
std::unique_ptr<kvz::Car> LoadCar(const std::string& name, std::string* why);

// The names of the generated cars in data/veh, sorted.
std::vector<std::string> CarNames();
// The 32 cars of a throughput run: 32 of the named car, or with none named every four-wheeled generated car
// in turn (road, GT and single-seaters), or the rig car when there is no data set.
std::vector<std::string> ThroughputCars(const std::string& only);

struct RunResult {
  double wall = -1.0;    // seconds the driving took; -1 when a car is refused or cannot be placed
  uint64_t hash = 0;     // of the final state of all the cars
  int onWheels = 0;      // cars standing on all their wheels at the end, no body point touching
  float meanSpeed = 0.0f;  // km/h at the end
  int cars = 0;
};
// The cars, each placed by place (car, index; false gives up), driven for the simulated seconds with the
// input control gives it at each step.
RunResult RunCars(const std::vector<std::string>& names, double seconds,
                  const std::function<bool(kvz::Car&, int)>& place,
                  const std::function<kvz::DriveInput(const kvz::Car&, int)>& control);
// 32 cars on the flat plane, each driving a left-hand circle of 50 m at about 0.55 g.
RunResult DriveCircles(const std::vector<std::string>& names, double seconds);
// Prints the run's line; false when a car left its wheels.
bool ReportRun(const char* where, const RunResult& r, double seconds);

// The scripted runs on the start straight of the track with the given code ("DO1", "DO1R"): rest,
// straight, grass, two cars into each other, slipstream. Prints what each saw and a hash.
int TrackRuns(const std::string& code, const std::string& carName);
// 32 cars for the given simulated seconds, circling on the flat plane and then in two columns down the
// track's start straight.
int TrackThroughput(const std::string& code, const std::string& carName, double seconds);

}  // namespace drivebench
