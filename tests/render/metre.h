#pragma once
// One metre in the world's fixed-point units, as the render tests write their positions.
#include <cstdint>

#include "core/fixed.h"

namespace kvz {

inline constexpr int32_t M = kFixedOne;

}  // namespace kvz
