#pragma once
// For readers that take a path: the fuzzer's bytes in a file of this process, messages silenced.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/log.h"

namespace kvz::fuzz {

// The path of the written file, or empty when it could not be written.
inline std::string WriteInput(const char* suffix, const uint8_t* data, size_t size) {
  const std::string name = "/tmp/kvz_fuzz_" + std::to_string(::getpid()) + suffix;
  SetMessageSink([](const char*, int) {});
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return {};
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written ? name : std::string();
}

}  // namespace kvz::fuzz
