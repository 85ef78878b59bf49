#include "vehicle/wheel.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include <immintrin.h>

#include "core/datafile.h"
#include "core/dmath.h"
#include "core/dmath_lanes.h"

namespace kvz {

namespace {

constexpr float kHotRubber = 473.15f;
constexpr float kTreadHeat = 2000.0f * 910.0f;  // specific heat x density

int SegmentCount(bool oneSegment) { return oneSegment ? 1 : kTyreSegments; }

float RimCapacity(const WheelDef& a) { return a.rimValue * 1000.0f * 2700.0f; }

Vec3f UnitOrZero(Vec3f v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(l > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {v.x / l, v.y / l, v.z / l};
}

// std::round(v) held to 0..top, NaN giving 0, without the library call: every wheel takes its codes at
// every step. round(v) > 0 exactly from v = 0.5 on.
uint8_t RoundedCode(float v, int top) {
  if (!(v >= 0.5f)) return 0;
  if (v >= float(top)) return uint8_t(top);
  return uint8_t(RoundAway(v));
}

}  // namespace

uint8_t TemperatureCode(float t) {
  // The code travels in 6 bits: a burst tyre is hotter than the scale.
  return RoundedCode((t - kAmbient) * 63.0f / (kHotRubber - kAmbient), 63);
}

uint8_t WearCode(float thickness, float full) { return RoundedCode((thickness - 0.3f * full) * 7.0f / (0.7f * full), 7); }

uint8_t DirtCode(float meanDirt) { return RoundedCode(meanDirt * 43.75f, 7); }

float ZoneTemperature(const TyreZone& z, const WheelDef& a, bool oneSegment) {
  return z.treadEnergy / (z.thickness * SegmentZoneArea(a, oneSegment) * kTreadHeat);
}

Wheel::Wheel() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  ResetWheel(*this);
  RestoreWheelMount(*this);
}

void ResetWheel(Wheel& w) {
  w.gripFactors[0] = w.gripFactors[1] = w.gripFactors[2] = 1.0f;
  w.gaugePressure = kAtmosphere;
  std::memset(w.temperatureCodes, 0, sizeof w.temperatureCodes);
  std::memset(w.wearCodes, 0, sizeof w.wearCodes);
  w.longDeflection = w.latDeflection = 0.0f;
  w.normalForce = 0.0f;
  w.normalVector = w.force = {0.0f, 0.0f, 0.0f};
  w.slipLong = w.slipLat = w.slip = w.skidSlip = 0.0f;
  w.compression = w.compressionRate = 0.0f;
  w.previousDepth = w.previousRimDepth = 0.0f;
  w.hadDepth = 0;
  w.skidSegment = -2;
  w.lastMarkPoint[0] = w.lastMarkPoint[1] = w.lastMarkPoint[2] = 0;
  w.emissionCount = 0;
  w.patchWidthTerm = 0.0f;
  w.patchNormal = {0.0f, 0.0f, 1.0f};
  w.onBody = 0;
  w.surfaceType = 0;
  w.rotationAngle = 3.14159265f;
  w.angularSpeed = w.rotationIncrement = 0.0f;
  w.contactFlags = 0;
  InitContactPoint(w.groundContact);
  InitContactPoint(w.sideContact);
  w.groundTouched = w.sideState = 0;
  w.contactCooldown = 0.0f;
}

bool ReadWheelMount(Wheel& w, DataFile& f) {
  float m[3];
  for (float& v : m) v = f.ReadFloat();
  if (f.Failed() || !std::isfinite(m[0]) || !std::isfinite(m[1]) || !std::isfinite(m[2])) return false;
  for (int i = 0; i < 3; ++i) w.definedMount[i] = m[i];
  return true;
}

void RestoreWheelMount(Wheel& w) {
  w.travelOffset = w.upperLinkShortening = w.lowerArmShortening = 0.0f;
  w.suspensionState = w.upperLinkState = w.lowerArmState = w.toeState = kSound;
  w.failed = 0;
  for (int i = 0; i < 3; ++i) w.mount[i] = w.definedMount[i];
}

void FitNewTyres(Wheel& w, const WheelDef& a, bool oneSegment) {
  w.failed = 0;
  const float opt = kTyreCompounds[a.tyreType & 7].optimalTemperature;
  const float t = std::fmax(kAmbient, opt - 20.0f + 273.15f);
  std::memset(w.temperatureCodes, TemperatureCode(t), sizeof w.temperatureCodes);
  w.wearCodes[0] = w.wearCodes[1] = w.wearCodes[2] = 7;
  w.dirtCode = 0;
  w.rimEnergy = t * RimCapacity(a);
  w.airEnergy = t * w.airMass * 1005.0f;
  const float r = a.tyreRadius;
  const float A = SegmentZoneArea(a, oneSegment);
  const float S = SegmentWallArea(a, oneSegment);
  for (int s = 0; s < SegmentCount(oneSegment); ++s) {
    TyreSegment& seg = w.segments[s];
    for (TyreZone& z : seg.zones) {
      z.thickness = r * 0.03f;
      z.treadEnergy = t * A * 910.0f * (r * 0.03f) * 2000.0f;
      z.surfaceEnergy = t * (r * 0.001f) * A * 910.0f * 2000.0f;
    }
    seg.wallEnergy[0] = seg.wallEnergy[1] = t * (r * 0.015f) * S * 910.0f * 2000.0f;
    seg.dirt = 0.0f;
  }
}

int TyreNeedsChange(const Wheel& w, int limitPercent) {
  if (w.failed) return 1;
  const float level = std::round(float(100 - limitPercent) * 0.07f);
  for (uint8_t c : w.wearCodes)
    if (float(c) <= level) return 1;
  return 0;
}

void BreakSuspension(Wheel& w) {
  w.suspensionState = kBroken;
  w.springRate = w.bumpDamping = w.reboundDamping = 0.0f;
}

void SpreadTyreSegments(Wheel& w) {
  TyreSegment& first = w.segments[0];
  for (TyreZone& z : first.zones) {
    z.treadEnergy *= 1.0f / 16.0f;
    z.surfaceEnergy *= 1.0f / 16.0f;
  }
  first.wallEnergy[0] *= 1.0f / 16.0f;
  first.wallEnergy[1] *= 1.0f / 16.0f;
  for (int s = 1; s < kTyreSegments; ++s) w.segments[s] = first;
}

void GatherTyreSegments(Wheel& w) {
  TyreSegment& first = w.segments[0];
  for (TyreZone& z : first.zones) {
    z.treadEnergy *= 16.0f;
    z.surfaceEnergy *= 16.0f;
  }
  first.wallEnergy[0] *= 16.0f;
  first.wallEnergy[1] *= 16.0f;
}

namespace {

// A segment's heat exchange, written once for four wheels side by side (F4) and for two segments of
// them at once (F8): tread with surface, surface with the outside air, tread and walls with the air
// inside.
template <class T>
struct HeatRates {
  T tAir, surfaceCapacity, wallCapacity;
  T C, G, H, Gw, Hw;
};

// capacity: the zone's thickness x area x rubber. The energies are stepped in place, what goes to the
// air and the temperature come out through references.
template <class T>
[[gnu::always_inline]] inline void ExchangeZone(const HeatRates<T>& k, T& tread, T& surface, const T& capacity,
                                                T& toAir, T& temperature) {
  const T tt = tread / capacity;
  const T ts = surface / k.surfaceCapacity;
  const T c = (ts - tt) * k.C;
  const T h = (tt - k.tAir) * k.H;
  tread = tread + (c - h);
  surface = surface + ((kAmbient - ts) * k.G - c);
  toAir = h;
  temperature = tt;
}

template <class T>
[[gnu::always_inline]] inline void ExchangeWall(const HeatRates<T>& k, T& wall, T& toAir, T& temperature) {
  const T tw = wall / k.wallCapacity;
  const T h = (tw - k.tAir) * k.Hw;
  wall = wall + ((kAmbient - tw) * k.Gw - h);
  toAir = h;
  temperature = tw;
}

// RoundedCode in each lane: every lane gets the scalar code of its value.
template <bool avx>
[[gnu::always_inline]] inline __m128i RoundedCodes(F4 v, int top) {
  // From 0.5 to top the truncation is exact and the remainder too: from a half on it rounds up.
  const __m128i t = _mm_cvttps_epi32(v.v);
  const F4 f = v - F4(_mm_cvtepi32_ps(t));
  const __m128i r = _mm_sub_epi32(t, _mm_castps_si128((f >= 0.5f).v));  // the mask is -1 where it holds
  const __m128i high = _mm_castps_si128((v >= float(top)).v);
  const __m128i code = PickBits<avx>(high, _mm_set1_epi32(top), r);
  return _mm_and_si128(_mm_castps_si128((v >= 0.5f).v), code);
}

template <bool avx>
[[gnu::always_inline]] inline __m128i TemperatureCodes(F4 t) {
  return RoundedCodes<avx>((t - kAmbient) * 63.0f / (kHotRubber - kAmbient), 63);
}

static_assert(offsetof(Wheel, airEnergy) == offsetof(Wheel, rimEnergy) + 4 &&
                  offsetof(Wheel, setPressure) == offsetof(Wheel, rimEnergy) + 8 &&
                  offsetof(Wheel, airMass) == offsetof(Wheel, rimEnergy) + 12 &&
                  offsetof(WheelDef, sideWallArea) == offsetof(WheelDef, treadZoneArea) + 4 &&
                  offsetof(WheelDef, rimValue) == offsetof(WheelDef, treadZoneArea) + 8 &&
                  offsetof(WheelDef, pressureStiffness) == offsetof(WheelDef, treadZoneArea) + 12 &&
                  offsetof(WheelDef, rimWidth) == offsetof(WheelDef, rimRadius) + 4,
              "the values taken in lanes lie in runs of four and two floats");
static_assert(offsetof(Wheel, wearCodes) == offsetof(Wheel, temperatureCodes) + 7 &&
                  offsetof(Wheel, dirtCode) == offsetof(Wheel, wearCodes) + 3,
              "a wheel's eleven codes lie in one run of bytes");

// A segment is 12 floats: each zone's thickness, tread and surface energy, the two walls, the dirt.
static_assert(sizeof(TyreSegment) == 12 * sizeof(float), "segments are moved as three rows of four floats");
enum SegmentLane { kThickness = 0, kTread = 1, kSurface = 2, kWall = 9, kDirt = 11 };

// Segment s of four wheels, wheel m in lane m of each of its 12 floats, by three 4x4 transposes; the
// same transposes put them back.
[[gnu::always_inline]] inline void LoadSegments(TyreSegment* const g[4], F4 f[12]) {
  for (int b = 0; b < 3; ++b) {
    __m128 r0 = _mm_loadu_ps(&g[0]->zones[0].thickness + 4 * b), r1 = _mm_loadu_ps(&g[1]->zones[0].thickness + 4 * b),
           r2 = _mm_loadu_ps(&g[2]->zones[0].thickness + 4 * b), r3 = _mm_loadu_ps(&g[3]->zones[0].thickness + 4 * b);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    f[4 * b] = F4(r0), f[4 * b + 1] = F4(r1), f[4 * b + 2] = F4(r2), f[4 * b + 3] = F4(r3);
  }
}
[[gnu::always_inline]] inline void StoreSegments(const F4 f[12], TyreSegment* const g[4]) {
  for (int b = 0; b < 3; ++b) {
    __m128 r0 = f[4 * b].v, r1 = f[4 * b + 1].v, r2 = f[4 * b + 2].v, r3 = f[4 * b + 3].v;
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(&g[0]->zones[0].thickness + 4 * b, r0);
    _mm_storeu_ps(&g[1]->zones[0].thickness + 4 * b, r1);
    _mm_storeu_ps(&g[2]->zones[0].thickness + 4 * b, r2);
    _mm_storeu_ps(&g[3]->zones[0].thickness + 4 * b, r3);
  }
}

// Eight lanes as a plain vector type: its arithmetic (with a float standing for itself in every lane)
// needs no intrinsic, so the exchange templates take it too, and where AVX is on each operation is one
// 256-bit instruction.
typedef float F8 __attribute__((vector_size(32)));

// What a segment gives the sums: what each zone and wall gives the air and its temperature, in the
// order the sums take them, and the zones' thickness and the dirt.
template <class T>
struct SegmentOut {
  T toAir[5], temperature[5], thickness[3], dirt;
};

// One segment of four wheels (F4), or two (F8, the first in the low half): each zone's and wall's
// exchange. Vectors go by reference: an eight-lane value passed by value from code without the AVX
// target is refused by some compilers even where it is inlined.
template <class T>
[[gnu::always_inline]] inline void ExchangeSegment(const HeatRates<T>& k, const T& A, T f[12], SegmentOut<T>& out) {
  for (int i = 0; i < 3; ++i) {
    T* const zone = f + 3 * i;
    ExchangeZone<T>(k, zone[kTread], zone[kSurface], zone[kThickness] * A * kTreadHeat, out.toAir[i], out.temperature[i]);
    out.thickness[i] = zone[kThickness];
  }
  for (int j = 0; j < 2; ++j) ExchangeWall<T>(k, f[kWall + j], out.toAir[3 + j], out.temperature[3 + j]);
  out.dirt = f[kDirt];
}

// Each wheel's sums over its segments, taken in segment order.
struct SegmentSums {
  F4 air, zone[3], thickness[3], wall[2], dirt;
};
[[gnu::always_inline]] inline void AddSegment(SegmentSums& sum, const SegmentOut<F4>& g) {
  for (int i = 0; i < 3; ++i) {
    sum.air = sum.air + g.toAir[i];
    sum.zone[i] = sum.zone[i] + g.temperature[i];
    sum.thickness[i] = sum.thickness[i] + g.thickness[i];
  }
  for (int j = 0; j < 2; ++j) {
    sum.air = sum.air + g.toAir[3 + j];
    sum.wall[j] = sum.wall[j] + g.temperature[3 + j];
  }
  sum.dirt = sum.dirt + g.dirt;
}

// Segment s of four wheels, stepped and summed.
[[gnu::always_inline]] inline void StepSegment(const HeatRates<F4>& k, F4 A, TyreSegment* const g[4],
                                               SegmentSums& sum) {
  // Thickness and dirt go back as they came: lanes of the same wheel write the same values.
  F4 f[12];
  SegmentOut<F4> out;
  LoadSegments(g, f);
  ExchangeSegment<F4>(k, A, f, out);
  StoreSegments(f, g);
  AddSegment(sum, out);
}

[[gnu::target("avx"), gnu::always_inline]] inline F8 Twice(F4 x) { return _mm256_set_m128(x.v, x.v); }
// Halves loaded straight from the stored pair: the sums take them as memory operands.
[[gnu::always_inline]] inline void Split(const F8* x, int count, F4* low, F4* high) {
  for (int i = 0; i < count; ++i) {
    low[i] = F4(_mm_load_ps(reinterpret_cast<const float*>(x + i)));
    high[i] = F4(_mm_load_ps(reinterpret_cast<const float*>(x + i) + 4));
  }
}
// A pair's values as its first segment's and its second's.
[[gnu::always_inline]] inline void Halves(const SegmentOut<F8>& x, SegmentOut<F4>& first, SegmentOut<F4>& second) {
  Split(x.toAir, 5, first.toAir, second.toAir);
  Split(x.temperature, 5, first.temperature, second.temperature);
  Split(x.thickness, 3, first.thickness, second.thickness);
  Split(&x.dirt, 1, &first.dirt, &second.dirt);
}

// Four rows of eight turned as two 4x4 blocks, one per 128-bit half.
[[gnu::target("avx"), gnu::always_inline]] inline void TransposeHalves(__m256& r0, __m256& r1, __m256& r2, __m256& r3) {
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  r0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  r1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  r2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  r3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Segments of four wheels (g at the first) two at a time in eight lanes, each lane doing the four-lane
// operations on the same values; then summed in segment order, apart so that the sums need not hold
// registers through the exchange. Its own function: the AVX target needs one.
[[gnu::target("avx")]] void StepSegmentPairsAvx(const HeatRates<F4>& k4, F4 A4, TyreSegment* const g[4], int pairs,
                                                SegmentSums& sum) {
  SegmentOut<F8> out[kTyreSegments / 2];
  const HeatRates<F8> k{Twice(k4.tAir), Twice(k4.surfaceCapacity), Twice(k4.wallCapacity), Twice(k4.C),
                        Twice(k4.G),    Twice(k4.H),               Twice(k4.Gw),           Twice(k4.Hw)};
  const F8 A = Twice(A4);
  for (int p = 0; p < pairs; ++p) {
    F8 f[12];
    for (int b = 0; b < 3; ++b) {
      __m256 r[4];
      for (int m = 0; m < 4; ++m) {
        const float* at = &g[m][2 * p].zones[0].thickness + 4 * b;
        r[m] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at)), _mm_loadu_ps(at + 12), 1);
      }
      TransposeHalves(r[0], r[1], r[2], r[3]);
      for (int m = 0; m < 4; ++m) f[4 * b + m] = r[m];
    }
    ExchangeSegment<F8>(k, A, f, out[p]);
    for (int b = 0; b < 3; ++b) {
      __m256 r[4] = {f[4 * b], f[4 * b + 1], f[4 * b + 2], f[4 * b + 3]};
      TransposeHalves(r[0], r[1], r[2], r[3]);
      for (int m = 0; m < 4; ++m) {
        float* at = &g[m][2 * p].zones[0].thickness + 4 * b;
        _mm_storeu_ps(at, _mm256_castps256_ps128(r[m]));
        _mm_storeu_ps(at + 12, _mm256_extractf128_ps(r[m], 1));
      }
    }
  }
  for (int p = 0; p < pairs; ++p) {
    SegmentOut<F4> first, second;
    Halves(out[p], first, second);
    AddSegment(sum, first);
    AddSegment(sum, second);
  }
}

