// Headless drive bench: cars on the flat ground plane, or on a generated track with --track, under
// scripted control runs at 100 Hz, with no window. Prints time, speed, gear, engine speed and position,
// and a hash of the whole trajectory.
// Throughput: 32 generated cars (every four-wheeled one in turn) each circling at about 0.55 g. Steps
// only, from callgrind: 24.7M instructions per car and simulated second, 23.7M once each car's steer
// angles went through the four-lane math (wall: median of five 10 s runs on a shared, loaded machine,
// 8.7x -> 10.0x real time); 23.6M once the scalar angle functions took lane 0 of the vector ones and the
// tyre temperatures went four segments at a time; 23.0M with the tyre step's geometry (pressure, wheel
// and patch frames, depth) for the four wheels in lanes. Most of the tyre step still runs a wheel at a
// time, about 1,100 instructions per wheel and sub-step, a quarter of them register spills: gathering
// more of it from the wheel records into lanes costs about what the lanes save, so the next large gain
// needs the wheel state the step reads stored as lanes.
// Around the tyre step: 17.37M -> 16.76M with the steering worked out once a step (its tangents four at
// a time), the car's force sums, matrix turns and contact blends in SSE lanes, the engine curve inline
// and the tyre codes and 16.16 conversions without library calls (wall, quiet, pinned: 13.8x -> 14.9x).
// Then 14.92M -> 11.43M: the physics libraries at -O3, the tyre step's common path four wheels at once
// with whole-vector stores of their contact records, the wheels' setup values gathered once a car step,
// the wheel-angle plan eight lanes to a call, the car's rotation and inertia held as lanes over the
// sub-steps, far cars ruled out of a wake from their positions (wall, quiet, pinned: 24.8x -> 31.3x).
// Then 11.43M -> 9.08M: the driveline's wheel inputs by transposes and a template unrolled for four
// wheels, sliding suspensions side by side, the car's sub-step loop with body motion, force sums, blend
// and engine inline, runs of wheel fields gathered by one load and a transpose, tyre temperatures eight
// lanes wide (alternating pinned runs on a drifting machine: 16-25 % faster than before).
// Then 9.08M -> 8.34M: AVX copies of the driveline and the wheel-angle plan, a four-wheel car's per-wheel
// inputs and the engine's, clutch's and traction control's constants once per car step, selects as blends
// in the AVX copies, roundings to 16.16 by the conversion instructions (on a slower machine, alternating
// pinned runs: 5-8 % faster than before).
// Then 8.34M -> 8.02M: the wheel contact blend, body motion, aero elements and motion values in lanes, four
// settled wheels' tread heat, dirt and wear as lanes, the tyre inputs a step keeps set once per step, the
// body and rim tests only when a wheel touches either, the engine's per-step flags as bits (alternating
// pinned runs on the slower machine: 2-7 % faster than before).
// Then 8.02M -> 7.62M: the driveline's sub-step inline in the car's sub-step loop and compiled for four
// wheels, the springs' rates with the step's tyre constants, the two friction curves read from one place,
// the engine friction once per sub-step, the wings' and the wheel searches' angles through shared sine and
// cosine calls, the wheel-angle rows by blends (alternating pinned runs: about 4 % faster than before).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/drive/bench.h"
#include "core/dmath.h"
#include "devices/response_tables.h"
#include "core/config.h"
#include "render/car_models.h"
#include "render/dust.h"
#include "render/scene_node.h"
#include "render/skid_marks.h"
#include "vehicle/body_deform.h"
#include "vehicle/car.h"
#include "vehicle/car_model.h"
#include "vehicle/control.h"
#include "vehicle/apply_setup.h"
#include "vehicle/drive_rig.h"
#include "vehicle/driveline.h"
#include "vehicle/skid_pad.h"
#include "vehicle/tyre_rig.h"
#include "vehicle/vehdef.h"

namespace {

using kvz::Car;

int Usage() {
  std::fprintf(stderr,
               "usage: drive [--data DIR --car NAME] straight|circle|lift\n"
               "       drive --data DIR --table        every car of DIR/data/veh\n"
               "       drive --data DIR [--car NAME] --skidpad   handling figures of every car (or one)\n"
               "       drive [--data DIR --car NAME] --throughput [SECONDS]\n"
               "       drive --data DIR [--car NAME] --track CODE [--throughput [SECONDS]]\n"
               "       drive [--data DIR --car NAME] effects   skid marks, smoke at two dust settings, a hard impact\n"
               "       drive --data DIR --car NAME leanmap   a bike's steady lean against the g it turns with\n"
               "       drive --data DIR --car NAME leanstep  a bike's lean over time after a step and a ramp of the lean asked\n"
               "       drive --data DIR --car NAME leanramp  the peak lean after ramps of the lean asked, by speed\n"
               "       drive --data DIR --car NAME leanbrake the lean a bike ends at when it brakes leaned, by speed\n"
               "       drive --data DIR --car NAME brakepulse [PEDAL [held|matched]]  a bike's lean after a small upset while it brakes\n");
  return 2;
}

std::string g_dataDir;
float g_pedal = 0.0f;  // brakepulse: the one pedal to log step by step
int g_box = 0;         // brakepulse: that run's gearbox (changing down, held, matched)
constexpr int kOptions = 8 | 0x200;  // automatic gears and clutch

}  // namespace

std::unique_ptr<Car> drivebench::LoadCar(const std::string& name, std::string* why) {
  if (name.empty()) {
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/kvz-drive-%d.veh", int(getpid()));
    auto car = kvz::MakeRigCar(path, why);
    std::remove(path);
    return car;
  }
  kvz::VehicleChoice choice;
  return kvz::CreateCar(name.c_str(), choice, why);
}

