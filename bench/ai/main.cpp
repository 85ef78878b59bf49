// Headless AI field: cars with AI drivers on a generated track, no window. Prints each car's laps, best
// lap against its knowledge file's lap time and its longest stand, then the run's hash; with
// --throughput, the simulated time against the wall clock on this one core. With --race the field
// starts a real race session from the grid (start lights, traffic, race rules) and the first lap of the
// pack is watched; --trace FILE writes each car's riding every tenth of a second, to see where and how a
// driver loses time or falls.
// Full DO1, 31 AI cars that see one another, with physics: 8.0 x real time on one core of the shared
// machine at load 13 (60 s simulated in 7.5 s wall).
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cartable.h"
#include "core/crc32.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "core/services.h"
#include "core/track_sites.h"
#include "devices/response_tables.h"
#include "race/ai_entrants.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/car_models.h"
#include "ui/screen.h"
#include "vehicle/car.h"
#include "vehicle/vehdef.h"
#include "world/ai_driver.h"
#include "world/ai_path_info.h"
#include "world/ai_run.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: ai --data DIR [--track DO1] [--cars N] [--car NAME] [--skill 0..4] [--laps L] [--throughput SECONDS] [--race [--seed N] [--trace FILE]]\n");
  return 2;
}

struct RaceWatch {
  int32_t standing = 0, longestStand = 0, upset = 0, firstLapUpset = 0, upsetAfter = 0;
  float widest = -1e9f;
  int widestNode = -1;
};

// One line of a car's riding: where it is on its line, how fast against the line's speed there, how it
// leans against the lean its driver asks for, its pedals and steering, and how far off its line it runs.
void TraceCar(std::FILE* f, int32_t step, int index, const kvz::Car& c, const kvz::AiDriver& d) {
  if (d.follower.currentNode < 0 || !d.lineInfo.nodes || !d.follower.path) return;
  const int node = d.follower.currentNode;
  const kvz::PathNode& pn = d.follower.path->nodes[node];
  const kvz::AiPathNode& line = d.lineInfo.nodes[node];
  float tread = 0.0f;
  for (const kvz::Wheel& w : c.wheels)
    for (int z = 0; z < 3; ++z) tread += float(w.temperatureCodes[z]);
  tread = tread * (180.0f / 63.0f) / float(3 * std::max(c.WheelCount(), 1));  // degrees above 20 C
  constexpr float kDeg = 57.29578f;
  std::fprintf(f, "%8.2f %3d %4d %3d %6.1f %6.1f %6.1f %6.1f %5.2f %5.2f %+6.3f %+6.2f %5.1f %5.1f\n", step * 0.01, index,
               int(c.raceLaps), node, double(c.speed * 3.6f), double(line.speed * 3.6f),
               double(kvz::DAsin(std::fmax(-1.0f, std::fmin(1.0f, c.rotation.m[6]))) * kDeg), double(d.bikeLean * kDeg),
               double(d.throttleTarget), double(d.brakeTarget), double(d.steerTarget),
               double(pn.Across(c.position.x, c.position.y) - line.offset), double(c.fuel), double(20.0f + tread));
}