// Up to four wheels side by side, wheel m in lane m; unused lanes repeat the last wheel, so they write
// back the very values of its own lane. Each lane sums its own wheel's segments in segment order, so the result is the
// wheel's own, whichever wheels share the call.
template <bool kAvx>
[[gnu::always_inline]] inline void UpdateTemperaturesOf(Wheel* const* w, const WheelDef* const* a, int count,
                                                        float dt, float b, bool oneSegment) {
  const int idx[4] = {0, count > 1 ? 1 : 0, count > 2 ? 2 : count - 1, count > 3 ? 3 : count - 1};
  const Wheel* const lw[4] = {w[idx[0]], w[idx[1]], w[idx[2]], w[idx[3]]};
  const WheelDef* const ld[4] = {a[idx[0]], a[idx[1]], a[idx[2]], a[idx[3]]};
  // The wheels' and definitions' values in lanes, by transposes of the runs they lie in: the scalar
  // sums, lane by lane.
  __m128 e[4], z[4], rim[4];
  for (int m = 0; m < 4; ++m) {
    e[m] = _mm_loadu_ps(&lw[m]->rimEnergy);
    z[m] = _mm_loadu_ps(&ld[m]->treadZoneArea);
    rim[m] = LoadTwo(&ld[m]->rimRadius);
  }
  _MM_TRANSPOSE4_PS(e[0], e[1], e[2], e[3]);  // rim and air energy, set pressure, air mass
  _MM_TRANSPOSE4_PS(z[0], z[1], z[2], z[3]);  // zone and wall area, rim volume
  const F4 r(_mm_setr_ps(ld[0]->tyreRadius, ld[1]->tyreRadius, ld[2]->tyreRadius, ld[3]->tyreRadius));
  const F4 gauge(_mm_setr_ps(lw[0]->gaugePressure, lw[1]->gaugePressure, lw[2]->gaugePressure, lw[3]->gaugePressure));
  F4 A(z[0]), S(z[1]);
  if (oneSegment) {
    A = A * float(kTyreSegments);
    S = S * float(kTyreSegments);
  }
  const F4 rimStart(e[0]), tRim = rimStart / (F4(z[2]) * 1000.0f * 2700.0f);
  const F4 q = (kAtmosphere + gauge) / kAtmosphere;
  const F4 full = r * 0.03f;
  HeatRates<F4> k;
  k.tAir = F4(e[1]) / (F4(e[3]) * 1005.0f);
  k.surfaceCapacity = r * 0.001f * A * kTreadHeat;
  k.wallCapacity = r * 0.015f * S * kTreadHeat;
  k.C = dt * (A / (r * 0.001f)) * 0.15f;
  k.G = dt * A * 10.0f * b;
  k.H = dt * A * 10.0f * q;
  k.Gw = dt * S * 10.0f * b;
  k.Hw = dt * S * 10.0f * q;

  const int n = SegmentCount(oneSegment);
  SegmentSums sum{F4(e[1]), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f};
  TyreSegment* const first[4] = {w[idx[0]]->segments, w[idx[1]]->segments, w[idx[2]]->segments,
                                 w[idx[3]]->segments};
  int s = 0;
  if constexpr (kAvx) {
    StepSegmentPairsAvx(k, A, first, n / 2, sum);
    s = n / 2 * 2;
  }
  for (; s < n; ++s) {
    TyreSegment* const g[4] = {first[0] + s, first[1] + s, first[2] + s, first[3] + s};
    StepSegment(k, A, g, sum);
  }

  // The condition codes, all in lanes: a zone's, the air's, the walls', the rim's; then wear and dirt.
  const F4 inv = 1.0f / float(n);
  const F4 zoneT[3] = {sum.zone[0] * inv, sum.zone[1] * inv, sum.zone[2] * inv};
  const int burst = _mm_movemask_ps((zoneT[0] > kHotRubber || zoneT[1] > kHotRubber || zoneT[2] > kHotRubber).v);
  // Code c of wheel m in lane m of code[c]; the twelfth row pads the last transpose.
  __m128i code[12];
  for (int i = 0; i < 3; ++i) {
    code[i] = TemperatureCodes<kAvx>(zoneT[i]);
    code[7 + i] = RoundedCodes<kAvx>((sum.thickness[i] * inv - 0.3f * full) * 7.0f / (0.7f * full), 7);
  }
  code[3] = TemperatureCodes<kAvx>(k.tAir);
  code[4] = TemperatureCodes<kAvx>(sum.wall[0] * inv);
  code[5] = TemperatureCodes<kAvx>(sum.wall[1] * inv);
  code[6] = TemperatureCodes<kAvx>(tRim);
  code[10] = RoundedCodes<kAvx>(sum.dirt * inv * 43.75f, 7);
  code[11] = _mm_setzero_si128();
  // Turned so that row m of each block holds wheel m's codes, then packed to bytes (every code fits
  // 0..63): wheel m's eleven in the order the record keeps them.
  __m128 row[3][4];
  for (int j = 0; j < 3; ++j) {
    for (int m = 0; m < 4; ++m) row[j][m] = _mm_castsi128_ps(code[4 * j + m]);
    _MM_TRANSPOSE4_PS(row[j][0], row[j][1], row[j][2], row[j][3]);
  }

  // The rim's exchange with the outside air and with the air inside, in lanes.
  const __m128 rim01 = _mm_unpacklo_ps(rim[0], rim[1]), rim23 = _mm_unpacklo_ps(rim[2], rim[3]);
  const F4 rimRadius(_mm_movelh_ps(rim01, rim23)), rimWidth(_mm_movehl_ps(rim23, rim01));
  const F4 D = dt * (rimWidth * rimRadius * 6.28318531f) * 10.0f;
  const F4 h = D * q * (tRim - k.tAir);
  const F4 rimEnergy = rimStart + (b * D * 0.1f * (kAmbient - tRim) - h), airEnergy = sum.air + h;
  // Each wheel's rim and air energy side by side, as the record keeps them.
  const __m128 pairs[2] = {_mm_unpacklo_ps(rimEnergy.v, airEnergy.v), _mm_unpackhi_ps(rimEnergy.v, airEnergy.v)};
  for (int m = 0; m < count; ++m) {
    Wheel& x = *w[m];
    if (burst >> m & 1) x.failed = 1;
    const __m128i bytes = _mm_packus_epi16(
        _mm_packs_epi32(_mm_castps_si128(row[0][m]), _mm_castps_si128(row[1][m])),
        _mm_packs_epi32(_mm_castps_si128(row[2][m]), _mm_setzero_si128()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x.temperatureCodes), bytes);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 7));  // codes 7 to 10
    std::memcpy(x.temperatureCodes + 7, &last, 4);
    const __m128 pair = m & 1 ? _mm_movehl_ps(pairs[m >> 1], pairs[m >> 1]) : pairs[m >> 1];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&x.rimEnergy), _mm_castps_si128(pair));
  }
}

