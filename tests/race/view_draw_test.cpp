// The views of a race drawn offscreen on the generated track: each view mode shows the viewed car from
// its own place, the cockpit view does not show the car's outside, the mirror never shows the car it
// hangs in; the view modes cycle; the shadow casters are the nearest cars.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/program.h"
#include "core/services.h"
#include "display/car_draw.h"
#include "display/car_shadow.h"
#include "display/car_wheels.h"
#include "race/custom_view.h"
#include "race/session.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/screen_layout.h"
#include "render/shadow.h"
#include "render/number_plates.h"
#include "render/vertex_shader.h"
#include "world/light_scheme.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/material.h"
#include "render/shared_textures.h"
#include "render/texture.h"
#include "render/projector.h"
#include "tests/race/session_fixture.h"
#include "tests/render/gfx_test_util.h"
#include "vehicle/car.h"
#include "vehicle/car_draw_lists.h"
#include "vehicle/remote_car.h"
#include "vehicle/repair.h"
#include "world/scenery.h"
#include "world/world_draw.h"

namespace kvz {
namespace {

using test::Pixel;
using test::SessionTest;
using ViewTest = SessionTest;

constexpr int kViewW = 320, kViewH = 240;

class ViewDrawTest : public test::SessionTest {
 protected:
  // The cars' skins and the shared pictures (tyre, shadow) join the small data set.
  static void SetUpTestSuite() {
    test::SessionTest::SetUpTestSuite();
    AddPictures();
  }
  void SetUp() override {
    test::SessionTest::SetUp();
    if (HasFatalFailure()) return;
    if (!StartDrawnWorld(kViewW, kViewH, &graphics_)) GTEST_SKIP() << "no OpenGL context";
    if (HasFatalFailure()) return;
    ASSERT_NE(WorldRenderMesh(*g_trackWorld, 0), nullptr);
    UseAmbientCamera(&camera_, &savedCamera_);
    g_shadowMode = 0;
    g_fvDist = 6.0f, g_fvHeight = 0.5f, g_fvPitch = 12.0f, g_fvDir = 1, g_mainLod = 0.8f;
    UpdateScreenLayoutFor(kViewW, kViewH);
  }
  void TearDown() override {
    CurrentCamera = savedCamera_;
    if (graphics_) ShutdownGraphics();
    test::SessionTest::TearDown();
  }

  // One view of the session from its camera into a frame cleared to black.
  static void DrawFrame(GameSession* s, int mode) { DrawSessionFrame(s, mode); }

  // One frame of the session as the program draws it, with the interface up; the display shows nothing.
  static void ProgramFrame() {
    g_interfaceUp = 1;
    const int level = g_interfaceLevel;
    g_interfaceLevel = 2;
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    Frame(10);
    EndDeviceScene();
    g_interfaceLevel = level;
    g_interfaceUp = 0;
  }

  // The camera the given metres east of the car, looking west at it.
  void LookFromEastOf(const Car& car, int metres) {
    camera_.position = car.position;
    camera_.position.x += metres * kFixedOne;
    camera_.backAxis = FixedVec3{kFixedOne, 0, 0};
    BuildViewMatrix();
    SetCameraViewport(0, 0, kViewW, kViewH, 0.0f, 0.0f, 2.0f, 1.0f);
  }

  // The car the given metres straight behind the other, facing the same way.
  static void PutBehind(Car& car, const Car& ahead, float metres) {
    car.rotation = ahead.rotation;
    car.position = ahead.position;
    car.position.x -= int32_t(ahead.rotation.m[1] * metres * 65536.0f);
    car.position.y -= int32_t(ahead.rotation.m[4] * metres * 65536.0f);
  }

  // A race of n cars whose session has shown its first frames, paused: the cars stand still.
  void StartPaused(int cars) {
    MakeRace(cars, 5);
    session_ = Start();
    // The shared pictures as the program's start loads them; the cars take up the mirror's.
    if (!g_shared.mirror) {
      LoadCommonTextures();
      for (int i = 0; i < g_raceState->entrantCount; ++i)
        if (Car* car = g_raceState->entrants[i].car) {
          RebuildCarModel(*car);
          ClearDrawLists(*car);
          RefreshCarGraphics(*car);
        }
    }
    for (int i = 0; i < 60; ++i) Frame(10);
    session_->TogglePause();
  }

  // A race of one car on the generated track, viewed.
  void StartAlone() {
    MakeRace(1, 0);
    session_ = Start();
    car_ = session_ ? session_->viewedCar : nullptr;
  }

  // The frame of a view after the world's first frame bound its pictures.
  static std::vector<uint32_t> SettledFrame(GameSession* s, int mode) {
    DrawFrame(s, mode);
    DrawFrame(s, mode);
    return Grab();
  }

  static int CountChanged(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
  }

  // Every pixel of the frame's upper half.
  static std::vector<uint32_t> UpperHalf() {
    std::vector<uint32_t> v;
    for (int y = 0; y < kViewH / 2; ++y)
      for (int x = 0; x < kViewW; ++x) v.push_back(Pixel(x, y));
    return v;
  }

  // Every fourth pixel of the frame.
  static std::vector<uint32_t> Grab() {
    std::vector<uint32_t> v;
    for (int y = 0; y < kViewH; y += 2)
      for (int x = 0; x < kViewW; x += 2) v.push_back(Pixel(x, y));
    return v;
  }

