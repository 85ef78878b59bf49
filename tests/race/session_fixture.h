#pragma once
// A program folder with the small generated data set (the Dozezedov and Autocross worlds, the engines, the
// body models and the cars), the world loaded from it, and a race state whose entrants drive DE VEV.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/crc32.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "core/input.h"
#include "devices/response_tables.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/car_models.h"
#include "tests/render/gfx_test_util.h"
#include "tests/temp_folder.h"
#include "ui/screen.h"
#include "vehicle/car.h"
#include "world/ai_driver.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz::test {

// Steers towards the path a few nodes ahead and holds a speed: a driver that keeps to the road.
inline void Drive(Car& car, float kmh) {
  const PathFollower* f = car.pathFollower;
  uint16_t* c = car.controls;
  if (!f || !f->path || f->currentNode < 0) {
    c[kCtlThrottle] = 0;
    c[kCtlBrake] = 65535;
    return;
  }
  const TrackPath& p = *f->path;
  const PathNode& target = p.nodes[(f->currentNode + 5) % p.nodeCount];
  const float dx = float(int64_t(target.position.x) - car.position.x) / 65536.0f;
  const float dy = float(int64_t(target.position.y) - car.position.y) / 65536.0f;
  const float want = DAtan2(dy, dx), facing = DAtan2(car.rotation.m[4], car.rotation.m[1]);
  const float error = std::remainder(want - facing, 2.0f * 3.14159265f);
  const float lock = car.activeSetup ? float(car.activeSetup->maxLock) * 3.14159265f / 180.0f : 0.5f;
  const float s = std::fmax(-1.0f, std::fmin(1.0f, 2.0f * error / lock));
  c[kCtlSteer] = uint16_t(32768 - int(s * 32000.0f));
  const float v = car.speed * 3.6f;
  c[kCtlThrottle] = v < kmh ? 50000 : 0;
  c[kCtlBrake] = v > kmh + 10.0f ? 30000 : 0;
  // The automatic gearbox changes between the forward gears: the driver puts it into first to pull away.
  c[kCtlGearRequest] = car.gear == 1 && c[kCtlThrottle] ? 2 : 255;
}

class SessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildTrigTables();
    BuildResponseTables();
    BuildCrcTable();
    folder_ = MakeGeneratedData("world autocross engine carmodels vehicles");
    ASSERT_FALSE(folder_.empty());
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + folder_).c_str()); }

  // More of the generator's families in the suite's small data set.
  static void AddFamilies(const std::string& families) {
    const std::string cmd =
        std::string(KVZ_BUILD_DIR) + "/kvz-mkdata --small --only " + families + " --out " + folder_ + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // The device on the hidden window at w x h and the world loaded again with it, so that it merges its
  // objects into render meshes as in the program. The caller skips the test without an OpenGL context
  // (false) and shuts the graphics down when *started was set.
  static bool StartDrawnWorld(int w, int h, bool* started) {
    if (!EnsureGlWindow()) return false;
    StartTestDevice(w, h);
    if (::testing::Test::HasFatalFailure()) return true;
    *started = true;
    LoadWorld();
    return true;
  }

  // The camera made current, lit by ambient light only (every body point shows its part colour); the
  // one it replaces goes to *saved.
  static void UseAmbientCamera(Camera* camera, Camera** saved) {
    *saved = CurrentCamera;
    InitCamera(camera, FixedVec3{}, FixedVec3{0, -kFixedOne, 0}, 2.0f, FixedVec3{0, 0, kFixedOne});
    for (int i = 0; i < 3; ++i) camera->ambientBase[i] = camera->ambientTop[i] = 200;
    for (int i = 0; i < 3; ++i) camera->ambientTopInts[i] = 200, camera->sunInts[i] = 0;
    CurrentCamera = camera;
    OrthoScale = 0;
  }

  // One frame of a view mode of the session from its camera, into a frame cleared to black.
  static void DrawSessionFrame(GameSession* s, int mode) {
    g_viewMode = mode;
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    BeginFrame();
    for (int i = 0; g_raceState && i < g_raceState->entrantCount; ++i)
      if (Car* c = g_raceState->entrants[i].car) c->drawnLastFrame = 0;
    s->PlaceCamera(0.0f);
    if (mode == 0 || mode == 3 || mode == 4) {
      s->DrawViews(0, 0, 0, 0);
    } else {
      s->SetExternalViewport();
      s->DrawView(0, 0.0f, 0);
    }
    Flush3DBatch();
  }

  void SetUp() override {
    inFolder_ = std::make_unique<WorkIn>(folder_);
    for (int i = 0; i < kCarModelCount; ++i)
      ASSERT_TRUE(LoadCarBodyModel(i, std::string("data/veh/") + kCarModelCodes[i] + ".vob"));
    // Drawing stays off: the session steps as the dedicated host's window-less form would draw nothing.
    g_interfaceUp = 0;
    // A frame a drawing test began (or marked not drawable) must not keep this test's views undrawn.
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    g_gameMode = kModeNoSession;
    g_netSession = NetSessionState{};
    std::strcpy(g_trackChoice.name, track_);
    g_trackChoice.configuration = 1;
    g_trackChoice.reversed = 0;
    g_trackChoice.lightScheme = 0;
    LoadWorld();
  }

  // The chosen track opened and loaded as the program loads it (with the device up it merges its
  // objects into render meshes).
  static void LoadWorld() {
    FreeTrackWorld();
    ASSERT_EQ(LoadTrackWorld(), 1);
    int r = kLoadWorking;
    for (int calls = 0; r == kLoadWorking && calls < 100000; ++calls) r = g_trackWorld->LoadStep();
    ASSERT_EQ(r, kLoadFinished);
  }

  // The cars' skins and the shared pictures (tyre, shadow, leaves) join the small data set.
  static void AddPictures() {
    if (!folder_.empty()) AddFamilies("skins pictures");
  }

  // One local entrant, its controls the test's (automatic gears and clutch), in a race of the length.
  Car* StartDriven(int lengthCode) {
    RaceState* rs = MakeRace(1, lengthCode);
    rs->entrants[0].driver.playerType = kLocalAi;
    rs->entrants[0].driver.playerFlags = 0x0008 | 0x0200;
    Start();
    Unseat(rs);
    return rs->entrants[0].car;
  }

  void TearDown() override {
    if (g_gameSession) {
      ReturnToSinglePlayer();
      g_gameSession->Step();
    }
    delete g_raceState;
    g_raceState = nullptr;
    // The owner screen dies with the test: a focus left on it (a closed box gives the focus back to
    // its parent) would be walked by the next test's session exit.
    SetFocusScreen(nullptr);
    FreeTrackWorld();
    FreeCarBodyModels();
    g_interfaceUp = 1;
    inFolder_.reset();
  }

  // A race state of n entrants in DE VEV: the first a local human, the others local AI entrants.
  static RaceState* MakeRace(int entrants, int lengthCode) {
    auto* rs = new RaceState();
    rs->raceLengthCode = uint8_t(lengthCode);
    CarChoice choice;
    EXPECT_TRUE(SetCarChoice(choice, "DE VEV"));
    for (int i = 0; i < entrants; ++i) {
      DriverInfo d{};
      std::snprintf(d.name, 24, "Driver %d", i);
      d.playerType = i == 0 ? kLocalHuman : kLocalAi;
      d.fuelStart = 50;
      RaceEntry* e = rs->AddEntrant(d);
      EXPECT_NE(e, nullptr);
      if (e) e->choice = choice;
    }
    g_raceState = rs;
    return rs;
  }

  // The AI entrants lose their drivers: their controls are the test's.
  static void Unseat(RaceState* rs) {
    for (int i = 0; i < rs->entrantCount; ++i) {
      FreeAiDriver(rs->entrants[i].aiDriver);
      rs->entrants[i].aiDriver = nullptr;
    }
  }

  // The session of the race screens; its clock starts here, whatever the loading took.
  GameSession* Start() {
    GameSession* s = GameSession::Create(&owner_, kSessionRace, 0);
    g_sessionStartTime = g_totalTime;
    return s;
  }

  // One frame of the given game time, through the session step.
  static void Frame(int ms) {
    g_frameTime = g_scaledFrameTime = ms;
    g_totalTime += uint32_t(ms);
    g_timeNow += uint32_t(ms);
    g_gameSession->Step();
  }

  Screen owner_;
  const char* track_ = "Dozezedov";  // a fixture of another site sets it in its constructor
  static std::string folder_;
  std::unique_ptr<WorkIn> inFolder_;
};
inline std::string SessionTest::folder_;

}  // namespace kvz::test
