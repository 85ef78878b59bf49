/*
 * Mixes up to 16 sound buffers into one 16-bit stereo output, which SDL pulls through a callback
 * on its own thread. Callers create buffers, fill their frames and set play, loop and seek
 * requests; the callback picks these up through atomics, sums the playing buffers and publishes
 * how far each has got. The slot table is changed under the device lock, which keeps the callback
 * out, or after the device is closed. A buffer can be created only while the device is open, and
 * closing deletes those still in slots, so pointers to them are dead afterwards.
 */
#include "platform/audio.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <memory>

namespace kvz::platform {

// The frame count, rate and stream flag are plain fields because they are set before the buffer
// enters a slot and do not change after that.
struct AudioBuffer {
  int frames = 0;
  int rate = kAudioRate;
  bool stream = false;
  // Frames packed as left in the low and right in the high 16 bits; atomic words so that the two
  // threads never race, even when a writer runs into the part being played.
  std::unique_ptr<std::atomic<uint32_t>[]> data;
  std::atomic<int> position{0};  // advanced by the audio thread
  std::atomic<int> seek{-1};     // a position set by the main thread, taken by the audio thread
  std::atomic<bool> playing{false};
  std::atomic<bool> looping{false};
  uint32_t phase = 0;  // audio thread: progress toward the next frame, in 1/44,100 steps of rate
};

namespace {

constexpr int kSlots = 16;
constexpr int kPeriod = 512;  // frames per callback asked of the device

SDL_AudioDeviceID g_device = 0;
// The period the device reported, which may differ from the one asked for; the write cursor is
// worked out from it.
int g_period = kPeriod;
// The table owns its buffers until they are released or the device closes.
AudioBuffer* g_slots[kSlots] = {};
std::atomic<uint64_t> g_rendered{0};

// Going through 16 bits brings the sign back: 0xFFFF becomes -1, not 65535.
int32_t Left(uint32_t f) { return int16_t(uint16_t(f & 0xFFFFu)); }
int32_t Right(uint32_t f) { return int16_t(uint16_t(f >> 16)); }

// Steps one frame on. A stream's frame is silenced once played, so a writer that falls behind
// leaves silence instead of a repeat of old sound. At the end the position wraps to 0, and without
// looping the buffer also ends, ready to start from the top.
void Advance(AudioBuffer& b, int& pos, bool& ended) {
  if (b.stream) b.data[size_t(pos)].store(0, std::memory_order_relaxed);
  if (++pos < b.frames) return;
  pos = 0;
  if (!b.looping.load(std::memory_order_relaxed)) ended = true;
}

void MixBuffer(AudioBuffer& b, int32_t* acc, int n) {
  int pos = b.position.load(std::memory_order_relaxed);
  // The exchange takes a request once and leaves -1 for none. Only playing buffers are mixed, so a
  // seek made while stopped waits here until play resumes.
  const int seek = b.seek.exchange(-1);
  if (seek >= 0) {
    pos = seek < b.frames ? seek : 0;
    b.phase = 0;
  }
  bool ended = false;
  for (int i = 0; i < n && !ended; ++i) {
    const uint32_t f = b.data[size_t(pos)].load(std::memory_order_relaxed);
    if (b.rate >= kAudioRate) {
      acc[2 * i] += Left(f);
      acc[2 * i + 1] += Right(f);
      Advance(b, pos, ended);
      continue;
    }
    // A slower buffer is stretched with linear steps between its frames.
    int nextPos = pos + 1;
    // Past the last frame a looping buffer blends into its first frame, and any other blends into
    // silence.
    if (nextPos == b.frames) nextPos = b.looping.load(std::memory_order_relaxed) ? 0 : -1;
    const uint32_t g = nextPos >= 0 ? b.data[size_t(nextPos)].load(std::memory_order_relaxed) : 0u;
    // The two weights add up to kAudioRate. At a rate of 22,050, frames of 1000 and 2000 give 1000
    // at phase 0, then 1500 at phase 22,050, and then the position moves on.
    const int64_t t = b.phase, u = kAudioRate - b.phase;
    acc[2 * i] += int32_t((Left(f) * u + Left(g) * t) / kAudioRate);
    acc[2 * i + 1] += int32_t((Right(f) * u + Right(g) * t) / kAudioRate);
    b.phase += uint32_t(b.rate);
    // The rate is below kAudioRate here, so one step passes at most one frame and a single
    // subtraction is enough.
    if (b.phase >= uint32_t(kAudioRate)) {
      b.phase -= uint32_t(kAudioRate);
      Advance(b, pos, ended);
    }
  }
  if (ended) {
    b.phase = 0;
    b.playing.store(false, std::memory_order_relaxed);
  }
  b.position.store(pos, std::memory_order_release);
}

void Callback(void*, Uint8* out, int bytes) {
  int16_t* dst = reinterpret_cast<int16_t*>(out);
  // A frame is two 16-bit samples, 4 bytes.
  int total = bytes / 4;
  int32_t acc[2 * kPeriod];
  while (total > 0) {
    // The device may ask for more than the fixed accumulator holds, so the request is served in
    // pieces of at most kPeriod frames.
    const int n = total < kPeriod ? total : kPeriod;
    for (int i = 0; i < 2 * n; ++i) acc[i] = 0;
    for (AudioBuffer* b : g_slots) {
      if (b && b->playing.load(std::memory_order_acquire)) MixBuffer(*b, acc, n);
    }
    // Summing in 32 bits leaves room for all 16 slots at full volume; only the total is clipped,
    // so 30000 + 10000 comes out as 32767.
    for (int i = 0; i < 2 * n; ++i) dst[i] = int16_t(acc[i] > 32767 ? 32767 : (acc[i] < -32768 ? -32768 : acc[i]));
    dst += 2 * n;
    total -= n;
  }
  g_rendered.fetch_add(uint64_t(bytes / 4), std::memory_order_release);
}

}  // namespace

bool OpenAudioDevice(std::string* error) {
  if (g_device) return true;
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kPeriod;
  want.callback = Callback;
  // With no changes allowed, SDL converts to the hardware's format itself, and the callback can
  // count on 16-bit stereo at kAudioRate.
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!g_device) {
    if (error) *error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  g_period = have.samples > 0 ? have.samples : kPeriod;
  g_rendered.store(0);
  // SDL opens a device paused; the callback starts running here, after the period and the counter
  // are set.
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void CloseAudioDevice() {
  if (!g_device) return;
  SDL_CloseAudioDevice(g_device);  // waits for the callback to finish
  g_device = 0;
  for (AudioBuffer*& b : g_slots) {
    delete b;
    b = nullptr;
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioDeviceOpen() { return g_device != 0; }

uint64_t AudioFramesRendered() { return g_rendered.load(std::memory_order_acquire); }

void PauseAudioDevice(bool paused) {
  if (g_device) SDL_PauseAudioDevice(g_device, paused ? 1 : 0);
}

// Returns null when the device is closed, the length is not positive or all slots are taken; in
// the last case the unique_ptr frees the buffer. A rate outside 1 to kAudioRate becomes
// kAudioRate.
AudioBuffer* CreateAudioBuffer(int frames, int rate, bool stream) {
  if (!g_device || frames <= 0) return nullptr;
  auto b = std::make_unique<AudioBuffer>();
  b->frames = frames;
  b->rate = rate > 0 && rate <= kAudioRate ? rate : kAudioRate;
  b->stream = stream;
  b->data.reset(new std::atomic<uint32_t>[size_t(frames)]);
  for (int i = 0; i < frames; ++i) b->data[size_t(i)].store(0, std::memory_order_relaxed);
  SDL_LockAudioDevice(g_device);
  AudioBuffer* placed = nullptr;
  for (AudioBuffer*& slot : g_slots) {
    if (slot) continue;
    slot = placed = b.release();
    break;
  }
  SDL_UnlockAudioDevice(g_device);
  return placed;
}

void ReleaseAudioBuffer(AudioBuffer* buffer) {
  // Closing the device has already deleted the buffers in slots, so the pointer is not touched
  // then.
  if (!buffer || !g_device) return;
  // The lock waits out a running callback. Once the slot is empty no later one can reach the
  // buffer, so it can be deleted after unlocking.
  SDL_LockAudioDevice(g_device);
  for (AudioBuffer*& slot : g_slots) {
    if (slot == buffer) slot = nullptr;
  }
  SDL_UnlockAudioDevice(g_device);
  delete buffer;
}

int AudioBufferFrames(const AudioBuffer* buffer) { return buffer ? buffer->frames : 0; }
int AudioBufferRate(const AudioBuffer* buffer) { return buffer ? buffer->rate : 0; }

void ReadAudioFrames(const AudioBuffer* buffer, int frame, int16_t* stereo, int count) {
  if (!buffer || count <= 0) return;
  // Any frame number wraps into the ring: in a buffer of 1000 frames, -10 reads from 990. The
  // output needs room for 2 * count samples.
  int pos = frame % buffer->frames;
  if (pos < 0) pos += buffer->frames;
  for (int i = 0; i < count; ++i) {
    const uint32_t f = buffer->data[size_t(pos)].load(std::memory_order_relaxed);
    stereo[2 * i] = int16_t(Left(f));
    stereo[2 * i + 1] = int16_t(Right(f));
    if (++pos == buffer->frames) pos = 0;
  }
}

void WriteAudioFrames(AudioBuffer* buffer, int frame, const int16_t* stereo, int count) {
  if (!buffer || count <= 0) return;
  int pos = frame % buffer->frames;
  if (pos < 0) pos += buffer->frames;
  for (int i = 0; i < count; ++i) {
    // The uint16_t casts stop a negative left sample from spreading its sign into the right half:
    // left 1 and right -1 pack to 0xFFFF0001.
    const uint32_t f = uint32_t(uint16_t(stereo[2 * i])) | (uint32_t(uint16_t(stereo[2 * i + 1])) << 16);
    buffer->data[size_t(pos)].store(f, std::memory_order_relaxed);
    if (++pos == buffer->frames) pos = 0;
  }
  std::atomic_thread_fence(std::memory_order_release);
}

void ClearAudioBuffer(AudioBuffer* buffer) {
  if (!buffer) return;
  for (int i = 0; i < buffer->frames; ++i) buffer->data[size_t(i)].store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
}

void PlayAudioBuffer(AudioBuffer* buffer, bool looping) {
  if (!buffer) return;
  buffer->looping.store(looping, std::memory_order_relaxed);
  // Stored last with release order, so a callback that sees the buffer playing also sees the loop
  // flag and the frames written before. The position is left alone, so play resumes where it
  // stopped.
  buffer->playing.store(true, std::memory_order_release);
}

void StopAudioBuffer(AudioBuffer* buffer) {
  // A piece already being mixed still runs on; the callback checks the flag again at its next
  // piece.
  if (buffer) buffer->playing.store(false, std::memory_order_release);
}

bool AudioBufferPlaying(const AudioBuffer* buffer) {
  return buffer && buffer->playing.load(std::memory_order_acquire);
}

void SetAudioPosition(AudioBuffer* buffer, int frame) {
  if (!buffer) return;
  // An out-of-range frame becomes 0, so -1 is never stored as a request.
  buffer->seek.store(frame >= 0 && frame < buffer->frames ? frame : 0, std::memory_order_release);
}

void GetAudioCursors(const AudioBuffer* buffer, int* play, int* write) {
  if (!buffer) {
    *play = *write = 0;
    return;
  }
  // A seek not yet taken counts as the play position, so callers see their own request at once.
  // The write cursor lies past what the next callback may read: with a period of 512 and a rate of
  // 22,050 it is 257 frames ahead, so play at 900 of 1000 gives write at 157.
  const int seek = buffer->seek.load(std::memory_order_acquire);
  const int p = seek >= 0 ? seek : buffer->position.load(std::memory_order_acquire);
  // One period of the device, in this buffer's frames, rounded up, and one frame of interpolation.
  const int ahead = int((int64_t(g_period) * buffer->rate + kAudioRate - 1) / kAudioRate) + 1;
  *play = p;
  *write = (p + ahead) % buffer->frames;
}

}  // namespace kvz::platform
