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

// The race started by the outside program; true once it runs. "/sp" opens the race setup, Enter pressed
// there and in the garage (ZZ_SCH) joins, "/ai" adds an AI driver (three of them) and "/ready" starts the
// race. Each step is taken from a state the program sent after it had handled every earlier packet, and
// is not repeated until it has had time to show: a step sent again blindly while a slow frame (the track
// loading under the sanitizers) held the first acts twice once the frame ends, and a second Enter
// started the race before the AI drivers had joined.
inline bool StartAiRace(ZiZuvClient& tcp) {
  Packet enter = Sized(8, 6, 0);
  enter[4] = 13;
  int reqId = 100, count = -1, phase = -1, flags = -1, rounds = 0;
  uint64_t since = 0;
  for (const uint64_t until = NowMs() + 300000; NowMs() < until;) {
    reqId = reqId == 199 ? 100 : reqId + 1;
    tcp.Send(Tiny(reqId, 7));
    const Packet sta = tcp.Await(5, reqId, 400);
    if (sta.size() < 16) continue;
    if (sta[15] == 1) return true;
    const int nowFlags = sta[8] | sta[9] << 8;
    if (sta[12] != count || sta[15] != phase || nowFlags != flags) {
      count = sta[12], phase = sta[15], flags = nowFlags;
      rounds = 0, since = 0;
    }
    // A step that changed nothing after a few frames and a second is taken again (the track still
    // loading refuses it).
    if (rounds++ >= 4 && NowMs() >= since) {
      if (count == 0 && (flags & 256)) tcp.Send(TypedLine("/sp"));
      else if (count == 0) tcp.Send(enter);
      else if (count < 4) tcp.Send(TypedLine("/ai"));
      else if (phase == 0) tcp.Send(TypedLine("/ready"));
      rounds = 0, since = NowMs() + 1000;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace kvz::test
