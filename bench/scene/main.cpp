// bench/scene [--data DIR] [--model CODE] [--frames N] [--size WxH] [COPIES...]: draws COPIES copies of a
// generated car body (each its own node tree, as every car owns its parts) on a grid in front of the
// camera, frame after frame in a hidden window (SDL_VIDEODRIVER=offscreen for a headless run), and
// prints per count the frames per second, draw calls and triangles per frame, and a hash of the last
// frame's pixels and the trees' geometry.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/fixed.h"
#include "core/vecmath.h"
#include "platform/clock.h"
#include "platform/gl_device.h"
#include "platform/window.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/car_models.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/model_build.h"
#include "render/scene_node.h"

using namespace kvz;

namespace {

uint64_t g_hash = 1469598103934665603ull;
void Mix(uint64_t v) {
  for (int i = 0; i < 8; ++i) g_hash = (g_hash ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
}

int g_width = 640, g_height = 480;

bool StartGraphics() {
  platform::WindowDesc desc;
  desc.width = g_width;
  desc.height = g_height;
  desc.hidden = true;
  std::string error;
  if (!platform::CreateMainWindow(desc, &error)) {
    std::fprintf(stderr, "scene: no window: %s\n", error.c_str());
    return false;
  }
  if (InitDirect3D(0, -1, 0) != 0) return false;
  g_display.interfaceWidth = g_width;
  g_display.interfaceHeight = g_height;
  return InitGraphics() == 1;
}

void SetUpCamera(Camera* camera, int copies) {
  // The cars stand in rows of eight, 6 m apart across and 8 m along; the camera looks down the rows.
  const int rows = (copies + 7) / 8;
  const Vec3 eye{0.0f, -12.0f, 6.0f + 0.5f * float(rows)};
  const Vec3 target{0.0f, 4.0f * float(rows), 0.0f};
  Vec3 back = eye - target;
  Vec3Normalize(back);
  InitCamera(camera, Vec3ToFixed(eye), Vec3ToFixed(back), 2.0f, Vec3ToFixed(Vec3{0.4f, -0.5f, 0.77f}));
  for (int i = 0; i < 3; ++i) {  // a grey sky over a darker ground, and the sun
    g_vertexLighting.ambientBase[i] = 60;
    g_vertexLighting.ambientRange[i] = 90;
    camera->sunInts[i] = 200;
  }
  OrthoScale = 0;
  BuildViewMatrix();
  SetCameraViewport(0, 0, g_width, g_height, 0.0f, 0.0f, 2.0f, 1.0f);
}

}  // namespace

int main(int argc, char** argv) {
  std::string data = ".", code = kCarModelCodes[0];
  int frames = 100;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      data = argv[++i];
    } else if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
      code = argv[++i];
    } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &g_width, &g_height) != 2 || g_width < 16 || g_height < 16) {
        std::fprintf(stderr, "scene: bad size\n");
        return 1;
      }
    } else if (std::atoi(argv[i]) > 0) {
      counts.push_back(std::atoi(argv[i]));
    } else {
      std::fprintf(stderr, "usage: scene [--data DIR] [--model CODE] [--frames N] [--size WxH] [COPIES...]\n");
      return 1;
    }
  }
  if (counts.empty()) counts = {1, 8, 32, 128};
  if (chdir(data.c_str()) != 0) {
    std::fprintf(stderr, "scene: cannot enter %s\n", data.c_str());
    return 1;
  }
  BuildTrigTables();
  InitIdentityTransform();
  const int index = CarModelIndex(code.c_str());
  if (index < 0 || !LoadCarBodyModel(index, "data/veh/" + code + ".vob")) {
    std::fprintf(stderr, "scene: cannot load data/veh/%s.vob\n", code.c_str());
    return 1;
  }
  if (!StartGraphics()) {
    std::fprintf(stderr, "scene: no graphics\n");
    return 1;
  }
  ObjectModel& model = *GetCarBodyModel(code.c_str());
  LoadModelMaterials(model, false, false, 0, kAllPartGroups);
  std::printf("model %s, %dx%d, %d frames per count\n", code.c_str(), g_width, g_height, frames);
  std::printf("%8s %10s %10s %12s %12s %10s\n", "copies", "fps", "ms/frame", "draws/frame", "tris/frame", "pixels");
  Camera camera;
  for (int copies : counts) {
    std::vector<std::unique_ptr<MeshNode>> cars;
    int triangles = 0;
    for (int c = 0; c < copies; ++c) {
      auto root = std::make_unique<MeshNode>();
      root->Init();
      BuildSceneNodes(model, *root, nullptr, 0, 1, 0, nullptr, kFixedOne, kFixedOne, kAllPartGroups);
      root->PruneChildren();
      const float across = float(std::min(copies, 8) - 1) / 2.0f;
      root->local.position = Vec3ToFixed(Vec3{6.0f * (float(c % 8) - across), 8.0f * float(c / 8), 0.0f});
      triangles += root->GetTriangleCount();
      Mix(uint64_t(root->GetPointCount()) << 32 | uint32_t(root->GetTriangleCount()));
      cars.push_back(std::move(root));
    }
    SetUpCamera(&camera, copies);
    const uint32_t drawsBefore = BatchDrawCount();
    const uint32_t start = platform::TimeMs();
    for (int f = 0; f < frames; ++f) {
      g_display.frameBegun = 0;
      g_display.noDraw = 0;
      BeginFrame();
      for (auto& car : cars) car->Draw(1, ViewMatrixFixed);
      EndFrame();
      gl::ReadBackBufferPixel(0, 0);  // waits for the frame, so that the time is the drawing's
      PresentFrame();
    }
    const uint32_t ms = std::max<uint32_t>(1, platform::TimeMs() - start);
    const double perFrame = double(BatchDrawCount() - drawsBefore) / frames;
    // The last frame again, read back whole for the hash.
    g_display.frameBegun = 0;
    BeginFrame();
    for (auto& car : cars) car->Draw(1, ViewMatrixFixed);
    EndFrame();
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    gl::ReadBackBuffer(&pixels, &w, &h);
    int covered = 0;
    for (uint32_t p : pixels) {
      Mix(p & 0xFFFFFF);
      covered += (p & 0xFFFFFF) != 0;
    }
    std::printf("%8d %10.1f %10.2f %12.1f %12d %10d\n", copies, 1000.0 * frames / ms, double(ms) / frames, perFrame,
                triangles, covered);
  }
  std::printf("hash: %016llx\n", static_cast<unsigned long long>(g_hash));
  ShutdownGraphics();
  FreeCarBodyModels();
  return 0;
}
