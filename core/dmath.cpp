#include "core/dmath.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

// Only the pure-C scalar entry points of the library: they are compiled once, use no FMA and no
// run-time dispatch on the processor, so their results do not depend on the computer.
extern "C" {
float Sleef_sinf1_u10purec(float);
float Sleef_cosf1_u10purec(float);
float Sleef_tanf1_u10purec(float);
float Sleef_atan2f1_u10purec(float, float);
float Sleef_asinf1_u10purec(float);
float Sleef_acosf1_u10purec(float);
float Sleef_powf1_u10purec(float, float);
float Sleef_expf1_u10purec(float);
float Sleef_logf1_u10purec(float);
double Sleef_sind1_u10purec(double);
double Sleef_cosd1_u10purec(double);
double Sleef_tand1_u10purec(double);
double Sleef_atan2d1_u10purec(double, double);
double Sleef_asind1_u10purec(double);
double Sleef_acosd1_u10purec(double);
double Sleef_powd1_u10purec(double, double);
double Sleef_expd1_u10purec(double);
double Sleef_logd1_u10purec(double);
// Four lanes in SSE2 (the x86-64 baseline), built without FMA: lane for lane the same bits as the
// scalar forms above.
__m128 Sleef_cinz_sinf4_u10sse2(__m128);
__m128 Sleef_cinz_cosf4_u10sse2(__m128);
__m128 Sleef_cinz_tanf4_u10sse2(__m128);
__m128 Sleef_cinz_atan2f4_u10sse2(__m128, __m128);
// Eight lanes in AVX (no FMA either): lane for lane the bits of the four-lane forms.
[[gnu::target("avx")]] __m256 Sleef_cinz_sinf8_u10avx(__m256);
[[gnu::target("avx")]] __m256 Sleef_cinz_cosf8_u10avx(__m256);
[[gnu::target("avx")]] __m256 Sleef_cinz_tanf8_u10avx(__m256);
[[gnu::target("avx")]] __m256 Sleef_cinz_atan2f8_u10avx(__m256, __m256);
}

namespace kvz {

// The four-lane entry points carry the pure-C bits in every lane and cost less per call even for one
// value, so the scalar forms of the functions the physics calls every sub-step take lane 0 of them.
float DSin(float x) { return _mm_cvtss_f32(Sleef_cinz_sinf4_u10sse2(_mm_set_ss(x))); }
float DCos(float x) { return _mm_cvtss_f32(Sleef_cinz_cosf4_u10sse2(_mm_set_ss(x))); }
float DTan(float x) { return _mm_cvtss_f32(Sleef_cinz_tanf4_u10sse2(_mm_set_ss(x))); }
float DAtan2(float y, float x) { return _mm_cvtss_f32(Sleef_cinz_atan2f4_u10sse2(_mm_set_ss(y), _mm_set_ss(x))); }
float DAsin(float x) { return Sleef_asinf1_u10purec(x); }
float DAcos(float x) { return Sleef_acosf1_u10purec(x); }
float DPow(float x, float y) { return Sleef_powf1_u10purec(x, y); }
float DExp(float x) { return Sleef_expf1_u10purec(x); }
float DLog(float x) { return Sleef_logf1_u10purec(x); }

double DSin(double x) { return Sleef_sind1_u10purec(x); }
double DCos(double x) { return Sleef_cosd1_u10purec(x); }
double DTan(double x) { return Sleef_tand1_u10purec(x); }
void DSin4(const float x[4], float out[4]) { _mm_storeu_ps(out, Sleef_cinz_sinf4_u10sse2(_mm_loadu_ps(x))); }
void DCos4(const float x[4], float out[4]) { _mm_storeu_ps(out, Sleef_cinz_cosf4_u10sse2(_mm_loadu_ps(x))); }
void DTan4(const float x[4], float out[4]) { _mm_storeu_ps(out, Sleef_cinz_tanf4_u10sse2(_mm_loadu_ps(x))); }
void DAtan2x4(const float y[4], const float x[4], float out[4]) {
  _mm_storeu_ps(out, Sleef_cinz_atan2f4_u10sse2(_mm_loadu_ps(y), _mm_loadu_ps(x)));
}

namespace {
// Eight floats in two halves: callers fill their lanes four at a time, and a half each is a load the
// store of those four can hand its value to, where one load over two stores waits for both to reach memory.
[[gnu::target("avx"), gnu::always_inline]] inline __m256 LoadHalves(const float* x) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(x)), _mm_loadu_ps(x + 4), 1);
}
[[gnu::target("avx")]] void Sin8Avx(const float* x, float* out) {
  _mm256_storeu_ps(out, Sleef_cinz_sinf8_u10avx(LoadHalves(x)));
}
[[gnu::target("avx")]] void Cos8Avx(const float* x, float* out) {
  _mm256_storeu_ps(out, Sleef_cinz_cosf8_u10avx(LoadHalves(x)));
}
[[gnu::target("avx")]] void Tan8Avx(const float* x, float* out) {
  _mm256_storeu_ps(out, Sleef_cinz_tanf8_u10avx(LoadHalves(x)));
}
[[gnu::target("avx")]] void Atan2x8Avx(const float* y, const float* x, float* out) {
  _mm256_storeu_ps(out, Sleef_cinz_atan2f8_u10avx(LoadHalves(y), LoadHalves(x)));
}
[[gnu::target("avx")]] void Sin8Avx(const float* x, float* out, int n) {
  for (int i = 0; i < 8 * n; i += 8) _mm256_storeu_ps(out + i, Sleef_cinz_sinf8_u10avx(LoadHalves(x + i)));
}
[[gnu::target("avx")]] void Cos8Avx(const float* x, float* out, int n) {
  for (int i = 0; i < 8 * n; i += 8) _mm256_storeu_ps(out + i, Sleef_cinz_cosf8_u10avx(LoadHalves(x + i)));
}
[[gnu::target("avx")]] void Tan8Avx(const float* x, float* out, int n) {
  for (int i = 0; i < 8 * n; i += 8) _mm256_storeu_ps(out + i, Sleef_cinz_tanf8_u10avx(LoadHalves(x + i)));
}
[[gnu::target("avx")]] void Atan2x8Avx(const float* y, const float* x, float* out, int n) {
  for (int i = 0; i < 8 * n; i += 8)
    _mm256_storeu_ps(out + i, Sleef_cinz_atan2f8_u10avx(LoadHalves(y + i), LoadHalves(x + i)));
}
}  // namespace

