// A car of a race on the generated track drawn offscreen with its moving parts: the front wheel turned
// by the steering, the driver's hands on the wheel at two steering angles, the helmet in its design, a
// lamp on and off with the light the headlamps throw on the road, and the light grid darkening a car.
// Each frame is kept under the test's temporary folder as a picture.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/services.h"
#include "display/car_draw.h"
#include "display/car_lighting.h"
#include "display/car_wheels.h"
#include "display/driver_pose.h"
#include "display/human_system.h"
#include "race/session.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/device.h"
#include "render/mesh.h"
#include "render/screen_layout.h"
#include "render/screenshot.h"
#include "render/shared_textures.h"
#include "tests/race/session_fixture.h"
#include "tests/render/gfx_test_util.h"
#include "tests/render/view_test_util.h"
#include "vehicle/car.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car_model.h"
#include "vehicle/setup.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"
#include "world/world_draw.h"
#include "race/custom_view.h"

namespace kvz {
namespace {

using test::Pixel;

constexpr int kCarW = 320, kCarH = 240;

int Bright(uint32_t p) { return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255); }

// Pixels in the square of half size h round (x, y) that pass the test.
template <class F>
int CountAround(int x, int y, int h, F test) {
  int n = 0;
  for (int j = y - h; j <= y + h; ++j)
    for (int i = x - h; i <= x + h; ++i)
      if (i >= 0 && j >= 0 && i < 320 && j < 240) n += test(int(Pixel(i, j) >> 16 & 255), int(Pixel(i, j) >> 8 & 255), int(Pixel(i, j) & 255));
  return n;
}
bool Glove(int r, int g, int b) { return g > r + 30 && g > b; }

class CarDisplayTest : public test::SessionTest {
 protected:
  static void SetUpTestSuite() {
    test::SessionTest::SetUpTestSuite();
    if (!folder_.empty()) AddFamilies("skins pictures humans");
  }
  void SetUp() override {
    test::SessionTest::SetUp();
    if (HasFatalFailure()) return;
    if (!StartDrawnWorld(kCarW, kCarH, &graphics_)) GTEST_SKIP() << "no OpenGL context";
    if (HasFatalFailure()) return;
    // The shared pictures, the human system and the helmet as the start-up loads them.
    ASSERT_EQ(LoadCommonTextures(), 1);
    InitConeTables();
    ASSERT_TRUE(LoadHumanSystem());
    LoadHelmetObject();
    UseAmbientCamera(&camera_, &savedCamera_);
    g_shadowMode = 0;
    g_mainLod = 0.8f;
    UpdateScreenLayoutFor(kCarW, kCarH);
    MakeRace(1, 0);
    session_ = Start();
    car_ = session_ ? session_->viewedCar : nullptr;
    ASSERT_NE(car_, nullptr);
  }
  void TearDown() override {
    g_showAnimatedParts = 0;
    CurrentCamera = savedCamera_;
    // The session ends while the device is still up (its exit loads pictures again).
    if (g_gameSession) {
      ReturnToSinglePlayer();
      g_gameSession->Step();
    }
    FreeHelmetObject();
    FreeHumanSystem();
    if (graphics_) ShutdownGraphics();
    test::SessionTest::TearDown();
  }

  // A world point of the car's frame (metres).
  FixedVec3 CarPoint(float x, float y, float z) const {
    const Mat3& r = car_->rotation;
    const float p[3] = {x, y, z};
    int32_t w[3];
    for (int i = 0; i < 3; ++i)
      w[i] = int32_t(std::lround((r.m[i * 3] * p[0] + r.m[i * 3 + 1] * p[1] + r.m[i * 3 + 2] * p[2]) * 65536.0f));
    return FixedVec3{car_->position.x + w[0], car_->position.y + w[1], car_->position.z + w[2]};
  }
  Vec3 ToVec(const FixedVec3& p) const { return Vec3{float(p.x) / 65536.0f, float(p.y) / 65536.0f, float(p.z) / 65536.0f}; }

