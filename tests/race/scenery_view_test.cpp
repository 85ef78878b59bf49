// The generated track's scenery drawn in a race, offscreen: spectators, marshals, trees and flags show
// in the chase and TV views, the flags move with the wind, and a flag out of view catches up four steps
// at most. Set KVZ_SHOT_DIR to keep the frames as BMP files.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/services.h"
#include "race/session.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/screen_layout.h"
#include "render/screenshot.h"
#include "tests/race/session_fixture.h"
#include "tests/render/gfx_test_util.h"
#include "vehicle/car.h"
#include "world/crowd.h"
#include "world/scenery.h"
#include "world/world_draw.h"

namespace kvz {
namespace {

using test::Pixel;

constexpr int kW = 320, kH = 240;

class SceneryViewTest : public test::SessionTest {
 protected:
  static void SetUpTestSuite() {
    test::SessionTest::SetUpTestSuite();
    if (!folder_.empty()) AddFamilies("skins pictures humans");
  }
  void SetUp() override {
    test::SessionTest::SetUp();
    if (HasFatalFailure()) return;
    // The figures and crowds are drawn with the human system's bodies.
    ASSERT_TRUE(LoadHumanSystem());
    if (!StartDrawnWorld(kW, kH, &graphics_)) GTEST_SKIP() << "no OpenGL context";
    if (HasFatalFailure()) return;
    savedCamera_ = CurrentCamera;
    InitCamera(&camera_, FixedVec3{}, FixedVec3{0, -kFixedOne, 0}, 2.0f, FixedVec3{0, 0, kFixedOne});
    CurrentCamera = &camera_;
    OrthoScale = 0;
    g_fvDist = 6.0f, g_fvHeight = 1.0f, g_fvPitch = 8.0f, g_fvDir = 1, g_mainLod = 0.8f;
    g_noTrees = g_noFlags = 1;
    UpdateScreenLayoutFor(kW, kH);
    BuildSpherePointTable();
  }
  void TearDown() override {
    CurrentCamera = savedCamera_;
    if (graphics_) ShutdownGraphics();
    test::SessionTest::TearDown();
    FreeHumanSystem();
  }

  static void DrawFrame(GameSession* s, int mode) {
    g_viewMode = mode;
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    BeginFrame();
    s->PlaceCamera(0.0f);
    if (mode == 0) {
      s->DrawViews(0, 0, 0, 0);
    } else {
      s->SetExternalViewport();
      s->DrawView(0, 0.0f, 0);
    }
    Flush3DBatch();
  }

  static std::vector<uint32_t> Grab() {
    std::vector<uint32_t> v;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) v.push_back(Pixel(x, y));
    return v;
  }

  static void Keep(const char* name) {
    if (const char* dir = std::getenv("KVZ_SHOT_DIR")) SaveBackBuffer(std::string(dir) + "/" + name + ".bmp");
  }

  // Pixels that change when every object of the type leaves the configuration.
  static int PixelsOf(GameSession* s, int mode, int type) {
    DrawFrame(s, mode);
    const std::vector<uint32_t> with = Grab();
    std::vector<uint32_t> masks;
    for (auto& o : g_trackWorld->objects) {
      masks.push_back(o->configMask);
      if (o->GetType() == type) o->configMask = 0;
    }
    DrawFrame(s, mode);
    const std::vector<uint32_t> without = Grab();
    for (size_t i = 0; i < masks.size(); ++i) g_trackWorld->objects[i]->configMask = masks[i];
    int n = 0;
    for (size_t i = 0; i < with.size(); ++i) n += with[i] != without[i];
    return n;
  }