  // A pixel of the painted body: far from grey, as the tyres, the track and the white hull are.
  static bool Painted(uint32_t p) {
    const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
    return std::max({r, g, b}) - std::min({r, g, b}) > 60;
  }

  // The track is drawn behind the cars: a car's pixels are those that change when it is hidden.
  static int CarPixels(GameSession* s, int mode, Car& car, uint32_t* hiddenAt = nullptr, int x = 0, int y = 0,
                       int* painted = nullptr) {
    const uint8_t shown = car.drawByte;
    car.drawByte = 0;
    DrawFrame(s, mode);
    const std::vector<uint32_t> without = Grab();
    if (hiddenAt) *hiddenAt = Pixel(x, y);
    car.drawByte = shown;
    DrawFrame(s, mode);
    const std::vector<uint32_t> with = Grab();
    int n = 0;
    if (painted) *painted = 0;
    for (size_t i = 0; i < with.size(); ++i) {
      n += with[i] != without[i];
      if (painted && with[i] != without[i] && Painted(with[i])) ++*painted;
    }
    return n;
  }

  // The screen pixel of a point at height z above the car, or false when it is out of view.
  static bool CarPixel(const Car& car, float z, int* px, int* py) {
    FixedVec3 p = car.position;
    p.z += int32_t(z * 65536.0f);
    FixedVec3 c;
    FixedTransform::ToWorld(ViewMatrixFixed, p, c);
    if (c.z <= 0) return false;
    const float x = float(c.x) / float(c.z) / CurrentCamera->halfScale,
                y = float(c.y) / float(c.z) / CurrentCamera->halfScale * float(kViewW) / float(kViewH);
    *px = int((x + 1.0f) * 0.5f * kViewW);
    *py = int((1.0f - y) * 0.5f * kViewH);
    return *px >= 0 && *px < kViewW && *py >= 0 && *py < kViewH;
  }

