#pragma once
// A body's rotation and its sub-step's motion in SSE lanes, for the body step and the car's sub-step
// loop, which takes them inline. Each lane does the scalar Mat3 operations in the same order, so the
// results keep their bits; an AVX function taking them only spends fewer register copies.
#include <xmmintrin.h>

#include "core/dmath.h"
#include "core/dmath_lanes.h"
#include "core/vecmath_lanes.h"
#include "vehicle/body.h"
#include "vehicle/physics_object.h"

namespace kvz::motion_lanes {

// Turns smaller than this (radians) are not taken.
constexpr float kMinTurn = 0.00001f;

// Three floats of a struct that holds more after them, in one load. The fourth lane takes whatever
// follows: the sums that use it keep it to itself (lane by lane; the cross product and the turns never
// move it into the first three) and only the first three are stored.
[[gnu::always_inline]] inline V3 LoadWithNext(const float* p) { return V3(_mm_loadu_ps(p)); }

template <int k>
[[gnu::always_inline]] inline F4 Spread(F4 v) {
  return F4(_mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(k, k, k, k)));
}

// A 3x3 matrix as lanes: its rows and its columns, the fourth lane zero.
struct MatLanes {
  F4 row[3], col[3];
};

[[gnu::always_inline]] inline MatLanes ToLanes(const Mat3& M) {
  MatLanes L;
  for (int i = 0; i < 3; ++i) {
    L.row[i] = F4(_mm_setr_ps(M.m[i * 3], M.m[i * 3 + 1], M.m[i * 3 + 2], 0.0f));
    L.col[i] = F4(_mm_setr_ps(M.m[i], M.m[3 + i], M.m[6 + i], 0.0f));
  }
  return L;
}

// M x v with v's components spread: the lanes of Mul, same sums in the same order.
[[gnu::always_inline]] inline F4 MulLanes(const MatLanes& M, F4 x, F4 y, F4 z) {
  return M.col[0] * x + M.col[1] * y + M.col[2] * z;
}

// Three lanes of v into p (a Vec3 or a matrix row).
[[gnu::always_inline]] inline void StoreThree(F4 v, float* p) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v.v));
  _mm_store_ss(p + 2, _mm_movehl_ps(v.v, v.v));
}

// Shuffles of the first three lanes: (y, z, x) and (z, x, y).
[[gnu::always_inline]] inline F4 YZX(F4 v) { return F4(_mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(3, 0, 2, 1))); }
[[gnu::always_inline]] inline F4 ZXY(F4 v) { return F4(_mm_shuffle_ps(v.v, v.v, _MM_SHUFFLE(3, 1, 0, 2))); }

// The angular velocity R (I^-1 (R^T l)) in lanes, each lane Mat3's sum for its row.
[[gnu::always_inline]] inline F4 SpinLanes(const MatLanes& R, const MatLanes& I, const Vec3& l) {
  const F4 local = R.row[0] * F4(l.x) + R.row[1] * F4(l.y) + R.row[2] * F4(l.z);
  const F4 spin = MulLanes(I, Spread<0>(local), Spread<1>(local), Spread<2>(local));
  return MulLanes(R, Spread<0>(spin), Spread<1>(spin), Spread<2>(spin));
}

// The same with I's columns as MotionLanes holds them: no MatLanes copy of them, which the compiler
// would keep on the stack.
[[gnu::always_inline]] inline F4 SpinLanes(const MatLanes& R, const float (&I)[3][4], const Vec3& l) {
  const F4 local = R.row[0] * F4(l.x) + R.row[1] * F4(l.y) + R.row[2] * F4(l.z);
  const F4 spin = F4(_mm_load_ps(I[0])) * Spread<0>(local) + F4(_mm_load_ps(I[1])) * Spread<1>(local) +
                  F4(_mm_load_ps(I[2])) * Spread<2>(local);
  return MulLanes(R, Spread<0>(spin), Spread<1>(spin), Spread<2>(spin));
}

// The turn's angle |a| of the angle vector a (x, y, z, 0). The square root without the library's error
// path: a sum of squares is never below zero. The first lane alone counts.
[[gnu::always_inline]] inline float TurnAngleOf(F4 a) {
  const F4 sq = a * a;
  const __m128 dot = _mm_add_ss(_mm_add_ss(sq.v, Spread<1>(sq).v), _mm_movehl_ps(sq.v, sq.v));
  return _mm_cvtss_f32(_mm_sqrt_ss(dot));
}

// Whether a turn's cosine and sine take the library: below kTinyAngle they are 1 and the angle.
[[gnu::always_inline]] inline bool TurnNeedsTrig(float turn) { return !(turn < kTinyAngle); }

