// bench/world [--data DIR]: loads every configuration of the generated Dozezedov world stage by stage,
// printing the stage texts, the object, model and node counts, the lap length, the checkpoints a point
// moved round the line passes, the time each load took and a hash of the loaded records.
// bench/world --render [--data DIR] [--frames N] [--size WxH]: draws DO1 from the start straight in each
// light scheme in a hidden window (SDL_VIDEODRIVER=offscreen for a headless run) from the objects' own
// levels and again from the merged world meshes, writes each merged picture to world_scheme<n>.bmp in the
// data folder and prints frames per second, draw calls per frame, objects drawn and meshes built.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dmath.h"
#include "core/fixed.h"
#include "platform/clock.h"
#include "platform/gl_device.h"
#include "platform/window.h"
#include "render/batch.h"
#include "render/bmp.h"
#include "render/camera.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/mesh.h"
#include "render/transform.h"
#include "core/fileutil.h"
#include "world/path_follower.h"
#include "world/world.h"
#include "world/world_draw.h"

using namespace kvz;

namespace {

uint64_t g_hash = 1469598103934665603ull;
void Mix(uint64_t v) {
  for (int i = 0; i < 8; ++i) g_hash = (g_hash ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
}
void MixFloat(float f) { Mix(FloatBits(f)); }

// The checkpoints a point meets when it is moved from node to node round the line.
std::vector<int> CheckpointOrder(const TrackPath& p) {
  std::vector<int> order;
  PathFollower f;
  int first = std::max(p.checkpointNode[0], 0);
  for (int k = 0; k < p.nodeCount; ++k) {
    const PathNode& n = p.nodes[(first + k) % p.nodeCount];
    // A point 1 m along the segment and 1.5 m right of the line.
    FixedVec3 point{n.position.x + RoundEven((n.dir[0] + 1.5f * n.dir[1]) * 65536.0f),
                    n.position.y + RoundEven((n.dir[1] - 1.5f * n.dir[0]) * 65536.0f), n.position.z};
    int node = f.FindPosition(point, true);
    for (int c = 0; c < kCheckpointSlots; ++c)
      if (node >= 0 && p.checkpointNode[c] == node) order.push_back(c + 1);
  }
  return order;
}

int RenderSchemes(int frames, int width, int height) {
  platform::WindowDesc desc;
  desc.width = width;
  desc.height = height;
  desc.hidden = true;
  std::string error;
  if (!platform::CreateMainWindow(desc, &error) || InitDirect3D(0, -1, 0) != 0) {
    std::fprintf(stderr, "world: no window: %s\n", error.c_str());
    return 1;
  }
  g_display.interfaceWidth = width;
  g_display.interfaceHeight = height;
  if (InitGraphics() != 1) return 1;
  InitIdentityTransform();
  int failures = 0;
  {
    World w;
    if (!w.Open("Dozezedov", "DO", 0, 0, 1, 0, 0)) return 1;
    int r = kLoadWorking;
    while (r == kLoadWorking) r = w.LoadStep();
    if (r != kLoadFinished) return 1;
    g_trackWorld = &w;
    std::printf("DO1 %dx%d, %d frames per scheme\n", width, height, frames);
    std::printf("%-22s %8s %10s %8s %8s %10s %8s %8s\n", "scheme", "fps", "ms/frame", "draws", "objects", "merged fps",
                "draws", "meshes");
    Camera camera;
    for (int s = 0; s < w.lightSchemeCount; ++s) {
      w.SelectLightScheme(s);
      auto frame = [&] {
        g_display.frameBegun = 0;
        g_display.noDraw = 0;
        BeginFrame();
        SetWorldStartCamera(w, &camera, width, height, 1.6f, 6.0f);
        DrawWorld(w);
        EndFrame();
      };
      // Frames per second and draw calls per frame of the current drawing.
      auto measure = [&](double* draws) {
        frame();  // builds the levels under this scheme's light
        const uint32_t batches = BatchDrawCount(), meshes = MeshDrawCallCount();
        const uint32_t start = platform::TimeMs();
        for (int f = 0; f < frames; ++f) {
          frame();
          gl::ReadBackBufferPixel(0, 0);  // waits for the frame, so that the time is the drawing's
          PresentFrame();
        }
        const uint32_t ms = std::max<uint32_t>(1, platform::TimeMs() - start);
        *draws = double(BatchDrawCount() - batches + MeshDrawCallCount() - meshes) / frames;
        return 1000.0 * frames / ms;
      };
      double ownDraws = 0.0, mergedDraws = 0.0;
      const double ownFps = measure(&ownDraws);
      const int objects = g_worldDrawStats.objectsDrawn;
      // The same view from the merged meshes.
      BeginWorldRebuild(w, 0);
      int r = kLoadWorking;
      while (r == kLoadWorking) r = w.LoadStep();
      int meshCount = 0;
      while (WorldRenderMesh(w, meshCount)) ++meshCount;
      const double mergedFps = measure(&mergedDraws);
      frame();
      std::vector<uint32_t> pixels;
      int pw = 0, ph = 0;
      gl::ReadBackBuffer(&pixels, &pw, &ph);
      for (uint32_t p : pixels) Mix(p & 0xFFFFFF);
      const std::vector<uint8_t> bmp = EncodeBmp(pw, ph, pixels.data());
      const std::string name = "world_scheme" + std::to_string(s) + ".bmp";
      if (bmp.empty() || !WriteFileAtomic(name, bmp.data(), bmp.size())) ++failures;
      std::printf("%-22s %8.1f %10.2f %8.1f %8d %10.1f %8.1f %8d  %s\n", w.GetLightSchemeName(s).c_str(), ownFps,
                  1000.0 / ownFps, ownDraws, objects, mergedFps, mergedDraws, meshCount, name.c_str());
    }
    g_trackWorld = nullptr;
  }
  ShutdownGraphics();
  std::printf("hash: %016llx\n", static_cast<unsigned long long>(g_hash));
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data = ".";
  bool render = false;
  int frames = 30, width = 640, height = 480;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      data = argv[++i];
    } else if (std::strcmp(argv[i], "--render") == 0) {
      render = true;
    } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 16 || height < 16) return 1;
    }
  }
  if (chdir(data.c_str()) != 0) {
    std::fprintf(stderr, "world: cannot enter %s\n", data.c_str());
    return 1;
  }
  BuildTrigTables();
  if (render) return RenderSchemes(frames, width, height);
  int failures = 0;
  for (int config = 1; config <= 3; ++config)
    for (int reversed = 0; reversed < 2; ++reversed) {
      World w;
      uint32_t start = platform::TimeMs();
      if (!w.Open("Dozezedov", "DO", 0, 0, config, reversed, 0)) {
        std::printf("configuration %d: did not open\n", config);
        ++failures;
        continue;
      }
      std::printf("configuration %d%s:", config, reversed ? " reversed" : "");
      std::string last;
      int r = kLoadWorking, calls = 0;
      while (r == kLoadWorking) {
        if (last != w.progressText) std::printf(" %s", w.progressText), last = w.progressText;
        r = w.LoadStep();
        ++calls;
      }
      std::printf(" %s\n", w.progressText);
      uint32_t ms = platform::TimeMs() - start;
      if (r != kLoadFinished) {
        std::printf("  load failed\n");
        ++failures;
        continue;
      }
      // A configuration that cannot be driven reversed loads forward.
      if (reversed && !w.reversed) {
        std::printf("  not reversible: loaded forward\n");
        continue;
      }
      const TrackPath* p = w.currentPath;
      int nodes = p ? p->nodeCount : 0, pitNodes = p ? p->pitNodeCount : 0;
      float lap = 0.0f, sum = 0.0f;
      if (p && nodes > 0) {
        lap = p->nodes[std::max(p->checkpointNode[0], 0)].distance;
        sum = p->LineLength();
      }
      std::printf("  %s: objects %d, models %d, materials %d, light schemes %d, nodes %d, pit nodes %d\n",
                  w.GetConfigName().c_str(), w.objectCount, w.modelCount, w.materials.count, w.lightSchemeCount,
                  nodes, pitNodes);
      std::printf("  lap %.1f m (steps %.1f m), checkpoints %d at nodes %d %d %d %d, road share %.2f%s\n", lap, sum,
                  w.checkpointCount, p ? p->checkpointNode[0] : -1, p ? p->checkpointNode[1] : -1,
                  p ? p->checkpointNode[2] : -1, p ? p->checkpointNode[3] : -1, p ? p->roadShare : 0.0f,
                  w.CheckRallycross() ? " (rallycross)" : "");
      std::printf("  start rows %s, pit boxes %d, speed zones %d, load %u ms in %d calls\n", w.startRow ? "yes" : "no",
                  w.pitBoxCount, w.speedZoneCount, ms, calls);
      if (p && nodes > 0 && w.checkpointCount > 0) {
        std::printf("  follower passes checkpoints:");
        for (int c : CheckpointOrder(*p)) std::printf(" %d", c);
        std::printf("\n");
      }
      Mix(static_cast<uint64_t>(w.objectCount) << 32 | static_cast<uint32_t>(w.modelCount));
      for (int i = 0; i < w.objectCount; ++i) {
        const WorldObject& o = *w.objects[i];
        Mix(static_cast<uint64_t>(o.GetType()) << 32 | o.configMask);
        Mix(static_cast<uint64_t>(static_cast<uint32_t>(o.x)) << 32 | static_cast<uint32_t>(o.y));
        Mix(static_cast<uint64_t>(static_cast<uint32_t>(o.boxMinX)) << 32 | static_cast<uint32_t>(o.boxMaxY));
      }
      for (int i = 0; i < nodes; ++i) {
        const PathNode& n = p->nodes[i];
        Mix(static_cast<uint64_t>(static_cast<uint32_t>(n.position.x)) << 32 | static_cast<uint32_t>(n.position.y));
        MixFloat(n.distance);
        MixFloat(n.driveLeft);
      }
      for (int c = 0; p && c < kCheckpointSlots; ++c) Mix(static_cast<uint32_t>(p->checkpointNode[c]));
    }
  std::printf("hash: %016llx\n", static_cast<unsigned long long>(g_hash));
  return failures ? 1 : 0;
}
