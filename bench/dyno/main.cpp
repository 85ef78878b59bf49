// Engine dyno: prints the garage lines and the torque and power curve of engine files, then shows the
// rev limiter and a stall under load.
//   dyno [--data DIR] [--class N] [CODE | file.eng]...     (no names: the 20 default engines)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mkdata/engine_specs.h"
#include "vehicle/engine.h"
#include "vehicle/engine_file.h"

using namespace kvz;

namespace {

// Engine speeds here are in rad/s, so multiplying by this (about 9.549) gives rpm and dividing
// goes back.
constexpr float kRadToRpm = 60.0f / 6.28318531f;

// Torque at full boost, not at the engine's current boost: with maxBoost 0.5 the engine torque is
// multiplied by 1.5 while friction stays unscaled. Friction is added, so it has to carry its own
// sign.
float NetTorque(const Engine& e, float w) {
  const float f = (e.flags & kEngineTurbo) ? 1.0f + e.maxBoost : 1.0f;
  return GetEngineTorque(e, w) * f + GetEngineFriction(e, w);
}

// Works on a copy, so the overspeed run leaves the caller's engine as it was for Stall.
void Limiter(const Engine& base) {
  Engine e = base;
  StartEngine(e);
  // A start below 50 rad/s (about 477 rpm) is raised to 100 rad/s, about 955 rpm.
  if (e.speed < 50.0f) e.speed = 100.0f;
  e.throttle = 1.0f;
  e.totalRatio = 0.0f;
  e.boost = 15707.963f;  // turbo spooled
  float top = 0.0f, leastCut = 1.0f;
  // 2500 steps of 0.002 s make 5 s of running.
  for (int i = 0; i < 2500; ++i) {
    ClutchStep(e);
    // Reset before each step, so leastCut compares that step's factor alone; 1 means no cut.
    float limiter = 1.0f;
    EngineStep(e, 0.002f, nullptr, &limiter);
    if (e.speed > top) top = e.speed;
    if (limiter < leastCut) leastCut = limiter;
  }
  std::printf("limiter: full throttle, no load: highest %.0f rpm (limit %.0f), drive cut to %.2f, health %.3f\n",
              double(top * kRadToRpm), double(e.maxSpeed * kRadToRpm), double(leastCut), double(e.health));
}

void Stall(const Engine& base) {
  Engine e = base;
  StartEngine(e);
  const bool noIdle = e.idleSpeed <= 0.0f;
  // Without an idle speed the run begins at 1000 rpm, about 104.7 rad/s.
  if (noIdle) e.speed = 1000.0f / kRadToRpm;
  // Kept because the load is worked out at this speed and the report needs it after e.speed has
  // dropped.
  const float start = e.speed;
  e.throttle = 0.05f;
  // A load above what the engine gives near idle, as a car pulling away without throttle.
  e.clutchTorque = 1.2f * NetTorque(e, start) + 0.02f * e.peakTorque + 5.0f;
  float t = 0.0f;
  // The 10 s cap ends the run for an engine that carries the load.
  while (e.speed > 0.0f && t < 10.0f) {
    EngineStep(e, 0.002f, nullptr, nullptr);
    t += 0.002f;
  }
  std::printf("stall: from %.0f rpm%s with %.0f Nm of load and idle throttle: %s after %.2f s\n",
              double(start * kRadToRpm), noIdle ? " (the class has no idle speed)" : " (idle)",
              double(e.clutchTorque), e.speed == 0.0f ? "stopped" : "still turning", double(t));
}

int Dyno(const std::string& path, int classIndex) {
  Engine e;
  // Defaults go in before the file is loaded over the same engine.
  SetEngineBaseDefaults(e);
  if (!LoadEngine(&e, path, 1, &e)) {
    std::fprintf(stderr, "dyno: cannot load %s\n", path.c_str());
    return 1;
  }
  const EngineClassRow* row = EngineClassRowOf(classIndex);
  if (!row || !ComputeEngineConstants(e, *row)) {
    std::fprintf(stderr, "dyno: %s: engine refused by class %d\n", path.c_str(), classIndex);
    return 1;
  }
  char l1[96], l2[96], l3[96];
  // One size is passed for all three buffers, so they must stay equally long.
  FormatEngineText(e, l1, l2, l3, sizeof l1);
  std::printf("== %s (class %d)\n%s\n%s\n%s\n", path.c_str(), classIndex, l1, l2, l3);
  std::printf("idle %.0f rpm, limit %.0f rpm, inertia %.3f kg m2, clutch holds %.0f Nm\n",
              double(e.idleSpeed * kRadToRpm), double(e.maxSpeed * kRadToRpm), double(e.inertia),
              double(e.clutchCapacity));
  std::printf("   rpm  torque Nm  power kW\n");
  const float limitRpm = e.maxSpeed * kRadToRpm;
  const float step = limitRpm > 12000.0f ? 1000.0f : 500.0f;
  // The extra 1 rpm keeps the last row when rounding puts a limit of 8000 at 7999.99.
  for (float rpm = step; rpm <= limitRpm + 1.0f; rpm += step) {
    const float w = rpm / kRadToRpm;
    const float n = NetTorque(e, w);
    // Nm times rad/s is watts: 200 Nm at 6000 rpm (628.3 rad/s) prints 125.7 kW.
    std::printf("%6.0f %10.1f %9.1f\n", double(rpm), double(n), double(n * w * 0.001f));
  }
  Limiter(e);
  Stall(e);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data = ".";
  // Negative means no class was forced, since 0 is accepted as a class.
  int forcedClass = -1;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (a == "--class" && i + 1 < argc) {
      forcedClass = std::atoi(argv[++i]);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "usage: dyno [--data DIR] [--class N] [CODE | file.eng]...\n");
      return 2;
    } else {
      names.push_back(a);
    }
  }
  if (names.empty())
    for (const mkdata::EngineSpec& s : mkdata::kEngineSpecs) names.push_back(s.code);
  int failures = 0;
  for (const std::string& n : names) {
    const bool isFile = n.size() > 4 && n.compare(n.size() - 4, 4, ".eng") == 0;
    const size_t slash = n.rfind('/');
    const std::string base = isFile ? n.substr(slash == std::string::npos ? 0 : slash + 1) : n;
    const mkdata::EngineSpec* spec = base.size() >= 3 ? mkdata::FindEngineSpec(base.c_str()) : nullptr;
    // A forced class wins, then the class of the known engine, then 1.
    const int cls = forcedClass >= 0 ? forcedClass : (spec ? spec->classIndex : 1);
    const std::string path = isFile ? n : data + "/data/engine/" + n + "_default.eng";
    // A failed engine is counted and the remaining ones still run.
    failures += Dyno(path, cls);
  }
  return failures ? 1 : 0;
}