  // The car alone (no track) from an eye and target given in the car's frame, into a black frame.
  void Draw(Vec3 eye, Vec3 target, int type, const char* shot) {
    test::LookAt(&camera_, ToVec(CarPoint(eye.x, eye.y, eye.z)), ToVec(CarPoint(target.x, target.y, target.z)),
                 kCarW, kCarH);
    // Daylight of the camera: a sky and a sun from above.
    for (int i = 0; i < 3; ++i) camera_.ambientBase[i] = camera_.ambientTop[i] = 140, camera_.ambientTopInts[i] = 140;
    for (int i = 0; i < 3; ++i) camera_.sunInts[i] = 120;
    SetVertexLightingFromCamera(camera_);
    g_display.frameBegun = 0;
    g_display.noDraw = 0;
    BeginFrame();
    DrawCar(*car_, type, nullptr, nullptr, 0);
    DrawCarTransparent(*car_, 1);
    Flush3DBatch();
    if (shot) SaveBackBuffer(test::ShotPath(shot));
  }
  bool ScreenOf(const FixedVec3& p, int* x, int* y) const {
    float fx, fy;
    if (!test::ToPixel(p, &fx, &fy, kCarW, kCarH)) return false;
    *x = int(fx), *y = int(fy);
    return *x >= 0 && *y >= 0 && *x < kCarW && *y < kCarH;
  }
  // World position of a posed rigid part of the driver.
  FixedVec3 DriverPart(int body) {
    DriverState& d = DriverStateOf(*car_);
    PoseDriver(*car_, d);
    const FixedVec3& j = d.pose.joints[size_t(body)].position;
    const float seat[3] = {car_->seatPosition[0] * (car_->mirroredDriver ? -1.0f : 1.0f), car_->seatPosition[1],
                           car_->seatPosition[2]};
    return CarPoint(seat[0] + float(j.x) / 65536.0f, seat[1] + float(j.y) / 65536.0f, seat[2] + float(j.z) / 65536.0f);
  }
  // The car's front left wheel.
  Wheel& FrontLeft() {
    for (Wheel& w : car_->wheels)
      if (w.axle == 1 && w.sideSign < 0.0f) return w;
    ADD_FAILURE() << "no front left wheel";
    return car_->wheels[0];
  }
  // The race of the fixture again, in a single-seater.
  void StartSingleSeater() {
    ReturnToSinglePlayer();
    g_gameSession->Step();
    delete g_raceState;
    g_raceState = nullptr;
    RaceState* rs = MakeRace(1, 0);
    ASSERT_TRUE(SetCarChoice(rs->entrants[0].choice, "FORMULA QR"));
    session_ = Start();
    ASSERT_NE(session_, nullptr);
    car_ = session_->viewedCar;
    ASSERT_NE(car_, nullptr);
    car_->pathFollower->EnsurePosition(car_->position);
  }
  void SetSteer(float a) {
    car_->drive.steerAngle = a;
    for (Wheel& w : car_->wheels)
      if (w.axle == 1) w.steerAngle = a;
  }

  Camera camera_;
  Camera* savedCamera_ = nullptr;
  GameSession* session_ = nullptr;
  Car* car_ = nullptr;
  bool graphics_ = false;
};

// Seen from straight above, the footprint of the front-left tyre (its long side the wheel's diameter)
// turns by the steer angle.
TEST_F(CarDisplayTest, AFrontWheelTurnedThirtyDegreesTurnsItsFootprint) {
  const Wheel* front = &FrontLeft();
  const float hx = front->centre.x, hy = front->centre.y, hz = front->centre.z;
  const auto angleOfFootprint = [&](const char* shot) {
    Draw(Vec3{hx, hy - 0.01f, hz + 2.5f}, Vec3{hx, hy, hz}, kDrawNoBody, shot);
    // Second moments of the drawn pixels round the hub's pixel.
    int cx = 0, cy = 0;
    EXPECT_TRUE(ScreenOf(CarPoint(hx, hy, hz), &cx, &cy));
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = cy - 60; y <= cy + 60; ++y)
      for (int x = cx - 60; x <= cx + 60; ++x) {
        if (x < 0 || y < 0 || x >= kCarW || y >= kCarH || Pixel(x, y) == 0) continue;
        n += 1, sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
      }
    EXPECT_GT(n, 200) << "the tyre is drawn";
    const double mx = sx / n, my = sy / n;
    const double a = sxx / n - mx * mx, b = syy / n - my * my, c = sxy / n - mx * my;
    return 0.5 * std::atan2(2.0 * c, a - b) * 180.0 / 3.14159265358979;
  };
  SetSteer(0.0f);
  const double straight = angleOfFootprint("wheel_straight.bmp");
  SetSteer(30.0f * 3.14159265f / 180.0f);
  const double turned = angleOfFootprint("wheel_turned30.bmp");
  double diff = std::fabs(turned - straight);
  if (diff > 90.0) diff = 180.0 - diff;
  EXPECT_NEAR(diff, 30.0, 6.0) << straight << " " << turned;

