#pragma once
// A float that moves to a target over a set time: its rate is a cubic of the elapsed time, chosen so
// that at the end time the value is the target, the rate the target rate and the rate's change zero.

namespace kvz {

struct SmoothValue {
  float value = 0.0f;
  float target = 0.0f;
  float rate = 0.0f;
  float acceleration = 0.0f;  // cleared, never computed
  float elapsed = 0.0f;
  float endTime = 0.0f;
  float startValue = 0.0f;
  float startRate = 0.0f;
  float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;  // terms of the rate cubic

  void Clear();
  void Init(float v, float r);
  // Starts a move from the current value and rate; duration must be above 0.
  void SetTarget(float targetValue, float targetRate, float duration);
  void Update(float dt);
};

static_assert(sizeof(SmoothValue) == 44);

}  // namespace kvz
