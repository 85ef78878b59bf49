#pragma once
// One instance of the real program for the online tests, in its own copy of the generated data with
// its own settings, headless; what it did is read from its log of message lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/headless_settings.h"
#include "tests/net/peer_process.h"
#include "tests/temp_folder.h"

namespace kvz::test {

struct Instance {
  std::string home;
  std::unique_ptr<Process> program;

  Instance(const std::string& driver, int masterPort) {
    char name[] = "/tmp/kvz-online-XXXXXX";
    home = mkdtemp(name);
    EXPECT_TRUE(kvz::test::CopyGeneratedData("--small", home));
    std::ofstream(home + "/cfg.txt") << "Master Host 127.0.0.1\nMaster Port " << masterPort << "\nPly Name " << driver
                                     << "\nUser Name " << driver << "\nWelcome K 0\n"
                                     << kUnwatchedFrames;
  }
  ~Instance() {
    program.reset();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  // exe: the program itself unless the input rig; click and row: what the rig clicks.
  void Start(std::vector<std::string> args, const std::string& exe = std::string(KVZ_BUILD_DIR) + "/kvz",
             const std::string& click = "", const std::string& row = "") {
    setenv("KVZ_HOME", home.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("KVZ_NO_MSGBOX", "1", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    // Without leak checks no tracer meets the GL driver's shader-cache thread: the instance keeps the
    // driver's cache, as a user's program does, where it would otherwise build every shader of its
    // first race frames anew (frames of 13 to 32 s under the sanitizers on two loaded cores).
    unsetenv("MESA_SHADER_CACHE_DISABLE");
    // As in the soak: the software GL driver's worker threads can unlock a frame fence the program's
    // thread already freed; rasterizing on the program's thread avoids that rare heap corruption.
    setenv("LP_NUM_THREADS", "0", 1);
    args.insert(args.end(), {"/log=run.log", "/ndebug=yes"});
    setenv("KVZ_CLICK_TEXT", click.c_str(), 1);
    setenv("KVZ_CLICK_ROW", row.c_str(), 1);
    program = std::make_unique<Process>(exe, args);
    unsetenv("KVZ_CLICK_TEXT");
    unsetenv("KVZ_CLICK_ROW");
  }
  std::string Log() const { return ReadText(home + "/run.log"); }
  bool WaitForLog(const std::string& text, uint64_t deadline) const {
    for (;;) {
      if (Log().find(text) != std::string::npos) return true;
      if (NowMs() > deadline) return false;
      usleep(100000);
    }
  }
  // The step of "Leave @ N : name", or -1.
  int LeaveStep(const std::string& name) const {
    const std::string log = Log();
    const size_t at = log.find("Leave @ ");
    if (at == std::string::npos || log.find(" : " + name, at) == std::string::npos) return -1;
    return std::atoi(log.c_str() + at + 8);
  }
};

}  // namespace kvz::test
