#pragma once
// A temporary folder made the working folder for one test, removed afterwards; files are named
// relative to it as the program names its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

// A new folder holding the small generated data set of the named families (as kvz-mkdata --only takes
// them), for a whole test suite; "" when the generator failed.
inline std::string MakeGeneratedData(const std::string& families) {
  char tmpl[] = "/tmp/kvz-data-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (!made) return "";
  const std::string folder = made;
  const std::string cmd =
      std::string(KVZ_BUILD_DIR) + "/kvz-mkdata --small --only " + families + " --out " + folder + " >/dev/null";
  return std::system(cmd.c_str()) == 0 ? folder : "";
}

}  // namespace kvz::test
