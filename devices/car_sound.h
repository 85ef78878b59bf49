#pragma once
// Car sounds. The session hands the sound a copy of what each car's sound depends on once per physics
// step (SetCarSoundInput), sets the listener each frame, and the world step's pump mixes blocks from
// these copies: the sound never reads a car.
//
// Use, per race or garage view:
//   InitEngineSoundVoices();                    // arms the mix (new race, garage)
//   each physics step, for each entrant slot:   SetCarSoundInput(slot, input) or RemoveCarSound(slot)
//   when a car is reset or its engine sound changes: ResetCarSound(slot)
//   each frame: fill g_soundListener (valid = 1) and g_soundSession
//   at the end of each world step:              PumpSound(mode)
//   when the session ends or a replay loads:    ResetSoundListener()
#include <cstdint>

#include "devices/sound.h"

namespace kvz {

struct Wave;

constexpr int kMaxSoundCars = 32;
constexpr int kCarVoices = 26;
constexpr int kMaxAudibleCars = 5;
constexpr int kSoundWheels = 4;
constexpr int kMaxScrapeContacts = 8;
constexpr int kEchoLines = 8;
constexpr int kEchoRingFrames = 44100;

// Surface classes of the tyre sounds.
enum SoundSurface : int { kSurfaceRoad = 0, kSurfaceGrass = 4, kSurfaceDirt = 5, kSurfaceSand = 6 };

// Bits of the layer mask (the engine's soundFlags).
enum SoundLayer : int {
  kLayerExhaust = 0,
  kLayerTurbo = 1,
  kLayerGearWhine = 3,
  kLayerIntake = 4,
  kLayerDumpValve = 5,
  kLayerGearShift = 6,
  kLayerStarter = 7,
  kLayerWind = 8,
  kLayerSkid = 9,
};

// The engine's sound settings in their order of the engine file.
enum EngineSoundSetting : int {
  kSndPipeTone = 0,
  kSndToneVariation,
  kSndSilencers,
  kSndUnevenness,
  kSndPulseTone,
  kSndOffPowerTone,
  kSndOffPowerVolume,
  kSndIdleBoost,
  kSndTurboRecorded,
  kSndTurboVolume,
  kSndTurboMuffler,
  kSndDumpVolume,
  kSndDumpMuffler,
  kSndWhineRecorded,
  kSndWhineVolume,
  kSndWhineMuffler,
  kSndIntakeVolume,
  kSndIntakeMuffler,
  kSndShiftVolume,
  kSndShiftMuffler,
  kSndStarterVolume,
  kSndStarterMuffler,
  kSndExhaustVolume,
  kSndCockpitMuffling,
  kSndWindVolume,
  kSndSkidVolume,
  kSndHeaderMix,
  kSndCollectorMix,
  kSndTailMix,
  kEngineSoundSettings,
};

struct CarSoundWheel {
  int side = 0;           // 0 left, 1 right
  int surface = kSurfaceRoad;
  float load = 0.0f;      // contact load, N
  float slip = 0.0f;      // combined slip
  float peakSlip = 1.0f;  // slip of the tyre's peak
  float rollSpeed = 0.0f; // rolling speed of the tread, m/s
  float pan = 0.0f;       // the wheel's share of its side's pan (-1 left .. 1 right)
};

struct CarScrape {
  int side = 0;
  int hard = 0;           // hard material
  float speed = 0.0f;     // contact speed, m/s
  float pan = 0.0f;
};

// The surroundings' echo as the car and world code keep it for the car.
struct CarEchoRecord {
  int present = 0;
  uint8_t first[8][kEchoLines] = {};   // rows 0..7, a first-channel gain byte per delay line
  uint8_t second[8][kEchoLines] = {};
  float firstOffset = 0.0f, secondOffset = 0.0f;
  float low = 0.0f, high = 1.0f, value = 0.0f;
};

// What the synthesis reads of one car, copied once per physics step.
struct CarSoundInput {
  int32_t position[3] = {};     // 16.16 metres
  float forward[3] = {0.0f, 1.0f, 0.0f};
  float velocity[3] = {};       // m/s
  float speed = 0.0f;
  float mass = 1000.0f;
  int noSound = 0;              // the car makes no sound at all
  int suppressed = 0;           // tyres, skids and scrapes are silent
  int eligible = 1;             // the car's state lets it be heard
  int fullRateFiring = 0;       // the model fires once per turn per cylinder (else every other turn)
  int driverOnLeft = 0;         // flips the in-car spread of the exhaust
  float muffling[3] = {};       // the three muffling inputs