  Camera camera_;
  Camera* savedCamera_ = nullptr;
  GameSession* session_ = nullptr;
  Car* car_ = nullptr;
  bool graphics_ = false;
};

TEST_F(ViewDrawTest, EachOutsideViewShowsTheViewedCarAndTheCockpitViewDoesNotShowItsOutside) {
  MakeRace(1, 0);
  GameSession* s = Start();
  Car* car = s->viewedCar;
  ASSERT_NE(car, nullptr);
  // A track camera 25 m to the side and 6 m up watches the start, from the track side of the pit box:
  // behind the box stand the garages.
  ZoneObject zone;
  zone.x = car->position.x;
  zone.y = car->position.y;
  zone.halfAlong = zone.halfAcross = 100.0f;
  zone.referencePoint = FixedVec3{car->position.x - 25 * kFixedOne, car->position.y, car->position.z + 6 * kFixedOne};
  g_trackWorld->visibilityZones[0] = &zone;
  g_trackWorld->visibilityZoneCount = 1;

  struct Case {
    int mode;
    const char* name;
    int minimumLit;  // pixels (of every fourth) the car covers at least
  };
  const Case cases[] = {{0, "follow", 400}, {1, "heli", 5}, {2, "TV camera", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawFrame(s, c.mode);
    int x = 0, y = 0;
    ASSERT_TRUE(CarPixel(*car, 0.5f, &x, &y));
    uint32_t hidden = 0;
    const int lit = CarPixels(s, c.mode, *car, &hidden, x, y);
    EXPECT_EQ(car->drawnLastFrame, 1);
    EXPECT_NE(Pixel(x, y), hidden) << "the car at " << x << "," << y;
    EXPECT_GE(lit, c.minimumLit);
    EXPECT_LT(lit, kViewW * kViewH / 8) << "the car, not the whole frame";
  }
  // The body shows its skin's colours, not the white hull under it, and stands on four wheels.
  int painted = 0;
  const int outside = CarPixels(s, 0, *car, nullptr, 0, 0, &painted);
  EXPECT_EQ(g_lastCarDraw.wheels, 4);
  EXPECT_GT(painted, outside / 2);
  // Follow view: the camera stands behind the car at the follow distance, raised by its pitch.
  DrawFrame(s, 0);
  const FixedVec3 d{camera_.position.x - car->position.x, camera_.position.y - car->position.y, 0};
  EXPECT_NEAR(std::hypot(d.x / 65536.0, d.y / 65536.0), g_fvDist, 0.2);
  const float fx = car->rotation.m[1], fy = car->rotation.m[4];
  EXPECT_LT(d.x / 65536.0 * fx + d.y / 65536.0 * fy, 0.0) << "behind, not ahead";

  // From the driver's seat the body is seen from inside: its outside faces are turned away; the front
  // wheels may show.
  int paintedInside = 0;
  CarPixels(s, 3, *car, nullptr, 0, 0, &paintedInside);
  EXPECT_LT(paintedInside, painted / 8);
  g_trackWorld->visibilityZoneCount = 0;
  g_trackWorld->visibilityZones[0] = nullptr;
}

TEST_F(ViewDrawTest, TheMirrorNeverShowsTheCarItHangsIn) {
  MakeRace(2, 5);
  GameSession* s = Start();
  Car* own = s->viewedCar;
  Car* other = g_raceState->entrants[1].car;
  ASSERT_NE(own, nullptr);
  ASSERT_NE(other, nullptr);
  PutBehind(*other, *own, 8.0f);
  g_viewMode = 3;
  for (int i = 0; i < 2; ++i) g_raceState->entrants[i].car->drawnLastFrame = 0;
  g_display.frameBegun = 0;
  g_display.noDraw = 0;
  BeginFrame();
  s->PlaceInCarCamera(0, 1, 0.0f);
  s->ApplyCamera();
  SetCameraViewport(0, 0, kViewW, kViewH, 0.0f, 0.0f, 2.0f, 1.0f);
  s->DrawView(1, 0.0f, 0);
  Flush3DBatch();
  EXPECT_EQ(own->drawnLastFrame, 0);
  EXPECT_EQ(other->drawnLastFrame, 1) << "the car behind is in the mirror";
  int x = 0, y = 0;
  ASSERT_TRUE(CarPixel(*other, 0.5f, &x, &y));
  EXPECT_NE(Pixel(x, y), 0u);
}

TEST_F(ViewDrawTest, TheMirrorShowsTheShadowOfTheCarBehindAndKeepsItsTarget) {
  MakeRace(2, 5);
  GameSession* s = Start();
  Car* own = s->viewedCar;
  Car* other = g_raceState->entrants[1].car;
  ASSERT_NE(own, nullptr);
  ASSERT_NE(other, nullptr);
  if (!g_shared.mirror) LoadCommonTextures();
  ASSERT_TRUE(g_shared.mirror && g_shared.mirror->texture);
  Texture* mirror = g_shared.mirror->texture;
  PutBehind(*other, *own, 8.0f);
  g_viewMode = 3;
  // The mirror's picture (green channel of every pixel) with the shadows off or on.
  auto mirrorPicture = [&](int shadowMode) {
    g_shadowMode = shadowMode;
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    BeginFrame();
    s->PlaceInCarCamera(0, 1, 0.0f);
    s->ApplyCamera();
    EXPECT_TRUE(BeginRenderToTexture(mirror, true));
    ClearScreen(0xFF000000u, 3);
    SetCameraViewport(0, 0, mirror->width, mirror->height, 0.0f, 0.0f, 2.0f, 1.0f);
    s->DrawView(1, 0.0f, 0);
    Flush3DBatch();
    EXPECT_EQ(g_engine.target, mirror->image) << "still drawing into the mirror";
    EndRenderToTexture();
    std::vector<uint8_t> px;
    EXPECT_TRUE(gl::ReadTextureLevel(mirror->image, 0, &px));
    std::vector<int> green;
    for (size_t i = 1; i < px.size(); i += 4) green.push_back(px[i]);
    g_shadowMode = 0;
    return green;
  };
  mirrorPicture(0);  // the world's first frame binds its pictures
  const std::vector<int> off = mirrorPicture(0);
  const std::vector<int> on = mirrorPicture(1);
  EXPECT_GE(g_activeProjectorCount, 1);
  ASSERT_EQ(off.size(), on.size());
  int dark = 0;
  for (size_t i = 0; i < on.size(); ++i) dark += off[i] - on[i] > 40;
  EXPECT_GT(dark, 100) << "the car behind darkens the track in the mirror";
}

TEST_F(ViewDrawTest, DetailLevelFollowsTheDistanceAndTheCockpitAlwaysDrawsTheFinest) {
  StartAlone();
  ASSERT_NE(car_, nullptr);
  Car* car = car_;
  ASSERT_EQ(car->model->lodCount, 3);  // thresholds 60, 200 and 1000 m
  g_lodFactor = 1.0f;
  auto lookFrom = [&](int metres) { LookFromEastOf(*car, metres); };
  struct Case {
    int metres, type;
    int drawn, level;
    uint8_t skinBefore, skinAfter;
  };
  const Case cases[] = {
      {30, 3, 1, 0, 0, 4},   {60, 3, 1, 0, 0, 4},     // a threshold equal to the distance does not count
      {61, 3, 1, 1, 0, 2},   {300, 3, 1, 2, 0, 1},    {300, 3, 1, 2, 2, 2},  // detail only rises
      {1000, 3, 1, 2, 0, 1}, {1001, 3, 0, 3, 0, 1},   // beyond the last threshold: not drawn
      {1001, 2, 1, 0, 0, 4}, {1001, 4, 1, 0, 1, 4},   // the driver's own views: finest level, full skin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.metres << " m, type " << c.type);
    lookFrom(c.metres);
    car->skinDetail = c.skinBefore;
    int32_t distance = -1;
    EXPECT_EQ(DrawCar(*car, c.type, &distance, nullptr, 0), c.drawn);
    if (c.drawn) {
      EXPECT_EQ(g_lastCarDraw.level, c.level);
    }
    EXPECT_EQ(car->skinDetail, c.skinAfter);
    if (c.type == 3) {
      EXPECT_EQ(distance, c.metres * kFixedOne) << "the distance is told even when not drawn";
    }
  }
  // A hidden car draws nothing, even as the viewed car, and takes the dashboard overlay away.
  lookFrom(10);
  car->drawByte = 0;
  g_dashOverlay = 1;
  EXPECT_EQ(DrawCar(*car, 2, nullptr, nullptr, 0), 0);
  EXPECT_EQ(g_dashOverlay, 0);
  car->drawByte = 1;
  g_lodFactor = 0.0f;
}

TEST_F(ViewDrawTest, ARemoteCarDrawnInDetailIsSimulatedFromItsNextRecord) {
  StartPaused(2);
  RaceState* rs = g_raceState;
  Car* viewed = rs->entrants[0].car;
  Car* remote = rs->entrants[1].car;
  ASSERT_NE(remote, nullptr);
  ASSERT_EQ(session_->viewedCar, viewed);
  SetRemoteControl(*remote);
  // With the speed-up option a low-detail remote car far from every local car is simulated only once it
  // has been drawn in detail.
  g_netSession.multiplayer = 1;
  g_mpSpeedupOpt = 1;
  const float drawDist = g_mpDrawDist;
  g_mpDrawDist = 160.0f;
  g_viewMode = 0;
  PutBehind(*remote, *viewed, 200.0f);
  remote->remote.lastResetStep = remote->raceClock - 200;
  auto record = [&] {
    uint8_t rec[kPositionRecordBytes];
    FillControlRecord(*remote, rec);
    EXPECT_EQ(ApplyControlRecord(*remote, rec, kPositionRecordBytes, remote->raceClock), 1);
    EXPECT_EQ(remote->singleStep, 1);
    return remote->solid;
  };
  auto drawFrom = [&](int metres) {
    LookFromEastOf(*remote, metres);
    DrawCar(*remote, kDrawOutside, nullptr, nullptr, 0);
  };
  EXPECT_EQ(record(), 0);
  drawFrom(20);
  EXPECT_EQ(record(), 1) << "drawn in detail";
  EXPECT_EQ(record(), 0) << "the mark is spent by the record that read it";
  drawFrom(500);
  EXPECT_EQ(record(), 0) << "drawn beyond the multiplayer draw distance";
  g_mpSpeedupOpt = 0;
  g_mpDrawDist = drawDist;
  g_netSession.multiplayer = 0;
}

TEST_F(ViewDrawTest, FrontWheelsSteerAndTurnInTheCockpitView) {
  StartAlone();
  ASSERT_NE(car_, nullptr);
  GameSession* s = session_;
  Car* car = car_;
  const std::vector<uint32_t> straight = SettledFrame(s, 3);
  EXPECT_GE(g_lastWheelDraw.wheels, 2) << "the front wheels are in view";
  EXPECT_GT(g_lastWheelDraw.segments, 8) << "near wheels are round";
  DrawFrame(s, 3);
  EXPECT_EQ(CountChanged(straight, Grab()), 0) << "nothing moved, nothing changes";
  for (Wheel& w : car->wheels)
    if (w.axle == 1) w.steerAngle = 0.4f;
  DrawFrame(s, 3);
  EXPECT_GT(CountChanged(straight, Grab()), 100) << "steered";
  for (Wheel& w : car->wheels) {
    w.steerAngle = 0.0f;
    w.rotationAngle += 0.3f;  // between two spokes of five
  }
  DrawFrame(s, 3);
  EXPECT_GT(CountChanged(straight, Grab()), 20) << "turned";
}

TEST_F(ViewDrawTest, TheCustomViewShowsTheCarFromWhereItsOffsetsPutTheEye) {
  MakeRace(1, 0);
  GameSession* s = Start();
  Car* car = s->viewedCar;
  ASSERT_NE(car, nullptr);
  s->SetViewMode(4);
  ASSERT_TRUE(HasCustomViewCar());
  g_customView.type = 2;
  g_customView.accelerationShift = 0;
  DrawFrame(s, 4);  // the world's first frame binds its pictures
  // From the middle of the cabin the body is seen from inside; from 3 m behind and up, from outside.
  int inside = 0, behind = 0;
  CarPixels(s, 4, *car, nullptr, 0, 0, &inside);
  EXPECT_EQ(s->insideCabin, 1);
  g_customView.customOffset[1] = -3.0f;
  g_customView.customOffset[2] = 0.6f;
  CarPixels(s, 4, *car, nullptr, 0, 0, &behind);
  EXPECT_EQ(s->insideCabin, 0);
  EXPECT_GT(behind, 400);
  EXPECT_LT(inside, behind / 8);
  // Moved to the side, the car moves across the picture the other way.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(CarPixel(*car, 0.5f, &x0, &y0));
  g_customView.customOffset[0] = 1.0f;
  DrawFrame(s, 4);
  ASSERT_TRUE(CarPixel(*car, 0.5f, &x1, &y1));
  EXPECT_LT(x1, x0 - 20);
  g_customView = CustomView{};
}

TEST_F(ViewDrawTest, TheCarCastsAShadowOnlyWithASurfaceUnderIt) {
  StartAlone();
  ASSERT_NE(car_, nullptr);
  GameSession* s = session_;
  Car* car = car_;
  g_shadowMode = 2;
  DrawFrame(s, 0);
  EXPECT_EQ(CarShadowFlags(*car) & 1, 1) << "a sun shadow";
  EXPECT_EQ(g_shadowFailure, 0);
  ASSERT_EQ(g_activeProjectorCount, 1);
  const ProjectorRecord& r = g_projectors[0];
  ASSERT_EQ(r.itemCount, 1);
  EXPECT_EQ(r.itemMeshes[0], car->drawLists[kListShadow]);
  EXPECT_NE(r.textureInUse, nullptr) << "the shadow was rendered";
  EXPECT_GT(r.lightZ, float(car->position.z) / 65536.0f + 50.0f) << "the sun light stands far up";
  // More than its own height above the track nothing is found under the car.
  for (int metres : {2, 200}) {
    car->position.z += metres * kFixedOne;
    DrawFrame(s, 0);
    EXPECT_EQ(CarShadowFlags(*car), 0) << metres << " m up";
    EXPECT_EQ(g_activeProjectorCount, 0);
    car->position.z -= metres * kFixedOne;
  }
  g_shadowMode = 0;
}

TEST_F(ViewDrawTest, TheSunShadowDarkensTheTrackBesideTheCar) {
  StartAlone();
  ASSERT_NE(car_, nullptr);
  GameSession* s = session_;
  const std::vector<uint32_t> off = SettledFrame(s, 0);
  g_shadowMode = 2;
  DrawFrame(s, 0);
  const std::vector<uint32_t> on = Grab();
  g_shadowMode = 0;
  int dark = 0, maxRise = 0;
  for (size_t i = 0; i < on.size(); ++i) {
    const int a = int(off[i] >> 8 & 255), b = int(on[i] >> 8 & 255);
    if (a - b > 40) {
      ++dark;
      EXPECT_FALSE(Painted(off[i])) << "the shadow falls on the grey track, not on the car";
    }
    maxRise = std::max(maxRise, b - a);
  }
  EXPECT_GT(dark, 50) << "a patch of track clearly darker";
  EXPECT_LE(maxRise, 1) << "a shadow never lightens (the lit pass may round one step the other way)";
}

TEST_F(ViewDrawTest, SeeThroughPartsAreDrawnInTheTransparentPass) {
  StartAlone();
  ASSERT_NE(car_, nullptr);
  GameSession* s = session_;
  Car* car = car_;
  DrawFrame(s, 0);
  // The generated cars have no glass: make the whole body see-through (and the solid part an empty
  // shape) so that every body pixel comes from the transparent pass.
  RenderMesh* body = car->drawLists[kListSolid];
  RenderMesh* glass = car->drawLists[kListAlpha];
  ASSERT_NE(body, nullptr);
  car->drawLists[kListSolid] = car->drawLists[kListShadow];
  car->drawLists[kListAlpha] = body;
  int painted = 0;
  const int lit = CarPixels(s, 0, *car, nullptr, 0, 0, &painted);
  EXPECT_GT(painted, 100) << "the body seen through the transparent pass (" << lit << " car pixels)";
  EXPECT_FALSE(CarWantsTransparentPass(*car)) << "the pass was taken in the frame";
  car->drawLists[kListSolid] = body;
  car->drawLists[kListAlpha] = glass;
}

TEST_F(ViewDrawTest, HazeFadesTheTrackTowardTheFogColourAndEndsWithTheView) {
  StartAlone();
  ASSERT_NE(car_, nullptr);
  GameSession* s = session_;
  const LightScheme& scheme = g_trackWorld->lightSchemes[g_trackWorld->lightScheme];
  const int fog[3] = {scheme.fogColour[0], scheme.fogColour[1], scheme.fogColour[2]};
  auto frame = [&](int haze) {
    g_engine.fog = haze;
    ReleaseVertexShaders();  // the shaders carry the fog or not
    return SettledFrame(s, 1);
  };
  const std::vector<uint32_t> clear = frame(0);
  const std::vector<uint32_t> hazy = frame(1);
  EXPECT_EQ(g_fog.allowed, 0) << "the fog is the view's only";
  frame(0);
  int changed = 0;
  for (size_t i = 0; i < clear.size(); ++i) {
    if (clear[i] == hazy[i]) continue;
    ++changed;
    for (int c = 0; c < 3; ++c) {
      const int a = int(clear[i] >> (16 - 8 * c) & 255), b = int(hazy[i] >> (16 - 8 * c) & 255);
      EXPECT_LE(std::abs(b - fog[c]), std::abs(a - fog[c]) + 1) << "pixel " << i << " channel " << c;
    }
  }
  EXPECT_GT(changed, int(clear.size()) / 4) << "the distant track is hazed";
}

TEST_F(ViewDrawTest, ANewNumberPlateIsPaintedByTheNextView) {
  StartAlone();
  ASSERT_NE(car_, nullptr);
  const int slot = GetNumberPlate("KVZ 21  ");
  ASSERT_EQ(FindNumberPlate("KVZ 21  "), slot);
  PlatePage& page = g_platePages[slot / kPlatesPerPage];
  EXPECT_EQ(page.redraw, 1);
  DrawFrame(session_, 0);
  EXPECT_EQ(page.redraw, 0);
  ReleaseNumberPlate(slot);
}

// From the pole the driver sees the gantry over the line: its reds come on one by one, then they go
// out and the green shows.
TEST_F(ViewDrawTest, TheGantryOverTheLineLightsItsRedsOneByOneThenTheGreen) {
  struct DisplayOn {
    int saved = g_displayFlag;
    DisplayOn() { g_displayFlag = 1; }
    ~DisplayOn() { g_displayFlag = saved; }
  } displayOn;
  MakeRace(1, 5);
  session_ = Start();
  ASSERT_NE(session_->viewedCar, nullptr);
  ASSERT_EQ(g_trackWorld->startLightObjectCount, 1);
  // Lit lamp pixels of the cockpit view over the horizon (below it lie the red kerbs and the grass):
  // lit red, lit green.
  auto lit = [&](int* red, int* green) {
    DrawFrame(session_, 3);
    *red = *green = 0;
    for (int y = 0; y < kViewH * 3 / 8; ++y)
      for (int x = 0; x < kViewW; ++x) {
        const uint32_t p = Pixel(x, y);
        const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
        // An unlit lamp is about 135 bright in this light.
        *red += r > 165 && g < 60 && b < 60;
        *green += g > 165 && r < 60 && b < 60;
      }
  };
  int red[5] = {}, green[5] = {};
  lit(&red[0], &green[0]);
  for (int state = 0, frames = 0; state < 4 && frames < 2000; ++frames) {
    Frame(10);
    if (g_trackWorld->startLightState == state) continue;
    state = g_trackWorld->startLightState;
    lit(&red[state], &green[state]);
  }
  ASSERT_EQ(g_trackWorld->startLightState, 4);
  EXPECT_EQ(red[0], 0) << "no lamp lit while waiting";
  EXPECT_EQ(green[0], 0);
  for (int state = 1; state <= 3; ++state) {
    EXPECT_GT(red[state], red[state - 1] + 20) << "red " << state << " comes on";
    EXPECT_EQ(green[state], 0);
  }
  EXPECT_EQ(red[4], 0) << "the reds go out with the start";
  EXPECT_GT(green[4], 20) << "the green shows";
}

// The inside mirror of the cockpit view shows the car behind; switched off it shows nothing.
TEST_F(ViewDrawTest, TheCockpitMirrorShowsTheCarBehind) {
  StartPaused(2);
  Car* own = session_->viewedCar;
  Car* other = g_raceState->entrants[1].car;
  ASSERT_NE(own, nullptr);
  ASSERT_NE(other, own);
  PutBehind(*other, *own, 8.0f);
  session_->SetViewMode(3);
  const int savedMirror = g_mirrorInternal;
  auto behindShown = [&](int mirror) {
    g_mirrorInternal = mirror;
    ProgramFrame();  // the world's first frame binds its pictures
    ProgramFrame();
    const std::vector<uint32_t> with = UpperHalf();
    other->drawByte = 0;
    ProgramFrame();
    const std::vector<uint32_t> without = UpperHalf();
    other->drawByte = 1;
    return CountChanged(with, without);
  };
  EXPECT_GT(behindShown(1), 80) << "the real mirror";
  EXPECT_EQ(behindShown(0), 0) << "no mirror";
  g_mirrorInternal = savedMirror;
}

// With the wide-screen effect a single screen's view leaves an eighth of its height black at the top
// and at the bottom.
TEST_F(ViewDrawTest, TheWideScreenEffectLeavesAnEighthOfTheHeightBlackAboveAndBelow) {
  StartPaused(1);
  session_->SetViewMode(3);
  const int savedFlags = g_screenFlags;
  auto blackRows = [&](int flags, int* top, int* bottom) {
    g_screenFlags = flags;
    ProgramFrame();
    *top = *bottom = 0;
    while (*top < kViewH && Pixel(kViewW / 2, *top) == 0) ++*top;
    while (*bottom < kViewH && Pixel(kViewW / 2, kViewH - 1 - *bottom) == 0) ++*bottom;
  };
  int top = 0, bottom = 0;
  blackRows(savedFlags & ~4, &top, &bottom);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 0);
  blackRows(savedFlags | 4, &top, &bottom);
  EXPECT_EQ(top, kViewH / 8);
  EXPECT_EQ(bottom, kViewH / 8);
  g_screenFlags = savedFlags;
}

// Key 4 shows the racing line of the viewed car's knowledge on the road ahead, in its colours (yellow
// through green and red); without the car's knowledge file it says so and the display goes off.
TEST_F(ViewDrawTest, KeyFourShowsTheRacingLineOfTheViewedCar) {
  ASSERT_TRUE(test::CopyGeneratedData("--small --only world engine carmodels vehicles knowledge", folder_));
  MakeRace(1, 5);
  GameSession* s = Start();
  ASSERT_NE(s, nullptr);
  g_racingLineShown = 0;
  const std::vector<uint32_t> without = SettledFrame(s, 0);
  s->HandleKey('4');
  ASSERT_EQ(g_racingLineShown, 1);
  const std::vector<uint32_t> with = SettledFrame(s, 0);
  ASSERT_EQ(g_racingLineShown, 1) << "the knowledge was found";
  int line = 0, tinted = 0;
  for (size_t i = 0; i < with.size(); ++i) {
    if (with[i] == without[i]) continue;
    ++line;
    const int r = int(with[i] >> 16 & 255) - int(without[i] >> 16 & 255);
    const int g = int(with[i] >> 8 & 255) - int(without[i] >> 8 & 255);
    const int b = int(with[i] & 255) - int(without[i] & 255);
    // Yellow, green or red laid over the road: blue falls against red or green.
    if (std::max(r, g) > b + 10) ++tinted;
  }
  EXPECT_GT(line, 15) << "a strip along the road (every fourth pixel counted)";
  EXPECT_GT(tinted, line * 3 / 4);
  s->HandleKey('4');
  EXPECT_EQ(g_racingLineShown, 0);
  EXPECT_EQ(CountChanged(SettledFrame(s, 0), without), 0) << "and gone again";

  // Without the car's knowledge: the display goes off.
  std::remove((folder_ + "/data/knw/DO1_VEC.knw").c_str());
  s->racingLineCar[0] = 0;
  s->HandleKey('4');
  SettledFrame(s, 0);
  EXPECT_EQ(g_racingLineShown, 0);
}

TEST(CarShadow, NearShadowStrengthGrowsWithHeightUntilItStops) {
  struct Case {
    float e;
    bool overcast;
    float want;
  };
  // A car 1.2 m tall: full strength up to 0.2 m, none from 0.4 m.
  const Case cases[] = {{0.0f, false, 0.6f}, {0.0f, true, 0.4f},  {0.1f, false, 0.6f},
                        {0.3f, false, 0.8f}, {0.39f, true, 0.97f}, {0.4f, false, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(NearShadowStrength(c.e, 1.2f, c.overcast), c.want, 0.01f) << c.e;
}

TEST(WheelDetail, SegmentsFallWithDistance) {
  struct Case {
    int table;
    float metres, cosine;
    bool ortho;
    int want;
  };
  const Case cases[] = {
      {30, 5.0f, 0.0f, false, 30},  {30, 8.0f, 0.0f, false, 30},   // within 8 (1 + c) m: the table's count
      {27, 10.0f, 0.0f, false, 16}, {30, 12.0f, 1.0f, false, 30},  // edge-on wheels keep their count further
      {30, 30.0f, 0.0f, false, 0},  {30, 500.0f, 0.0f, true, 30},  // far: the drum; never in a plan view
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.metres << " m");
    const int n = TyreSegmentsAt(c.table, int32_t(c.metres * 65536.0f), int32_t(c.cosine * 65536.0f), c.ortho);
    EXPECT_EQ(n, c.want);
    EXPECT_EQ(n % 2, 0);
  }
  EXPECT_EQ(MaxTyreSegments(13), 26);
  EXPECT_EQ(MaxTyreSegments(99), 30);
}

// A race holds the title logo freed: a graphics change during it (the program reloads the shared
// pictures then) leaves it freed, and the race's end loads it again.
TEST_F(ViewDrawTest, TheTitleLogoStaysFreedThroughAGraphicsChangeInARaceAndReturnsAfterIt) {
  LoadNameLogo();
  ASSERT_NE(g_shared.nameLogo, nullptr);
  MakeRace(1, 5);
  Start();
  EXPECT_EQ(g_shared.nameLogo, nullptr) << "the race frees the logo";
  const DisplayHooks saved = g_displayHooks;
  g_displayHooks = DisplayHooks{};
  g_displayHooks.loadCommonTextures = [] { LoadCommonTextures(); };  // as the program's start-up sets it
  ReleaseGraphicsResources();
  g_displayHooks = saved;
  EXPECT_NE(g_shared.mirror, nullptr) << "the shared pictures were made again";
  EXPECT_EQ(g_shared.nameLogo, nullptr) << "the logo stays with the race";
  ReturnToSinglePlayer();
  Frame(10);
  ASSERT_EQ(g_gameSession, nullptr);
  EXPECT_NE(g_shared.nameLogo, nullptr) << "the race's end loads it again";
}

// A race ends while the program leaves: on the way back to the entry screen (a quit with a reason) the
// entry screen's picture shows again; a plain quit shows no picture.
TEST_F(ViewDrawTest, OnlyAQuitBackToTheEntryScreenShowsItsPictureAsTheRaceEnds) {
  ASSERT_EQ(std::system("cp data/pic/bkg_options.jpg data/pic/bkg_entry.jpg"), 0);
  const int picturesOn = g_backgroundPicturesOn;
  g_backgroundPicturesOn = 1;
  for (int reason : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "quit reason " << reason);
    InitScreen(&owner_, nullptr, nullptr, nullptr, nullptr, "entry", 1);
    SetFocusScreen(&owner_);
    SetBackgroundPicture("entry");
    ASSERT_NE(g_display.background, nullptr);
    MakeRace(1, 5);
    Start();
    RequestQuit(reason);
    ReturnToSinglePlayer();
    Frame(10);
    ASSERT_EQ(g_gameSession, nullptr);
    EXPECT_EQ(g_display.background != nullptr, reason != 0);
    EXPECT_EQ(FindTexture("bkg_entry.jpg") != nullptr, reason != 0);
    g_quitState = g_quitReason = 0;
    SetBackgroundPicture(nullptr);
    delete g_raceState;
    g_raceState = nullptr;
  }
  g_backgroundPicturesOn = picturesOn;
}

TEST_F(ViewTest, ViewModesCycleAndTheForcedCockpitSkipsFollowAndCustom) {
  MakeRace(1, 5);
  GameSession* s = Start();
  struct Step {
    bool forced, backwards;
    int from, to;
  };
  const Step steps[] = {{false, false, 0, 1}, {false, false, 4, 0}, {false, true, 0, 4}, {false, true, 3, 2},
                        {true, false, 3, 1}, {true, true, 1, 3},  {true, false, 2, 3}, {true, true, 0, 3}};
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << st.from << (st.backwards ? " back" : " on") << (st.forced ? " forced" : ""));
    g_netSession.hostOptions = st.forced ? 0x100 : 0;
    g_viewMode = st.from;
    s->CycleViewMode(st.backwards);
    EXPECT_EQ(g_viewMode, st.to);
  }
  // A refused mode asked for directly becomes the cockpit.
  g_netSession.hostOptions = 0x100;
  s->SetViewMode(0);
  EXPECT_EQ(g_viewMode, 3);
  g_netSession.hostOptions = 0;
  s->SetViewMode(7);
  EXPECT_EQ(g_viewMode, 3) << "no such mode";
}

