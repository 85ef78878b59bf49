#pragma once
// A two-pole resonator at 44,100 Hz: noise through it becomes band-passed noise around freq.
#include "core/dmath.h"

namespace kvz::mkdata {

struct Resonator {
  float a1, a2, y1 = 0.0f, y2 = 0.0f;
  Resonator(float freq, float q) {
    const float r = 1.0f - 6.28318531f * freq / 44100.0f / (2.0f * q);
    a1 = 2.0f * r * DCos(6.28318531f * freq / 44100.0f);
    a2 = -r * r;
  }
  float Next(float x) {
    const float y = x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace kvz::mkdata
