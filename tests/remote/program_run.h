#pragma once
// The real program run headless in a home of its own, with ZiZuv open on a free loopback port, for
// tests that talk to it as an outside program does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/headless_settings.h"
#include "tests/net/peer_process.h"
#include "tests/remote/zizuv_client.h"
#include "tests/temp_folder.h"

namespace kvz::test {

// The program in a home of its own with the small data set, ZiZuv open on the port.
struct Program {
  std::string home, err;
  pid_t pid = -1;
  int port = 0;

  // raceKeys: run as the input rig, which presses these keys once its own car drives.
  explicit Program(const std::string& cfg, const std::string& extraOption = "", const std::string& raceKeys = "") {
    char tmpl[] = "/tmp/kvz-zizuv-XXXXXX";
    home = mkdtemp(tmpl);
    EXPECT_TRUE(CopyGeneratedData("--small", home));
    // Past the first run's pages: the program waits in the main menu. The input rig counts frames before
    // it presses its keys, so its frames stay uncapped.
    std::ofstream(home + "/cfg.txt") << "Welcome K 0\n" << (raceKeys.empty() ? kUnwatchedFrames : "") << cfg;
    port = FreePort();
    err = home + "/run.err";
    pid = fork();
    if (pid == 0) {
      setenv("KVZ_HOME", home.c_str(), 1);
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
      setenv("SDL_AUDIODRIVER", "disk", 1);
      setenv("KVZ_NO_MSGBOX", "1", 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      if (!freopen((home + "/run.out").c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(99);
#ifdef KVZ_INPUT_RIG
      if (!raceKeys.empty()) setenv("KVZ_RACE_KEYS", raceKeys.c_str(), 1);
      const std::string exe = raceKeys.empty() ? std::string(KVZ_BUILD_DIR) + "/kvz" : std::string(KVZ_INPUT_RIG);
#else
      const std::string exe = std::string(KVZ_BUILD_DIR) + "/kvz";
#endif
      const std::string option = "/zizuv=" + std::to_string(port);
      if (extraOption.empty())
        execl(exe.c_str(), exe.c_str(), option.c_str(), static_cast<char*>(nullptr));
      else
        execl(exe.c_str(), exe.c_str(), option.c_str(), extraOption.c_str(), static_cast<char*>(nullptr));
      _exit(98);
    }
  }
  ~Program() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    std::system(("rm -rf '" + home + "'").c_str());
  }

  // Message lines reach the terminal too.
  std::string Lines() const { return ReadText(err); }
  bool Shows(const std::string& line, int seconds = 10) const {
    for (int i = 0; i < seconds * 20; ++i) {
      if (Lines().find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // A TCP guest that sent its ZZI and got the version back.
  bool Join(ZiZuvClient& c, const std::string& name, int reqId, int flags = 0) {
    for (int i = 0; i < 300 && !c.ConnectTcp(port); ++i) {
      c.Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    c.Send(Zzi(reqId, name, 0, flags));
    // ZiZuv listens before the first frame: a start slowed by the sanitizers and a loaded machine
    // answers late.
    Packet version;
    for (const uint64_t until = NowMs() + 60000; version.empty() && NowMs() < until;) version = c.Await(2, reqId);
    return !version.empty();
  }
};

// The race started by the outside program; true once it runs.
inline bool StartAiRace(ZiZuvClient& tcp) {
  // The race starts by the outside program: "/sp" opens the race setup, Enter pressed there and in
  // the garage (ZZ_SCH) joins, "/ai" adds three AI drivers and "/ready" starts the race. While the track still loads the practice cannot start: the lines are
  // sent again.
  Packet enter = Sized(8, 6, 0);
  enter[4] = 13;
  bool racing = false;
  // By the clock: the track loads slowly under the sanitizers on a loaded machine.
  const uint64_t until = NowMs() + 300000;
  for (int i = 0; NowMs() < until && !racing; ++i) {
    tcp.Send(Tiny(3, 7));
    const Packet sta = tcp.Await(5, 3, 100);
    if (!sta.empty() && sta[12] == 0 && i % 4 == 0) tcp.Send(TypedLine("/sp"));
    if (!sta.empty() && sta[12] == 0 && i % 4 == 2) tcp.Send(enter);
    if (!sta.empty() && sta[12] >= 1 && sta[12] < 4 && i % 2 == 0) tcp.Send(TypedLine("/ai"));
    if (!sta.empty() && sta[12] == 4 && sta[15] == 0 && i % 4 == 0) tcp.Send(TypedLine("/ready"));
    racing = !sta.empty() && sta[15] == 1;
    if (!racing) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return racing;
}

}  // namespace kvz::test
