// The dedicated host's console: its input line, the connections it lists and how often a burst of
// changes repaints it.
#include <gtest/gtest.h>

#include <string>

#include "core/program.h"
#include "core/services.h"
#include "net/net_context.h"
#include "net/players.h"
#include "remote/host_console.h"
#include "tests/remote/remote_fixture.h"
#include "ui/line_edit.h"

namespace kvz::test {
namespace {

struct HostConsoleTest : RemoteTest {
  int mode = g_dedicatedMode;
  void SetUp() override {
    RemoteTest::SetUp();
    g_dedicatedMode = kDedicatedNoGfx;
    PrepareHostConsole();
  }
  void TearDown() override {
    CloseHostConsole();
    g_dedicatedMode = mode;
    SetPlayerCount(1);
    RemoteTest::TearDown();
  }
  static void Type(const std::string& text) {
    for (char c : text) HostConsoleKey(static_cast<unsigned char>(c));
  }
};

TEST_F(HostConsoleTest, TheInputLineTakesSixtyFourCharactersAndRunsOnEnter) {
  Type(std::string(70, 'x'));
  EXPECT_EQ(std::string(g_lineEdit.text), std::string(64, 'x'));
  HostConsoleKey(27);
  EXPECT_STREQ(g_lineEdit.text, "");

  // Enter on an empty line runs nothing; a command runs and the line is cleared.
  const int lines = g_messageCount;
  HostConsoleKey(13);
  EXPECT_EQ(g_messageCount, lines);
  Type("  /echo from the console  ");
  HostConsoleKey(13);
  EXPECT_TRUE(Saw("from the console"));
  EXPECT_STREQ(g_lineEdit.text, "");
}

TEST_F(HostConsoleTest, ItListsTheFirstTwentyFourConnectionsByUserOrDriverName) {
  SetPlayerCount(30);
  for (int n = 0; n < 30; ++n) {
    CopyText(PlayerAt(n).userName, ("user" + std::to_string(n)).c_str(), sizeof PlayerAt(n).userName);
    CopyText(PlayerAt(n).driverName, ("driver" + std::to_string(n)).c_str(), sizeof PlayerAt(n).driverName);
  }
  PlayerAt(5).userName[0] = 0;
  std::string screen = ConsoleScreenText();
  EXPECT_NE(screen.find("Status : OFF LINE"), std::string::npos) << screen;
  EXPECT_NE(screen.find("user0 "), std::string::npos);
  EXPECT_NE(screen.find("user23\n"), std::string::npos) << "the second column";
  EXPECT_EQ(screen.find("user24"), std::string::npos);
  EXPECT_NE(screen.find("\n? "), std::string::npos) << "an empty name";
  EXPECT_EQ(ExecuteHostCommand("/names", 0), 1);
  screen = ConsoleScreenText();
  EXPECT_NE(screen.find("driver23"), std::string::npos);
  EXPECT_EQ(screen.find("user1"), std::string::npos);
}

TEST_F(HostConsoleTest, ABurstOfMessageLinesRepaintsAtMostEveryQuarterSecond) {
  uint32_t now = 1000;
  UpdateHostConsoleAt(now);
  UpdateHostConsoleAt(now += 300);
  const int before = ConsolePaintCount();
  // A line every 50 ms for 2 s: the quiet deadline keeps moving, the latest one does not.
  int paints = 0;
  for (int i = 0; i < 40; ++i) {
    AddInfoMessage(("line " + std::to_string(i)).c_str());
    const int was = ConsolePaintCount();
    UpdateHostConsoleAt(now += 50);
    paints += ConsolePaintCount() - was;
  }
  EXPECT_GE(paints, 6);
  EXPECT_LE(paints, 9);
  // After the burst: one more paint 120 ms after the last line shows it, then none.
  UpdateHostConsoleAt(now += 130);
  UpdateHostConsoleAt(now += 500);
  EXPECT_EQ(ConsolePaintCount() - before, paints + 1);
  EXPECT_NE(ConsoleScreenText().find("line 39"), std::string::npos);
}

}  // namespace
}  // namespace kvz::test
