// The bindings drive a car: a virtual wheel or the keyboard, through the control outputs, into the
// control words of the headless rig car, the way the race session reads them each step.
#include <gtest/gtest.h>

#include <cmath>

#include "core/input.h"
#include "tests/devices/devices_fixture.h"
#include "tests/vehicle/drive_fixture.h"

namespace kvz {
namespace {

using platform::JoystickType;

uint16_t SteerWord(float v) {
  const long w = std::lround(v * 32767.0f) + 32768;
  return uint16_t(w < 1 ? 1 : (w > 65535 ? 65535 : w));
}
uint16_t PedalWord(float v) { return uint16_t(std::lround((v < 0 ? 0 : (v > 1 ? 1 : v)) * 65535.0f)); }

// One step's control words from the bindings: the axes of a wheel, or keys at full value.
void ReadControls(Car& car, bool keyboard) {
  PollControllers();
  float steer = g_controlOutputs.steer, throttle = g_controlOutputs.throttle;
  if (keyboard) {
    steer = float(IsControlDown(kControlSteerRight, 1) - IsControlDown(kControlSteerLeft, 1));
    throttle = float(IsControlDown(kControlAccelerate, 1));
  }
  car.controls[kCtlSteer] = SteerWord(steer);
  car.controls[kCtlThrottle] = PedalWord(throttle);
  car.controls[kCtlBrake] = PedalWord(keyboard ? float(IsControlDown(kControlBrake, 1)) : g_controlOutputs.brake);
  car.controls[kCtlShiftUp] = uint16_t(IsControlDown(kControlShiftUp, keyboard));
}

class DriveControlsTest : public test::DevicesTest {
 protected:
  void TearDown() override {
    for (uint8_t& k : g_keyState) k = 0;
    test::DevicesTest::TearDown();
  }
  // Settles, shifts from neutral into first, then drives 300 steps; returns how far the car went
  // sideways, in metres. The driver's options give an automatic clutch and gearbox, which changes
  // nothing while the throttle is closed.
  float Run(bool keyboard, void (*press)(int phase)) {
    auto car = test::MakeDriveCar();
    EXPECT_TRUE(car);
    if (!car) return 0.0f;
    PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 8 | 0x200, 50.0f);
    DriveRig rig({car.get()});
    const int steps[3] = {100, 5, 300};
    for (int phase = 0; phase < 3; ++phase) {
      press(phase);
      for (int i = 0; i < steps[phase]; ++i) {
        ReadControls(*car, keyboard);
        rig.Step();
      }
      if (phase == 1) {
        EXPECT_EQ(car->gear, 2) << "the shift-up press put it in first";
      }
    }
    EXPECT_GT(car->speed, 1.0f);  // full lock from rest in first gear
    return float(car->position.x) / 65536.0f;
  }
};

platform::VirtualJoystick* g_wheel = nullptr;

TEST_F(DriveControlsTest, VirtualWheelSteersAndShifts) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  g_wheel = Attach(JoystickType::Wheel, 3, 16, 0);
  ASSERT_TRUE(g_wheel);
  ASSERT_EQ(InitControllers(), 0);
  ReadControllerFile();  // no file yet: the wheel's defaults, separate pedals, shift up on button 4
  // Pedals at rest (axes 1 and 2 are inverted), wheel turned to both ends once.
  platform::SetVirtualAxis(g_wheel, 1, 32767);
  platform::SetVirtualAxis(g_wheel, 2, 32767);
  for (int16_t v : {int16_t(-32768), int16_t(32767), int16_t(0)}) {
    platform::SetVirtualAxis(g_wheel, 0, v);
    PollControllers();
  }
  EXPECT_NEAR(g_controlOutputs.steer, 0.0f, 0.001f);
  EXPECT_EQ(g_controlOutputs.throttle, 0.0f);
  EXPECT_EQ(g_controlOutputs.brake, 0.0f);

  float across[2];
  for (int side = 0; side < 2; ++side) {
    static int turn;
    turn = side == 0 ? -16384 : 16384;
    across[side] = Run(false, [](int phase) {
      platform::SetVirtualButton(g_wheel, 4, phase == 1);
      platform::SetVirtualAxis(g_wheel, 1, phase == 2 ? -32768 : 32767);
      platform::SetVirtualAxis(g_wheel, 0, int16_t(phase == 2 ? turn : 0));
    });
    const uint16_t word = SteerWord(g_controlOutputs.steer);
    if (side == 0) {
      EXPECT_LT(word, 32768 - 16000);  // left of centre: the Steer Left direction
    } else {
      EXPECT_GT(word, 32768 + 16000);
    }
  }
  EXPECT_GT(std::fabs(across[0]), 0.5f);
  EXPECT_LT(across[0] * across[1], 0.0f) << across[0] << " " << across[1];
}

TEST_F(DriveControlsTest, KeyboardDrivesWithNoController) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  ASSERT_EQ(InitControllers(), 0);
  float across[2];
  for (int side = 0; side < 2; ++side) {
    static int steerKey;
    steerKey = side == 0 ? 'J' : 'K';
    across[side] = Run(true, [](int phase) {
      g_keyState['J'] = g_keyState['K'] = 0;
      g_keyState['S'] = phase == 1;  // Shift Up
      g_keyState[1] = phase == 2;    // Accelerate: the left mouse button
      g_keyState[steerKey] = phase == 2;
    });
  }
  EXPECT_GT(std::fabs(across[0]), 0.5f);
  EXPECT_LT(across[0] * across[1], 0.0f) << across[0] << " " << across[1];
}

}  // namespace
}  // namespace kvz
