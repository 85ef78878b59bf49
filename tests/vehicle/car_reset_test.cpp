// What a reset leaves behind: the refusal message in the loaded language, a pending reset request that
// forward driving does not forget, and wheels back at their rest height.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/uitext.h"
#include "tests/vehicle/drive_fixture.h"
#include "vehicle/repair.h"
#include "vehicle/vehdef.h"

namespace kvz {
namespace {

// Messages caught by Collect. It is a global because the sink is a plain function with no context
// argument.
std::vector<std::string> g_shown;

void Collect(const char* text, int) { g_shown.push_back(text); }

TEST(CarReset, RefusalMessagesFollowTheLanguage) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const std::string dir = "/tmp/kvz_reset_" + std::to_string(getpid());
  const auto old = std::filesystem::current_path();
  std::filesystem::create_directories(dir + "/data/language");
  // The language file is written and looked up under the working directory, so the test moves
  // there first and goes back before the directory is removed.
  std::filesystem::current_path(dir);
  SetMessageSink(Collect);
  ResetTexts();
  // Indexed by refusal code. Codes 0 and 4 share a text.
  const char* const english[] = {"Can't reset - too dangerous", "Can't reset - could hit another car",
                                 "Can't reset - could hit a recently reset car",
                                 "Can't reset - would cause a yellow flag", "Can't reset - too dangerous"};
  for (int code = 0; code <= 4; ++code) {
    g_shown.clear();
    ShowResetRefusal(code);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0], english[code]) << code;
  }
  // The refusal is built from two texts: the reason for code 2 takes the place of %s in the
  // general sentence.
  std::ofstream("data/language/Test.txt") << "tx_codepage 1252\n3g_cant_res Kein Neustart - %s\n3g_could_hr Gefahr durch ein neues Auto\n";
  ASSERT_TRUE(LoadLanguage("Test", false));
  g_shown.clear();
  ShowResetRefusal(2);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0], "Kein Neustart - Gefahr durch ein neues Auto");
  // Texts and sink are put back because they outlive this test.
  ResetTexts();
  SetMessageSink(nullptr);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

TEST(CarReset, ForwardDrivingKeepsAPendingResetRequest) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  // Both counters are set, so the test can tell that only the wrong-way count is cleared.
  car->drive.resetWait = 1;
  car->drive.wrongWayCount = 40;
  ClearResetCounters(*car);
  EXPECT_EQ(car->drive.wrongWayCount, 0);
  EXPECT_EQ(car->drive.resetWait, 1) << "the car still waits for its reset";
}

TEST(CarReset, WheelsHangAtTheirRestHeightAfterAReset) {
  auto car = test::MakeDriveCar();
  ASSERT_TRUE(car);
  PlaceRigCar(*car, 0.0f, 0.0f, 0.0f, 0, 50.0f);
  DriveRig rig({car.get()});
  // 200 steps let the car settle on its springs. Without that load, the checks after the reset
  // would prove nothing.
  test::Drive(rig, *car, DriveInput{}, 200);
  for (const Wheel& w : car->wheels) ASSERT_GT(w.centre.z - w.baseHeight, 0.01f) << "standing on its springs";
  ResetCarState(*car, 0.0f, 0, 0);
  for (const Wheel& w : car->wheels) {
    // The comparison is exact because a reset should store these values, not let the springs
    // approach them.
    EXPECT_EQ(w.compression, 0.0f);
    EXPECT_EQ(w.centre.z, w.baseHeight) << "the wheel hangs free again";
  }
}

}  // namespace
}  // namespace kvz
