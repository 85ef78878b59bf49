// The plain-program form of the fuzz harnesses, built by the sanitizer build for `make test`: one
// program holds every harness, each entry point renamed after its harness by the unit that includes it
// (CMakeLists.txt writes those units and the list below). Given a harness's name, it runs that harness
// once on an empty input and once on every file of the seed folders (or files) it is given, with no
// fuzzing engine. A harness that stops compiling fails the build; a seed that crashes it, or that a
// sanitizer objects to, fails its test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/fileutil.h"

// A harness without an initializer leaves its weak reference null.
#define KVZ_HARNESS(name)                                                    \
  extern "C" int KvzFuzzOne_##name(const uint8_t* data, size_t size);        \
  extern "C" int KvzFuzzInit_##name(int* argc, char*** argv) __attribute__((weak));
#include "fuzz_harnesses.inc"
#undef KVZ_HARNESS

namespace {

struct Harness {
  const char* name;
  int (*testOneInput)(const uint8_t* data, size_t size);
  int (*initialize)(int* argc, char*** argv);
};

const Harness kHarnesses[] = {
#define KVZ_HARNESS(name) {#name, KvzFuzzOne_##name, KvzFuzzInit_##name},
#include "fuzz_harnesses.inc"
#undef KVZ_HARNESS
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const Harness* harness = nullptr;
  for (const Harness& h : kHarnesses)
    if (argc > 1 && std::strcmp(argv[1], h.name) == 0) harness = &h;
  if (!harness) {
    std::fprintf(stderr, "usage: %s <harness> [seed folder or file]...\nharnesses:", argv[0]);
    for (const Harness& h : kHarnesses) std::fprintf(stderr, " %s", h.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  // Absolute paths first: harnesses change the working folder.
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    const fs::path given = fs::absolute(argv[i], ec);
    if (fs::is_regular_file(given, ec)) {
      files.push_back(given.string());
    } else if (fs::is_directory(given, ec)) {
      for (const auto& e : fs::recursive_directory_iterator(given, ec))
        if (e.is_regular_file(ec)) files.push_back(e.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  if (harness->initialize) harness->initialize(&argc, &argv);
  // As the fuzzing engine does, an empty input still comes with a pointer.
  static const uint8_t none = 0;
  harness->testOneInput(&none, 0);
  for (const std::string& name : files) {
    std::vector<uint8_t> bytes;
    if (!kvz::ReadWholeFile(name, bytes)) {
      std::fprintf(stderr, "cannot read %s\n", name.c_str());
      return 1;
    }
    harness->testOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
  }
  std::printf("%s: %zu seeds\n", harness->name, files.size());
  return 0;
}
