// The dashboards and the display pieces around them: the light word and fuel readout the dashboards and
// telemetry share, the temperature colours and name-tag texts; then pictures read back from the device:
// a dial at two values, every dashboard type of the generated cars at two speeds, the cockpit's
// instrument face, the pedals bar, the tyre diagram after hard cornering, name tags over AI cars and
// the wrong-way warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/profile.h"
#include "display/central_texts.h"
#include "display/dash_dials.h"
#include "display/dashboard.h"
#include "display/hud.h"
#include "display/hud_clocks.h"
#include "display/hud_state.h"
#include "display/overlays.h"
#include "display/tyre_diagrams.h"
#include "platform/gl_device.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/material.h"
#include "render/screen_layout.h"
#include "render/shared_textures.h"
#include "render/texture.h"
#include "tests/display/display_fixture.h"
#include "tests/race/session_fixture.h"
#include "tests/render/gfx_test_util.h"
#include "tests/ui/ui_fixture.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/font.h"
#include "ui/message.h"
#include "ui/text.h"
#include "vehicle/car.h"
#include "vehicle/setup.h"

namespace kvz {
namespace {

// ---- Values without pictures.

TEST(DashValues, LightWordFollowsTheCarsSwitchesAndEngine) {
  Car car;
  CarSetup setup{};
  setup.flags = 4;  // anti-lock on
  car.activeSetup = &setup;
  car.engine.idleSpeed = 80.0f;
  car.engine.maxSpeed = 700.0f;
  car.engine.running = 0;
  car.engine.speed = car.engine.smoothedSpeed = 0.0f;
  EXPECT_EQ(GetDashLights(car), 0u) << "a stopped engine lights no battery or oil lamp";
  car.engine.running = 1;
  EXPECT_EQ(GetDashLights(car), uint32_t(kLightBattery | kLightOil)) << "running below a quarter of idle";
  car.engine.speed = car.engine.smoothedSpeed = 100.0f;
  struct Case {
    const char* what;
    void (*set)(Car&);
    uint32_t want;
  };
  const Case cases[] = {
      {"headlights", [](Car& c) { c.drive.headlights = 1; }, kLightHeadlights},
      {"handbrake", [](Car& c) { c.drive.handbrake = 0.1f; }, kLightHandbrake},
      {"pit limiter", [](Car& c) { c.drive.pitLimiter = 80; }, kLightPitLimiter},
      {"traction cutting", [](Car& c) { c.drive.tcFactor = 2.0f; }, kLightTraction},
      {"anti-lock working", [](Car& c) { c.drive.absRelease[2] = 100; }, kLightAntiLock},
      {"left indicator on", [](Car& c) { c.drive.indicators = 1, c.drive.blinkTimer = 499; }, kLightLeft},
      {"both indicators", [](Car& c) { c.drive.indicators = 3, c.drive.blinkTimer = 0; }, kLightLeft | kLightRight},
      {"indicators in the dark half", [](Car& c) { c.drive.indicators = 3, c.drive.blinkTimer = 500; }, 0},
      {"over the maximum speed", [](Car& c) { c.engine.smoothedSpeed = 701.0f; }, kLightRevLimit},
  };
  for (const Case& c : cases) {
    Car copy;
    copy.activeSetup = &setup;
    copy.engine = car.engine;
    c.set(copy);
    EXPECT_EQ(GetDashLights(copy), c.want) << c.what;
  }
  setup.flags = 0;
  EXPECT_EQ(GetDashLights(car), uint32_t(kLightAntiLock)) << "anti-lock switched off shows its lamp";
}

TEST(DashValues, FuelTextShowsPercentAndTheLapsTheFuelLasts) {
  Car car;
  car.tankCapacity = 100.0f;
  struct Case {
    float fuel;
    int laps;
    float used;
    const char* want;
  };
  const Case cases[] = {
      {45.0f, 0, 0.0f, "Fuel 45.0%   "},
      {150.0f, 0, 0.0f, "Fuel 99.9%   "},         // more than the tank holds
      {45.0f, 2, 7.3171f, "Fuel 45.0% 12.3L"},    // 3.66 l a lap
      {45.0f, 1, 0.0f, "Fuel 45.0%   "},          // nothing used: no laps figure (never "infL")
      {45.0f, 1, 0.0001f, "Fuel 45.0%   "},        // a laps text that would reach the percentage
      {45.0f, 1, 0.4f, "Fuel 45.0%112.5L"},
  };
  for (const Case& c : cases) {
    car.fuel = c.fuel;
    car.timing.fuelLaps = c.laps;
    car.timing.fuelUsed = c.used;
    char text[20];
    FormatFuelText(car, text, sizeof text);
    EXPECT_STREQ(text, c.want);
    EXPECT_LE(std::strlen(text), 16u);
  }
}

TEST(DashValues, GearGlyphCoversTheTableAndMarksGearsBeyondIt) {
  Car car;
  const struct {
    int gear;
    char want;
  } cases[] = {{0, char(',' + 96)}, {1, char('+' + 96)}, {2, char('1' + 96)}, {8, char('7' + 96)}, {9, '?'}, {200, '?'}};
  for (const auto& c : cases) {
    car.gear = uint8_t(c.gear);
    UpdateGearGlyph(car);
    EXPECT_EQ(g_gearGlyph[0], c.want) << c.gear;
    EXPECT_EQ(g_gearGlyph[1], 0);
  }
}

TEST(DashValues, TemperatureColourRunsFromBlackThroughBlueAndGreenToRed) {
  const float ref = 360.0f;
  const struct {
    float d;
    uint32_t want;
  } cases[] = {{-60.0f, 0xFF000000u}, {-50.0f, 0xFF000000u}, {-37.5f, 0xFF000080u}, {-25.0f, 0xFF0000FFu},
               {0.0f, 0xFF00FF00u},   {12.5f, 0xFF808000u},  {25.0f, 0xFFFF0000u},  {80.0f, 0xFFFF0000u}};
  for (const auto& c : cases) EXPECT_EQ(TemperatureColour(ref + c.d, ref), c.want) << c.d;
  EXPECT_EQ(TemperatureColour(std::nanf(""), ref), 0xFF000000u);
}

TEST(DashValues, DialLayoutBytesAndSharedDials) {
  CreateDashDials();
  EXPECT_EQ(g_dashDials[kDialSpeed].range, 180);
  EXPECT_EQ(g_dashDials[kDialGaugeC].step, 50);
  ASSERT_NE(g_dashDials[kDialFuel].label, nullptr);
  EXPECT_EQ(uint8_t(g_dashDials[kDialFuel].label[0]), 190);
  DashDial d;
  const uint8_t b[5] = {150, 50, 45, 54, 40};
  PlaceDial(d, b);
  EXPECT_FLOAT_EQ(d.cx, 0.5f);
  EXPECT_FLOAT_EQ(d.cy, -0.5f);
  EXPECT_NEAR(d.start, 1.25f * 3.14159265f, 1e-5f);
  EXPECT_NEAR(d.sweep, -1.5f * 3.14159265f, 1e-5f);
  EXPECT_FLOAT_EQ(d.rx, 0.2f);
}

// ---- Pictures.

using test::kH;
using test::kW;
using test::Px;
using test::Py;
using test::Shot;

int Diff(const Shot& a, const Shot& b) {
  int n = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) n += (a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF);
  return n;
}
int R(uint32_t c) { return int(c >> 16) & 255; }
int G(uint32_t c) { return int(c >> 8) & 255; }
int B(uint32_t c) { return int(c) & 255; }

// The dashboard texture as top-down RGB rows.
struct Picture {
  int size = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(size) + size_t(x)]; }
  void Save(const std::string& name) const {
    const std::string path = std::string(KVZ_BUILD_DIR) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", size, size);
    for (uint32_t p : rgb) {
      const unsigned char c[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
      std::fwrite(c, 1, 3, f);
    }
    std::fclose(f);
  }
  // Pixels that differ in the rows of y0..y1 (-1 top .. 1 bottom).
  int Diff(const Picture& o, float y0, float y1) const {
    int n = 0;
    const int r0 = int((y0 + 1.0f) * 0.5f * float(size)), r1 = int((y1 + 1.0f) * 0.5f * float(size));
    for (int y = std::max(r0, 0); y < std::min(r1, size); ++y)
      for (int x = 0; x < size; ++x) n += At(x, y) != o.At(x, y);
    return n;
  }
};