std::vector<std::string> drivebench::CarNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("data/veh", ec)) {
    const std::string n = entry.path().filename().string();
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".veh") == 0) names.push_back(n.substr(0, n.size() - 4));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> drivebench::ThroughputCars(const std::string& only) {
  std::vector<std::string> mix;
  if (!only.empty() || g_dataDir.empty()) {
    mix.push_back(only);
  } else {
    for (const std::string& n : CarNames()) {
      std::string why;
      auto car = LoadCar(n, &why);
      if (car && car->wheels.size() == 4) mix.push_back(n);
    }
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < 32 && !mix.empty(); ++i) names.push_back(mix[i % mix.size()]);
  return names;
}

drivebench::RunResult drivebench::RunCars(const std::vector<std::string>& names, double seconds,
                                          const std::function<bool(Car&, int)>& place,
                                          const std::function<kvz::DriveInput(const Car&, int)>& control) {
  RunResult result;
  std::vector<std::unique_ptr<Car>> owned;
  std::vector<Car*> cars;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string why;
    auto car = LoadCar(names[i], &why);
    if (!car) {
      std::fprintf(stderr, "drive: %s: %s\n", names[i].c_str(), why.c_str());
      return result;
    }
    if (!place(*car, int(i))) return result;
    cars.push_back(car.get());
    owned.push_back(std::move(car));
  }
  kvz::DriveRig rig(cars);
  const int steps = int(seconds * 100.0);
  const auto start = std::chrono::steady_clock::now();
  for (int s = 0; s < steps; ++s) {
    for (size_t i = 0; i < cars.size(); ++i) kvz::SetControls(*cars[i], control(*cars[i], int(i)));
    rig.Step();
  }
  result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.hash = 0xCBF29CE484222325ull;
  result.cars = int(cars.size());
  for (Car* car : cars) {
    kvz::HashCarState(result.hash, *car);
    result.onWheels += kvz::StandsOnWheels(*car) ? 1 : 0;
    result.meanSpeed += car->speed * 3.6f / float(cars.size());
  }
  return result;
}

drivebench::RunResult drivebench::DriveCircles(const std::vector<std::string>& names, double seconds) {
  constexpr float kRadius = 50.0f;
  const float speed = std::sqrt(0.55f * 9.81f * kRadius);
  std::vector<kvz::CircleDriver> drivers;
  drivers.reserve(names.size());
  return RunCars(
      names, seconds,
      [&](Car& car, int i) {
        // Circles 150 m apart, each car starting on its own heading +y.
        const float x = float(i % 8) * 150.0f, y = float(i / 8) * 150.0f;
        kvz::PlaceRigCar(car, x, y, 0.0f, kOptions, 50.0f);
        drivers.emplace_back(car, x - kRadius, y, kRadius);
        return drivers.back().lock > 0.0f;
      },
      [&](const Car& car, int i) { return drivers[size_t(i)].Drive(car, speed); });
}

bool drivebench::ReportRun(const char* where, const RunResult& r, double seconds) {
  const double rate = r.wall > 0.0 ? seconds / r.wall : 0.0;
  std::printf("%s: cars %d, simulated %.1f s, wall %.2f s\n", where, r.cars, seconds, r.wall);
  std::printf("throughput: %.1f x real time, %d of %d cars on their wheels, mean speed %.1f km/h\n", rate, r.onWheels,
              r.cars, double(r.meanSpeed));
  std::printf("final state hash: %016" PRIx64 "\n", r.hash);
  if (r.onWheels == r.cars) return true;
  std::fprintf(stderr, "drive: %d of the %d cars are off their wheels\n", r.cars - r.onWheels, r.cars);
  return false;
}