  // From the side, the rolling wheel's rim turns with it: two frames a little roll apart differ there
  // (the body hides this car's wheels from the side, so it is left out).
  SetSteer(0.0f);
  const Vec3 side{hx - 2.0f, hy - 1.5f, hz + 1.0f}, hub{hx, hy, hz};
  Draw(side, hub, kDrawNoBody, "wheel_side_a.bmp");
  std::vector<uint32_t> before;
  for (int y = 0; y < kCarH; ++y)
    for (int x = 0; x < kCarW; ++x) before.push_back(Pixel(x, y));
  for (Wheel& w : car_->wheels) w.rotationAngle += 0.3f;
  Draw(side, hub, kDrawNoBody, "wheel_side_b.bmp");
  int changed = 0;
  for (int y = 0; y < kCarH; ++y)
    for (int x = 0; x < kCarW; ++x) changed += Pixel(x, y) != before[size_t(y) * kCarW + x];
  EXPECT_GT(changed, 50) << "the rim turned";
}

// The hands hold the steering wheel's rim: at full lock they are elsewhere on the screen, and the old
// place of the hand is empty. The body shows in the hidden-body view only with the animated parts on.
TEST_F(CarDisplayTest, TheDriversHandsMoveWithTheSteering) {
  ASSERT_TRUE(g_humans.loaded);
  EXPECT_EQ(DriverLookOf(*car_), 0) << "the entrant's body model";
  // The right hand's rigid part: parts 0..4 single, then shoulder and arm segments in pairs.
  constexpr int kRightHand = 11;
  const Vec3 eye{car_->seatPosition[0], car_->seatPosition[1] + 1.6f, car_->seatPosition[2] + 0.6f};
  const Vec3 at{car_->seatPosition[0], car_->seatPosition[1] + 0.3f, car_->seatPosition[2] + 0.45f};
  SetSteer(0.0f);
  Draw(eye, at, kDrawNoBody, nullptr);
  EXPECT_EQ(g_lastCarDraw.driver, 0) << "no driver without the animated parts";
  // Key F shows the animated parts (the driver among them) in the view that hides the body.
  g_gameSession->HandleKey('F');
  ASSERT_EQ(g_showAnimatedParts, 1);
  const float lock = float(car_->activeSetup->maxLock) * 3.14159265f / 180.0f;
  struct Case {
    float steer;
    const char* shot;
    int x = 0, y = 0;
  } cases[] = {{0.0f, "driver_straight.bmp"}, {lock, "driver_full_lock.bmp"}};
  for (Case& c : cases) {
    SetSteer(c.steer);
    Draw(eye, at, kDrawNoBody, c.shot);
    EXPECT_EQ(g_lastCarDraw.driver, 1);
    ASSERT_TRUE(ScreenOf(DriverPart(kRightHand), &c.x, &c.y));
    // The gloves of the first suit are green.
    EXPECT_GT(CountAround(c.x, c.y, 3, Glove), 4) << c.shot;
  }
  EXPECT_GT(std::abs(cases[0].x - cases[1].x) + std::abs(cases[0].y - cases[1].y), 12);
  EXPECT_EQ(CountAround(cases[0].x, cases[0].y, 1, Glove), 0) << "the hand left its straight-ahead place";
  // The eye follows the head; straight ahead it is the middle frame's.
  SetSteer(0.0f);
  float eyePos[3];
  ASSERT_TRUE(GetDriverEyePosition(*car_, eyePos));
  EXPECT_NEAR(eyePos[2], 0.71f, 0.03f);
}

// In the cockpit the steering wheel turns with the steering on its tilted column: the mark on its rim's
// top swings left for a left turn and right for a right one, by the wheel's own turn, not the road
// wheels'.
TEST_F(CarDisplayTest, TheSteeringWheelTurnsWithTheSteeringInTheCockpit) {
  g_internalShow = 1;  // the wheel without the driver, so that no arm hides it
  const float x = car_->seatPosition[0] * (car_->mirroredDriver ? -1.0f : 1.0f);
  const Vec3 eye{x, car_->seatPosition[1] + 0.05f, car_->seatPosition[2] + 0.72f};
  const Vec3 at{x, car_->seatPosition[1] + 0.5f, car_->seatPosition[2] + 0.45f};
  const auto yellow = [](int r, int g, int b) { return r > 120 && g > 100 && b * 3 < g; };
  // The centre of the mark's pixels.
  const auto mark = [&](float steer, const char* shot, float* mx, float* my) {
    SetSteer(steer);
    Draw(eye, at, kDrawCockpit, shot);
    EXPECT_GE(g_lastCarDraw.parts, 1) << "the steering wheel is drawn";
    double n = 0, sx = 0, sy = 0;
    for (int y = 0; y < kCarH; ++y)
      for (int x = 0; x < kCarW; ++x) {
        const uint32_t p = Pixel(x, y);
        if (yellow(int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255))) n += 1, sx += x, sy += y;
      }
    *mx = n > 0 ? float(sx / n) : -1.0f, *my = n > 0 ? float(sy / n) : -1.0f;
    return int(n);
  };
  const float quarter = car_->activeSetup->maxLock * 3.14159265f / 180.0f * 0.25f;
  float x0, y0, xl, yl, xr, yr;
  ASSERT_GT(mark(0.0f, "wheel_cockpit_straight.bmp", &x0, &y0), 10) << "the rim's mark is seen";
  ASSERT_GT(mark(quarter, "wheel_cockpit_left.bmp", &xl, &yl), 10);
  ASSERT_GT(mark(-quarter, "wheel_cockpit_right.bmp", &xr, &yr), 10);
  EXPECT_LT(xl, x0 - 10.0f) << "a left turn turns the rim's top to the left";
  EXPECT_GT(xr, x0 + 10.0f);
  EXPECT_GT(yl, y0) << "turned from the top, the mark comes down";
  EXPECT_NEAR(xl - x0, x0 - xr, 6.0f) << "the same turn each way";
  g_internalShow = 0;
}