// The fixture's device with the shared textures, the world drawn and the camera of the session.
class DashPictureTest : public test::DisplayTest {
 protected:
  // The cars' skins and the shared pictures (tyre, shadow) join the small data set.
  static void SetUpTestSuite() {
    test::DisplayTest::SetUpTestSuite();
    AddPictures();
  }
  void SetUp() override {
    test::DisplayTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(LoadCommonTextures(), 1);
    ASSERT_TRUE(g_shared.clocks && g_shared.clocks->texture);
    // The world again with the device up, merged into render meshes as the program has it.
    LoadWorld();
    if (HasFatalFailure()) return;
    UseAmbientCamera(&camera_, &savedCamera_);
    cameraUsed_ = true;
    g_shadowMode = 0;
    g_fvDist = 6.0f, g_fvHeight = 0.5f, g_fvPitch = 12.0f, g_fvDir = 1, g_mainLod = 0.8f;
    UpdateScreenLayoutFor(kW, kH);
    g_inverseViewAspect = 1.0f / g_viewAspect;
    CreateDashDials();
    g_clockText = ColourBytes{255, 255, 255, 0};
    g_clockNeedle = ColourBytes{255, 40, 40, 0};
    g_qrxDash = ColourBytes{64, 96, 128, 0};
    g_gp1Dash = ColourBytes{48, 48, 255, 0};
    g_qr8Dash = ColourBytes{200, 32, 32, 0};
    g_jnrDash = ColourBytes{96, 128, 96, 0};
    g_speedDisplay = 1;
  }
  void TearDown() override {
    // The camera dies with the test: the one before it comes back, none included.
    if (cameraUsed_) CurrentCamera = savedCamera_;
    g_customPanelMode = 0;
    // The session ends while the device is still up (its exit loads pictures again).
    if (g_gameSession) {
      ReturnToSinglePlayer();
      g_gameSession->Step();
    }
    test::DisplayTest::TearDown();
  }

