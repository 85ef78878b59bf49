// The generated track's scenery drawn in a race, offscreen: spectators, marshals, trees and flags show
// in the chase and TV views, the flags move with the wind, and a flag out of view catches up four steps
// at most. Set KVZ_SHOT_DIR to keep the frames as BMP files.
#include <algorithm>
#include <cmath>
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
#include "render/shared_textures.h"
#include "tests/race/session_fixture.h"
#include "tests/render/gfx_test_util.h"
#include "tests/render/view_test_util.h"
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
    if (!test::EnsureGlWindow()) GTEST_SKIP() << "no OpenGL context";
    test::StartTestDevice(kW, kH);
    if (HasFatalFailure()) return;
    graphics_ = true;
    // As the start-up: the shared pictures, then the human system from the program's folder, before
    // the world builds its figures.
    ASSERT_EQ(LoadCommonTextures(), 1);
    ASSERT_TRUE(LoadHumanSystem());
    LoadWorld();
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
    // The session ends while the device is still up (its exit loads pictures again).
    if (g_gameSession) {
      ReturnToSinglePlayer();
      g_gameSession->Step();
    }
    FreeHumanSystem();
    if (graphics_) ShutdownGraphics();
    test::SessionTest::TearDown();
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

// A marshal of the generated track seen from a few metres in front of him: a standing human, head,
// body and legs of his body model in his pose, not a block.
TEST_F(SceneryViewTest, AMarshalStandsAsAHuman) {
  MakeRace(1, 5);
  ASSERT_NE(Start(), nullptr);
  FigureObject* marshal = nullptr;
  for (auto& o : g_trackWorld->objects)
    if (o->GetType() == kObjFigure && o->InConfiguration(g_trackWorld->ConfigurationBit()))
      marshal = static_cast<FigureObject*>(o.get());
  ASSERT_NE(marshal, nullptr);
  ASSERT_GE(marshal->bodyModel, 0) << "the world chose a body for him";
  const auto look = [&](const char* shot) {
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    BeginFrame();
    // From the front: his heading turns his face (+y of his body) towards the camera.
    const float fx = -std::sin(marshal->heading), fy = std::cos(marshal->heading);
    const FixedVec3 at{marshal->x, marshal->y, int32_t(marshal->height * 65536.0f)};
    SetWorldCameraBehind(*g_trackWorld, &camera_, at, -fx, -fy, kW, kH, 1.3f, 3.0f);
    DrawWorld(*g_trackWorld);
    Flush3DBatch();
    Keep(shot);
    return Grab();
  };
  const std::vector<uint32_t> with = look("marshal");
  const uint32_t mask = marshal->configMask;
  marshal->configMask = 0;
  const std::vector<uint32_t> without = look("marshal_gone");
  marshal->configMask = mask;
  // The box round the pixels he covers below the shoulders (an arm may be raised), and the skin of his
  // face where his head stands, 1.6 m above his feet.
  float hx = 0.0f, hy = 0.0f, sx = 0.0f, sy = 0.0f;
  ASSERT_TRUE(test::ToPixel(FixedVec3{marshal->x, marshal->y, int32_t((marshal->height + 1.6f) * 65536.0f)}, &hx, &hy, kW, kH));
  ASSERT_TRUE(test::ToPixel(FixedVec3{marshal->x, marshal->y, int32_t((marshal->height + 1.42f) * 65536.0f)}, &sx, &sy, kW, kH));
  int x0 = kW, x1 = -1, y0 = kH, y1 = -1, covered = 0, below = 0, skin = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t p = with[size_t(y) * kW + x];
      if (p == without[size_t(y) * kW + x]) continue;
      ++covered;
      const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
      if (std::abs(x - int(hx)) <= 4 && std::abs(y - int(hy)) <= 4) skin += r > g && g > b && r - b > 30;
      if (y < int(sy)) continue;
      ++below;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  ASSERT_GT(covered, 200) << "he is drawn";
  EXPECT_GT(skin, 10) << "his face at " << hx << "," << hy;
  EXPECT_GT(y1 - y0, 2 * (x1 - x0)) << "he stands upright, his body and legs taller than wide";
  EXPECT_LT(below, (x1 - x0 + 1) * (y1 - y0 + 1) * 3 / 4) << "a figure of limbs, not a block";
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
