#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/handover.h"

using namespace kvz::platform;

namespace {
int g_kind = 0;
std::string g_name;
int Take(int kind, const std::string& name) {
  g_kind = kind;
  g_name = name;
  return 1;
}

struct InDataFolder : ::testing::Test {
  std::string dir, old;
  void SetUp() override {
    char cwd[4096];
    old = getcwd(cwd, sizeof cwd) ? cwd : ".";
    char tmpl[] = "/tmp/kvz-hand-XXXXXX";
    dir = mkdtemp(tmpl);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(system("mkdir -p data"), 0);
  }
  void TearDown() override {
    StopHandOverListener();
    ASSERT_EQ(chdir(old.c_str()), 0);
    std::system(("rm -rf " + dir).c_str());
  }
  // The sender blocks for the answer, so the receiving side polls on this thread meanwhile.
  int SendWhilePolling(int kind, const std::string& name) {
    std::atomic<int> answer{-1};
    std::thread sender([&] { answer = SendHandOver(kind, name); });
    for (int i = 0; i < 500 && answer < 0; ++i) {
      PollHandOver(Take);
      usleep(2000);
    }
    sender.join();
    return answer;
  }
};
}  // namespace

TEST_F(InDataFolder, NameReachesTheRunningInstance) {
  EXPECT_FALSE(FindRunningInstance());
  ASSERT_TRUE(StartHandOverListener());
  EXPECT_TRUE(FindRunningInstance());
  EXPECT_EQ(SendWhilePolling(1, "race_01"), 1);
  EXPECT_EQ(g_kind, 1);
  EXPECT_EQ(g_name, "race_01");
}

TEST_F(InDataFolder, UnsafeNamesAreRefused) {
  ASSERT_TRUE(StartHandOverListener());
  g_kind = 0;
  for (const char* bad : {"../cfg", "a/b", ".hidden", "x\x01y"}) {
    EXPECT_EQ(SendWhilePolling(2, bad), 4) << bad;
  }
  EXPECT_EQ(SendWhilePolling(2, std::string(64, 'n')), 4);
  EXPECT_EQ(g_kind, 0);
}

TEST_F(InDataFolder, StaleSocketFromACrashIsReplaced) {
  ASSERT_EQ(system("touch data/kvz.sock"), 0);
  EXPECT_FALSE(FindRunningInstance());
  EXPECT_TRUE(StartHandOverListener());
  EXPECT_TRUE(FindRunningInstance());
}
