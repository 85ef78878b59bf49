#include "vehicle/tyre.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <immintrin.h>

#include "devices/response_tables.h"
#include "core/dmath.h"
#include "core/dmath_lanes.h"

namespace kvz {

const SurfaceType kSurfaceTable[kSurfaceTypes] = {
    {0.12f, 0.0f, 0, 240, 1, 0},  {0.12f, 0.0f, 0, 230, 1, 0},   {0.24f, 0.05f, 1, 200, 0, 8},
    {0.18f, 0.03f, 1, 160, 0, 8}, {0.24f, 0.3f, 1, 180, 0, 16},  {0.2f, 0.02f, 1, 180, 0, 16},
    {0.12f, 0.0f, 0, 220, 1, 0},  {0.12f, 0.0f, 0, 220, 1, 0},   {0.24f, 0.5f, 1, 140, 0, 8},
    {0.12f, 0.0f, 0, 220, 0, 0},  {0.12f, 0.0f, 0, 220, 0, 0},   {0.24f, 0.05f, 1, 200, 0, 8},
    {0.12f, 0.0f, 0, 240, 1, 0},  {0.01f, 0.0f, 0, 100, 0, 0},
};

namespace {

// Sets of surface types, type t in bit t: the loose ones, and the firm ones without rolling drag.
template <class Test>
constexpr int TypesWhere(Test test) {
  int types = 0;
  for (int t = 0; t < kSurfaceTypes; ++t) types |= test(kSurfaceTable[t]) ? 1 << t : 0;
  return types;
}
const int kLooseTypes = TypesWhere([](const SurfaceType& s) { return s.loose != 0; });
const int kFirmUndraggedTypes = TypesWhere([](const SurfaceType& s) { return s.loose == 0 && s.rollingDrag == 0.0f; });

}  // namespace

const SurfaceType& SurfaceOf(int type) {
  return kSurfaceTable[(type < 0 || type > kNoSurface) ? kNoSurface : type];
}

namespace {

// The tyre step runs for every wheel at every sub-step: its small helpers are always inlined.
#define KVZ_HOT_INLINE [[gnu::always_inline]] inline

constexpr float kTyreWrap = 32.0f * 3.14159265f;
constexpr float kRubber = 2000.0f * 910.0f;

KVZ_HOT_INLINE Vec3f operator+(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
KVZ_HOT_INLINE Vec3f operator-(Vec3f a, Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
KVZ_HOT_INLINE Vec3f operator*(Vec3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
KVZ_HOT_INLINE Vec3f& operator+=(Vec3f& a, Vec3f b) { return a = a + b; }
KVZ_HOT_INLINE Vec3f& operator-=(Vec3f& a, Vec3f b) { return a = a - b; }
KVZ_HOT_INLINE float Dot(Vec3f a, Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
KVZ_HOT_INLINE Vec3f Cross(Vec3f a, Vec3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
KVZ_HOT_INLINE float Length(Vec3f a) { return std::sqrt(Dot(a, a)); }
KVZ_HOT_INLINE Vec3f Unit(Vec3f a) {
  const float l = Length(a);
  return l > 0.0f ? a * (1.0f / l) : Vec3f{0.0f, 0.0f, 0.0f};
}
KVZ_HOT_INLINE Vec3f Rotate(const float* m, Vec3f v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}
// The scalar forms of the lane operations in core/dmath_lanes.h, so that one template serves a wheel and four
// side by side; `avx` is true in the AVX copy of the step and changes nothing for a single wheel's values.
// fmax and fmin as the C library gives them here (maxss/minss, and the other operand when one is NaN),
// without the call.
template <bool avx>
KVZ_HOT_INLINE float Fmax(float x, float y) { return x != x ? y : (y != y ? x : (x > y ? x : y)); }
template <bool avx>
KVZ_HOT_INLINE float Fmin(float x, float y) { return x != x ? y : (y != y ? x : (x < y ? x : y)); }
template <bool avx>
KVZ_HOT_INLINE float Pick(bool c, float a, float b) { return c ? a : b; }
KVZ_HOT_INLINE float Sqrt(float x) { return std::sqrt(x); }
KVZ_HOT_INLINE float Fabs(float x) { return std::fabs(x); }
KVZ_HOT_INLINE bool AllOf(bool c) { return c; }
KVZ_HOT_INLINE bool AnyOf(bool c) { return c; }
template <bool avx, class T>
KVZ_HOT_INLINE T Smoothstep(T t) {
  return Pick<avx>(t <= 0.0f, T(0.0f), Pick<avx>(t >= 1.0f, T(1.0f), t * t * (T(3.0f) - T(2.0f) * t)));
}

// A ground-fixed anchor: limited spring towards the point, sliding once the force passes the limit.
KVZ_HOT_INLINE Vec3f Anchored(Vec3f& anchor, Vec3f point, float stiffness, float limit) {
  if (limit * limit < 0.0001f) {
    anchor = point;
    return {0.0f, 0.0f, 0.0f};
  }
  Vec3f t = (anchor - point) * stiffness;
  const float t2 = Dot(t, t);
  if (t2 > limit * limit) {
    t = t * (limit / std::sqrt(t2));
    anchor = point + t * (1.0f / stiffness);
  }
  return t;
}

KVZ_HOT_INLINE void Push(TyreBody* body, Vec3f force, Vec3f at, float dt) {
  if (!body) return;
  const Vec3f j = force * -dt;
  body->impulse += j;
  body->angularImpulse += Cross(at - body->predictedPosition, j);
}

KVZ_HOT_INLINE void ClearContact(Wheel& w) {
  w.longDeflection = w.latDeflection = 0.0f;
  w.normalForce = 0.0f;
  w.normalVector = {0.0f, 0.0f, 0.0f};
  w.slipLong = w.slipLat = w.slip = w.skidSlip = 0.0f;
  w.patchLength = w.patchLengthLat = 0.0f;
  w.patchWidthTerm = 0.0f;
  w.zoneDeflection[0] = w.zoneDeflection[1] = w.zoneDeflection[2] = 0.0f;
  w.frictionCoefficient = 0.0f;
  w.gripLimit = 0.0f;
  w.previousDepth = 0.0f;
  w.hadDepth = 0;
  w.contactFlags &= ~(kGroundContact | kRimOnGround);
}

// The tread segments of four angles, as TyreSegmentAt gives them.
KVZ_HOT_INLINE __m128i SegmentsOf(F4 angles) {
  const F4 x = F4(16.0f) * angles / kTwoPi;
  // RoundAway lane by lane: truncate, then step away from zero by the remainder; out of range (and NaN)
  // it gives INT32_MIN, whose low bits are 0.
  const __m128i t = _mm_cvttps_epi32(x.v);
  const F4 f = x - F4(_mm_cvtepi32_ps(t));
  const __m128i up = _mm_castps_si128((f >= 0.5f).v), down = _mm_castps_si128((f <= -0.5f).v);
  const __m128i rounded = _mm_add_epi32(_mm_sub_epi32(t, up), down);
  // (Out of range, INT32_MIN's low bits and 0's are alike.)
  const __m128i inRange = _mm_castps_si128((x >= -2147483648.0f && x < 2147483648.0f).v);
  return _mm_and_si128(_mm_and_si128(inRange, rounded), _mm_set1_epi32(15));
}

}  // namespace

int TyreSegmentAt(float angle) {
  // Negative angles give negative remainders: mask instead of mod.
  return RoundAway(16.0f * angle / kTwoPi) & 15;
}

void TyreSegmentsAt(const float angles[4], int segments[4]) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(segments), SegmentsOf(F4::Load(angles)));
}

namespace {

// The tread over one sub-step, from its deflection carried into the new patch frame and the ground's
// travel under the patch (gf forward, gs sideways).
template <class T>
struct Tread {
  T longD, latD;
  T h;        // force carried by the deflected tread
  T sliding;  // sliding distance of the sub-step
  T skidSlip, sx, sy, sg;
};

// What the step can work out before it touches any state, for up to four wheels side by side: the
// pressure, the wheel and patch frames, the depth and the zones' grip, and in the normal sub-step the
// whole contact (load, tread, heat, wear and force) that the wheel then takes in.
struct alignas(16) TyreFrames {
  float p[4], K[4], invK[4];
  float axis[3][4];
  int surfaceType[4];  // under each wheel, as SurfaceOf takes it (no surface without ground)
  float n[3][4], fwd[3][4], side[3][4];
  float s[4];
  float patch[3][4];
  float e[4];
  float dir[3][4];
  float steeringAxis[3][4];  // in world axes (the normal sub-step's)
  float zoneGrip[3][4];
  // The normal sub-step's load on a touching tyre, worked out before its state changes.
  float zoneDefl[3][4], zoneSum[4];
  float N[4], mu0[4], widthTerm[4], patchLength[4];
  int rimDown[4];
  Tread<float[4]> tread;
  float treadHeat[3][4], wallHeat[2][4], heat[4];  // rolling heat of the zones and walls, and its sum
  float surfaceHeat[3][4], work[4];  // surface heat of each zone's sliding work, and the work
  // The segment's dirt after the step, and the worn zones' thickness (held at the floor; worn: one reached it).
  float dirt[4], thickness[3][4];
  int worn[4];
  // The tread's force with its damping, the ground's push, and the torque the force takes off the spin.
  float normalVector[3][4], force[3][4], torque[4];
  // The wheels whose whole step is worked out here (see ComputeTyreFramesOf), and what it leaves them
  // besides their contact record, which goes straight to them.
  int settled[4];
  float aligning[4], driveTorque[4], compressionRate[4], angularSpeed[4], rotationIncrement[4], rotationAngle[4];
  float gripLimit[4];
  int settledLanes;  // the lanes of settled, as bits
  TyreSegment* seg[4];  // each lane's segment under the road
};

// A wheel's contact record: its fields from longDeflection to patchNormal, 4-byte values in a row.
constexpr size_t kContactStart = offsetof(Wheel, longDeflection);
constexpr int kContactRows = 47;
static_assert(offsetof(Wheel, patchNormal) + sizeof(Vec3f) - kContactStart == kContactRows * sizeof(float),
              "the contact record holds 4-byte fields only, in a row");

// Rows of four lanes turned into each lane's fields in a row, four fields at a time (the last four overlap the
// ones before).
KVZ_HOT_INLINE void StoreRows(char* const (&to)[4], const float (&rows)[kContactRows][4]) {
#pragma GCC unroll 12
  for (int g = 0; g < kContactRows; g += 4) {
    const int f = g + 4 <= kContactRows ? g : kContactRows - 4;
    __m128 r0 = _mm_load_ps(rows[f]), r1 = _mm_load_ps(rows[f + 1]), r2 = _mm_load_ps(rows[f + 2]),
           r3 = _mm_load_ps(rows[f + 3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const size_t at = size_t(f) * sizeof(float);
    _mm_storeu_ps(reinterpret_cast<float*>(to[0] + at), r0);
    _mm_storeu_ps(reinterpret_cast<float*>(to[1] + at), r1);
    _mm_storeu_ps(reinterpret_cast<float*>(to[2] + at), r2);
    _mm_storeu_ps(reinterpret_cast<float*>(to[3] + at), r3);
  }
}

// Rows i and i + 4 side by side.
[[gnu::target("avx")]] KVZ_HOT_INLINE __m256 RowPair(const float (&rows)[kContactRows][4], int i) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(rows[i])), _mm_load_ps(rows[i + 4]), 1);
}

// The same eight fields at a time, each 128-bit half turning four rows (not forced inline: the AVX target
// needs a function of its own).
[[gnu::target("avx")]] void StoreRowsAvx(char* const (&to)[4], const float (&rows)[kContactRows][4]) {
#pragma GCC unroll 6
  for (int g = 0; g < kContactRows; g += 8) {
    const int f = g + 8 <= kContactRows ? g : kContactRows - 8;
    const __m256 r0 = RowPair(rows, f), r1 = RowPair(rows, f + 1), r2 = RowPair(rows, f + 2), r3 = RowPair(rows, f + 3);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    const size_t at = size_t(f) * sizeof(float);
    _mm256_storeu_ps(reinterpret_cast<float*>(to[0] + at), _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(reinterpret_cast<float*>(to[1] + at), _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)));
    _mm256_storeu_ps(reinterpret_cast<float*>(to[2] + at), _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(reinterpret_cast<float*>(to[3] + at), _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)));
  }
}

// The settled lanes' contact records, held a row per field, go to their wheels; the other lanes' go to a spare.
template <bool avx>
KVZ_HOT_INLINE void StoreContacts(Wheel* const (&w)[4], M4 settled, const float (&rows)[kContactRows][4]) {
  alignas(16) float spare[kContactRows];
  const int lanes = _mm_movemask_ps(settled.v);
  char* to[4];
  for (int k = 0; k < 4; ++k)
    to[k] = (lanes >> k & 1) ? reinterpret_cast<char*>(w[k]) + kContactStart : reinterpret_cast<char*>(spare);
  if constexpr (avx) StoreRowsAvx(to, rows);
  else StoreRows(to, rows);
}

KVZ_HOT_INLINE Vec3f LaneOf(const float (&v)[3][4], int k) { return {v[0][k], v[1][k], v[2][k]}; }

struct V4 {
  F4 x, y, z;
};
KVZ_HOT_INLINE V4 operator+(const V4& a, const V4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
KVZ_HOT_INLINE V4 operator-(const V4& a, const V4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
KVZ_HOT_INLINE V4 operator*(const V4& a, F4 s) { return {a.x * s, a.y * s, a.z * s}; }
KVZ_HOT_INLINE F4 Dot(const V4& a, const V4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
KVZ_HOT_INLINE V4 Cross(const V4& a, const V4& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <bool avx>
KVZ_HOT_INLINE V4 Pick(M4 c, const V4& a, const V4& b) {
  return {Pick<avx>(c, a.x, b.x), Pick<avx>(c, a.y, b.y), Pick<avx>(c, a.z, b.z)};
}
template <bool avx>
KVZ_HOT_INLINE V4 Unit(const V4& a) {
  const F4 l = Sqrt(Dot(a, a));
  return Pick<avx>(l > 0.0f, a * (F4(1.0f) / l), V4{0.0f, 0.0f, 0.0f});
}
KVZ_HOT_INLINE V4 LanesOf(const float (&v)[3][4]) { return {F4::Load(v[0]), F4::Load(v[1]), F4::Load(v[2])}; }
KVZ_HOT_INLINE V4 RotateLanes(const float* m, const V4& v) {
  return {F4(m[0]) * v.x + F4(m[1]) * v.y + F4(m[2]) * v.z, F4(m[3]) * v.x + F4(m[4]) * v.y + F4(m[5]) * v.z,
          F4(m[6]) * v.x + F4(m[7]) * v.y + F4(m[8]) * v.z};
}

// Patch length from the grip limit, never below a millimetre (nor NaN).
template <bool avx, class T>
KVZ_HOT_INLINE T PatchLengthOf(T N, T mu0, T r, T K, T initialScale) {
  const T l = Pick<avx>(K > 0.0f, Sqrt(N * mu0 / (T(2.0f) * r * K)) * initialScale * 0.35f, T(0.0f));
  return Pick<avx>(l >= 0.001f, l, T(0.001f));
}

// Rolling on its tread the tyre slips against the friction curves (fx, fy from lookUp); else it sticks
// like a brush. Both are worked out and `slipping` picks one, so that lanes can take either.
template <bool avx, class T, class Mask, class LookUp>
KVZ_HOT_INLINE Tread<T> DeflectTread(T longD, T latD, T gf, T gs, T rolled, T r, T s, T l, T L, T K, T invK,
                                     T deflLimit, Mask slipping, Mask loose, T peak, T firstSlope, float k,
                                     LookUp lookUp) {
  // Slip against the friction curves.
  const T agf = Fabs(gf);
  T sx = (rolled - gf) * 2.0f / agf;
  const T sy = T(-0.1f) * s - gs / agf;
  T sg = Sqrt(sx * sx + sy * sy);
  const Mask blend = !loose && sg > l;
  if (AnyOf(blend)) {
    const T t = Smoothstep<avx>((sg - l) / (T(3.0f) * l));
    sx = Pick<avx>(blend, sx + ((rolled - gf) / agf - sx) * t, sx);
    sg = Pick<avx>(blend, Sqrt(sx * sx + sy * sy), sg);
  }
  const T x = sg * peak / l;
  T fx, fy;
  lookUp(x, fx, fy);
  const Mask moving = sg >= 0.0001f;
  const T ry = sy / sg;
  const T mu = fx + ry * ry * (fy - fx);
  T slid = agf * sg;
  slid = Pick<avx>(x > 0.001f, slid * (x * firstSlope - mu) / (x * firstSlope), slid);
  const T hs = Fmin<avx>(mu * L, deflLimit);
  const T longS = Pick<avx>(moving, longD + ((hs / sg) * sx * invK / 2.0f - longD) * k, longD * (1.0f - k));
  const T latS = Pick<avx>(moving, latD + ((hs / sg) * sy * invK - latD) * k, latD * (1.0f - k));

  // Sticking like a brush (not worked out when every lane slips: the selects below would drop it).
  T longB = 0.0f, latB = 0.0f, lim = 0.0f, hd = 0.0f, sc = 0.0f;
  Mask over{};
  if (!AllOf(slipping)) {
    const T share = T(1.0f) - Fabs(rolled) / r;
    longB = longD * share + (rolled - gf);
    latB = latD * share - gs;
    lim = Fmin<avx>(Pick<avx>(loose, T(1.0f), T(0.95f)) * L, deflLimit);
    const T fl = K * latB, fo = T(2.0f) * K * longB;
    hd = Sqrt(fl * fl + fo * fo);
    over = hd > lim;
    sc = Pick<avx>(hd > 0.0f, lim / hd, T(0.0f));
    longB = Pick<avx>(over, longB * sc, longB);
    latB = Pick<avx>(over, latB * sc, latB);
  }

  Tread<T> o;
  o.longD = Pick<avx>(slipping, longS, longB);
  o.latD = Pick<avx>(slipping, latS, latB);
  o.h = Pick<avx>(slipping, Pick<avx>(moving, hs, T(0.0f)), Pick<avx>(over, lim, hd));
  o.sliding =
      Pick<avx>(slipping, Pick<avx>(moving, slid, T(0.0f)), Pick<avx>(over, hd * (T(1.0f) - sc) * invK, T(0.0f)));
  o.skidSlip = Pick<avx>(slipping, Fmin<avx>(sg, T(2.0f) * l), Pick<avx>(over, T(2.0f) * l, T(0.0f)));
  o.sx = Pick<avx>(slipping, sx, T(0.0f));
  o.sy = Pick<avx>(slipping, sy, T(0.0f));
  o.sg = Pick<avx>(slipping, sg, T(0.0f));
  return o;
}

// The suspension's push along its travel beyond spring, damper and anti-roll, none into a stop it sits on.
template <bool avx, class T>
KVZ_HOT_INLINE T SuspensionNet(T along, T compression, T maxCompression, T springRate, T antiRoll, T rate, T bump,
                               T rebound) {
  const T damping = Pick<avx>(rate > 0.0f, bump, rebound);
  const T net = along - (springRate * compression - antiRoll + rate * damping);
  return Pick<avx>((compression <= 0.0f && net < 0.0f) || (compression >= maxCompression && net > 0.0f), T(0.0f), net);
}

template <bool avx, class T>
KVZ_HOT_INLINE T Clamped(T x, float limit) {
  return Pick<avx>(x > limit, T(limit), Pick<avx>(x < -limit, T(-limit), x));
}

// The spin after a sub-step under drive and brake torque; the brake never reverses the wheel.
template <bool avx, class T>
KVZ_HOT_INLINE T SpinOf(T speed, T driveTorque, T brakeTorque, T inertia, float dt) {
  const T perTorque = T(dt) / inertia;
  speed = speed + perTorque * driveTorque;
  const T brake = perTorque * brakeTorque;
  return Pick<avx>(Fabs(speed) <= brake, T(0.0f), speed - Pick<avx>(speed > 0.0f, brake, -brake));
}

// A rotation angle kept within +-32 pi.
template <bool avx, class T>
KVZ_HOT_INLINE T Wrapped(T angle) {
  return Pick<avx>(angle > kTyreWrap, angle - 2.0f * kTyreWrap, Pick<avx>(angle < -kTyreWrap, angle + 2.0f * kTyreWrap, angle));
}

// A friction curve looked up in each lane's own table, as LookUpResponse does it.
template <bool avx>
KVZ_HOT_INLINE F4 LookUpResponses(const ResponseTable* const* t, bool oneTable, F4 x) {
  const F4 u = x / (oneTable ? F4(t[0]->step) : F4(_mm_setr_ps(t[0]->step, t[1]->step, t[2]->step, t[3]->step)));
  // The sample index in every lane at once (truncation, as int() has it); lanes outside the table take
  // sample 1: the selects below drop them.
  const __m128i inside = _mm_castps_si128((u >= 1.0f && u < 64.0f).v);
  const __m128i index = PickBits<avx>(inside, _mm_cvttps_epi32(u.v), _mm_set1_epi32(1));
  alignas(16) int i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
  // Each lane's two neighbouring samples in one 8-byte load, then the four lanes' lower and upper ones.
  auto pair = [&](int k) { return &(oneTable ? t[0] : t[k])->values[i[k] - 1]; };
  const __m128 p01 = _mm_loadh_pi(LoadTwo(pair(0)), reinterpret_cast<const __m64*>(pair(1)));
  const __m128 p23 = _mm_loadh_pi(LoadTwo(pair(2)), reinterpret_cast<const __m64*>(pair(3)));
  const F4 below(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
  const F4 above(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
  F4 v = below + (above - below) * (u - F4(_mm_cvtepi32_ps(index)));
  // Mostly every lane is inside the table.
  if (!AllOf(M4{_mm_castsi128_ps(inside)})) {
    auto sample = [&](int i) {
      return oneTable ? F4(t[0]->values[i])
                      : F4(_mm_setr_ps(t[0]->values[i], t[1]->values[i], t[2]->values[i], t[3]->values[i]));
    };
    v = Pick<avx>(u >= 64.0f, sample(63), v);
    v = Pick<avx>(u < 1.0f, u * sample(0), v);
  }
  return Pick<avx>(x > 0.0f, v, 0.0f);
}

// Each curve looked up on its own, in either copy (kept out of line: the tables mostly share their steps).
[[gnu::noinline]] void LookUpOneByOneSse2(const ResponseTable* const* t, const ResponseTable* const* s, bool oneTable,
                                          F4 x, F4& ft, F4& fs) {
  ft = LookUpResponses<false>(t, oneTable, x);
  fs = LookUpResponses<false>(s, oneTable, x);
}
[[gnu::noinline, gnu::target("avx")]] void LookUpOneByOneAvx(const ResponseTable* const* t,
                                                             const ResponseTable* const* s, bool oneTable, F4 x,
                                                             F4& ft, F4& fs) {
  ft = LookUpResponses<true>(t, oneTable, x);
  fs = LookUpResponses<true>(s, oneTable, x);
}

// Two curves whose tables share their steps (t's and s's step alike in each lane) looked up at once: x
// falls on the same place of both.
template <bool avx>
KVZ_HOT_INLINE void LookUpResponsePair(const ResponseTable* const* t, const ResponseTable* const* s, bool oneTable,
                                       F4 x, F4& ft, F4& fs) {
  const F4 u = x / (oneTable ? F4(t[0]->step) : F4(_mm_setr_ps(t[0]->step, t[1]->step, t[2]->step, t[3]->step)));
  const __m128i inside = _mm_castps_si128((u >= 1.0f && u < 64.0f).v);
  const __m128i index = PickBits<avx>(inside, _mm_cvttps_epi32(u.v), _mm_set1_epi32(1));
  alignas(16) int i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
  const F4 within = u - F4(_mm_cvtepi32_ps(index));
  const bool allInside = AllOf(M4{_mm_castsi128_ps(inside)});
  const M4 positive = x > 0.0f;
  auto of = [&](const ResponseTable* const* t) __attribute__((always_inline)) {
    auto pair = [&](int k) { return &(oneTable ? t[0] : t[k])->values[i[k] - 1]; };
    const __m128 p01 = _mm_loadh_pi(LoadTwo(pair(0)), reinterpret_cast<const __m64*>(pair(1)));
    const __m128 p23 = _mm_loadh_pi(LoadTwo(pair(2)), reinterpret_cast<const __m64*>(pair(3)));
    const F4 below(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
    const F4 above(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
    F4 v = below + (above - below) * within;
    if (!allInside) {
      auto sample = [&](int i) {
        return oneTable ? F4(t[0]->values[i])
                        : F4(_mm_setr_ps(t[0]->values[i], t[1]->values[i], t[2]->values[i], t[3]->values[i]));
      };
      v = Pick<avx>(u >= 64.0f, sample(63), v);
      v = Pick<avx>(u < 1.0f, u * sample(0), v);
    }
    return Pick<avx>(positive, v, 0.0f);
  };
  ft = of(t);
  fs = of(s);
}

// The lanes whose flag is not zero.
KVZ_HOT_INLINE M4 FlagsOf(const int (&flags)[4]) {
  const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(flags));
  return {(__m128)((LaneBits)v != 0)};
}

// Lane k of a value read from lane k's wheel.
template <class Get>
KVZ_HOT_INLINE F4 Gather(Get get) {
  return F4(_mm_setr_ps(get(0), get(1), get(2), get(3)));
}

// The lanes whose wheel's flag or count is not zero.
template <class Get>
KVZ_HOT_INLINE M4 GatherFlags(Get get) {
  const __m128i v = _mm_setr_epi32(get(0), get(1), get(2), get(3));
  return {(__m128)((LaneBits)v != 0)};
}

// Four 4-byte fields in a row of each lane's wheel (or segment), from the one at byte offset `first` on, as four
// lanes each: a load per lane and a transpose in place of a gather per field.
struct Fields4 {
  F4 f[4];
};
template <class T>
KVZ_HOT_INLINE Fields4 GatherFields(T* const (&w)[4], size_t first) {
  auto at = [&](int k) { return _mm_loadu_ps(reinterpret_cast<const float*>(reinterpret_cast<const char*>(w[k]) + first)); };
  __m128 r0 = at(0), r1 = at(1), r2 = at(2), r3 = at(3);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  return {{F4(r0), F4(r1), F4(r2), F4(r3)}};
}
// Eight fields in a row the same way: in the AVX copy a 256-bit load per lane and a transpose in both halves at
// once (not forced inline: the AVX target needs a function of its own).
struct Fields8 {
  F4 f[8];
};
// Four rows of eight floats turned in both 128-bit halves at once: f[j] holds the rows' field j in its low
// half and field j + 4 in its high half. The turn is its own inverse: it takes such columns back to rows.
[[gnu::target("avx")]] [[gnu::always_inline]] inline void Turn4x8(__m256 r0, __m256 r1, __m256 r2, __m256 r3,
                                                                   __m256 (&f)[4]) {
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  f[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), f[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  f[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), f[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}
template <class T>
[[gnu::target("avx")]] [[gnu::always_inline]] inline __m256 EightAt(T* p, size_t first) {
  return _mm256_loadu_ps(reinterpret_cast<const float*>(reinterpret_cast<const char*>(p) + first));
}
template <class T>
[[gnu::target("avx")]] inline Fields8 GatherFields8Avx(T* const (&w)[4], size_t first) {
  __m256 f[4];
  Turn4x8(EightAt(w[0], first), EightAt(w[1], first), EightAt(w[2], first), EightAt(w[3], first), f);
  return {{F4(_mm256_castps256_ps128(f[0])), F4(_mm256_castps256_ps128(f[1])), F4(_mm256_castps256_ps128(f[2])),
           F4(_mm256_castps256_ps128(f[3])), F4(_mm256_extractf128_ps(f[0], 1)), F4(_mm256_extractf128_ps(f[1], 1)),
           F4(_mm256_extractf128_ps(f[2], 1)), F4(_mm256_extractf128_ps(f[3], 1))}};
}
template <bool avx, class T>
KVZ_HOT_INLINE Fields8 GatherFields8(T* const (&w)[4], size_t first) {
  if constexpr (avx) {
    return GatherFields8Avx(w, first);
  } else {
    const Fields4 a = GatherFields(w, first), b = GatherFields(w, first + 4 * sizeof(float));
    return {{a.f[0], a.f[1], a.f[2], a.f[3], b.f[0], b.f[1], b.f[2], b.f[3]}};
  }
}
// The other way: four lanes' values of four fields each go to that lane's wheel (or segment), in a row from
// byte offset `first` on.
template <class T>
KVZ_HOT_INLINE void ScatterFields(T* const (&w)[4], size_t first, F4 f0, F4 f1, F4 f2, F4 f3) {
  __m128 r0 = f0.v, r1 = f1.v, r2 = f2.v, r3 = f3.v;
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  _mm_storeu_ps(reinterpret_cast<float*>(reinterpret_cast<char*>(w[0]) + first), r0);
  _mm_storeu_ps(reinterpret_cast<float*>(reinterpret_cast<char*>(w[1]) + first), r1);
  _mm_storeu_ps(reinterpret_cast<float*>(reinterpret_cast<char*>(w[2]) + first), r2);
  _mm_storeu_ps(reinterpret_cast<float*>(reinterpret_cast<char*>(w[3]) + first), r3);
}
// The runs of fields taken that way.
static_assert(offsetof(Wheel, latDeflection) - offsetof(Wheel, angularSpeed) == 7 * sizeof(float) &&
                  offsetof(Wheel, patchSide) - offsetof(Wheel, prevPatchPoint) == 6 * sizeof(float) &&
                  offsetof(Wheel, wheelAxis) - offsetof(Wheel, steeringAxis) == 3 * sizeof(float) &&
                  offsetof(Wheel, gripFactors) - offsetof(Wheel, steerAngle) == 2 * sizeof(float) &&
                  offsetof(Wheel, hadDepth) - offsetof(Wheel, previousDepth) == 2 * sizeof(float) &&
                  offsetof(TyreSegment, zones[2].treadEnergy) == 7 * sizeof(float) &&
                  offsetof(TyreSegment, dirt) == 11 * sizeof(float) && sizeof(TyreSegment) == 12 * sizeof(float),
              "the wheel's working values lie in a row");

template <bool avx>
KVZ_HOT_INLINE void ComputeTyreFramesOf(Wheel* const* wheels, const TyreLanes& in, int lanes, bool normal,
                                        TyreFrames& out) {
  // Each lane's wheel, unused lanes repeating the last one; held here, where no store can change them.
  const int idx[4] = {0, lanes > 1 ? 1 : 0, lanes > 2 ? 2 : lanes - 1, lanes > 3 ? 3 : lanes - 1};
  Wheel* const w[4] = {wheels[idx[0]], wheels[idx[1]], wheels[idx[2]], wheels[idx[3]]};
  const TyreConstants& c = *in.constants;
  auto put = [](const V4& v, float (&to)[3][4]) {
    v.x.Store(to[0]);
    v.y.Store(to[1]);
    v.z.Store(to[2]);
  };
#define KVZ_LANES(expr) Gather([&](int k) __attribute__((always_inline)) { return (expr); })
#define KVZ_LANES3(expr) V4{KVZ_LANES((expr).x), KVZ_LANES((expr).y), KVZ_LANES((expr).z)}
#define KVZ_FLAGS(expr) GatherFlags([&](int k) __attribute__((always_inline)) { return int(expr); })
  const F4 r = F4::Load(c.radius);
  const F4 width = F4::Load(c.width);
  const F4 rho = F4::Load(c.shoulderRadius);

  // Pressure and vertical stiffness.
  const M4 failed = KVZ_FLAGS(w[k]->failed);
  auto ofTyre = [&](const float (&v)[2][4]) { return Pick<avx>(failed, F4::Load(v[1]), F4::Load(v[0])); };
  const F4 p = ofTyre(c.pressure), K = ofTyre(c.stiffness), invK = ofTyre(c.invStiffness);
  p.Store(out.p);

  // Wheel frame: the wheel axis turned about the steering axis (right-handed; not at all at angle 0),
  // then into world axes.
  // steeringAxis and wheelAxis (fields 0 to 2 and 3 to 5).
  const Fields8 axes = GatherFields8<avx>(w, offsetof(Wheel, steeringAxis));
  const V4 v{axes.f[3], axes.f[4], axes.f[5]};
  const V4 kAxis{axes.f[0], axes.f[1], axes.f[2]};
  // steerAngle, rotationAngle, gripFactors[0] and [1].
  const Fields4 angles = GatherFields(w, offsetof(Wheel, steerAngle));
  const F4 cs = F4::Load(in.steerCos), sn = F4::Load(in.steerSin);
  const V4 turned = v * cs + Cross(kAxis, v) * sn + kAxis * (Dot(kAxis, v) * (F4(1.0f) - cs));
  const V4 axisBody = Pick<avx>(angles.f[0] == 0.0f, v, turned);
  // The car's rotation taken afresh from memory at each use: held in nine registers it would crowd out
  // the rest.
  const float* const rot = in.rotation;
  const V4 axis = Unit<avx>(RotateLanes(rot, axisBody));
  // travelDirection, then the centre's x.
  const Fields4 travel = GatherFields(w, offsetof(Wheel, travelDirection));
  const V4 dir = Unit<avx>(RotateLanes(rot, V4{travel.f[0], travel.f[1], travel.f[2]}));
  // Stored at once and read back at the end, rather than held (or its rotation held) across the step.
  put(RotateLanes(rot, kAxis), out.steeringAxis);

  // Each wheel's tread segment under the road and ground, looked up once.
  TyreSegment* const (&seg)[4] = out.seg;
  const F4 angle = angles.f[1];
  {
    // The segments' byte offsets in their wheels, worked out side by side (48 bytes a segment).
    const __m128i segment = in.remote ? _mm_setzero_si128() : SegmentsOf(angle);
    static_assert(sizeof(TyreSegment) == 48);
    const __m128i bytes = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(segment, 5), _mm_slli_epi32(segment, 4)),
                                        _mm_set1_epi32(int(offsetof(Wheel, segments))));
    alignas(16) int at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), bytes);
    for (int k = 0; k < 4; ++k) out.seg[k] = reinterpret_cast<TyreSegment*>(reinterpret_cast<char*>(w[k]) + at[k]);
  }
  // The ground's type in each lane as SurfaceOf takes it (no ground: no surface; types past the table,
  // negative ones too, no surface), then its bit, 1 << type, to test against sets of types.
  const __m128i zero = _mm_setzero_si128();
  int foundBytes;
  std::memcpy(&foundBytes, in.found, sizeof foundBytes);
  const __m128i notFound =
      _mm_cmpeq_epi32(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(foundBytes), zero), zero), zero);
  const __m128i none = _mm_set1_epi32(kNoSurface);
  __m128i type = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.surfaceType));
  const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(type, none), _mm_cmplt_epi32(type, zero));
  type = PickBits<avx>(_mm_or_si128(notFound, outside), none, type);
  _mm_store_si128(reinterpret_cast<__m128i*>(out.surfaceType), type);
  // 2^type as a float, truncated.
  const __m128i bit = _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(type, _mm_set1_epi32(127)), 23)));
  auto inSet = [&](int types) { return (__m128i)(((LaneBits)bit & types) == 0); };
  // (Each test gives the lanes outside its set.)
  const __m128i firm = inSet(kLooseTypes), otherGround = inSet(kFirmUndraggedTypes);
  // Sprung, no body under the wheel and nothing at its rim (mostly no lane has either).
  __m128i free = _mm_load_si128(reinterpret_cast<const __m128i*>(c.sprung));
  if (in.bodies) {
    // No body: both halves of its pointer 0, the four pointers' tests packed into lanes.
    const auto bodies = reinterpret_cast<const __m128i*>(in.groundBody);
    auto isNull = [&](__m128i p) {
      const __m128i c = _mm_cmpeq_epi32(p, zero);
      return _mm_castsi128_ps(_mm_and_si128(c, _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 3, 0, 1))));
    };
    const __m128i noBody = _mm_castps_si128(
        _mm_shuffle_ps(isNull(_mm_loadu_si128(bodies)), isNull(_mm_loadu_si128(bodies + 1)), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i rimFree = _mm_cmpeq_epi32(
        _mm_setr_epi32(in.side[0].hit, in.side[1].hit, in.side[2].hit, in.side[3].hit), zero);
    free = _mm_and_si128(_mm_and_si128(noBody, rimFree), free);
  }
  const __m128i loose = (__m128i)~(LaneBits)firm;
  const int looseBits = _mm_movemask_ps(_mm_castsi128_ps(loose));
  // Touching firm ground with no drag, and free.
  const M4 plain{_mm_castsi128_ps(_mm_andnot_si128(_mm_or_si128(notFound, otherGround), free))};
  // Values read more than once below, gathered once.
  // The zones' thickness and tread energy (their fields 0, 3 and 6, and 1, 4 and 7).
  const Fields8 zones = GatherFields8<avx>(seg, 0);
  const F4 thickness[3] = {zones.f[0], zones.f[3], zones.f[6]};
  const F4 treadEnergy[3] = {zones.f[1], zones.f[4], zones.f[7]};
  // antiRollForce, driveTorque, longDeflection, latDeflection.
  const F4 latDefl = KVZ_LANES(w[k]->latDeflection);

  // Patch frame and camber.
  const V4 n = Unit<avx>(LanesOf(in.groundNormal));
  const V4 fwd = Unit<avx>(Cross(axis, n));
  const V4 side = Cross(n, fwd);
  const F4 s = Dot(axis, n);
  // Patch point on the tyre profile, its camber offset limited to the tread.
  V4 down = Unit<avx>(n * -1.0f + axis * Dot(n, axis));
  const F4 tilt = latDefl / (F4(2.0f) * r);
  const F4 ct = Sqrt(Fmax<avx>(0.0f, F4(1.0f) - tilt * tilt));
  down = Pick<avx>(tilt != 0.0f, Unit<avx>(down * ct + Cross(axis, down) * tilt), down);
  V4 offset = (down + n) * -rho;
  const F4 offLen = Sqrt(Dot(offset, offset));
  F4 limit = width / 2.0f;
  limit = Pick<avx>(Fabs(s) > 0.866f, limit * ((F4(1.0f) - Fabs(s)) * 7.4626865f), limit);
  // (Each select below is skipped where no lane takes its first value.)
  if (AnyOf(offLen > limit)) offset = Pick<avx>(offLen > limit, offset * (limit / offLen), offset);
  const V4 patch = LanesOf(in.position) + down * r + offset;
  // Depth below the ground.
  const F4 thick = (thickness[0] + thickness[1] + thickness[2]) / 3.0f;
  const F4 e = thick + Dot(LanesOf(in.groundPoint) - patch, n) - F4::Load(c.sink);
  // What only the long way reads goes out when some lane takes it (in the normal sub-step, once that is known).
  auto putFrame = [&]() __attribute__((always_inline)) {
    K.Store(out.K);
    invK.Store(out.invK);
    put(axis, out.axis);
    put(dir, out.dir);
    put(n, out.n);
    put(fwd, out.fwd);
    put(side, out.side);
    s.Store(out.s);
    put(patch, out.patch);
    e.Store(out.e);
  };
  if (!normal) putFrame();

  // Grip of the tread zones from their temperatures.
  const F4 area = F4::Load(c.zoneArea);
  const F4 optimal = F4::Load(c.optimalTemperature);
  const F4 grip = F4::Load(c.grip);
  const F4 gripFactor = angles.f[2];
  F4 zf[3];
  for (int i = 0; i < 3; ++i) {
    const F4 t = treadEnergy[i] / (thickness[i] * area * kRubber);
    const F4 u = (t - optimal) / 60.0f;
    zf[i] = (F4(0.5f) / (u * u + 1.0f) + 0.5f) * grip * gripFactor;
    if (!normal) zf[i].Store(out.zoneGrip[i]);
  }

  if (normal) {
    // Zone deflections, grip, normal load and friction of a tyre pressed in by e.
    const M4 looseGround{_mm_castsi128_ps(loose)};
    const F4 dirt0 = KVZ_LANES(seg[k]->dirt);
    const F4 dirtFactor = Pick<avx>(looseGround, 1.0f, F4(1.0f) - dirt0);
    const F4 damping = F4::Load(c.damping), invDt = in.invDt;
    const F4 rimClear = F4::Load(c.rimClear);
    // previousDepth, contactFlags, hadDepth.
    const Fields4 depth = GatherFields(w, offsetof(Wheel, previousDepth));
    const M4 hadDepth{(__m128)((LaneBits)depth.f[2].v != 0)};
    const F4 damped = damping * (e - depth.f[0]) / in.dt;
    const F4 dampLoad = Pick<avx>(hadDepth, damped, 0.0f);
    const F4 d = (e - F4::Load(c.edgeSink)) * 1.6f;
    const F4 zd[3] = {Fmax<avx>(0.0f, d + s * width / 2.0f), e, Fmax<avx>(0.0f, d - s * width / 2.0f)};
    const F4 zsum = zd[0] + zd[1] + zd[2];
    const F4 mean = zsum / 3.0f;
    const F4 weighted = (zf[0] * zd[0] + zf[1] * zd[1] + zf[2] * zd[2]) / zsum;
    const F4 d0 = zd[0] - mean, d1 = zd[1] - mean, d2 = zd[2] - mean;
    const F4 sigma = Sqrt((d0 * d0 + d1 * d1 + d2 * d2) / 6.0f);
    const F4 G = (F4(1.0f) - sigma / mean * 0.25f) * weighted * dirtFactor;
    const F4 pp = p / (rho * r / (e * e * 1000.0f) + 1.0f);
    const F4 lengthFactor = F4::Load(c.lengthFactor);
    F4 N = pp * e * lengthFactor + dampLoad;
    // The rim bottoms out on the ground.
    const F4 rimLimit = F4::Load(c.rimLimit);
    const M4 rimDown = e > rimLimit;
    const F4 mass = F4::Load(c.mass);
    if (AnyOf(rimDown)) N = Pick<avx>(rimDown, N + (e - rimLimit) * mass * 50000.0f, N);
    const F4 widthTerm = Pick<avx>(rimDown, 0.0f, lengthFactor * e / width);
    const F4 mu0 = Pick<avx>(rimDown, 0.25f, G * 960000.0625f / (pp + 700000.0f));
    N = Pick<avx>(N < 0.0f, 0.0f, N);
    // Mostly all four wheels stand on the same kind of ground: then the curves' values are the same in
    // every lane.
    const bool oneGround = looseBits == 0 || looseBits == 15;
    const F4 scale = oneGround ? F4(LongitudinalCurve(looseBits & 1).initialScale)
                               : KVZ_LANES(LongitudinalCurve(looseBits >> k & 1).initialScale);
    const F4 l = PatchLengthOf<avx>(N, mu0, r, K, scale);
    N.Store(out.N);
    mu0.Store(out.mu0);
    (N * mu0).Store(out.gripLimit);

    // The tread, from its deflection carried over into the new patch frame.
    // angularSpeed, rotationIncrement, compression, compressionRate, then antiRollForce, driveTorque,
    // longDeflection (and latDeflection).
    const Fields8 spin = GatherFields8<avx>(w, offsetof(Wheel, angularSpeed));
    const F4 increment = spin.f[1];
    const F4 rolled = r * increment;
    const F4 longDefl = spin.f[6];
    // prevPatchPoint, patchForward and patchSide.
    const Fields8 carried = GatherFields8<avx>(w, offsetof(Wheel, prevPatchPoint));
    const V4 prevFwd{carried.f[3], carried.f[4], carried.f[5]};
    const V4 prevSide{carried.f[6], carried.f[7], KVZ_LANES(w[k]->patchSide.z)};
    const V4 prevDefl = prevFwd * longDefl + prevSide * latDefl;
    const V4 prevPatch{carried.f[0], carried.f[1], carried.f[2]};
    const V4 g = patch - (in.moved ? prevPatch - LanesOf(in.carMove) : prevPatch);
    const F4 gf = Dot(g, fwd), gs = Dot(g, side);
    const F4 rollSpeed = Fabs(gf) * invDt / r;
    const F4 deflLimit = rimClear * K * 0.999f;
    const M4 slipping = widthTerm != 0.0f && rollSpeed >= kTwoPi && !rimDown;
    // Each lane's curves (only the first lane's when all share them).
    const ResponseTable* lon[4];
    const ResponseTable* lat[4];
    for (int k = 0; k < (oneGround ? 1 : 4); ++k) {
      lon[k] = &LongitudinalCurve(looseBits >> k & 1);
      lat[k] = &LateralCurve(looseBits >> k & 1);
    }
    // The longitudinal and lateral curves of a kind of ground mostly share their step: then x falls on the
    // same place of both.
    bool sameSteps = true;
    for (int k = 0; k < (oneGround ? 1 : 4); ++k)
      sameSteps = sameSteps && std::bit_cast<uint32_t>(lon[k]->step) == std::bit_cast<uint32_t>(lat[k]->step);
    auto lookUp = [&](F4 x, F4& fx, F4& fy) __attribute__((always_inline)) {
      if (__builtin_expect(sameSteps, 1)) {
        LookUpResponsePair<avx>(lon, lat, oneGround, x, fx, fy);
      } else {
        if constexpr (avx) LookUpOneByOneAvx(lon, lat, oneGround, x, fx, fy);
        else LookUpOneByOneSse2(lon, lat, oneGround, x, fx, fy);
      }
    };
    const F4 peak = oneGround ? F4(lon[0]->peak) : KVZ_LANES(lon[k]->peak);
    const F4 firstSlope = oneGround ? F4(lon[0]->values[0] / lon[0]->step) : KVZ_LANES(lon[k]->values[0] / lon[k]->step);
    const Tread<F4> t = DeflectTread<avx>(Dot(prevDefl, fwd), Dot(prevDefl, side), gf, gs, rolled, r, s, l, N * mu0,
                                          K, invK, deflLimit, slipping, looseGround, peak, firstSlope, 0.05f, lookUp);

    // Rolling heat of the deflected tread and walls.
    const F4 qs = (Fabs(longDefl) + Fabs(latDefl)) * 0.4f;
    const F4 fc = F4::Load(c.frictionConstant);
    const F4 D = Fabs(rolled);
    F4 heat = 0.0f;
    for (int i = 0; i < 3; ++i) {
      const F4 dE = fc * width * D * 260.0f * (zd[i] + qs) * thickness[i];
      dE.Store(out.treadHeat[i]);
      heat = heat + dE;
    }
    for (int j = 0; j < 2; ++j) {
      const F4 dE = (qs + zd[j == 0 ? 0 : 2]) * r * 0.015f * D * fc * 280.0f;
      dE.Store(out.wallHeat[j]);
      heat = heat + dE;
    }

    // Sliding work shared over the zones by their deflections: surface heat and tread wear.
    const F4 wearRate = F4::Load(c.wearRate);
    F4 work = 0.0f;
    for (int i = 0; i < 3; ++i) {
      const F4 W = zd[i] / zsum * t.h * t.sliding;
      work = work + W;
      (W * fc * 0.00032f).Store(out.surfaceHeat[i]);
    }

    // Dirt: loose ground deposits it up to its cap (held there and at 0.16: one step must not carry it
    // past either); firm ground rubs it off with the rolling and the sliding. A clean segment stays clean:
    // the rubbing is skipped unless a factor could make it NaN.
    const F4 L = N * mu0;
    auto finite = [](F4 x) { return (x - x) == 0.0f; };
    auto rubbed = [](F4 d) { return Pick<avx>(d < 0.01f, F4(0.0f), d); };
    F4 deposited = dirt0;
    if (AnyOf(looseGround)) {
      const F4 cap = KVZ_LANES(float(kSurfaceTable[out.surfaceType[k]].dirt) * 0.01f);
      deposited = Pick<avx>(dirt0 < cap, Fmin<avx>(Fmin<avx>(0.16f, cap), dirt0 + D * cap * L * 4e-6f / area), dirt0);
    }
    F4 dirt = dirt0;
    const M4 rubbing = dirt0 != 0.0f || !(finite(D) && finite(L) && area > 0.0f);
    if (AnyOf(rubbing)) dirt = Pick<avx>(rubbing, rubbed(dirt0 - D * dirt0 * L * 6e-8f / area), dirt0);
    // Wear of a sound tyre, down to a floor where it fails.
    const M4 wearing = !failed && zsum > 0.0f;
    const F4 floor = F4(0.3f) * F4::Load(c.sink);
    M4 worn{_mm_setzero_ps()};
    for (int i = 0; i < 3; ++i) {
      const F4 W = zd[i] / zsum * t.h * t.sliding;
      const M4 rubs = wearing && (dirt != 0.0f || !(finite(W) && area > 0.0f));
      if (AnyOf(rubs)) dirt = Pick<avx>(rubs, rubbed(dirt - W * dirt * 1e-6f / area), dirt);
      const F4 left = thickness[i] - W * wearRate;
      const M4 down = left < floor;
      worn = worn || down;
      Pick<avx>(down, floor, left).Store(out.thickness[i]);
    }
    Pick<avx>(looseGround, deposited, dirt).Store(out.dirt);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.worn), _mm_castps_si128(worn.v));

    // Tyre force.
    const V4 normalVector = n * N;
    V4 F = fwd * (F4(2.0f) * K * t.longD) + side * (K * t.latD);
    const V4 change = fwd * t.longD + side * t.latD - prevDefl;
    F = F + change * (damping * invDt);
    const V4 force = normalVector + F;
    const F4 torque = Dot(F, fwd) * r;

    // A touching wheel on the plain path with a sound tyre, not catching up, settles here: its suspension,
    // spin and aligning torque are worked out and its contact record stored. One whose suspension takes
    // damage goes the long way.
    M4 settled = plain && e > 0.0f && !failed && zsum > 0.0f;
    if (in.catchUp) settled = M4{_mm_setzero_ps()};
    if (AnyOf(settled)) {
      // The run gathered again here rather than its fields held across the tread.
      const Fields8 spin = GatherFields8<avx>(w, offsetof(Wheel, angularSpeed));
      const F4 rate = spin.f[3];
      const F4 net = SuspensionNet<avx>(Dot(force, dir), spin.f[2], F4::Load(c.maxCompression),
                                        F4::Load(c.springRate), spin.f[4], rate, F4::Load(c.bumpDamping),
                                        F4::Load(c.reboundDamping));
      const V4 wheelForce = force - dir * net;
      const V4 outward = axis * F4::Load(c.sideSign);
      const F4 loadLimit = F4::Load(c.loadThreshold), sideLimit = F4::Load(c.sideThreshold);
      settled = settled && !(loadLimit > 0.0f && Dot(wheelForce, dir) > loadLimit) &&
                !(sideLimit > 0.0f && -Dot(wheelForce, outward) > sideLimit);
      Clamped<avx>(rate + F4(in.dt) * net / mass, 16.0f).Store(out.compressionRate);
      const V4 centre = LanesOf(in.position);
      const V4 rimPoint = centre + outward * (width * 0.5f + F4::Load(c.rimOffset));
      Dot(Cross(patch - centre, force), LanesOf(out.steeringAxis)).Store(out.aligning);
      // Rolling resistance and the tread's pull come off the drive torque, then the wheel spins.
      const F4 driveTorque = spin.f[5];
      const F4 drive = Pick<avx>(D > 1e-6f, driveTorque - heat / increment, driveTorque) - torque;
      drive.Store(out.driveTorque);
      const F4 inertia = F4::Load(c.spinInertia), speed = spin.f[0];
      const F4 spun =
          Pick<avx>(inertia > 0.0f, SpinOf<avx>(speed, drive, F4::Load(in.brakeTorque), inertia, in.dt), speed);
      const F4 turned = F4(in.dt) * spun;
      spun.Store(out.angularSpeed);
      turned.Store(out.rotationIncrement);
      Pick<avx>(FlagsOf(c.solidAxle), angle, Wrapped<avx>(angle + turned)).Store(out.rotationAngle);

      // The contact record, as the long way leaves it on firm ground with nothing at the rim.
      alignas(16) float rows[kContactRows][4];
      auto row = [&](size_t field) { return rows[(field - kContactStart) / sizeof(float)]; };
      auto rows3 = [&](size_t field, const V4& v) {
        v.x.Store(row(field));
        v.y.Store(row(field + sizeof(float)));
        v.z.Store(row(field + 2 * sizeof(float)));
      };
#define KVZ_ROW(field) row(offsetof(Wheel, field))
      t.longD.Store(KVZ_ROW(longDeflection));
      t.latD.Store(KVZ_ROW(latDeflection));
      rows3(offsetof(Wheel, patchPoint), patch);
      rows3(offsetof(Wheel, prevPatchPoint), patch);
      rows3(offsetof(Wheel, patchForward), fwd);
      rows3(offsetof(Wheel, patchSide), side);
      s.Store(KVZ_ROW(camberSine));
      N.Store(KVZ_ROW(normalForce));
      rows3(offsetof(Wheel, normalVector), normalVector);
      t.sx.Store(KVZ_ROW(slipLong));
      t.sy.Store(KVZ_ROW(slipLat));
      t.sg.Store(KVZ_ROW(slip));
      t.skidSlip.Store(KVZ_ROW(skidSlip));
      l.Store(KVZ_ROW(patchLength));
      l.Store(KVZ_ROW(patchLengthLat));
      for (int i = 0; i < 3; ++i) zd[i].Store(row(offsetof(Wheel, zoneDeflection) + i * sizeof(float)));
      mu0.Store(KVZ_ROW(frictionCoefficient));
      work.Store(KVZ_ROW(slidingWork));
      e.Store(KVZ_ROW(previousDepth));
      // Touching the ground, the rim on it or not, not against a wall.
      const __m128i flags = _mm_castps_si128(depth.f[1].v);
      const __m128i onGround = _mm_or_si128(_mm_set1_epi32(kGroundContact),
                                            _mm_and_si128(_mm_castps_si128(rimDown.v), _mm_set1_epi32(kRimOnGround)));
      _mm_store_si128(reinterpret_cast<__m128i*>(KVZ_ROW(contactFlags)),
                      _mm_or_si128(_mm_andnot_si128(_mm_set1_epi32(kRimOnGround | kRimContact), flags), onGround));
      _mm_store_si128(reinterpret_cast<__m128i*>(KVZ_ROW(hadDepth)), _mm_set1_epi32(1));
      rows3(offsetof(Wheel, rimAnchor), rimPoint);
      F4(0.0f).Store(KVZ_ROW(previousRimDepth));
      rows3(offsetof(Wheel, dragAnchor), patch);
      rows3(offsetof(Wheel, force), LanesOf(in.baseForce) + wheelForce);
      widthTerm.Store(KVZ_ROW(patchWidthTerm));
      rows3(offsetof(Wheel, patchNormal), n);
#undef KVZ_ROW
      StoreContacts<avx>(w, settled, rows);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.settled), _mm_castps_si128(settled.v));
    out.settledLanes = _mm_movemask_ps(settled.v);
    if (!AllOf(settled)) {
      putFrame();
      for (int i = 0; i < 3; ++i) zd[i].Store(out.zoneDefl[i]);
      zsum.Store(out.zoneSum);
      widthTerm.Store(out.widthTerm);
      l.Store(out.patchLength);
      t.longD.Store(out.tread.longD);
      t.latD.Store(out.tread.latD);
      t.skidSlip.Store(out.tread.skidSlip);
      t.sx.Store(out.tread.sx);
      t.sy.Store(out.tread.sy);
      t.sg.Store(out.tread.sg);
      heat.Store(out.heat);
      work.Store(out.work);
      put(normalVector, out.normalVector);
      put(force, out.force);
      torque.Store(out.torque);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out.rimDown), _mm_castps_si128(rimDown.v));
    }
  }