TEST_F(ViewTest, ViewedCarCyclesThroughTheRunningOrderAndWraps) {
  RaceState* rs = MakeRace(3, 5);
  GameSession* s = Start();
  rs->orderLength = 3;
  rs->runningOrder[0] = 2, rs->runningOrder[1] = 0, rs->runningOrder[2] = 1;
  Car* c[3] = {rs->entrants[0].car, rs->entrants[1].car, rs->entrants[2].car};
  s->viewedCar = c[2];
  s->CycleViewedCar(false);
  EXPECT_EQ(s->viewedCar, c[0]);
  s->CycleViewedCar(false);
  EXPECT_EQ(s->viewedCar, c[1]);
  s->CycleViewedCar(false);
  EXPECT_EQ(s->viewedCar, c[2]) << "wraps to the leader";
  s->CycleViewedCar(true);
  EXPECT_EQ(s->viewedCar, c[1]);
  // Outside control picks a car by its entrant id, only with the interface up; an unknown id changes
  // nothing.
  ASSERT_NE(rs->entrants[2].driver.entrantId, rs->entrants[1].driver.entrantId);
  s->ViewById(rs->entrants[2].driver.entrantId);
  EXPECT_EQ(s->viewedCar, c[1]) << "no interface";
  g_interfaceUp = 1;
  s->ViewById(rs->entrants[2].driver.entrantId);
  EXPECT_EQ(s->viewedCar, c[2]);
  s->ViewById(250);
  EXPECT_EQ(s->viewedCar, c[2]);
  g_interfaceUp = 0;
}

