#pragma once
// The sound output: the device with its buffers (one per interface sound, the looping music stream
// and the looping mix ring), the 23 named samples, interface sounds, and the voices that join the
// software mix while a race runs. Main thread only; the device reads the buffers on its own thread.
#include <cstdint>
#include <string>
#include <vector>

namespace kvz {

namespace platform {
struct AudioBuffer;
}

constexpr int kSoundSamples = 23;
constexpr int kInterfaceSamples = 5;
constexpr int kBlockFrames = 441;        // one physics step of 10 ms
constexpr int kMixRingFrames = 28224;    // 64 blocks
constexpr int kMusicRingFrames = 65536;
constexpr int kMusicPieceBytes = 131072;
constexpr int kMaxInterfaceVoices = 8;
constexpr int32_t kMaxSampleValues = 1048576;

enum SampleNumber : int {
  kSampleButtonClick = 0,
  kSampleMessage = 1,
  kSampleSysMessage = 2,
  kSampleInvalidKey = 3,
  kSampleError = 4,
  kSampleWinRace = 5,
  kSampleFinishRace = 6,
  kSampleRoad = 7,
  kSampleSkidRoadLight = 8,
  kSampleSkidRoadHeavyPre = 9,
  kSampleSkidRoadHeavyMinor = 10,
  kSampleSkidRoadHeavyMajor = 11,
  kSampleSkidGrass = 12,
  kSampleSkidDirt = 13,
  kSampleSkidSand = 14,
  kSampleScrapeHard = 15,
  kSampleScrapeSoft = 16,
  kSampleWindExternal = 17,
  kSampleHorn1 = 18,
};

// The names that fill "data/sound/<name>.wav", by sample number.
extern const char* const kSampleNames[kSoundSamples];

struct SoundSample {
  uint8_t stereo = 0;   // two interleaved channels
  int32_t count = 0;    // 16-bit values, both channels together
  std::vector<int16_t> data;

  // Reads a WAV file (at most kMaxSampleValues values); a car sound (loop) is mixed down to one
  // channel and doubles 22,050 Hz data as a loop. On failure the file's message and an empty sample.
  int Load(const std::string& path, bool loop);
  void Free();
};

// A voice of the software mix. Interface voices use the gains, the position and the sample; the car
// voices (devices/car_sound.h) also run backwards for ping-pong loops.
struct MixerVoice {
  int32_t backwards = 0;
  float leftGain = 0.0f, rightGain = 0.0f;
  int32_t position = 0;
  const SoundSample* sample = nullptr;

  // Adds up to n frames into the channels; true when the sample has ended (at once when empty).
  bool Mix(float* left, float* right, int n);
};

struct SoundState {
  int32_t state = 0;  // 0 off, 1 on, 2 on with the music stream running
  platform::AudioBuffer* sampleBuffers[kInterfaceSamples] = {};
  platform::AudioBuffer* musicBuffer = nullptr;
  platform::AudioBuffer* mixBuffer = nullptr;
  bool mixRunning = false;
  bool musicPlaying = false;
  MixerVoice voices[kMaxInterfaceVoices];
  int voiceCount = 0;
  float rateFactor = 1.0f;  // the time factor the mix buffer was made for
  float interfaceGain = 0.0f;
  float carGain = 0.0f;
  std::vector<uint8_t> piece;  // the music file piece buffer (kMusicPieceBytes while started)
};

extern SoundState g_sound;
extern SoundSample g_samples[kSoundSamples];

// 1.15^v x 0.06109855: 20 gives 1.0, each step 15 %.
float VolumeGain(float v);
void SetInterfaceVolume(float v);  // rebuilds the interface sample buffers, which hold the gain
void SetMusicVolume(float v);
void SetCarSoundVolume(float v);

// The piece buffer, the samples and the device.
void StartSound();
void EndSound();
void LoadSamples();
void FreeSamples();
// The state when already on, else the result of starting the device and its buffers (0 on failure).
int InitSound();
void ShutdownSound();
void RestartSound();
// Shift+W: the device again and the samples read again, then "Reinitialised Sound".
void ReinitialiseSound();

// A failed device call: "No sound" (error, sound off) or "Sound error" (warning) with "(%s %d)".
void ReportSoundError(const char* call, int code);
void ReportSoundWarning(const char* call, int code);

void AddMixerVoice(int n);
// Mixes the interface voices into one block of the two channels.
void MixInterfaceVoices(float* left, float* right);
void StopSoundMix();
// (Re)makes the mix ring for the frame loop's time factor; none below 0.24 or above 1.01.
void CreateMixBuffer();
// clear: silence and position 0; play: loop. 1 on success, 0 after a reported failure.
int ResetStreamBuffer(platform::AudioBuffer* buffer, int frames, bool clear, bool play);

}  // namespace kvz
