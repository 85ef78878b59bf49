// The interface colour file: defaults, clamping, modulo, repeats, damage and the round trip.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/log.h"
#include "tests/temp_folder.h"
#include "ui/interface_colours.h"

namespace kvz {
namespace {

// A global because the sink lambda captures nothing. A new message overwrites the one before, so
// this holds the last one reported.
std::string g_said;

class InterfaceColourFile : public ::testing::Test {
 protected:
  void TearDown() override { g_uiColours = InterfaceColours{}; }
  // Binary mode keeps the \r\n endings and junk bytes as given. The temporary stream closes with
  // the statement, so the file is complete before a load.
  void Write(const std::string& text) { std::ofstream(kInterfaceColourFile, std::ios::binary) << text; }
  test::TempFolder folder_;
};

TEST_F(InterfaceColourFile, MissingFileKeepsTheDefaults) {
  // Moved off the default first, so the check proves that a load resets the colours even without a
  // file.
  g_uiColours.bigOpacity = 0.9f;
  LoadInterfaceColours();
  EXPECT_FLOAT_EQ(g_uiColours.bigOpacity, 0.3f);
  EXPECT_EQ(g_uiColours.titleGrey.g, 255);
  EXPECT_EQ(g_uiColours.carLapBehind.r, 208);
}

TEST_F(InterfaceColourFile, ValuesAreClampedWrappedAndTheLastOneCounts) {
  Write("Big Opacity 1.7\r\nButton Opacity -0.2\r\nBig Text 300 -1 20\r\n"
        "Own Car 1 2 3\nOwn Car 4 5 6\nCar Ahead 7 8 9\nCar Lap Ahead 10 11 12\nText Selected 13 14\n");
  LoadInterfaceColours();
  EXPECT_FLOAT_EQ(g_uiColours.bigOpacity, 1.0f);
  EXPECT_FLOAT_EQ(g_uiColours.buttonOpacity, 0.0f);
  // Colour numbers wrap modulo 256 instead of being clamped like the opacities: 300 - 256 = 44,
  // and -1 becomes 255.
  EXPECT_EQ(g_uiColours.bigText.r, 44);
  EXPECT_EQ(g_uiColours.bigText.g, 255);
  EXPECT_EQ(g_uiColours.ownCar.r, 4);
  // Keys that end alike are told apart.
  EXPECT_EQ(g_uiColours.carAhead.r, 7);
  EXPECT_EQ(g_uiColours.carLapAhead.r, 10);
  // Fewer than three numbers leave the colour as it was.
  EXPECT_EQ(g_uiColours.textSelected.r, 255);
}

TEST_F(InterfaceColourFile, DamagedFilesLeaveDefaultsWhereTheyAreUnreadable) {
  std::string junk;
  // 131 is odd, so 256 steps give every byte value once, newline and zero included. The last
  // newline is followed by 81 more junk bytes, so Big Opacity has to be found in the middle of a
  // line.
  for (int i = 0; i < 4096; ++i) junk += char((i * 131) & 255);
  Write(junk + "Big Opacity nan\nTitle Grey x y z\nButton Col 1 2 3");
  SetMessageSink([](const char* text, int) { g_said = text; });
  LoadInterfaceColours();
  SetMessageSink(nullptr);
  EXPECT_FLOAT_EQ(g_uiColours.bigOpacity, 0.0f);  // not a number is held at the low end
  EXPECT_EQ(g_uiColours.titleGrey.r, 218);
  EXPECT_EQ(g_uiColours.buttonCol.b, 3);
  EXPECT_EQ(g_said, "interface_cfg.txt : Title Grey kept its old value");
}

TEST_F(InterfaceColourFile, WrittenFileReadsBackTheSameColours) {
  // The file holds two decimals, so 0.456 comes back as 0.46.
  g_uiColours.bigOpacity = 0.456f;
  g_uiColours.aiBehind = ColourBytes{1, 2, 3, 0};
  ASSERT_EQ(SaveInterfaceColours(), 1);
  std::ifstream in(kInterfaceColourFile);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "Big Opacity 0.46");
  int lines = 1;
  for (std::string l; std::getline(in, l);) ++lines;
  EXPECT_EQ(lines, 22);
  InterfaceColours saved = g_uiColours;
  g_uiColours = InterfaceColours{};
  LoadInterfaceColours();
  EXPECT_FLOAT_EQ(g_uiColours.bigOpacity, 0.46f);
  EXPECT_EQ(g_uiColours.aiBehind.b, 3);
  EXPECT_EQ(g_uiColours.buttonAlt.r, saved.buttonAlt.r);
}

TEST_F(InterfaceColourFile, AFailedWriteKeepsTheOldFileAndSaysSo) {
  Write("Big Col 9 9 9\n");
  // A folder without write permission takes no new files, but an existing file in it could still
  // be overwritten in place. The expected 0 therefore relies on the save needing a new file.
  ASSERT_EQ(chmod(".", 0500), 0);
  if (std::ofstream("probe").good()) GTEST_SKIP() << "running with rights that ignore the folder's mode";
  EXPECT_EQ(SaveInterfaceColours(), 0);
  chmod(".", 0700);
  std::ifstream in(kInterfaceColourFile);
  std::string l;
  std::getline(in, l);
  EXPECT_EQ(l, "Big Col 9 9 9");
}

}  // namespace
}  // namespace kvz