#undef KVZ_FLAGS
#undef KVZ_LANES3
#undef KVZ_LANES
}

// The normal sub-step's rolling heat of the segment under the road.
KVZ_HOT_INLINE void AddRollingHeat(TyreSegment& seg, const TyreFrames& fr, int lane) {
  for (int i = 0; i < 3; ++i) seg.zones[i].treadEnergy += fr.treadHeat[i][lane];
  for (int j = 0; j < 2; ++j) seg.wallEnergy[j] += fr.wallHeat[j][lane];
}

// The normal sub-step's surface heat and wear of the segment under the road (a local car's tyre wears).
KVZ_HOT_INLINE void TakeWear(Wheel& w, TyreSegment& seg, const TyreLanes& in, const TyreFrames& fr, int lane) {
  for (int i = 0; i < 3; ++i) seg.zones[i].surfaceEnergy += fr.surfaceHeat[i][lane];
  if (in.local) {
    for (int i = 0; i < 3; ++i) seg.zones[i].thickness = fr.thickness[i][lane];
    if (fr.worn[lane]) w.failed = 1;
  }
}

// The first eight fields of each settled wheel's segment (the zones' thickness and energies but zone 2's
// surface energy) take their sums eight at a time: each 128-bit half turns four rows (not forced inline: the
// AVX target needs a function of its own).
[[gnu::target("avx")]] void TakeSettledZonesAvx(const TyreLanes& in, const TyreFrames& fr) {
  float* const seg[4] = {&fr.seg[0]->zones[0].thickness, &fr.seg[1]->zones[0].thickness,
                         &fr.seg[2]->zones[0].thickness, &fr.seg[3]->zones[0].thickness};
  // Fields 0 and 4, 1 and 5, 2 and 6, 3 and 7 as lanes, the first of each pair in the low half.
  __m256 f[4];
  Turn4x8(_mm256_loadu_ps(seg[0]), _mm256_loadu_ps(seg[1]), _mm256_loadu_ps(seg[2]), _mm256_loadu_ps(seg[3]), f);
  __m256 f04 = f[0], f15 = f[1], f26 = f[2], f37 = f[3];
  // Zone 0's tread energy and zone 1's surface energy; in the other pairs one half takes a sum and the other,
  // a thickness, is kept or (a local car's) worn.
  f15 = _mm256_add_ps(f15, _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(fr.treadHeat[0])),
                                                _mm_loadu_ps(fr.surfaceHeat[1]), 1));