// The helmet is drawn on the head in the car's helmet skin: two designs give two different pictures.
TEST_F(CarDisplayTest, TheHelmetShowsItsDesign) {
  g_showAnimatedParts = 1;
  const Vec3 eye{car_->seatPosition[0] + 1.2f, car_->seatPosition[1] + 0.2f, car_->seatPosition[2] + 0.9f};
  const Vec3 at{car_->seatPosition[0], car_->seatPosition[1], car_->seatPosition[2] + 0.73f};
  // By hue, whatever the light (the sun may stand on the far side of the head): the stripe's red has little
  // green, the half's orange about half.
  const auto red = [](int r, int g, int b) { return r > 48 && g * 4 < r && b * 4 < r; };
  const auto orange = [](int r, int g, int b) { return r > 48 && g * 10 > r * 3 && g * 10 < r * 7 && b * 3 < r; };
  int hx = 0, hy = 0;
  SetSkinName(*car_, "DEFAULT", 0);
  Draw(eye, at, kDrawNoBody, "helmet_default.bmp");
  // The upper half of the helmet, clear of the suit.
  ASSERT_TRUE(ScreenOf(CarPoint(at.x, at.y, at.z + 0.08f), &hx, &hy));
  const int stripeRed = CountAround(hx, hy, 9, red), stripeOrange = CountAround(hx, hy, 9, orange);
  SetSkinName(*car_, "HALVES", 0);
  Draw(eye, at, kDrawNoBody, "helmet_halves.bmp");
  const int halvesRed = CountAround(hx, hy, 9, red), halvesOrange = CountAround(hx, hy, 9, orange);
  EXPECT_GT(stripeRed, halvesRed + 10) << "the red stripe of the default design";
  EXPECT_GT(halvesOrange, stripeOrange + 10) << "the orange half of the second design";
}

// The driver looks where the look control says: seen from ahead, the dark visor faces the camera
// while he looks ahead and turns away when he looks to the left.
TEST_F(CarDisplayTest, TheDriversHeadTurnsWithTheLookControl) {
  g_showAnimatedParts = 1;
  const float x = car_->seatPosition[0] * (car_->mirroredDriver ? -1.0f : 1.0f);
  const Vec3 head{x, car_->seatPosition[1], car_->seatPosition[2] + 0.73f};
  const Vec3 eye{x, car_->seatPosition[1] + 1.2f, head.z + 0.1f};
  const auto visor = [&](uint16_t look, const char* shot) {
    car_->controls[kCtlLook] = look;
    car_->headClock = car_->raceClock - 1000;  // long since the last look: the head is there
    Draw(eye, head, kDrawNoBody, shot);
    EXPECT_EQ(g_lastCarDraw.driver, 1);
    int hx = 0, hy = 0;
    EXPECT_TRUE(ScreenOf(CarPoint(head.x, head.y, head.z), &hx, &hy));
    return CountAround(hx, hy, 12, [](int r, int g, int b) { return r + g + b > 0 && r + g + b < 90; });
  };
  const int ahead = visor(0, "head_ahead.bmp");
  const int left = visor(5, "head_left.bmp");
  car_->controls[kCtlLook] = 0;
  EXPECT_NEAR(car_->headYaw, 1.5708f, 0.01f);
  EXPECT_GT(ahead, left + 15) << "the visor turned away";
}

