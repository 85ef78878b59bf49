// Car sound synthesis: a modelled exhaust (firing pulses through header, collector and tail pipe),
// the engine's recorded wave layers, wind, tyres, skids, scrapes and the horn, placed by distance,
// direction and relative speed against the listener.
#include "devices/car_sound.h"

#include <cmath>

#include "core/config.h"
#include "core/dmath.h"
#include "core/fixed.h"
#include "devices/wave.h"

namespace kvz {

namespace {

constexpr float kRate = 44100.0f;
constexpr float kRpmToRad = kTwoPi / 60.0f;
// Loudness above which a voice is counted as heard; divided by g_voiceGainFactor it is also the
// level below which a voice is faded out.
constexpr float kQuiet = 0.02f;
constexpr float kVoiceCap = 1.8f;
constexpr float kMaxFiringRate = 11025.0f;  // far above any engine; bounds the work of hostile input

// Input, running state and presence are parallel arrays indexed by slot. Removing a car clears
// just its presence flag; the other two keep their old contents.
CarSoundInput g_inputs[kMaxSoundCars];
CarSoundState g_states[kMaxSoundCars];
bool g_present[kMaxSoundCars];
// Shared by all cars. In 16 bits this generator runs through all 65536 values before it repeats.
uint16_t g_misfireRandom = 0;  // sound's own x = 5x + 1 generator: listening never moves the race

// Indices into the oscillators of a car's state.
enum Oscillator : int { kOscTurbo, kOscWhine, kOscIntake, kOscDump, kOscShift, kOscStarter };

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
float Min(float a, float b) { return a < b ? a : b; }
// A NaN fails both comparisons and comes out unchanged, so Finite has to be applied first where
// the input can hold one.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The quiet test shared by every layer: counts the voice when it is heard, silences the targets
// below what the voice gain factor lets through; false when there is nothing to do at all.
bool Audible(float loudness, float& targetL, float& targetR, float currentL, float currentR, int count) {
  if (loudness > kQuiet) g_activeVoices += count;
  // Written as a negated comparison so that a NaN loudness counts as silent. With a gain factor of
  // 2 the limit is 0.01.
  if (!(loudness >= kQuiet / g_voiceGainFactor)) targetL = targetR = 0.0f;
  // A voice that has just gone quiet still has gain left, so it plays one more block while fading
  // to zero instead of stopping with a click.
  return !(targetL == 0.0f && targetR == 0.0f && currentL == 0.0f && currentR == 0.0f);
}

// Sample voice: one-channel data, looping or ping-pong, gains moving to their targets over the block.
void PlayVoice(MixerVoice& v, MixChannels& out, int n, float loudness, float targetL, float targetR,
               bool pingPong) {
  const SoundSample* s = v.sample;
  if (!s || s->count <= 0) return;
  if (!Audible(loudness, targetL, targetR, v.leftGain, v.rightGain, 1)) return;
  targetL = Min(Finite(targetL), kVoiceCap);
  targetR = Min(Finite(targetR), kVoiceCap);
  // For stereo data the left of each pair is played, and positions count pairs: 1000 values make
  // 500 positions.
  const int step = s->stereo ? 2 : 1;
  const int count = s->count / step;
  const int16_t* d = s->data.data();
  // The stored position may not fit the present sample; it then starts again at 0.
  int pos = v.position >= 0 && v.position < count ? v.position : 0;
  float gl = v.leftGain, gr = v.rightGain;
  const float dl = (targetL - gl) / float(n), dr = (targetR - gr) / float(n);
  for (int k = 0; k < n; ++k) {
    const float value = float(d[pos * step]);
    out.left[k] += gl * value;
    out.right[k] += gr * value;
    // The turning points sound twice: three samples play as 0 1 2 2 1 0 0 1.
    if (v.backwards) {
      if (pos == 0) v.backwards = 0;
      else --pos;
    } else if (++pos >= count) {
      if (pingPong) {
        pos = count - 1;
        v.backwards = 1;
      } else {
        pos = 0;
      }
    }
    gl += dl;
    gr += dr;
  }
  v.position = pos;
  // The target itself is stored, not the summed ramp. Rounding would otherwise leave a tiny gain,
  // and Audible would not see the voice as finished.
  v.leftGain = targetL;
  v.rightGain = targetR;
}

// Wave oscillator: 1 when the layer has finished or cannot play, else 0.
int RunOscillator(WaveOscillator& o, MixChannels& out, int n, float smoothing, const Wave* w, float increment,
                  float loudness, float targetL, float targetR, bool oneShot) {
  // The smaller of the stated count and the real size, so a wave with a wrong count is not read
  // past its end.
  const int count = w ? (int32_t(w->samples.size()) < w->count ? int32_t(w->samples.size()) : w->count) : 0;
  // The wrap at the end of the loop subtracts count once, which is enough only while the increment
  // is no larger than count. The negated test also turns away NaN.
  if (count <= 0 || !(increment >= 0.0f) || increment > float(count)) return 1;
  // An unheard layer keeps its phase and reports 0, so a one-shot is not taken as finished.
  if (!Audible(loudness, targetL, targetR, o.leftGain, o.rightGain, 1)) return 0;
  targetL = Finite(targetL);
  targetR = Finite(targetR);
  // Weight of the previous output in a one-pole low-pass filter: 0 leaves the wave as it is. It
  // stays below 1 because at 1 no new signal would get through.
  const float a = Clamp(Finite(smoothing), 0.0f, 0.999f);
  const float* s = w->samples.data();
  float gl = o.leftGain, gr = o.rightGain;
  const float dl = (targetL - gl) / float(n), dr = (targetR - gr) / float(n);
  for (int k = 0; k < n; ++k) {
    // Catches a NaN phase as well as one left over from a longer wave.
    if (!(o.phase >= 0.0f && o.phase < float(count))) o.phase = 0.0f;
    const int i = int(o.phase);
    // The last sample has no successor to interpolate towards, so a one-shot ends there. It
    // rewinds for its next use and keeps the gains reached in mid-ramp.
    if (oneShot && i + 1 >= count) {
      o.phase = 0.0f;
      o.leftGain = gl;
      o.rightGain = gr;
      return 1;
    }
    // A looping wave interpolates from its last sample to its first, which closes the loop without
    // a step.
    const int next = i + 1 < count ? i + 1 : 0;
    const float frac = o.phase - float(i);
    const float lerp = s[i] + (s[next] - s[i]) * frac;
    const float value = lerp * (1.0f - a) + a * o.filtered;
    o.filtered = value;
    out.left[k] += value * gl;
    out.right[k] += value * gr;
    gl += dl;
    gr += dr;
    o.phase += increment;
    if (o.phase >= float(count)) o.phase -= float(count);
  }
  o.leftGain = targetL;
  o.rightGain = targetR;
  return 0;
}

// Where a car is heard. A is the fall-off with distance, P the pan from -1 left to 1 right, D the
// Doppler factor, F and R the weights for sound leaving the rear and the front of the car, q a
// quarter of A, gL and gR the side gains, and M the share of weakened firings. The defaults place
// the sound at the listener.
struct Placement {
  float A = 1.0f, P = 0.0f, D = 1.0f, F = 1.0f, R = 1.0f;
  float q = 0.0f, gL = 0.0f, gR = 0.0f, M = 1.0f;
};

// In the car, and in mode 3, direction and distance are skipped and the defaults stand. A silent
// car gets no level but still gets its pan and Doppler.
Placement Place(const CarSoundInput& c, int inCar, int mode, int silent) {
  Placement p;
  p.A = silent ? 0.0f : 1.0f;
  if (!inCar && mode != 3) {
    const SoundListener& l = g_soundListener;
    // The difference is taken in 16.16 before the conversion, so a near car far from the origin
    // keeps its precision.
    const float r[3] = {float(c.position[0] - l.position[0]) * (1.0f / 65536.0f),
                        float(c.position[1] - l.position[1]) * (1.0f / 65536.0f),
                        float(c.position[2] - l.position[2]) * (1.0f / 65536.0f)};
    const float dist = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // Nearer than this the direction means little and the division could blow up, so the centred
    // defaults stay.
    if (dist >= 0.1f) {
      const float u[3] = {r[0] / dist, r[1] / dist, r[2] / dist};
      // The first row of the orientation is the listener's right axis.
      float across = 0.0f;
      for (int i = 0; i < 3; ++i) across += float(l.orientation[i]) * (1.0f / 65536.0f) * r[i];
      p.P = Clamp(across / dist, -1.0f, 1.0f);
      // u points from the listener to the car, so w is positive when the car points away. Directly
      // behind the car F is 1.333, which lifts the exhaust, and R is 0.667, which lowers the
      // intake; in front they change places.
      const float w = (c.forward[0] * u[0] + c.forward[1] * u[1] + c.forward[2] * u[2]) * 0.333f;
      p.F = 1.0f + Finite(w);
      p.R = 1.0f - Finite(w);
      float vr = 0.0f;
      for (int i = 0; i < 3; ++i) vr += (c.velocity[i] - l.velocity[i]) * u[i];
      // Positive when car and listener draw apart. The limit keeps the divisor below at 130 or
      // more.
      vr = Clamp(Finite(vr), -200.0f, 200.0f);
      // Drawing apart at 33 m/s gives 330 / 363 = 0.91, closing at 33 m/s gives 330 / 297 = 1.11.
      p.D = 330.0f / (vr + 330.0f);
      if (!silent) {
        const float reference = mode == 2 ? 12.0f : 2.2f;
        // Full level up to the reference distance, then inversely with distance: at 22 m a
        // reference of 2.2 gives 0.1.
        if (dist > reference) p.A = reference / dist;
      }
    }
  }
  p.q = p.A * 0.25f;
  // Neither ear falls silent: at full level a centred car gives 0.175 on both sides, one fully to
  // the right 0.1 and 0.25.
  p.gL = ((1.0f - p.P) * 0.3f + 0.4f) * p.q;
  p.gR = ((1.0f + p.P) * 0.3f + 0.4f) * p.q;
  const float a = Min(Finite(c.muffling[0]), 1.0f);
  // Compared with a random number at each firing in Exhaust, where a hit halves the pulse.
  // Muffling of 0 in the first value gives 1, so that each pulse is halved; 1, 1, 1 gives 0, so
  // that none is.
  p.M = 1.0f - a * Finite(c.muffling[1]) * (Finite(c.muffling[2]) + 1.0f) * 0.5f;
  return p;
}

float SemitoneFactor(int semitones) {
  // One semitone is the twelfth root of 2. The square is returned because the factor scales an
  // acceleration, and a spring's frequency goes with the square root of that: 12 semitones give
  // about 4, which doubles the pitch.
  const float f = DPow(1.0594631f, float(semitones));
  return f * f;
}

// The caller keeps phase from 0 to below count - 1.
float WaveAt(const float* s, int count, float phase) {
  const int i = int(phase);
  const int next = i + 1 < count ? i + 1 : i;
  return s[i] + (s[next] - s[i]) * (phase - float(i));
}

// Models each bank as masses on springs: the firing pulses push the cylinders' headers, these pull
// on a shared collector, and that pulls on the tail pipe. The positions of the masses, mixed by
// the settings, are the sound. It also sets loadRatio and speedRatio, which WaveLayers reads
// afterwards.
void Exhaust(const CarSoundInput& c, CarSoundState& st, const Placement& p, int n, int inCar) {
  const float* set = c.settings;
  const int cylinders = c.cylinders;
  const int banks = c.twoBanks ? 2 : 1;
  // Rounded up, as the first bank takes the odd cylinder: 5 cylinders on two banks need 3.
  const int perBank = (cylinders + banks - 1) / banks;
  const Wave* pulse = c.waves ? &c.waves[0] : nullptr;
  const int pulseCount = pulse ? (int32_t(pulse->samples.size()) < pulse->count ? int32_t(pulse->samples.size()) : pulse->count) : 0;
  // Cylinder records are 8 per bank; engines beyond them, or without a firing pulse, stay silent.
  const bool valid = cylinders >= 1 && cylinders <= 12 && perBank <= 8 && pulseCount >= 2;

  // Firings per second as the listener hears them. Four cylinders at 100 revolutions per second
  // give 400, or 200 without fullRateFiring.
  float E = valid ? float(cylinders) * Finite(c.angularSpeed) / kTwoPi * p.D : 0.0f;
  if (!c.fullRateFiring) E *= 0.5f;
  float loudness = 0.0f;
  // A stopped engine, an unusable one and a NaN all land here. E = 1 keeps the firing interval
  // finite while the zero loudness fades the sound out.
  if (!(E >= 1.0f)) {
    st.loadRatio = st.speedRatio = 0.0f;
    E = 1.0f;
  } else {
    // Keeps at least 4 samples between firings, which bounds the firing loop below.
    if (E > kMaxFiringRate) E = kMaxFiringRate;
    // E of 1 or more implies a positive angularSpeed; a zero reference value is caught by Finite.
    const float load = Finite(c.output / (c.referenceTorque * c.angularSpeed));
    const float speed = Finite(c.angularSpeed / c.referenceSpeed);
    st.loadRatio = load > 0.0f ? load : 0.0f;
    st.speedRatio = speed > 0.0f ? speed : 0.0f;
    loudness = (c.layerMask & (1 << kLayerExhaust)) ? p.F * p.A : 0.0f;
  }
  const float fE = p.F * set[kSndExhaustVolume];
  float targetL = fE * p.gL, targetR = fE * p.gR;

  // The same rule as in Audible, written out because the exhaust counts as three voices and resets
  // its clock when idle.
  if (loudness > kQuiet) g_activeVoices += 3;
  if (!(loudness >= kQuiet / g_voiceGainFactor)) targetL = targetR = 0.0f;
  if (targetL == 0.0f && targetR == 0.0f && st.previousLeft == 0.0f && st.previousRight == 0.0f) {
    // The next time the exhaust is heard, it fires on the first sample.
    st.firingClock = 0.0f;
    return;
  }

  const float scale = banks == 2 ? 32768.0f : 16384.0f;
  const float load = st.loadRatio, speedRatio = st.speedRatio;
  // 1 at full load, falling to the square root of the setting at none: a setting of 0.25 gives
  // 0.5.
  const float s = std::sqrt((1.0f - set[kSndOffPowerTone]) * load + set[kSndOffPowerTone]);
  // Stiffness follows engine speed and load by the share in the setting; at 0 just the Doppler
  // factor is left.
  const float T = ((s * speedRatio - 1.0f) * set[kSndToneVariation] + 1.0f) * p.D;
  const float K = T * set[kSndPipeTone] * 100000.0f;
  // Negative for positive settings, so velocity times C works against the motion as damping.
  const float C = set[kSndSilencers] * set[kSndPipeTone] * T * -100.0f;
  const float H = SemitoneFactor(c.tuning[0]) * 0.5f;
  // The collector is pulled by up to perBank headers and by the tail pipe, hence the division by
  // perBank + 1.
  const float L = SemitoneFactor(c.tuning[1]) / float(perBank + 1);
  const float Z = SemitoneFactor(c.tuning[2]);
  // Samples between firings: 44100 / 200 = 220.5.
  const float f = kRate / E;
  const float hm = set[kSndHeaderMix], cm = set[kSndCollectorMix], tm = set[kSndTailMix];
  MixChannels& out = g_mixBuffers.send;
  const float spread = c.driverOnLeft ? -0.25f : 0.25f;

  for (int k = 0; k < n; ++k) {
    // firingClock is the position of the next firing in this block, with its fraction kept, so
    // intervals of 220.5 samples do not drift.
    while (valid && RoundAway(st.firingClock) <= k) {
      int cylinder = int(c.firingOrder[st.firingCounter % 12]) - 1;
      if (cylinder < 0 || cylinder >= cylinders) cylinder = st.firingCounter;  // the 1-based identity
      // Two banks take the cylinders in turn: number 5, counted from 0, is entry 2 of bank 1.
      const int bank = banks == 2 ? (cylinder & 1) : 0;
      ExhaustCylinder& cy = st.banks[bank].cylinders[banks == 2 ? cylinder >> 1 : cylinder];
      st.firingClock += f;
      // Unevenness weakens the later cylinders: at 0.1, cylinder 3 is divided by 1.3.
      const float a0 = s * set[kSndPulseTone] / (float(cylinder) * set[kSndUnevenness] + 1.0f);
      cy.phaseIncrement = a0 * speedRatio * p.D;
      cy.amplitude = a0 * ((1.0f - set[kSndOffPowerVolume]) * load + set[kSndOffPowerVolume]) *
                     ((1.0f - set[kSndIdleBoost]) * speedRatio + set[kSndIdleBoost]) * speedRatio * p.D * 0.0006f;
      g_misfireRandom = uint16_t(g_misfireRandom * 5u + 1u);
      // With M at 0.25 the draws below 16384, a quarter of them, halve the pulse. The draw is made
      // at each firing whether it hits or not.
      if (int32_t(g_misfireRandom) < RoundAway(p.M * 65536.0f)) cy.amplitude *= 0.5f;
      cy.phase = 0.0f;
      // Brings the pulse to nothing after two thirds of the cylinder's own cycle: four cylinders
      // at 220.5 samples have a cycle of 882, and the pulse lasts about 588.
      cy.decrement = cy.amplitude / (float(cylinders) * f * 0.667f);
      cy.active = 1;
      st.firingCounter = (st.firingCounter + 1) % cylinders;
    }
    float y[2] = {}, h[2] = {}, t[2] = {};
    for (int b = 0; b < banks; ++b) {
      ExhaustBank& bk = st.banks[b];
      // Five cylinders give 3 to bank 0 and 2 to bank 1, matching the split by odd and even above.
      const int inBank = banks == 2 ? (cylinders + 1 - b) / 2 : cylinders;
      float headerSum = 0.0f;
      // Starts afresh at each sample with the damping; the loop then takes off the pull of each
      // header.
      bk.collectorInput = bk.collectorVelocity * C;
      for (int i = 0; i < inBank; ++i) {
        ExhaustCylinder& cy = bk.cylinders[i];
        if (cy.active) {
          const float value = cy.phase >= 0.0f && cy.phase < float(pulseCount - 1) ? WaveAt(pulse->samples.data(), pulseCount, cy.phase) : 0.0f;
          cy.phase += cy.phaseIncrement;
          cy.amplitude -= cy.decrement;
          // The pulse ends when it has faded or when the wave has no further pair of samples to
          // interpolate.
          if (cy.amplitude < 0.0f || !(cy.phase < float(pulseCount - 1))) {
            cy.output = 0.0f;
            cy.active = 0;
          } else {
            cy.output = value * cy.amplitude;
          }
        }
        cy.acceleration = C * cy.velocity - (cy.position - cy.output) * K;
        // The spring between header and collector: what is added to the cylinder is taken from the
        // collector.
        const float d = (bk.collectorPosition - cy.position) * K;
        bk.collectorInput -= d;
        // Velocity first, then position from the new velocity. The other order would feed energy
        // into the springs at each step and make the model ring louder and louder.
        cy.velocity += (d + cy.acceleration) * H / kRate;
        cy.position += cy.velocity / kRate;
        headerSum += cy.position;
      }
      const float d2 = (bk.tailPosition - bk.collectorPosition) * K;
      bk.collectorVelocity += (d2 + bk.collectorInput) * L / kRate;
      bk.collectorPosition += bk.collectorVelocity / kRate;
      bk.tailVelocity += (bk.tailInput - d2) * Z / kRate;
      bk.tailPosition += bk.tailVelocity / kRate;
      // Damping for the next sample, so the tail's resistance lags by one sample.
      bk.tailInput = bk.tailVelocity * C;
      h[b] = headerSum * hm + bk.collectorPosition * cm;
      t[b] = bk.tailPosition * tm;
      y[b] = h[b] + t[b];
    }
    const float ramp = float(k) / float(n);
    const float gl = (st.previousLeft + (targetL - st.previousLeft) * ramp) * scale;
    const float gr = (st.previousRight + (targetR - st.previousRight) * ramp) * scale;
    // Two short delay lines give the second bank, or the far side in the car, its lag.
    auto delayed = [&st](int line, float value) {
      // A ring of 16 samples: each call returns the value stored 16 calls before, about 0.36 ms.
      float& slot = st.delay[line][st.delayIndex[line]];
      const float old = slot;
      slot = value;
      st.delayIndex[line] = (st.delayIndex[line] + 1) & 15;
      return old;
    };
    float left, right;
    if (!inCar) {
      if (banks == 1) {
        left = right = y[0] + delayed(0, y[0]);
      } else {
        left = right = y[0] + delayed(1, y[1]);
      }
    } else if (banks == 1) {
      // Header and tail sound lean to opposite sides. With the driver on the left, spread is -0.25
      // and the left side gets 1.25 of the headers and 0.75 of the tail.
      const float lm = h[0] * (1.0f - spread) + t[0] * (1.0f + spread);
      const float rm = t[0] * (1.0f - spread) + h[0] * (1.0f + spread);
      left = lm + delayed(1, rm);
      right = rm + delayed(0, lm);
    } else {
      // Each ear hears its own bank at once and the other one late.
      left = y[0] + delayed(1, y[1]);
      right = y[1] + delayed(0, y[0]);
    }
    // The buffers are shared, so one infinite or NaN value here would spoil the sample for the
    // whole mix.
    out.left[k] += Finite(left) * gl;
    out.right[k] += Finite(right) * gr;
  }
  // Carries the rest into the next block: a clock at 300.5 after 256 samples becomes 44.5.
  st.firingClock -= float(n);
  st.previousLeft = targetL;
  st.previousRight = targetR;
}

// Must run after Exhaust in the same block, since the intake uses the load and speed ratios set
// there. In the car the layers go to the dry buffer, outside to the send buffer at lower volume
// for some of them.
void WaveLayers(const CarSoundInput& c, CarSoundState& st, const Placement& p, int n, int inCar) {
  const float* set = c.settings;
  MixChannels& out = inCar ? g_mixBuffers.dry : g_mixBuffers.send;
  auto on = [&c](int bit) { return (c.layerMask & (1 << bit)) != 0; };
  auto wave = [&c](int slot) -> const Wave* { return c.waves ? &c.waves[slot] : nullptr; };
  auto present = [&](int slot) { const Wave* w = wave(slot); return w && w->count > 0 && !w->samples.empty(); };
  const float outside = inCar ? 1.0f : 0.5f;
  auto layer = [&](int osc, int bit, int slot, float x, float loudness, float increment, float muffler, bool oneShot) {
    // A layer switched off by the mask is faded by the quiet test instead of being cut.
    if (!on(bit)) loudness = 0.0f;
    return RunOscillator(st.oscillators[osc], out, n, muffler, wave(slot), increment, loudness, x * p.gL, x * p.gR,
                         oneShot);
  };

  if (c.gear != 1 && present(3)) {
    const float g = std::fabs(Finite(c.gearRatio));
    // Rises with the ratio but stays below 2: a ratio of 1 gives 1, a ratio of 3 gives 1.5.
    const float share = 2.0f * g / (g + 1.0f);
    float volume = set[kSndWhineVolume];
    if (c.gear == 0 && volume < 1.0f) volume = 1.0f;
    // The root evens out the torque: a quarter of it still gives half the volume.
    const float x = std::sqrt(Finite(share * std::fabs(c.drivelineTorque) / c.referenceTorque)) * volume * outside;
    // At the recorded speed, with no Doppler shift, the wave plays at its own pitch, one sample
    // per step.
    const float inc = share * std::fabs(Finite(c.drivelineSpeed)) * p.D / (set[kSndWhineRecorded] * kRpmToRad);
    layer(kOscWhine, kLayerGearWhine, 3, x, x * p.A, Finite(inc), set[kSndWhineMuffler], false);
  }
  if (present(4)) {
    const float x = st.speedRatio * st.loadRatio * set[kSndIntakeVolume] * p.R * 0.333f;
    layer(kOscIntake, kLayerIntake, 4, x, x * p.R * p.A, (st.speedRatio * st.loadRatio + 0.5f) * p.D,
          set[kSndIntakeMuffler], false);
  }
  if (c.turbo && present(5)) {
    float x = 0.0f, v = 0.0f;
    if (c.throttle < 0.5f) {
      // Opens below half throttle with boost behind it: throttle 0.1 and boost 1.5 give u = 1.2
      // and v = 1.4. Otherwise x stays 0 and the layer fades.
      const float u = (1.0f - 2.0f * c.throttle) * Finite(c.boost);
      if (u > 0.5f) {
        v = 2.0f * u - 1.0f;
        x = v * set[kSndDumpVolume];
      }
    }
    layer(kOscDump, kLayerDumpValve, 5, x, x * p.q, (v + 0.5f) * p.D, set[kSndDumpMuffler], false);
  }
  if (c.turbo && present(1)) {
    const float turbo = std::fabs(Finite(c.turboSpeed));
    const float x = set[kSndTurboVolume] * turbo / (150000.0f * kRpmToRad);
    const float inc = p.D * turbo / (set[kSndTurboRecorded] * kRpmToRad);
    layer(kOscTurbo, kLayerTurbo, 1, x, x * p.A, Finite(inc), set[kSndTurboMuffler], false);
  }
  // Queued shifts sound one after another: a finished wave takes one off the queue, and a missing
  // wave empties it.
  if (st.pendingShifts > 0) {
    if (!present(6)) {
      st.pendingShifts = 0;
    } else {
      const float x = set[kSndShiftVolume] * outside;
      if (layer(kOscShift, kLayerGearShift, 6, x, x * p.A, p.D, set[kSndShiftMuffler], true)) --st.pendingShifts;
    }
  }
  if (st.starterOn) {
    const float x = set[kSndStarterVolume] * outside;
    if (!present(7) || layer(kOscStarter, kLayerStarter, 7, x, x * p.A, p.D, set[kSndStarterMuffler], true))
      st.starterOn = 0;
  }
}

void WindAndHorn(const CarSoundInput& c, CarSoundState& st, const Placement& p, int n, int inCar, int mode) {
  MixChannels& T = mode != 0 ? g_mixBuffers.dry : g_mixBuffers.send;
  const float speed = std::fabs(Finite(c.speed));
  // A linear and a square part: 50 m/s gives 0.4 + 1.0 = 1.4 before the volume setting.
  float W = (speed * 0.008f + speed * speed * 0.0004f) * c.settings[kSndWindVolume];
  // A balance of 0 changes nothing and -1 silences the wind; mode 2 ignores the balance.
  if (mode != 2) W *= g_windBalance + 1.0f;
  float loudness = (c.layerMask & (1 << kLayerWind)) ? W * p.A : 0.0f;
  // Affects the quiet test and the voice count, not the gains.
  if (inCar) loudness *= 2.0f;
  PlayVoice(st.voices[20], T, n, loudness, W * p.gL, W * p.gR, true);

  const int selected = c.horn >= 1 && c.horn <= 5 ? c.horn - 1 : -1;
  // A newly chosen horn starts from its beginning, while one held on plays through. Storing 255
  // for no horn makes the same horn start afresh when it is sounded again.
  if (selected >= 0 && selected != st.lastHorn) {
    st.voices[21 + selected].position = 0;
    st.voices[21 + selected].backwards = 0;
  }
  st.lastHorn = uint8_t(selected >= 0 ? selected : 255);
  // The horns not selected get nothing, so that they fade out and are not counted as heard.
  for (int hn = 0; hn < 5; ++hn) {
    const float g = hn == selected ? 2.0f : 0.0f;
    PlayVoice(st.voices[21 + hn], g_mixBuffers.send, n, hn == selected ? p.A : 0.0f, g * p.gL, g * p.gR, false);
  }
}

// Adds up the wheels and scrapes by kind of sound and side of the car, then plays one voice per
// kind. In the car each side has its own voice and pan; outside the sides are merged into one.
void TyresAndScrapes(const CarSoundInput& c, CarSoundState& st, const Placement& p, int n, int inCar, int mode,
                     bool silent) {
  MixChannels& T = mode != 0 ? g_mixBuffers.dry : g_mixBuffers.send;
  float S = c.settings[kSndSkidVolume] * 2.0f;
  if (mode != 2) S *= g_skidBalance + 1.0f;
  const float Ls = (c.layerMask & (1 << kLayerSkid)) ? S * p.A * 0.5f : 0.0f;
  const float g = Finite(c.mass) * 9.81f;
  // A quarter of the car's weight, the share of one wheel in four at rest: 2452.5 N for 1000 kg.
  const float cap = g * 0.25f;
  float slot[8][2] = {};
  float pan[2] = {}, scrapePan[2] = {};
  float hard[2] = {}, soft[2] = {};
  // Skipping the sums leaves them at zero, but the voices below are still run so that they fade
  // out.
  if (!silent && g > 0.0f) {
    const int wheels = c.wheelCount < kSoundWheels ? (c.wheelCount > 0 ? c.wheelCount : 0) : kSoundWheels;
    for (int i = 0; i < wheels; ++i) {
      const CarSoundWheel& w = c.wheels[i];
      const int side = w.side ? 1 : 0;
      const float N = Finite(w.load);
      // Slip measured against the slip of peak grip; without a peak the wheel counts as rolling.
      const float r = w.peakSlip > 0.0f ? Finite(w.slip / w.peakSlip) : 0.0f;
      if (w.surface == kSurfaceRoad) {
        if (N > 0.001f) {
          const float a = Min(cap, N * 0.25f);
          const float I = std::fabs(Finite(w.rollSpeed)) * 0.004f;
          auto add = [&](int s, float share) { slot[s][side] += share * a; };
          // A wheel carrying its full share or more goes from rolling sound through three stages
          // of skid. Each overlap fades one into the next with weights that add up to 1: r = 0.5
          // gives half of slot 2 and half of the rolling part.
          if (N >= cap) {
            if (r < 0.3f) {
              add(7, I);
            } else if (r < 0.7f) {
              const float t = (r - 0.3f) * 2.5f;
              add(2, t);
              add(7, (1.0f - t) * I);
            } else if (r < 0.8f) {
              add(2, 1.0f);
            } else if (r < 1.2f) {
              const float t = (r - 0.8f) * 2.5f;
              add(2, 1.0f - t);
              add(1, t);
            } else if (r < 1.4f) {
              add(1, 1.0f);
            } else if (r < 1.6f) {
              const float t = (r - 1.4f) * 5.0f;
              add(1, 1.0f - t);
              add(0, t);
            } else {
              add(0, 1.0f);
            }
          } else if (r < 0.8f) {
            // A lightly loaded wheel has a single skid sound, faded in between 0.8 and 1.2.
            add(7, I);
          } else if (r < 1.2f) {
            const float t = (r - 0.8f) * 2.5f;
            add(3, t);
            add(7, (1.0f - t) * I);
          } else {
            add(3, 1.0f);
          }
        }
      } else if (w.surface == kSurfaceGrass || w.surface == kSurfaceDirt || w.surface == kSurfaceSand) {
        // The surface constant is itself the slot, so its value has to agree with the sample order
        // in Init. Sound begins at half the peak slip.
        slot[w.surface][side] += Clamp((Finite(w.slip) - Finite(w.peakSlip) * 0.5f) * N, 0.0f, cap);
      }
      pan[side] += Finite(w.pan);
    }
    const int scrapes = c.scrapeCount < kMaxScrapeContacts ? (c.scrapeCount > 0 ? c.scrapeCount : 0) : kMaxScrapeContacts;
    for (int i = 0; i < scrapes; ++i) {
      const CarScrape& s = c.scrapes[i];
      const int side = s.side ? 1 : 0;
      (s.hard ? hard : soft)[side] += Clamp(Finite(s.speed), 0.0f, g);
      scrapePan[side] += Finite(s.pan);
    }
  }
  auto sideGains = [&](float panSum, float k, float* gl, float* gr) {
    // The wheels' pans are summed, so they can pass 1 and are limited before the gains are formed.
    const float ps = Clamp(panSum, -1.0f, 1.0f);
    *gl = ((1.0f - ps) * 0.3f + 0.4f) * S * p.q * k;
    *gr = ((1.0f + ps) * 0.3f + 0.4f) * S * p.q * k;
  };
  // Makes the level independent of the car's mass: one wheel at the cap gives 0.25 * 6 = 1.5.
  const float perWeight = g > 0.0f ? 6.0f / g : 0.0f;
  for (int i = 0; i < 8; ++i) {
    if (!inCar) {
      const float k = (slot[i][0] + slot[i][1]) * perWeight;
      PlayVoice(st.voices[2 * i], T, n, Ls * k, S * p.gL * k, S * p.gR * k, true);
      continue;
    }
    for (int s = 0; s < 2; ++s) {
      const float k = slot[i][s] * perWeight;
      float gl, gr;
      sideGains(pan[s], k, &gl, &gr);
      PlayVoice(st.voices[2 * i + s], T, n, Ls * k, gl, gr, true);
    }
  }
  const float perScrape = g > 0.0f ? 2.0f / g : 0.0f;
  if (!inCar) {
    const float kh = (hard[0] + hard[1]) * perScrape, ks = (soft[0] + soft[1]) * perScrape;
    PlayVoice(st.voices[18], T, n, Ls * kh, S * p.gL * kh, S * p.gR * kh, true);
    PlayVoice(st.voices[16], T, n, Ls * ks, S * p.gL * ks, S * p.gR * ks, true);
    return;
  }
  for (int s = 0; s < 2; ++s) {
    float gl, gr;
    const float kh = hard[s] * perScrape, ks = soft[s] * perScrape;
    sideGains(scrapePan[s], kh, &gl, &gr);
    PlayVoice(st.voices[18 + s], T, n, Ls * kh, gl, gr, true);
    sideGains(scrapePan[s], ks, &gl, &gr);
    PlayVoice(st.voices[16 + s], T, n, Ls * ks, gl, gr, true);
  }
}

}  // namespace

MixBuffers g_mixBuffers;
int g_activeVoices = 0;

// Voices are laid out as pairs 0 to 15 for the tyre slots, 16 and 17 for soft scrapes, 18 and 19
// for hard ones, 20 for wind and 21 to 25 for the horns. The playing code uses these numbers
// directly.
void CarSoundState::Init() {
  *this = CarSoundState();
  for (int i = 0; i < 8; ++i) {
    // Tyre slots from the heaviest skid to the rolling road.
    static const int kSlotSamples[8] = {kSampleSkidRoadHeavyMajor, kSampleSkidRoadHeavyMinor, kSampleSkidRoadHeavyPre,
                                        kSampleSkidRoadLight,      kSampleSkidGrass,          kSampleSkidDirt,
                                        kSampleSkidSand,           kSampleRoad};
    voices[2 * i].sample = voices[2 * i + 1].sample = &g_samples[kSlotSamples[i]];
  }
  voices[16].sample = voices[17].sample = &g_samples[kSampleScrapeSoft];
  voices[18].sample = voices[19].sample = &g_samples[kSampleScrapeHard];
  voices[20].sample = &g_samples[kSampleWindExternal];
  // Needs the five horn samples to have consecutive numbers.
  for (int h = 0; h < 5; ++h) voices[21 + h].sample = &g_samples[kSampleHorn1 + h];
  lastHorn = 255;
}

void SetCarSoundInput(int slot, const CarSoundInput& input) {
  if (slot < 0 || slot >= kMaxSoundCars) return;
  if (!g_present[slot]) {
    g_states[slot].Init();
    // A new car's past shifts and a starter already running count as seen, so they are not played
    // on arrival.
    g_states[slot].seenShiftCount = input.gearShiftCount;
    g_states[slot].starterSeen = input.starter;
  }
  g_present[slot] = true;
  g_inputs[slot] = input;
  CarSoundState& st = g_states[slot];
  // The 8-bit difference survives the counter's wrap: from 254 to 1 makes 3 shifts.
  int pending = st.pendingShifts + uint8_t(input.gearShiftCount - st.seenShiftCount);
  st.pendingShifts = pending > 8 ? 8 : pending;
  st.seenShiftCount = input.gearShiftCount;
  // Just the change from off to on starts the sound; holding the starter does not repeat it.
  if (input.starter && !st.starterSeen) st.starterOn = 1;
  st.starterSeen = input.starter;
}

void RemoveCarSound(int slot) {
  if (slot >= 0 && slot < kMaxSoundCars) g_present[slot] = false;
}

void RemoveAllCarSounds() {
  for (bool& p : g_present) p = false;
}

// Clears the sound state but keeps the input, marking its shifts and starter as already heard.
void ResetCarSound(int slot) {
  if (slot < 0 || slot >= kMaxSoundCars) return;
  const CarSoundInput& in = g_inputs[slot];
  g_states[slot].Init();
  g_states[slot].seenShiftCount = in.gearShiftCount;
  g_states[slot].starterSeen = in.starter;
}

const CarSoundInput* GetCarSoundInput(int slot) {
  return slot >= 0 && slot < kMaxSoundCars && g_present[slot] ? &g_inputs[slot] : nullptr;
}

CarSoundState* GetCarSoundState(int slot) {
  return slot >= 0 && slot < kMaxSoundCars && g_present[slot] ? &g_states[slot] : nullptr;
}

void SynthesizeCarSound(int slot, int frames, int inCar, int mode, int silent) {
  const CarSoundInput* in = GetCarSoundInput(slot);
  // The gain ramps divide by frames, and a block is limited to kBlockFrames, so neither zero nor a
  // longer block may pass.
  if (!in || in->noSound || frames <= 0 || frames > kBlockFrames) return;
  const CarSoundInput& c = *in;
  CarSoundState& st = g_states[slot];
  Placement p = Place(c, inCar, mode, silent);
  Exhaust(c, st, p, frames, inCar);
  WaveLayers(c, st, p, frames, inCar);
  WindAndHorn(c, st, p, frames, inCar, mode);
  // Done after the engine, wind and horn have used the gains, so suppression takes away tyres and
  // scrapes alone.
  if (c.suppressed) p.gL = p.gR = p.q = 0.0f;
  TyresAndScrapes(c, st, p, frames, inCar, mode, silent || c.suppressed);
}

}  // namespace kvz
