// The text command interpreter: where a line came from decides what it may do, "wait" holds the lines
// after it, passwords stay out of the lines, the controls words, and scripts.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/fileutil.h"
#include "core/log.h"
#include "core/services.h"
#include "devices/controls.h"
#include "tests/net/net_fixture.h"
#include "tests/remote/remote_fixture.h"
#include "tests/temp_folder.h"
#include "world/ai_names.h"

namespace kvz::test {
namespace {

// Feeds lines to the text command interpreter and judges them by what they leave behind: messages,
// the reply buffer, changed settings and files made by started programs. ExecuteCommandLine is
// told where its line came from; ExecuteCommand is not, and goes by the mark set for injected
// keys. Programs and waits run on in the background, so ServiceCommands has to be called
// repeatedly while a test looks for a result. Bindings, function key texts and the log name
// outlive a line, so the order of lines within a test matters.
struct CommandsTest : RemoteTest {
  TempFolder folder;
  void SetUp() override {
    RemoteTest::SetUp();
    MakeFolder("data/script");
  }
  void TearDown() override {
    // A wait left running could hold back the lines of the next test. 200 looks of 10 ms give it
    // about two seconds to end.
    for (int i = 0; i < 200 && CommandWaitRunning(); ++i) {
      ServiceCommands();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    RemoteTest::TearDown();
  }
  // Binary mode keeps "\r" and "\n" as given, since tests count bytes and line ends. The temporary
  // stream closes with the statement, so the script is complete before a command reads it.
  static void Script(const std::string& name, const std::string& text) {
    std::ofstream("data/script/" + name + ".kvz", std::ios::binary) << text;
  }
  // Started programs end and are reaped; true when the file appeared within the looks.
  static bool Appears(const std::string& file, int looks = 200) {
    for (int i = 0; i < looks; ++i) {
      ServiceCommands();
      if (FileExists(file)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(CommandsTest, LinesFromOutsideNeverStartProgramsNorLeaveLinesThatRunAsLocal) {
  Script("maker", "/exec touch by_script\n");
  struct Case {
    const char* line;
    int source;
    const char* reply;   // "" none expected
    const char* file;    // a file the line would make
  };
  // "/run maker" and "//maker" call the same script and must fail alike: the script's line
  // inherits the outside source of its caller. After /say the rest is text, so the /exec in it
  // starts nothing.
  const Case cases[] = {
      {"/exec touch local_exec", kLocalLine, "", "local_exec"},
      {"/exec touch outside_exec", kOutsideLine, "Not allowed : exec", "outside_exec"},
      {"/wait touch outside_wait", kOutsideLine, "Not allowed : wait", "outside_wait"},
      {"/say /exec touch said", kOutsideLine, "", "said"},
      {"/run maker", kOutsideLine, "maker : line 1 - Not allowed : exec", "by_script"},
      {"//maker", kOutsideLine, "maker : line 1 - Not allowed : exec", "by_script"},
      {"/log outside", kOutsideLine, "Not allowed : log", "outside.log"},
      {"/log mine", kLocalLine, "", "mine.log"},
      {"/ctrlf 1 /exec touch stored", kOutsideLine, "Not allowed : ctrlf", nullptr},
      {"/altf 2 /exec touch stored", kOutsideLine, "Not allowed : altf", nullptr},
      {"/press T", kOutsideLine, "Not allowed : press", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The two script rows expect the same reply, so a message left from the first would let the
    // second pass.
    ClearMessages();
    ExecuteCommandLine(c.line, 0, c.source);
    if (*c.reply) {
      EXPECT_TRUE(Saw(c.reply));
    }
    // A null file skips this check. One comparison serves both sources: a local line must make its
    // file, an outside line must not.
    if (c.file) {
      // A program that was not started makes nothing; half a second shows it.
      EXPECT_EQ(Appears(c.file, c.source == kLocalLine ? 200 : 50), c.source == kLocalLine);
    }
  }
  SetLogFileName("");
  // Entry 8 is where /ctrlf 1 stores its text, as the local line below shows; the refused row must
  // have left it empty.
  EXPECT_STREQ(g_functionKeyMessages[8], "") << "Ctrl+F1 keeps its text";
  ExecuteCommandLine("/ctrlf 1 /echo mine", 0, kLocalLine);
  EXPECT_STREQ(g_functionKeyMessages[8], "/echo mine");
  g_functionKeyMessages[8][0] = 0;
  // A local run of the same script may start its program.
  ExecuteCommandLine("/run maker", 0, kLocalLine);
  EXPECT_TRUE(Appears("by_script"));
}

TEST_F(CommandsTest, ALineTypedWithInjectedKeysCountsAsOutside) {
  MarkOutsideKeys();
  ExecuteCommand(nullptr, "/exec touch typed_by_keys", 0);
  EXPECT_TRUE(Saw("Not allowed : exec"));
  EXPECT_FALSE(Appears("typed_by_keys", 50));
  // The next line the user types is the user's own again.
  ExecuteCommand(nullptr, "/exec touch typed_by_user", 0);
  EXPECT_TRUE(Appears("typed_by_user"));
}

TEST_F(CommandsTest, WaitHoldsTheLinesAfterItUntilItsProgramEnds) {
  ExecuteCommandLine("/wait sleep 0.3", 0, kLocalLine);
  ASSERT_TRUE(CommandWaitRunning());
  ExecuteCommandLine("/echo after the wait", 0, kLocalLine);
  ServiceCommands();
  EXPECT_FALSE(Saw("after the wait"));
  for (int i = 0; i < 300 && CommandWaitRunning(); ++i) {
    ServiceCommands();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loop stops as soon as the wait is over, so one more call lets the held line run if it has
  // not yet.
  ServiceCommands();
  EXPECT_TRUE(Saw("after the wait"));
  ExecuteCommandLine("/exec no-such-program-here", 0, kLocalLine);
  EXPECT_TRUE(Saw("Parameter is not valid"));
}

TEST_F(CommandsTest, PasswordsStayOutOfTheEchoTheHistoryAndTheLog) {
  SetLogFileName("commands.log");
  ExecuteCommandLine("/pass hunter2", 0, kLocalLine);
  SetLogFileName("");
  EXPECT_TRUE(Saw("/pass ****"));
  EXPECT_FALSE(Saw("hunter2"));
  std::vector<uint8_t> log;
  // Without the file's content the search below would find no password either and prove nothing,
  // so a failed read ends the test.
  ASSERT_TRUE(ReadWholeFile("commands.log", log));
  EXPECT_EQ(std::string(log.begin(), log.end()).find("hunter2"), std::string::npos);
}

TEST_F(CommandsTest, ControlsAndSettingsWordsClampAndRefuse) {
  SetDefaultBindings();
  struct Case {
    const char* line;
    const char* reply;
  };
  // The rows share one set of bindings. Those with an empty reply are judged after the loop, by
  // the values they left.
  const Case cases[] = {
      {"/axis 70 steer", ""},
      {"/invert 5 throttle", ""},
      {"/axis 2 nothing", "Unknown axis function"},
      {"/button 3", "This command needs 2 parameters"},
      {"/button 999 horn", ""},
      {"/key 1 horn", "1 - watch replay"},
      {"/key ab horn", "Parameter is not valid"},
      {"/key H horn", "H - history"},
      {"/ff 500", ""},
      {"/hidetext maybe", "Parameter is not valid"},
      {"/fov", "This command needs a parameter"},
      {"/nosuchword", "Unknown command"},
      {"/o anyone there", "ZiZuv is not open"},
      {"/spec", "Unknown command"},  // no race: the word goes on to the host commands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ClearMessages();
    ExecuteCommandLine(c.line, 0, kLocalLine);
    if (*c.reply) {
      EXPECT_TRUE(Saw(c.reply));
    }
  }
  // Numbers out of range move to the nearest limit: axis 70 becomes 63, invert 5 becomes 1, button
  // 999 becomes 383 and strength 500 becomes 200.
  EXPECT_EQ(g_axisBindings[kAxisFunctionSteer].axis, 63);
  EXPECT_EQ(g_axisBindings[kAxisFunctionThrottle].invert, 1);
  EXPECT_EQ(g_controlBindings[kControlHorn].button, 383);
  EXPECT_EQ(g_ffStrength, 200.0f);
  ExecuteCommandLine("/axis -5 steer", 0, kLocalLine);
  EXPECT_EQ(g_axisBindings[kAxisFunctionSteer].axis, -1);
  // In reply mode 1 the answer waits in the reply buffer instead of a line.
  ClearMessages();
  g_commandReply[0] = 0;
  ExecuteCommandLine("/key T horn", 1, kLocalLine);
  EXPECT_STREQ(g_commandReply, "T - talk");
  EXPECT_FALSE(Saw("T - talk"));
  SetDefaultBindings();
}

TEST_F(CommandsTest, ScriptLinesLengthsSizesAndNesting) {
  const std::string ok = "/echo " + std::string(89, 'a');    // 95 characters after the "/"
  const std::string over = "echo " + std::string(91, 'b');   // 96 without its "/"
  Script("lines", "  // a comment\n\n   \n" + ok + "\r\n" + over + "\n/echo never\n");
  ExecuteCommandLine("/run lines", 0, kLocalLine);
  EXPECT_TRUE(Saw(std::string(89, 'a')));
  EXPECT_TRUE(Saw("lines : line 5 is too long"));
  EXPECT_FALSE(Saw("never"));

  // The first line and its line feed take 11 bytes, so the blanks bring the files to 2048 bytes,
  // which is accepted, and 2049, which is not.
  Script("full", "/echo full\n" + std::string(2048 - 11, ' '));
  Script("over", "/echo over\n" + std::string(2049 - 11, ' '));
  Script("empty", "");
  ClearMessages();
  for (const char* name : {"full", "over", "empty"}) ExecuteCommandLine((std::string("/run ") + name).c_str(), 0, kLocalLine);
  EXPECT_TRUE(Saw("full"));
  EXPECT_FALSE(Saw("/echo over"));
  EXPECT_TRUE(Saw("Script is too long"));
  EXPECT_TRUE(Saw("Script is empty"));

  // Line numbers count line feeds: carriage returns alone keep every line on line 1.
  Script("cr", "/echo first\r/nosuchword\r");
  Script("lf", "/echo first\n/nosuchword\n");
  ClearMessages();
  ExecuteCommandLine("/run cr", 0, kLocalLine);
  ExecuteCommandLine("/run lf", 0, kLocalLine);
  EXPECT_TRUE(Saw("cr : line 1 - Unknown command"));
  EXPECT_TRUE(Saw("lf : line 2 - Unknown command"));

  // The script calls itself, here without a leading "/", until the nesting limit stops it.
  Script("again", "run again\n");
  ClearMessages();
  ExecuteCommandLine("/run again", 0, kLocalLine);
  EXPECT_TRUE(Saw("Too many scripts"));
  ClearMessages();
  ExecuteCommandLine("/run ../again", 0, kLocalLine);
  EXPECT_TRUE(Saw("Parameter is not valid"));
}

TEST_F(CommandsTest, AChatLineIsShownAsThisComputersLine) {
  ExecuteCommandLine("hello there", 0, kLocalLine);
  EXPECT_TRUE(Saw("hello there"));
  ExecuteCommandLine("/me waves", 0, kLocalLine);
  EXPECT_TRUE(Saw("waves"));
}

// A host's chat line goes to every guest computer, the first (connection record 0) as well as the last.
TEST_F(CommandsTest, AHostsChatLineReachesEveryGuest) {
  g_netSession.multiplayer = 1;
  g_net.hosting = 1;
  SetPlayerCount(3);
  LinkedGuests guests(2);
  ExecuteCommandLine("hello guests", 0, kLocalLine);
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    bool heard = false;
    // The text starts at byte 5, hence the size test before the bytes are read. A find result of 0
    // means the text begins with the typed line.
    for (const std::vector<uint8_t>& p : Packets(guests.guest(n).Drain()))
      heard = heard || (p.size() > 5 && p[0] == kChannelCommand && p[1] == 1 &&
                        std::string(reinterpret_cast<const char*>(p.data() + 5)).find("hello guests") == 0);
    EXPECT_TRUE(heard);
  }
  ResetNet();
}

}  // namespace
}  // namespace kvz::test
