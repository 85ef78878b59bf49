// The car sound mix called directly, block by block, with the generated engines and sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/config.h"
#include "devices/car_sound.h"
#include "devices/sound.h"
#include "tests/devices/sound_fixture.h"

namespace kvz {
namespace {

class CarSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::SoundData().empty());
    ASSERT_TRUE(test::LoadGeneratedEngine("KOT", &engine_));  // the turbo saloon
    test::LoadGeneratedSamples();
    g_sound.carGain = VolumeGain(20.0f);
    g_sound.interfaceGain = VolumeGain(10.0f);
    g_sound.voiceCount = 0;
    g_windBalance = g_skidBalance = g_echoBalance = 0.5f;
    InitEngineSoundVoices();
    test::PlaceListener(0.0f, 0.0f);
  }
  void TearDown() override {
    RemoveAllCarSounds();
    FreeSamples();
    g_soundSession = SoundSessionView();
  }
  // A car at (x, y) with no sound but the horn.
  CarSoundInput HornAt(float x, float y) {
    CarSoundInput in = test::HeldEngine(engine_, 0.0f, 0.0f);
    in.layerMask = 0;
    in.horn = 1;
    in.position[0] = int32_t(x * 65536.0f);
    in.position[1] = int32_t(y * 65536.0f);
    return in;
  }
  std::vector<int16_t> Mix(int blocks) {
    std::vector<int16_t> out;
    for (int b = 0; b < blocks; ++b) {
      int16_t block[2 * kBlockFrames];
      MixCarSounds(block);
      out.insert(out.end(), block, block + 2 * kBlockFrames);
    }
    return out;
  }
  static double Energy(const std::vector<int16_t>& v, size_t from = 0) {
    double e = 0.0;
    for (size_t i = from; i < v.size(); ++i) e += double(v[i]) * double(v[i]);
    return e;
  }
  Engine engine_;
};

TEST_F(CarSoundTest, EchoLinesHaveTheirLengths) {
  const int lengths[8] = {486, 885, 1609, 2928, 5327, 9690, 17629, 32073};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(EchoLineLength(i), lengths[i]) << i;
}

TEST_F(CarSoundTest, DistanceAndSideSetTheHornGains) {
  struct Case {
    float x, y;
    float left, right;  // horn gains: 2 x ((1 -/+ P) x 0.3 + 0.4) x A / 4
  };
  const Case cases[] = {
      {0.0f, 2.0f, 0.35f, 0.35f},        // within 2.2 m: full
      {0.0f, 22.0f, 0.035f, 0.035f},     // 22 m ahead: attenuated to 0.1
      {10.0f, 0.0f, 0.2f * 0.22f, 0.5f * 0.22f},  // exactly to the right, 10 m: P = 1
      {-5.0f, 0.0f, 0.5f * 0.44f, 0.2f * 0.44f},  // to the left
  };
  for (const Case& c : cases) {
    SetCarSoundInput(0, HornAt(c.x, c.y));
    Mix(1);
    const MixerVoice& horn = GetCarSoundState(0)->voices[21];
    EXPECT_NEAR(horn.leftGain, c.left, 1e-4f) << c.x << " " << c.y;
    EXPECT_NEAR(horn.rightGain, c.right, 1e-4f) << c.x << " " << c.y;
    // The other horns fade out.
    EXPECT_EQ(GetCarSoundState(0)->voices[22].leftGain, 0.0f);
  }
}

TEST_F(CarSoundTest, RelativeSpeedBendsThePitch) {
  // The turbo layer with the shaft at its recorded speed advances one wave sample per frame times D.
  struct Case {
    float velocity;  // along +y, the car 50 m ahead of the listener
    float doppler;
  };
  for (Case c : {Case{-30.0f, 330.0f / 300.0f}, Case{0.0f, 1.0f}, Case{400.0f, 330.0f / 530.0f}}) {
    RemoveAllCarSounds();
    CarSoundInput in = test::HeldEngine(engine_, 0.0f, 0.0f);
    in.layerMask = 1 << kLayerTurbo;
    in.turbo = 1;
    in.turboSpeed = in.settings[kSndTurboRecorded] * test::kRpm;
    in.position[1] = 50 * 65536;
    in.velocity[1] = c.velocity;
    SetCarSoundInput(0, in);
    Mix(1);
    EXPECT_NEAR(GetCarSoundState(0)->oscillators[0].phase, 441.0f * c.doppler, 0.01f) << c.velocity;
  }
}

