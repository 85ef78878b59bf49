#pragma once
// The generator's data sets shared by the tests and the twin programs of one build (no test framework
// here: the twins are plain programs).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvz::test {

// The build whose generator writes the shared sets. A sanitizer build configured with
// KVZ_TEST_DATA_FROM takes them from that (release) build: the same bytes, written in seconds rather than
// minutes; one of its tests checks that its own generator writes those bytes too. Its own build when that
// build has no generator.
inline std::string GeneratedDataBuild() {
#ifdef KVZ_TEST_DATA_FROM
  struct stat generator;
  if (stat(KVZ_TEST_DATA_FROM "/kvz-mkdata", &generator) == 0) return KVZ_TEST_DATA_FROM;
#endif
  return KVZ_BUILD_DIR;
}

// What the generator writes for `args` (kvz-mkdata's options but --out), written once per build into the
// build folder and shared by every test process: ctest runs each test in a process of its own, and the AI's
// knowledge laps alone take tens of seconds (minutes under the sanitizers). Under ctest a fixture test
// writes each set before the tests that need it start (tests/CMakeLists.txt), so none waits here holding a
// slot; a test run on its own writes it here. Read it only; copy it to change it. A rebuilt generator gets
// a new folder and the old one goes. "" when the generator failed.
inline std::string SharedGeneratedData(const std::string& args) {
  namespace fs = std::filesystem;
  const std::string build = GeneratedDataBuild();
  struct stat generator;
  if (stat((build + "/kvz-mkdata").c_str(), &generator) != 0) return "";
  std::string name;
  for (char c : args) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  const std::string root = build + "/test-data";
  const std::string folder = root + "/" + name + "-" + std::to_string(generator.st_mtim.tv_sec) + "." +
                             std::to_string(generator.st_mtim.tv_nsec) + "." + std::to_string(generator.st_size);
  std::error_code ec;
  // A set appears whole, by rename, so one that is there is complete.
  if (fs::is_directory(folder, ec)) return folder;
  fs::create_directories(root, ec);
  // One process writes a set; the others wait here, then find it.
  const int lock = open((root + "/" + name + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock < 0) return "";
  std::string made;
  if (flock(lock, LOCK_EX) == 0) {
    if (fs::is_directory(folder, ec)) {
      made = folder;
    } else {
      std::string scratch = root + "/.new-XXXXXX";
      if (mkdtemp(scratch.data())) {
        const std::string cmd = build + "/kvz-mkdata " + args + " --out " + scratch + " >/dev/null";
        if (std::system(cmd.c_str()) == 0) {
          for (const auto& old : fs::directory_iterator(root, ec))
            if (old.path().filename().string().rfind(name + "-", 0) == 0) fs::remove_all(old.path(), ec);
          if (std::rename(scratch.c_str(), folder.c_str()) == 0) made = folder;
        }
        if (made.empty()) fs::remove_all(scratch, ec);
      }
    }
  }
  close(lock);
  return made;
}

// Copies the shared set for `args` into `folder` (made if missing; files there already are replaced).
inline bool CopyGeneratedData(const std::string& args, const std::string& folder) {
  const std::string from = SharedGeneratedData(args);
  if (from.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::copy(from, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace kvz::test
