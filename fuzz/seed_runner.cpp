// The plain-program form of a fuzz harness, built by the sanitizer build for `make test`: runs the
// harness once on an empty input and once on every file of the seed folders (or files) it is given,
// with no fuzzing engine. A harness that stops compiling fails the build; a seed that crashes it, or
// that a sanitizer objects to, fails its test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/fileutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // Absolute paths first: harnesses change the working folder.
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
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
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  // As the fuzzing engine does, an empty input still comes with a pointer.
  static const uint8_t none = 0;
  LLVMFuzzerTestOneInput(&none, 0);
  for (const std::string& name : files) {
    std::vector<uint8_t> bytes;
    if (!kvz::ReadWholeFile(name, bytes)) {
      std::fprintf(stderr, "cannot read %s\n", name.c_str());
      return 1;
    }
    LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
  }
  std::printf("%s: %zu seeds\n", fs::path(argv[0]).filename().c_str(), files.size());
  return 0;
}
