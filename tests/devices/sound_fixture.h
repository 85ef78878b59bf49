#pragma once
// Shared by the sound tests: the generated engines and sounds, a car held at a speed, and the
// spectrum of what came out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "devices/car_sound.h"
#include "devices/sound.h"
#include "tests/temp_folder.h"
#include "vehicle/engine.h"
#include "vehicle/engine_file.h"

namespace kvz::test {

// The message lines shown while a test runs.
inline std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

// A test in a folder of its own (removed after it) whose messages are kept in Lines().
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Lines().clear();
    SetMessageSink([](const char* text, int) { Lines().push_back(text); });
  }
  void TearDown() override { SetMessageSink(nullptr); }
  TempFolder folder_;
};

// Families of the generator (small), written once per test program; empty when generation failed.
inline std::string Generated(const char* families) {
  // Not the working folder: the tests change that.
  static struct Folder {
    std::string path;
    Folder() {
      char tmpl[] = "/tmp/kvz_sound_XXXXXX";
      path = mkdtemp(tmpl);
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  } folder;
  static std::string done;
  if (done.find(std::string(" ") + families + " ") == std::string::npos) {
    // No families: all of them, the set other tests share.
    const std::string args = *families ? std::string("--force --small --only ") + families : "--small";
    if (!CopyGeneratedData(args, folder.path)) return {};
    done += std::string(" ") + families + " ";
  }
  return folder.path;
}

// The engines and sounds of the generator.
inline std::string SoundData() { return Generated("engine sound"); }

inline void LoadGeneratedSamples() {
  for (int n = 0; n < kSoundSamples; ++n)
    g_samples[n].Load(SoundData() + "/data/sound/" + kSampleNames[n] + ".wav", n >= kSampleRoad);
}

inline bool LoadGeneratedEngine(const char* code, Engine* e) {
  SetEngineBaseDefaults(*e);
  return LoadEngine(e, SoundData() + "/data/engine/" + code + "_default.eng", 1, e) == 1;
}

constexpr float kRpm = 6.28318531f / 60.0f;

// A car standing at the origin with its engine held at rpm under the given load (0..1), exhaust only.
inline CarSoundInput HeldEngine(const Engine& e, float rpm, float load) {
  CarSoundInput in;
  in.cylinders = e.cylinders;
  in.twoBanks = e.layout != kLayoutInline;
  for (int i = 0; i < 12; ++i) in.firingOrder[i] = e.firingOrder[i];
  in.angularSpeed = rpm * kRpm;
  in.referenceSpeed = 6000.0f * kRpm;
  in.referenceTorque = 150.0f;
  in.output = load * 150.0f * in.angularSpeed;
  in.throttle = load;
  in.layerMask = 1 << kLayerExhaust;
  for (int i = 0; i < kEngineSoundSettings; ++i) in.settings[i] = e.soundParameters[i];
  in.waves = e.waves;
  return in;
}

// A listener at (x, y, 0) looking along +y, its right axis +x.
inline void PlaceListener(float x, float y) {
  ResetSoundListener();
  g_soundListener.position[0] = int32_t(x * 65536.0f);
  g_soundListener.position[1] = int32_t(y * 65536.0f);
  g_soundListener.valid = 1;
  g_voicesReady = 1;
}

// Magnitude of a Hann-windowed stretch of one channel at frequency f (Goertzel).
inline double Magnitude(const std::vector<float>& x, size_t from, size_t n, double f) {
  const double w = 6.283185307179586 * f / 44100.0, c = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(6.283185307179586 * double(i) / double(n - 1));
    const double s0 = hann * x[from + i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(std::fmax(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

// The frequency of the strongest component between lo and hi (steps of 0.5 Hz).
inline double StrongestFrequency(const std::vector<float>& x, size_t from, size_t n, double lo, double hi) {
  std::vector<float> windowed(x.begin() + long(from), x.begin() + long(from + n));
  for (size_t i = 0; i < n; ++i) windowed[i] *= float(0.5 - 0.5 * std::cos(6.283185307179586 * double(i) / double(n - 1)));
  double best = lo, bestMag = -1.0;
  for (double f = lo; f <= hi; f += 0.5) {
    const double w = 6.283185307179586 * f / 44100.0, c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double s0 = windowed[i] + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double m = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (m > bestMag) {
      bestMag = m;
      best = f;
    }
  }
  return best;
}

// The pitch: the shortest lag whose normalised autocorrelation comes within 10 % of the best lag
// between 1/hi and 1/lo seconds (the fundamental, not a multiple of its period), refined between
// its neighbours.
inline double FundamentalFrequency(const std::vector<float>& x, size_t from, size_t n, double lo, double hi) {
  const int first = int(44100.0 / hi), last = int(44100.0 / lo) + 1;
  std::vector<double> r(size_t(last + 2), 0.0);
  for (int lag = first - 1; lag <= last + 1; ++lag) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t i = 0; i < n; ++i) {
      const double a = x[from + i], b = x[from + i + size_t(lag)];
      xy += a * b;
      xx += a * a;
      yy += b * b;
    }
    r[size_t(lag)] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
  }
  double best = 0.0;
  for (int lag = first; lag <= last; ++lag) best = std::fmax(best, r[size_t(lag)]);
  for (int lag = first; lag <= last; ++lag) {
    const double a = r[size_t(lag - 1)], b = r[size_t(lag)], c = r[size_t(lag + 1)];
    if (b >= 0.9 * best && b >= a && b >= c) {
      const double d = a - 2.0 * b + c;
      const double shift = d != 0.0 ? 0.5 * (a - c) / d : 0.0;
      return 44100.0 / (double(lag) + shift);
    }
  }
  return 0.0;
}

// Left channel of interleaved stereo frames, as floats.
inline std::vector<float> LeftChannel(const std::vector<int16_t>& stereo) {
  std::vector<float> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = float(stereo[2 * i]);
  return out;
}

}  // namespace kvz::test
