// Controllers read through SDL's virtual joysticks: axes, calibration, buttons, hats, devices that
// arrive and leave while the program runs.
#include <gtest/gtest.h>

#include "core/frame.h"
#include "core/input.h"
#include "devices/head_tracker.h"
#include "render/display_mode.h"
#include "tests/devices/devices_fixture.h"

namespace kvz {
namespace {

using platform::JoystickType;
using test::CountMessages;

class ControllersTest : public test::DevicesTest {};

// Depends on the working directory being the test's own folder. A log that does not exist reads as
// an empty string, so the searches for a line in it fail instead of crashing.
std::string LogText() {
  auto b = test::FileBytes("deb.log");
  return std::string(b.begin(), b.end());
}

TEST_F(ControllersTest, NoControllerLeavesTheMouseAndKeysWorking) {
  // Has to come before the first Attach, because the check behind it counts every joystick present
  // and would take a virtual one for a real one.
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  ASSERT_EQ(InitControllers(), 0);
  EXPECT_EQ(g_controlState.deviceCount, 0);
  EXPECT_NE(LogText().find("No controller attached"), std::string::npos) << LogText();
  g_display.interfaceWidth = 800;
  g_display.interfaceHeight = 600;
  // Pixel 600 on an 800 wide interface lies 200 right of the centre at 400, and 200 / 400 gives
  // the steer of 0.5 expected below.
  g_mousePixelX = 600;
  AssignAxis(kAxisFunctionSteer, kAxisMouseX);
  // With no device open the poll still returns 1, since the mouse axis bound above gives it
  // something to write to the outputs.
  ASSERT_EQ(PollControllers(), 1);
  EXPECT_FLOAT_EQ(g_controlOutputs.steer, 0.5f);
  for (int n = 0; n < kMaxControllerAxes; ++n) ASSERT_EQ(ReadAxis(n), 0.0f) << n;
  g_keyState['K'] = 1;
  // The second argument decides whether the keyboard counts: with 1 the held key answers, with 0
  // the same key is ignored and a controller button would be needed.
  EXPECT_EQ(IsControlDown(kControlSteerRight, 1), 1);
  EXPECT_EQ(IsControlDown(kControlSteerRight, 0), 0);
  g_keyState['K'] = 0;
}

TEST_F(ControllersTest, WheelSteersShiftsAndStopsBeingPolledWhenUnplugged) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  // The joystick must exist before InitControllers, which is where the devices are found and
  // opened.
  platform::VirtualJoystick* wheel = Attach(JoystickType::Wheel, 4, 12, 1);
  ASSERT_TRUE(wheel);
  ASSERT_EQ(InitControllers(), 0);
  ASSERT_EQ(g_controlState.deviceCount, 1);
  const ControllerDevice& d = g_controlState.devices[0];
  EXPECT_EQ(d.kind, kControllerDriving);
  EXPECT_STREQ(d.name, "Virtual Wheel");
  EXPECT_EQ(g_controlState.axisCount, 4);
  EXPECT_NE(LogText().find("Controller 0 : Virtual Wheel - Steering wheel, 4 axes, 1 hats"), std::string::npos);
  g_controlState.settings.axisMode = 1;
  AssignButton(kControlShiftUp, 4);

  // Nothing but zeros yet: no input has arrived, the outputs are not written.
  EXPECT_EQ(PollControllers(), 0);
  EXPECT_EQ(g_controlState.inputState, 1);

  // The wheel turned to both ends calibrates the axis; half right then reads 0.5.
  for (int16_t v : {int16_t(-32768), int16_t(32767), int16_t(16384)}) {
    // One poll per value is needed because the range grows only from values a poll has seen. The
    // ends give -1000 and 1000, and 16384 reads as 500, halfway from the centre to the right end.
    platform::SetVirtualAxis(wheel, 0, v);
    ASSERT_EQ(PollControllers(), 1);
  }
  // Axis values are whole thousandths, so one unit of rounding moves the steer by 0.001; the
  // tolerance allows for two.
  EXPECT_NEAR(g_controlOutputs.steer, 0.5f, 0.002f);
  EXPECT_EQ(g_controlState.inputState, 2);
  // The throttle pedal (axis 1, inverted) pressed fully after resting at the top.
  platform::SetVirtualAxis(wheel, 1, 32767);
  // Without this poll the resting value would be overwritten before it was seen, and the range
  // would lack the end that the full press is measured from.
  PollControllers();
  platform::SetVirtualAxis(wheel, 1, -32768);
  PollControllers();
  EXPECT_FLOAT_EQ(g_controlOutputs.throttle, 1.0f);

  // Checked before the press as well, so that the 1 below can only come from button 4.
  EXPECT_EQ(IsControlDown(kControlShiftUp, 0), 0);
  platform::SetVirtualButton(wheel, 4, true);
  PollControllers();
  EXPECT_EQ(IsControlDown(kControlShiftUp, 0), 1);

