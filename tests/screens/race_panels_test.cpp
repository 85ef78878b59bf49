// The pit instructions (F12) and live settings (F11) panels in a race, worked through the game
// session's keys: the values they change, their limits, and the messages that carry a change to every
// computer once its count-down has run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/config.h"
#include "core/input.h"
#include "race/race_services.h"
#include "race/session.h"
#include "tests/race/session_fixture.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"

namespace kvz::test {
namespace {

constexpr int kEnter = 13, kF11 = 0x7A, kF12 = 0x7B;

std::vector<std::vector<uint8_t>> g_sent;
void Record(const uint8_t* m, int length, int) { g_sent.emplace_back(m, m + length); }

class RacePanels : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    saved_[0] = g_fuelPit, saved_[1] = g_tyreLimit, saved_[2] = g_strategy;
    MakeRace(2, 5);
    Start();
    Frame(10);
    car_ = g_gameSession->ownCar;
    ASSERT_NE(car_, nullptr);
    g_sent.clear();
  }
  void TearDown() override {
    g_fuelPit = saved_[0], g_tyreLimit = saved_[1], g_strategy = saved_[2];
    g_customPanelMode = 0;
    g_panelRow = 0;
    SetGameMessageHandler(69, nullptr);
    SessionTest::TearDown();
  }
  // The function key as the window reports it, and the panel keys as the session takes them.
  static void FunctionKey(int vk) {
    HandleKeyDown(vk);
    HandleKeyUp(vk);
  }
  static void Keys(std::initializer_list<int> keys) {
    for (int k : keys) g_gameSession->HandleKey(k);
  }
  void SelectRow(int row) {
    g_panelRow = row;
    ASSERT_EQ(g_panelRow, row);
  }

  Car* car_ = nullptr;
  int saved_[3] = {};
};