// A passenger taken on by the setup sits in the passenger seat (and weighs in the car): seen from
// above, his suit and helmet fill the seat opposite the driver's, which stays empty without him.
TEST_F(CarDisplayTest, APassengerSitsInThePassengerSeat) {
  g_showAnimatedParts = 1;
  ASSERT_TRUE(car_->vehicleFlags & kVehPassengerSeat);
  const float x = -car_->seatPosition[0] * (car_->mirroredDriver ? -1.0f : 1.0f);
  const Vec3 seat{x, car_->seatPosition[1], car_->seatPosition[2] + 0.4f};
  const auto filled = [&](uint8_t passengers, const char* shot) {
    car_->activeSetup->passengers = passengers;
    std::string why;
    EXPECT_TRUE(ApplySetup(*car_, false, &why)) << why;
    Draw(Vec3{seat.x, seat.y - 0.2f, seat.z + 2.5f}, seat, kDrawNoBody, shot);
    int sx = 0, sy = 0;
    EXPECT_TRUE(ScreenOf(CarPoint(seat.x, seat.y, seat.z), &sx, &sy));
    return CountAround(sx, sy, 10, [](int r, int g, int b) { return r + g + b > 60; });
  };
  const int empty = filled(0, "passenger_none.bmp");
  const float alone = car_->driverMassSum;
  const int taken = filled(1, "passenger_man.bmp");
  EXPECT_EQ(g_lastPassengersDrawn, 1);
  EXPECT_NEAR(car_->driverMassSum - alone, 70.0f, 0.01f) << "he weighs";
  filled(0, nullptr);
  EXPECT_LT(empty, 20);
  EXPECT_GT(taken, empty + 100);
}

// When the device's meshes go (a display change), the device-reload service builds the helmet mesh
// and the figures again: the helmet mesh takes the next number and the helmet still shows its design.
TEST_F(CarDisplayTest, HelmetsAndFiguresAreBuiltAgainAfterTheDeviceWent) {
  g_showAnimatedParts = 1;
  const Vec3 eye{car_->seatPosition[0] + 1.2f, car_->seatPosition[1] + 0.2f, car_->seatPosition[2] + 0.9f};
  const Vec3 at{car_->seatPosition[0], car_->seatPosition[1], car_->seatPosition[2] + 0.73f};
  const auto red = [](int r, int g, int b) { return r > 48 && g * 4 < r && b * 4 < r; };
  int hx = 0, hy = 0;
  Draw(eye, at, kDrawNoBody, nullptr);
  ASSERT_TRUE(ScreenOf(CarPoint(at.x, at.y, at.z + 0.08f), &hx, &hy));
  const int before = CountAround(hx, hy, 9, red);
  ASSERT_NE(HelmetRenderMesh(), nullptr);
  int number = -1;
  ASSERT_EQ(std::sscanf(HelmetRenderMesh()->name, "HEL%d", &number), 1);
  FreeAllRenderMeshes();
  ReloadHumansAndHelmets();
  ASSERT_NE(HelmetRenderMesh(), nullptr);
  EXPECT_EQ(std::string(HelmetRenderMesh()->name), "HEL" + std::to_string(number + 1));
  EXPECT_EQ(g_humans.builtGeneration, RenderMeshGeneration());
  Draw(eye, at, kDrawNoBody, "helmet_after_reload.bmp");
  EXPECT_EQ(g_lastCarDraw.driver, 1);
  EXPECT_GT(before, 10);
  EXPECT_NEAR(CountAround(hx, hy, 9, red), before, before / 5 + 2) << "the same helmet as before";
}

// The suspension view shows the car without its body: at each wheel an arrow up from the road as long
// as the wheel's load (red: the tyre is not sliding), none without the view.
TEST_F(CarDisplayTest, TheSuspensionViewShowsEachWheelsLoad) {
  for (int i = 0; i < 100; ++i) Frame(10);
  const auto redArrows = [&](const char* shot) {
    Draw(Vec3{-4.0f, 0.5f, 1.0f}, Vec3{0.0f, 0.0f, 0.3f}, kDrawOutside, shot);
    // Thin red lines: a red pixel with no red three pixels to either side (the red body is wide).
    const auto isRed = [](int x, int y) {
      if (x < 0 || x >= kCarW) return false;
      const uint32_t p = Pixel(x, y);
      return int(p >> 16 & 255) > 200 && int(p >> 8 & 255) < 40 && int(p & 255) < 40;
    };
    int n = 0;
    for (int y = 0; y < kCarH; ++y)
      for (int x = 0; x < kCarW; ++x) n += isRed(x, y) && !isRed(x - 3, y) && !isRed(x + 3, y);
    return n;
  };
  const int plain = redArrows("suspension_off.bmp");
  EXPECT_EQ(g_lastCarDraw.drawn, 1);
  g_suspensionView = 1;
  const int shown = redArrows("suspension_view.bmp");
  g_suspensionView = 0;
  EXPECT_GT(shown, plain + 40) << "the load arrows";
}

