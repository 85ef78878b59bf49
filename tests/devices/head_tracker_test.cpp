// The head tracker's client library, loaded from the setting's path: a complete library, one that
// lacks an export, failing calls, and no library at all; and the input restart.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/config.h"
#include "core/startup.h"
#include "devices/head_tracker.h"
#include "tests/devices/devices_fixture.h"

namespace kvz {
namespace {

class HeadTrackerTest : public test::DevicesTest {
 protected:
  void SetUp() override {
    test::DevicesTest::SetUp();
    g_headTrackerState = 2;
  }
  void TearDown() override {
    UnloadNPClient();
    g_headTrackerLib[0] = 0;
    unsetenv("KVZ_FAKE_TRACKER_FAIL");
    test::DevicesTest::TearDown();
  }
  void Use(const char* path) { std::snprintf(g_headTrackerLib, sizeof g_headTrackerLib, "%s", path); }
  std::string Log() {
    auto b = test::FileBytes("deb.log");
    return std::string(b.begin(), b.end());
  }
};

TEST_F(HeadTrackerTest, LoadedLibraryDeliversDataUntilUnloaded) {
  Use(KVZ_FAKE_TRACKER);
  StartHeadTracker();
  ASSERT_EQ(g_headTrackerState, 0);
  EXPECT_NE(Log().find("TrackIR initialised"), std::string::npos);
  HeadTrackData a, b;
  ASSERT_TRUE(ReadHeadTracker(&a));
  ASSERT_TRUE(ReadHeadTracker(&b));
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.yaw, 1234.0f);
  EXPECT_NE(a.frameSignature, b.frameSignature);
  StartHeadTrackerData();
  EXPECT_EQ(g_headTrackerState, 0);
  StopHeadTrackerData();
  EXPECT_EQ(g_headTrackerState, 0);

  EXPECT_EQ(UnloadNPClient(), 0);
  EXPECT_EQ(g_headTrackerState, 2);  // the next input restart tries again
  EXPECT_FALSE(ReadHeadTracker(&a));
  EXPECT_EQ(UnloadNPClient(), 0);
  StartHeadTracker();
  EXPECT_EQ(g_headTrackerState, 0);
}

TEST_F(HeadTrackerTest, IncompleteOrFailingLibrariesAreFreed) {
  Use(KVZ_FAKE_TRACKER_INCOMPLETE);
  StartHeadTracker();
  EXPECT_EQ(g_headTrackerState, 2);
  EXPECT_NE(Log().find("TrackIR not initialised"), std::string::npos);

  for (const char* call : {"NP_RegisterWindowHandle", "NP_QueryVersion", "NP_RequestData", "NP_RegisterProgramProfileID"}) {
    setenv("KVZ_FAKE_TRACKER_FAIL", call, 1);
    Use(KVZ_FAKE_TRACKER);
    EXPECT_EQ(LoadNPClient(), 2) << call;
  }
  // A call that fails while running logs, unloads and leaves the tracker off.
  setenv("KVZ_FAKE_TRACKER_FAIL", "NP_GetData", 1);
  g_headTrackerState = LoadNPClient();
  ASSERT_EQ(g_headTrackerState, 0);
  HeadTrackData d;
  EXPECT_FALSE(ReadHeadTracker(&d));
  EXPECT_EQ(g_headTrackerState, 2);
  EXPECT_NE(Log().find("TrackIR : could not get data"), std::string::npos);
}

TEST_F(HeadTrackerTest, NoLibraryIsANormalOutcomeSaidOnce) {
  StartHeadTracker();
  EXPECT_EQ(g_headTrackerState, 1);
  Use("libtracker.so");  // a name to search for is never loaded: only absolute paths
  EXPECT_EQ(LoadNPClient(), 1);
  StartHeadTracker();  // not installed: no further start
  EXPECT_EQ(g_headTrackerState, 1);
  const std::string log = Log();
  EXPECT_EQ(log.find("TrackIR"), std::string::npos);
  const size_t first = log.find("Head tracker not installed");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("Head tracker not installed", first + 1), std::string::npos);
}

TEST_F(HeadTrackerTest, RestoreControllersAsksTheFrameLoopOnce) {
  TakeInputRestart();
  RestoreControllers();
  EXPECT_EQ(test::g_messages.back(), "Reinitialised Controllers");
  EXPECT_TRUE(TakeInputRestart());
  EXPECT_FALSE(TakeInputRestart());
}

}  // namespace
}  // namespace kvz
