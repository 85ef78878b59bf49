// AI knowledge: for every car on every configuration with an AI line, each way it can be driven, a
// minimum-curvature racing line stored as one curve per ten nodes, its lap time from the speed builder
// and the fuel of one headless AI lap.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/cartable.h"
#include "core/dmath.h"
#include "devices/response_tables.h"
#include "render/car_models.h"
#include "tools/mkdata/mkdata.h"
#include "vehicle/car.h"
#include "vehicle/vehdef.h"
#include "world/ai_path_info.h"
#include "world/ai_run.h"
#include "world/world.h"

namespace kvz::mkdata {

namespace {

constexpr int kLinkNodes = 10;
constexpr int kPasses = 200;
constexpr int kReach = 3;

float M(int32_t v) { return float(v) / 65536.0f; }

// Offsets of a line pulled straight: each pass moves every point to the across distance of the midpoint
// of the points kReach nodes either side, inside the drive limits less the margin.
std::vector<float> MinimumCurvatureOffsets(const TrackPath& path, float margin) {
  const int n = path.nodeCount;
  const bool closed = path.IsClosed();
  std::vector<float> off(size_t(n), 0.0f);
  auto clampAt = [&](int i, float v) {
    const PathNode& p = path.nodes[i];
    const float lo = p.driveLeft + margin, hi = p.driveRight - margin;
    return lo > hi ? 0.5f * (p.driveLeft + p.driveRight) : std::clamp(v, lo, hi);
  };
  for (int i = 0; i < n; ++i) off[size_t(i)] = clampAt(i, 0.0f);
  auto pointOf = [&](int i, float* x, float* y) {
    const PathNode& p = path.nodes[i];
    *x = M(p.position.x) + off[size_t(i)] * p.dir[1];
    *y = M(p.position.y) - off[size_t(i)] * p.dir[0];
  };
  for (int pass = 0; pass < kPasses; ++pass) {
    for (int i = 0; i < n; ++i) {
      int a = i - kReach, b = i + kReach;
      if (closed) {
        a = (a + n) % n, b = b % n;
      } else if (a < 0 || b >= n) {
        continue;
      }
      float ax, ay, bx, by;
      pointOf(a, &ax, &ay);
      pointOf(b, &bx, &by);
      const PathNode& p = path.nodes[i];
      const float mx = 0.5f * (ax + bx) - M(p.position.x), my = 0.5f * (ay + by) - M(p.position.y);
      off[size_t(i)] = clampAt(i, mx * p.dir[1] - my * p.dir[0]);
    }
  }
  return off;
}

// The knowledge of one car on the loaded configuration, or false when its line does not build.
bool MakeKnowledge(const World& w, Car& car, const std::vector<float>& off, AiPathInfo& info, std::string* error) {
  const TrackPath& path = *w.drivenPath;
  const int n = path.nodeCount;
  const bool closed = path.IsClosed();
  const CarSetup& s = car.namedSetups[0].setup;
  info.Clear();
  info.key[0] = s.rearWing;
  info.key[1] = s.frontWing;
  info.keyValue = int16_t(s.finalDrive);
  info.tankSize = car.tankCapacity;
  info.fuelPerLap = 0.03f * car.tankCapacity;
  info.nodeCount = n;
  const int links = closed ? (n + kLinkNodes - 1) / kLinkNodes : (n - 1 + kLinkNodes - 1) / kLinkNodes;
  info.linkCount = links;
  info.links = std::make_unique<PathSpline[]>(size_t(links));
  for (int l = 0; l < links; ++l) {
    PathSpline& sp = info.links[size_t(l)];
    sp.startNode = l * kLinkNodes;
    sp.endNode = std::min((l + 1) * kLinkNodes, closed ? n : n - 1) % n;
    const int i = sp.startNode;
    const int ip = closed ? (i + n - 1) % n : std::max(i - 1, 0), in = closed ? (i + 1) % n : std::min(i + 1, n - 1);
    auto px = [&](int k) { return M(path.nodes[k].position.x) + off[size_t(k)] * path.nodes[k].dir[1]; };
    auto py = [&](int k) { return M(path.nodes[k].position.y) - off[size_t(k)] * path.nodes[k].dir[0]; };
    float dx = px(in) - px(ip), dy = py(in) - py(ip);
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 1e-4f) dx /= len, dy /= len;
    const float* pd = path.nodes[i].dir;
    sp.endHeading = DAtan2(pd[0] * dy - pd[1] * dx, pd[0] * dx + pd[1] * dy);
    sp.endOffset = off[size_t(i)];
  }
  if (!info.Build(path, car.halfWidth)) {
    if (error) *error = std::string("line does not fit for ") + car.shortName;
    return false;
  }
  info.car = &car;
  info.Prepare();
  info.ComputeSpeeds(true, 1.0f, -1, closed, nullptr);
  info.lapTime = info.LapTimeOfSpeeds(closed);
  info.car = nullptr;
  return true;
}

bool LoadWorld(World& w, int config, int reversed) {
  if (!w.Open("Dozezedov", "DO", 0, 0, config, reversed, 0)) return false;
  int r = kLoadWorking;
  while (r == kLoadWorking) r = w.LoadStep();
  return r == kLoadFinished;
}

bool WriteKnowledge(Context& ctx, std::string* error) {
  if (!MakeFolders(ctx.Path("data/knw"), error)) return false;
  InProgramFolder in(ctx);
  if (!in.entered) {
    if (error) *error = "cannot enter " + ctx.root;
    return false;
  }
  bool ok = BeginCarRuns(error);
  for (int config = 1; config <= 3 && ok; ++config)
    for (int reversed = 0; reversed < 2 && ok; ++reversed) {
      World w;
      if (!LoadWorld(w, config, reversed)) {
        if (config == 1) {
          ok = false;
          if (error) *error = "Dozezedov did not load";
        }
        break;
      }
      if (reversed != w.reversed) break;
      const TrackPath* path = w.drivenPath;
      if (!path || path->nodeCount < 2 * kLinkNodes) continue;
      const std::string code = KnowledgeTrackCode(w);
      int written = 0;
      float total = 0.0f;
      for (int c = 0; c < kCarCount && ok; ++c) {
        if (w.CheckRallycross() && !CanAiDriveRallycross(g_cars[c].longName)) continue;
        std::string why;
        // Seated, as it races: the lap and the fuel it takes are those of the car the AI drives.
        std::unique_ptr<Car> car = CreateCar(g_cars[c].longName, SeatedChoice(), &why);
        if (!car) {
          ok = false;
          if (error) *error = std::string(g_cars[c].longName) + ": " + why;
          break;
        }
        // The curves between the stored points can bulge past the points in tight corners: a line
        // that does not fit is pulled further in.
        AiPathInfo info;
        bool made = false;
        for (float margin = 1.5f; margin <= 4.0f && !made; margin += 0.5f) {
          const std::vector<float> off = MinimumCurvatureOffsets(*path, car->halfWidth + margin);
          made = MakeKnowledge(w, *car, off, info, error);
        }
        if (!made) {
          ok = false;
          break;
        }
        const std::string file = MakeKnowledgeFilePath(code, g_cars[c].code);
        if (!info.Save(file)) {
          ok = false;
          if (error) *error = "could not write " + file;
          break;
        }
        // One headless AI lap measures the fuel (the file must exist for the driver to load it).
        std::vector<AiRunCar> run(1);
        run[0].car = car.get();
        RunAiCars(run, 4, 2, 240 * 100);
        if (run[0].laps >= 2 && run[0].lastLapFuel > 0.0f) {
          info.fuelPerLap = run[0].lastLapFuel;
          if (!info.Save(file)) {
            ok = false;
            if (error) *error = "could not write " + file;
            break;
          }
        }
        ++written;
        total += info.lapTime;
      }
      if (ok)
        std::printf("knowledge: %s, %d cars, mean lap %.1f s\n", code.c_str(), written,
                    written ? double(total / float(written)) : 0.0);
    }
  EndCarRuns();
  return ok;
}

// Every file reads back through the program's reader against its path.
bool CheckKnowledge(Context& ctx, std::string* error) {
  InProgramFolder in(ctx);
  if (!in.entered) return false;
  bool ok = true;
  World w;
  if (!LoadWorld(w, 1, 0) || !w.drivenPath) {
    ok = false;
    if (error) *error = "Dozezedov did not load";
  }
  for (int c = 0; c < kCarCount && ok; ++c) {
    AiPathInfo info;
    const std::string file = MakeKnowledgeFilePath(KnowledgeTrackCode(w), g_cars[c].code);
    if (!info.Load(file, w.drivenPath->nodeCount) || info.lapTime <= 0.0f || info.linkCount <= 0) {
      ok = false;
      if (error) *error = file + " does not read back";
    }
  }
  return ok;
}

}  // namespace

KVZ_MKDATA_FAMILY("knowledge", 170, WriteKnowledge, CheckKnowledge);

}  // namespace kvz::mkdata
