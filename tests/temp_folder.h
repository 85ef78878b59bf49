#pragma once
// A temporary folder made the working folder for one test, removed afterwards; files are named
// relative to it as the program names its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kvz::test {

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

}  // namespace kvz::test