// A race of laps from the grid between count AI entrants in the session of the race screens.
int RunRace(const std::string& track, const kvz::TrackSite& site, const std::vector<const char*>& names, int skill,
            int laps, std::FILE* trace) {
  kvz::BuildCrcTable();
  kvz::g_interfaceUp = 0;
  kvz::g_gameMode = kvz::kModeNoSession;
  std::snprintf(kvz::g_trackChoice.name, sizeof kvz::g_trackChoice.name, "%s", site.name);
  kvz::g_trackChoice.configuration = track[2] - '0';
  kvz::g_trackChoice.reversed = track.size() > 3 && (track[3] == 'R' || track[3] == 'r');
  if (!kvz::LoadTrackWorld()) return 1;
  int r = kvz::kLoadWorking;
  while (r == kvz::kLoadWorking) r = kvz::g_trackWorld->LoadStep();
  if (r != kvz::kLoadFinished) return 1;
  auto* rs = new kvz::RaceState();
  rs->raceLengthCode = uint8_t(laps);
  rs->aiSkill = uint8_t(skill);
  kvz::g_raceState = rs;
  const int count = int(names.size());
  if (kvz::AddAiEntrants(*rs, count, names.data(), count) != count) return 1;
  kvz::Screen owner;
  kvz::GameSession::Create(&owner, kvz::kSessionRace, 0);
  kvz::g_sessionStartTime = kvz::g_totalTime;
  std::vector<RaceWatch> watch(static_cast<size_t>(count));
  uint64_t hash = 0xCBF29CE484222325ull;
  int32_t step = 0;
  for (; step < 100 * 150 * (laps + 1) && rs->resultCount < count; ++step) {
    kvz::g_frameTime = kvz::g_scaledFrameTime = 10;
    kvz::g_totalTime += 10u;
    kvz::g_timeNow += 10u;
    kvz::g_gameSession->Step();
    hash = (hash ^ rs->PositionChecksum()) * 0x100000001B3ull;
    if (kvz::g_trackWorld->startLightState != 4) continue;
    if (trace && step % 10 == 0)
      for (int i = 0; i < count; ++i)
        if (rs->entrants[i].car && rs->entrants[i].aiDriver) TraceCar(trace, step, i, *rs->entrants[i].car, *rs->entrants[i].aiDriver);
    for (int i = 0; i < count; ++i) {
      const kvz::Car* c = rs->entrants[i].car;
      if (!c) continue;
      RaceWatch& w = watch[size_t(i)];
      w.standing = c->speed < 0.5f && !c->finished ? w.standing + 1 : 0;
      w.longestStand = std::max(w.longestStand, w.standing);
      // Falls while racing, apart from those after the flag (riders slowing in a bunch).
      if (c->rotation.m[8] < 0.5f && c->finished) {
        ++w.upsetAfter;
      } else if (c->rotation.m[8] < 0.5f) {
        ++w.upset;
        if (c->raceLaps < 1) ++w.firstLapUpset;
      }
      const kvz::PathFollower* f = c->pathFollower;
      if (f && f->path && f->currentNode >= 0 && !c->finished) {
        const kvz::PathNode& pn = f->path->nodes[f->currentNode];
        const float across = pn.Across(c->position.x, c->position.y);
        const float out = std::max(across - pn.driveRight, pn.driveLeft - across);
        if (out > w.widest) w.widest = out, w.widestNode = f->currentNode;
      }
    }
  }
  std::printf("%s: race of %d laps, %d AI cars from the grid, %.1f s simulated, %d classified\n", track.c_str(), laps,
              count, step * 0.01, int(rs->resultCount));
  std::printf(" grid car              laps  best lap  longest stand  upset (lap 1)   widest\n");
  int upsetCars = 0, upsetAfter = 0;
  for (int i = 0; i < count; ++i) {
    const kvz::RaceEntry& e = rs->entrants[i];
    const RaceWatch& w = watch[size_t(i)];
    upsetCars += w.upset > 0;
    upsetAfter += w.upsetAfter > 0;
    std::printf(" %3d  %-16s %4d %8.2f s %9.2f s %6.2f s (%5.2f s) %5.2f m (node %d)\n", i + 1, e.choice.carName,
                e.car ? int(e.car->raceLaps) : 0, e.car ? e.car->bestLapTime * 0.01 : 0.0, w.longestStand * 0.01,
                w.upset * 0.01, w.firstLapUpset * 0.01, double(w.widest), w.widestNode);
  }
  std::printf("cars upset: %d of %d (after the finish: %d)\n", upsetCars, count, upsetAfter);
  std::printf("hash: %016" PRIx64 "\n", hash);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data, track = "DO1";
  int count = 10, laps = 3;
  std::string only;
  int skill = 4;
  double throughput = 0.0;
  bool race = false;
  int seed = -1;
  const char* tracePath = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) data = argv[++i];
    else if (a == "--track" && i + 1 < argc) track = argv[++i];
    else if (a == "--cars" && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (a == "--laps" && i + 1 < argc) laps = std::atoi(argv[++i]);
    else if (a == "--car" && i + 1 < argc) only = argv[++i];
    else if (a == "--skill" && i + 1 < argc) skill = std::atoi(argv[++i]);
    else if (a == "--throughput" && i + 1 < argc) throughput = std::atof(argv[++i]);
    else if (a == "--race") race = true;
    // The random draws of the start delay, the wind and the AI drivers' reactions: another seed, another start.
    else if (a == "--seed" && i + 1 < argc) seed = std::atoi(argv[++i]);
    else if (a == "--trace" && i + 1 < argc) tracePath = argv[++i];
    else return Usage();
  }
  if (data.empty() || count < 1 || count > 32 || chdir(data.c_str()) != 0) return Usage();
  kvz::BuildTrigTables();
  kvz::BuildResponseTables();
  for (int i = 0; i < kvz::kCarModelCount; ++i)
    kvz::LoadCarBodyModel(i, std::string("data/veh/") + kvz::kCarModelCodes[i] + ".vob");
  const int siteIndex = kvz::FindTrackSiteByCode(track.c_str());
  if (siteIndex < 0 || track.size() < 3) return Usage();
  const kvz::TrackSite* site = &kvz::g_trackSites[siteIndex];
  if (race) {
    std::vector<const char*> field;
    for (int i = 0; i < count; ++i) {
      const int index = only.empty() ? (i * 7) % kvz::kCarCount : kvz::FindCarName(only.c_str());
      if (index < 0) return Usage();
      field.push_back(kvz::g_cars[index].longName);
    }
    if (seed >= 0) kvz::g_worldRandomState = kvz::g_randomState = seed & 0xFFFF;
    std::FILE* trace = nullptr;
    if (tracePath) {
      trace = std::fopen(tracePath, "w");
      if (!trace) {
        std::fprintf(stderr, "ai: cannot write %s\n", tracePath);
        return 1;
      }
      std::fprintf(trace, "# time car laps node km/h line-km/h lean-deg asked-deg throttle brake steer off-line-m fuel-l tread-C\n");
    }
    const int rc = RunRace(track, *site, field, skill, laps, trace);
    if (trace) std::fclose(trace);
    kvz::FreeCarBodyModels();
    return rc;
  }
  kvz::World world;
  const int config = track[2] - '0', reversed = track.size() > 3 && (track[3] == 'R' || track[3] == 'r');
  if (!world.Open(site->name, track.c_str(), 0, 0, config, reversed, 0)) return 1;
  int r = kvz::kLoadWorking;
  while (r == kvz::kLoadWorking) r = world.LoadStep();
  if (r != kvz::kLoadFinished) return 1;
  std::vector<std::unique_ptr<kvz::Car>> owned;
  std::vector<kvz::AiRunCar> cars;
  std::vector<float> knowledgeLap;
  std::vector<const char*> names;
  for (int i = 0; i < count; ++i) {
    const int index = only.empty() ? (i * 7) % kvz::kCarCount : kvz::FindCarName(only.c_str());
    if (index < 0) return Usage();
    const kvz::CarInfo& info = kvz::g_cars[index];
    names.push_back(info.longName);
    std::string why;
    auto car = kvz::CreateCar(info.longName, kvz::SeatedChoice(), &why);
    if (!car) {
      std::fprintf(stderr, "ai: %s: %s\n", info.longName, why.c_str());
      return 1;
    }
    kvz::AiPathInfo k;
    k.Load(kvz::MakeKnowledgeFilePath(kvz::KnowledgeTrackCode(world), info.code), world.drivenPath->nodeCount);
    knowledgeLap.push_back(k.lapTime);
    kvz::AiRunCar run;
    run.car = car.get();
    cars.push_back(run);
    owned.push_back(std::move(car));
  }
  const int32_t maxSteps = throughput > 0.0 ? int32_t(throughput * 100.0) : 100 * 60 * 10;
  const int wantLaps = throughput > 0.0 ? 1000 : laps + 1;
  const auto start = std::chrono::steady_clock::now();
  const kvz::AiRunResult res = kvz::RunAiCars(cars, skill, wantLaps, maxSteps);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %d AI cars, %d laps after the out-lap, %.1f s simulated\n", track.c_str(), count, laps,
              res.steps * 0.01);
  std::printf(" car              laps   best lap  knowledge  ratio  longest stand  mode  upset  widest\n");
  for (size_t i = 0; i < cars.size(); ++i) {
    const kvz::AiRunCar& c = cars[i];
    const double best = c.bestLap * 0.01;
    std::printf(" %-16s %4d %9.2f s %8.2f s %6.3f %8.2f s       %d %5.2f s %5.2f m (node %d)\n", names[i],
                c.laps > 0 ? c.laps - 1 : 0, best, double(knowledgeLap[i]),
                knowledgeLap[i] > 0.0f && best > 0.0 ? best / knowledgeLap[i] : 0.0, c.stoppedSteps * 0.01, c.mode,
                c.upsetSteps * 0.01, double(c.widest), c.widestNode);
  }
  if (throughput > 0.0)
    std::printf("throughput: %d AI cars and physics, %.1f s simulated in %.2f s wall, %.2f x real time on one core\n",
                count, res.steps * 0.01, wall, wall > 0.0 ? res.steps * 0.01 / wall : 0.0);
  std::printf("hash: %016" PRIx64 "\n", res.hash);
  kvz::FreeCarBodyModels();
  return 0;
}