namespace {

using drivebench::CarNames;
using drivebench::LoadCar;

int Straight(Car& car) {
  kvz::PlaceRigCar(car, 0.0f, 0.0f, 0.0f, kOptions, 50.0f);
  std::string lines;
  kvz::StraightRunResult r = kvz::RunStraight(car, 50, &lines);
  std::printf("   time    km/h gear    rpm         x         y  compression mm (per wheel)\n%s", lines.c_str());
  std::printf("0-100 km/h: %.2f s\ntop speed: %.1f km/h\nstop from %.0f km/h: %.1f m\nhash: %016" PRIx64 "\n",
              double(r.zeroTo100), double(r.topSpeed), double(r.stopFrom), double(r.stoppingDistance), r.hash);
  return 0;
}

// Constant steering at a held speed: the circle's radius from speed over yaw rate, twice, 5 s apart.
int Circle(Car& car, float steer, float kmh, bool lift) {
  kvz::PlaceRigCar(car, 0.0f, 0.0f, 0.0f, kOptions, 50.0f);
  kvz::DriveRig rig({&car});
  uint64_t hash = 0xCBF29CE484222325ull;
  std::printf("   time    km/h gear    rpm         x         y   yaw/s  radius  compression mm (per wheel)\n");
  for (int step = 0; step < 3000; ++step) {
    kvz::DriveInput in;
    const float v = car.speed * 3.6f;
    float want = v < kmh ? std::min(1.0f, (kmh - v) * 0.1f + 0.2f) : 0.15f;
    // Ease off while the driven wheels spin, as a driver would.
    for (const kvz::Wheel& w : car.wheels)
      if (w.driven && (w.contactFlags & kvz::kGroundContact) && w.slip > w.patchLengthLat) want = 0.1f;
    in.throttle = want;
    if (step >= 300) in.steer = steer;
    if (lift && step >= 2000) in.throttle = 0.0f;
    kvz::SetControls(car, in);
    rig.Step();
    kvz::HashCarState(hash, car);
    if (step % 100 == 99) {
      const float yaw = kvz::GetYawRate(car);
      std::printf("%7.2f %7.2f %2d %6.0f %9.2f %9.2f %7.3f %7.2f", (step + 1) * 0.01, double(car.speed * 3.6f),
                  int(car.gear) - 1, double(car.engine.speed * 9.5492966f), car.position.x / 65536.0,
                  car.position.y / 65536.0, double(yaw), yaw != 0.0f ? double(car.speed / yaw) : 0.0);
      for (const kvz::Wheel& w : car.wheels) std::printf(" %5.1f", double(w.compression * 1000.0f));
      std::printf("\n");
    }
  }
  std::printf("hash: %016" PRIx64 "\n", hash);
  return 0;
}

// Locked wheels from 80 km/h lay marks; a tyre held above twice its compound's best temperature smokes at
// the pace of "Dust LOD"; a full-strength impact dents the body, and repair then the same impact again
// gives the same vertices.
int Effects(Car& car) {
  kvz::PlaceRigCar(car, 0.0f, 0.0f, 0.0f, kOptions, 50.0f);
  kvz::DriveRig rig({&car});
  kvz::ClearSkidMarks();
  kvz::ClearParticles();
  uint64_t hash = 0xCBF29CE484222325ull;
  int step = 0;
  for (; step < 3000 && car.speed * 3.6f < 80.0f; ++step) {
    kvz::DriveInput in;
    in.throttle = 1.0f;
    in.steer = kvz::HoldLine(car);
    kvz::SetControls(car, in);
    rig.Step();
  }
  const int slotsBefore = kvz::SkidNextSlot();
  int sliding = 0;
  for (int i = 0; i < 300; ++i, ++step) {
    kvz::DriveInput in;
    in.brake = 1.0f;
    in.handbrake = 1.0f;
    in.steer = kvz::HoldLine(car);
    kvz::SetControls(car, in);
    rig.Step();
    kvz::HashCarState(hash, car);
    for (const kvz::Wheel& w : car.wheels) sliding += w.skidSlip > w.patchLength;
  }
  const int segments = kvz::SkidNextSlot() - slotsBefore + (kvz::SkidRingWrapped() ? kvz::kSkidSegments : 0);
  std::printf("braking from 80 km/h: %d wheel-steps sliding, %d skid-mark segments, %u puffs\n", sliding, segments,
              kvz::ParticlesAdded());

  // Smoke: the rear tyres' surface held at 2.2 times the compound's best temperature while standing.
  for (float lod : {1.0f, 0.2f}) {
    kvz::g_dustLod = lod;
    const uint32_t before = kvz::ParticlesAdded();
    for (int i = 0; i < 200; ++i) {
      kvz::Wheel& w = car.wheels[0];
      const kvz::WheelDef& a = car.axles[w.axle == 1 ? 1 : 0];
      const float t = 2.2f * kvz::kTyreCompounds[a.tyreType & 7].optimalTemperature + 273.15f;
      for (kvz::TyreSegment& s : w.segments)
        for (kvz::TyreZone& z : s.zones) z.surfaceEnergy = t * a.tyreRadius * 0.001f * a.treadZoneArea * 910.0f * 2000.0f;
      kvz::DriveInput in;
      in.brake = 1.0f;
      kvz::SetControls(car, in);
      rig.Step();
    }
    std::printf("Dust LOD %.1f: one smoking wheel, %u puffs in 200 steps\n", double(lod), kvz::ParticlesAdded() - before);
  }
  kvz::g_dustLod = 1.0f;

  if (car.model) {
    kvz::RebuildModel(car);
    const auto vertices = [&car] {
      std::vector<int32_t> v;
      if (const kvz::MeshNode* n = kvz::CarModelPart(car, 0))
        for (const kvz::MeshPoint& p : n->points) v.insert(v.end(), {p.position.x, p.position.y, p.position.z});
      return v;
    };
    const auto whole = vertices();
    const uint8_t hit[4] = {0, 255, 0x00, 0x80};  // contact point 0, full strength, along -x
    kvz::ApplyImpact(car, hit);
    const auto dented = vertices();
    size_t moved = 0;
    for (size_t i = 0; i < whole.size(); i += 3) moved += whole[i] != dented[i] || whole[i + 1] != dented[i + 1] ||
                                                         whole[i + 2] != dented[i + 2];
    kvz::RepairCar(car, 0, false);
    const bool repaired = vertices() == whole;
    kvz::ApplyImpact(car, hit);
    const bool same = vertices() == dented;
    std::printf("hard impact: %zu of %zu vertices moved; repair restores: %s; again gives the same bytes: %s\n",
                moved, whole.size() / 3, repaired ? "yes" : "NO", same ? "yes" : "NO");
    for (int32_t v : dented) hash = (hash ^ uint32_t(v)) * 0x100000001B3ull;
  }
  std::printf("hash: %016" PRIx64 "\n", hash);
  return 0;
}

int Table() {
  const std::vector<std::string> names = CarNames();
  if (names.empty()) {
    std::fprintf(stderr, "drive: no cars in %s/data/veh\n", g_dataDir.c_str());
    return 1;
  }
  std::printf("%-24s %9s %10s %14s %5s %7s\n", "car", "0-100 s", "top km/h", "stop m (from)", "gears", "changes");
  int failures = 0;
  for (const std::string& n : names) {
    std::string why;
    auto car = LoadCar(n, &why);
    if (!car) {
      std::printf("%-24s refused: %s\n", n.c_str(), why.c_str());
      ++failures;
      continue;
    }
    kvz::PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, kOptions, 50.0f);
    kvz::StraightRunResult r = kvz::RunStraight(*car, 0, nullptr);
    std::printf("%-24s %9.2f %10.1f %8.1f (%3.0f) %5d %7d\n", n.c_str(), double(r.zeroTo100), double(r.topSpeed),
                double(r.stoppingDistance), double(r.stopFrom), r.highestGear - 1, r.gearChanges);
  }
  return failures ? 1 : 0;
}