  // The car's dashboard drawn (twice, for the character cache) and its texture read back.
  Picture Dashboard(const Car& car, Material** result = nullptr) {
    Material* m = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
      g_display.frameBegun = 0;
      g_display.noDraw = 0;
      BeginFrame();
      m = DrawDashboard(car, 60.0f);
      EndFrame();
      PresentFrame();
    }
    if (result) *result = m;
    Picture p;
    Texture* t = g_shared.clocks->texture;
    std::vector<uint8_t> raw;
    EXPECT_TRUE(gl::ReadTextureLevel(t->image, 0, &raw));
    p.size = t->width;
    p.rgb.resize(size_t(p.size) * size_t(p.size));
    for (int y = 0; y < p.size; ++y)
      for (int x = 0; x < p.size; ++x) {
        // The texture's first row is the picture's top.
        const size_t i = (size_t(y) * size_t(p.size) + size_t(x)) * 2;
        const uint16_t v = uint16_t(raw[i] | raw[i + 1] << 8);
        p.rgb[size_t(y) * size_t(p.size) + size_t(x)] =
            uint32_t((v >> 11) & 31) * 255 / 31 << 16 | uint32_t((v >> 5) & 63) * 255 / 63 << 8 | uint32_t(v & 31) * 255 / 31;
      }
    return p;
  }

  // A race of the given cars, one entrant each, all driven by the test.
  RaceState* RaceOf(std::initializer_list<const char*> cars) {
    RaceState* rs = MakeRace(int(cars.size()), 0);
    int i = 0;
    for (const char* name : cars) {
      RaceEntry& e = rs->entrants[i++];
      EXPECT_TRUE(SetCarChoice(e.choice, name)) << name;
      // Automatic gears and clutch; the controls are the test's.
      e.driver.playerType = kLocalAi;
      e.driver.playerFlags = 0x0008 | 0x0200;
    }
    Start();
    Unseat(rs);
    return rs;
  }

  bool graphics_ = false;
  int savedW_ = 0, savedH_ = 0;
  Camera camera_;
  Camera* savedCamera_ = nullptr;
  bool cameraUsed_ = false;
};

bool NeedleRed(uint32_t c) { return R(c) > 200 && G(c) < 90 && B(c) < 90; }

