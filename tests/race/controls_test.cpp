// The own car's control words from synthetic window events (keys, mouse) and virtual controllers,
// step by step, against the conversion tables of the control step.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/config.h"
#include "core/input.h"
#include "core/profile.h"
#include "platform/events.h"
#include "race/controls.h"
#include "race/session.h"
#include "render/display_mode.h"
#include "tests/devices/devices_fixture.h"
#include "tests/vehicle/drive_fixture.h"

namespace kvz {
namespace {

using platform::JoystickType;

class ControlsTest : public test::DevicesTest {
 protected:
  void SetUp() override {
    test::DevicesTest::SetUp();
    car_ = test::MakeDriveCar();
    ASSERT_TRUE(car_);
    PlaceRigCar(*car_, 0.0f, 0.0f, 0.0f, 8 | 0x200, 50.0f);
    session_.ownCar = session_.viewedCar = car_.get();
    session_.keyboardUsable = 1;
    g_controlType = 0;
    g_steerKb = 1;
    g_thrBrkRate = 6.0f;
    g_kbSteerRate = 0.4f;
    g_kbReturnRate = 0.2f;
    g_speedSteerReductionKb = 0.0f;
    g_speedSteerReductionWm = 0.0f;
    g_steerSmooth = 0.0f;
    g_mouseNonLinear = 0.0f;
    g_debounce = 40;
    g_hornType = 2;
    g_display.interfaceWidth = 800;
    g_display.interfaceHeight = 600;
    // The pedals on keys, as the controls page can bind them.
    AssignKey(kControlAccelerate, 'A');
    AssignKey(kControlBrake, 'Z');
  }
  void TearDown() override {
    for (uint8_t& k : g_keyState) k = 0;
    g_shift = 0;
    test::DevicesTest::TearDown();
  }

  // Synthetic key events through the window messages into the key state.
  static void Key(int key, bool down) {
    ASSERT_TRUE(platform::PostKeyEvent(key >= 'A' && key <= 'Z' ? key + 32 : key, down));
    PumpWindowMessages();
  }
  void Step(int remaining = 1) { session_.ControlStep(remaining); }
  uint16_t Word(int w) const { return car_->controls[w]; }

