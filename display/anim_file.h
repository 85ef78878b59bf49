#pragma once
// Driver animations: per frame one placement per rigid part of a body model, read from "QJANIM" files
// (the steering, gear-lever and handbrake movements) and from the human system's movement records.
#include <cstdint>
#include <string>

#include "core/fixed.h"

namespace kvz {

class DataFile;
struct Screen;

constexpr const char* kAnimMagic = "QJANIM";
constexpr int kAnimVersion = 251;
constexpr int kAnimOldestVersion = 249;
// Bytes of one key in a file: nine rotation words, row by row, then x, y, z (16.16).
constexpr size_t kAnimKeyBytes = 48;

struct AnimTrack {
  float value = 0.0f;
  FixedTransform* keys = nullptr;  // one per joint, owned

  void FreeKeys();
};

struct Animation {
  int32_t flags = 0;
  float speed = 1.0f;
  uint16_t frameCount = 0;
  uint16_t spare = 0;
  AnimTrack* frames = nullptr;  // owned; null without frames
  int32_t jointCount = 0;       // keys held by every frame

  Animation() = default;
  ~Animation();
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;
  Animation(Animation&& o) noexcept;
  Animation& operator=(Animation&& o) noexcept;

  void Free();
  // One frame whose keys are the given placements.
  void InitOneTrack(const FixedTransform* placements, int count);
};

// A movement record of the human system: one animation, or two blended (flags bit 2).
struct AnimationPair {
  int32_t flags = 0;
  int32_t second = 0;
  uint8_t bytes[16] = {};
  Animation first, next;
  float blendStart = 0.0f, blendEnd = 1.0f;
};

// Reads an animation with keys for n joints. False (animation freed) on a short or hostile file.
bool ReadAnimation(Animation& a, DataFile& f, int jointCount, int version);
void WriteAnimation(const Animation& a, DataFile& f);
bool ReadAnimationPair(AnimationPair& p, DataFile& f, int jointCount, int version);
void WriteAnimationPair(const AnimationPair& p, DataFile& f);
void FreeAnimationPair(AnimationPair& p);

// True when the file was read; a file that cannot be opened, is of a later version or older than 249
// is refused with its message over the screen (none: the log only).
bool LoadAnimFile(Animation& a, const std::string& path, Screen* screen, int jointCount);
bool SaveAnimFile(const Animation& a, const std::string& path);

// Placement between two keys: positions and rotations blended linearly by t (0..1), rotations made
// orthonormal again.
void LerpPlacement(const FixedTransform& a, const FixedTransform& b, float t, FixedTransform& out);

}  // namespace kvz
