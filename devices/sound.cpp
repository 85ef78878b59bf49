/*
 * Loads samples, opens the device and sends interface sounds along one of two paths. While the
 * software mix runs, a sound becomes a voice that MixInterfaceVoices adds block by block;
 * otherwise its own device buffer is played. g_sound holds the shared state, and state 0 turns
 * most calls into no-ops. StartSound sets gains and samples before opening the device, since the
 * interface buffers are built from both. A reported error shuts all sound down, while a warning
 * only shows a message.
 */
#include "devices/sound.h"

#include <cstdio>

#include "core/config.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/services.h"
#include "core/uitext.h"
#include "devices/music.h"
#include "devices/sound_hooks.h"
#include "devices/wav_file.h"
#include "platform/audio.h"
#include "render/display_mode.h"

namespace kvz {

namespace {
constexpr int kLeadInFrames = 2205;  // 50 ms of silence before each interface sound

// The device has no error numbers; its reason goes to the log beside the call's name.
constexpr int kNoCode = -1;

void LogDeviceReason(const char* call, const std::string& reason) {
  WriteLogFormat("sound : %s : %s", call, reason.c_str());
}

void ReleaseSampleBuffers() {
  for (platform::AudioBuffer*& b : g_sound.sampleBuffers) {
    platform::ReleaseAudioBuffer(b);
    b = nullptr;
  }
}

// Each interface sample gets a buffer that starts with 50 ms of silence and holds the sample at the
// interface gain, both channels.
int CreateSampleBuffers() {
  for (int n = 0; n < kInterfaceSamples && g_sound.state != 0; ++n) {
    const SoundSample& s = g_samples[n];
    // An empty sample leaves its buffer null, and PlayUiSound then stays silent for that number.
    if (s.count <= 0) continue;
    // A stereo value takes 2 bytes, while a mono value is written to both channels and takes 4. A
    // mono sample of 4,410 values needs 17,640 + 8,820 = 26,460 bytes, or 6,615 frames.
    const int bytes = (s.stereo ? s.count * 2 : s.count * 4) + kLeadInFrames * 4;
    const int frames = bytes / 4;
    platform::AudioBuffer* b = platform::CreateAudioBuffer(frames, platform::kAudioRate, false);
    if (!b) {
      ReportSoundWarning("CreateSoundBuffer:S", kNoCode);
      continue;
    }
    std::vector<int16_t> data(size_t(frames) * 2, 0);
    const float g = g_sound.interfaceGain;
    int v = 0;
    for (int f = kLeadInFrames; f < frames && v < s.count; ++f) {
      const float left = float(s.data[size_t(v)]);
      const float right = s.stereo && v + 1 < s.count ? float(s.data[size_t(v + 1)]) : left;
      data[size_t(2 * f)] = int16_t(RoundAway(g * left));
      data[size_t(2 * f + 1)] = int16_t(RoundAway(g * right));
      v += s.stereo ? 2 : 1;
    }
    platform::WriteAudioFrames(b, 0, data.data(), frames);
    g_sound.sampleBuffers[n] = b;
  }
  return g_sound.state;
}

void ShowSoundProblem(const char* title, const char* call, int code) {
  char line[128];
  std::snprintf(line, sizeof line, "%s (%s %d)", title, call, code);
  SoundErrorLine(line);
}

bool InterfaceSoundsSkipped() { return g_soundHooks.interfaceSoundsSkipped && g_soundHooks.interfaceSoundsSkipped(); }
int MessageSuppression() { return g_soundHooks.messageSuppression ? g_soundHooks.messageSuppression() : 0; }

}  // namespace

SoundState g_sound;
SoundSample g_samples[kSoundSamples];

const char* const kSampleNames[kSoundSamples] = {
    "ButtonClick",        "Message",      "SysMessage", "InvalidKey",    "Error",         "WinRace",
    "FinishRace",         "Road",         "SkidRoadLight", "SkidRoadHeavyPre", "SkidRoadHeavyMinor",
    "SkidRoadHeavyMajor", "SkidGrass",    "SkidDirt",   "SkidSand",      "ScrapeHard",    "ScrapeSoft",
    "WindExternal",       "Horn1",        "Horn2",      "Horn3",         "Horn4",         "Horn5"};

int SoundSample::Load(const std::string& path, bool loop) {
  Free();
  WavData wav;
  if (!ParseWavFile(nullptr, path, loop, kMaxSampleValues, loop, &wav)) return 0;
  data.swap(wav.values);
  count = wav.count;
  stereo = wav.stereo ? 1 : 0;
  return 1;
}

void SoundSample::Free() {
  data.clear();
  data.shrink_to_fit();
  count = 0;
  stereo = 0;
}

// Adds to the channels instead of overwriting them, so the caller must clear them before the first
// voice. A mono sample of 1,000 values gives 441 and 441 frames, then 118 in the third block,
// where it reports its end.
bool MixerVoice::Mix(float* left, float* right, int n) {
  if (!sample || sample->count <= 0) return true;
  const int16_t* d = sample->data.data();
  const int step = sample->stereo ? 2 : 1;
  for (int k = 0; k < n; ++k) {
    if (position + step > sample->count) return true;
    const float l = float(d[position]);
    const float r = sample->stereo ? float(d[position + 1]) : l;
    left[k] += l * leftGain;
    right[k] += r * rightGain;
    position += step;
  }
  return position >= sample->count;
}

float VolumeGain(float v) { return DPow(1.15f, v) * 0.06109855f; }

// With sound off only the gain is stored; InitSound builds the buffers with it later.
void SetInterfaceVolume(float v) {
  g_sound.interfaceGain = VolumeGain(v);
  if (g_sound.state == 0) return;
  ReleaseSampleBuffers();
  CreateSampleBuffers();
}

void SetMusicVolume(float v) { SetMusicGain(v); }

void SetCarSoundVolume(float v) { g_sound.carGain = VolumeGain(v); }

void StartSound() {
  g_sound.piece.assign(kMusicPieceBytes, 0);
  g_sound.interfaceGain = VolumeGain(g_beepsVolume);
  g_sound.carGain = VolumeGain(g_carVolume);
  SetMusicGain(g_musicVolume);
  LoadSamples();
  InitSound();
  g_displayHooks.pauseMusic = [] { return PauseMusic() ? 1 : 0; };
  g_displayHooks.resumeMusic = ResumeMusic;
}

// The device goes first, so that no voice or music stream is left using the samples or the piece
// when they are freed.
void EndSound() {
  ShutdownSound();
  FreeSamples();
  g_sound.piece.clear();
  g_sound.piece.shrink_to_fit();
}

void LoadSamples() {
  for (int n = 0; n < kSoundSamples; ++n)
    g_samples[n].Load(std::string("data/sound/") + kSampleNames[n] + ".wav", n >= kSampleRoad);
}

void FreeSamples() {
  for (SoundSample& s : g_samples) s.Free();
}

int InitSound() {
  if (g_sound.state != 0) return g_sound.state;
  std::string reason;
  if (!platform::OpenAudioDevice(&reason)) {
    LogDeviceReason("DirectSoundCreate8:I", reason);
    ShowSoundProblem("Sound error", "DirectSoundCreate8:I", kNoCode);
    return 0;
  }
  // Set before the buffers are made, because ReportSoundError ignores calls in state 0 and
  // CreateSampleBuffers makes nothing in it.
  g_sound.state = 1;
  g_sound.musicBuffer = platform::CreateAudioBuffer(kMusicRingFrames, platform::kAudioRate, true);
  if (!g_sound.musicBuffer) {
    ReportSoundError("CreateSoundBuffer:M", kNoCode);
    return 0;
  }
  CreateMixBuffer();
  // A failed mix buffer has already shut the device down through ReportSoundError.
  if (g_sound.state == 0) return 0;
  return CreateSampleBuffers();
}

void CreateMixBuffer() {
  platform::ReleaseAudioBuffer(g_sound.mixBuffer);
  g_sound.mixBuffer = nullptr;
  const float t = g_timeFactor;
  g_sound.rateFactor = t;
  // Outside this range there is simply no mix ring, and no error is reported.
  if (t < 0.24f || t > 1.01f) return;
  // The ring's rate follows the time factor: 1.0 gives 44,100 Hz, 0.5 gives 22,050 and 0.25 gives
  // 11,025.
  const int rate = t >= 0.51f ? 44100 : (t >= 0.26f ? 22050 : 11025);
  g_sound.mixBuffer = platform::CreateAudioBuffer(kMixRingFrames, rate, true);
  if (!g_sound.mixBuffer) ReportSoundError("CreateSoundBuffer:C", kNoCode);
}

// Music and mix are stopped while their buffers still exist, and the device is closed only after
// the buffers are released. State 0 makes a second call return at once.
void ShutdownSound() {
  if (g_sound.state == 0) return;
  StopMusic(true);
  StopSoundMix();
  ReleaseSampleBuffers();
  g_sound.state = 0;
  g_sound.musicPlaying = false;
  platform::ReleaseAudioBuffer(g_sound.musicBuffer);
  platform::ReleaseAudioBuffer(g_sound.mixBuffer);
  g_sound.musicBuffer = g_sound.mixBuffer = nullptr;
  platform::CloseAudioDevice();
}

void RestartSound() {
  ShutdownSound();
  InitSound();
}

void ReinitialiseSound() {
  RestartSound();
  FreeSamples();
  LoadSamples();
  // The interface buffers were made before the samples came back.
  if (g_sound.state != 0) SetInterfaceVolume(g_beepsVolume);
  ShowHudMessage(Tx("3a_reinisnd"), 255, 255, 255);
}

void ToggleSound() {
  if (g_sound.state != 0) ShutdownSound();
  else InitSound();
  char text[128];
  // Reads the state after the attempt, so a failed InitSound is shown as off.
  std::snprintf(text, sizeof text, Tx("3a_shnsound"), Tx(g_sound.state != 0 ? "3a_on_buttn" : "3a_off_butt"));
  ShowHudMessage(text, 255, 255, 255);
}

bool SoundOn() { return g_sound.state != 0; }
bool MusicPlaying() { return g_sound.musicPlaying; }
void CloseSound() { EndSound(); }

// The message comes before the shutdown, and the state test keeps later failures quiet once sound
// is off.
void ReportSoundError(const char* call, int code) {
  if (g_sound.state == 0) return;
  ShowSoundProblem("No sound", call, code);
  ShutdownSound();
}

void ReportSoundWarning(const char* call, int code) {
  if (g_sound.state == 0) return;
  ShowSoundProblem("Sound error", call, code);
}

void PlayUiSound(int n) {
  if (g_sound.state == 0 || n < 0 || n >= kInterfaceSamples || InterfaceSoundsSkipped()) return;
  if (n == kSampleSysMessage && MessageSuppression() == 2) return;
  if (g_sound.mixRunning) {
    AddMixerVoice(n);
    return;
  }
  if (g_sound.sampleBuffers[n]) platform::PlayAudioBuffer(g_sound.sampleBuffers[n], false);
}

// A ninth voice is dropped, not queued. The gain is taken now, so a later volume change does not
// affect a voice already playing.
void AddMixerVoice(int n) {
  if (g_sound.state == 0 || !g_sound.mixRunning || g_sound.voiceCount >= kMaxInterfaceVoices) return;
  if (n < 0 || n >= kSoundSamples) return;
  if (n == kSampleSysMessage && MessageSuppression() == 2) return;
  MixerVoice& v = g_sound.voices[g_sound.voiceCount++];
  v.leftGain = v.rightGain = 0.667f * g_sound.interfaceGain;
  v.position = 0;
  v.backwards = 0;
  v.sample = &g_samples[n];
  // Cuts a stereo sample to whole frames, 4,411 values to 4,410; this changes the shared sample
  // itself.
  if (g_samples[n].stereo) g_samples[n].count &= ~1;
}

void MixInterfaceVoices(float* left, float* right) {
  for (int i = 0; i < g_sound.voiceCount;) {
    if (g_sound.voices[i].Mix(left, right, kBlockFrames)) {
      // The last voice takes the ended one's place and is mixed next.
      g_sound.voices[i] = g_sound.voices[--g_sound.voiceCount];
      continue;
    }
    ++i;
  }
}

void StopSoundMix() {
  if (!g_sound.mixRunning) return;
  platform::StopAudioBuffer(g_sound.mixBuffer);
  g_sound.mixRunning = false;
  g_sound.voiceCount = 0;
}

// A missing buffer or one of another length is reported as an error, which also turns sound off,
// so callers must not go on using the buffer after a 0.
int ResetStreamBuffer(platform::AudioBuffer* buffer, int frames, bool clear, bool play) {
  if (!buffer || platform::AudioBufferFrames(buffer) != frames) {
    ReportSoundError(clear ? "Lock:Z" : "Play:Z", kNoCode);
    return 0;
  }
  if (clear) {
    platform::ClearAudioBuffer(buffer);
    platform::SetAudioPosition(buffer, 0);
  }
  if (play) platform::PlayAudioBuffer(buffer, true);
  return 1;
}

}  // namespace kvz