#define KVZ_BOTH(v) _mm256_broadcast_ps(reinterpret_cast<const __m128*>(v))
  const __m256 s04 = _mm256_add_ps(f04, KVZ_BOTH(fr.treadHeat[1])), s26 = _mm256_add_ps(f26, KVZ_BOTH(fr.surfaceHeat[0])),
               s37 = _mm256_add_ps(f37, KVZ_BOTH(fr.treadHeat[2]));
#undef KVZ_BOTH
  if (in.local) {
    f04 = _mm256_insertf128_ps(s04, _mm_loadu_ps(fr.thickness[0]), 0);
    f26 = _mm256_insertf128_ps(s26, _mm_loadu_ps(fr.thickness[2]), 1);
    f37 = _mm256_insertf128_ps(s37, _mm_loadu_ps(fr.thickness[1]), 0);
  } else {
    f04 = _mm256_blend_ps(s04, f04, 0x0f);
    f26 = _mm256_blend_ps(s26, f26, 0xf0);
    f37 = _mm256_blend_ps(s37, f37, 0x0f);
  }
  __m256 rows[4];
  Turn4x8(f04, f15, f26, f37, rows);
  _mm256_storeu_ps(seg[0], rows[0]), _mm256_storeu_ps(seg[1], rows[1]);
  _mm256_storeu_ps(seg[2], rows[2]), _mm256_storeu_ps(seg[3], rows[3]);
}