TEST_F(DashPictureTest, DialNeedleStandsAtItsValue) {
  DashDial& d = g_dashDials[kDialRev];
  d.cx = 0.0f, d.cy = 0.0f, d.rx = 0.3f, d.ry = 0.4f;
  d.range = 10, d.step = 1, d.redIndex = 8, d.style = kDialHalfSteps, d.needleOn = 1;
  d.start = -0.667f * 3.14159265f, d.sweep = -1.333f * 3.14159265f;
  // The needle's middle at value v, in interface units.
  auto mid = [&](float v, float* x, float* y) {
    const float a = d.start + d.sweep * v / float(d.range), r = 0.5f * 0.9f * 1.36f;
    *x = d.cx + r * d.rx * std::cos(a), *y = d.cy - r * d.ry * std::sin(a);
  };
  auto needleAt = [&](const Shot& s, float v) {
    float x, y;
    mid(v, &x, &y);
    return s.CountIf(x - 0.01f, y - 0.01f, x + 0.01f, y + 0.01f, NeedleRed);
  };
  d.value = 2.0f;
  const Shot low = Draw([&] { DrawDial(d, 2.0f, 1.0f, false, 0xFF000000u, true); FlushQuadBatch(); }, "dash_dial_low.ppm");
  d.value = 7.0f;
  const Shot high = Draw([&] { DrawDial(d, 2.0f, 1.0f, false, 0xFF000000u, true); FlushQuadBatch(); }, "dash_dial_high.ppm");
  EXPECT_GT(needleAt(low, 2.0f), 4);
  EXPECT_EQ(needleAt(low, 7.0f), 0);
  EXPECT_GT(needleAt(high, 7.0f), 4);
  EXPECT_EQ(needleAt(high, 2.0f), 0);
  // The scale is the same in both: the numbers and ticks in white outside the needle's sweep.
  auto white = [](uint32_t c) { return R(c) > 200 && G(c) > 200 && B(c) > 200; };
  EXPECT_GT(low.CountIf(-0.45f, -0.6f, 0.45f, 0.6f, white), 200);
  // A hidden needle draws the scale alone.
  d.value = -1.0f;
  const Shot none = Draw([&] { DrawDial(d, 2.0f, 1.0f, false, 0xFF000000u, false); FlushQuadBatch(); }, "dash_dial_none.ppm");
  EXPECT_EQ(none.CountIf(-0.45f, -0.6f, 0.45f, 0.6f, NeedleRed), 0);
}

TEST_F(DashPictureTest, EveryDashboardTypeDrawsItsPictureAndFollowsTheCar) {
  RaceState* rs = RaceOf({"DE VEV", "TAVO GT", "BUMO 1000", "DE VEV GTR", "FORMULA NOVA", "FORMULA QR"});
  ASSERT_EQ(rs->entrantCount, 6);
  const uint32_t qrx = PackColour(g_qrxDash.r, g_qrxDash.g, g_qrxDash.b) & 0xFFFFFF;
  for (int i = 0; i < 6; ++i) {
    Car* car = rs->entrants[i].car;
    ASSERT_NE(car, nullptr);
    const int type = i + 1;
    ASSERT_EQ(car->dashKind, type) << car->shortName;
    SCOPED_TRACE(car->shortName);
    car->fuel = 0.5f * car->tankCapacity;
    car->gear = 3;
    car->speed = 10.0f;
    car->engine.smoothedSpeed = car->engine.speed = 0.3f * car->engine.maxSpeed;
    Material* m = nullptr;
    const Picture slow = Dashboard(*car, &m);
    EXPECT_EQ(m != nullptr, type >= 4) << "types 4 to 6 go on the screen";
    // The background of the type in the bottom corner, which no type draws over.
    const uint32_t corner = slow.At(2, slow.size - 3);
    const uint32_t background = type == 2 ? 0xFFFFFF : type == 3 ? 0x000000 : 0x000000;
    EXPECT_LE(std::abs(R(corner) - R(background)) + std::abs(G(corner) - G(background)) + std::abs(B(corner) - B(background)), 24)
        << std::hex << corner;
    if (type == 3) {
      const uint32_t top = slow.At(2, 2);
      EXPECT_LE(std::abs(R(top) - R(qrx)) + std::abs(G(top) - G(qrx)) + std::abs(B(top) - B(qrx)), 24) << std::hex << top;
    }
    // Faster and higher revs: the picture's upper half changes.
    car->speed = 40.0f;
    car->engine.smoothedSpeed = car->engine.speed = 0.97f * car->engine.maxSpeed;
    const Picture fast = Dashboard(*car);
    slow.Save("dash_type" + std::to_string(type) + "_slow.ppm");
    fast.Save("dash_type" + std::to_string(type) + "_fast.ppm");
    EXPECT_GT(slow.Diff(fast, -1.0f, 0.0f), 40) << "type " << type;
  }
}

