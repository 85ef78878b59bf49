// The device side with the disk driver held still, so that its cursors stand where a test puts them:
// interface sound buffers, the mix ring's rate, interface voices and the pump's block arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/log.h"
#include "core/services.h"
#include "devices/car_sound.h"
#include "devices/sound.h"
#include "platform/audio.h"
#include "tests/devices/sound_fixture.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz {
namespace {

class SoundDeviceTest : public test::FolderTest {
 protected:
  void SetUp() override {
    test::FolderTest::SetUp();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (folder_.path + "/out.raw").c_str(), 1);
    g_timeFactor = 1.0f;
    g_soundDelay = 0.1f;
    g_inactive = 0;
    g_sound.interfaceGain = VolumeGain(10.0f);
    g_sound.carGain = VolumeGain(15.0f);
    FreeSamples();
  }
  void TearDown() override {
    ShutdownSound();
    FreeSamples();
    RemoveAllCarSounds();
    g_timeFactor = 1.0f;
    test::FolderTest::TearDown();
  }
  // Opens the device and stops it, so that nothing moves unless the test moves it.
  void OpenHeld() {
    ASSERT_EQ(InitSound(), 1);
    platform::PauseAudioDevice(true);
  }
  static void Fill(SoundSample& s, int values, bool stereo, int16_t value) {
    s.data.assign(size_t(values), value);
    s.count = values;
    s.stereo = stereo ? 1 : 0;
  }
};

TEST(SoundVolume, TwentyStepsOfFifteenPercentEndAtOne) {
  EXPECT_NEAR(VolumeGain(20.0f), 1.0f, 1e-4f);
  EXPECT_NEAR(VolumeGain(0.0f), 0.0611f, 1e-4f);
  EXPECT_NEAR(VolumeGain(11.0f) / VolumeGain(10.0f), 1.15f, 1e-5f);
}

TEST_F(SoundDeviceTest, InterfaceBuffersHoldFiftyMillisecondsOfSilenceAndTheScaledSample) {
  Fill(g_samples[kSampleMessage], 1000, false, 1000);
  Fill(g_samples[kSampleError], 1000, true, 1000);
  g_samples[kSampleError].data[1] = -2000;  // the first frame's right value
  OpenHeld();
  // 1,000 one-channel values: 12,820 bytes; 500 stereo frames: 10,820 bytes.
  EXPECT_EQ(platform::AudioBufferFrames(g_sound.sampleBuffers[kSampleMessage]) * 4, 12820);
  EXPECT_EQ(platform::AudioBufferFrames(g_sound.sampleBuffers[kSampleError]) * 4, 10820);
  EXPECT_EQ(g_sound.sampleBuffers[kSampleButtonClick], nullptr);  // no data, no buffer
  int16_t frames[2 * 2206];
  platform::ReadAudioFrames(g_sound.sampleBuffers[kSampleError], 0, frames, 2206);
  for (int i = 0; i < 2 * 2205; ++i) ASSERT_EQ(frames[i], 0) << i;
  EXPECT_EQ(frames[2 * 2205], int16_t(std::lround(1000.0 * g_sound.interfaceGain)));
  EXPECT_EQ(frames[2 * 2205 + 1], int16_t(std::lround(-2000.0 * g_sound.interfaceGain)));

  // A louder interface volume rebuilds the buffers with the new gain.
  SetInterfaceVolume(20.0f);
  platform::ReadAudioFrames(g_sound.sampleBuffers[kSampleMessage], 2205, frames, 1);
  EXPECT_EQ(frames[0], 1000);
}

TEST_F(SoundDeviceTest, TheMixRingFollowsSlowMotion) {
  struct Case {
    float factor;
    int rate;  // 0: no mix ring, car sounds silent
  };
  for (Case c : {Case{1.0f, 44100}, Case{0.5f, 22050}, Case{0.3f, 22050}, Case{0.25f, 11025}, Case{2.0f, 0},
                 Case{0.2f, 0}}) {
    g_timeFactor = c.factor;
    OpenHeld();
    EXPECT_EQ(platform::AudioBufferRate(g_sound.mixBuffer), c.rate) << c.factor;
    ShutdownSound();
  }
}