// The handling figures of one car, a driver on board and half a tank; each manoeuvre starts afresh.
struct Figures {
  std::string name;
  kvz::TyrePeaks tyre;
  float stopAbs = 0.0f, stopLocked = 0.0f;
  kvz::CircleRun pad, fastPad, padBars;
  kvz::StepSteerRun step100, step150;
  kvz::BrakeTransfer transfer;
  kvz::StraightRunResult straight;
  float dragLimited = 0.0f;
  kvz::DropRun drop;
  kvz::IdleRun idle;
  bool idles = false;  // the engine has an idle speed (race engines have none)
  bool bike = false;
  kvz::RideRun circle, line;
  kvz::LeanLimitRun lean[3];  // at 40, 70 and 100 km/h
  kvz::LeanBrakeRun leanBrake;
};

bool Measure(const std::string& name, Figures& f, uint64_t& hash) {
  std::string why;
  auto car = kvz::CreateCar(name.c_str(), kvz::SeatedChoice(), &why);
  if (!car) {
    std::printf("%-16s refused: %s\n", name.c_str(), why.c_str());
    return false;
  }
  f.name = name;
  const kvz::WheelDef& front = car->axles[1];
  kvz::TyreRigConfig rig;
  rig.load = 3000.0f;
  rig.speed = 20.0f;
  rig.tyreType = front.tyreType;
  rig.tyreWidth = front.tyreWidth;
  rig.aspectRatio = front.aspectRatio;
  rig.rimRadius = front.rimRadius;
  rig.rimWidth = front.rimWidth;
  rig.pressure = float(car->activeSetup->axles[1].pressureLeft) * 1000.0f;
  kvz::SweepTyre(rig, &f.tyre);
  f.stopAbs = kvz::StopFrom(*car, 100.0f, true, &hash);
  f.stopLocked = kvz::StopFrom(*car, 100.0f, false, &hash);
  f.bike = car->typeIndex == 0;
  if (!f.bike) {
    f.pad = kvz::DriveCircle(*car, 50.0f);
    f.fastPad = kvz::DriveCircle(*car, 115.0f);
    // The balance moves forward with a stiffer front bar and no rear bar.
    kvz::CarSetup& s = *car->activeSetup;
    const float bars[2] = {s.axles[0].antiRoll, s.axles[1].antiRoll};
    s.axles[1].antiRoll = std::min(kvz::GetSuspensionRanges(*car).antiRollMax, 2.0f * bars[1] + 10000.0f);
    s.axles[0].antiRoll = 0.0f;
    f.padBars = kvz::DriveCircle(*car, 50.0f);
    s.axles[0].antiRoll = bars[0];
    s.axles[1].antiRoll = bars[1];
    f.step100 = kvz::StepSteer(*car, 100.0f, 0.4f);
    f.step150 = kvz::StepSteer(*car, 150.0f, 0.4f);
  }
  f.transfer = kvz::BrakeSteadily(*car, 0.5f);
  kvz::RepairEngine(car->engine);
  kvz::PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, kOptions, 50.0f);
  f.straight = kvz::RunStraight(*car, 0, nullptr);
  f.dragLimited = car->topSpeedEstimate * 3.6f;
  f.drop = kvz::DropFrom(*car, 1.0f);
  f.idles = car->engine.idleSpeed > 0.0f;
  if (f.idles) f.idle = kvz::IdleAtRest(*car, 600.0f);
  if (f.bike) {
    f.circle = kvz::RideAt(*car, 0.3f, 40.0f, 20.0f, &hash);
    f.line = kvz::RideAt(*car, 0.0f, 60.0f, 30.0f, &hash);
    for (int i = 0; i < 3; ++i) f.lean[i] = kvz::LeanToTheLimit(*car, 40.0f + 30.0f * float(i));
    f.leanBrake = kvz::BrakeInALean(*car, 80.0f, 0.2f, 0.3f);
  }
  for (const uint64_t h : {f.pad.hash, f.fastPad.hash, f.padBars.hash, f.straight.hash}) {
    hash ^= h;
    hash *= 0x100000001B3ull;
  }
  return true;
}