  // Engine.
  int cylinders = 4;
  int twoBanks = 0;
  uint8_t firingOrder[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 1-based cylinder numbers
  float angularSpeed = 0.0f;    // rad/s
  float referenceSpeed = 1.0f;  // rad/s
  float referenceTorque = 1.0f; // N m
  float output = 0.0f;          // power, W
  float throttle = 0.0f;
  int32_t layerMask = -1;
  int turbo = 0;
  float turboSpeed = 0.0f;      // rad/s
  float boost = 0.0f;           // boost over the engine's largest boost
  float drivelineSpeed = 0.0f;  // rad/s
  float drivelineTorque = 0.0f; // N m
  int gear = 1;                 // gear index, 1 neutral, 0 reverse
  float gearRatio = 0.0f;
  float settings[kEngineSoundSettings] = {};
  int8_t tuning[3] = {6, 12, 0}; // header, collector and tail tuning in semitones
  const Wave* waves = nullptr;  // the engine's eight waves; must outlive the car's slot

  int horn = 0;                 // 0 none, 1..5
  uint8_t gearShiftCount = 0;   // raised for every shift into a gear; the sound follows it
  int starter = 0;              // the starter turns

  CarSoundWheel wheels[kSoundWheels];
  int wheelCount = 0;
  CarScrape scrapes[kMaxScrapeContacts];
  int scrapeCount = 0;
  CarEchoRecord echo;
};

// A one-pole filtered looping or one-shot wave player.
struct WaveOscillator {
  float leftGain = 0.0f, rightGain = 0.0f;
  float filtered = 0.0f;
  float phase = 0.0f;
};

struct ExhaustCylinder {
  float amplitude = 0.0f, decrement = 0.0f, phaseIncrement = 0.0f, phase = 0.0f, output = 0.0f;
  float velocity = 0.0f, position = 0.0f, acceleration = 0.0f;
  int active = 0;
};

struct ExhaustBank {
  ExhaustCylinder cylinders[8];
  float collectorVelocity = 0.0f, collectorPosition = 0.0f, collectorInput = 0.0f;
  float tailVelocity = 0.0f, tailPosition = 0.0f, tailInput = 0.0f;
};

// The synthesis' own state of one car, kept from block to block.
struct CarSoundState {
  float firingClock = 0.0f;
  float previousLeft = 0.0f, previousRight = 0.0f;
  int firingCounter = 0;
  ExhaustBank banks[2];
  float delay[2][16] = {};
  int delayIndex[2] = {};
  MixerVoice voices[kCarVoices];
  WaveOscillator oscillators[6];  // turbo, gear whine, air intake, dump valve, gear shift, starter
  uint8_t lastHorn = 255;
  float loadRatio = 0.0f, speedRatio = 0.0f;
  uint8_t seenShiftCount = 0;
  int pendingShifts = 0;
  int starterOn = 0;
  int starterSeen = 0;

  // Clears everything and points the voices at their samples.
  void Init();
};

struct SoundListener {
  int32_t position[3] = {};     // 16.16
  int32_t orientation[9] = {};  // 16.16 rows: the listener's right, forward and up axes in the world
  float velocity[3] = {};
  int viewCar = -1;             // slot of the viewed car, -1 none
  int inCar = 0;                // the camera is inside the view car
  int mode = 1;                 // listener mode word
  int valid = 0;
};

// What the mix and the pump read of the session.
struct SoundSessionView {
  int muted = 0;            // the session's global sound mute
  int editingLayout = 0;    // the layout editor runs
  int viewMode = 0;         // 0 follow .. 5 user
  int restarting = 0;       // the restart flag
  int restartCountdown = 0;
};

extern SoundListener g_soundListener;
extern SoundSessionView g_soundSession;
extern int g_voicesReady;       // set by InitEngineSoundVoices
extern int g_mixClipped;        // the last block clipped
extern float g_voiceGainFactor; // from the voices counted in the last block

// The session's side.
void SetCarSoundInput(int slot, const CarSoundInput& input);
void RemoveCarSound(int slot);
void RemoveAllCarSounds();
void ResetCarSound(int slot);
const CarSoundInput* GetCarSoundInput(int slot);
CarSoundState* GetCarSoundState(int slot);

void InitEngineSoundVoices();
void ResetSoundListener();
// 0: at most one block; 1: up to the target and at least one; else up to the target only.
void PumpSound(int mode);
// One block of 441 stereo frames for the mix ring.
void MixCarSounds(int16_t* destination);
// Where the pump writes its next block in the mix ring (frames).
int MixWritePosition();
// The pump's cursor arithmetic: from the device's write cursor, the lead and the write position,
// what a call does and up to which frame (exclusive) it writes.
enum PumpPlan : int { kPumpNothing = 0, kPumpResync = 1, kPumpWrite = 2 };
int PlanPump(int writeCursor, int lead, int writePosition, int mode, int* target);

// The gain factor of the next block: 1 up to 10 voices, falling to 0.1 at 100.
float VoiceGainFactor(int activeVoices);
// One channel of an echo line toward its target over a block: off below 0.0001, set when close.
void StepEchoGain(float target, float& gain, float& step);
int EchoLineLength(int line);

// The per-block buffers the synthesis adds into.
struct MixChannels {
  float left[kBlockFrames];
  float right[kBlockFrames];
};
struct MixBuffers {
  MixChannels dry, send, echo;
};
extern MixBuffers g_mixBuffers;
extern int g_activeVoices;

// Adds one block of the car in slot into the buffers. inCar: heard from inside; mode: listener mode;
// silent: synthesised but not heard (state moves on).
void SynthesizeCarSound(int slot, int frames, int inCar, int mode, int silent);

}  // namespace kvz
