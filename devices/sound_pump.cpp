// The audio pump: called at the end of every physics step, it mixes 441-frame blocks into the mix
// ring, keeping a lead ahead of the device's write cursor.
#include "core/config.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "core/input.h"
#include "devices/car_sound.h"
#include "platform/audio.h"

namespace kvz {

namespace {
int g_mixWritePosition = 0;  // frames, a multiple of 441
}  // namespace

int MixWritePosition() { return g_mixWritePosition; }

int PlanPump(int writeCursor, int lead, int writePosition, int mode, int* target) {
  int t = ((lead + writeCursor) / kBlockFrames + 1) * kBlockFrames % kMixRingFrames;
  const int h = writePosition;
  if (t == h) {
    if (mode != 1) return kPumpNothing;
    t = (h + kBlockFrames) % kMixRingFrames;
  } else {
    const int dh = (h - writeCursor + kMixRingFrames) % kMixRingFrames;
    const int dt = (t - writeCursor + kMixRingFrames) % kMixRingFrames;
    // Ahead of the target: one block is accepted, more is resynchronised without writing.
    if (dh > dt) {
      if (dh - dt == kBlockFrames) return kPumpNothing;
      *target = t;
      return kPumpResync;
    }
  }
  *target = t;
  return kPumpWrite;
}

void PumpSound(int mode) {
  if (g_sound.state == 0 || !g_voicesReady || !g_soundListener.valid) return;
  const float t = g_timeFactor;
  if (t < 0.24f || t > 1.01f || g_inactive) return;
  const int lead = RoundAway(g_soundDelay * 44100.0f);
  if (!g_sound.mixRunning) {
    if (t != g_sound.rateFactor || !g_sound.mixBuffer) CreateMixBuffer();
    if (g_sound.mixBuffer) {
      g_sound.mixRunning = ResetStreamBuffer(g_sound.mixBuffer, kMixRingFrames, true, true) != 0;
      g_mixWritePosition = (lead / kBlockFrames + 1) * kBlockFrames;
    }
    return;
  }
  int play = 0, write = 0;
  platform::GetAudioCursors(g_sound.mixBuffer, &play, &write);
  int target = 0;
  const int plan = PlanPump(write, lead, g_mixWritePosition, mode, &target);
  if (plan == kPumpResync) g_mixWritePosition = target;
  if (plan != kPumpWrite) return;
  int h = g_mixWritePosition;
  const float gain = g_sound.carGain;
  const int c = g_soundSession.restartCountdown;
  if (g_soundSession.restarting && c > 0 && c < 100) g_sound.carGain = c <= 50 ? 0.0f : gain * float(c - 50) * 0.02f;
  int16_t block[2 * kBlockFrames];
  while (h != target) {
    MixCarSounds(block);
    platform::WriteAudioFrames(g_sound.mixBuffer, h, block, kBlockFrames);
    h = (h + kBlockFrames) % kMixRingFrames;
    g_mixWritePosition = h;
    if (mode == 0) break;
  }
  g_sound.carGain = gain;
}

}  // namespace kvz
