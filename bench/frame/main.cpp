// bench/frame [--data DIR] [--frames N] [--cars N] [--shadows MODE] [--plain]: a race of 32 cars on the generated
// Dozezedov track (configuration 1) drawn offscreen from the follow view behind the last car of the grid, 640 x 480.
// Each frame runs the session step (one 10 ms physics step of every car), draws the view, presents it and
// waits until GL has drawn it; prints the frames per second, the share of the frame spent in the physics,
// the world drawing and the car drawing, the triangles, draws and GL calls of a frame, and a hash of the
// cars' places and of what was drawn.
// --plain is the yardstick to time it against, whole and side by side: the same set-up and session steps,
// but after 30 frames drawn by the program (with shadows off, so that the camera settles) every frame draws
// the triangles the last of them put on the screen again with a plain program (texture times colour, one
// static buffer).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/crc32.h"
#include "core/config.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "devices/response_tables.h"
#include "display/car_draw.h"
#include "platform/gl_device.h"
#include "platform/window.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/adapters.h"
#include "render/camera.h"
#include "render/car_models.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/screen_layout.h"
#include "ui/screen.h"
#include "vehicle/car.h"
#include "world/world.h"

using namespace kvz;
using Clock = std::chrono::steady_clock;

namespace {

uint64_t g_hash = 1469598103934665603ull;
void Mix(uint64_t v) {
  for (int i = 0; i < 8; ++i) g_hash = (g_hash ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  std::string data = ".";
  int frames = 300, cars = 32, shadows = 2;
  bool plain = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) data = argv[++i];
    else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--cars") == 0 && i + 1 < argc) cars = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--shadows") == 0 && i + 1 < argc) shadows = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--plain") == 0) plain = true, shadows = 0;
  }
  if (cars < 1 || cars > kMaxEntrants || frames < 1) {
    std::fprintf(stderr, "frame: --cars 1..%d, --frames above 0\n", kMaxEntrants);
    return 1;
  }
  if (chdir(data.c_str()) != 0) {
    std::fprintf(stderr, "frame: cannot enter %s\n", data.c_str());
    return 1;
  }
  BuildTrigTables();
  BuildResponseTables();
  BuildCrcTable();
  platform::WindowDesc desc;
  desc.width = 640;
  desc.height = 480;
  desc.hidden = true;
  std::string error;
  if (!platform::CreateMainWindow(desc, &error)) {
    std::fprintf(stderr, "frame: no window: %s\n", error.c_str());
    return 1;
  }
  if (InitDirect3D(0, -1, 0) != 0) return 1;
  g_display.interfaceWidth = 640;
  g_display.interfaceHeight = 480;
  if (InitGraphics() != 1) return 1;
  for (int i = 0; i < kCarModelCount; ++i)
    if (!LoadCarBodyModel(i, std::string("data/veh/") + kCarModelCodes[i] + ".vob")) {
      std::fprintf(stderr, "frame: no body model %s\n", kCarModelCodes[i]);
      return 1;
    }
  g_interfaceUp = 0;  // the session steps; this bench draws the view itself
  g_shadowMode = shadows;  // the program's default is 2
  std::strcpy(g_trackChoice.name, "Dozezedov");
  g_trackChoice.configuration = 1;
  if (LoadTrackWorld() != 1) return 1;
  int r = kLoadWorking;
  for (int calls = 0; r == kLoadWorking && calls < 1000000; ++calls) r = g_trackWorld->LoadStep();
  if (r != kLoadFinished) {
    std::fprintf(stderr, "frame: the world did not load\n");
    return 1;
  }
  auto* rs = new RaceState();
  rs->raceLengthCode = 5;
  CarChoice choice;
  if (!SetCarChoice(choice, "DE VEV")) return 1;
  for (int i = 0; i < cars; ++i) {
    DriverInfo d{};
    std::snprintf(d.name, 24, "Driver %d", i);
    d.playerType = i == 0 ? kLocalHuman : kLocalAi;
    d.fuelStart = 50;
    if (RaceEntry* e = rs->AddEntrant(d)) e->choice = choice;
  }
  g_raceState = rs;
  Screen owner;
  GameSession* s = GameSession::Create(&owner, kSessionRace, 0);
  if (!s || !s->viewedCar) {
    std::fprintf(stderr, "frame: no session\n");
    return 1;
  }
  g_sessionStartTime = g_totalTime;
  Camera camera;
  InitCamera(&camera, FixedVec3{}, FixedVec3{0, -kFixedOne, 0}, 2.0f, FixedVec3{0, 0, kFixedOne});
  for (int i = 0; i < 3; ++i) camera.ambientBase[i] = 120, camera.ambientTop[i] = camera.ambientTopInts[i] = 200;
  CurrentCamera = &camera;
  UpdateScreenLayoutFor(640, 480);
  g_viewMode = 0;
  // From behind the last car on the grid the whole field is in view.
  s->SetViewedCar(rs->entrants[rs->entrantCount - 1].car);

  auto drawView = [&] {
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    BeginFrame();
    for (int i = 0; i < rs->entrantCount; ++i)
      if (Car* c = rs->entrants[i].car) c->drawnLastFrame = 0;
    s->PlaceCamera(0.01f);
    s->DrawViews(0, 0, 0, 0);
    EndFrame();
  };
  int captured = 0;
  if (plain) {
    // The record is taken once the follow camera has settled behind the car.
    for (int f = 0; f < 30; ++f) {
      g_frameTime = g_scaledFrameTime = 10;
      g_totalTime += 10;
      g_timeNow += 10;
      s->Step();
      drawView();
    }
    gl::BeginDrawCapture();
    drawView();
    captured = gl::EndDrawCapture();
    if (captured == 0) {
      std::fprintf(stderr, "frame: nothing was drawn to capture\n");
      return 1;
    }
  }

  double physicsMs = 0.0, drawMs = 0.0;
  g_viewDrawTimes = ViewDrawTimes{};
  long drawn = 0;
  const gl::DeviceCounters before = gl::GetDeviceCounters();
  const Clock::time_point start = Clock::now();
  for (int f = 0; f < frames; ++f) {
    const Clock::time_point t0 = Clock::now();
    g_frameTime = g_scaledFrameTime = 10;
    g_totalTime += 10;
    g_timeNow += 10;
    s->Step();
    const Clock::time_point t1 = Clock::now();
    if (plain) {
      gl::SetViewport(0, 0, 640, 480, 0.0f, 1.0f);
      gl::Clear(gl::kClearTarget | gl::kClearZBuffer, 0, 1.0f, 0);
      gl::DrawCapturedPlainly();
    } else {
      drawView();
    }
    gl::Present();
    gl::Finish();
    const Clock::time_point t2 = Clock::now();
    physicsMs += Ms(t1 - t0);
    drawMs += Ms(t2 - t1);
    for (int i = 0; i < rs->entrantCount; ++i)
      if (Car* c = rs->entrants[i].car) drawn += c->drawnLastFrame;
  }
  const double totalMs = Ms(Clock::now() - start);
  const gl::DeviceCounters after = gl::GetDeviceCounters();
  const double worldMs = g_viewDrawTimes.worldMs, carMs = g_viewDrawTimes.carMs;
  for (int i = 0; i < rs->entrantCount; ++i)
    if (const Car* c = rs->entrants[i].car) {
      Mix(uint64_t(uint32_t(c->position.x)) << 32 | uint32_t(c->position.y));
      Mix(uint32_t(c->position.z));
    }
  Mix(uint64_t(drawn));
  if (plain) Mix(uint64_t(captured));
  std::printf("frame: %d cars on %s, follow view, %d frames of 640x480%s\n", rs->entrantCount, g_trackWorld->siteName,
              frames, plain ? ", drawn plainly from a record of one" : "");
  std::printf("  %.1f frames per second (%.2f ms a frame)\n", 1000.0 * frames / totalMs, totalMs / frames);
  std::printf("  physics %.1f%%, world drawing %.1f%%, car drawing %.1f%%, rest of the frame (finishing) %.1f%%\n",
              100.0 * physicsMs / totalMs, 100.0 * worldMs / totalMs, 100.0 * carMs / totalMs,
              100.0 * (totalMs - physicsMs - worldMs - carMs) / totalMs);
  std::printf("  cars drawn a frame %.1f, shadow mode %d\n", double(drawn) / frames, shadows);
  std::printf("  a frame: %.0f triangles in %.1f draws, %.0f GL calls; %d programs linked\n",
              double(after.primitives - before.primitives) / frames, double(after.draws - before.draws) / frames,
              double(after.glCalls - before.glCalls) / frames, gl::CountPrograms());
  std::printf("hash: %016llx\n", static_cast<unsigned long long>(g_hash));
  ReturnToSinglePlayer();
  s->Step();
  delete g_raceState;
  g_raceState = nullptr;
  FreeTrackWorld();
  FreeCarBodyModels();
  ShutdownGraphics();
  return 0;
}