// The same operations in the same order either way: the AVX copy steps two segments at a time and caps the
// codes by blends.
void UpdateTemperaturesSse2(Wheel* const* w, const WheelDef* const* a, int count, float dt, float b, bool one) {
  UpdateTemperaturesOf<false>(w, a, count, dt, b, one);
}
[[gnu::target("avx")]] void UpdateTemperaturesAvx(Wheel* const* w, const WheelDef* const* a, int count, float dt,
                                                  float b, bool one) {
  UpdateTemperaturesOf<true>(w, a, count, dt, b, one);
}

}  // namespace

void UpdateTyreTemperatures(Wheel* const* wheels, const WheelDef* const* axles, int count, float dt, float b,
                            bool oneSegment) {
  for (int base = 0; base < count; base += 4) {
    const int lanes = count - base < 4 ? count - base : 4;
    if (g_simAvx) UpdateTemperaturesAvx(wheels + base, axles + base, lanes, dt, b, oneSegment);
    else UpdateTemperaturesSse2(wheels + base, axles + base, lanes, dt, b, oneSegment);
  }
}

void UpdateTyreTemperatures(Wheel& w, const WheelDef& a, float dt, float b, bool oneSegment) {
  Wheel* const wheels[1] = {&w};
  const WheelDef* const axles[1] = {&a};
  UpdateTyreTemperatures(wheels, axles, 1, dt, b, oneSegment);
}

