#pragma once
// Shared fixtures of the interface tests: the generated font, loaded once per test binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "render/colour.h"
#include "ui/codepage.h"
#include "tests/temp_folder.h"
#include "ui/font.h"

namespace kvz::test {

inline std::string GeneratedFontPath() {
  static const std::string dir = SharedGeneratedData("--force --only font");
  return dir.empty() ? "" : dir + "/data/abc/kvz.abc";
}

// Loads the generated font (and the named colours) before each test.
class WithFont : public ::testing::Test {
 protected:
  void SetUp() override {
    InitNamedColours();
    std::string p = GeneratedFontPath();
    ASSERT_FALSE(p.empty()) << "generator failed";
    std::string why;
    ASSERT_EQ(LoadFont(p.c_str(), &why), 1) << why;
  }
  void TearDown() override { FreeFont(); }
};

}  // namespace kvz::test