TEST_F(RacePanels, PitInstructionsChangeTheNextStopWithinTheirLimits) {
  FunctionKey(kF12);
  ASSERT_EQ(g_customPanelMode, 4);
  struct Case {
    const char* what;
    int row;
    int* setting;
    int start;
    std::vector<int> keys;
    int expected;
  };
  const Case cases[] = {
      {"fuel to add stops at 100", 0, &g_fuelPit, 99, {kKeyRight, kKeyRight}, 100},
      {"fuel to add stops at 0", 0, &g_fuelPit, 1, {kKeyLeft, kKeyLeft}, 0},
      {"tyre limit in steps of 5 up to 90", 1, &g_tyreLimit, 80, {kKeyRight, kKeyRight, kKeyRight}, 90},
      {"tyre limit down to 0 (always)", 1, &g_tyreLimit, 5, {kKeyLeft, kKeyLeft}, 0},
      {"Enter toggles the repair", 2, &g_strategy, 1, {kEnter}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    *k.setting = k.start;
    car_->progress.message8Counter = 0;
    SelectRow(k.row);
    for (int key : k.keys) Keys({key});
    EXPECT_EQ(*k.setting, k.expected);
    EXPECT_EQ(car_->progress.message8Counter, 100);
  }

  // Up and down skip the right-side rows while the wheels are symmetric.
  CarSetup& p = car_->pendingSetup;
  SelectRow(3);
  if (!(p.flags & 1)) Keys({kEnter});
  ASSERT_TRUE(p.flags & 1);
  SelectRow(6);
  Keys({kKeyDown});
  EXPECT_TRUE(g_panelRow == 9 || g_panelRow == 10) << g_panelRow;
  // Asymmetric: the right camber is its own; symmetric again, the left values are copied over.
  SelectRow(3);
  Keys({kEnter});
  EXPECT_FALSE(p.flags & 1);
  SelectRow(6);
  Keys({kKeyDown});
  EXPECT_EQ(g_panelRow, 7);
  const int left = p.axles[1].camberLeft;
  Keys({kKeyRight, kKeyRight});
  EXPECT_EQ(p.axles[1].camberRight, std::min(left + 2, 90));
  SelectRow(3);
  Keys({kEnter});
  EXPECT_TRUE(p.flags & 1);
  EXPECT_EQ(p.axles[1].camberRight, p.axles[1].camberLeft);

  // A tyre type within the car's range; with a setup change waiting the repair row does nothing.
  int lo = 0, hi = 0;
  GetTyreTypeRange(*car_, &lo, &hi);
  SelectRow(10);
  for (int i = 0; i < 10; ++i) Keys({kKeyRight});
  EXPECT_EQ(p.axles[0].tyreType, hi);
  ASSERT_TRUE(SetupsDiffer(*car_->activeSetup, p) || lo == hi);
  if (lo != hi) {
    g_strategy = 1;
    SelectRow(2);
    Keys({kKeyLeft, kEnter});
    EXPECT_EQ(g_strategy, 1);
  }
}

TEST_F(RacePanels, PitSettingsReachTheEntrantWhenTheCountDownHasRun) {
  FunctionKey(kF12);
  g_fuelPit = 40;
  g_tyreLimit = 30;
  g_strategy = 1;
  SelectRow(0);
  Keys({kKeyRight});
  SelectRow(1);
  Keys({kKeyLeft});
  const RaceEntry& e = g_raceState->entrants[0];
  for (int i = 0; i < 200 && car_->progress.message8Counter > 0; ++i) Frame(10);
  for (int i = 0; i < 5; ++i) Frame(10);
  EXPECT_EQ(e.driver.fuelPit, 41);
  EXPECT_EQ(e.driver.tyreLimit, 25);
  EXPECT_EQ(e.driver.pitStrategy, 1) << "the other settings are sent with them, not cleared";
}

TEST_F(RacePanels, LiveSettingsNeedACarThatAllowsThem) {
  FunctionKey(kF11);
  ASSERT_EQ(g_customPanelMode, 3);
  const uint8_t balance = car_->displayBrakeBalance;
  SelectRow(0);
  Keys({kKeyRight, kKeyRight});
  EXPECT_EQ(car_->displayBrakeBalance, balance) << "this car's settings cannot change while driving";
  EXPECT_EQ(car_->progress.message16Counter, 0);

  car_->vehicleFlags |= int32_t(0x10000000 | 0x20000000);
  car_->displayBrakeBalance = 94;
  Keys({kKeyRight, kKeyRight});
  EXPECT_EQ(car_->displayBrakeBalance, 95);
  car_->displayBrakeBalance = 6;
  Keys({kKeyLeft, kKeyLeft});
  EXPECT_EQ(car_->displayBrakeBalance, 5);
  Keys({kKeyDown});
  EXPECT_EQ(g_panelRow, 1);
  const float front = car_->displayAntiRoll[1];
  Keys({kKeyRight});
  EXPECT_FLOAT_EQ(car_->displayAntiRoll[1], std::min(front + 1000.0f, GetSuspensionRanges(*car_).antiRollMax));
  EXPECT_EQ(car_->progress.message16Counter, 100);

  // The change goes to every computer as one message once the count-down has run.
  SetGameMessageHandler(69, Record);
  for (int i = 0; i < 200 && car_->progress.message16Counter > 0; ++i) Frame(10);
  for (int i = 0; i < 5; ++i) Frame(10);
  ASSERT_EQ(g_sent.size(), 1u);
  const std::vector<uint8_t>& m = g_sent[0];
  ASSERT_EQ(m.size(), 16u);
  EXPECT_EQ(m[4], 5);
  float sentFront = 0.0f;
  std::memcpy(&sentFront, m.data() + 8, 4);
  EXPECT_EQ(sentFront, car_->displayAntiRoll[1]);

  // The dashboards' text of the selected setting fits its field whatever the value.
  car_->displayAntiRoll[1] = 3.0e12f;
  char text[17];
  FormatLiveSetting(*car_, text, sizeof text);
  EXPECT_LE(std::strlen(text), 16u);
  EXPECT_EQ(std::strncmp(text, "Front ARB", 9), 0);
}

}  // namespace
}  // namespace kvz::test