// Four settled wheels' segments under the road take their rolling heat, dirt, surface heat and (a local
// car's) wear side by side: each field's sum is the one TakeSettled works out.
template <bool avx>
KVZ_HOT_INLINE void TakeSettledSegments(Wheel* const* wheels, const TyreLanes& in, const TyreFrames& fr) {
  TyreSegment* const (&seg)[4] = fr.seg;
  constexpr size_t kRow = 4 * sizeof(float);
  auto lanes = [](const float (&v)[4]) { return F4::Load(v); };
  if constexpr (avx) {
    TakeSettledZonesAvx(in, fr);
  } else {
    // Zone 0's thickness, tread and surface energy and zone 1's thickness; zone 1's tread and surface
    // energy and zone 2's thickness and tread energy.
    const Fields4 a = GatherFields(seg, 0), b = GatherFields(seg, kRow);
    F4 thickness[3] = {a.f[0], a.f[3], b.f[2]};
    if (in.local)
      for (int i = 0; i < 3; ++i) thickness[i] = lanes(fr.thickness[i]);
    ScatterFields(seg, 0, thickness[0], a.f[1] + lanes(fr.treadHeat[0]), a.f[2] + lanes(fr.surfaceHeat[0]),
                  thickness[1]);
    ScatterFields(seg, kRow, b.f[0] + lanes(fr.treadHeat[1]), b.f[1] + lanes(fr.surfaceHeat[1]), thickness[2],
                  b.f[3] + lanes(fr.treadHeat[2]));
  }
  // Zone 2's surface energy, the walls' energies and the dirt.
  const Fields4 c = GatherFields(seg, 2 * kRow);
  ScatterFields(seg, 2 * kRow, c.f[0] + lanes(fr.surfaceHeat[2]), c.f[1] + lanes(fr.wallHeat[0]),
                c.f[2] + lanes(fr.wallHeat[1]), lanes(fr.dirt));
  // A local car's worn tyres fail.
  if (in.local)
    for (int worn = _mm_movemask_ps(_mm_loadu_ps(reinterpret_cast<const float*>(fr.worn))), k = 0; worn;
         worn >>= 1, ++k)
      if (worn & 1) wheels[k]->failed = 1;
}

