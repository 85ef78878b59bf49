/*
 * Integers, floats and text are appended to one growing vector, and the builder methods return the
 * object itself so a file can be written as a single chain. WriteRaw and ReadRaw move such vectors
 * to and from disk whole.
 */
#pragma once
// Little-endian byte builder for hand-made files in the vehicle tests.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/temp_folder.h"

namespace kvz::test {

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U8(int v) { b.push_back(uint8_t(v)); return *this; }
  Bytes& I16(int v) { U8(v & 0xFF); return U8((v >> 8) & 0xFF); }
  Bytes& I32(int64_t v) { for (int i = 0; i < 4; ++i) U8(int(uint32_t(v) >> (8 * i)) & 0xFF); return *this; }
  Bytes& F32(float f) { uint32_t u; std::memcpy(&u, &f, 4); return I32(u); }
  // Zeros fill the field past the end of s: "AB" with n = 6 gives A, B and four zeros. A string of
  // n or more characters is cut and gets no terminator.
  Bytes& Text(const char* s, size_t n) { for (size_t i = 0; i < n; ++i) U8(i < std::strlen(s) ? s[i] : 0); return *this; }
  Bytes& Header(const char* magic, int version) { Text(magic, 6); U8(version >> 8); return U8(version & 0xFF); }
};

// Scratch files of the vehicle tests, gone when the test process ends.
inline std::string TempPath(const std::string& name) { return ScratchPath(name); }

inline void WriteRaw(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::vector<uint8_t> ReadRaw(const std::string& path) {
  std::ifstream i(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(i), {});
}

}  // namespace kvz::test
