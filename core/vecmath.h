#pragma once
// Float vectors and 3x3 matrices (row-major, matrix x column vector), and their conversions to and
// from 16.16. Angles are radians; the trigonometry is the deterministic one of core/dmath.h.
#include "core/fixed.h"

namespace kvz {

struct Vec2 {
  float x = 0.0f, y = 0.0f;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

float Vec2Length(const Vec2& v);
float Vec2LengthSquared(const Vec2& v);
// Scales v to the given length (v must not be zero).
void Vec2SetLength(Vec2& v, float length);
// Scales v to length 1 and returns its former length (v must not be zero).
float Vec2Normalize(Vec2& v);

struct Vec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return Vec3{-a.x, -a.y, -a.z}; }
inline Vec3 operator*(const Vec3& a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, const Vec3& a) { return Vec3{a.x * s, a.y * s, a.z * s}; }
inline Vec3& operator+=(Vec3& a, const Vec3& b) { return a = a + b; }
inline Vec3& operator-=(Vec3& a, const Vec3& b) { return a = a - b; }
inline Vec3& operator*=(Vec3& a, float s) { return a = a * s; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Vec3Length(const Vec3& v);
inline float Vec3LengthSquared(const Vec3& v) { return Dot(v, v); }
// Scales v to length 1 and returns its former length; a zero vector stays zero and gives 0.
float Vec3Normalize(Vec3& v);
// 16.16 vector as metres, and back (rounded to nearest, ties to even).
Vec3 FixedToVec3(const FixedVec3& v);
FixedVec3 Vec3ToFixed(const Vec3& v);

struct Mat3 {
  float m[9] = {};  // row-major

  float& At(int row, int col) { return m[row * 3 + col]; }
  float At(int row, int col) const { return m[row * 3 + col]; }

  void SetIdentity();
  // result may be A or B.
  static void Multiply(const Mat3& A, const Mat3& B, Mat3& result);
  static void Transform(const Mat3& M, const Vec3& v, Vec3& result);
  // transpose(M) x v: the inverse rotation for a rotation matrix.
  static void TransformTransposed(const Mat3& M, const Vec3& v, Vec3& result);
  void SetRotationZ(float angle);
  void SetRotationXY(float a, float b);  // Rx(a) x Ry(b)
  // Right-handed rotation about a unit axis.
  void SetAxisRotation(const Vec3& axis, float angle);
  // Adjugate over the determinant; a singular matrix gives infinities or NaNs.
  static void Invert(const Mat3& source, Mat3& result);
  static void ToFixed(const Mat3& source, FixedMat3& result);
  static void FromFixed(const FixedMat3& source, Mat3& result);
  // Each component of M x v, times 65536, rounded, plus the offset's component.
  static void TransformToFixed(const Mat3& M, const Vec3& v, const FixedVec3& offset, FixedVec3& result);

  friend bool operator==(const Mat3&, const Mat3&) = default;
};

}  // namespace kvz
