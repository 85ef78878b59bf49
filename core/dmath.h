#pragma once
// Deterministic math: the same bits on every computer and at every optimisation level.
// Everything that feeds the simulation calls these, never <cmath>'s sin/cos/tan/atan2/asin/acos/pow/
// exp/log, whose last bits differ between C libraries. sqrt and fabs are exact anywhere and stay std.
#include <cstdint>

namespace kvz {

float DSin(float x);
float DCos(float x);
float DTan(float x);
float DAtan2(float y, float x);
float DAsin(float x);
float DAcos(float x);
float DPow(float x, float y);
float DExp(float x);
float DLog(float x);

// Four floats at once, each with the bits of the scalar form: a car batches its wheels' angles into
// one call, which costs about as much as one scalar call. There is no sincos: its results differ from
// separate sin and cos.
void DSin4(const float x[4], float out[4]);
void DCos4(const float x[4], float out[4]);
void DTan4(const float x[4], float out[4]);
void DAtan2x4(const float y[4], const float x[4], float out[4]);
// Eight at once: one AVX call where g_simAvx is set, else two four-lane calls; the same bits either way.
void DSin8(const float x[8], float out[8]);
void DCos8(const float x[8], float out[8]);
void DTan8(const float x[8], float out[8]);
void DAtan2x8(const float y[8], const float x[8], float out[8]);
// n runs of eight one after the other (8 n floats each): one call for all of them, the same bits.
void DSin8(const float* x, float* out, int n);
void DCos8(const float* x, float* out, int n);
void DTan8(const float* x, float* out, int n);
void DAtan2x8(const float* y, const float* x, float* out, int n);

// Below this magnitude DSin(x) is x itself and DCos(x) is exactly 1 (every float below it checked, both
// signs): a body turns by less than that in nearly every sub-step, and these skip the call then.
constexpr float kTinyAngle = 2.38e-4f;
inline float DSinOfTurn(float x) { return x < kTinyAngle && x > -kTinyAngle ? x : DSin(x); }
inline float DCosOfTurn(float x) { return x < kTinyAngle && x > -kTinyAngle ? 1.0f : DCos(x); }

// Whether the step's hottest code takes its AVX copies, set where the processor has AVX. Both copies do
// the same operations in the same order and give the same bits; tests turn it off to compare them.
extern bool g_simAvx;

double DSin(double x);
double DCos(double x);
double DTan(double x);
double DAtan2(double y, double x);
double DAsin(double x);
double DAcos(double x);
double DPow(double x, double y);
double DExp(double x);
double DLog(double x);

// Float to int conversions. RoundEven is "rint" (nearest, ties to even: the default of the
// conversions of fixed-point code); RoundAway is "round" (nearest, ties away from zero).
// Both take the value as a 32-bit float; out-of-range values give INT32_MIN.
// The float forms are inline: the physics rounds positions at every step. In range, the truncated
// value and the remainder are exact (the remainder keeps the float's own low bits).
inline int32_t RoundEven(float x) {
  if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
  const int32_t t = static_cast<int32_t>(x);
  const float f = x - static_cast<float>(t);
  if (f > 0.5f || (f == 0.5f && (t & 1))) return t + 1;
  if (f < -0.5f || (f == -0.5f && (t & 1))) return t - 1;
  return t;
}
inline int32_t RoundAway(float x) {
  if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
  const int32_t t = static_cast<int32_t>(x);
  const float f = x - static_cast<float>(t);
  if (f >= 0.5f) return t + 1;
  if (f <= -0.5f) return t - 1;
  return t;
}
int32_t RoundEven(double x);
int32_t RoundAway(double x);

// Bit pattern of a float and back (for checksums and files).
uint32_t FloatBits(float f);
float BitsToFloat(uint32_t bits);
uint64_t DoubleBits(double d);

}  // namespace kvz