// Headlamps: their lamp glass glows and the road ahead is lit only while they are on.
TEST_F(CarDisplayTest, HeadlampsOnLightTheGroundAheadOffDoNot) {
  const Vec3 eye{0.0f, -6.0f, 5.0f}, at{0.0f, 10.0f, 0.0f};
  float ground = 1e9f;
  for (const Wheel& w : car_->wheels) ground = std::min(ground, w.centre.z - car_->axles[w.axle == 1 ? 1 : 0].tyreRadius);
  int gx = 0, gy = 0;
  car_->drive.headlights = 0;
  Draw(eye, at, kDrawOutside, "headlamps_off.bmp");
  ASSERT_TRUE(ScreenOf(CarPoint(0.0f, 10.0f, ground), &gx, &gy));
  const uint32_t off = Pixel(gx, gy);
  car_->drive.headlights = 1;
  Draw(eye, at, kDrawOutside, "headlamps_on.bmp");
  const uint32_t on = Pixel(gx, gy);
  EXPECT_EQ(off, 0u);
  EXPECT_GT(Bright(on), 90) << std::hex << on;
  car_->drive.headlights = 0;
}

// A light grid under the car: a dark cell (a garage) lights the car less than a bright one.
TEST_F(CarDisplayTest, TheLightGridDarkensACarUnderCover) {
  ASSERT_NE(car_->pathFollower, nullptr);
  PathFollower& f = *car_->pathFollower;
  f.EnsurePosition(car_->position);
  ASSERT_GE(f.currentNode, 0);
  TrackPath& path = *f.path;
  const int scheme = g_trackWorld->lightScheme;
  ASSERT_LT(scheme, path.lightGridCount);
  LightGrid& grid = path.lightGrids[scheme];
  LightGrid saved;
  saved.columns = grid.columns, saved.rows = grid.rows;
  saved.samples4 = std::move(grid.samples4), saved.samples8 = std::move(grid.samples8);
  grid.columns = 2;
  grid.rows = path.nodeCount;
  grid.samples4.reset(new uint8_t[size_t(grid.Cells()) * 4]);
  grid.samples8.reset(new uint8_t[size_t(grid.Cells()) * 8]);
  const auto fill = [&](uint8_t ambient, uint8_t light) {
    for (int64_t i = 0; i < grid.Cells(); ++i) {
      uint8_t* s4 = &grid.samples4[size_t(i) * 4];
      uint8_t* s8 = &grid.samples8[size_t(i) * 8];
      s4[0] = s4[1] = s4[2] = ambient, s4[3] = 0;
      s8[0] = s8[1] = 127, s8[2] = 254, s8[3] = 0;  // straight down from above
      s8[4] = s8[5] = s8[6] = light, s8[7] = 0;
    }
  };
  const Vec3 eye{2.5f, -6.0f, 2.5f}, at{0.0f, 0.0f, 0.3f};
  const auto carBrightness = [&](const char* shot) {
    Draw(eye, at, kDrawOutside, shot);
    long sum = 0;
    for (int y = 0; y < kCarH; y += 2)
      for (int x = 0; x < kCarW; x += 2) sum += Bright(Pixel(x, y));
    return sum;
  };
  fill(80, 120);
  const long open = carBrightness("grid_open.bmp");
  EXPECT_TRUE(LastCarLighting(*car_).fromGrid);
  fill(15, 10);
  const long covered = carBrightness("grid_covered.bmp");
  EXPECT_LT(covered * 2, open) << open << " " << covered;
  grid.columns = saved.columns;
  grid.rows = saved.rows;
  grid.samples4 = std::move(saved.samples4);
  grid.samples8 = std::move(saved.samples8);
}