int SkidPad(const std::string& only) {
  std::vector<std::string> names = only.empty() ? CarNames() : std::vector<std::string>{only};
  if (names.empty()) {
    std::fprintf(stderr, "drive: no cars in %s/data/veh\n", g_dataDir.c_str());
    return 1;
  }
  std::vector<Figures> all;
  uint64_t hash = 0xCBF29CE484222325ull;
  int failures = 0;
  for (const std::string& n : names) {
    Figures f;
    if (Measure(n, f, hash)) all.push_back(f);
    else ++failures;
  }
  std::printf("Tyres (front tyre on the rig, 3000 N, 20 m/s: peak force over load at its slip) and brakes "
              "(100-0 km/h)\n%-16s %18s %18s %9s %9s\n", "car", "lateral", "longitudinal", "ABS m", "locked m");
  for (const Figures& f : all)
    std::printf("%-16s %6.2f @ %4.1f deg %6.2f @ %4.1f %% %9.1f %9.1f\n", f.name.c_str(), double(f.tyre.lateral),
                double(f.tyre.slipAngle) * 57.29578, double(f.tyre.braking), double(-f.tyre.brakingSlip) * 100.0,
                double(f.stopAbs), double(f.stopLocked));
  std::printf("\nCornering (steady lateral g on the circle, km/h at it), body roll at 0.8 g (from its gradient at "
              "0.6 g), and the front share of the lateral load transfer at 0.6 g (again with the front bar stiffer "
              "and no rear bar)\n"
              "%-16s %15s %15s %7s %6s %6s\n", "car", "50 m", "115 m", "roll", "front", "bars");
  for (const Figures& f : all) {
    if (f.bike) {
      std::printf("%-16s a bike: its circle is below\n", f.name.c_str());
      continue;
    }
    std::printf("%-16s %5.2f g @ %4.0f %5.2f g @ %4.0f %5.1f deg %5.2f %5.2f\n", f.name.c_str(),
                double(f.pad.bestLateralG), double(f.pad.bestSpeed), double(f.fastPad.bestLateralG),
                double(f.fastPad.bestSpeed), double(f.pad.rollGradient * 0.8f), double(f.pad.frontTransferShare),
                double(f.padBars.frontTransferShare));
  }
  std::printf("\nBalance: road-wheel steering added per g on the 50 m circle (0.15-0.6 g), and the yaw rate's "
              "overshoot after a step of the steering at 100 and 150 km/h (to 0.4 g for a car with no understeer)\n"
              "%-16s %10s %18s %18s\n", "car", "deg/g", "100 km/h", "150 km/h");
  for (const Figures& f : all) {
    if (f.bike) continue;
    std::printf("%-16s %10.2f %8.0f %% @ %4.2fg %8.0f %% @ %4.2fg\n", f.name.c_str(), double(f.pad.understeerGradient),
                double(f.step100.overshoot * 100.0f), double(f.step100.lateralG), double(f.step150.overshoot * 100.0f),
                double(f.step150.lateralG));
  }
  std::printf("\nLoad transfer (steady stop, front wheel gain against m a h / L / front wheels), straight line and drop "
              "from 1 m\n%-16s %6s %7s %8s %7s %6s %6s %6s %8s %7s\n", "car", "decel", "gain N", "mah/L/n",
              "0-100", "top", "drag", "ratio", "settle s", "rebound");
  for (const Figures& f : all)
    std::printf("%-16s %5.2fg %7.0f %8.0f %7.2f %6.1f %6.1f %6.3f %8.2f %7.3f\n", f.name.c_str(),
                double(f.transfer.decelerationG), double(f.transfer.frontGain), double(f.transfer.expected),
                double(f.straight.zeroTo100), double(f.straight.topSpeed), double(f.dragLimited),
                f.dragLimited > 0.0f ? double(f.straight.topSpeed / f.dragLimited) : 0.0, double(f.drop.settleSeconds),
                double(f.drop.rebound));
  std::printf("\nIdle, 10 minutes at rest in neutral (rpm over the last minute)\n");
  for (const Figures& f : all) {
    if (f.idles)
      std::printf("%-16s %-8s %5.0f..%-5.0f\n", f.name.c_str(), f.idle.running ? "running" : "STALLED",
                  double(f.idle.lowestRpm), double(f.idle.highestRpm));
    else
      std::printf("%-16s no idle speed (a race engine)\n", f.name.c_str());
  }
  for (const Figures& f : all) {
    if (!f.bike) continue;
    std::printf("\nBike %s: steer 0.3 left at 40 km/h: %s-hand circle of %.1f m at %.1f km/h, %s; steering "
                "centred at 60 km/h for 30 s: %.2f m off the line, yaw %.4f rad/s, %s\n",
                f.name.c_str(), f.circle.yawRate > 0.0f ? "left" : "right", double(f.circle.radius),
                double(f.circle.speed), f.circle.upright ? "upright" : "FALLEN", double(f.line.sideways),
                double(f.line.yawRate), f.line.upright ? "upright" : "FALLEN");
    std::printf("Leaned to its limit (the steer input raised slowly):");
    for (int i = 0; i < 3; ++i)
      std::printf(" %.0f km/h %.1f deg at %.2f g%s", 40.0 + 30.0 * i, double(f.lean[i].lean), double(f.lean[i].lateralG),
                  f.lean[i].upright ? "" : " (fell)");
    std::printf("\nBraking at 0.3 from 80 km/h leaned %.1f deg: deepest %.1f deg, %s at %.0f km/h\n",
                double(f.leanBrake.leanBefore), double(f.leanBrake.deepest), f.leanBrake.upright ? "upright" : "FALLEN",
                double(f.leanBrake.kmhAfter));
  }
  std::printf("hash: %016" PRIx64 "\n", hash);
  return failures ? 1 : 0;
}

int Throughput(const std::string& name, double seconds) {
  const std::vector<std::string> names = drivebench::ThroughputCars(name);
  if (names.empty()) {
    std::fprintf(stderr, "drive: no cars in %s/data/veh\n", g_dataDir.c_str());
    return 1;
  }
  const drivebench::RunResult r = drivebench::DriveCircles(names, seconds);
  if (r.wall < 0.0) return 1;
  return drivebench::ReportRun("plane", r, seconds) ? 0 : 1;
}

// A bike's lean, radians, positive to the left.
float LeanOf(const kvz::Car& car) { return kvz::DAsin(std::fmax(-1.0f, std::fmin(1.0f, car.rotation.m[6]))); }

// A bike's steady lean against the sideways acceleration it turns with, at each speed and lean asked
// (the AI plans its corners from the ratio to g tan(lean)), then the deepest lean it holds as the lean
// asked for rises slowly.
int LeanMap(kvz::Car& car) {
  std::printf("%9s %6s %9s %9s %9s %s\n", "km/h", "steer", "lean deg", "g", "tan lean", "g/tan");
  for (float kmh : {40.0f, 70.0f, 100.0f, 140.0f})
    for (float steer : {0.1f, 0.2f, 0.3f, 0.35f, 0.38f}) {
      const kvz::RideRun r = kvz::RideAt(car, steer, kmh, 8.0f);
      const float lean = LeanOf(car);
      const float g = car.speed * car.drive.worldAngularVelocity.z / 9.80665f, t = kvz::DTan(std::fabs(lean));
      std::printf("%9.1f %6.2f %9.1f %9.3f %9.3f %.3f%s\n", double(r.speed), double(steer), double(lean * 57.29578f),
                  double(g), double(t), t > 0.0f ? double(g / t) : 0.0, r.upright ? "" : " fell");
    }
  // The limit: the lean asked for raised slowly until the bike no longer holds it.
  std::printf("%9s %9s %9s\n", "km/h", "limit deg", "g");
  for (float kmh : {40.0f, 70.0f, 100.0f, 140.0f}) {
    const kvz::LeanLimitRun r = kvz::LeanToTheLimit(car, kmh);
    std::printf("%9.1f %9.1f %9.3f\n", double(kmh), double(r.lean), double(r.lateralG));
  }
  return 0;
}

