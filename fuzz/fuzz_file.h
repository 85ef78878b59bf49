#pragma once
// For readers that take a path: the fuzzer's bytes in a file of this process's scratch folder (removed
// when it ends), messages silenced.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/log.h"
#include "fuzz/fuzz_scratch.h"

namespace kvz::fuzz {

// The path of the written file, or empty when it could not be written.
inline std::string WriteInput(const char* suffix, const uint8_t* data, size_t size) {
  const std::string name = ScratchFolder() + "/input" + suffix;
  SetMessageSink([](const char*, int) {});
  return WriteScratch(name, data, size) ? name : std::string();
}

}  // namespace kvz::fuzz
