/*
 * Gives vectors their lengths, multiplies, rotates and inverts 3x3 matrices, and carries both
 * between float and 16.16. Matrix results are built in a local and assigned last, so an output may
 * be the same object as an input. TransformToFixed joins the two halves: it rotates in float,
 * rounds to 16.16, then adds the offset as integers.
 */
#include "core/vecmath.h"

#include <cmath>

#include "core/dmath.h"

namespace kvz {

float Vec2Length(const Vec2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float Vec2LengthSquared(const Vec2& v) { return v.x * v.x + v.y * v.y; }

void Vec2SetLength(Vec2& v, float length) {
  float scale = length / Vec2Length(v);
  v.x *= scale;
  v.y *= scale;
}

// (3, 4) returns 5 and becomes (0.6, 0.8). There is no test for zero here, unlike Vec3Normalize: a
// zero vector would turn into NaNs.
float Vec2Normalize(Vec2& v) {
  float length = Vec2Length(v);
  float scale = 1.0f / length;
  v.x *= scale;
  v.y *= scale;
  return length;
}

float Vec3Length(const Vec3& v) { return std::sqrt(Dot(v, v)); }

float Vec3Normalize(Vec3& v) {
  float length = Vec3Length(v);
  // The comparison is also false for a NaN length, so such a vector is left as it was.
  if (length > 0.0f) v *= 1.0f / length;
  return length;
}

Vec3 FixedToVec3(const FixedVec3& v) {
  return Vec3{static_cast<float>(v.x) * kFixedToFloat, static_cast<float>(v.y) * kFixedToFloat,
              static_cast<float>(v.z) * kFixedToFloat};
}

FixedVec3 Vec3ToFixed(const Vec3& v) {
  // 1.5 becomes 98304; 0.1 gives 6553.6 and rounds to 6554.
  return FixedVec3{RoundEven(v.x * 65536.0f), RoundEven(v.y * 65536.0f), RoundEven(v.z * 65536.0f)};
}

void Mat3::SetIdentity() { *this = Mat3{{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}}; }

void Mat3::Multiply(const Mat3& A, const Mat3& B, Mat3& result) {
  Mat3 r;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      r.At(i, j) = A.At(i, 0) * B.At(0, j) + A.At(i, 1) * B.At(1, j) + A.At(i, 2) * B.At(2, j);
  result = r;
}

void Mat3::Transform(const Mat3& M, const Vec3& v, Vec3& result) {
  Vec3 r{M.m[0] * v.x + M.m[1] * v.y + M.m[2] * v.z, M.m[3] * v.x + M.m[4] * v.y + M.m[5] * v.z,
         M.m[6] * v.x + M.m[7] * v.y + M.m[8] * v.z};
  result = r;
}

void Mat3::TransformTransposed(const Mat3& M, const Vec3& v, Vec3& result) {
  Vec3 r{M.m[0] * v.x + M.m[3] * v.y + M.m[6] * v.z, M.m[1] * v.x + M.m[4] * v.y + M.m[7] * v.z,
         M.m[2] * v.x + M.m[5] * v.y + M.m[8] * v.z};
  result = r;
}

void Mat3::SetRotationZ(float angle) {
  float c = DCos(angle), s = DSin(angle);
  *this = Mat3{{c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f}};
}

void Mat3::SetRotationXY(float a, float b) {
  // Multiplied out by hand: a vector is turned about y by b first, then about x by a.
  float ca = DCos(a), sa = DSin(a), cb = DCos(b), sb = DSin(b);
  *this = Mat3{{cb, 0.0f, sb, sa * sb, ca, -(sa * cb), -(ca * sb), sa, ca * cb}};
}

void Mat3::SetAxisRotation(const Vec3& axis, float angle) {
  float c = DCos(angle), s = DSin(angle), t = 1.0f - c;
  // The diagonal terms count on a unit axis. For (0, 0, 1) the whole matrix reduces to that of
  // SetRotationZ.
  float x = axis.x, y = axis.y, z = axis.z;
  *this = Mat3{{x * x + c * (1.0f - x * x), x * y * t - s * z, x * z * t + s * y,
                x * y * t + s * z, y * y + c * (1.0f - y * y), y * z * t - s * x,
                x * z * t - s * y, y * z * t + s * x, z * z + c * (1.0f - z * z)}};
}

void Mat3::Invert(const Mat3& s, Mat3& result) {
  const float* a = s.m;
  Mat3 adj{{a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
            a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
            a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]}};
  // Expansion along the first row, reusing the cofactors already in the first column of the
  // adjugate.
  float det = a[0] * adj.m[0] + a[1] * adj.m[3] + a[2] * adj.m[6];
  float inv = 1.0f / det;
  for (float& v : adj.m) v *= inv;
  result = adj;
}

void Mat3::ToFixed(const Mat3& source, FixedMat3& result) {
  for (int i = 0; i < 9; i++) result.m[i] = RoundEven(source.m[i] * 65536.0f);
}

void Mat3::FromFixed(const FixedMat3& source, Mat3& result) {
  for (int i = 0; i < 9; i++) result.m[i] = static_cast<float>(source.m[i]) * kFixedToFloat;
}

void Mat3::TransformToFixed(const Mat3& M, const Vec3& v, const FixedVec3& offset, FixedVec3& result) {
  Vec3 r;
  Transform(M, v, r);
  // Rounded before the offset is added: a float's 24 significant bits could not hold a large 16.16
  // position exactly.
  FixedVec3 f = Vec3ToFixed(r);
  result = FixedVec3{Low32(static_cast<int64_t>(f.x) + offset.x), Low32(static_cast<int64_t>(f.y) + offset.y),
                     Low32(static_cast<int64_t>(f.z) + offset.z)};
}

}  // namespace kvz