TEST(ShadowChoice, NearestCarsTakeTheThirtyTwoSlots) {
  std::vector<ShadowCandidate> c;
  // 32 cars wanting both kinds at 1, 2, 3 ... m, given farthest first.
  for (int i = 32; i >= 1; --i) c.push_back({reinterpret_cast<Car*>(uintptr_t(i * 16)), float(i * i), 3});
  ShadowChoice out;
  EXPECT_EQ(SelectShadowCars(c.data(), int(c.size()), 2, 0, &out), 16);
  ASSERT_EQ(out.count, 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(out.picks[i].car, reinterpret_cast<Car*>(uintptr_t((i + 1) * 16))) << "nearest first";
    EXPECT_EQ(out.picks[i].highQuality, i < 4);
    EXPECT_TRUE(out.picks[i].sun);
    EXPECT_TRUE(out.picks[i].ownLight);
  }
  EXPECT_EQ(out.lightSlots, 16);
  // One car nearer wanting only its sun shadow: the 16th of the others reaches slot 32 with its sun
  // shadow and loses its light shadow.
  c.push_back({reinterpret_cast<Car*>(uintptr_t(8)), 0.5f, 1});
  EXPECT_EQ(SelectShadowCars(c.data(), int(c.size()), 2, 0, &out), 17);
  ASSERT_EQ(out.count, 17);
  EXPECT_TRUE(out.picks[16].sun);
  EXPECT_FALSE(out.picks[16].ownLight);
  EXPECT_EQ(out.lightSlots, 15);

  struct Table {
    const char* name;
    std::vector<ShadowCandidate> in;
    int mirror;
    std::vector<uintptr_t> want;  // cars in slot order
  };
  auto car = [](int n) { return reinterpret_cast<Car*>(uintptr_t(n * 16)); };
  const Table table[] = {
      {"a car as near as a listed one goes first", {{car(1), 4.0f, 1}, {car(2), 4.0f, 1}, {car(3), 1.0f, 1}}, 0,
       {3, 2, 1}},
      {"cars that want no shadow are left out", {{car(1), 9.0f, 0}, {car(2), 16.0f, 2}, {car(3), 1.0f, 0}}, 0, {2}},
      {"no high quality in the mirror", {{car(1), 1.0f, 1}}, 1, {1}},
  };
  for (const Table& t : table) {
    SCOPED_TRACE(t.name);
    SelectShadowCars(t.in.data(), int(t.in.size()), 2, t.mirror, &out);
    ASSERT_EQ(out.count, int(t.want.size()));
    for (int i = 0; i < out.count; ++i) EXPECT_EQ(out.picks[i].car, car(int(t.want[size_t(i)])));
    if (t.mirror) {
      EXPECT_FALSE(out.picks[0].highQuality);
    }
  }
  // 40 cars wanting the sun shadow only: the 32 nearest.
  c.clear();
  for (int i = 40; i >= 1; --i) c.push_back({car(i), float(i), 1});
  EXPECT_EQ(SelectShadowCars(c.data(), 40, 1, 0, &out), 32);
  EXPECT_EQ(out.picks[31].car, car(32));
  EXPECT_FALSE(out.picks[0].highQuality) << "shadow mode 1";
}

}  // namespace
}  // namespace kvz
