#pragma once
// A temporary folder made the working folder for one test, removed afterwards; files are named
// relative to it as the program names its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/generated_data.h"

namespace kvz::test {

// A folder made the working folder until this is destroyed.
struct WorkIn {
  std::string previous;
  explicit WorkIn(const std::string& path) {
    char cwd[4096];
    previous = getcwd(cwd, sizeof cwd) ? cwd : ".";
    EXPECT_EQ(chdir(path.c_str()), 0) << path;
  }
  ~WorkIn() { EXPECT_EQ(chdir(previous.c_str()), 0); }
};

struct TempFolder {
  std::string path, previous;
  TempFolder() {
    char tmpl[] = "/tmp/kvz-test-XXXXXX";
    path = mkdtemp(tmpl);
    char cwd[4096];
    previous = getcwd(cwd, sizeof cwd) ? cwd : ".";
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~TempFolder() {
    if (chdir(previous.c_str()) != 0) return;
    std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) return;
  }
};

// A file name in a folder of this test process, the folder removed when the process ends.
inline std::string ScratchPath(const std::string& name) {
  static const struct Folder {
    std::string path;
    Folder() {
      char tmpl[] = "/tmp/kvz-scratch-XXXXXX";
      path = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~Folder() {
      std::error_code ec;
      if (path != "/tmp") std::filesystem::remove_all(path, ec);
    }
  } folder;
  return folder.path + "/" + name;
}

// Where a test keeps a picture for a person to look at: under the build folder, not in /tmp.
inline std::string ShotPath(const std::string& name) {
  const std::string folder = std::string(KVZ_BUILD_DIR) + "/test-shots";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder + "/" + name;
}

// A private copy of the shared set for `args`, made once per test process and removed when it ends.
inline std::string GeneratedDataCopy(const std::string& args) {
  struct Copies {
    std::map<std::string, std::string> made;
    ~Copies() {
      std::error_code ec;
      for (const auto& [set, folder] : made) std::filesystem::remove_all(folder, ec);
    }
  };
  static Copies copies;
  const auto known = copies.made.find(args);
  if (known != copies.made.end()) return known->second;
  char tmpl[] = "/tmp/kvz-data-XXXXXX";
  if (!mkdtemp(tmpl)) return "";
  if (!CopyGeneratedData(args, tmpl)) {
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return "";
  }
  return copies.made[args] = tmpl;
}

// A new folder holding the small generated data set of the named families (as kvz-mkdata --only takes
// them), for a whole test suite; "" when the generator failed.
inline std::string MakeGeneratedData(const std::string& families) {
  char tmpl[] = "/tmp/kvz-data-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (!made) return "";
  const std::string folder = made;
  return CopyGeneratedData("--small --only " + families, folder) ? folder : "";
}

}  // namespace kvz::test
