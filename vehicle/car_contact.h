#pragma once
// The car's contacts beyond its body points: each wheel's search down to the ground and out through
// its rim, against the world's surfaces and other bodies, and the wakes of the cars ahead in the air
// at its aerodynamic elements.
#include <xmmintrin.h>

#include <array>
#include <cstddef>
#include <utility>

#include "vehicle/car.h"
#include "vehicle/contact.h"
#include "vehicle/physics_object.h"

namespace kvz {

struct PhysicsObjectList;

// Each wheel's ground and side contact takes k/20 of this step's values and the rest of the last.
void BlendWheelContacts(Car& car, int k);

namespace wheel_blend {

// t a + u b for the three floats at a and b into the three at out, in SSE lanes. The loads take four
// floats: the record's fields lie in order, so the fourth is the next field's, and its lane is never
// stored.
[[gnu::always_inline]] inline void Blend3(const Vec3& a, const Vec3& b, __m128 t, __m128 u, Vec3& out) {
  const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&a.x), t), _mm_mul_ps(_mm_loadu_ps(&b.x), u));
  _mm_storel_pi(reinterpret_cast<__m64*>(&out.x), v);
  _mm_store_ss(&out.z, _mm_movehl_ps(v, v));
}

[[gnu::always_inline]] inline void Blend(ContactPoint& r, __m128 t, __m128 u) {
  static_assert(offsetof(ContactPoint, contact) == offsetof(ContactPoint, previousContact) + sizeof(Vec3) &&
                    offsetof(ContactPoint, usedContact) == offsetof(ContactPoint, contact) + sizeof(Vec3) &&
                    offsetof(ContactPoint, normal) == offsetof(ContactPoint, previousNormal) + sizeof(Vec3) &&
                    offsetof(ContactPoint, usedNormal) == offsetof(ContactPoint, normal) + sizeof(Vec3),
                "a record's four-float loads stay inside it");
  Blend3(r.previousContact, r.contact, t, u, r.usedContact);
  Blend3(r.previousNormal, r.normal, t, u, r.usedNormal);
  r.usedFriction = _mm_cvtss_f32(t) * r.previousFriction + _mm_cvtss_f32(u) * r.frictionFactor;
}

// Sub-step k's weights of the last step's values and this step's, (20 - k) / 20 and k / 20 as the loop
// worked them out (float(20 - k) * 0.05f), in every lane: a sub-step loads them in place of converting.
struct Weights {
  alignas(16) float t[4], u[4];
};
constexpr Weights WeightsOf(int k) {
  const float t = float(kSubSteps - k) * 0.05f, u = float(k) * 0.05f;
  return Weights{{t, t, t, t}, {u, u, u, u}};
}
template <int... k>
constexpr std::array<Weights, sizeof...(k)> WeightTable(std::integer_sequence<int, k...>) {
  return {WeightsOf(k)...};
}
inline constexpr std::array<Weights, kSubSteps + 1> kWeights =
    WeightTable(std::make_integer_sequence<int, kSubSteps + 1>{});

}  // namespace wheel_blend

// BlendWheelContacts inline, for the sub-step loop, which runs it at every sub-step. fourOnGround: the
// car has four wheels, all on the ground and no rim touching (ask FourOnGround once per step: the step's
// contacts are settled before its sub-steps); then the blend runs in straight-line code.
[[gnu::always_inline]] inline void BlendWheelContactsOf(Car& car, int k, bool fourOnGround = false) {
  const __m128 t = _mm_load_ps(wheel_blend::kWeights[k].t), u = _mm_load_ps(wheel_blend::kWeights[k].u);
  Wheel* const w = car.wheels.data();
  if (fourOnGround) {
    wheel_blend::Blend(w[0].groundContact, t, u), wheel_blend::Blend(w[1].groundContact, t, u);
    wheel_blend::Blend(w[2].groundContact, t, u), wheel_blend::Blend(w[3].groundContact, t, u);
    return;
  }
  for (Wheel& wheel : car.wheels) {
    if (wheel.groundTouched) wheel_blend::Blend(wheel.groundContact, t, u);
    if (wheel.sideState) wheel_blend::Blend(wheel.sideContact, t, u);
  }
}
[[gnu::always_inline]] inline bool FourOnGround(const Car& car) {
  if (car.wheels.size() != 4) return false;
  for (const Wheel& w : car.wheels)
    if (!w.groundTouched || w.sideState) return false;
  return true;
}

// The air at the car's elements gains the wake of every other race car it sits in (the listed cars
// when no race runs).
void ReceiveWakes(Car& car, const PhysicsObjectList* list);

}  // namespace kvz