// A bike settled on its wheels and brought up to a speed it then holds; each step takes a steer input.
class HeldSpeed {
 public:
  HeldSpeed(kvz::Car& car, float kmh) : car_(car), speed_(kmh / 3.6f), rig_(Settled(car)) {
    for (int i = 0; i < 4000 && car_.speed < speed_ - 0.3f; ++i) Step(0.0f);
  }
  void Step(float steer) {
    kvz::DriveInput in;
    hold_.Apply(car_, speed_, in);
    in.steer = steer;
    kvz::SetControls(car_, in);
    rig_.Step();
  }
  void StepInput(const kvz::DriveInput& in) {
    kvz::SetControls(car_, in);
    rig_.Step();
  }

 private:
  static std::vector<kvz::Car*> Settled(kvz::Car& car) {
    kvz::PlaceAndSettle(car);
    return {&car};
  }
  kvz::Car& car_;
  float speed_;
  kvz::DriveRig rig_;
  kvz::SpeedHold hold_;
};

// The lean a bike holds after the lean asked for steps up, and while it ramps up at a rider's rate: how far
// and how long the held lean lags and swings past the asked one, for the rider's lean control.
int LeanStep(kvz::Car& car) {
  for (float kmh : {60.0f, 100.0f, 150.0f})
    for (int ramp = 0; ramp < 2; ++ramp)
      for (float deg : {30.0f, 45.0f}) {
        HeldSpeed run(car, kmh);
        std::printf("%5.0f km/h %s to %2.0f deg:", double(kmh), ramp ? "ramp 1.3 rad/s" : "step", double(deg));
        const float target = deg / 57.29578f;
        float peak = 0.0f, t90 = -1.0f;
        for (int i = 0; i < 300 && car.rotation.m[8] > 0.3f; ++i) {
          const float asked = ramp ? std::fmin(target, 1.3f * float(i) * 0.01f) : target;
          run.Step(-0.5f * kvz::DSin(asked));
          const float l = std::fabs(LeanOf(car)) * 57.29578f;
          peak = std::fmax(peak, l);
          if (t90 < 0.0f && l >= 0.9f * deg) t90 = float(i) * 0.01f;
          if (i % 20 == 19) std::printf(" %4.1f", double(l));
        }
        std::printf("  | 90%% at %.2f s, peak %.1f%s\n", double(t90), double(peak), car.rotation.m[8] > 0.3f ? "" : " fell");
      }
  return 0;
}

// Braking with the lean held: the lean a bike ends at 0.5 s and 1 s after the brake goes on with the
// steer input left where it held the lean, the throttle holding the engine's braking off the rear wheel as
// a rider's does. Braking leaned pulls a bike deeper into its lean, the more the deeper and faster it
// goes; upright, the pull starts from a few degrees of lean.
int LeanBrake(kvz::Car& car) {
  struct Row {
    float kmh, deg;
  };
  constexpr Row kRows[] = {{80, 10}, {80, 30}, {80, 45}, {110, 10}, {110, 30}, {110, 45}, {140, 10}, {140, 30},
                           {140, 45}, {180, 0}, {180, 3}, {210, 0}, {210, 3}};
  constexpr float kPedals[] = {0.1f, 0.2f, 0.3f, 0.5f, 0.7f, 0.9f};
  std::printf("decel in g, then lean in degrees 0.5 s and 1 s after the brake goes on\n  speed    lean");
  for (float b : kPedals) std::printf("      pedal %.1f    ", double(b));
  std::printf("\n");
  for (const Row& row : kRows) {
    std::printf("%4.0f km/h %3.0f deg", double(row.kmh), double(row.deg));
    for (float b : kPedals) {
      HeldSpeed run(car, row.kmh);
      const float target = row.deg / 57.29578f;
      for (int i = 0; i < 250; ++i) run.Step(-0.5f * kvz::DSin(target * std::fmin(1.0f, float(i) * 0.01f / 1.5f)));
      const float v0 = car.speed;
      float half = -1.0f;  // not reached when it falls sooner
      int i = 0;
      for (; i < 100 && car.rotation.m[8] > 0.3f; ++i) {
        const float w = car.engine.speed, torque = kvz::GetEngineTorque(car.engine, w);
        kvz::DriveInput in;
        in.throttle = torque > 1.0f ? std::fmin(std::fabs(kvz::GetEngineFriction(car.engine, w) / torque), 1.0f) : 0.0f;
        in.brake = b;
        in.steer = -0.5f * kvz::DSin(target);
        run.StepInput(in);
        if (i == 49) half = std::fabs(LeanOf(car)) * 57.29578f;
      }
      const bool fell = car.rotation.m[8] <= 0.3f;
      const float decel = (v0 - car.speed) / (float(i) * 0.01f) / 9.81f;
      if (fell && half < 0.0f) std::printf("   %4.2f  fell      ", double(decel));
      else if (fell) std::printf("   %4.2f %5.1f  fell", double(decel), double(half));
      else std::printf("   %4.2f %5.1f %5.1f", double(decel), double(half), double(std::fabs(LeanOf(car)) * 57.29578f));
    }
    std::printf("\n");
  }
  return 0;
}

