#pragma once
// JPEG pictures to and from 8-bit RGBA pixels (rows top first).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvz::platform {

// False with a reason for a corrupt or truncated file; nothing is half-filled then.
bool DecodeJpeg(const uint8_t* data, size_t size, int* width, int* height, std::vector<uint8_t>* rgba,
                std::string* error);
// quality 1..100; alpha is dropped.
bool EncodeJpeg(const uint8_t* rgba, int width, int height, int quality, std::vector<uint8_t>* out);

}  // namespace kvz::platform