  Detach(wheel);
  // Several polls after the unplugging show that the loss is reported once, not on every frame,
  // and that the released state holds.
  for (int i = 0; i < 5; ++i) PollControllers();
  EXPECT_EQ(g_controlState.devices[0].opened, 0);
  EXPECT_EQ(IsControlDown(kControlShiftUp, 0), 0);  // no button stays held
  EXPECT_EQ(g_controlOutputs.steer, 0.0f);
  EXPECT_EQ(g_controlOutputs.throttle, 0.0f);       // a pedal that is gone is released
  EXPECT_EQ(CountMessages("Controller 0 (Virtual Wheel) : Poll - DIERR_UNPLUGGED"), 1);
}

TEST_F(ControllersTest, CalibrationWidensUntilLockedThenClamps) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  platform::VirtualJoystick* stick = Attach(JoystickType::Unknown, 2, 4, 0);
  ASSERT_TRUE(stick);
  ASSERT_EQ(InitControllers(), 0);
  // Half of the negative travel: -16384 of 32768 becomes -500 on the scale of 1000, which is the
  // minimum expected below.
  platform::SetVirtualAxis(stick, 0, -16384);
  PollControllers();
  // Axis 1 was never moved: empty range, both readings exactly 0.
  EXPECT_EQ(ReadAxis(1), 0.0f);
  EXPECT_EQ(ReadAxisUnsigned(1), 0.0f);
  platform::SetVirtualAxis(stick, 0, 16384);
  PollControllers();
  const ControllerAxis& a = g_controlState.axes[0];
  EXPECT_EQ(a.minimum, -500);
  EXPECT_EQ(a.maximum, 500);
  // The range is now -500 to 500 and the value sits at its upper end, so half of the physical
  // travel already counts as full deflection.
  EXPECT_FLOAT_EQ(ReadAxis(0), 1.0f);

  // Locked while the range covers only half of the travel, so that the full values that follow lie
  // well outside it.
  SetCalibrationLock(1);
  platform::SetVirtualAxis(stick, 0, 32767);
  PollControllers();
  EXPECT_EQ(a.maximum, 500);  // the range no longer widens
  // The raw value is now 1000. Against the locked range it would work out as 2 * 1500 / 1000 - 1 =
  // 2.0, so the 1.0 shows the clamp.
  EXPECT_FLOAT_EQ(ReadAxis(0), 1.0f);
  platform::SetVirtualAxis(stick, 0, -32768);
  PollControllers();
  EXPECT_FLOAT_EQ(ReadAxis(0), -1.0f);
  // The unsigned reading runs from 0 to 1 over the same range and is held at 0 here, where -1000
  // would otherwise give -0.5.
  EXPECT_FLOAT_EQ(ReadAxisUnsigned(0), 0.0f);

  RecalibrateAxes();
  // Recalibrating has to release the lock too, or the emptied ranges could not build up again.
  EXPECT_EQ(g_controlState.calibrationLocked, 0);
  EXPECT_EQ(a.minimum, 0);
  EXPECT_EQ(a.maximum, 0);
  EXPECT_EQ(a.slot, 0);
  EXPECT_EQ(g_controlState.axes[1].slot, 1);  // recalibrating keeps which slot each record reads
}

TEST_F(ControllersTest, HatsAreFourButtonsAfterTheDevicesOwn) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  platform::VirtualJoystick* first = Attach(JoystickType::Unknown, 1, 8, 2);
  platform::VirtualJoystick* second = Attach(JoystickType::Flight, 3, 8, 0);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(InitControllers(), 0);
  ASSERT_EQ(g_controlState.deviceCount, 2);
  // A device takes 32 button places however few buttons it has, then four per hat. The first one
  // has 8 buttons and 2 hats, so the second starts at 40, not at 16.
  EXPECT_EQ(g_controlState.devices[1].buttonBase, 32 + 4 * 2);
  // Axes are packed without such a reserve: the first device has one axis, so the second begins at
  // record 1.
  EXPECT_EQ(g_controlState.devices[1].firstAxis, 1);
  EXPECT_EQ(g_controlState.devices[1].kind, kControllerFlight);
  platform::SetVirtualAxis(first, 0, 1000);  // some input, so that the poll takes the states

  // The hat value is a set of bits: 1 up, 2 right, 4 down, 8 left. A value of 3 is therefore up
  // and right together.
  struct Case {
    uint8_t hat;
    bool up, right, down, left;
  } cases[] = {
      {1, true, false, false, false}, {2, false, true, false, false}, {4, false, false, true, false},
      {8, false, false, false, true}, {3, false, false, false, false},  // up-right: a diagonal sets none
      {0, false, false, false, false},
  };
  // The hat is not centred between cases, so each poll must also clear the direction the case
  // before it left pressed, as when 8 is followed by 3.
  for (const Case& c : cases) {
    platform::SetVirtualHat(first, 1, c.hat);
    PollControllers();
    const uint8_t* b = g_controlState.buttons + 32 + 4;  // the second hat of the first device
    EXPECT_EQ(b[0] != 0, c.up) << int(c.hat);
    EXPECT_EQ(b[1] != 0, c.right) << int(c.hat);
    EXPECT_EQ(b[2] != 0, c.down) << int(c.hat);
    EXPECT_EQ(b[3] != 0, c.left) << int(c.hat);
  }
  platform::SetVirtualButton(second, 2, true);
  PollControllers();
  // Button 2 of the second device lands at 42, past the eight hat places of the first.
  EXPECT_NE(g_controlState.buttons[40 + 2], 0);
}

