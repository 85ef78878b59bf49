#include "core/smooth.h"

namespace kvz {

namespace {
constexpr float kHalf = 0.5f;
constexpr float kSixth = 0.16666667f;
}  // namespace

void SmoothValue::Clear() { *this = SmoothValue{}; }

void SmoothValue::Init(float v, float r) {
  *this = SmoothValue{};
  value = v;
  target = v;
  startValue = v;
  rate = r;
}

void SmoothValue::SetTarget(float targetValue, float targetRate, float duration) {
  startValue = value;
  startRate = rate;
  target = targetValue;
  endTime = duration;
  elapsed = 0.0f;
  // A zero duration would divide by zero: the terms stay 0 and the next Update lands on the target.
  if (!(duration > 0.0f)) {
    a1 = a2 = a3 = 0.0f;
    return;
  }
  const float T = duration;
  const float T2 = T * T;
  const float T3 = T2 * T;
  const float D = targetValue - startValue - startRate * T;
  const float dR = targetRate - startRate;
  a1 = 12.0f * D / T2 - 6.0f * dR / T;
  a2 = 30.0f * dR / T2 - 48.0f * D / T3;
  a3 = 72.0f * D / (T2 * T2) - 48.0f * dR / T3;
}

void SmoothValue::Update(float dt) {
  elapsed += dt;
  if (elapsed >= endTime) {
    value = target;
    rate = 0.0f;
    acceleration = 0.0f;
    elapsed = endTime;
    return;
  }
  const float t = elapsed;
  const float t2 = t * t;
  const float t3 = t2 * t;
  rate = startRate + a1 * t + a2 * t2 * kHalf + a3 * t3 * kSixth;
  // t⁴/24 as (t³/6)·t·(1/2)·(1/2), with the same stored constants as the rate.
  value = startValue + startRate * t + a1 * t2 * kHalf + a2 * t3 * kSixth + a3 * t3 * kSixth * t * kHalf * kHalf;
}

}  // namespace kvz