TEST_F(SoundDeviceTest, InterfaceSoundsJoinTheRunningMixUpToEightVoices) {
  Fill(g_samples[kSampleMessage], 300, false, 100);
  Fill(g_samples[kSampleWinRace], 301, true, 100);
  OpenHeld();
  PlayUiSound(kSampleMessage);
  EXPECT_TRUE(platform::AudioBufferPlaying(g_sound.sampleBuffers[kSampleMessage]));  // its own buffer
  EXPECT_EQ(g_sound.voiceCount, 0);

  InitEngineSoundVoices();
  test::PlaceListener(0.0f, 0.0f);
  PumpSound(1);  // starts the mix
  ASSERT_TRUE(g_sound.mixRunning);
  for (int i = 0; i < 9; ++i) PlayUiSound(kSampleMessage);
  EXPECT_EQ(g_sound.voiceCount, 8);  // the ninth is dropped
  g_sound.voiceCount = 0;
  PlayUiSound(kSampleWinRace);  // only the race end adds the jingles
  PlayUiSound(-1);
  EXPECT_EQ(g_sound.voiceCount, 0);
  AddMixerVoice(kSampleWinRace);
  EXPECT_EQ(g_sound.voiceCount, 1);
  EXPECT_EQ(g_samples[kSampleWinRace].count, 300);  // a stereo sample keeps whole frames
  StopSoundMix();
  EXPECT_FALSE(g_sound.mixRunning);
  EXPECT_EQ(g_sound.voiceCount, 0);
}

TEST(SoundPump, BlockArithmeticOfTheRing) {
  struct Case {
    int write, position, mode;
    int plan, target;
  };
  // Lead 4,410 frames (Sound Delay 0.1): a write cursor at 1,000 gives the target 13 x 441 = 5,733.
  const Case cases[] = {
      {1000, 5292, 0, kPumpWrite, 5733},
      {1000, 5733, 0, kPumpNothing, 0},            // at the target
      {1000, 5733, 1, kPumpWrite, 6174},           // mode 1 writes one block more
      {1000, 6174, 0, kPumpNothing, 0},            // one block ahead is accepted
      {1000, 6615, 0, kPumpResync, 5733},          // two blocks ahead: back to the target
      {27000, 3087, 0, kPumpWrite, 3528},          // across the end of the ring
      {1000, 1323, 0, kPumpWrite, 5733},           // far behind
  };
  for (const Case& c : cases) {
    int target = 0;
    EXPECT_EQ(PlanPump(c.write, 4410, c.position, c.mode, &target), c.plan) << c.write << " " << c.position;
    if (c.plan != kPumpNothing) {
      EXPECT_EQ(target, c.target) << c.write << " " << c.position;
    }
  }
}

