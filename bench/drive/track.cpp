// The drive bench on a loaded track: the car stands and drives on the road sections' surfaces, its
// wheels on the materials under them, another car beside or ahead of it.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/drive/bench.h"
#include "core/dmath.h"
#include "core/services.h"
#include "core/track_sites.h"
#include "vehicle/car_step.h"
#include "vehicle/control.h"
#include "vehicle/drive_rig.h"
#include "vehicle/skid_pad.h"
#include "world/path.h"
#include "world/scenery.h"
#include "world/world.h"

namespace drivebench {

using kvz::Car;
using kvz::FixedVec3;

namespace {

constexpr int kOptions = 8 | 0x200;  // automatic gears and clutch
constexpr int32_t kMetre = 65536;

struct Track {
  kvz::World world;
  std::string code;

  bool Load(const std::string& trackCode) {
    code = trackCode;
    const int siteIndex = kvz::FindTrackSiteByCode(trackCode.c_str());
    const kvz::TrackSite* site = siteIndex >= 0 ? &kvz::g_trackSites[siteIndex] : nullptr;
    int config = trackCode.size() >= 3 ? trackCode[2] - '0' : 1;
    bool reversed = trackCode.size() >= 4 && (trackCode[3] == 'R' || trackCode[3] == 'r');
    if (!site || config < 1 || config > 9) {
      std::fprintf(stderr, "drive: unknown track %s\n", trackCode.c_str());
      return false;
    }
    if (!world.Open(site->name, trackCode.c_str(), 0, 0, config, reversed ? 1 : 0, 0)) return false;
    int r = kvz::kLoadWorking;
    while (r == kvz::kLoadWorking) r = world.LoadStep();
    if (r != kvz::kLoadFinished) {
      std::fprintf(stderr, "drive: %s did not load\n", trackCode.c_str());
      return false;
    }
    return true;
  }

  // The surface under (x, y): searched from 30 m above the ground's level down to 10 m below it.
  bool Ground(float x, float y, FixedVec3* at) const {
    kvz::WorldContact c;
    FixedVec3 end{int32_t(std::lround(x * 65536.0f)), int32_t(std::lround(y * 65536.0f)), -10 * kMetre};
    if (!world.FindContactAt(end, {0, 0, -40 * kMetre}, c)) return false;
    *at = c.position;
    return true;
  }

  bool Place(Car& car, float x, float y, float heading) const {
    FixedVec3 at;
    if (!Ground(x, y, &at)) {
      std::fprintf(stderr, "drive: no surface at (%.1f, %.1f)\n", double(x), double(y));
      return false;
    }
    kvz::PlaceRigCarAt(car, at, heading, kOptions, 50.0f);
    return true;
  }

