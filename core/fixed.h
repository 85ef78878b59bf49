#pragma once
// 16.16 fixed point: world positions (0x10000 = 1 metre), directions and rotation matrices.
// Every product (and every sum of products) is formed exactly in 64 bits, shifted right
// arithmetically by 16 (toward minus infinity) and cut to its low 32 bits.
#include <cstdint>

namespace kvz {

class DataFile;

constexpr int32_t kFixedOne = 0x10000;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kFixedToFloat = 1.0f / 65536.0f;

// Low 32 bits of a 64-bit value; modular, as the products need.
constexpr int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }
constexpr int32_t FixMul(int32_t a, int32_t b) {
  return Low32((static_cast<int64_t>(a) * b) >> 16);
}
// a0*b0 + a1*b1 + a2*b2, summed before the shift. The sum wraps in 64 bits rather than overflow.
constexpr int32_t FixDot3(int32_t a0, int32_t b0, int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
  uint64_t s = static_cast<uint64_t>(static_cast<int64_t>(a0) * b0) +
               static_cast<uint64_t>(static_cast<int64_t>(a1) * b1) +
               static_cast<uint64_t>(static_cast<int64_t>(a2) * b2);
  return Low32(static_cast<int64_t>(s) >> 16);
}

// sqrt of the sum of squares, formed in floating point from the raw ints, rounded through a float.
int32_t IntLength2D(int32_t a, int32_t b);
int32_t IntLength3D(int32_t a, int32_t b, int32_t c);

struct FixedVec3 {
  int32_t x = 0, y = 0, z = 0;

  // Scales to length 0x10000 (truncating division); returns 0 and leaves the vector when its length is 0.
  int Normalise();
  // target = source at length 0x10000, or straight up when source is shorter than 1/256 m.
  static void UnitOrUp(const FixedVec3& source, FixedVec3& target);
  void Read(DataFile& f);
  void Write(DataFile& f) const;

  friend bool operator==(const FixedVec3&, const FixedVec3&) = default;
};

// Unit normal of a x b (formed in floats from the raw ints), or zero when a and b are parallel.
void FixedCrossNormal(const FixedVec3& a, const FixedVec3& b, FixedVec3& target);
// Distance in metres.
float FixedDistance(const FixedVec3& a, const FixedVec3& b);
float FixedDistance2D(const FixedVec3& a, const FixedVec3& b);
// maximum = max(maximum, |v|^2 in square metres).
void RaiseMaxLengthSq(float& maximum, const FixedVec3& v);

struct FixedMat3 {
  int32_t m[9] = {};  // row-major; used as matrix x column vector

  int32_t& At(int row, int col) { return m[row * 3 + col]; }
  int32_t At(int row, int col) const { return m[row * 3 + col]; }

  void Set(int32_t m00, int32_t m01, int32_t m02, int32_t m10, int32_t m11, int32_t m12, int32_t m20,
           int32_t m21, int32_t m22);
  void SetColumns(const FixedVec3& c0, const FixedVec3& c1, const FixedVec3& c2);
  void SetScaledIdentity(int32_t value);
  // result may be A or B.
  static void Multiply(const FixedMat3& A, const FixedMat3& B, FixedMat3& result);
  // result may be v.
  static void Transform(const FixedMat3& M, const FixedVec3& v, FixedVec3& result);
  // Angles are 16-bit (65536 = one turn); only their low 16 bits count.
  void SetRotationX(int32_t angle);
  void SetRotationY(int32_t angle);
  void SetRotationZ(int32_t angle);
  void SetRotationXY(int32_t a, int32_t b);  // Rx(a) x Ry(b)
  void Read(DataFile& f);

  friend bool operator==(const FixedMat3&, const FixedMat3&) = default;
};

// The 16-bit angle of a float angle: radians x 10430, truncated toward zero; only its low 16 bits count,
// and an angle too large to say (or not a number) gives 0.
int32_t AngleWord(float radians);

void MakeRotationZX(FixedMat3& result, int32_t a, int32_t b);              // Rz(a) x Rx(b)
void MakeRotationZXY(FixedMat3& result, int32_t a, int32_t b, int32_t c);  // Rz(a) x Rx(b) x Ry(c)

// Maps a local point p to rotation x p + position.
struct FixedTransform {
  FixedMat3 rotation;
  FixedVec3 position;

  void Set(const FixedMat3& r, const FixedVec3& p) {
    rotation = r;
    position = p;
  }
  // result = A o B (B expressed in A's frame); result may be A or B.
  static void Compose(const FixedTransform& A, const FixedTransform& B, FixedTransform& result);
  static void ToWorld(const FixedTransform& T, const FixedVec3& p, FixedVec3& result);
  static void ToLocal(const FixedTransform& T, const FixedVec3& p, FixedVec3& result);
  void Read(DataFile& f);

  friend bool operator==(const FixedTransform&, const FixedTransform&) = default;
};

extern FixedTransform IdentityTransform;
void InitIdentityTransform();

// cos and sin of i x 2 pi / 65536, times 65536, rounded (-65536..65536).
extern int32_t CosTable[65536];
extern int32_t SinTable[65536];
inline int32_t FixedCos(int32_t angle) { return CosTable[angle & 0xFFFF]; }
inline int32_t FixedSin(int32_t angle) { return SinTable[angle & 0xFFFF]; }

// Indexed by a byte holding a signed angle s in whole degrees: (cos s, -sin s) x 65536 for
// s in -90..90, (0, 0) otherwise.
struct AnglePair {
  int32_t c = 0, s = 0;
};
extern AnglePair ByteAngleTable[256];

// Fills CosTable, SinTable and ByteAngleTable; start-up calls it before anything uses them.
void BuildTrigTables();

}  // namespace kvz
