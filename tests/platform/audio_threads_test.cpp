// The audio thread mixes buffers while the main thread makes, writes, seeks and releases them. Run
// under ThreadSanitizer (or ASan) this shows any touch of a buffer that is not handed over through
// the device lock or an atomic: a released stream buffer the mixer still clears, a slot read mid-change.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"

namespace kvz::platform {
namespace {

// Waits (bounded) until the device has rendered more frames than it had.
bool DeviceMoves(uint64_t since) {
  for (int i = 0; i < 500; ++i) {
    if (AudioFramesRendered() > since) return true;
    SleepMs(1);
  }
  return false;
}

TEST(AudioThreads, BuffersComeAndGoWhileTheDeviceMixesThem) {
  // The silent driver runs a real mixing thread and writes no file.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string why;
  if (!OpenAudioDevice(&why)) GTEST_SKIP() << "no audio device: " << why;
  std::vector<int16_t> frames(2 * 4096);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = int16_t(i * 37);
  const uint64_t start = AudioFramesRendered();
  for (int round = 0; round < 60; ++round) {
    // Streams at every rate (cleared as played) beside plain buffers, all playing at once.
    const int rates[] = {44100, 22050, 11025};
    AudioBuffer* made[6] = {};
    for (int k = 0; k < 6; ++k) {
      made[k] = CreateAudioBuffer(512 + 64 * k + round, rates[k % 3], k < 3);
      ASSERT_NE(made[k], nullptr);
      WriteAudioFrames(made[k], round, frames.data(), AudioBufferFrames(made[k]));
      PlayAudioBuffer(made[k], k % 2 == 0);
    }
    for (int k = 0; k < 6; ++k) {
      SetAudioPosition(made[k], round % AudioBufferFrames(made[k]));
      int play = 0, write = 0;
      GetAudioCursors(made[k], &play, &write);
      EXPECT_GE(play, 0);
      EXPECT_LT(write, AudioBufferFrames(made[k]));
      WriteAudioFrames(made[k], write, frames.data(), 64);
    }
    // About one device period; nothing read here orders the mixer's work before the releases.
    SleepMs(12);
    // Released while playing, in an order other than made: the mixer must be done with each one.
    for (int k : {3, 0, 5, 1, 4, 2}) ReleaseAudioBuffer(made[k]);
  }
  EXPECT_TRUE(DeviceMoves(start)) << "the device never mixed: the test showed nothing";
  CloseAudioDevice();
  EXPECT_FALSE(AudioDeviceOpen());
}

}  // namespace
}  // namespace kvz::platform