TEST_F(ControllersTest, GamepadReadsInTheGamepadLayout) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  platform::VirtualJoystick* pad = Attach(JoystickType::Gamepad, 6, 15, 0);
  ASSERT_TRUE(pad);
  ASSERT_EQ(InitControllers(), 0);
  const ControllerDevice& d = g_controlState.devices[0];
  EXPECT_EQ(d.kind, kControllerJoystick);
  // The pad was attached with no hats, so this one is made from its direction pad buttons.
  EXPECT_EQ(d.povCount, 1);  // the direction pad
  EXPECT_EQ(g_controlState.axisCount, 6);
  platform::SetVirtualAxis(pad, 2, 32767);  // right stick across: rotation X
  platform::SetVirtualButton(pad, 0, true);
  platform::SetVirtualButton(pad, 14, true);  // direction pad right
  PollControllers();
  // The pad's axis 2 arrives in record 3, so the records follow the gamepad layout and not the
  // order of the device's own axes.
  EXPECT_EQ(g_controlState.axes[3].slot, 3);
  EXPECT_EQ(g_controlState.axes[3].value, 1000);
  EXPECT_NE(g_controlState.buttons[0], 0);
  // The hat comes after the 32 button places and right is its second direction, so with the base
  // at 0 this is button 33.
  EXPECT_NE(g_controlState.buttons[d.buttonBase + 32 + 1], 0);  // right of the hat
}

TEST_F(ControllersTest, AControllerPluggedInReopensTheControllers) {
  KVZ_SKIP_WITH_REAL_CONTROLLER();
  ASSERT_EQ(InitControllers(), 0);
  ReadControllerFile();
  EXPECT_EQ(ControllerFilePath(), "data/misc/DEFAULT.con");
  // Takes any restart still pending from the start, so that the one checked below can only come
  // from the wheel.
  TakeInputRestart();
  platform::VirtualJoystick* wheel = Attach(JoystickType::Wheel, 3, 16, 0);
  ASSERT_TRUE(wheel);
  PollControllers();
  EXPECT_TRUE(TakeInputRestart());
  EXPECT_EQ(CountMessages("New controller found"), 1);
  EXPECT_FALSE(test::FileBytes("data/misc/DEFAULT.con").empty());  // the bindings were kept first
  // What the frame loop then does.
  ASSERT_EQ(InitControllers(), 0);
  ReadControllerFile();
  EXPECT_EQ(g_controlState.deviceCount, 1);
  // The name now comes from the single device, with its space turned into an underscore.
  EXPECT_EQ(ControllerFilePath(), "data/misc/Virtual_Wheel.con");
  EXPECT_EQ(g_controlState.settings.wheelTurn, 270.0f);  // a new wheel starts with the wheel defaults
  EXPECT_EQ(g_controlBindings[kControlShiftUp].button, 4);
  PollControllers();
  // The wheel is open by now, so polling must not announce it again; otherwise the frame loop
  // would restart the input for ever.
  EXPECT_FALSE(TakeInputRestart());
}

TEST_F(ControllersTest, InputErrorNamesAndMessages) {
  EXPECT_STREQ(GetInputErrorName(kInputOk), "DI_OK");
  EXPECT_STREQ(GetInputErrorName(kInputWriteProtect), "DI_WRITEPROTECT");
  EXPECT_STREQ(GetInputErrorName(kInputPending), "E_PENDING");
  EXPECT_STREQ(GetInputErrorName(kInputUnplugged), "DIERR_UNPLUGGED");
  EXPECT_STREQ(GetInputErrorName(kInputAlreadyInitialised), "DIERR_ALREADYINITIALIZED");
  // Neither -32 nor 9 has a name, and both signs are tried because codes outside the known ones
  // must still give a printable string.
  EXPECT_STREQ(GetInputErrorName(-32), "Unknown Error");
  EXPECT_STREQ(GetInputErrorName(9), "Unknown Error");
  ReportInputError("EnumDevices", kInputGeneric);
  EXPECT_EQ(test::g_messages.back(), "DI : EnumDevices - DIERR_GENERIC");
}

}  // namespace
}  // namespace kvz