void UpdateLinkedSuspension(Wheel& w, const WheelDef& a) {
  const float t = w.compression + w.travelOffset;
  const float h = w.sideSign;
  const int type = w.suspensionType;
  if (type != 3 && type != 4) return;

  const float px = w.lowerPivot[0], pz = w.lowerPivot[1];
  const float L = a.ArmLength() - w.lowerArmShortening;
  if (!(L > 0.0f)) return;
  const float ang = t / L + w.armAngle;
  const float ca = DCos(ang), sa = DSin(ang);
  const float q = a.uprightOffset;
  float m, k;
  Vec3f e2{0, 0, 0};
  if (type == 3) {
    const Vec3f e{px + h * L * ca, w.mount[1], pz + L * sa};
    const Vec3f n = UnitOrZero({w.strutTop.x - e.x, w.strutTop.y - e.y, w.strutTop.z - e.z});
    w.steeringAxis = n;
    w.centre = {e.x + q * n.x, e.y + q * n.y, e.z + q * n.z};
    const float l = std::sqrt(n.x * n.x + n.z * n.z);
    if (!(l > 0.0f)) return;
    m = n.x / l;
    k = n.z / l;
  } else {
    const float c = a.casterAngle;
    const float sc = DSin(c), cc = DCos(c);
    const Vec3f e1{px + h * L * ca, w.mount[1] + q * sc, pz + L * sa};
    const float lu = a.UpperLinkLength() - w.upperLinkShortening;
    const float ell = 2.0f * q * cc;
    const float dx = e1.x - w.upperPivot[0], dz = e1.z - w.upperPivot[1];
    const float d = std::sqrt(dx * dx + dz * dz);
    if (!(d > 0.0f) || !(ell > 0.0f) || !(q > 0.0f)) return;
    const float ux = dx / d, uz = dz / d;
    const float f = (d * d + lu * lu - ell * ell) / (2.0f * d);
    const float g2 = lu * lu - f * f;
    if (g2 < 0.001f) return;  // the links cannot close
    const float g = std::sqrt(g2);
    e2 = {w.upperPivot[0] + f * ux + h * g * -uz, w.mount[1] - q * sc, w.upperPivot[1] + f * uz + h * g * ux};
    w.centre = {(e1.x + e2.x) / 2.0f, (e1.y + e2.y) / 2.0f, (e1.z + e2.z) / 2.0f};
    w.steeringAxis = {(e2.x - e1.x) / (2.0f * q), (e2.y - e1.y) / (2.0f * q), (e2.z - e1.z) / (2.0f * q)};
    m = (e2.x - e1.x) / ell;
    k = (e2.z - e1.z) / ell;
  }
  const float w1 = w.direction1, w2 = w.direction2;
  w.wheelAxis = {h * (m * w1 + k * w2), 0.0f, h * (k * w1 - m * w2)};
  const Vec3f& ax = w.wheelAxis;
  const float B = a.rimOffset, r = a.tyreRadius;
  w.contactOffset = {h * B * ax.x + r * ax.z, h * B * ax.y, h * B * ax.z - r * ax.x};
  const float cx = w.centre.x + w.contactOffset.x, cz = w.centre.z + w.contactOffset.z;

  float D, j;
  if (type == 3) {
    D = h * ca * m + sa * k;
    j = (std::fabs(D) > 0.001f) ? (w.swingArm[0] * m + w.swingArm[1] * k) / D : 0.0f;
  } else {
    const float ex = (e2.x - w.upperPivot[0]) / (a.UpperLinkLength() - w.upperLinkShortening);
    const float ez = (e2.z - w.upperPivot[1]) / (a.UpperLinkLength() - w.upperLinkShortening);
    D = ex * sa - ez * h * ca;
    j = (std::fabs(D) > 0.001f) ? (w.swingArm[1] * ex - w.swingArm[0] * ez) / D : 0.0f;
  }
  if (std::fabs(D) <= 0.001f) {
    w.travelDirection = {-h * sa, 0.0f, ca};
    return;
  }
  const float ix = px + j * h * ca, iz = pz + j * sa;
  Vec3f dir = D > 0.001f ? UnitOrZero({cz - iz, 0.0f, ix - cx}) : UnitOrZero({iz - cz, 0.0f, cx - ix});
  if (type == 3) dir = {h * dir.x, 0.0f, h * dir.z};
  w.travelDirection = dir;
}

}  // namespace kvz