TEST_F(DashPictureTest, CockpitInstrumentFaceShowsTheDialsAtTheCarsSpeed) {
  RaceState* rs = RaceOf({"DE VEV"});
  GameSession* s = g_gameSession;
  Car* car = rs->entrants[0].car;
  ASSERT_NE(car, nullptr);
  UpdateScreenLayoutFor(kW, kH);
  auto frame = [&](float speed, float revs, const char* name) {
    car->speed = speed;
    car->engine.smoothedSpeed = car->engine.speed = revs * car->engine.maxSpeed;
    Shot out;
    for (int pass = 0; pass < 2; ++pass) {
      g_display.frameBegun = 0;
      g_display.noDraw = 0;
      BeginFrame();
      EXPECT_EQ(DrawDashboard(*car, 60.0f), nullptr);
      test::SessionTest::DrawSessionFrame(s, 3);
      EndFrame();
      EXPECT_TRUE(gl::ReadBackBuffer(&out.pixels, &out.w, &out.h));
      PresentFrame();
    }
    out.Save(name);
    return out;
  };
  const Shot slow = frame(5.0f, 0.2f, "dash_cockpit_slow.ppm");
  const Shot fast = frame(45.0f, 0.9f, "dash_cockpit_fast.ppm");
  EXPECT_GT(Diff(slow, fast), 40) << "the needles move on the instrument face";
  // Only the instruments changed: the upper half of the view (the road ahead) is the same.
  int above = 0;
  for (int y = 0; y < kH / 3; ++y)
    for (int x = 0; x < kW; ++x) above += slow.At(x, y) != fast.At(x, y);
  EXPECT_LT(above, 50);
}

TEST_F(DashPictureTest, PedalsBarFollowsTheInputs) {
  RaceState* rs = RaceOf({"DE VEV"});
  Car* car = rs->entrants[0].car;
  ASSERT_NE(car, nullptr);
  g_viewMode = 3;
  g_screenFlags = 0x80;  // show pedals
  const uint32_t throttle = PackColour(160, 255, 160) & 0xFFFFFF, brake = PackColour(250, 140, 120) & 0xFFFFFF;
  // The rows a bar of that colour fills in its column at the right edge.
  auto height = [](const Shot& s, float x0, uint32_t colour) {
    const int x = Px(x0 + 0.01f);
    int rows = 0;
    for (int y = Py(0.8f); y < kH; ++y) {
      const uint32_t c = s.At(x, y);
      rows += std::abs(R(c) - R(colour)) + std::abs(G(c) - G(colour)) + std::abs(B(c) - B(colour)) < 30;
    }
    return rows;
  };
  auto shot = [&](uint16_t t, uint16_t b, const char* name) {
    car->controls[kCtlThrottle] = t;
    car->controls[kCtlBrake] = b;
    return Draw([&] { DrawHud(car, car, 0, &owner_, 0); }, name);
  };
  const Shot released = shot(0, 0, "dash_pedals_released.ppm");
  const Shot pressed = shot(65535, 32768, "dash_pedals_pressed.ppm");
  EXPECT_EQ(height(released, 0.98f, throttle), 0);
  EXPECT_EQ(height(released, 0.96f, brake), 0);
  const int full = int(0.15f * 0.5f * kH);
  EXPECT_NEAR(height(pressed, 0.98f, throttle), full - int(0.006f * 0.5f * kH), 3) << "under its white cap";
  EXPECT_NEAR(height(pressed, 0.96f, brake), full / 2, 3);
  // The cap marks the fully pressed pedal only.
  auto white = [&](const Shot& s, float x0) {
    const uint32_t c = s.At(Px(x0 + 0.01f), Py(1.0f - 0.147f));
    return R(c) > 240 && G(c) > 240 && B(c) > 240;
  };
  EXPECT_TRUE(white(pressed, 0.98f));
  EXPECT_FALSE(white(pressed, 0.96f));
}

