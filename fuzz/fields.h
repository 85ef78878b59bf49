#pragma once
// Checks of the fixed-size text fields the readers fill.
#include <cstddef>
#include <cstring>

namespace kvz::fuzz {

// The field still holds its terminating zero.
inline bool Terminated(const char* text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

}  // namespace kvz::fuzz