  // The name of the material a wheel's ground contact touched.
  std::string MaterialOf(const kvz::ContactPoint& c) const {
    if (c.hitFraction < 1) return "none";
    if (c.hitBody) return "car body";
    if (!c.hitSurface) return "plane";
    for (int i = 0; i < world.materials.count; ++i)
      if (&world.materials.materials[i].surface == c.hitSurface) return world.materials.materials[i].name;
    return "?";
  }
};

const char* WheelName(const kvz::Wheel& w) {
  if (w.axle == 1) return w.sideSign < 0.0f ? "front left " : (w.sideSign > 0.0f ? "front right" : "front");
  return w.sideSign < 0.0f ? "rear left  " : (w.sideSign > 0.0f ? "rear right " : "rear");
}

void PrintWheels(const Track& t, const Car& car) {
  for (const kvz::Wheel& w : car.wheels)
    std::printf("    %s  %-12s kind %2d  grip %.2f  load %6.0f N\n", WheelName(w), t.MaterialOf(w.groundContact).c_str(),
                w.surfaceType, double(w.groundContact.frictionFactor), double(w.normalForce));
}

float Metres(int32_t v) { return float(v) / 65536.0f; }

// Drag on the car along its forward axis from its aerodynamic elements, newtons.
float Drag(const Car& car) {
  const kvz::Vec3 fwd{car.rotation.m[1], car.rotation.m[4], car.rotation.m[7]};
  return -kvz::Dot(car.drive.aeroForce, fwd);
}

// The left wheels' outer mount, metres left of the car's centre line.
float LeftTrack(const Car& car) {
  float x = 0.0f;
  for (const kvz::Wheel& w : car.wheels) x = std::min(x, w.definedMount[0]);
  return -x;
}

uint64_t g_hash = 0xCBF29CE484222325ull;

void Step(kvz::DriveRig& rig) {
  rig.Step();
  for (Car* c : rig.cars) kvz::HashCarState(g_hash, *c);
}

// The car rests on the road where it was put down.
bool Rest(Track& t, Car& car) {
  if (!t.Place(car, 0.0f, 300.0f, 0.0f)) return false;
  kvz::DriveRig rig({&car});
  for (int i = 0; i < 300; ++i) {
    kvz::SetControls(car, kvz::DriveInput{});
    Step(rig);
  }
  FixedVec3 ground;
  t.Ground(0.0f, 300.0f, &ground);
  std::printf("rest: 3 s on the straight at (0, 300): speed %.3f m/s, body %.3f m above the road, upright %.4f\n",
              double(car.speed), double(Metres(car.position.z - ground.z)), double(car.rotation.m[8]));
  PrintWheels(t, car);
  return true;
}

// Full throttle down the straight holding the centre line, then the brakes.
bool Straight(Track& t, Car& car) {
  if (!t.Place(car, 0.0f, 0.0f, 0.0f)) return false;
  kvz::DriveRig rig({&car});
  std::printf("straight: from (0, 0) along the start straight\n   time    km/h gear         y       z\n");
  bool braking = false;
  float top = 0.0f;
  for (int step = 0; step < 3000; ++step) {
    kvz::DriveInput in;
    const float y = Metres(car.position.y);
    if (step >= 100) in.steer = kvz::HoldLine(car);
    braking = braking || y > 430.0f;
    if (step >= 100 && !braking) in.throttle = 1.0f;
    if (braking) in.brake = 0.8f;
    kvz::SetControls(car, in);
    Step(rig);
    top = std::max(top, car.speed * 3.6f);
    if (step % 100 == 99)
      std::printf("%7.2f %7.2f %2d %9.2f %7.3f\n", (step + 1) * 0.01, double(car.speed * 3.6f), int(car.gear) - 1,
                  double(Metres(car.position.y)), double(Metres(car.position.z)));
    if (braking && car.speed < 0.1f) break;
  }
  std::printf("straight: top %.1f km/h, stopped at y %.1f m, %.3f m off the line\n", double(top),
              double(Metres(car.position.y)), double(Metres(car.position.x)));
  PrintWheels(t, car);
  return true;
}

// Full brakes from 100 km/h on the asphalt of the start straight, as the skid pad stops on the plane.
bool Brakes(Track& t, Car& car) {
  const float antiLock = kvz::StopFrom(car, 100.0f, true, &g_hash);
  const float locked = kvz::StopFrom(car, 100.0f, false, &g_hash);
  std::printf("brakes: 100-0 km/h along the start straight: %.1f m with ABS, %.1f m locked\n", double(antiLock),
              double(locked));
  PrintWheels(t, car);
  return antiLock > 0.0f;
}

// Along the left edge: the left wheels on the grass beyond the kerb, the others on the road.
bool Grass(Track& t, Car& car) {
  const float x = -7.6f + LeftTrack(car);
  if (!t.Place(car, x, 150.0f, 0.0f)) return false;
  kvz::DriveRig rig({&car});
  std::printf("grass: the left wheels 0.4 m beyond the kerb, centre line at x = %.2f\n", double(x));
  for (int step = 0; step < 400; ++step) {
    kvz::DriveInput in;
    in.throttle = step >= 100 ? 0.3f : 0.0f;
    in.steer = kvz::HoldLineAt(car, x);
    kvz::SetControls(car, in);
    Step(rig);
  }
  std::printf("grass: after 4 s at %.1f km/h\n", double(car.speed * 3.6f));
  PrintWheels(t, car);
  return true;
}

// Two cars side by side; the left one steers right into the other for 1.2 s, then back to its line. The
// counts are of contact records (per step) that found the other car.
bool Collide(Track& t, Car& a, Car& b) {
  if (!t.Place(a, -1.8f, 60.0f, 0.0f) || !t.Place(b, 1.8f, 60.0f, 0.0f)) return false;
  kvz::DriveRig rig({&a, &b});
  int bodyHits = 0, wheelHits = 0;
  float closest = 1e9f, parted = 0.0f;
  for (int step = 0; step < 900; ++step) {
    kvz::DriveInput ia, ib;
    ia.throttle = ib.throttle = a.speed * 3.6f < 60.0f ? 0.6f : 0.1f;
    ia.steer = step >= 300 && step < 420 ? -0.3f : kvz::HoldLineAt(a, -1.8f);
    ib.steer = kvz::HoldLineAt(b, 1.8f);
    if (step < 100) ia.throttle = ib.throttle = 0.0f;
    kvz::SetControls(a, ia);
    kvz::SetControls(b, ib);
    Step(rig);
    for (int i = 0; i < a.contactCount; ++i) bodyHits += a.contacts[i].hitBody == &b ? 1 : 0;
    for (int i = 0; i < b.contactCount; ++i) bodyHits += b.contacts[i].hitBody == &a ? 1 : 0;
    for (const Car* c : {&a, &b})
      for (const kvz::Wheel& w : c->wheels)
        wheelHits += (w.groundContact.hitBody || w.sideContact.hitBody) ? 1 : 0;
    const float gap = Metres(b.position.x - a.position.x);
    closest = std::min(closest, gap);
    parted = gap;
  }
  std::printf("collide: body points on the other car %d, wheel records on the other car %d;\n"
              "         gap between the centre lines closest %.2f m, at the end %.2f m, speeds %.1f and %.1f km/h\n",
              bodyHits, wheelHits, double(closest), double(parted), double(a.speed * 3.6f), double(b.speed * 3.6f));
  return true;
}

// One car alone at 150 km/h, then the same car 10 m behind another at that speed.
bool Slipstream(Track& t, Car& lead, Car& follow) {
  const float v = 150.0f / 3.6f;
  float drag[2] = {};
  for (int pass = 0; pass < 2; ++pass) {
    if (!t.Place(follow, 0.0f, 100.0f, 0.0f)) return false;
    if (pass == 1 && !t.Place(lead, 0.0f, 110.0f, 0.0f)) return false;
    std::vector<Car*> cars{&follow};
    if (pass == 1) cars.push_back(&lead);
    kvz::DriveRig rig(cars);
    for (Car* c : cars) c->velocity = kvz::Vec3{0.0f, v, 0.0f};
    for (int step = 0; step < 5; ++step) {
      for (Car* c : cars) {
        kvz::DriveInput in;
        in.throttle = 0.7f;
        in.steer = kvz::HoldLine(*c);
        kvz::SetControls(*c, in);
      }
      Step(rig);
    }
    drag[pass] = Drag(follow);
    if (pass == 1)
      std::printf("slipstream: gap %.2f m, wake felt %.3f\n", double(Metres(lead.position.y - follow.position.y)),
                  double(follow.receivedWake));
  }
  std::printf("slipstream: drag at %.0f km/h alone %.1f N, 10 m behind another car %.1f N (%.0f%%)\n",
              double(follow.speed * 3.6f), double(drag[0]), double(drag[1]), double(drag[1] / drag[0] * 100.0f));
  return true;
}

}  // namespace

int TrackRuns(const std::string& code, const std::string& carName) {
  Track t;
  if (!t.Load(code)) return 1;
  std::string why;
  auto car = LoadCar(carName, &why), other = LoadCar(carName, &why);
  if (!car || !other) {
    std::fprintf(stderr, "drive: car refused: %s\n", why.c_str());
    return 1;
  }
  std::printf("track %s: %d objects, car %s\n", code.c_str(), t.world.objectCount,
              carName.empty() ? "rig" : carName.c_str());
  // Open wheels stand out beyond the bodies, so that the wheels as well meet the other car.
  auto openA = LoadCar("FORMULA QR", &why), openB = LoadCar("FORMULA QR", &why);
  Car& collideA = openA && openB ? *openA : *car;
  Car& collideB = openA && openB ? *openB : *other;
  bool ok = Rest(t, *car) && Straight(t, *car) && Brakes(t, *car) && Grass(t, *car) && Collide(t, collideA, collideB) &&
            Slipstream(t, *other, *car);
  std::printf("hash: %016" PRIx64 "\n", g_hash);
  return ok ? 0 : 1;
}

int TrackThroughput(const std::string& code, const std::string& carName, double seconds) {
  const std::vector<std::string> names = ThroughputCars(carName);
  if (names.empty()) return 1;
  // The plane first: once a world is loaded its objects and race hooks stay with the physics.
  const RunResult plane = DriveCircles(names, seconds);
  if (plane.wall < 0.0) return 1;
  bool ok = ReportRun("plane", plane, seconds);
  Track t;
  if (!t.Load(code)) return 1;
  // Two columns 3 m either side of the centre line from the start of the straight, rows 20 m apart,
  // each car holding its column's line at up to 80 km/h, slow enough to stay on the straight.
  const float speed = float(std::min(80.0 / 3.6, 270.0 / seconds));
  std::vector<kvz::SpeedHold> feet(names.size());
  const RunResult track = RunCars(
      names, seconds,
      [&](Car& car, int i) { return t.Place(car, i % 2 ? 3.0f : -3.0f, 10.0f + float(i / 2) * 20.0f, 0.0f); },
      [&](const Car& car, int i) {
        kvz::DriveInput in;
        feet[size_t(i)].Apply(car, speed, in);
        in.steer = kvz::HoldLineAt(car, i % 2 ? 3.0f : -3.0f);
        return in;
      });
  if (track.wall < 0.0) return 1;
  ok = ReportRun(code.c_str(), track, seconds) && ok;
  std::printf("the track costs %.2f x the plane\n", plane.wall > 0.0 ? track.wall / plane.wall : 0.0);
  return ok ? 0 : 1;
}

}  // namespace drivebench