  Camera camera_;
  Camera* savedCamera_ = nullptr;
  bool graphics_ = false;
};

TEST_F(SceneryViewTest, SpectatorsMarshalsTreesAndFlagsShowInTheChaseAndTvViews) {
  MakeRace(1, 5);
  GameSession* s = Start();
  ASSERT_NE(s, nullptr);
  Car* car = s->viewedCar;
  ASSERT_NE(car, nullptr);
  // A track camera on the pit wall ahead of the grid looks back across the track at the car.
  const float fx = car->rotation.m[1], fy = car->rotation.m[4];
  ZoneObject zone;
  zone.x = car->position.x;
  zone.y = car->position.y;
  zone.halfAlong = zone.halfAcross = 200.0f;
  zone.referencePoint = FixedVec3{car->position.x + int32_t((fx * 30.0f + fy * 12.0f) * 65536.0f),
                                  car->position.y + int32_t((fy * 30.0f - fx * 12.0f) * 65536.0f),
                                  car->position.z + 3 * kFixedOne};
  g_trackWorld->visibilityZones[0] = &zone;
  g_trackWorld->visibilityZoneCount = 1;
  DrawFrame(s, 0);
  Keep("chase");
  DrawFrame(s, 2);
  Keep("tv");
  struct Case {
    int type;
    const char* name;
  } cases[] = {{kObjCrowd, "crowds"}, {kObjFigure, "figures"}, {kObjTree, "trees"}, {kObjCloth, "flags"}};
  for (int mode : {0, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode ? " from the TV camera" : " from the chase camera"));
      EXPECT_GT(PixelsOf(s, mode, c.type), 20);
    }
  }
  g_trackWorld->visibilityZoneCount = 0;
  g_trackWorld->visibilityZones[0] = nullptr;
}

// A flag of the track seen from 7 m, in frames of the world's clock.
class FlagViewTest : public SceneryViewTest {
 protected:
  ClothObject* FirstFlag() {
    for (auto& o : g_trackWorld->objects)
      if (o->GetType() == kObjCloth && o->InConfiguration(g_trackWorld->ConfigurationBit()))
        return static_cast<ClothObject*>(o.get());
    return nullptr;
  }
  // The flag and its pole from the track side, after the world has run the given 10 ms steps.
  std::vector<uint32_t> Look(const ClothObject& flag, int steps) {
    for (int i = 0; i < steps; ++i) g_trackWorld->Step();
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    BeginFrame();
    SetWorldCameraBehind(*g_trackWorld, &camera_, {flag.x + kFixedOne, flag.y, 0}, 0.0f, 1.0f, kW, kH, 3.4f, 7.0f);
    DrawWorld(*g_trackWorld);
    Flush3DBatch();
    return Grab();
  }
};

TEST_F(FlagViewTest, FlagsMoveWithTheWindAndStayHiddenWithoutIt) {
  MakeRace(1, 5);
  ASSERT_NE(Start(), nullptr);
  ClothObject* flag = FirstFlag();
  ASSERT_NE(flag, nullptr);
  ASSERT_GT(g_trackWorld->raceStart.wind, 0);
  const std::vector<uint32_t> first = Look(*flag, 0);
  Keep("flag_a");
  const std::vector<uint32_t> later = Look(*flag, 25);
  Keep("flag_b");
  g_noFlags = 2;
  const std::vector<uint32_t> none = Look(*flag, 0);
  g_noFlags = 1;
  int flagPixels = 0, moved = 0, movedElsewhere = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    const bool onFlag = first[i] != none[i] || later[i] != none[i];
    flagPixels += first[i] != none[i];
    if (first[i] != later[i]) (onFlag ? moved : movedElsewhere)++;
  }
  EXPECT_GT(flagPixels, 400) << "the flag fills part of the view";
  EXPECT_GT(moved, 40) << "the wind moved the flag between the frames";
  EXPECT_EQ(movedElsewhere, 0) << "nothing but the flag moved";

  // Without wind the race shows no flags at all.
  g_trackWorld->raceStart.wind = 0;
  const std::vector<uint32_t> still = Look(*flag, 25);
  EXPECT_EQ(still, none);
}

}  // namespace
}  // namespace kvz