TEST_F(DashPictureTest, TyreDiagramShowsHotterTyresAfterHardCornering) {
  RaceState* rs = RaceOf({"DE VEV"});
  Car* car = rs->entrants[0].car;
  ASSERT_NE(car, nullptr);
  g_viewMode = 3;
  g_customPanelMode = 1;  // F9
  auto hottest = [&] {
    float t = -300.0f;
    for (int w = 0; w < 4; ++w)
      for (int z = 0; z < 3; ++z) t = std::max(t, TreadTemperature(*car, w, z));
    return t;
  };
  const Shot cold = Draw([&] { DrawHud(car, car, 0, &owner_, 0); }, "dash_tyres_cold.ppm");
  const float before = hottest();
  // Full lock with the throttle wide open and the traction control off: the driven front tyres spin and
  // scrub (its limited-slip differential keeps the inside one from spinning alone).
  car->tcOff = 1;
  for (int i = 0; i < 5000; ++i) {
    car->controls[kCtlSteer] = 0;
    car->controls[kCtlThrottle] = 65535;
    car->controls[kCtlBrake] = 0;
    car->controls[kCtlGearRequest] = car->gear == 1 ? 2 : 255;
    Frame(10);
  }
  const float after = hottest();
  EXPECT_GT(after, before + 1.5f) << "the scrubbing heats the tread";
  const Shot hot = Draw([&] { DrawHud(car, car, 0, &owner_, 0); }, "dash_tyres_hot.ppm");
  // Below the compound's best temperature the section runs from blue towards green as it warms: the
  // tyre-coloured pixels of the driven front wheels' diagrams (the upper row) turn greener.
  auto warmth = [](const Shot& shot) {
    long sum = 0;
    for (float side : {-1.0f, 1.0f}) {
      const float g = DiagramCentreX(side, false, false);
      for (int y = Py(DiagramBaseY(1.0f, 1) - 0.08f); y < Py(DiagramBaseY(1.0f, 1) + 0.08f); ++y)
        for (int x = Px(g - 0.12f); x < Px(g + 0.12f); ++x) {
          const uint32_t c = shot.At(x, y);
          if (R(c) < 60 && (G(c) > 60 || B(c) > 60)) sum += G(c) - B(c);
        }
    }
    return sum;
  };
  EXPECT_GT(warmth(hot), warmth(cold) + 500);
}

TEST_F(DashPictureTest, NameTagsShowOverTheOtherCars) {
  RaceState* rs = RaceOf({"DE VEV", "DE VEV"});
  GameSession* s = g_gameSession;
  // Viewed from the second place on the grid: the AI car ahead carries the only name.
  Car* own = rs->entrants[1].car;
  Car* other = rs->entrants[0].car;
  ASSERT_TRUE(own && other);
  s->viewedCar = own;
  std::snprintf(rs->entrants[0].driver.name, 24, "AI CAR");
  rs->entrants[1].driver.name[0] = 0;
  UpdateScreenLayoutFor(kW, kH);
  auto frame = [&](int names, const char* name) {
    g_showNames = names;
    Shot out;
    for (int pass = 0; pass < 2; ++pass) {
      test::SessionTest::DrawSessionFrame(s, 0);
      EndFrame();
      EXPECT_TRUE(gl::ReadBackBuffer(&out.pixels, &out.w, &out.h));
      PresentFrame();
    }
    out.Save(name);
    return out;
  };
  auto tagGreen = [](uint32_t c) { return std::abs(R(c) - 0xA0) < 30 && G(c) > 200 && std::abs(B(c) - 0x50) < 40; };
  const Shot off = frame(0, "dash_tags_off.ppm");
  const Shot on = frame(2, "dash_tags_on.ppm");
  const int before = off.CountIf(-1, -1, 1, 1, tagGreen), after = on.CountIf(-1, -1, 1, 1, tagGreen);
  EXPECT_GT(after, before + 20) << "the AI car's name in the tag colour";
  g_showNames = 0;
  // The tag's text is the driver's name, with a finished driver's text after it.
  char text[kNameTagChars];
  int page = -1;
  FormatNameTag(rs->entrants[0], text, sizeof text, &page);
  EXPECT_STREQ(text, "AI CAR");
  std::snprintf(other->statusText, sizeof other->statusText, "FINISHED");
  FormatNameTag(rs->entrants[0], text, sizeof text, &page);
  EXPECT_STREQ(text, "AI CAR^8 (FINISHED)");
  // A text cut to the buffer never ends inside an escape.
  char small[8];
  FormatNameTag(rs->entrants[0], small, sizeof small, &page);
  EXPECT_STREQ(small, "AI CAR");
}

