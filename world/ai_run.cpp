/*
 * Drives a field of AI cars and keeps lap, fuel, stop and track-limit records for each. In every
 * step all drivers act first, then the rig moves the cars together, then each car's path data is
 * refreshed, and only after that are the records updated. The vectors cars, list and drivers share
 * one index throughout. The race step hook and g_aiLooseField are borrowed for the run; the hook
 * gets its former value back and the field is emptied.
 */
#include "world/ai_run.h"

#include <algorithm>
#include <memory>

#include "vehicle/car.h"
#include "vehicle/drive_rig.h"
#include "vehicle/physics_object.h"
#include "world/ai_driver.h"
#include "world/ai_services.h"
#include "world/path_follower.h"
#include "world/path.h"
#include "world/world.h"

namespace kvz {

// RunAiCars points this at a vector local to it, so the array is valid only until that run ends.
AiLooseField g_aiLooseField;

namespace {

int32_t g_runStep = 0;

// Where the race would keep each car on the path: its node and its offset across it, so that the
// drivers see one another.
void TrackCar(Car& car, const AiDriver& driver, TrackPath* line) {
  PathFollower* f = car.pathFollower;
  const int node = driver.follower.currentNode;
  if (!f || node < 0) return;
  f->path = line;
  f->currentNode = node;
  car.progress.lateralOffset = line->nodes[node].Across(car.position.x, car.position.y);
}
int32_t RunStep() { return g_runStep; }

}  // namespace

AiRunResult RunAiCars(std::vector<AiRunCar>& cars, int skill, int laps, int32_t maxSteps) {
  AiRunResult result;
  result.hash = 0xCBF29CE484222325ull;
  World* w = g_trackWorld;
  const TrackPath* line = w ? w->drivenPath : nullptr;
  if (!line || line->nodeCount <= 0 || cars.empty()) return result;
  const int finish = line->checkpointNode[0] >= 0 ? line->checkpointNode[0] : 0;
  std::vector<Car*> list;
  std::vector<std::unique_ptr<AiDriver>> drivers;
  for (size_t i = 0; i < cars.size(); ++i) {
    Car& car = *cars[i].car;
    FixedVec3 at, world;
    float heading = 0.0f;
    w->GetStartPosition(&at, &heading, int(i), 0, &world);
    PlaceRigCarAt(car, at, heading, 0x200, 50.0f);
    list.push_back(&car);
    drivers.push_back(std::make_unique<AiDriver>(&car, skill));
    drivers.back()->Reset(0);
    cars[i] = AiRunCar{&car};
  }
  const auto saved = g_worldStepHooks.raceStepNumber;
  g_worldStepHooks.raceStepNumber = RunStep;
  g_aiLooseField = AiLooseField{list.data(), int(list.size())};
  DriveRig rig(list);
  const int n = line->nodeCount;
  int32_t step = 0;
  for (; step < maxSteps; ++step) {
    g_runStep = step;
    for (auto& d : drivers) d->Step(0.01f);
    rig.Step();
    for (size_t i = 0; i < cars.size(); ++i) TrackCar(*cars[i].car, *drivers[i], const_cast<TrackPath*>(line));
    bool all = true;
    for (size_t i = 0; i < cars.size(); ++i) {
      AiRunCar& r = cars[i];
      Car& car = *r.car;
      HashCarState(result.hash, car);
      const int node = drivers[i]->follower.currentNode;
      // A crossing: the follower passes the finish node going forwards.
      if (node >= 0 && r.lastNode >= 0 && node != r.lastNode) {
        // Distances are counted forwards around the closed path. With n 200, finish 0, lastNode
        // 198 and node 1, ahead is 3 and past is 2: a crossing. Going back from 1 to 199 gives
        // ahead 198, not below 100, and counts nothing. Leaving the finish node itself gives past
        // 0, so one crossing is not counted twice.
        const int ahead = (node - r.lastNode + n) % n;
        const int past = (finish - r.lastNode + n) % n;
        if (ahead < n / 2 && past > 0 && past <= ahead) {
          if (r.lapStartStep >= 0) {
            r.lastLap = step - r.lapStartStep;
            r.bestLap = r.bestLap ? std::min(r.bestLap, r.lastLap) : r.lastLap;
            r.lastLapFuel = r.fuelAtLapStart - car.fuel;
          }
          r.lapStartStep = step;
          r.fuelAtLapStart = car.fuel;
          ++r.laps;
        }
      }
      if (node >= 0) {
        r.lastNode = node;
        const PathNode& pn = line->nodes[node];
        const float across = pn.Across(car.position.x, car.position.y);
        // With limits -4 and 4, an offset of 5 gives 1 (outside) and an offset of 1 gives -3
        // (inside).
        const float out = std::max(across - pn.driveRight, pn.driveLeft - across);
        if (out > r.widest) r.widest = out, r.widestNode = node;
      }
      if (car.rotation.m[8] < 0.5f) ++r.upsetSteps;
      // Standing at the start is left out, and so is stopping once the car has its laps.
      if (step > 300 && r.laps < laps) {
        r.slowRun = car.speed < 0.5f ? r.slowRun + 1 : 0;
        r.stoppedSteps = std::max(r.stoppedSteps, r.slowRun);
      }
      r.mode = int(drivers[i]->mode);
      if (r.laps < laps) all = false;
    }
    if (all) {
      // The break skips the loop's own increment, so the step just run is counted here.
      ++step;
      break;
    }
  }
  g_worldStepHooks.raceStepNumber = saved;
  g_aiLooseField = AiLooseField{};
  result.steps = step;
  result.ok = true;
  for (const AiRunCar& r : cars) result.ok = result.ok && r.laps >= laps;
  return result;
}

}  // namespace kvz