void DSin8(const float* x, float* out, int n) {
  if (g_simAvx) return Sin8Avx(x, out, n);
  for (int i = 0; i < 8 * n; i += 4) DSin4(x + i, out + i);
}
void DCos8(const float* x, float* out, int n) {
  if (g_simAvx) return Cos8Avx(x, out, n);
  for (int i = 0; i < 8 * n; i += 4) DCos4(x + i, out + i);
}
void DTan8(const float* x, float* out, int n) {
  if (g_simAvx) return Tan8Avx(x, out, n);
  for (int i = 0; i < 8 * n; i += 4) DTan4(x + i, out + i);
}
void DAtan2x8(const float* y, const float* x, float* out, int n) {
  if (g_simAvx) return Atan2x8Avx(y, x, out, n);
  for (int i = 0; i < 8 * n; i += 4) DAtan2x4(y + i, x + i, out + i);
}

void DSin8(const float x[8], float out[8]) {
  if (g_simAvx) return Sin8Avx(x, out);
  DSin4(x, out);
  DSin4(x + 4, out + 4);
}
void DCos8(const float x[8], float out[8]) {
  if (g_simAvx) return Cos8Avx(x, out);
  DCos4(x, out);
  DCos4(x + 4, out + 4);
}
void DTan8(const float x[8], float out[8]) {
  if (g_simAvx) return Tan8Avx(x, out);
  DTan4(x, out);
  DTan4(x + 4, out + 4);
}
void DAtan2x8(const float y[8], const float x[8], float out[8]) {
  if (g_simAvx) return Atan2x8Avx(y, x, out);
  DAtan2x4(y, x, out);
  DAtan2x4(y + 4, x + 4, out + 4);
}

double DAtan2(double y, double x) { return Sleef_atan2d1_u10purec(y, x); }
double DAsin(double x) { return Sleef_asind1_u10purec(x); }
double DAcos(double x) { return Sleef_acosd1_u10purec(x); }
double DPow(double x, double y) { return Sleef_powd1_u10purec(x, y); }
double DExp(double x) { return Sleef_expd1_u10purec(x); }
double DLog(double x) { return Sleef_logd1_u10purec(x); }

bool g_simAvx = [] {
  __builtin_cpu_init();  // may run before the library's own start-up has
  return __builtin_cpu_supports("avx") != 0;
}();

namespace {
// Range of floats that convert to int32 without overflow: [-2^31, 2^31).
bool FitsInt32(double v) { return v >= -2147483648.0 && v < 2147483648.0; }
}  // namespace

// nearbyint follows the default rounding mode (nearest, ties to even); the program never changes it.
int32_t RoundEven(double x) {
  double r = std::nearbyint(x);
  return FitsInt32(r) ? static_cast<int32_t>(r) : INT32_MIN;
}
int32_t RoundAway(double x) {
  double r = std::round(x);
  return FitsInt32(r) ? static_cast<int32_t>(r) : INT32_MIN;
}

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float BitsToFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
uint64_t DoubleBits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

}  // namespace kvz
