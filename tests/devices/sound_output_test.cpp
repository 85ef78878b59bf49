// The real output path: the pump mixes blocks into the ring that SDL's disk driver plays into a file,
// and the file is read back and measured.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/services.h"
#include "devices/car_sound.h"
#include "devices/sound.h"
#include "platform/audio.h"
#include "tests/devices/sound_fixture.h"

namespace kvz {
namespace {

constexpr float kLead = 0.2f;  // seconds between a block's mixing and its playing

class SoundOutputTest : public test::FolderTest {
 protected:
  void SetUp() override {
    test::FolderTest::SetUp();
    ASSERT_FALSE(test::SoundData().empty());
    ASSERT_TRUE(test::LoadGeneratedEngine("VEC", &engine_));
    raw_ = folder_.path + "/out_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw_.c_str(), 1);
    // The disk device takes its blocks at half speed and the pump keeps its longest lead, so that a busy
    // machine does not starve the pump; the file holds the stream all the same.
    setenv("SDL_DISKAUDIODELAY", "23", 1);
    g_timeFactor = 1.0f;
    g_soundDelay = kLead;
    g_sound.carGain = VolumeGain(20.0f);
    g_sound.interfaceGain = VolumeGain(10.0f);
  }
  void TearDown() override {
    ShutdownSound();
    RemoveAllCarSounds();
    test::FolderTest::TearDown();
  }

  // Runs the pump as a physics loop would for the seconds of device time; before each call the car's
  // input is set for the device time reached.
  void Run(double seconds, const std::function<CarSoundInput(double)>& carAt) {
    const uint64_t start = platform::AudioFramesRendered();
    // The device's own clock paces the run; a device that stops rendering ends it here.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const double t = double(platform::AudioFramesRendered() - start) / 44100.0;
      if (t >= seconds) break;
      if (std::chrono::steady_clock::now() > giveUp) {
        ADD_FAILURE() << "the audio device rendered only " << t << " s of " << seconds << " s in a minute";
        break;
      }
      SetCarSoundInput(0, carAt(t));
      PumpSound(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }

  // The written file: the left channel, after the device stopped.
  std::vector<float> Output() {
    ShutdownSound();
    std::vector<int16_t> data;
    if (std::FILE* f = std::fopen(raw_.c_str(), "rb")) {
      int16_t buf[4096];
      size_t n;
      while ((n = std::fread(buf, 2, 4096, f)) > 0) data.insert(data.end(), buf, buf + n);
      std::fclose(f);
    }
    return test::LeftChannel(data);
  }

  Engine engine_;
  std::string raw_;
};

size_t At(double seconds) { return size_t(seconds * 44100.0); }

TEST_F(SoundOutputTest, EngineSpeedSetsThePitchOfTheExhaust) {
  ASSERT_EQ(InitSound(), 1);
  InitEngineSoundVoices();
  test::PlaceListener(0.0f, -5.0f);
  Run(3.2, [&](double t) { return test::HeldEngine(engine_, t < 1.6 ? 3000.0f : 6000.0f, 0.8f); });
  const std::vector<float> x = Output();
  ASSERT_GT(x.size(), At(3.0));
  // The file runs on device time; the first blocks arrive one lead after the start.
  for (auto [from, rpm] : {std::pair{0.7, 3000.0}, std::pair{2.3, 6000.0}}) {
    const double firing = rpm / 60.0 * engine_.cylinders / 2.0;
    const double pitch = test::FundamentalFrequency(x, At(from), At(0.6), 20.0, 1000.0);
    RecordProperty("pitch_at_" + std::to_string(int(rpm)) + "_rpm", std::to_string(pitch));
    EXPECT_NEAR(pitch, firing, firing * 0.03) << rpm << " rpm";
    // The firing frequency is also a strong line of the spectrum itself, not a by-product.
    const double strongest = test::StrongestFrequency(x, At(from), 16384, 20.0, 1000.0);
    EXPECT_GT(test::Magnitude(x, At(from), 16384, firing), 0.5 * test::Magnitude(x, At(from), 16384, strongest))
        << rpm << " rpm";
  }
}

TEST_F(SoundOutputTest, PassingCarDropsInPitch) {
  ASSERT_EQ(InitSound(), 1);
  InitEngineSoundVoices();
  test::PlaceListener(0.0f, -8.0f);
  constexpr double kSpeed = 40.0, kStart = -64.0;
  Run(3.3, [&](double t) {
    CarSoundInput in = test::HeldEngine(engine_, 4500.0f, 0.8f);
    in.position[0] = int32_t((kStart + kSpeed * t) * 65536.0);
    in.velocity[0] = float(kSpeed);
    in.forward[0] = 1.0f;
    in.forward[1] = 0.0f;
    return in;
  });
  const std::vector<float> x = Output();
  ASSERT_GT(x.size(), At(3.15));
  const double firing = 4500.0 / 60.0 * engine_.cylinders / 2.0;
  // Heard from 8 m beside the road: the car's speed along the line to the listener shifts the pitch.
  auto expected = [&](double t) {
    const double dx = kStart + kSpeed * (t - kLead), dist = std::sqrt(dx * dx + 64.0);
    return firing * 330.0 / (330.0 + kSpeed * dx / dist);
  };
  const double before = test::FundamentalFrequency(x, At(0.4), At(0.4), 20.0, 1000.0);
  const double after = test::FundamentalFrequency(x, At(2.7), At(0.4), 20.0, 1000.0);
  RecordProperty("pitch_approaching", std::to_string(before));
  RecordProperty("pitch_receding", std::to_string(after));
  EXPECT_GT(before, firing * 1.05);
  EXPECT_LT(after, firing * 0.95);
  EXPECT_NEAR(before, expected(0.6), expected(0.6) * 0.03);
  EXPECT_NEAR(after, expected(2.9), expected(2.9) * 0.03);
}

TEST_F(SoundOutputTest, NothingIsHeardWhileSoundIsOffAndTheCarReturnsWithIt) {
  ASSERT_EQ(InitSound(), 1);
  ToggleSound();
  EXPECT_FALSE(SoundOn());
  ASSERT_FALSE(test::Lines().empty());
  EXPECT_EQ(test::Lines().back(), "SHIFT + N : Sound - Off");
  InitEngineSoundVoices();
  test::PlaceListener(0.0f, -5.0f);
  for (int i = 0; i < 50; ++i) {
    SetCarSoundInput(0, test::HeldEngine(engine_, 5000.0f, 1.0f));
    PumpSound(1);
  }
  // The device is closed: the file holds nothing but silence, if it exists at all.
  std::vector<float> off = Output();
  for (float v : off) ASSERT_EQ(v, 0.0f);
  ToggleSound();
  EXPECT_EQ(test::Lines().back(), "SHIFT + N : Sound - On");
  test::PlaceListener(0.0f, -5.0f);
  Run(0.6, [&](double) { return test::HeldEngine(engine_, 5000.0f, 1.0f); });
  std::vector<float> on = Output();
  float peak = 0.0f;
  for (float v : on) peak = std::fmax(peak, std::fabs(v));
  EXPECT_GT(peak, 500.0f);
}

}  // namespace
}  // namespace kvz
