#pragma once
#include <cstdint>

namespace kvz::platform {
// Milliseconds from a monotonic clock, wrapping at 2^32 like the Windows timer it replaces.
// Compare times only by unsigned difference: now - then > d.
uint32_t TimeMs();
void SleepMs(uint32_t ms);
}  // namespace kvz::platform