// The lean each ramp of the lean asked reaches at its peak, held at each speed: the roll rate a rider
// may ask for there is the fastest ramp whose peak stays within a few degrees of the lean asked.
int LeanRamp(kvz::Car& car) {
  constexpr float kTimes[] = {0.3f, 0.5f, 0.7f, 1.0f, 1.4f, 2.0f};
  std::printf("  speed   lean  peak after a ramp over  0.3 s  0.5 s  0.7 s  1.0 s  1.4 s  2.0 s   follows within 3 deg\n");
  for (float kmh : {70.0f, 100.0f, 120.0f, 140.0f, 170.0f})
    for (float deg : {30.0f, 45.0f}) {
      std::printf("%4.0f km/h %3.0f deg %22s", double(kmh), double(deg), "");
      float clean = -1.0f;
      for (float T : kTimes) {
        HeldSpeed run(car, kmh);
        const float target = deg / 57.29578f;
        float peak = 0.0f;
        for (int i = 0; i < 400 && car.rotation.m[8] > 0.3f; ++i) {
          run.Step(-0.5f * kvz::DSin(target * std::fmin(1.0f, float(i) * 0.01f / T)));
          peak = std::fmax(peak, std::fabs(LeanOf(car)) * 57.29578f);
        }
        const bool fell = car.rotation.m[8] <= 0.3f;
        std::printf(" %5.1f%s", double(peak), fell ? "F" : " ");
        if (clean < 0.0f && !fell && peak <= deg + 3.0f) clean = T;
      }
      if (clean > 0.0f) std::printf("   from %.1f s (%.2f rad/s)\n", double(clean), double(deg / 57.29578f / clean));
      else std::printf("   none\n");
    }
  return 0;
}

// Braking upright from 200 km/h with the steer input held at 0 (the balance alone holds the bike up), a
// small lean asked for 0.2 s after 0.3 s of braking: whether the lean it leaves dies out or grows, and how
// fast it swings. The throttle holds the engine's braking off as the rider's does; the gearbox changes
// down as it slows, or holds its gear, or changes down with the throttle matching the engine to the rear
// wheel. With a pedal named, every step of that run (gearbox changing down, or "held" / "matched"): the
// balance's steer angle, and each wheel's load, slips, side and along-track force, ABS release, brake
// torque and the yaw moments of its side and along-track forces about the centre of mass.
enum class Gearbox { kDown, kHeld, kMatched };