TEST_F(DashPictureTest, DrivingTheWrongWayShowsTheWarning) {
  RaceState* rs = RaceOf({"DE VEV"});
  Car* car = rs->entrants[0].car;
  ASSERT_NE(car, nullptr);
  g_trackWorld->worldClock = 10000;
  auto redBand = [](uint32_t c) { return R(c) > 200 && G(c) < 40 && B(c) < 40; };
  auto width = [&](const Shot& s) {
    int left = kW, right = -1;
    for (int y = Py(-0.62f); y < Py(-0.48f); ++y)
      for (int x = 0; x < kW; ++x)
        if (redBand(s.At(x, y))) left = std::min(left, x), right = std::max(right, x);
    return right < 0 ? 0 : right - left + 1;
  };
  // The host's warning names its action; a car that turned round and stood loses it.
  car->wrongWayNotice = 1;
  car->wrongWayAction = 3;
  Shot s = Draw([&] { DrawCentralMessages(car); }, "dash_wrong_way_warning.ppm");
  const float want = GetTextWidth("WARNING : WRONG WAY - SPECTATE", 0.06f, g_translationCodePage) * 0.5f * kW;
  EXPECT_NEAR(width(s), want, 0.12f * want + 3.0f);
  car->wrongWayAction = 0;
  s = Draw([&] { DrawCentralMessages(car); }, "dash_wrong_way_plain.ppm");
  const float plain = GetTextWidth("WARNING : WRONG WAY", 0.06f, g_translationCodePage) * 0.5f * kW;
  EXPECT_NEAR(width(s), plain, 0.12f * plain + 3.0f);
  // Driven backwards along the path: the car's own counter brings up "WRONG WAY".
  car->wrongWayNotice = 0;
  const Mat3 r = car->rotation;
  for (int i : {0, 1, 3, 4}) car->rotation.m[i] = -r.m[i];
  int steps = 0;
  for (; steps < 600 && car->drive.wrongWayCount <= 200; ++steps) {
    car->controls[kCtlThrottle] = 30000;
    car->controls[kCtlBrake] = 0;
    car->controls[kCtlGearRequest] = car->gear == 1 ? 2 : 255;
    Frame(10);
  }
  ASSERT_GT(car->drive.wrongWayCount, 200);
  const uint32_t central = CentralTextColour() & 0xFFFFFF;
  s = Draw([&] { DrawCentralMessages(car); }, "dash_wrong_way.ppm");
  auto centralText = [central](uint32_t c) { return std::abs(R(c) - R(central)) + std::abs(G(c) - G(central)) + std::abs(B(c) - B(central)) < 30; };
  EXPECT_GT(s.CountIf(-0.5f, -0.62f, 0.5f, -0.48f, centralText), 100);
  car->retired = 1;
  s = Draw([&] { DrawCentralMessages(car); }, "dash_retired.ppm");
  EXPECT_GT(s.CountIf(-0.5f, -0.62f, 0.5f, -0.48f, centralText), 50);
}

TEST_F(DashPictureTest, HudClusterFollowsTheRevsAndTheScreenDashboardShowsItsPicture) {
  RaceState* rs = RaceOf({"DE VEV", "DE VEV GTR"});
  Car* road = rs->entrants[0].car;
  Car* gt = rs->entrants[1].car;
  ASSERT_TRUE(road && gt);
  // The cluster of the first in-car view: the rev dial at the left, an analogue speed dial for a car
  // with an instrument panel, a readout for one with a screen dashboard.
  g_viewMode = 0;
  int kind = 0;
  auto cluster = [&](Car* car, float revs, const char* name) {
    car->engine.smoothedSpeed = car->engine.speed = revs * car->engine.maxSpeed;
    return Draw([&] { kind = DrawHudClocks(*car, 1.0f); }, name);
  };
  const Shot low = cluster(road, 0.1f, "dash_cluster_low.ppm");
  EXPECT_EQ(kind, 1);
  const Shot high = cluster(road, 0.9f, "dash_cluster_high.ppm");
  // Centred cluster: the rev dial about x = -0.19 near the bottom.
  EXPECT_GT(low.CountIf(-0.4f, 0.6f, 0.0f, 1.0f, NeedleRed), 10);
  int moved = 0;
  for (int y = Py(0.6f); y < kH; ++y)
    for (int x = Px(-0.4f); x < Px(0.0f); ++x) moved += NeedleRed(low.At(x, y)) != NeedleRed(high.At(x, y));
  EXPECT_GT(moved, 20) << "the rev needle follows the engine";
  cluster(gt, 0.5f, "dash_cluster_gt.ppm");
  EXPECT_EQ(kind, 2);

  // The screen dashboard: its picture framed in grey below the centre of the screen.
  gt->speed = 30.0f;
  Material* m = nullptr;
  Dashboard(*gt, &m);
  ASSERT_NE(m, nullptr);
  const Shot shown = Draw([&] { DrawDashOverlay(m); }, "dash_overlay.ppm");
  auto grey = [](uint32_t c) { return std::abs(R(c) - 128) < 12 && std::abs(G(c) - 128) < 12 && std::abs(B(c) - 128) < 12; };
  EXPECT_GT(shown.CountIf(-0.22f, 0.36f, 0.22f, 0.3799f, grey), 30) << "the frame above the picture";
  // The digits of the speed in the dashboard's colour inside it.
  const uint32_t qr8 = PackColour(g_qr8Dash.r, g_qr8Dash.g, g_qr8Dash.b) & 0xFFFFFF;
  auto digits = [qr8](uint32_t c) { return std::abs(R(c) - R(qr8)) + std::abs(G(c) - G(qr8)) + std::abs(B(c) - B(qr8)) < 60; };
  EXPECT_GT(shown.CountIf(-0.2f, 0.38f, 0.2f, 0.62f, digits), 20);
}

