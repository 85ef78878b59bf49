// The program as `make run` starts it, headless, its sound written by SDL's disk driver.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/fileutil.h"
#include "tests/devices/sound_fixture.h"
#include "tests/net/peer_process.h"

namespace kvz {
namespace {

double PeakBetween(const std::vector<int16_t>& frames, double from, double to) {
  int peak = 0;
  for (size_t i = size_t(from * 44100.0) * 2; i < size_t(to * 44100.0) * 2 && i < frames.size(); ++i)
    peak = std::max(peak, std::abs(int(frames[i])));
  return peak;
}

TEST(SoundRun, InterfaceSoundsAndMusicPlayFromTheStart) {
  const std::string home = test::Generated("");  // every family, as make data writes them
  ASSERT_FALSE(home.empty());
  const std::string raw = home + "/run.raw", log = home + "/deb.log";
  std::remove(log.c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("KVZ_HOME", home.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("KVZ_NO_MSGBOX", "1", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (!freopen((home + "/run.out").c_str(), "w", stdout) || !freopen((home + "/run.err").c_str(), "w", stderr))
      _exit(99);
    const std::string exe = std::string(KVZ_BUILD_DIR) + "/kvz";
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  ASSERT_GT(pid, 0);
  // Until the sound started and the first track had time to come round the music ring.
  bool started = false;
  std::vector<uint8_t> text;
  for (int i = 0; i < 600 && !started; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    started = ReadWholeFile(log, text) && std::string(text.begin(), text.end()).find("init sound") != std::string::npos;
  }
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 600 && started; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (ReadWholeFile(raw, bytes) && bytes.size() >= size_t(6 * 44100 * 4)) break;
  }
  kill(pid, SIGTERM);
  const int status = test::WaitForExit(pid, test::NowMs() + 60000);
  ASSERT_TRUE(started);
  EXPECT_EQ(status, 0) << "the program did not end by itself after SIGTERM";
  ASSERT_TRUE(ReadWholeFile(raw, bytes));
  std::vector<int16_t> frames(bytes.size() / 2);
  std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
  ASSERT_GE(frames.size(), size_t(6 * 44100 * 2));
  // The track's comments come up as system messages at once; the music comes a lap of its ring later.
  EXPECT_GT(PeakBetween(frames, 0.0, 1.0), 1000.0);
  EXPECT_GT(PeakBetween(frames, 1.6, 6.0), 1000.0);
}

}  // namespace
}  // namespace kvz
