#pragma once
// Until the deterministic math lands, the few calls the vehicle code needs go through here.
#include <cmath>

namespace kvz::vmath {
inline float Pow(float a, float b) { return std::pow(a, b); }
inline float Sin(float a) { return std::sin(a); }
inline float Cos(float a) { return std::cos(a); }
}  // namespace kvz::vmath