// The session at night as the program draws it, from the chase, TV and cockpit views: the road ahead of
// the car brightens with its headlamps, the cockpit shows the driver's arms, and a car driven into a
// garage is lit by the garage's dim cells of the light grid.
TEST_F(CarDisplayTest, ASessionAtNightFromEachView) {
  ASSERT_GE(g_trackWorld->lightSchemeCount, 4);
  g_trackWorld->SelectLightScheme(3);
  ApplyWorldLightScheme(*g_trackWorld);
  g_internalShow = 0;
  g_fvDist = 6.0f, g_fvHeight = 1.5f, g_fvPitch = 12.0f, g_fvDir = 1;
  const auto frame = [&](int mode, const char* shot) {
    DrawSessionFrame(session_, mode);
    // Pixels lit white: the night scene has none but what the headlamps light.
    int white = 0;
    for (int y = 0; y < kCarH; ++y)
      for (int x = 0; x < kCarW; ++x) {
        const uint32_t p = Pixel(x, y);
        white += std::min({int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}) > 70;
      }
    if (shot) SaveBackBuffer(test::ShotPath(shot));
    return white;
  };
  // The car's place on the path, as its steps keep it.
  PathFollower& f = *car_->pathFollower;
  f.EnsurePosition(car_->position);
  // The world takes a few frames to rebuild its meshes in the new light.
  car_->drive.headlights = 0;
  for (int i = 0; i < 4; ++i) frame(0, nullptr);
  const int dark = frame(0, "night_chase_off.bmp");
  car_->drive.headlights = 1;
  const int lit = frame(0, "night_chase_on.bmp");
  SetSteer(0.3f);
  EXPECT_LT(dark, 50);
  EXPECT_GT(lit, 300) << "the road ahead is lit";
  frame(2, "night_tv.bmp");
  frame(3, "night_cockpit.bmp");
  EXPECT_EQ(g_lastCarDraw.driver, 1) << "the driver's arms are drawn in the cockpit";

  // Into a garage: beyond the garage wall beside a node whose last grid column is dim.
  ASSERT_NE(f.path, nullptr);
  const TrackPath& path = *f.path;
  const LightGrid& grid = path.lightGrids[3];
  ASSERT_EQ(grid.rows, path.nodeCount);
  int garage = -1;
  for (int y = 0; y < grid.rows && garage < 0; ++y)
    if (grid.samples4[(size_t(y) * grid.columns + grid.columns - 1) * 4] < grid.samples4[size_t(y) * grid.columns * 4])
      garage = y;
  ASSERT_GE(garage, 0) << "the generated track has garages in its light grid";
  const float open = LastCarLighting(*car_).ambient[0];
  const PathNode& n = path.nodes[garage];
  car_->position.x = n.position.x + int32_t(n.dir[1] * 30.0f * 65536.0f);
  car_->position.y = n.position.y - int32_t(n.dir[0] * 30.0f * 65536.0f);
  f.Reset();
  ASSERT_GE(f.FindPosition(car_->position, false), 0);
  Draw(Vec3{2.0f, -5.0f, 2.0f}, Vec3{0.0f, 0.0f, 0.3f}, kDrawOutside, "night_garage.bmp");
  ASSERT_TRUE(LastCarLighting(*car_).fromGrid);
  EXPECT_LT(LastCarLighting(*car_).ambient[0] * 2.0f, open);
  car_->drive.headlights = 0;
}

// A single-seater by day from the chase and TV views: its driver sits in the open cockpit, helmet on,
// drawn from outside at the finest level.
TEST_F(CarDisplayTest, AnOpenCockpitShowsTheDriverFromOutside) {
  StartSingleSeater();
  if (HasFatalFailure()) return;
  SetSkinName(*car_, "BLUEBAND", 0);
  g_fvDist = 4.0f, g_fvHeight = 1.2f, g_fvPitch = 12.0f, g_fvDir = 1;
  for (int mode : {0, 2}) {
    for (int i = 0; i < 2; ++i) DrawSessionFrame(session_, mode);
    SaveBackBuffer(test::ShotPath(mode == 0 ? "formula_chase.bmp" : "formula_tv.bmp"));
    if (mode == 0) {
      EXPECT_EQ(g_lastCarDraw.driver, 1) << "the driver is drawn from outside";
    }
  }
}

}  // namespace
}  // namespace kvz

namespace kvz {
namespace {

// The wishbones of a single-seater stand in the open between its tub and its wheels: seen from the
// chase view they darken the picture there, and a car whose definition hides its links does not.
TEST_F(CarDisplayTest, ASingleSeatersWishbonesShowFromTheChaseView) {
  StartSingleSeater();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(car_->vehicleFlags & 0x200) << "the definition shows its links";
  g_fvDist = 3.5f, g_fvHeight = 1.4f, g_fvPitch = 18.0f, g_fvDir = 1;
  const auto frame = [&](const char* shot) {
    for (int i = 0; i < 2; ++i) DrawSessionFrame(session_, 0);
    if (shot) SaveBackBuffer(test::ShotPath(shot));
    std::vector<uint32_t> px;
    for (int y = 0; y < kCarH; ++y)
      for (int x = 0; x < kCarW; ++x) px.push_back(Pixel(x, y));
    return px;
  };
  const std::vector<uint32_t> with = frame("links_chase.bmp");
  EXPECT_GE(g_lastCarDraw.links, 8) << "upper and lower arms each side of each axle";
  const int32_t flags = car_->vehicleFlags;
  car_->vehicleFlags &= ~0x200;
  const std::vector<uint32_t> without = frame("links_hidden.bmp");
  car_->vehicleFlags = flags;
  EXPECT_EQ(g_lastCarDraw.links, 0);
  // Pixels the bars darkened, near the screen point between the tub and the left rear wheel.
  const Wheel* rear = nullptr;
  for (const Wheel& w : car_->wheels)
    if (w.axle == 0 && w.sideSign < 0.0f) rear = &w;
  ASSERT_NE(rear, nullptr);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ScreenOf(CarPoint(rear->centre.x * 0.75f, rear->centre.y, rear->centre.z), &cx, &cy));
  int darker = 0, elsewhere = 0;
  for (int y = 0; y < kCarH; ++y)
    for (int x = 0; x < kCarW; ++x) {
      const size_t i = size_t(y) * kCarW + x;
      if (Bright(with[i]) + 60 >= Bright(without[i])) continue;
      (std::abs(x - cx) <= 25 && std::abs(y - cy) <= 25 ? darker : elsewhere) += 1;
    }
  EXPECT_GT(darker, 15) << "a bar between the tub and the wheel at " << cx << "," << cy;
}

}  // namespace
}  // namespace kvz