// What a settled wheel takes besides its contact record, which the frames stored: the segment's heat, wear
// and dirt (unless the segments' lanes took them), the car's share of its force, its aligning torque and its
// spin, in the order of the long way.
template <bool segments = true>
KVZ_HOT_INLINE void TakeSettled(Wheel& w, const TyreLanes& in, const TyreFrames& fr, int lane, float& aligningTorque) {
  w.gaugePressure = fr.p[lane];
  Vec3f* const extraForce = in.extraForce[lane];
  if (extraForce) extraForce->z += in.gravity * w.mass;
  TyreSegment& seg = *fr.seg[lane];
  w.surfaceType = in.surfaceType[lane];
  if (segments) AddRollingHeat(seg, fr, lane);
  w.gripLimit = fr.gripLimit[lane];
  if (segments) {
    seg.dirt = fr.dirt[lane];
    TakeWear(w, seg, in, fr, lane);
  }
  w.driveTorque = fr.driveTorque[lane];
  if (w.axle == 1) aligningTorque += fr.aligning[lane];
  w.onBody = 0;
  w.compressionRate = fr.compressionRate[lane];
  if (extraForce) *extraForce += w.force;
  w.angularSpeed = fr.angularSpeed[lane];
  w.rotationIncrement = fr.rotationIncrement[lane];
  w.rotationAngle = fr.rotationAngle[lane];
}