TEST_F(CarSoundTest, SlipSharesTheTyreSoundBetweenSlots) {
  CarSoundInput in = test::HeldEngine(engine_, 0.0f, 0.0f);
  in.layerMask = 1 << kLayerSkid;
  in.mass = 1000.0f;
  in.wheelCount = 1;
  in.wheels[0].load = 5000.0f;  // above a quarter of the weight: heavily loaded
  in.wheels[0].peakSlip = 0.1f;
  in.wheels[0].slip = 0.15f;    // 1.5 x the peak
  in.wheels[0].rollSpeed = 20.0f;
  in.position[1] = 1 * 65536;
  SetCarSoundInput(0, in);
  Mix(1);
  const CarSoundState* st = GetCarSoundState(0);
  // Slots 0 and 1 (voices 0 and 2) take half each; the rolling road and the lighter skids nothing.
  EXPECT_GT(st->voices[0].leftGain, 0.0f);
  EXPECT_NEAR(st->voices[0].leftGain, st->voices[2].leftGain, 1e-6f);
  for (int slot : {2, 3, 7}) EXPECT_EQ(st->voices[2 * slot].leftGain, 0.0f) << slot;

  // Below the tyre's peak on a lightly loaded wheel only the road rolls.
  in.wheels[0].load = 1000.0f;
  in.wheels[0].slip = 0.05f;
  in.wheels[0].rollSpeed = 100.0f;
  SetCarSoundInput(0, in);
  Mix(1);
  EXPECT_GT(st->voices[14].leftGain, 0.0f);
  EXPECT_EQ(st->voices[0].leftGain, 0.0f);
}

