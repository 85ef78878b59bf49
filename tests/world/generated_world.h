/*
 * Makes the data set once per suite and keeps its path in a static, so the tests of a suite share
 * one folder and what they write stays until the suite ends. Each test is inside the folder from
 * SetUp to TearDown.
 */
#pragma once
// A folder with the small generated data set; the tests run inside it and load its world.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/dmath.h"
#include "tests/temp_folder.h"
#include "world/world.h"

namespace kvz::test {

class GeneratedWorldTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildTrigTables();
    folder_ = MakeGeneratedData("world");
    ASSERT_FALSE(folder_.empty());
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + folder_).c_str()); }
  void SetUp() override { inFolder_ = std::make_unique<WorkIn>(folder_); }
  void TearDown() override { inFolder_.reset(); }

  // Gives 0 when Open refuses, else the last step's code; that is still kLoadWorking if 100000
  // steps were not enough.
  static int Load(World& w, int config, int reversed, const char* site = "Dozezedov") {
    if (!w.Open(site, "DO", 0, 0, config, reversed, 0)) return 0;
    int r = kLoadWorking;
    for (int calls = 0; r == kLoadWorking && calls < 100000; ++calls) r = w.LoadStep();
    return r;
  }
  static inline std::string folder_;
  std::unique_ptr<WorkIn> inFolder_;
};

}  // namespace kvz::test