// One body for both kinds of sub-step; each kind gets its own copy with the other's branches gone.
template <bool normal>
KVZ_HOT_INLINE void TyreStepOf(Wheel& w, const WheelDef& a, const TyreLanes& in, const TyreFrames& fr, int lane) {
  const float dt = in.dt;
  const float r = a.tyreRadius;
  const float width = a.tyreWidth;
  const float rimClear = r - a.rimRadius;
  const float k = normal ? 0.05f : 0.2f;

  // Ground-fixed points follow the ground while the car moves.
  // (Taking away a zero move changes no bits: skipped.)
  if (in.moved) {
    const Vec3f carMove = LaneOf(in.carMove, lane);
    w.prevPatchPoint -= carMove;
    w.rimAnchor -= carMove;
    w.dragAnchor -= carMove;
  }
  w.force = {0.0f, 0.0f, 0.0f};

  const float p = fr.p[lane];
  w.gaugePressure = p;
  const float K = fr.K[lane];
  const float invK = fr.invK[lane];

  const Vec3f axis = LaneOf(fr.axis, lane);
  const Vec3f centre = LaneOf(in.position, lane);
  Vec3f* const extraForce = in.extraForce[lane];
  if (extraForce) extraForce->z += in.gravity * w.mass;
  const float weight = -in.gravity * w.mass;

  TyreSegment& seg = *fr.seg[lane];
  const bool found = in.found[lane];
  const int surfaceType = in.surfaceType[lane];
  TyreBody* const groundBody = in.bodies ? in.groundBody[lane] : nullptr;
  const TyreSideHit& sideHit = in.side[lane];  // read only where rimHit
  const bool rimHit = in.bodies && sideHit.hit;
  const SurfaceType& surface = kSurfaceTable[fr.surfaceType[lane]];
  const bool loose = surface.loose != 0;
  const float dirtFactor = loose ? 1.0f : 1.0f - seg.dirt;

  const float rolled = r * w.rotationIncrement;
  const float D = std::fabs(rolled);
  float rollSpeed = 0.0f;
  bool contact = false;

  if (found) {
    const Vec3f n = LaneOf(fr.n, lane);
    const Vec3f fwd = LaneOf(fr.fwd, lane);
    const Vec3f side = LaneOf(fr.side, lane);
    const float s = fr.s[lane];
    const Vec3f patch = LaneOf(fr.patch, lane);
    float e = fr.e[lane];

    float springLoad = 0.0f;
    if (normal) {
      if (e > 0.0f) {
        w.previousDepth = e;
        contact = true;
      }
    } else {
      if (w.failed) e -= rimClear - 0.02f;
      if (e > 0.0f) {
        w.compression += e;
        if (w.compression > 0.0f) {
          w.compressionRate = Clamped<false>(w.hadDepth ? e / dt : 0.0f, 16.0f) * 0.333f;
        }
        UpdateSuspensionGeometry(w, a);
        springLoad = w.springRate * w.compression - weight;
        w.previousDepth = e;
        contact = true;
      }
    }

    if (contact) {
      w.contactFlags |= kGroundContact;
      w.hadDepth = 1;
      w.camberSine = s;
      w.surfaceType = surfaceType;
      // Zone deflections (none in the first sub-step).
      float zd[3] = {0.0f, 0.0f, 0.0f};
      if (normal)
        for (int i = 0; i < 3; ++i) zd[i] = fr.zoneDefl[i][lane];
      const float zsum = normal ? fr.zoneSum[lane] : 0.0f;
      // Rolling heat and rolling resistance.
      if (normal && !in.catchUp && !w.failed) {
        AddRollingHeat(seg, fr, lane);
        if (D > 1e-6f) w.driveTorque -= fr.heat[lane] / w.rotationIncrement;
      }
      // Normal load, friction coefficient and patch length: the normal sub-step's come worked out.
      const ResponseTable& lon = LongitudinalCurve(loose);
      const ResponseTable& lat = LateralCurve(loose);
      float N, mu0, widthTerm, l;
      if (normal) {
        N = fr.N[lane];
        mu0 = fr.mu0[lane];
        widthTerm = fr.widthTerm[lane];
        l = fr.patchLength[lane];
        if (fr.rimDown[lane]) w.contactFlags |= kRimOnGround;
        else w.contactFlags &= ~kRimOnGround;
      } else {
        const float G = (fr.zoneGrip[0][lane] + fr.zoneGrip[1][lane] + fr.zoneGrip[2][lane]) * dirtFactor * 0.333f;
        N = springLoad;
        mu0 = G * 960000.0625f / (p + 700000.0f);
        widthTerm = w.failed ? 0.0f : width;
        w.contactFlags &= ~kRimOnGround;
        if (N < 0.0f) N = 0.0f;
        l = PatchLengthOf<false>(N, mu0, r, K, lon.initialScale);
      }
      w.normalForce = N;
      w.normalVector = normal ? LaneOf(fr.normalVector, lane) : n * N;
      w.frictionCoefficient = mu0;
      const float L = N * mu0;
      w.gripLimit = L;
      for (int i = 0; i < 3; ++i) w.zoneDeflection[i] = zd[i];

      w.patchLength = l;
      w.patchLengthLat = loose ? 2.0f * l : l;

      // The tread: the normal sub-step's comes worked out.
      float longD, latD;
      if (normal) {
        longD = fr.tread.longD[lane];
        latD = fr.tread.latD[lane];
        w.skidSlip = fr.tread.skidSlip[lane];
        w.slipLong = fr.tread.sx[lane];
        w.slipLat = fr.tread.sy[lane];
        w.slip = fr.tread.sg[lane];
      } else {
        const Vec3f prevDefl = w.patchForward * w.longDeflection + w.patchSide * w.latDeflection;
        const Vec3f g = patch - w.prevPatchPoint;
        const float gf = Dot(g, fwd), gs = Dot(g, side);
        rollSpeed = std::fabs(gf) * in.invDt / r;
        const bool rimDown = (w.contactFlags & kRimOnGround) != 0;
        const bool slipping = widthTerm != 0.0f && rollSpeed >= kTwoPi && !rimDown;
        auto lookUp = [&](float x, float& fx, float& fy) {
          fx = LookUpResponse(lon, x);
          fy = LookUpResponse(lat, x);
        };
        const Tread<float> t =
            DeflectTread<false>(Dot(prevDefl, fwd), Dot(prevDefl, side), gf, gs, rolled, r, s, l, L, K, invK,
                         rimClear * K * 0.999f, slipping, loose, lon.peak, lon.values[0] / lon.step, k, lookUp);
        longD = t.longD;
        latD = t.latD;
        w.skidSlip = t.skidSlip;
        w.slipLong = t.sx;
        w.slipLat = t.sy;
        w.slip = t.sg;
      }

      // Wear and dirt (worked out).
      if (normal && !in.catchUp) {
        seg.dirt = fr.dirt[lane];
        if (!loose && !w.failed && zsum > 0.0f) {
          TakeWear(w, seg, in, fr, lane);
          w.slidingWork = fr.work[lane];
        }
      }

      // Tyre force (the normal sub-step's comes worked out, with the tread's damping).
      w.longDeflection = longD;
      w.latDeflection = latD;
      w.patchForward = fwd;
      w.patchSide = side;
      if (normal) {
        w.force = LaneOf(fr.force, lane);
        w.driveTorque -= fr.torque[lane];
      } else {
        const Vec3f F = fwd * (2.0f * K * longD) + side * (K * latD);
        w.force = w.normalVector + F;
        w.driveTorque -= Dot(F, fwd) * r;
      }
      if (!normal && rollSpeed < kTwoPi) w.driveTorque *= rollSpeed / kTwoPi;
      // The touched body takes the reaction.
      Push(groundBody, w.force, patch, dt);

      // 8. Loose-surface drag, anchored to the ground.
      if (surface.rollingDrag != 0.0f) {
        w.force += Anchored(w.dragAnchor, patch, K, surface.rollingDrag * N);
      } else {
        w.dragAnchor = patch;
      }
      // 9. Aligning torque of the front axle.
      if (normal && w.axle == 1)
        *in.aligningTorque += Dot(Cross(patch - centre, w.force), LaneOf(fr.steeringAxis, lane));

      w.patchPoint = patch;
      w.patchWidthTerm = widthTerm;
      w.patchNormal = n;
      w.onBody = groundBody ? 1 : 0;
    }
    w.prevPatchPoint = patch;
  }
  if (!contact) {
    // 5. No contact.
    ClearContact(w);
    if (!normal) {
      w.compression = 0.0f;
      w.compressionRate = 0.0f;
      UpdateSuspensionGeometry(w, a);
    }
    w.dragAnchor = w.patchPoint;
  }

  // 6. Rim against walls.
  const Vec3f outward = axis * w.sideSign;
  const Vec3f rimPoint = centre + outward * (width * 0.5f + a.rimOffset);
  bool rimWall = false;
  if (rimHit) {
    const Vec3f n = Unit(sideHit.normal);
    const float e = Dot(sideHit.point - rimPoint, n);
    if (e > 0.0f) {
      rimWall = true;
      float Ks = in.contactStiffness, Cs = in.contactDamping;
      if (sideHit.body) {
        Ks = Fmin<false>(Ks, sideHit.body->stiffness);
        Cs = Fmin<false>(Cs, sideHit.body->damping);
      }
      const float rate = Clamped<false>((e - w.previousRimDepth) * in.invDt, 4.0f);
      w.previousRimDepth = e;
      const float N = Cs * rate + Ks * e;
      const Vec3f moved = rimPoint + n * e;
      const Vec3f T = Ks > 0.0f ? Anchored(w.rimAnchor, moved, Ks, N * sideHit.friction * in.contactFriction)
                                : Vec3f{0.0f, 0.0f, 0.0f};
      const Vec3f rimForce = n * N + T;
      w.force += rimForce;
      w.contactFlags |= kRimContact;
      Push(sideHit.body, rimForce, sideHit.searchPoint, dt);
    }
  }
  if (!rimWall) {
    w.rimAnchor = rimPoint;
    w.previousRimDepth = 0.0f;
    w.contactFlags &= ~kRimContact;
  }

  // 7. Suspension spring, damper, bump stops and damage.
  if (w.suspensionType != 0) {
    // The normal sub-step leaves the travel direction alone until here; the first one may have moved it.
    const Vec3f dir = normal ? LaneOf(fr.dir, lane) : Unit(Rotate(in.rotation, w.travelDirection));
    const float rate = w.compressionRate;
    const float net = SuspensionNet<false>(Dot(w.force, dir), w.compression, w.maxCompression, w.springRate,
                                    w.antiRollForce, rate, w.bumpDamping, w.reboundDamping);
    w.force -= dir * net;
    if (normal) w.compressionRate = Clamped<false>(rate + dt * net / w.mass, 16.0f);
    if (w.suspensionState != kBroken && w.loadThreshold > 0.0f) {
      const float P = Dot(w.force, dir);
      if (P > w.loadThreshold) {
        const float over = P / w.loadThreshold - 1.0f;
        w.travelOffset += dt * over * over * w.loadFactor * r;
        if (w.travelOffset > r * 0.03f) {
          w.travelOffset = r * 0.03f;
          BreakSuspension(w);
        } else {
          w.suspensionState = kDamaged;
        }
      }
    }
    if (w.sideSign != 0.0f && w.sideThreshold > 0.0f) {
      const float Q = -Dot(w.force, outward);
      if (Q > w.sideThreshold) {
        const float over = Q / w.sideThreshold - 1.0f;
        const float E = over * over;
        float lowerShare = 1.0f, upperShare = 0.0f;
        if (rimWall && w.toeState != kBroken) {
          const Vec3f wall = Unit(sideHit.normal);
          const Vec3f carY{in.rotation[1], in.rotation[4], in.rotation[7]};
          const Vec3f carZ{in.rotation[2], in.rotation[5], in.rotation[8]};
          w.toe -= Dot(wall, carY) * (3.14159265f / 3.0f) * E * dt;
          const float lim = 3.14159265f / 8.0f;
          if (w.toe >= lim || w.toe <= -lim) {
            w.toe = w.toe > 0.0f ? lim : -lim;
            w.toeState = kBroken;
          } else {
            w.toeState = kDamaged;
          }
          if (w.suspensionType == 4) {
            upperShare = (1.0f - Dot(wall, carZ)) * 0.5f;
            lowerShare = 1.0f - upperShare;
          }
        }
        if ((w.suspensionType == 3 || w.suspensionType == 4) && w.lowerArmState != kBroken) {
          const float len = a.ArmLength();
          w.lowerArmShortening += E * w.shorteningRate * lowerShare * dt * len;
          if (w.lowerArmShortening > 0.333f * len) {
            w.lowerArmShortening = 0.333f * len;
            w.lowerArmState = kBroken;
          } else {
            w.lowerArmState = kDamaged;
          }
        }
        if (w.suspensionType == 4 && w.upperLinkState != kBroken && upperShare != 0.0f) {
          const float len = a.UpperLinkLength();
          w.upperLinkShortening += E * w.shorteningRate * upperShare * dt * len;
          if (w.upperLinkShortening > 0.333f * len) {
            w.upperLinkShortening = 0.333f * len;
            w.upperLinkState = kBroken;
          } else {
            w.upperLinkState = kDamaged;
          }
        }
      }
    }
  }

  if (extraForce) *extraForce += w.force;
  w.force = LaneOf(in.baseForce, lane) + w.force;

  // 10. Spin.
  if (w.spinInertia > 0.0f)
    w.angularSpeed = SpinOf<false>(w.angularSpeed, w.driveTorque, in.brakeTorque[lane], w.spinInertia, dt);
  w.rotationIncrement = dt * w.angularSpeed;
  if (!a.solidAxle) w.rotationAngle = Wrapped<false>(w.rotationAngle + w.rotationIncrement);
}

}  // namespace