TEST_F(CarSoundTest, TheNearestFiveCarsAreHeard) {
  for (int i = 0; i < 7; ++i) SetCarSoundInput(i, HornAt(0.0f, 3.0f + float(6 - i)));  // slot 6 nearest
  CarSoundInput far = HornAt(0.0f, 1.0f);
  far.eligible = 0;  // not eligible: never counts
  SetCarSoundInput(7, far);
  Mix(1);
  for (int i = 0; i < 8; ++i) {
    const bool heard = i >= 2 && i <= 6;
    EXPECT_EQ(GetCarSoundState(i)->voices[21].leftGain > 0.0f, heard) << i;
  }
  // A muted session hears nobody.
  g_soundSession.muted = 1;
  Mix(1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(GetCarSoundState(i)->voices[21].leftGain, 0.0f) << i;
}

TEST_F(CarSoundTest, LayerMaskZeroLeavesOnlyTheHorn) {
  CarSoundInput in = test::HeldEngine(engine_, 5000.0f, 1.0f);
  in.layerMask = 0;
  in.turbo = 1;
  in.turboSpeed = 100000.0f * test::kRpm;
  in.gear = 3;
  in.gearRatio = 1.5f;
  in.drivelineSpeed = 300.0f;
  in.drivelineTorque = 200.0f;
  in.speed = 30.0f;
  in.position[1] = 3 * 65536;
  SetCarSoundInput(0, in);
  EXPECT_EQ(Energy(Mix(4)), 0.0);
  in.horn = 2;
  SetCarSoundInput(0, in);
  EXPECT_GT(Energy(Mix(2)), 0.0);
  in.horn = 0;
  in.layerMask = -1;
  SetCarSoundInput(0, in);
  Mix(10);
  EXPECT_GT(Energy(Mix(2)), 0.0);
}

TEST_F(CarSoundTest, AnEngineBelowOneFiringASecondIsSilent) {
  CarSoundInput in = test::HeldEngine(engine_, 10.0f, 1.0f);  // 4 cylinders at 10 rpm: 1/3 firing a second
  in.position[1] = 3 * 65536;
  SetCarSoundInput(0, in);
  EXPECT_EQ(Energy(Mix(20)), 0.0);
  in.angularSpeed = 2000.0f * test::kRpm;
  SetCarSoundInput(0, in);
  EXPECT_GT(Energy(Mix(5)), 0.0);
}

TEST_F(CarSoundTest, OutputStageSaturatesSoftly) {
  // An interface voice of constant value reaches the output without echo.
  SoundSample s;
  s.data.assign(4 * kBlockFrames, 32767);
  s.count = 4 * kBlockFrames;
  g_samples[kSampleMessage] = s;
  g_sound.state = 1;
  g_sound.mixRunning = true;
  g_sound.carGain = 0.8f;
  struct Case {
    float level;    // the sum over full scale
    int16_t value;  // 32,767 x G x (1.5 v - 0.5 v^3)
  };
  for (Case c : {Case{1.0f, 26214}, Case{0.5f, 18022}, Case{1.6f, 26214}}) {
    g_sound.interfaceGain = c.level / 0.667f;
    g_sound.voiceCount = 0;
    AddMixerVoice(kSampleMessage);
    const std::vector<int16_t> out = Mix(1);
    EXPECT_EQ(out[0], c.value) << c.level;
    EXPECT_EQ(out[1], c.value) << c.level;
    EXPECT_EQ(g_mixClipped, c.level > 1.0f ? 1 : 0) << c.level;
  }
  g_sound.state = 0;
  g_sound.mixRunning = false;
  g_sound.voiceCount = 0;
}

TEST_F(CarSoundTest, EchoReturnsTheCarsButNeverTheInterfaceSounds) {
  // A silent car whose echo record feeds every line, heard from where it stands.
  CarSoundInput walls = HornAt(0.0f, 1.0f);
  walls.horn = 0;
  walls.echo.present = 1;
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j) walls.echo.first[r][j] = walls.echo.second[r][j] = 40;
  walls.echo.low = 0.0f;
  walls.echo.high = 2.0f;
  walls.echo.value = 1.0f;
  SetCarSoundInput(0, walls);

  SoundSample click;
  click.data.assign(200, 20000);
  click.count = 200;
  g_samples[kSampleMessage] = click;
  g_sound.state = 1;
  g_sound.mixRunning = true;
  AddMixerVoice(kSampleMessage);
  const std::vector<int16_t> withClick = Mix(6);
  EXPECT_GT(Energy(std::vector<int16_t>(withClick.begin(), withClick.begin() + 2 * kBlockFrames)), 0.0);
  EXPECT_EQ(Energy(withClick, 2 * kBlockFrames), 0.0);  // no echo of it afterwards
  g_sound.state = 0;
  g_sound.mixRunning = false;

  // A horn blast goes through the echo lines: after it stops the surroundings answer.
  walls.horn = 1;
  SetCarSoundInput(0, walls);
  Mix(3);
  walls.horn = 0;
  SetCarSoundInput(0, walls);
  Mix(1);  // the horn fades out over this block
  EXPECT_GT(Energy(Mix(4)), 0.0);
}

TEST(CarSoundRules, VoiceGainFactorAndEchoSteps) {
  EXPECT_FLOAT_EQ(VoiceGainFactor(10), 1.0f);
  EXPECT_NEAR(VoiceGainFactor(30), 1.0f - 20.0f / 90.0f, 1e-6f);
  EXPECT_FLOAT_EQ(VoiceGainFactor(100), 0.1f);
  EXPECT_FLOAT_EQ(VoiceGainFactor(500), 0.1f);

  float gain = 0.3f, step = 1.0f;
  StepEchoGain(0.00005f, gain, step);  // below 0.0001: off at once instead of a ramp
  EXPECT_EQ(gain, 0.0f);
  EXPECT_EQ(step, 0.0f);
  gain = 0.3f;
  StepEchoGain(0.30005f, gain, step);
  EXPECT_EQ(gain, 0.30005f);
  EXPECT_EQ(step, 0.0f);
  StepEchoGain(0.7f, gain, step);
  EXPECT_NEAR(gain + 441.0f * step, 0.7f, 1e-5f);
}

}  // namespace
}  // namespace kvz