TEST_F(SoundDeviceTest, PumpStartsTheRingOneLeadAheadThenWritesABlockAtATime) {
  ASSERT_FALSE(test::SoundData().empty());
  Engine e;
  ASSERT_TRUE(test::LoadGeneratedEngine("VEC", &e));
  OpenHeld();
  InitEngineSoundVoices();
  test::PlaceListener(0.0f, -3.0f);
  SetCarSoundInput(0, test::HeldEngine(e, 5000.0f, 1.0f));
  PumpSound(0);
  ASSERT_TRUE(g_sound.mixRunning);
  EXPECT_EQ(MixWritePosition(), 4851);  // (4,410 / 441 + 1) x 441, nothing written yet

  // A lead raised to 0.2 s leaves the pump ten blocks behind: mode 0 catches up one block per call.
  g_soundDelay = 0.2f;
  int play, write;
  platform::GetAudioCursors(g_sound.mixBuffer, &play, &write);
  int target = 0;
  ASSERT_EQ(PlanPump(write, 8820, MixWritePosition(), 0, &target), kPumpWrite);
  const int behind = (target - MixWritePosition()) / 441;
  EXPECT_GE(behind, 10);
  for (int i = 1; i <= behind; ++i) {
    PumpSound(0);
    EXPECT_EQ(MixWritePosition(), 4851 + i * 441);
  }
  PumpSound(0);
  EXPECT_EQ(MixWritePosition(), target);

  // A restart countdown of 75 halves the car sound for the call; at 40 the blocks are silent. The
  // device is moved on a block before each call, so that each call writes one.
  int at = play;
  auto written = [&](int countdown) {
    g_soundSession.restarting = countdown > 0;
    g_soundSession.restartCountdown = countdown;
    at = (at + 441) % kMixRingFrames;
    platform::SetAudioPosition(g_sound.mixBuffer, at);
    const int from = MixWritePosition();
    PumpSound(0);
    EXPECT_EQ(MixWritePosition(), (from + 441) % kMixRingFrames);
    int16_t block[2 * 441];
    platform::ReadAudioFrames(g_sound.mixBuffer, from, block, 441);
    double sum = 0.0;
    for (int16_t v : block) sum += std::fabs(double(v));
    return sum;
  };
  double full = 0.0, half = 0.0;
  for (int i = 0; i < 8; ++i) {
    full += written(0);
    EXPECT_EQ(written(40), 0.0);
    half += written(75);
  }
  EXPECT_GT(full, 0.0);
  EXPECT_NEAR(half / full, 0.5, 0.1);
  EXPECT_FLOAT_EQ(g_sound.carGain, VolumeGain(15.0f));  // restored after the call
  g_soundSession = SoundSessionView();
}

// A world whose path cannot be followed or timed sounds the error with its line; a point off the path
// only prints one.
TEST_F(SoundDeviceTest, PathFaultsSoundTheError) {
  Fill(g_samples[kSampleError], 1000, false, 1000);
  OpenHeld();
  platform::AudioBuffer* error = g_sound.sampleBuffers[kSampleError];
  auto sounds = [&](auto step) {
    platform::StopAudioBuffer(error);
    step();
    return platform::AudioBufferPlaying(error);
  };
  World w;
  g_trackWorld = &w;
  w.configuration = 1;  // without its record: no path
  PathFollower f;
  EXPECT_TRUE(sounds([&] { f.EnsurePosition({}); }));

  w.configurations.reset(new WorldConfiguration[1]);
  w.configurationCount = 1;
  TrackPath& path = w.configurations[0].path;
  path.flags = kPathTimingLine;
  path.nodes.reset(new PathNode[2]);
  path.nodeCount = 2;
  for (int i = 0; i < 2; ++i) {
    PathNode& n = path.nodes[i];
    n.position = {i * 10 * kFixedOne, 0, 0};
    n.dir[0] = 1.0f;
    n.outerLeft = -5.0f, n.outerRight = 5.0f;
  }
  w.SelectPath();
  w.lightSchemeCount = 1;  // the path has no grid for it
  f.Reset();
  EXPECT_TRUE(sounds([&] { f.EnsurePosition({}); }));

  w.lightSchemeCount = 0;
  f.Reset();
  EXPECT_FALSE(sounds([&] { f.EnsurePosition({5 * kFixedOne, 50 * kFixedOne, 0}); }));
  EXPECT_EQ(f.lost, 1u);
  f.Reset();
  EXPECT_EQ(f.EnsurePosition({5 * kFixedOne, kFixedOne, 0}), 0u);

  w.checkpointCount = 1;  // no road reports it under the line
  EXPECT_TRUE(sounds([&] { path.FindCheckpoints(); }));
  EXPECT_EQ(path.checkpointNode[0], -1);
}

}  // namespace
}  // namespace kvz
