// The 23 named sounds of data/sound: interface tones, race-end jingles, and the seamless loops of the
// road, skids, scrapes, wind and horns, written through the program's WAV writer.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/dmath.h"
#include "core/fixed.h"
#include "devices/sound.h"
#include "devices/wav_file.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/resonator.h"

namespace kvz::mkdata {
namespace {

constexpr float kRate = 44100.0f;
constexpr float kPeak = 16384.0f;  // -6 dBFS
constexpr int kFade = 2205;        // 50 ms cross-fade that closes a noise loop

using Signal = std::vector<float>;

// The small set cuts anything longer than 0.1 s to 4410 frames; shorter sounds keep their length.
int Frames(const Context& ctx, float seconds) { return int(RoundAway((ctx.small ? std::fmin(seconds, 0.1f) : seconds) * kRate)); }

float Tone(float freq, int i) { return DSin(kTwoPi * freq * float(i) / kRate); }

// A note with a quick attack and an exponential decay.
void AddNote(Signal& s, int start, int length, float freq, float level, float decay) {
  // Notes are added to what s already holds, so they may overlap. The second test stops at the end
  // of s, which lets callers pass the whole signal's length for a note that starts late. In the
  // small set a note starting beyond frame 4410 adds nothing.
  for (int i = 0; i < length && start + i < int(s.size()); ++i) {
    const float t = float(i) / kRate;
    // The envelope is 0 at the first frame, so a note enters without a click even over another
    // that still rings.
    const float env = (1.0f - DExp(-t * 400.0f)) * DExp(-t * decay);
    s[size_t(start + i)] += level * env * (Tone(freq, i) + 0.3f * Tone(2.0f * freq, i));
  }
}

// Makes a loop of n frames from n + kFade frames of a generator: the tail fades into the head.
template <typename Gen>
Signal NoiseLoop(int n, Gen gen) {
  // The kFade extra frames are what the generator yields directly after the loop's last frame; the
  // cross-fade needs them.
  Signal raw(size_t(n + kFade));
  for (float& v : raw) v = gen();
  // A short loop fades over at most half its length, so the second half is left as generated.
  const int fade = n > 2 * kFade ? kFade : n / 2;
  Signal out(raw.begin(), raw.begin() + n);
  for (int i = 0; i < fade; ++i) {
    const float w = float(i) / float(fade);
    // At i = 0 the weight w is 0, so out[0] is raw[n], the frame generated right after raw[n - 1],
    // the loop's last. The wrap is therefore an ordinary step of the generator, and by the end of
    // the fade the head is back on its own frames.
    out[size_t(i)] = raw[size_t(i)] * w + raw[size_t(n + i)] * (1.0f - w);
  }
  return out;
}

std::vector<int16_t> Normalised(const Signal& s) {
  // Scaling by the loudest value puts every sound's peak at kPeak, whatever level its recipe
  // reaches, and keeps the 16-bit conversion in range. Silence gets gain 0 instead of a division
  // by zero.
  float peak = 0.0f;
  for (float v : s) peak = std::fmax(peak, std::fabs(v));
  const float g = peak > 0.0f ? kPeak / peak : 0.0f;
  std::vector<int16_t> out(s.size());
  for (size_t i = 0; i < s.size(); ++i) out[i] = int16_t(RoundAway(s[i] * g));
  return out;
}

Signal Make(const Context& ctx, int n, Rng& rng) {
  // Draws come from the generator shared by all sounds, so a change in how many one sound takes
  // alters the noise of those made after it.
  auto noise = [&rng]() { return rng.Unit() * 2.0f - 1.0f; };
  Signal s;
  switch (n) {
    case kSampleButtonClick: {
      s.assign(size_t(RoundAway(0.03f * kRate)), 0.0f);
      for (size_t i = 0; i < s.size(); ++i) {
        const float t = float(i) / kRate;
        s[i] = DExp(-t * 300.0f) * (Tone(2500.0f, int(i)) + 0.4f * noise());
      }
      break;
    }
    case kSampleMessage:
      s.assign(size_t(Frames(ctx, 0.5f)), 0.0f);
      AddNote(s, 0, int(s.size()), 880.0f, 1.0f, 7.0f);
      AddNote(s, int(0.08f * kRate), int(s.size()), 1320.0f, 0.8f, 7.0f);
      break;
    case kSampleSysMessage:
      s.assign(size_t(Frames(ctx, 0.12f)), 0.0f);
      AddNote(s, 0, int(s.size()), 660.0f, 1.0f, 30.0f);
      break;
    case kSampleInvalidKey:
      s.assign(size_t(Frames(ctx, 0.15f)), 0.0f);
      for (size_t i = 0; i < s.size(); ++i) {
        const float sq = Tone(200.0f, int(i)) >= 0.0f ? 1.0f : -1.0f;
        s[i] = sq * (1.0f - float(i) / float(s.size()));
      }
      break;
    case kSampleError:
      s.assign(size_t(Frames(ctx, 0.4f)), 0.0f);
      AddNote(s, 0, int(0.2f * kRate), 520.0f, 1.0f, 8.0f);
      AddNote(s, int(0.18f * kRate), int(0.22f * kRate), 390.0f, 1.0f, 8.0f);
      break;
    case kSampleWinRace: {
      s.assign(size_t(Frames(ctx, 1.2f)), 0.0f);
      const float notes[] = {523.25f, 659.25f, 783.99f, 1046.5f};
      for (int k = 0; k < 4; ++k) AddNote(s, int(float(k) * 0.15f * kRate), int(s.size()), notes[k], 1.0f, 3.0f);
      break;
    }
    case kSampleFinishRace: {
      s.assign(size_t(Frames(ctx, 1.0f)), 0.0f);
      const float notes[] = {587.33f, 587.33f, 880.0f};
      for (int k = 0; k < 3; ++k) AddNote(s, int(float(k) * 0.22f * kRate), int(s.size()), notes[k], 1.0f, 5.0f);
      break;
    }
    case kSampleRoad: {
      float brown = 0.0f;
      s = NoiseLoop(Frames(ctx, 1.0f), [&]() {
        // The factor 0.995 leaks the sum away, so it stays within 0.1 / 0.005 = 20 instead of
        // drifting without limit.
        brown = brown * 0.995f + noise() * 0.1f;
        return brown;
      });
      break;
    }
    case kSampleSkidRoadLight:
    case kSampleSkidRoadHeavyPre:
    case kSampleSkidRoadHeavyMinor:
    case kSampleSkidRoadHeavyMajor: {
      // Indexes squeal, so the four skid numbers must be consecutive, in the order light to major.
      // A higher level gives a lower pitch, a narrower band and a louder tone.
      const int level = n - kSampleSkidRoadLight;
      const float squeal[4] = {1200.0f, 800.0f, 650.0f, 500.0f};
      Resonator band(squeal[level], 6.0f + 2.0f * float(level));
      float jitter = 0.0f;
      int i = 0;
      s = NoiseLoop(Frames(ctx, 1.0f), [&]() {
        jitter = jitter * 0.999f + noise() * 0.002f;
        const float f = squeal[level] * (1.0f + jitter);
        const float v = band.Next(noise()) * 0.05f + (0.3f + 0.2f * float(level)) * Tone(f, i++);
        return v;
      });
      break;
    }
    case kSampleSkidGrass:
    case kSampleSkidDirt:
    case kSampleSkidSand: {
      Resonator band(n == kSampleSkidGrass ? 2500.0f : (n == kSampleSkidDirt ? 900.0f : 5000.0f), 1.2f);
      int i = 0;
      s = NoiseLoop(Frames(ctx, 1.0f), [&]() {
        // Dirt makes about one frame in 200 eight times louder, after the filter, so each is a
        // single sharp click. The test order means that only dirt takes this extra draw.
        const float grains = n == kSampleSkidDirt && (rng.Next() % 200u) == 0u ? 8.0f : 1.0f;
        const float rustle = n == kSampleSkidGrass ? 0.6f + 0.4f * Tone(7.0f, i) : 1.0f;
        ++i;
        return band.Next(noise()) * grains * rustle;
      });
      break;
    }
    case kSampleScrapeHard: {
      Resonator a(1100.0f, 20.0f), b(2700.0f, 20.0f), c(4300.0f, 20.0f);
      s = NoiseLoop(Frames(ctx, 1.0f), [&]() {
        // One draw feeds all three resonators, so they ring from the same noise.
        const float x = noise();
        return a.Next(x) + b.Next(x) + c.Next(x);
      });
      break;
    }
    case kSampleScrapeSoft: {
      Resonator a(180.0f, 2.0f);
      s = NoiseLoop(Frames(ctx, 1.0f), [&]() { return a.Next(noise()); });
      break;
    }
    case kSampleWindExternal: {
      // Pink noise from three leaky integrators.
      float p0 = 0.0f, p1 = 0.0f, p2 = 0.0f;
      s = NoiseLoop(Frames(ctx, 1.0f), [&]() {
        const float w = noise();
        p0 = 0.99765f * p0 + w * 0.0990460f;
        p1 = 0.96300f * p1 + w * 0.2965164f;
        p2 = 0.57000f * p2 + w * 1.0526913f;
        return p0 + p1 + p2 + w * 0.1848f;
      });
      break;
    }
    default: {
      // Horns: two tones; the loop holds a whole number of periods of both.
      static const float kHorns[5][3] = {
          {400.0f, 500.0f, 100.0f}, {330.0f, 415.0f, 5.0f}, {500.0f, 630.0f, 10.0f},
          {260.0f, 330.0f, 10.0f},  {700.0f, 880.0f, 20.0f}};
      // Whatever has no case above lands here, so n must be one of the five horns; a new sound
      // without its own case would index outside the table.
      const float* h = kHorns[n - kSampleHorn1];
      // The third column is a frequency that divides both tones. For 330 and 415 Hz it is 5 Hz, a
      // period of 8820 frames holding 66 and 83 waves. Three periods, 26460 frames, are the first
      // to reach half a second. The loop closes exactly and needs no cross-fade, but even the
      // small set must keep one whole period.
      const int period = int(RoundAway(kRate / h[2]));
      int count = period;
      while (count < Frames(ctx, 0.5f)) count += period;
      s.assign(size_t(count), 0.0f);
      for (int i = 0; i < count; ++i) {
        const float a = Tone(h[0], i), b = Tone(h[1], i);
        // a + b stays within -2 to 2, so e is at most about 403 and the quotient stays between -1
        // and 1.
        const float e = DExp(3.0f * (a + b));  // tanh(1.5 (a + b)): a reedy, gently clipped pair
        s[size_t(i)] = (e - 1.0f) / (e + 1.0f);
      }
      break;
    }
  }
  return s;
}

std::string SoundPath(const Context& ctx, int n) { return ctx.Path(std::string("data/sound/") + kSampleNames[n] + ".wav"); }

bool WriteSounds(Context& ctx, std::string* error) {
  if (!MakeFolders(ctx.Path("data/sound"), error)) return false;
  // One generator runs through all sounds in number order, so a seed gives the same noise each
  // time.
  Rng rng(ctx.seed ^ 0x50D5u);
  for (int n = 0; n < kSoundSamples; ++n) {
    const std::vector<int16_t> v = Normalised(Make(ctx, n, rng));
    if (n == kSampleWinRace) {
      // The win jingle is stereo: the same notes, the right channel a little later.
      const int lag = 441;
      std::vector<int16_t> st(2 * v.size());
      for (size_t i = 0; i < v.size(); ++i) {
        st[2 * i] = v[i];
        // The first 441 right frames, 10 ms, are silent, and the last 441 of the mono signal never
        // reach the right channel. The writer below is given frames per channel, not the doubled
        // size.
        st[2 * i + 1] = i >= size_t(lag) ? v[i - size_t(lag)] : 0;
      }
      if (!WriteWavFile(nullptr, SoundPath(ctx, n), int32_t(v.size()), 2, st.data())) {
        *error = "could not write " + SoundPath(ctx, n);
        return false;
      }
      continue;
    }
    if (!WriteWavFile(nullptr, SoundPath(ctx, n), int32_t(v.size()), 1, v.data())) {
      *error = "could not write " + SoundPath(ctx, n);
      return false;
    }
  }
  return true;
}

// Every file reads back; a loop's seam jumps no further than the loop's largest step elsewhere.
bool CheckSounds(Context& ctx, std::string* error) {
  for (int n = 0; n < kSoundSamples; ++n) {
    WavData w;
    // Everything numbered from kSampleRoad up counts as a loop, so one-shot sounds must be
    // numbered below it.
    const bool loop = n >= kSampleRoad;
    if (!ParseWavFile(nullptr, SoundPath(ctx, n), loop, kMaxSampleValues, loop, &w) || w.count < 2) {
      *error = "cannot read " + SoundPath(ctx, n);
      return false;
    }
    if (!loop) continue;
    int largest = 0;
    // Measuring against the loop's own steps suits both smooth horns and rough noise, where a
    // fixed limit would not.
    for (int i = 1; i < w.count; ++i) largest = std::max(largest, std::abs(w.values[size_t(i)] - w.values[size_t(i - 1)]));
    if (std::abs(w.values[0] - w.values[size_t(w.count - 1)]) > largest) {
      *error = SoundPath(ctx, n) + " does not loop seamlessly";
      return false;
    }
  }
  return true;
}

}  // namespace

KVZ_MKDATA_FAMILY("sound", 150, WriteSounds, CheckSounds);

}  // namespace kvz::mkdata