// R turned by the angle vector a (x, y, z, 0) of angle turn (above zero), whose cosine and sine are c
// and s: T R, rows and columns, where T is Mat3::SetAxisRotation's matrix about a / |a| by |a|, each
// entry its expression in a lane, each product Mat3's sum.
[[gnu::always_inline]] inline void ApplyTurn(F4 a, float turn, float c, float s, MatLanes& R) {
  const F4 axis = a / F4(turn);
  const F4 xx = axis * axis;
  // (m00, m11, m22); (x y t, y z t, z x t) less and plus (s z, s x, s y): (m01, m12, m20), (m10, m21, m02).
  const F4 diagonal = xx + F4(c) * (F4(1.0f) - xx);
  const F4 pair = axis * YZX(axis) * F4(1.0f - c), spun = ZXY(F4(s) * axis);
  const F4 minus = pair - spun, plus = pair + spun;
  const F4 r0 = R.row[0], r1 = R.row[1], r2 = R.row[2];
  R.row[0] = r0 * Spread<0>(diagonal) + r1 * Spread<0>(minus) + r2 * Spread<2>(plus);
  R.row[1] = r0 * Spread<0>(plus) + r1 * Spread<1>(diagonal) + r2 * Spread<1>(minus);
  R.row[2] = r0 * Spread<2>(minus) + r1 * Spread<1>(plus) + r2 * Spread<2>(diagonal);
  __m128 c0 = R.row[0].v, c1 = R.row[1].v, c2 = R.row[2].v, c3 = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
  R.col[0] = F4(c0), R.col[1] = F4(c1), R.col[2] = F4(c2);
}

// R turned by the angle vector a (x, y, z, 0). False, R as it was, when the turn is too small to take.
[[gnu::always_inline]] inline bool TurnLanes(F4 a, MatLanes& R) {
  const float turn = TurnAngleOf(a);
  if (!(turn > kMinTurn)) return false;
  // DCosOfTurn and DSinOfTurn with one test: the turn is above zero here.
  float c = 1.0f, s = turn;
  if (TurnNeedsTrig(turn)) c = DCos(turn), s = DSin(turn);
  ApplyTurn(a, turn, c, s, R);
  return true;
}

// One sub-step of the body's motion, its matrix products in lanes, each lane Mat3's sum. centre: the
// centre of mass's x, y and z each in every lane, when the caller holds them over several sub-steps.
[[gnu::always_inline]] inline void IntegrateMotionOf(PhysicsObject& o, float h, Vec3* angularVelocity,
                                                     MotionLanes& L, const F4* centre = nullptr) {
  const auto load = [&L](MatLanes& R) {
    R.row[0] = F4(_mm_load_ps(L.row[0])), R.row[1] = F4(_mm_load_ps(L.row[1])), R.row[2] = F4(_mm_load_ps(L.row[2]));
    R.col[0] = F4(_mm_load_ps(L.col[0])), R.col[1] = F4(_mm_load_ps(L.col[1])), R.col[2] = F4(_mm_load_ps(L.col[2]));
  };
  MatLanes R;
  load(R);
  const F4 w = SpinLanes(R, L.inverseInertia, o.angularMomentum);
  StoreThree(w, &angularVelocity->x);
  const F4 a = w * F4(h);
  const float turn = TurnAngleOf(a);
  if (turn > kMinTurn) {
    // TurnLanes's cosine and sine. The rotation is taken from the lanes again after them: held across
    // the calls, which keep no vector register, it would be put on the stack at every sub-step.
    float c = 1.0f, s = turn;
    if (TurnNeedsTrig(turn)) {
      c = DCos(turn), s = DSin(turn);
      load(R);
    }
    ApplyTurn(a, turn, c, s, R);
    // The first two rows as four floats: the fourth lands on the next row's first, stored after it.
    _mm_storeu_ps(&o.rotation.m[0], R.row[0].v);
    _mm_storeu_ps(&o.rotation.m[3], R.row[1].v);
    StoreThree(R.row[2], &o.rotation.m[6]);
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
      _mm_store_ps(L.row[i], R.row[i].v);
      _mm_store_ps(L.col[i], R.col[i].v);
    }
    const F4 arm = centre ? MulLanes(R, centre[0], centre[1], centre[2])
                          : MulLanes(R, F4(o.centreOfMass.x), F4(o.centreOfMass.y), F4(o.centreOfMass.z));
    const V3 displacement =
        LoadWithNext(&o.displacement.x) + h * LoadWithNext(&o.velocity.x) + (V3(_mm_load_ps(L.arm)) - V3(arm.v));
    _mm_store_ps(L.arm, arm.v);
    displacement.Store(o.displacement);
    return;
  }
  (LoadWithNext(&o.displacement.x) + h * LoadWithNext(&o.velocity.x)).Store(o.displacement);
}

}  // namespace kvz::motion_lanes