TEST_F(DashPictureTest, MirrorStripShowsTheMirrorPictureInItsFrame) {
  ASSERT_TRUE(g_shared.mirror && g_shared.mirror->texture);
  ClearRenderTexture(g_shared.mirror, 0xFF20C020u);
  const Shot s = Draw([] { DrawMirrorOverlay(g_shared.mirror, 0.0f); }, "dash_mirror.ppm");
  auto green = [](uint32_t c) { return G(c) > 150 && R(c) < 80 && B(c) < 80; };
  float cy, half;
  MirrorStripPlace(0.0f, &cy, &half);
  EXPECT_FLOAT_EQ(cy, -0.8333f);
  EXPECT_GT(s.CountIf(-0.28f, cy - half + 0.01f, 0.28f, cy + half - 0.01f, green), 3000);
  EXPECT_EQ(s.CountIf(-1.0f, -1.0f, -0.32f, 1.0f, green), 0) << "nothing of it beyond its frame";
  // Looking down lowers the strip to its top position.
  MirrorStripPlace(-0.5f, &cy, &half);
  EXPECT_FLOAT_EQ(cy, -0.8999f);
}

TEST_F(DashPictureTest, NewWheelDamageShowsYellowForOneFrameAndABrokenArmRed) {
  RaceState* rs = RaceOf({"DE VEV"});
  Car* car = rs->entrants[0].car;
  ASSERT_NE(car, nullptr);
  Wheel& w = car->wheels[0];
  w.suspensionType = 4;
  w.toeState = kDamaged;
  w.toe = 0.1f;
  w.lowerArmState = kBroken;
  w.lowerArmShortening = 0.5f * 0.333f * car->axles[w.axle ? 1 : 0].armValues[0];
  auto yellow = [](uint32_t c) { return R(c) > 240 && G(c) > 240 && B(c) < 30; };
  auto red = [](uint32_t c) { return R(c) > 240 && G(c) < 30 && B(c) < 30; };
  const float g = DiagramCentreX(w.sideSign < 0.0f ? -1.0f : 1.0f, false, false), b = DiagramBaseY(1.0f, w.axle);
  const Shot first = Draw([&] { DrawWheelDamageDiagram(1.0f, *car, 0, false, false); }, "dash_damage_new.ppm");
  EXPECT_EQ(w.toeState, 1) << "acknowledged by being shown";
  // Draw draws twice: the second frame already shows the toe bar grey.
  EXPECT_EQ(first.CountIf(g - 0.07f, b + 0.035f, g + 0.07f, b + 0.065f, yellow), 0);
  w.toeState = kDamaged;
  uint32_t before = 0;
  for (int pass = 0; pass < 1; ++pass) {
    g_display.frameBegun = 0;
    BeginFrame();
    DrawWheelDamageDiagram(1.0f, *car, 0, false, false);
    FlushQuadBatch();
    before = gl::ReadBackBufferPixel(Px(g - 0.055f), Py(b + 0.05f)) & 0xFFFFFF;
    EndFrame();
    PresentFrame();
  }
  EXPECT_TRUE(yellow(before)) << std::hex << before;
  EXPECT_GT(first.CountIf(g - 0.07f, b - 0.005f, g + 0.07f, b + 0.025f, red), 20) << "the broken lower arm's fill";
}

}  // namespace
}  // namespace kvz