namespace kvz {
namespace {

// Seen from outside, the front wheel shows its rim and spokes, and through them its brake disc: a wheel
// whose definition has no disc shows less there.
TEST_F(CarDisplayTest, TheRimSpokesAndBrakeDiscShowFromOutsideTheWheel) {
  const Wheel* front = &FrontLeft();
  const float hx = front->centre.x, hy = front->centre.y, hz = front->centre.z;
  const Vec3 outside{hx - 1.0f, hy + 0.2f, hz + 0.1f}, hub{hx, hy, hz};
  int cx = 0, cy = 0;
  // Lit pixels inside the rim, where only the spokes, the hub cap and the disc can be.
  const auto insideRim = [&](const char* shot) {
    Draw(outside, hub, kDrawNoBody, shot);
    EXPECT_TRUE(ScreenOf(CarPoint(hx, hy, hz), &cx, &cy));
    return CountAround(cx, cy, 18, [](int r, int g, int b) { return r + g + b > 90; });
  };
  const int withDisc = insideRim("wheel_rim_disc.bmp");
  EXPECT_GE(g_lastWheelDraw.listed, 2) << "the near wheel's rim and spokes";
  const uint8_t disc = car_->axles[1].rimBytes[6];
  car_->axles[1].rimBytes[6] = 0;
  const int without = insideRim("wheel_rim_nodisc.bmp");
  car_->axles[1].rimBytes[6] = disc;
  EXPECT_GT(without, 60) << "the spokes and hub cap";
  EXPECT_GT(withDisc, without + 60) << "the disc fills in between the spokes";
}

// A tyre on the ground is pushed sideways by its deflection where it meets the road: seen from ahead,
// its lower half leans across from its upper half; a wheel in the air is drawn round whatever its
// deflection.
TEST_F(CarDisplayTest, ATyreDeflectedOnTheGroundLeansAtTheRoad) {
  // The car settles on its wheels: their contacts with the road are known.
  for (int i = 0; i < 100; ++i) Frame(10);
  Wheel* front = &FrontLeft();
  const float hx = front->centre.x, hy = front->centre.y, hz = front->centre.z;
  // How far the lower half's pixels lie across from the upper half's, seen from ahead at hub height.
  const auto lean = [&](const char* shot) {
    Draw(Vec3{hx, hy + 1.5f, hz}, Vec3{hx, hy, hz}, kDrawNoBody, shot);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ScreenOf(CarPoint(hx, hy, hz), &cx, &cy));
    double n[2] = {}, sx[2] = {};
    for (int y = 0; y < kCarH; ++y)
      for (int x = std::max(0, cx - 60); x < std::min(kCarW, cx + 60); ++x)
        if (Pixel(x, y) != 0) n[y > cy] += 1, sx[y > cy] += x;
    return n[0] > 0 && n[1] > 0 ? sx[1] / n[1] - sx[0] / n[0] : 0.0;
  };
  const int32_t flags = front->contactFlags;
  ASSERT_TRUE(flags & kGroundContact);
  front->latDeflection = 0.0f;
  const double straight = lean("tyre_undeflected.bmp");
  EXPECT_GE(g_lastWheelDraw.deformed, 1);
  front->latDeflection = 0.15f;
  const double deflected = lean("tyre_deflected.bmp");
  front->contactFlags = 0;
  const double airborne = lean("tyre_airborne.bmp");
  front->contactFlags = flags;
  front->latDeflection = 0.0f;
  EXPECT_GT(std::fabs(deflected - straight), 3.0) << "the tread moved across at the road";
  EXPECT_NEAR(airborne, straight, 1.0) << "a wheel off the ground keeps its shape";
}

}  // namespace
}  // namespace kvz
