/*
 * Does the vector, matrix and rigid-transform arithmetic on 16.16 numbers. Rotations take their
 * sines and cosines from tables indexed by a 16-bit angle, and matrix products and transforms go
 * through FixDot3, so they are integer work throughout. Lengths, distances and normals pass
 * through floating point instead, and those that return to fixed point are rounded with RoundEven.
 * The tables and IdentityTransform are shared globals that must be filled before a rotation is
 * built; the initialiser at the end does this at load.
 */
#include "core/fixed.h"

#include <cmath>

#include "core/datafile.h"
#include "core/dmath.h"

namespace kvz {

int32_t CosTable[65536];
int32_t SinTable[65536];
AnglePair ByteAngleTable[256];
FixedTransform IdentityTransform;

namespace {
// Subtracts as unsigned, where overflow wraps by definition; in signed int it would be undefined
// behaviour. Add32 does the same for sums.
int32_t Sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
}  // namespace

int32_t IntLength2D(int32_t a, int32_t b) {
  double da = a, db = b;
  return RoundEven(static_cast<float>(std::sqrt(da * da + db * db)));
}

int32_t IntLength3D(int32_t a, int32_t b, int32_t c) {
  double da = a, db = b, dc = c;
  // The squares are summed in double because they would overflow int. The float step keeps 24
  // significant bits, so lengths above 2^24 units lose their lowest bits.
  return RoundEven(static_cast<float>(std::sqrt(da * da + db * db + dc * dc)));
}

int FixedVec3::Normalise() {
  int32_t length = IntLength3D(x, y, z);
  if (length <= 0) return 0;  // a length that overflowed int is as unusable as 0
  // The product needs 64 bits before the division. For (3, 4, 0) metres the length is 327680, so x
  // = 196608 * 65536 / 327680 = 39321 and y = 52428, both truncated.
  x = Low32(static_cast<int64_t>(x) * 65536 / length);
  y = Low32(static_cast<int64_t>(y) * 65536 / length);
  z = Low32(static_cast<int64_t>(z) * 65536 / length);
  return 1;
}

void FixedVec3::UnitOrUp(const FixedVec3& source, FixedVec3& target) {
  int32_t length = IntLength3D(source.x, source.y, source.z);
  // This also catches zero and negative lengths, so the divisions below have a divisor of at least
  // 256.
  if (length < 256) {
    target = FixedVec3{0, 0, kFixedOne};
    return;
  }
  FixedVec3 v = source;
  v.x = Low32(static_cast<int64_t>(v.x) * 65536 / length);
  v.y = Low32(static_cast<int64_t>(v.y) * 65536 / length);
  v.z = Low32(static_cast<int64_t>(v.z) * 65536 / length);
  target = v;
}

void FixedVec3::Read(DataFile& f) {
  x = f.ReadInt();
  y = f.ReadInt();
  z = f.ReadInt();
}

// Field order must stay the same as in Read, or stored vectors come back with their axes swapped.
void FixedVec3::Write(DataFile& f) const {
  f.WriteInt(x);
  f.WriteInt(y);
  f.WriteInt(z);
}

void FixedCrossNormal(const FixedVec3& a, const FixedVec3& b, FixedVec3& target) {
  float ax = static_cast<float>(a.x), ay = static_cast<float>(a.y), az = static_cast<float>(a.z);
  float bx = static_cast<float>(b.x), by = static_cast<float>(b.y), bz = static_cast<float>(b.z);
  float cx = ay * bz - az * by;
  float cy = az * bx - ax * bz;
  float cz = ax * by - ay * bx;
  float lengthSq = cx * cx + cy * cy + cz * cz;
  // The test is in raw units, not metres. One-metre vectors along x and y give cz = 2^32 and
  // lengthSq = 2^64, so scale is 2^-16 and the normal is (0, 0, 65536).
  if (lengthSq > 0.0001f) {
    float scale = 65536.0f / std::sqrt(lengthSq);
    target = FixedVec3{RoundEven(cx * scale), RoundEven(cy * scale), RoundEven(cz * scale)};
  } else {
    target = FixedVec3{0, 0, 0};
  }
}

float FixedDistance(const FixedVec3& a, const FixedVec3& b) {
  // The difference is taken in 64 bits, as two int32 positions can lie up to 2^32 - 1 apart.
  // Subtracting before the conversion to float also keeps small distances exact far from the
  // origin.
  float dx = static_cast<float>(static_cast<int64_t>(a.x) - b.x) * kFixedToFloat;
  float dy = static_cast<float>(static_cast<int64_t>(a.y) - b.y) * kFixedToFloat;
  float dz = static_cast<float>(static_cast<int64_t>(a.z) - b.z) * kFixedToFloat;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float FixedDistance2D(const FixedVec3& a, const FixedVec3& b) {
  float dx = static_cast<float>(static_cast<int64_t>(a.x) - b.x) * kFixedToFloat;
  float dy = static_cast<float>(static_cast<int64_t>(a.y) - b.y) * kFixedToFloat;
  return std::sqrt(dx * dx + dy * dy);
}

void RaiseMaxLengthSq(float& maximum, const FixedVec3& v) {
  float x = static_cast<float>(v.x) * kFixedToFloat;
  float y = static_cast<float>(v.y) * kFixedToFloat;
  float z = static_cast<float>(v.z) * kFixedToFloat;
  float sq = x * x + y * y + z * z;
  if (sq > maximum) maximum = sq;
}

void FixedMat3::Set(int32_t m00, int32_t m01, int32_t m02, int32_t m10, int32_t m11, int32_t m12, int32_t m20,
                    int32_t m21, int32_t m22) {
  m[0] = m00, m[1] = m01, m[2] = m02;
  m[3] = m10, m[4] = m11, m[5] = m12;
  m[6] = m20, m[7] = m21, m[8] = m22;
}

void FixedMat3::SetColumns(const FixedVec3& c0, const FixedVec3& c1, const FixedVec3& c2) {
  Set(c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z);
}

void FixedMat3::SetScaledIdentity(int32_t value) { Set(value, 0, 0, 0, value, 0, 0, 0, value); }

void FixedMat3::Multiply(const FixedMat3& A, const FixedMat3& B, FixedMat3& result) {
  // Built in a local because writing into result directly would overwrite entries of A or B that
  // later sums still read.
  FixedMat3 r;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      r.At(i, j) = FixDot3(A.At(i, 0), B.At(0, j), A.At(i, 1), B.At(1, j), A.At(i, 2), B.At(2, j));
  result = r;
}

void FixedMat3::Transform(const FixedMat3& M, const FixedVec3& v, FixedVec3& result) {
  FixedVec3 r;
  r.x = FixDot3(M.m[0], v.x, M.m[1], v.y, M.m[2], v.z);
  r.y = FixDot3(M.m[3], v.x, M.m[4], v.y, M.m[5], v.z);
  r.z = FixDot3(M.m[6], v.x, M.m[7], v.y, M.m[8], v.z);
  result = r;
}

// A quarter turn (16384) carries +y to +z. In the same way SetRotationY carries +z to +x, and
// SetRotationZ carries +x to +y.
void FixedMat3::SetRotationX(int32_t angle) {
  int32_t c = FixedCos(angle), s = FixedSin(angle);
  Set(kFixedOne, 0, 0, 0, c, -s, 0, s, c);
}

void FixedMat3::SetRotationY(int32_t angle) {
  int32_t c = FixedCos(angle), s = FixedSin(angle);
  Set(c, 0, s, 0, kFixedOne, 0, -s, 0, c);
}

void FixedMat3::SetRotationZ(int32_t angle) {
  int32_t c = FixedCos(angle), s = FixedSin(angle);
  Set(c, -s, 0, s, c, 0, 0, 0, kFixedOne);
}

void FixedMat3::SetRotationXY(int32_t a, int32_t b) {
  int32_t ca = FixedCos(a), sa = FixedSin(a);
  int32_t cb = FixedCos(b), sb = FixedSin(b);
  // The zeros and ones in the two factors leave at most one product per entry. Negating after the
  // shift rounds differently from shifting a negated product, so an entry can differ by one unit
  // from what Multiply would give.
  Set(cb, 0, sb, FixMul(sa, sb), ca, -FixMul(sa, cb), -FixMul(ca, sb), sa, FixMul(ca, cb));
}

void FixedMat3::Read(DataFile& f) {
  for (int32_t& v : m) v = f.ReadInt();
}

void MakeRotationZX(FixedMat3& result, int32_t a, int32_t b) {
  FixedMat3 z, x;
  z.SetRotationZ(a);
  x.SetRotationX(b);
  FixedMat3::Multiply(z, x, result);
}

int32_t AngleWord(float radians) {
  const double v = static_cast<double>(radians * 10430.0f);
  if (!std::isfinite(v)) return 0;
  // fmod brings the value into int range before the cast and keeps its sign: -1 radian gives
  // -10430, which FixedCos masks to 55106. Half a turn gives 32766, not 32768, because of the
  // rounded factor.
  return static_cast<int32_t>(std::fmod(std::trunc(v), 65536.0));
}

// Acting on a column vector, the turn about y comes first, then x, then z.
void MakeRotationZXY(FixedMat3& result, int32_t a, int32_t b, int32_t c) {
  FixedMat3 z, xy;
  z.SetRotationZ(a);
  xy.SetRotationXY(b, c);
  FixedMat3::Multiply(z, xy, result);
}

void FixedTransform::Compose(const FixedTransform& A, const FixedTransform& B, FixedTransform& result) {
  FixedTransform r;
  FixedMat3::Multiply(A.rotation, B.rotation, r.rotation);
  FixedMat3::Transform(A.rotation, B.position, r.position);
  r.position.x = Add32(r.position.x, A.position.x);
  r.position.y = Add32(r.position.y, A.position.y);
  r.position.z = Add32(r.position.z, A.position.z);
  result = r;
}

void FixedTransform::ToWorld(const FixedTransform& T, const FixedVec3& p, FixedVec3& result) {
  FixedVec3 r;
  FixedMat3::Transform(T.rotation, p, r);
  result = FixedVec3{Add32(r.x, T.position.x), Add32(r.y, T.position.y), Add32(r.z, T.position.z)};
}

void FixedTransform::ToLocal(const FixedTransform& T, const FixedVec3& p, FixedVec3& result) {
  FixedVec3 d{Sub32(p.x, T.position.x), Sub32(p.y, T.position.y), Sub32(p.z, T.position.z)};
  const int32_t* m = T.rotation.m;
  // Uses the transpose as the inverse, reading the matrix by columns. That holds for pure
  // rotations only: with a matrix scaled by 2, ToWorld followed by ToLocal would multiply a point
  // by 4.
  result.x = FixDot3(m[0], d.x, m[3], d.y, m[6], d.z);
  result.y = FixDot3(m[1], d.x, m[4], d.y, m[7], d.z);
  result.z = FixDot3(m[2], d.x, m[5], d.y, m[8], d.z);
}

void FixedTransform::Read(DataFile& f) {
  rotation.Read(f);
  position.Read(f);
}

void InitIdentityTransform() {
  IdentityTransform.rotation.SetScaledIdentity(kFixedOne);
  IdentityTransform.position = FixedVec3{0, 0, 0};
}

void BuildTrigTables() {
  // In double precision, so that the table is exact to its last unit and symmetric.
  // The first quarter of the cosine is computed; the rest of both tables follows from its symmetries,
  // which give the same units as computing every entry (a start-up's worth of sines saved).
  const double step = 6.283185307179586 / 65536.0;
  for (int i = 0; i <= 16384; i++)
    CosTable[i] = RoundEven(static_cast<float>(DCos(static_cast<double>(i) * step) * 65536.0));
  // Each pass mirrors one entry into the other three quarters: i = 1 fills 32767, 32769 and 65535.
  // Starting at 0 would write index 65536, past the end, so 32768 and 49152 are set separately
  // below.
  for (int i = 1; i < 16384; i++) {
    CosTable[32768 - i] = -CosTable[i];
    CosTable[32768 + i] = -CosTable[i];
    CosTable[65536 - i] = CosTable[i];
  }
  CosTable[32768] = -CosTable[0];
  CosTable[16384 + 32768] = -CosTable[16384];
  // Sine is cosine a quarter turn back, so the whole cosine table must be ready. Index 32768 reads
  // (16384 - 32768) & 0xFFFF = 49152, which holds 0.
  for (int i = 0; i < 65536; i++) SinTable[i] = CosTable[(16384 - i) & 0xFFFF];
  const float pi = 3.14159265f;
  const float inv180 = 1.0f / 180.0f;
  for (int b = 0; b < 256; b++) {
    // Bytes from 128 up are negative degrees: 200 stands for -56.
    int s = b < 128 ? b : b - 256;
    if (s < -90 || s > 90) {
      ByteAngleTable[b] = AnglePair{0, 0};
      continue;
    }
    // The sign is flipped before the sine is taken, so byte 90 stores s = -65536 and byte 166,
    // which is -90, stores +65536.
    float angle = static_cast<float>(-s) * pi * inv180;
    ByteAngleTable[b] = AnglePair{RoundEven(DCos(angle) * 65536.0f), RoundEven(DSin(angle) * 65536.0f)};
  }
}

}  // namespace kvz

namespace kvz {
namespace {
// Filled at load as well, so that code running before start-up (and tests) finds the tables ready.
const bool g_tablesBuilt = (BuildTrigTables(), InitIdentityTransform(), true);
}  // namespace
}  // namespace kvz