namespace {

template <bool avx>
KVZ_HOT_INLINE void StepWheels(Wheel* const* w, const WheelDef* const* a, const TyreLanes& in, int count) {
  TyreFrames frames;
  const bool normal = in.aligningTorque != nullptr;
  ComputeTyreFramesOf<avx>(w, in, count, normal, frames);
  // Mostly all four wheels settle: then their steps run straight through, each lane's values at a fixed place.
  if (normal && count == 4 && frames.settledLanes == 15) {
    TakeSettledSegments<avx>(w, in, frames);
    // The aligning torque summed in a register, in wheel order.
    float aligning = *in.aligningTorque;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) TakeSettled<false>(*w[k], in, frames, k, aligning);
    *in.aligningTorque = aligning;
    return;
  }
  for (int k = 0; k < count; ++k) {
    if (!normal) TyreStepOf<false>(*w[k], *a[k], in, frames, k);
    else if (frames.settled[k]) TakeSettled(*w[k], in, frames, k, *in.aligningTorque);
    else TyreStepOf<true>(*w[k], *a[k], in, frames, k);
  }
  // The long way may have broken a suspension: the rest of the car step's sub-steps, settled ones too, take
  // the broken spring (in every lane that repeats the wheel).
  TyreConstants& c = *in.constants;
  for (int k = 0; k < 4; ++k) {
    const Wheel& wheel = *w[k < count ? k : count - 1];
    c.springRate[k] = wheel.springRate;
    c.bumpDamping[k] = wheel.bumpDamping;
    c.reboundDamping[k] = wheel.reboundDamping;
  }
}

