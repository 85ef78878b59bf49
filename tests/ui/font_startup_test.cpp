// The program refuses a damaged font file at start-up and stops cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/temp_folder.h"

namespace {

// The test copies generated data into a temporary folder, replaces the font file with a damaged
// one and runs the real program there through the shell. It then judges the run by the exit
// status, the error output and the log.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(FontStartup, DamagedFontStopsStartUpWithTheMessage) {
  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char tmpl[] = "/tmp/kvz-font-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string build = KVZ_BUILD_DIR;
  ASSERT_TRUE(kvz::test::CopyGeneratedData("--small", dir));
  {
    // A valid header and a glyph count far beyond the file.
    std::ofstream f(dir + "/data/abc/kvz.abc", std::ios::binary | std::ios::trunc);
    // The length is given because the text holds zero bytes. The last four bytes, lowest first,
    // are 0x1000, a count of 4096 glyphs with no data after it.
    f.write("QJCHAR\x00\xfb\x00\x10\x00\x00", 12);
  }
  std::string cmd = "cd " + dir + " && KVZ_HOME=" + dir +
                    " KVZ_NO_MSGBOX=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk timeout 60 " + build +
                    "/kvz > out.txt 2> err.txt";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  // 124 is what timeout returns when it has to stop the program, so a hang does not pass as a
  // refusal.
  EXPECT_NE(WEXITSTATUS(status), 124) << "timed out";
  EXPECT_NE(ReadFile(dir + "/err.txt").find("Could not load font"), std::string::npos) << ReadFile(dir + "/err.txt");
  EXPECT_EQ(ReadFile(dir + "/deb.log").find("end of initialisation"), std::string::npos);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
