// Headless drive bench: cars on the flat ground plane, or on a generated track with --track, under
// scripted control runs at 100 Hz, with no window. Prints time, speed, gear, engine speed and position,
// and a hash of the whole trajectory.
// Throughput (instructions per simulated second from callgrind; best of three wall figures, old and new
// run in turn on a shared machine): 32 rig cars 733M, 12.0x real time -> 621M, 14.7x; 32 generated
// "KORA GT TURBO" 824M, 10.2x -> 672M, 11.9x. About half is the tyre step, a long chain of divisions
// and square roots per wheel and sub-step: the next large gain needs the four wheels side by side in
// vector registers, or cars on several threads.
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "render/car_models.h"
#include "vehicle/control.h"
#include "vehicle/drive_rig.h"
#include "vehicle/vehdef.h"

namespace {

using kvz::Car;

int Usage() {
  std::fprintf(stderr,
               "usage: drive [--data DIR --car NAME] straight|circle|lift\n"
               "       drive --data DIR --table        every car of DIR/data/veh\n"
               "       drive [--data DIR --car NAME] --throughput [SECONDS]\n"
               "       drive --data DIR [--car NAME] --track CODE [--throughput [SECONDS]]\n");
  return 2;
}

std::string g_dataDir;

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

double drivebench::RunCars(const std::string& name, double seconds, const std::function<bool(Car&, int)>& place,
                           const std::function<kvz::DriveInput(const Car&, int)>& control, uint64_t* hash) {
  std::vector<std::unique_ptr<Car>> owned;
  std::vector<Car*> cars;
  for (int i = 0; i < 32; ++i) {
    std::string why;
    auto car = LoadCar(name, &why);
    if (!car) {
      std::fprintf(stderr, "drive: %s\n", why.c_str());
      return -1.0;
    }
    if (!place(*car, i)) return -1.0;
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
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *hash = 0xCBF29CE484222325ull;
  for (Car* car : cars) kvz::HashCarState(*hash, *car);
  return wall;
}

namespace {

using drivebench::LoadCar;

constexpr int kOptions = 8 | 0x200;  // automatic gears and clutch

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

int Table() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("data/veh", ec)) {
    const std::string n = entry.path().filename().string();
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".veh") == 0) names.push_back(n.substr(0, n.size() - 4));
  }
  std::sort(names.begin(), names.end());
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

int Throughput(const std::string& name, double seconds) {
  uint64_t hash = 0;
  const double wall = drivebench::RunCars(
      name, seconds,
      [](Car& car, int i) {
        kvz::PlaceRigCar(car, float(i % 8) * 20.0f, float(i / 8) * 400.0f, 0.0f, kOptions, 50.0f);
        return true;
      },
      [](const Car&, int i) {
        kvz::DriveInput in;
        in.throttle = 1.0f;
        in.steer = (i % 2) ? 0.1f : 0.0f;
        return in;
      },
      &hash);
  if (wall < 0.0) return 1;
  std::printf("cars: 32, simulated: %.1f s, wall: %.2f s\n", seconds, wall);
  std::printf("throughput: %.1f x real time\nfinal state hash: %016" PRIx64 "\n", wall > 0.0 ? seconds / wall : 0.0,
              hash);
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
    } else if (a == "--table" || a == "straight" || a == "circle" || a == "lift") {
      mode = a;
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
    // A generated car on a generated track: the default car unless one is named.
    if (g_dataDir.empty()) return Usage();
    const std::string car = carName.empty() ? "DE VEV" : carName;
    return mode == "--throughput" ? drivebench::TrackThroughput(track, car, seconds) : drivebench::TrackRuns(track, car);
  }
  if (mode == "--table") return Table();
  if (mode == "--throughput") return Throughput(carName, seconds);
  std::string why;
  auto car = LoadCar(carName, &why);
  if (!car) {
    std::fprintf(stderr, "drive: car refused: %s\n", why.c_str());
    return 1;
  }
  if (mode == "straight") return Straight(*car);
  if (mode == "circle") return Circle(*car, 0.3f, 40.0f, false);
  return Circle(*car, 0.3f, 60.0f, true);
}
