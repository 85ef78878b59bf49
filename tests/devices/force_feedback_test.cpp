// Force feedback through a recording driver: the numbers sent, which device serves which role, and
// the watchdog that zeroes the forces when the session stops sending.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/profile.h"
#include "tests/devices/devices_fixture.h"

namespace kvz {
namespace {

struct FakeDevice {
  int controller;
  int axes;
  bool started = false;
  std::vector<ConstantForce> sent;
};
std::vector<bool> g_canPush;       // per controller: can it push back
std::vector<int> g_axesOf;         // its effect axes
bool g_effectFails = false;
std::vector<FakeDevice*> g_opened;

ForceFeedbackDriver FakeDriver() {
  ForceFeedbackDriver d;
  d.isForceDevice = [](int c) { return c < int(g_canPush.size()) && g_canPush[size_t(c)]; };
  d.open = [](int c, int* axes) -> void* {
    *axes = g_axesOf[size_t(c)];
    g_opened.push_back(new FakeDevice{c, *axes});
    return g_opened.back();
  };
  d.createEffect = [](void*, std::string*) { return !g_effectFails; };
  d.setForce = [](void* h, const ConstantForce& f, std::string*) {
    static_cast<FakeDevice*>(h)->sent.push_back(f);
    return true;
  };
  d.start = [](void* h, std::string*) {
    static_cast<FakeDevice*>(h)->started = true;
    return true;
  };
  d.close = [](void* h) {
    for (auto it = g_opened.begin(); it != g_opened.end(); ++it) {
      if (*it == h) {
        g_opened.erase(it);
        break;
      }
    }
    delete static_cast<FakeDevice*>(h);
  };
  return d;
}

class ForceFeedbackTest : public test::DevicesTest {
 protected:
  void SetUp() override {
    test::DevicesTest::SetUp();
    g_forceFeedbackDriver = FakeDriver();
    g_effectFails = false;
    g_gearShiftMode = 0;
  }
  void TearDown() override {
    ReleaseForceFeedback();
    g_gearShiftMode = 0;
    test::DevicesTest::TearDown();
  }
  // Controllers as opened by InitControllers, the ones marked able to push back with their axes.
  void Attach(std::vector<bool> canPush, std::vector<int> axes) {
    g_canPush = std::move(canPush);
    g_axesOf = std::move(axes);
    g_controlState.deviceCount = int(g_canPush.size());
    for (int i = 0; i < g_controlState.deviceCount; ++i) g_controlState.devices[i].opened = 1;
    g_controlState.inputState = 1;
  }
  FakeDevice* Steer() { return static_cast<FakeDevice*>(g_forceFeedback.steer.device); }
  FakeDevice* Shift() { return static_cast<FakeDevice*>(g_forceFeedback.shift.device); }
};

TEST(ForceFeedbackParameters, MagnitudesAndDirections) {
  struct Case {
    float x, y;
    int axes;
    bool shift;
    ConstantForce want;
  } cases[] = {
      {1.5f, 0, 1, false, {0, 0, 10000}},        {-1.00005f, 0, 1, false, {0, 0, -10000}},
      {-0.3f, 0, 2, false, {-3000, 0, 3000}},    {0.25f, 0, 1, false, {0, 0, 2500}},
      {0.00004f, 0, 1, false, {0, 0, 0}},        {0.3f, 0.4f, 2, true, {3000, 4000, 5000}},
      {-0.3f, 0.4f, 1, true, {0, 0, -3000}},     {2.0f, -2.0f, 2, true, {10000, -10000, 14142}},
  };
  for (const Case& c : cases) {
    const ConstantForce f = c.shift ? ShiftForceParameters(c.x, c.y, c.axes) : SteerForceParameters(c.x, c.axes);
    EXPECT_EQ(f.directionX, c.want.directionX) << &c - cases;
    EXPECT_EQ(f.directionY, c.want.directionY) << &c - cases;
    EXPECT_EQ(f.magnitude, c.want.magnitude) << &c - cases;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(SteerForceParameters(nan, 1).magnitude, 0);
}

TEST_F(ForceFeedbackTest, WheelPushesBackAndFadesWhenTheSessionStops) {
  Attach({false, true}, {0, 1});
  g_controlState.settings.forceFeedback = 1;
  ASSERT_EQ(InitForceFeedback(), 0);
  ASSERT_NE(Steer(), nullptr);
  EXPECT_EQ(Steer()->controller, 1);
  EXPECT_TRUE(Steer()->started);
  EXPECT_EQ(SetSteerForce(-0.4f), 0);
  ASSERT_EQ(Steer()->sent.size(), 1u);
  EXPECT_EQ(Steer()->sent[0].magnitude, -4000);

  // The session stops sending: the next frame's tick zeroes the force, then once a second.
  TickForceFeedback(16);
  ASSERT_EQ(Steer()->sent.size(), 2u);
  EXPECT_EQ(Steer()->sent[1].magnitude, 0);
  TickForceFeedback(500);
  TickForceFeedback(499);
  EXPECT_EQ(Steer()->sent.size(), 2u);
  TickForceFeedback(1);
  EXPECT_EQ(Steer()->sent.size(), 3u);
  // Driving again: the force comes back with the next step.
  SetSteerForce(0.1f);
  EXPECT_EQ(Steer()->sent.back().magnitude, 1000);
  EXPECT_EQ(Steer()->sent.size(), 4u);

  ReleaseForceFeedback();
  EXPECT_TRUE(g_opened.empty());
  EXPECT_EQ(SetSteerForce(0.5f), 0);  // no device: nothing to send
}

TEST_F(ForceFeedbackTest, RolesByDeviceNumber) {
  // Steer and shift both on device 0 with the shifter mode: the steer role wins.
  Attach({true, true}, {2, 2});
  g_controlState.settings = ControllerSettings{};
  g_controlState.settings.forceFeedback = 1;
  g_gearShiftMode = 3;
  InitForceFeedback();
  ASSERT_NE(Steer(), nullptr);
  EXPECT_EQ(Steer()->controller, 0);
  EXPECT_EQ(Shift(), nullptr);
  ReleaseForceFeedback();
  ClearForceFeedbackTables();

  // Shift on the second device.
  g_controlState.settings.ffShiftDevice = 1;
  InitForceFeedback();
  ASSERT_NE(Shift(), nullptr);
  EXPECT_EQ(Shift()->controller, 1);
  SetShiftForce(0.3f, 0.4f);
  EXPECT_EQ(Shift()->sent.back().magnitude, 5000);
  ReleaseForceFeedback();
  ClearForceFeedbackTables();

  // A stored number beyond the three devices: no steer device this time, both numbers back to 0.
  Attach({true, true, true}, {1, 1, 1});
  g_gearShiftMode = 0;
  g_controlState.settings.ffSteerDevice = 5;
  InitForceFeedback();
  EXPECT_EQ(Steer(), nullptr);
  EXPECT_EQ(g_controlState.settings.ffSteerDevice, 0);
  EXPECT_EQ(g_controlState.settings.ffShiftDevice, 0);
  EXPECT_EQ(g_forceFeedback.deviceCount, 6);
}

TEST_F(ForceFeedbackTest, DevicesWithoutForcesAreUsedWithoutThem) {
  Attach({false, false}, {0, 0});
  g_controlState.settings.forceFeedback = 1;
  EXPECT_EQ(InitForceFeedback(), 0);
  EXPECT_EQ(Steer(), nullptr);
  InitForceFeedback();
  EXPECT_EQ(test::CountMessages("No controller with force feedback"), 1);  // said once
  EXPECT_EQ(SetSteerForce(1.0f), 0);
  TickForceFeedback(2000);

  // An effect the device refuses: the role stays empty and the device is closed again.
  Attach({true}, {1});
  g_effectFails = true;
  InitForceFeedback();
  EXPECT_EQ(Steer(), nullptr);
  EXPECT_TRUE(g_opened.empty());
  EXPECT_EQ(test::CountMessages("CreateEffect failed (1 axes)"), 1);
  EXPECT_EQ(test::CountMessages("Could not set up FF steer device"), 1);

  // Force feedback switched off: nothing is opened.
  g_effectFails = false;
  ClearForceFeedbackTables();
  g_controlState.settings.forceFeedback = 0;
  InitForceFeedback();
  EXPECT_TRUE(g_opened.empty());
}

}  // namespace
}  // namespace kvz
