#pragma once
// Scratch folder of one fuzz target, under the build folder beside the fuzzer itself (not /tmp).
// EnterScratch makes it current, so that the readers' own relative paths ("data/...", "cfg.txt")
// land inside it; it is removed when the fuzzer exits normally.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kvz::fuzz {

inline const std::string& ScratchFolder() {
  // Kept for the whole run: the exit handler below still needs it after statics are destroyed.
  static const std::string& folder = *new std::string([] {
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path dir =
        exe.parent_path() / "scratch" / (exe.filename().string() + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "data");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return dir.string();
  }());
  return folder;
}

inline void EnterScratch() {
  if (::chdir(ScratchFolder().c_str()) != 0) std::abort();
}

// Enters the scratch folder with a sub-folder the reader's files go in ("data/wld").
inline void EnterScratchWith(const char* folder) {
  EnterScratch();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
}

// Writes the input as a file (relative names are inside the scratch folder once entered).
inline bool WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace kvz::fuzz