  std::unique_ptr<Car> car_;
  GameSession session_;
};

TEST_F(ControlsTest, KeyboardSteeringMovesAtItsRateAndHoldsWithBothKeys) {
  const float lock = float(car_->activeSetup->maxLock) * 3.14159265f / 180.0f;
  Key('J', true);  // Steer Left
  Step();
  EXPECT_NEAR(session_.keyboardSteerAngle, 0.004f, 1e-6f);
  EXPECT_EQ(Word(kCtlSteer), SteerWord(-0.004f / lock));
  EXPECT_LT(Word(kCtlSteer), 32768) << "below the centre is the Steer Left direction";
  for (int i = 0; i < 3; ++i) Step();
  const float held = session_.keyboardSteerAngle;
  Key('K', true);  // both: the angle stays
  Step();
  EXPECT_EQ(session_.keyboardSteerAngle, held);
  Key('J', false);
  Step();
  EXPECT_LT(session_.keyboardSteerAngle, held) << "Steer Right alone turns back";
  Key('K', false);
  for (int i = 0; i < 100; ++i) Step();
  EXPECT_EQ(session_.keyboardSteerAngle, 0.0f) << "released keys return to the centre";
  EXPECT_EQ(Word(kCtlSteer), 32768);
}

TEST_F(ControlsTest, PedalKeysRampAndShiftTakesTheDebounceTime) {
  Key('A', true);
  const int ramp[] = {3932, 7864, 11796};
  for (int expected : ramp) {
    Step(3);  // keys are not spread over the frame
    EXPECT_EQ(Word(kCtlThrottle), expected);
  }
  Key('A', false);
  Step();
  EXPECT_EQ(Word(kCtlThrottle), 7864);

  // One frame of Shift Up gives at least the 40 ms of debounce, then stops.
  Key('S', true);
  Step();
  Key('S', false);
  int held = 1;
  for (int i = 0; i < 10; ++i) {
    Step();
    held += Word(kCtlShiftUp);
  }
  EXPECT_EQ(held, 4);
}

TEST_F(ControlsTest, SwitchesActOnlyInThePressStep) {
  const struct {
    int key, word;
    uint16_t value;
  } cases[] = {
      {'I', kCtlRequests, kRequestIgnition},
      {'L', kCtlRequests, kRequestLimiter},
      {'O', kCtlRequests, kRequestTractionControl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Key(c.key, true);
    Step();
    EXPECT_EQ(Word(c.word), c.value);
    Step();
    EXPECT_EQ(Word(c.word), 0) << "held down, the request is not repeated";
    Key(c.key, false);
    Step();
  }
  // Horn (type + 1) and flash while held; with Shift held the keyboard does not sound them.
  Key('B', true);
  Key('G', true);
  Step();
  EXPECT_EQ(Word(kCtlHorn), 3);
  EXPECT_EQ(Word(kCtlFlash), 1);
  car_->typeIndex = 4;  // no horn on this kind of vehicle
  Step();
  EXPECT_EQ(Word(kCtlHorn), 0);
  EXPECT_EQ(Word(kCtlFlash), 1);
  car_->typeIndex = 2;
  session_.keyboardUsable = 0;
  Step();
  EXPECT_EQ(Word(kCtlHorn), 0);
  EXPECT_EQ(Word(kCtlFlash), 0);
  // The headlight and indicator requests of the key handler go out once.
  session_.headlightRequest = 1;
  session_.indicatorRequest = 3;
  Step();
  EXPECT_EQ(Word(kCtlHeadlight), 1);
  EXPECT_EQ(Word(kCtlIndicator), 3);
  Step();
  EXPECT_EQ(Word(kCtlHeadlight), 0);
}

TEST_F(ControlsTest, NothingMovesWhileTheStartMessageShows) {
  session_.clearModePushed = 1;
  Key('A', true);
  Key('J', true);
  Key('S', true);
  Step();
  EXPECT_EQ(Word(kCtlThrottle), 0);
  EXPECT_EQ(Word(kCtlSteer), 32768);
  EXPECT_EQ(Word(kCtlShiftUp), 0);
}

TEST_F(ControlsTest, MouseSteeringSpreadsOverTheFrame) {
  g_steerKb = 0;
  ASSERT_TRUE(platform::PostMouseMotion(400, 300));
  PumpWindowMessages();
  Step();
  EXPECT_EQ(Word(kCtlSteer), 32768);
  // To the right edge in a frame of two steps: half the change, then all of it.
  ASSERT_TRUE(platform::PostMouseMotion(799, 300));
  PumpWindowMessages();
  const int full = SteerWord((2.0f / 800.0f) * (799.0f - 400.0f));
  Step(2);
  EXPECT_EQ(Word(kCtlSteer), (32768 + full) / 2);
  Step(1);
  EXPECT_EQ(Word(kCtlSteer), full);
}

TEST_F(ControlsTest, ControllerAxesAndShifterButtons) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  platform::VirtualJoystick* wheel = Attach(JoystickType::Wheel, 5, 16, 0);
  ASSERT_TRUE(wheel);
  ASSERT_EQ(InitControllers(), 0);
  ReadControllerFile();
  g_controlType = 1;
  g_turnCompensation = 0.0f;
  g_controlState.settings.axisMode = 1;
  g_controlState.settings.clutchBy = 0;
  // Every axis to both ends once, so that the calibration knows their ranges.
  for (int16_t v : {int16_t(-32768), int16_t(32767)}) {
    for (int a = 0; a < 5; ++a) platform::SetVirtualAxis(wheel, a, v);
    PollControllers();
  }
  struct Case {
    int16_t pedal;
    int throttle;
  };
  // Throttle axis (inverted by the defaults: 32767 is released); a 5 % dead zone at each end.
  for (const Case c : {Case{32767, 0}, Case{-32768, 65535}, Case{0, RoundAway(0.45f * 1.1111112f * 65535.0f)}}) {
    platform::SetVirtualAxis(wheel, 1, c.pedal);
    PollControllers();
    Step();
    EXPECT_NEAR(Word(kCtlThrottle), c.throttle, 40) << c.pedal;
  }
  // With turn compensation a wheel of 900 degrees reaches the car's full lock (2 x 20 degrees) long
  // before its own end stop.
  g_turnCompensation = 1.0f;
  g_controlState.settings.wheelTurn = 900.0f;
  platform::SetVirtualAxis(wheel, 0, 6000);
  PollControllers();
  ASSERT_GT(g_controlOutputs.steer, 40.0f / 900.0f);
  Step();
  EXPECT_EQ(Word(kCtlSteer), 65535);
  platform::SetVirtualAxis(wheel, 0, 0);
  PollControllers();
  Step();
  EXPECT_NEAR(Word(kCtlSteer), 32768, 40);
  g_turnCompensation = 0.0f;

  // The clutch axis is full at 65 % of its travel.
  platform::SetVirtualAxis(wheel, 4, int16_t(32767 - int(0.70 * 65535)));
  PollControllers();
  Step();
  EXPECT_EQ(Word(kCtlClutch), 65535);

  // A shifter on buttons 8..15: reverse, first .. seventh; none pressed is neutral.
  g_gearShiftMode = 2;
  car_->driveKind = 1;
  for (int k = 0; k < 8; ++k) AssignButton(kControlReverse + k, 8 + k);
  const struct {
    int button, gear;
  } gears[] = {{-1, 1}, {8, 0}, {9, 2}, {10, 3}, {15, car_->gearCount - 1}};
  for (const auto& g : gears) {
    for (int b = 8; b < 16; ++b) platform::SetVirtualButton(wheel, b, b == g.button);
    PollControllers();
    Step();
    EXPECT_EQ(Word(kCtlGearRequest), g.gear) << g.button;
  }
  g_gearShiftMode = 0;
  Step();
  EXPECT_EQ(Word(kCtlGearRequest), 255) << "no shifter: no gear request";
}

TEST(ControlTables, ResponseCurveInterpolationAndLookCodes) {
  EXPECT_EQ(ApplyResponseCurve(0.5f, 0.0f), 0.5f);
  EXPECT_FLOAT_EQ(ApplyResponseCurve(0.5f, 1.0f), 0.125f);
  EXPECT_EQ(InterpolateOverFrame(0, 65535, 2), 32767);
  EXPECT_EQ(InterpolateOverFrame(32767, 65535, 1), 65535);
  EXPECT_EQ(SteerWord(0.0f), 32768);
  EXPECT_EQ(SteerWord(-1.0f), 1);
  EXPECT_EQ(SteerWord(2.0f), 65535);
  const float pi = 3.14159265f;
  const struct {
    float angle;
    int code;
  } looks[] = {{0.0f, 0}, {pi / 8.0f, 0}, {0.5f, 4}, {1.1f, 4}, {1.2f, 5}, {-0.5f, 6}, {-1.3f, 7}};
  for (const auto& l : looks) EXPECT_EQ(LookCodeFromAngle(l.angle), l.code) << l.angle;
}

}  // namespace
}  // namespace kvz