// The same operations in the same order either way: the AVX copy only spends fewer instructions on
// moving registers about and storing the settled wheels' contact records.
void StepWheelsSse2(Wheel* const* w, const WheelDef* const* a, const TyreLanes& in, int count) {
  StepWheels<false>(w, a, in, count);
}
[[gnu::target("avx")]] void StepWheelsAvx(Wheel* const* w, const WheelDef* const* a, const TyreLanes& in, int count) {
  StepWheels<true>(w, a, in, count);
}

void SetLane(TyreLanes& to, int k, const TyreStepInput& in) {
  for (int i = 0; i < 3; ++i) {
    to.position[i][k] = (&in.position.x)[i];
    to.carMove[i][k] = (&in.carMove.x)[i];
    to.groundPoint[i][k] = (&in.ground.point.x)[i];
    to.groundNormal[i][k] = (&in.ground.normal.x)[i];
  }
  // Taking away -0 turns a -0 into +0: only +0 counts as no move.
  const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  to.moved = to.moved || (bits(in.carMove.x) | bits(in.carMove.y) | bits(in.carMove.z)) != 0;
  to.steerSin[k] = in.steerSin;
  to.steerCos[k] = in.steerCos;
  to.brakeTorque[k] = in.brakeTorque;
  to.extraForce[k] = in.extraForce;
  to.found[k] = in.ground.found;
  to.surfaceType[k] = in.ground.surfaceType;
  to.groundBody[k] = in.ground.body;
  to.side[k] = in.side;
}

void CopyLane(TyreLanes& l, int from, int to) {
  for (int i = 0; i < 3; ++i) {
    l.position[i][to] = l.position[i][from];
    l.carMove[i][to] = l.carMove[i][from];
    l.groundPoint[i][to] = l.groundPoint[i][from];
    l.groundNormal[i][to] = l.groundNormal[i][from];
  }
  l.steerSin[to] = l.steerSin[from];
  l.steerCos[to] = l.steerCos[from];
  l.brakeTorque[to] = l.brakeTorque[from];
  for (int i = 0; i < 3; ++i) l.baseForce[i][to] = l.baseForce[i][from];
  l.extraForce[to] = l.extraForce[from];
  l.found[to] = l.found[from];
  l.surfaceType[to] = l.surfaceType[from];
  if (l.bodies) {
    l.groundBody[to] = l.groundBody[from];
    l.side[to] = l.side[from];
  }
}

void RunWheelSteps(Wheel* const* w, const WheelDef* const* a, const TyreLanes& in, int count) {
  if (g_simAvx) StepWheelsAvx(w, a, in, count);
  else StepWheelsSse2(w, a, in, count);
}

// Lanes past count take the last wheel's inputs; out of line, so that four wheels' steps pay nothing for it.
[[gnu::noinline]] void StepFewerWheels(Wheel* const* w, const WheelDef* const* a, TyreLanes& in, int count) {
  for (int k = count; k < 4; ++k) CopyLane(in, count - 1, k);
  RunWheelSteps(w, a, in, count);
}

}  // namespace

void TyreSteps(Wheel* const* w, const WheelDef* const* a, TyreLanes& in, int count) {
  if (count < 4) StepFewerWheels(w, a, in, count);
  else RunWheelSteps(w, a, in, count);
}

void GatherTyreConstants(const Wheel* const* wheels, const WheelDef* const* axles, int count, bool remote,
                         TyreConstants& out) {
  for (int k = 0; k < 4; ++k) {
    const Wheel& w = *wheels[k < count ? k : count - 1];
    const WheelDef& a = *axles[k < count ? k : count - 1];
    const TyreCompound& compound = kTyreCompounds[a.tyreType & 7];
    out.radius[k] = a.tyreRadius;
    out.width[k] = a.tyreWidth;
    out.shoulderRadius[k] = a.shoulderRadius;
    out.pressureStiffness[k] = a.pressureStiffness;
    out.damping[k] = a.tyreDamping;
    out.lengthFactor[k] = a.contactLengthFactor;
    out.rimClear[k] = a.tyreRadius - a.rimRadius;
    out.rimLimit[k] = out.rimClear[k] - 0.02f;
    out.sink[k] = a.tyreRadius * 0.03f;
    out.edgeSink[k] = a.tyreWidth * 0.02f;
    out.rimOffset[k] = a.rimOffset;
    out.zoneArea[k] = SegmentZoneArea(a, remote);
    out.optimalTemperature[k] = compound.optimalTemperature + 273.15f;
    out.grip[k] = compound.grip;
    out.frictionConstant[k] = compound.frictionConstant;
    out.wearRate[k] = compound.wearRate;
    out.solidAxle[k] = a.solidAxle;
    out.sprung[k] = w.suspensionType != 0 ? -1 : 0;
    // The set pressure holds at the ambient temperature.
    out.pressure[0][k] = (kAtmosphere + w.setPressure) * (TyreAirTemperature(w) / kAmbient) - kAtmosphere;
    out.pressure[1][k] = 0.1f * w.setPressure;
    for (int f = 0; f < 2; ++f) {
      const float K = a.pressureStiffness * out.pressure[f][k] * 1.8f / 2.0f;
      out.stiffness[f][k] = K;
      out.invStiffness[f][k] = K > 0.0f ? 1.0f / K : 0.0f;
    }
    out.mass[k] = w.mass;
    out.spinInertia[k] = w.spinInertia;
    out.sideSign[k] = w.sideSign;
    out.maxCompression[k] = w.maxCompression;
    out.loadThreshold[k] = w.loadThreshold;
    out.sideThreshold[k] = w.sideThreshold;
    out.springRate[k] = w.springRate;
    out.bumpDamping[k] = w.bumpDamping;
    out.reboundDamping[k] = w.reboundDamping;
  }
}

void SetTyreLanes(const TyreStepInput* const* in, int count, TyreConstants* constants, TyreLanes& lanes) {
  const TyreStepInput& car = *in[0];
  lanes.constants = constants;
  lanes.rotation = car.rotation;
  lanes.dt = car.dt;
  lanes.invDt = car.invDt;
  lanes.gravity = car.gravity;
  lanes.contactStiffness = car.contactStiffness;
  lanes.contactDamping = car.contactDamping;
  lanes.contactFriction = car.contactFriction;
  lanes.aligningTorque = car.aligningTorque;
  for (auto& row : lanes.baseForce)
    for (float& f : row) f = -0.0f;
  lanes.remote = car.remote;
  lanes.catchUp = car.catchUp;
  lanes.local = car.local;
  for (int k = 0; k < count; ++k) SetLane(lanes, k, *in[k]);
}

void TyreSteps(Wheel* const* w, const WheelDef* const* a, const TyreStepInput* const* in, int count) {
  TyreConstants constants;
  GatherTyreConstants(w, a, count, in[0]->remote, constants);
  TyreLanes lanes;
  SetTyreLanes(in, count, &constants, lanes);
  TyreSteps(w, a, lanes, count);
}

void TyreStep(Wheel& w, const WheelDef& a, const TyreStepInput& in) {
  Wheel* const wheels[1] = {&w};
  const WheelDef* const defs[1] = {&a};
  const TyreStepInput* const inputs[1] = {&in};
  TyreSteps(wheels, defs, inputs, 1);
}

}  // namespace kvz
