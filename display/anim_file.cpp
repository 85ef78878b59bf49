/*
 * Stores animations as an array of frames, each owning an array of keys, and reads, writes and
 * blends them. LoadAnimFile opens and version-checks a file, then hands it to ReadAnimation, which
 * the pair reader calls once or twice as its flags say. ReadAnimation frees its target first and
 * fits the file's joint count to the caller's, so each frame holds jointCount keys.
 */
#include "display/anim_file.h"

#include <cmath>
#include <utility>

#include "core/datafile.h"
#include "core/log.h"
#include "core/services.h"
#include "core/uitext.h"

namespace kvz {

// AnimTrack has no destructor, so the keys must be freed here before the frames array is deleted.
void AnimTrack::FreeKeys() {
  delete[] keys;
  keys = nullptr;
}

Animation::~Animation() { Free(); }

// The default member values give the assignment an empty object to free.
Animation::Animation(Animation&& o) noexcept { *this = std::move(o); }

Animation& Animation::operator=(Animation&& o) noexcept {
  if (this != &o) {
    Free();
    flags = o.flags, speed = o.speed, frameCount = o.frameCount, spare = o.spare, frames = o.frames;
    jointCount = o.jointCount;
    // Ownership has moved; without this both destructors would delete the same frames.
    o.frames = nullptr;
    o.frameCount = 0;
    o.jointCount = 0;
  }
  return *this;
}

void Animation::Free() {
  if (frames)
    for (int i = 0; i < frameCount; ++i) frames[i].FreeKeys();
  delete[] frames;
  frames = nullptr;
  flags = 0, speed = 1.0f, frameCount = 0, spare = 0, jointCount = 0;
}

void Animation::InitOneTrack(const FixedTransform* placements, int count) {
  // placements must not point into this animation's own keys, which are deleted here before the
  // copy.
  Free();
  frameCount = 1;
  jointCount = count;
  frames = new AnimTrack[1];
  frames[0].keys = new FixedTransform[size_t(count > 0 ? count : 0)];
  for (int i = 0; i < count; ++i) frames[0].keys[i] = placements[i];
}

namespace {

void ReadKey(DataFile& f, FixedTransform& k) { k.Read(f); }

void WriteKey(DataFile& f, const FixedTransform& k) {
  for (int32_t v : k.rotation.m) f.WriteInt(v);
  f.WriteInt(k.position.x);
  f.WriteInt(k.position.y);
  f.WriteInt(k.position.z);
}

// One frame: the first min(K, n) keys kept, the rest of the file's keys read and dropped, missing
// joints at rest.
void ReadTrack(AnimTrack& t, DataFile& f, int n, int K) {
  t.value = f.ReadFloat();
  t.keys = new FixedTransform[size_t(n)];
  // All K keys are consumed so that the next frame starts at the right byte. With K = 5 and n = 3,
  // keys 3 and 4 are dropped; with K = 2, key 2 gets the rest placement.
  for (int i = 0; i < K; ++i) {
    FixedTransform k;
    ReadKey(f, k);
    if (i < n) t.keys[i] = k;
  }
  for (int i = K; i < n; ++i) t.keys[i] = IdentityTransform, t.keys[i].rotation.SetScaledIdentity(kFixedOne);
}

}  // namespace

bool ReadAnimation(Animation& a, DataFile& f, int n, int) {
  a.Free();
  if (n < 0) return false;
  const int32_t flags = f.ReadInt();
  const float speed = f.ReadFloat();
  const int F = f.ReadShort() & 0xFFFF;
  const int K = f.ReadShort() & 0xFFFF;
  // With 20 joints a frame takes 4 + 48 * 20 = 964 bytes, so 10 frames need 9640 bytes left in the
  // file before anything is allocated.
  if (f.Failed()) return false;
  // Counts come from the file: every frame must fit in the bytes that are left.
  if (F > 0 && !f.HasRoom(F, 4 + kAnimKeyBytes * size_t(K))) return false;
  a.flags = flags;
  a.speed = speed;
  a.jointCount = n;
  // An animation without frames is valid: flags, speed and joint count are kept and frames stays
  // null.
  if (F == 0) return true;
  a.frames = new AnimTrack[size_t(F)];
  // Set before the tracks are read, so that Free releases their keys if the read fails.
  a.frameCount = uint16_t(F);
  for (int i = 0; i < F; ++i) ReadTrack(a.frames[i], f, n, K);
  if (f.Failed()) {
    a.Free();
    return false;
  }
  return true;
}

void WriteAnimation(const Animation& a, DataFile& f) {
  f.WriteInt(a.flags);
  f.WriteFloat(a.speed);
  f.WriteShort(a.frames ? a.frameCount : 0);
  f.WriteShort(a.jointCount);
  for (int i = 0; a.frames && i < a.frameCount; ++i) {
    f.WriteFloat(a.frames[i].value);
    for (int k = 0; k < a.jointCount; ++k) WriteKey(f, a.frames[i].keys[k]);
  }
}

bool ReadAnimationPair(AnimationPair& p, DataFile& f, int n, int version) {
  FreeAnimationPair(p);
  p.flags = f.ReadInt();
  p.second = f.ReadInt();
  f.ReadBytes(p.bytes, sizeof p.bytes);
  if (f.Failed() || !ReadAnimation(p.first, f, n, version)) return false;
  // Bit 2 decides whether a second animation and its blend limits follow. The writer tests the
  // same bit, so the layouts agree.
  if (p.flags & 4) {
    if (!ReadAnimation(p.next, f, n, version)) return false;
    p.blendStart = f.ReadFloat();
    p.blendEnd = f.ReadFloat();
  } else {
    p.blendStart = 0.0f;
    p.blendEnd = 1.0f;
  }
  return !f.Failed();
}

void WriteAnimationPair(const AnimationPair& p, DataFile& f) {
  f.WriteInt(p.flags);
  f.WriteInt(p.second);
  f.WriteBytes(p.bytes, sizeof p.bytes);
  WriteAnimation(p.first, f);
  if (p.flags & 4) {
    WriteAnimation(p.next, f);
    f.WriteFloat(p.blendStart);
    f.WriteFloat(p.blendEnd);
  }
}

void FreeAnimationPair(AnimationPair& p) {
  p.first.Free();
  p.next.Free();
  p.flags = p.second = 0;
  p.blendStart = 0.0f;
  p.blendEnd = 1.0f;
}

bool LoadAnimFile(Animation& a, const std::string& path, Screen* screen, int n) {
  DataFile f;
  int version = 0;
  if (!f.Load(screen, path, kAnimMagic, &version, kAnimVersion)) return false;
  if (version < kAnimOldestVersion) {
    if (screen) ShowMessagePair(screen, Tx("3a_cnocolon"), path.c_str());
    WriteLogFormat("%s %s", Tx("3a_cnocolon"), path.c_str());
    f.Close();
    return false;
  }
  const bool ok = ReadAnimation(a, f, n, version);
  f.Close();
  if (!ok) WriteLogFormat("Corrupt animation : %s", path.c_str());
  return ok;
}

bool SaveAnimFile(const Animation& a, const std::string& path) {
  DataFile f;
  if (!f.Create(nullptr, path, kAnimMagic, kAnimVersion)) return false;
  WriteAnimation(a, f);
  return f.Close();
}

void LerpPlacement(const FixedTransform& a, const FixedTransform& b, float t, FixedTransform& out) {
  const auto mix = [t](int32_t x, int32_t y) { return double(x) + (double(y) - double(x)) * double(t); };
  out.position = FixedVec3{int32_t(std::lround(mix(a.position.x, b.position.x))),
                           int32_t(std::lround(mix(a.position.y, b.position.y))),
                           int32_t(std::lround(mix(a.position.z, b.position.z)))};
  // Columns blended, then made orthonormal (Gram-Schmidt on the first two).
  double c[3][3];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) c[k][r] = mix(a.rotation.At(r, k), b.rotation.At(r, k));
  const auto norm = [](double* v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0)
      for (int i = 0; i < 3; ++i) v[i] /= l;
  };
  norm(c[0]);
  // Removes from the second column its part along the first: (0.6, 0.8, 0) against (1, 0, 0) has d
  // = 0.6 and ends as (0, 1, 0). The third column is then their cross product, not the blended
  // one.
  const double d = c[0][0] * c[1][0] + c[0][1] * c[1][1] + c[0][2] * c[1][2];
  for (int i = 0; i < 3; ++i) c[1][i] -= d * c[0][i];
  norm(c[1]);
  c[2][0] = c[0][1] * c[1][2] - c[0][2] * c[1][1];
  c[2][1] = c[0][2] * c[1][0] - c[0][0] * c[1][2];
  c[2][2] = c[0][0] * c[1][1] - c[0][1] * c[1][0];
  // Normalising took out the 16.16 scale, so it is put back here. out may be a or b, since both
  // rotations were read before this.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) out.rotation.At(r, k) = int32_t(std::lround(c[k][r] * 65536.0));
}

}  // namespace kvz
