// Headless AI field: cars with AI drivers on a generated track, no window. Prints each car's laps, best
// lap against its knowledge file's lap time and its longest stand, then the run's hash; with
// --throughput, the simulated time against the wall clock on this one core.
// Full DO1, 31 AI cars and physics: 7.1 x real time on one core of the shared machine (60 s simulated in
// 8.4 s wall).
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
#include "core/dmath.h"
#include "core/services.h"
#include "devices/response_tables.h"
#include "render/car_models.h"
#include "vehicle/car.h"
#include "vehicle/vehdef.h"
#include "world/ai_path_info.h"
#include "world/ai_run.h"
#include "world/world.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: ai --data DIR [--track DO1] [--cars N] [--car NAME] [--skill 0..4] [--laps L] [--throughput SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data, track = "DO1";
  int count = 10, laps = 3;
  std::string only;
  int skill = 4;
  double throughput = 0.0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) data = argv[++i];
    else if (a == "--track" && i + 1 < argc) track = argv[++i];
    else if (a == "--cars" && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (a == "--laps" && i + 1 < argc) laps = std::atoi(argv[++i]);
    else if (a == "--car" && i + 1 < argc) only = argv[++i];
    else if (a == "--skill" && i + 1 < argc) skill = std::atoi(argv[++i]);
    else if (a == "--throughput" && i + 1 < argc) throughput = std::atof(argv[++i]);
    else return Usage();
  }
  if (data.empty() || count < 1 || count > 32 || chdir(data.c_str()) != 0) return Usage();
  kvz::BuildTrigTables();
  kvz::BuildResponseTables();
  for (int i = 0; i < kvz::kCarModelCount; ++i)
    kvz::LoadCarBodyModel(i, std::string("data/veh/") + kvz::kCarModelCodes[i] + ".vob");
  const kvz::TrackSite* site = kvz::FindTrackSiteByCode(track.c_str());
  if (!site || track.size() < 3) return Usage();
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
    auto car = kvz::CreateCar(info.longName, kvz::VehicleChoice{}, &why);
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
