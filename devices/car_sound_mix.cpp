// The car sound mix of one block: cars in order of distance, the echo network of eight stereo delay
// lines, the interface voices, and the soft saturation of the output stage.
#include <cmath>
#include <cstring>

#include "core/config.h"
#include "core/dmath.h"
#include "devices/car_sound.h"

namespace kvz {

namespace {

// One stereo delay line of the echo network.
struct EchoLine {
  float leftGain = 0.0f, rightGain = 0.0f;
  float leftStep = 0.0f, rightStep = 0.0f;
  // Frame index where the next block is read and then written; it wraps at length, not at the end
  // of ring.
  int32_t position = 0;
  int32_t length = 1;
  float ring[kEchoRingFrames][2];
};

EchoLine g_echo[kEchoLines];
float g_sendState[2] = {};  // the cockpit low-pass, from block to block

struct OrderEntry {
  int slot;
  float distance;
};

// Fills order nearest first by insertion and returns the count; order needs room for kMaxSoundCars
// entries. Without a valid listener it returns 0, so no car is synthesised in that block.
int OrderCars(OrderEntry* order) {
  int count = 0;
  const SoundListener& l = g_soundListener;
  if (!l.valid) return 0;
  for (int slot = 0; slot < kMaxSoundCars; ++slot) {
    const CarSoundInput* c = GetCarSoundInput(slot);
    if (!c) continue;
    // The viewed car heard from inside skips the distance search and goes in at the front with
    // distance 0.
    OrderEntry e{slot, 0.0f};
    int at = 0;
    if (!(l.inCar && slot == l.viewCar)) {
      float d2 = 0.0f;
      for (int i = 0; i < 3; ++i) {
        // Subtracts in 16.16 before converting to float, so positions far from the origin keep
        // their fine differences. The distance stays squared, which is enough for ordering.
        const float d = float(c->position[i] - l.position[i]) * (1.0f / 65536.0f);
        d2 += d * d;
      }
      e.distance = d2;
      while (at < count && order[at].distance < d2) ++at;
    }
    std::memmove(order + at + 1, order + at, sizeof(OrderEntry) * size_t(count - at));
    order[at] = e;
    ++count;
  }
  return count;
}

float ClampMix(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void StepEchoGain(float target, float& gain, float& step) {
  if (target < 0.0001f) {
    // A target this small cuts the gain at once instead of ramping it down.
    gain = step = 0.0f;
  } else if (std::fabs(target - gain) < 0.0001f) {
    gain = target;
    step = 0.0f;
  } else {
    // RunEchoNetwork adds the step once per frame, so the gain arrives at the block's end: from
    // 0.2 to 0.641 over 441 frames is 0.001 a frame.
    step = (target - gain) / float(kBlockFrames);
  }
}

// 55 voices give 1 - 45/90 = 0.5; the floor of 0.1 holds from 91 voices on.
float VoiceGainFactor(int activeVoices) { return ClampMix(1.0f - float(activeVoices - 10) / 90.0f, 0.1f, 1.0f); }

int EchoLineLength(int line) { return line >= 0 && line < kEchoLines ? g_echo[line].length : 0; }

namespace {

void SetEchoGains(const CarSoundInput* first) {
  // With zero gains the lines are fed silence, while what they already hold still plays out once.
  if (!first || !first->echo.present) {
    for (EchoLine& e : g_echo) e.leftGain = e.rightGain = e.leftStep = e.rightStep = 0.0f;
    return;
  }
  const CarEchoRecord& r = first->echo;
  const SoundListener& l = g_soundListener;
  // The offsets as a 16.16 vector, turned into the listener's frame: its first component pans.
  const int64_t v[3] = {int64_t(std::lround(double(r.secondOffset) * 65536.0)),
                        int64_t(std::lround(double(-r.firstOffset) * 65536.0)), 0};
  int64_t x = (int64_t(l.orientation[0]) * v[0] + int64_t(l.orientation[1]) * v[1] + int64_t(l.orientation[2]) * v[2]) >> 16;
  if (x > 65536) x = 65536;
  if (x < -65536) x = -65536;
  // The weights add up to 1. x = 65536 keeps the two channels apart, 0 gives both the same
  // average, and -65536 swaps them.
  const float wL = float(x + 65536) / 131072.0f, wR = float(65536 - x) / 131072.0f;

  float lo = r.low + 0.4f, hi = r.high - 0.4f;
  // Keeps the range at least 0.6 wide, so the division below never meets zero. Low 0 and high 1
  // shrink to 0.4..0.6 and are widened to 0.2..0.8; a value of 0.5 then gives t = 0.5, halfway
  // between rows 3 and 4.
  if (!(hi - lo >= 0.6f)) {
    const float mid = (lo + hi) * 0.5f;
    lo = mid - 0.3f;
    hi = mid + 0.3f;
  }
  const float t = (r.value - lo) / (hi - lo);
  int e = 0;
  float frac = 0.0f;
  if (!(t > 0.0f)) {
    e = 0;
  } else if (t >= 1.0f) {
    e = 7;
  } else {
    e = int(7.0f * t);
    // 7 * t can round up to 7 when t is just below 1; row 6 with a fraction of 1 then still gives
    // row 7.
    if (e > 6) e = 6;
    frac = 7.0f * t - float(e);
  }
  const int e2 = e < 7 ? e + 1 : 7;
  const float k = (g_echoBalance + 1.0f) * 0.008f;
  for (int j = 0; j < kEchoLines; ++j) {
    const float a = (float(r.first[e][j]) * (1.0f - frac) + float(r.first[e2][j]) * frac) * k;
    const float b = (float(r.second[e][j]) * (1.0f - frac) + float(r.second[e2][j]) * frac) * k;
    StepEchoGain(a * wL + b * wR, g_echo[j].leftGain, g_echo[j].leftStep);
    StepEchoGain(b * wL + a * wR, g_echo[j].rightGain, g_echo[j].rightStep);
  }
}

void RunEchoNetwork() {
  MixBuffers& m = g_mixBuffers;
  // Sums all lines before any is written, leaving their positions alone. This needs lines of at
  // least one block, or a read would wrap and repeat frames.
  for (EchoLine& e : g_echo) {
    int pos = e.position;
    for (int k = 0; k < kBlockFrames; ++k) {
      m.echo.left[k] += e.ring[pos][0];
      m.echo.right[k] += e.ring[pos][1];
      if (++pos >= e.length) pos = 0;
    }
  }
  for (int k = 0; k < kBlockFrames; ++k) {
    // Drops faint echoes to zero so that the feedback dies out instead of circulating ever smaller
    // values.
    if (std::fabs(m.echo.left[k]) <= 0.5f) m.echo.left[k] = 0.0f;
    if (std::fabs(m.echo.right[k]) <= 0.5f) m.echo.right[k] = 0.0f;
  }
  for (EchoLine& e : g_echo) {
    for (int k = 0; k < kBlockFrames; ++k) {
      e.leftGain += e.leftStep;
      e.rightGain += e.rightStep;
      // The feedback is crossed: a fifth of the right echo enters the left ring and the other way
      // round, so repeats change sides.
      e.ring[e.position][0] = (m.echo.right[k] * 0.2f + m.send.left[k]) * e.leftGain;
      e.ring[e.position][1] = (m.echo.left[k] * 0.2f + m.send.right[k]) * e.rightGain;
      if (++e.position >= e.length) e.position = 0;
    }
  }
}

}  // namespace

SoundListener g_soundListener;
SoundSessionView g_soundSession;
int g_voicesReady = 0;
int g_mixClipped = 0;
float g_voiceGainFactor = 1.0f;

void InitEngineSoundVoices() {
  const float p = DPow(120.0f, 0.125f);
  for (int i = 0; i < kEchoLines; ++i) {
    EchoLine& e = g_echo[i];
    std::memset(e.ring, 0, sizeof e.ring);
    e.leftStep = e.rightStep = 0.0f;
    e.position = 0;
    e.leftGain = e.rightGain = 0.2f;
    const float power = DPow(p, float(i + 1));
    // Lengths grow geometrically from about 486 frames to 267.27 * 120, about 32073, so they all
    // exceed a block and fit the ring.
    e.length = RoundAway(267.27274f * power);
    if (e.length < 1) e.length = 1;
    if (e.length > kEchoRingFrames) e.length = kEchoRingFrames;
  }
  g_sendState[0] = g_sendState[1] = 0.0f;
  g_voicesReady = 1;
  g_soundListener.valid = 0;
}

void ResetSoundListener() {
  g_soundListener = SoundListener();
  // Elements 0, 4 and 8 are the diagonal, so the orientation becomes the identity in 16.16.
  for (int i = 0; i < 3; ++i) g_soundListener.orientation[4 * i] = 65536;
  g_voiceGainFactor = 1.0f;
  g_activeVoices = 0;
  g_voicesReady = 0;
  StopSoundMix();
}

void MixCarSounds(int16_t* destination) {
  MixBuffers& m = g_mixBuffers;
  const SoundListener& l = g_soundListener;
  OrderEntry order[kMaxSoundCars];
  const int count = OrderCars(order);

  g_activeVoices = 0;
  int audible = 0;
  float smoothing = 0.0f;
  for (int i = 0; i < count; ++i) {
    const int slot = order[i].slot;
    const CarSoundInput* c = GetCarSoundInput(slot);
    // Only cars that pass the other tests use up one of the kMaxAudibleCars places. The rest are
    // still synthesised, silently, so their state keeps running.
    const bool heard = !g_soundSession.muted && audible < kMaxAudibleCars && c->eligible && !g_soundSession.editingLayout;
    if (heard) ++audible;
    const bool view = slot == l.viewCar;
    const int inCar = view && l.inCar ? 1 : 0;
    int mode = l.mode;
    if (view && l.mode != 0 && !g_soundSession.editingLayout &&
        (g_soundSession.viewMode == 0 || (g_soundSession.viewMode == 4 && !l.inCar)))
      mode = 3;
    if (view && l.mode == 0) smoothing = c->settings[kSndCockpitMuffling];
    SynthesizeCarSound(slot, kBlockFrames, inCar, mode, heard ? 0 : 1);
  }
  // Computed after the cars are synthesised, so it takes effect from the next block.
  g_voiceGainFactor = VoiceGainFactor(g_activeVoices);

  if (smoothing != 0.0f) {
    const float s = smoothing;
    float* channels[2] = {m.send.left, m.send.right};
    for (int ch = 0; ch < 2; ++ch) {
      float y = g_sendState[ch];
      for (int k = 0; k < kBlockFrames; ++k) {
        // The setting is the weight of the previous output: at 0.9 a jump from 0 to 100 gives 10,
        // then 19.
        y = y * s + (1.0f - s) * channels[ch][k];
        channels[ch][k] = std::fabs(y) <= 0.1f ? 0.0f : y;
      }
      g_sendState[ch] = y;
    }
  }

  // The nearest car's record sets the echo for the whole mix, even if that car is not heard.
  SetEchoGains(count > 0 ? GetCarSoundInput(order[0].slot) : nullptr);
  RunEchoNetwork();
  // Must follow the echo network: the voices then reach the output through the send sum but are
  // not fed into the delay lines.
  if (g_sound.voiceCount > 0) MixInterfaceVoices(m.send.left, m.send.right);

  g_mixClipped = 0;
  const float G = g_sound.carGain;
  // Coefficients of the curve 1.5v - 0.5v^3, scaled to 16 bits and the car gain. An input of 0.5
  // gives 0.6875 and 1 gives 1, where the slope is zero, so the curve flattens out into the clamp.
  const float a = 1.5f * 32767.0f * G, b = 0.5f * 32767.0f * G;
  for (int k = 0; k < kBlockFrames; ++k) {
    const float sums[2] = {m.dry.left[k] + m.echo.left[k] + m.send.left[k],
                           m.dry.right[k] + m.echo.right[k] + m.send.right[k]};
    for (int ch = 0; ch < 2; ++ch) {
      float v = sums[ch] / 32767.0f;
      if (!(v >= -1.0f && v <= 1.0f)) {
        v = v > 1.0f ? 1.0f : -1.0f;  // NaN from a hostile input ends up here too
        g_mixClipped = 1;
      }
      const int32_t y = RoundAway(v * (a - v * v * b));
      destination[2 * k + ch] = int16_t(y > 32767 ? 32767 : (y < -32767 ? -32767 : y));
    }
  }
  // The synthesis adds into these buffers, so they must be empty before the next block.
  std::memset(&m, 0, sizeof m);
}

}  // namespace kvz
