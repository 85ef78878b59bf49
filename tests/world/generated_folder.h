#pragma once
// A suite's folder of the small generated data set, written once for the suite; each test runs inside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kvz::test {

class GeneratedFolderTest : public ::testing::Test {
 protected:
  // Writes the named parts of the small data set ("world", "engine carmodels vehicles world") into a new
  // temporary folder, which becomes folder.
  static void MakeFolder(std::string& folder, const char* name, const std::string& parts) {
    std::string tmpl = std::string("/tmp/kvz-") + name + "-XXXXXX";
    folder = mkdtemp(tmpl.data());
    const std::string cmd =
        std::string(KVZ_BUILD_DIR) + "/kvz-mkdata --small --only " + parts + " --out " + folder + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void RemoveFolder(const std::string& folder) {
    if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
  }
  // The suite's folder, for SetUp.
  virtual const std::string& Folder() const = 0;
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home_ = here;
    ASSERT_EQ(chdir(Folder().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(home_.c_str()), 0); }

  std::string home_;
};

}  // namespace kvz::test
