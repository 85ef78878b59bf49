#pragma once
// Unpredictable bytes from the system (challenges and salts that an onlooker must not guess); never
// for anything that feeds the simulation.
#include <cstddef>
#include <cstdint>

namespace kvz::platform {
void SecureRandomBytes(void* out, size_t n);
uint16_t SecureRandom16();
}  // namespace kvz::platform