int BrakePulse(kvz::Car& car, float onlyPedal, Gearbox onlyBox) {
  constexpr float kPulse = -0.5f * 0.0523f;  // asks for 3 degrees
  constexpr const char* kBoxNames[] = {"changes down", "gear held", "matched"};
  const bool log = onlyPedal > 0.0f;
  if (!log) std::printf("gearbox       pedal  decel | peak lean (deg) per 0.25 s after the pulse               | half-swings, s\n");
  for (Gearbox box : {Gearbox::kDown, Gearbox::kHeld, Gearbox::kMatched})
    for (float pedal : {0.0f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f}) {
      if (log && (box != onlyBox || pedal != 0.0f)) continue;
      if (log) pedal = onlyPedal;
      HeldSpeed run(car, 200.0f);
      for (int i = 0; i < 200; ++i) run.Step(0.0f);
      if (box == Gearbox::kHeld) car.driveAids[2] = 0;  // the automatic gearbox off
      if (log)
        std::printf("# t km/h decel lean rollrate steer yawrate brake | gear engine | per wheel (R rear, F front): load "
                    "slipLong slipLat side-N long-N abs torque M yaw-moment-of-side yaw-moment-of-long\n");
      const float v0 = car.speed;
      float peak = 0.0f, last = 0.0f, lastSign = 0.0f, prevV = car.speed;
      std::string peaks, swings;
      float lastCross = -1.0f;
      int i = 0;
      for (; i < 300 && car.rotation.m[8] > 0.3f && car.speed > 60.0f / 3.6f; ++i) {
        const float w = car.engine.speed, torque = kvz::GetEngineTorque(car.engine, w);
        kvz::DriveInput in;
        in.throttle = torque > 1.0f ? std::fmin(std::fabs(kvz::GetEngineFriction(car.engine, w) / torque), 1.0f) : 0.0f;
        if (box == Gearbox::kMatched && w > 1.0f)
          in.throttle = std::clamp(in.throttle + 10.0f * (kvz::GetEngineSpeedFromRoad(car) - w) / w, 0.0f, 1.0f);
        in.brake = pedal;
        in.steer = i >= 30 && i < 50 ? kPulse : 0.0f;
        run.StepInput(in);
        const float lean = LeanOf(car) * 57.29578f;
        if (i >= 50) {
          peak = std::fmax(peak, std::fabs(lean));
          if (i % 25 == 24) {
            char b[16];
            std::snprintf(b, sizeof b, " %5.2f", double(peak));
            peaks += b;
            peak = 0.0f;
          }
          const float sign = lean > 0.0f ? 1.0f : -1.0f;
          if (lastSign != 0.0f && sign != lastSign) {
            if (lastCross >= 0.0f) {
              char b[16];
              std::snprintf(b, sizeof b, " %.2f", double(float(i) * 0.01f - lastCross));
              swings += b;
            }
            lastCross = float(i) * 0.01f;
          }
          lastSign = sign;
        }
        last = lean;
        if (log) {
          const kvz::Vec3& spin = car.drive.worldAngularVelocity;
          const float roll = spin.x * car.rotation.m[1] + spin.y * car.rotation.m[4] + spin.z * car.rotation.m[7];
          std::printf("%5.2f %6.1f %5.2f %+6.2f %+7.2f %+6.3f %+6.2f %4.2f | g%d %5.0f |", double(i) * 0.01,
                      double(car.speed * 3.6f), double((prevV - car.speed) / 0.01f / 9.81f), double(lean),
                      double(roll * 57.29578f), double(car.drive.steerAngle * 57.29578f), double(spin.z * 57.29578f),
                      double(car.drive.brake), int(car.gear), double(car.engine.speed));
          for (size_t k = 0; k < car.wheels.size() && k < 4; ++k) {
            const kvz::Wheel& wh = car.wheels[k];
            const kvz::Mat3& R = car.rotation;
            const float side = wh.force.x * R.m[0] + wh.force.y * R.m[3] + wh.force.z * R.m[6];
            const float along = wh.force.x * R.m[1] + wh.force.y * R.m[4] + wh.force.z * R.m[7];
            const int rel = car.drive.absRelease[k];
            const float bt = car.drive.brake * wh.maxBrakeTorque * float(100 - rel) * 0.01f;
            const float ax = wh.patchPoint.x - car.displacement.x, ay = wh.patchPoint.y - car.displacement.y;
            const float sx = side * R.m[0], sy = side * R.m[3], lx = along * R.m[1], ly = along * R.m[4];
            std::printf(" %c %5.0f %+6.3f %+6.3f %+6.0f %+6.0f %3d %5.0f M %+5.0f %+5.0f", wh.axle == 1 ? 'F' : 'R',
                        double(wh.normalForce), double(wh.slipLong), double(wh.slipLat), double(side), double(along),
                        rel, double(bt), double(ax * sy - ay * sx), double(ax * ly - ay * lx));
          }
          std::printf("\n");
        }
        prevV = car.speed;
      }
      const bool fell = car.rotation.m[8] <= 0.3f;
      const float decel = (v0 - car.speed) / (float(i) * 0.01f) / 9.81f;
      if (log) {
        std::printf("# pedal %.2f decel %.2f g%s\n", double(pedal), double(decel), fell ? " fell" : "");
        return 0;
      }
      std::printf("%-13s %4.2f   %4.2f |%s%s | %s (end %.1f deg at %.0f km/h)\n", kBoxNames[int(box)], double(pedal),
                  double(decel), peaks.c_str(), fell ? " fell" : "", swings.c_str(), double(last),
                  double(car.speed * 3.6f));
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  kvz::BuildTrigTables();
  kvz::BuildResponseTables();
  std::string carName, mode, track;
  double seconds = 20.0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) {
      g_dataDir = argv[++i];
    } else if (a == "--car" && i + 1 < argc) {
      carName = argv[++i];
    } else if (a == "--track" && i + 1 < argc) {
      track = argv[++i];
    } else if (a == "--throughput") {
      mode = a;
      if (i + 1 < argc && argv[i + 1][0] != '-') seconds = std::atof(argv[++i]);
    } else if (a == "--table" || a == "--skidpad" || a == "straight" || a == "circle" || a == "lift" ||
               a == "effects" || a == "leanmap" || a == "leanstep" || a == "leanramp" || a == "leanbrake") {
      mode = a;
    } else if (a == "brakepulse") {
      mode = a;
      if (i + 1 < argc && argv[i + 1][0] != '-') g_pedal = float(std::atof(argv[++i]));
      if (i + 1 < argc && std::strcmp(argv[i + 1], "held") == 0) g_box = 1, ++i;
      else if (i + 1 < argc && std::strcmp(argv[i + 1], "matched") == 0) g_box = 2, ++i;
    } else {
      return Usage();
    }
  }
  if (!track.empty() && mode.empty()) mode = "track";
  if (mode.empty() || !(seconds > 0.0 && seconds <= 3600.0)) return Usage();
  if (!g_dataDir.empty() && chdir(g_dataDir.c_str()) != 0) {
    std::fprintf(stderr, "drive: cannot enter %s\n", g_dataDir.c_str());
    return 1;
  }
  // The body models give the cars their body contact points.
  if (!g_dataDir.empty())
    for (int i = 0; i < kvz::kCarModelCount; ++i)
      kvz::LoadCarBodyModel(i, std::string("data/veh/") + kvz::kCarModelCodes[i] + ".vob");
  if (!track.empty()) {
    // Generated cars on a generated track: the default car (the throughput's mix) unless one is named.
    if (g_dataDir.empty()) return Usage();
    const std::string car = carName.empty() ? "DE VEV" : carName;
    return mode == "--throughput" ? drivebench::TrackThroughput(track, carName, seconds)
                                  : drivebench::TrackRuns(track, car);
  }
  if (mode == "--table") return Table();
  // With a data set the scripted runs drive a generated car on its own body.
  if (carName.empty() && !g_dataDir.empty() && mode != "--skidpad" && mode != "--throughput") carName = "DE VEV";
  if (mode == "--skidpad") return SkidPad(carName);
  if (mode == "--throughput") return Throughput(carName, seconds);
  std::string why;
  // A bike leans with its rider on board, who carries a quarter of its weight high up.
  const bool lean = mode == "leanmap" || mode == "leanstep" || mode == "leanramp" || mode == "leanbrake" ||
                    mode == "brakepulse";
  auto car = lean ? kvz::CreateCar(carName.c_str(), kvz::SeatedChoice(), &why) : LoadCar(carName, &why);
  if (!car) {
    std::fprintf(stderr, "drive: car refused: %s\n", why.c_str());
    return 1;
  }
  if (mode == "straight") return Straight(*car);
  if (mode == "effects") return Effects(*car);
  if (mode == "leanmap") return LeanMap(*car);
  if (mode == "leanstep") return LeanStep(*car);
  if (mode == "leanramp") return LeanRamp(*car);
  if (mode == "leanbrake") return LeanBrake(*car);
  if (mode == "brakepulse") return BrakePulse(*car, g_pedal, Gearbox(g_box));
  if (mode == "circle") return Circle(*car, 0.3f, 40.0f, false);
  return Circle(*car, 0.3f, 60.0f, true);
}
