/*
 * Runs command line parsing, file hand-over and data folder creation inside the test process and
 * reads the outcome from the kvz globals and from files on disk. Those globals outlive a test, so
 * CommandDir resets them and moves the process into a temporary folder, where relative names such
 * as "cfg.txt" and "data" then land. HomeDir adds a KVZ_HOME with its data folders for the
 * hand-over tests. HandOverFile returns 1 when this instance should go on starting and 0 when it
 * should end, which is why its callers here also look at the exit code or the copied file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/log.h"
#include "core/program.h"
#include "tests/net/peer_process.h"

namespace {

// Gives a test an empty working folder and known globals. Keep one alive for as long as relative
// paths are used, and reset here whatever further global a new option sets, or one case's value
// shows up in the next.
struct CommandDir {
  std::string path, old;
  CommandDir() {
    char t[] = "/tmp/kvzcmdXXXXXX";
    path = mkdtemp(t);
    old = std::filesystem::current_path();
    // The move comes before everything that uses a relative name: "data" and "cfg.txt" would
    // otherwise be looked up in the folder the tests were started from.
    std::filesystem::current_path(path);
    std::filesystem::create_directories("data");
    setenv("KVZ_NO_MSGBOX", "1", 1);
    setenv("LANG", "C", 1);
    kvz::g_configFileName = "cfg.txt";
    kvz::ReadConfig();
    kvz::g_programMode = kvz::kModeNormal;
    kvz::g_displayFlag = 1;
    kvz::g_dedicatedMode = kvz::kDedicatedNo;
    kvz::g_commandLineError[0] = 0;
    kvz::g_handOverKind = 0;
    kvz::g_handOverName.clear();
    kvz::g_mprFolder = "mpr";
    kvz::g_layoutFolder = "layout";
    kvz::g_zizuvPort = 0;
    kvz::g_cmdRaceLength = -1;
    kvz::g_exitCode = 0;
  }
  ~CommandDir() {
    // The log name is cleared first and the working folder left second, so that neither still
    // refers to the temporary folder when it is deleted.
    kvz::SetLogFileName("");
    std::filesystem::current_path(old);
    std::filesystem::remove_all(path);
  }
};

std::string Slurp(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void Put(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

// A refusal is two things together: the mode kModeRefused and the exact text in
// g_commandLineError. Parameters are counted from 1, so in "/host=a/laps=" the empty one is
// parameter 2.
TEST(CommandLine, RefusalsStopWithTheirText) {
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"host=x", "Invalid command line"},
      {"/pass=abc", "Info parameter before start parameter"},
      {"/host=a/join=b", "Too many start parameters"},
      {"/player=me/host=a", "Too many start parameters"},
      {"/host=a/laps=", "Parameter 2 contains no info"},
      {"/host=a/nosuch=1", "Parameter 2 is invalid"},
      {"/host=a/laps", "Parameter 2 is invalid"},
      {"/host=a/laps=1001", "Out of bounds : laps"},
      {"/host=a/laps=12x", "Out of bounds : laps"},
      {"/host=a/port=0", "Out of bounds : port"},
      {"/host=a/port=65536", "Out of bounds : port"},
      {"/host=a/port=123456", "Port is too long"},
      {"/host=a/port=8a", "Out of bounds : port"},
      {"/host=a/vote=maybe", "Unknown vote option"},
      {"/host=a/dedicated=sometimes", "Unknown dedicated option"},
      {"/host=a/cars=TBO+ABC", "Invalid cars option"},
      {"/host=a/track=XX1", "Unknown track"},
      {"/host=a/track=DO9", "Unknown track config"},
      {"/host=a/track=DO1X", "Unknown track"},
      {"/host=a/pass=0123456789abcdef", "Password is too long"},
      {"/join=0123456789012345678901234567890123", "Host name is too long"},
      {"/host=a/zizuv=70000", "ZiZuv port out of bounds"},
      {"/hlc=../../etc/passwd", "Replay name is not valid"},
      {"/host=a/log=cfg.txt", "Log file error"},
      {"/host=a/log=../x.log", "Log file error"},
      {"/host=a/mpreplaydir=%s%s", "MPR folder name is not valid"},
      {"/host=a/layoutdir=..", "LYT folder name is not valid"},
      {"/host=a/mpreplaydir=0123456789abcdef", "MPR folder name is too long"},
      {"/host=a/welcome=nothere.txt", "Welcome file not found"},
      {"/cfg=missing.txt", "Config file not found : missing.txt"},
  };
  const std::string longValue = "/host=" + std::string(96, 'h');
  const std::string longName = "/" + std::string(96, 'n') + "=1";
  for (const Case& c : cases) {
    // A new folder object for each line clears the mode and error text, so a line that sets
    // neither cannot pass on what the line before it left.
    CommandDir d;
    kvz::ParseCommandLine(c.line);
    EXPECT_EQ(kvz::g_programMode, kvz::kModeRefused) << c.line;
    EXPECT_STREQ(kvz::g_commandLineError, c.error) << c.line;
  }
  // The same 96 characters give different texts by position: as a value they are too long, as a
  // name they are merely no known option.
  for (const auto& [line, error] : {std::pair{longValue, "Parameter 1 is too long"}, std::pair{longName, "Parameter 1 is invalid"}}) {
    CommandDir d;
    kvz::ParseCommandLine(line);
    EXPECT_STREQ(kvz::g_commandLineError, error);
  }
  {
    CommandDir d;  // a long host name is cut, and parsing goes on
    kvz::ParseCommandLine("/host=" + std::string(40, 'h') + "/carsmax=7");
    EXPECT_EQ(kvz::g_programMode, kvz::kModeHost);
    // 31 of the 40 characters are kept. The /join name differs: its 34 characters in the refusal
    // table stop the parsing instead of being cut.
    EXPECT_EQ(std::string(kvz::g_gameName), std::string(31, 'h'));
    EXPECT_EQ(kvz::g_carsInRace, 7);
  }
}

// Several values are not stored as typed. The spaces after "My Host" go, 250 laps become the race
// length code 115, 3 guests give 4 connections, and the 8 admin slots asked for end as 2.
TEST(CommandLine, HostWithNamePasswordAndCars) {
  CommandDir d;
  kvz::ParseCommandLine("/host=My Host  /pass=abc/cars=ROAD-KOT/laps=250/maxguests=3/adminslots=8/vote=no/cruise=yes");
  ASSERT_EQ(kvz::g_programMode, kvz::kModeHost) << kvz::g_commandLineError;
  EXPECT_STREQ(kvz::g_gameName, "My Host");
  EXPECT_STREQ(kvz::g_gamePass, "abc");
  EXPECT_EQ(kvz::g_mpRules, 0x77F & ~0x4);
  EXPECT_EQ(kvz::g_cmdRaceLength, 115);
  EXPECT_EQ(kvz::g_maxConns, 4);
  EXPECT_EQ(kvz::g_adminSlots, 2);
  // "vote=no" clears bit 0x1 of the starting value 35 and "cruise=yes" sets 0x200, which makes 34
  // + 512 = 546. The other bits must survive.
  EXPECT_EQ(kvz::g_mpFlags, (35 & ~0x1) | 0x200);
  EXPECT_EQ(kvz::g_packsPerSec, 4);
}

TEST(CommandLine, StartModes) {
  using namespace kvz;
  // Each check is a function because the modes set different globals; it runs straight after its
  // own line has been parsed, before the next CommandDir resets them.
  struct Case {
    const char* line;
    int mode;
    std::function<void()> check;
  } cases[] = {
      {"/host=h/dedicated=invisible/pass=", kModeHost,
       [] {
         EXPECT_EQ(g_dedicatedMode, kDedicatedInvisible);
         EXPECT_EQ(g_displayFlag, 0);
       }},
      {"/host=h/dedicated=NOGFX", kModeHost,
       [] {
         EXPECT_EQ(g_dedicatedMode, kDedicatedNoGfx);
         EXPECT_EQ(g_displayFlag, 0);
       }},
      {"/host=h/dedicated=yes", kModeHost,
       [] {
         EXPECT_EQ(g_dedicatedMode, kDedicatedYes);
         EXPECT_EQ(g_displayFlag, 1);
       }},
      {"/join=Some Host/pass=pw/admin=", kModeJoin,
       [] {
         EXPECT_STREQ(g_serverName, "Some Host");
         EXPECT_STREQ(g_serverPass, "");  // admin in join mode sets the join password, here empty
         EXPECT_EQ(g_addressName, 1);
       }},
      {"/hlc=fast_lap", kModeReplayCheck,
       [] {
         EXPECT_EQ(g_displayFlag, 0);
         EXPECT_EQ(g_handOverName, "fast_lap");
       }},
      {"/kill=now/nonsense", kModeKill, [] {}},
      {"/zizuv=28999", kModeNormal, [] { EXPECT_EQ(g_zizuvPort, 28999); }},
      {"/player=A very long player name indeed/windowed=yes", kModeNormal,
       [] {
         EXPECT_STREQ(g_plyName, "A very long player name");
         EXPECT_EQ(g_startWindowed, 1);
       }},
      {"/host=h/track=do1r/weather=3/usemaster=hidden/pps=12", kModeHost,
       [] {
         // "do1r" is read in pieces, without regard to case: "do" picks the site, "1" the
         // configuration and "r" the reversed direction, which sets g_flip.
         EXPECT_STREQ(g_mapName, "Dozezedov");
         EXPECT_EQ(g_config, 1);
         EXPECT_EQ(g_flip, 1);
         // The option counts from 1 and the setting from 0, so weather 3 is stored as 2.
         EXPECT_EQ(g_lightingSetting, 2);
         EXPECT_EQ(g_connToMaster, 2);
         EXPECT_EQ(g_packsPerSec, 6);  // lowered while the master server is used
       }},
      {"/host=h/track=AU2R", kModeHost,  // no reversed configuration there
       [] {
         EXPECT_EQ(g_flip, 0);
         EXPECT_EQ(g_config, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CommandDir d;
    ParseCommandLine(c.line);
    EXPECT_EQ(g_programMode, c.mode) << g_commandLineError;
    c.check();
  }
}

TEST(CommandLine, OptionFileWithComments) {
  CommandDir d;
  Put("opts.txt",
      "//comment first\r\n"
      "/host=File\r\nHost\r\n"
      "//a comment line\r\n"
      "//and another\r\n"
      "/carsmax=20\n"
      "/mpreplaydir=my_mpr\n"
      "/autokick=BAN\n");
  // The file's text takes the place of the command line, so the rest of this line is neither
  // parsed nor refused, although "this part is dropped" is no option.
  kvz::ParseCommandLine("/cfg=opts.txt/this part is dropped");
  ASSERT_EQ(kvz::g_programMode, kvz::kModeHost) << kvz::g_commandLineError;
  EXPECT_STREQ(kvz::g_gameName, "FileHost");  // line breaks inside a value vanish
  EXPECT_EQ(kvz::g_carsInRace, 20);
  EXPECT_EQ(kvz::g_autoKick, 2);
  EXPECT_EQ(kvz::g_mprFolder, "my_mpr");
  EXPECT_TRUE(std::filesystem::is_directory("data/my_mpr"));

  struct Case {
    std::string content;
    const char* error;
  } cases[] = {{"", "Config file is empty"},
               {"host=x", "Config file is not valid"},
               {"/" + std::string(5000, 'a'), "Config file is too long"},
               {"/pass=x", "Info parameter before start parameter"}};
  for (const Case& c : cases) {
    // This folder nests inside the outer one: it remembers that folder as its old one and goes
    // back there at the end of each round, so the rounds do not see each other's o.txt.
    CommandDir e;
    Put("o.txt", c.content);
    kvz::ParseCommandLine("/cfg=o.txt");
    EXPECT_STREQ(kvz::g_commandLineError, c.error);
  }
}

// Naming a log file empties it, so the option must take only names that are fit to be logs.
// "run.log" loses its old text, while "keep.txt" is refused and keeps its content.
TEST(CommandLine, LogOptionOnlyEmptiesLogFiles) {
  CommandDir d;
  Put("keep.txt", "precious");
  Put("run.log", "old run");
  kvz::ParseCommandLine("/host=h/log=run.log/gamepass=s3cret-online/pass=s3cret-game/admin=s3cret-admin");
  ASSERT_EQ(kvz::g_programMode, kvz::kModeHost) << kvz::g_commandLineError;
  EXPECT_EQ(kvz::LogFileName(), "run.log");
  std::string log = Slurp("run.log");
  EXPECT_NE(log.find("KVZ : 0.7K3"), std::string::npos);
  EXPECT_EQ(log.find("old run"), std::string::npos);

  // Secrets reach neither the log nor a refusal text.
  kvz::ReadConfig();
  // The password goes out to the settings file and is read back, so that the log is also checked
  // after a settings file holding a secret has been read.
  std::snprintf(kvz::g_gamePass, sizeof kvz::g_gamePass, "s3cret-game");
  kvz::WriteConfig();
  kvz::ReadConfig();
  kvz::ReportGraphicsCaps();
  // This password is too long on purpose: the refusal is then shown by ShowError, and its text
  // must not quote the value.
  kvz::ParseCommandLine("/host=h/pass=s3cret-too-long-for-it");
  kvz::ShowError(kvz::g_commandLineError);
  log = Slurp("run.log");
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;

  kvz::ParseCommandLine("/host=h/log=keep.txt");
  EXPECT_EQ(Slurp("keep.txt"), "precious");
}

// The base constructor has already moved into the temporary folder, so the relative folders made
// here land inside it. Clearing the question matters because the "yes" callback of one test would
// otherwise answer for the tests after it.
struct HomeDir : CommandDir {
  HomeDir() {
    setenv("KVZ_HOME", (path + "/home").c_str(), 1);
    for (const char* f : {"spr", "mpr", "setups", "layout"}) std::filesystem::create_directories("home/data/" + std::string(f));
    std::filesystem::create_directories("downloads");
    kvz::SetHandOverQuestion(nullptr);
  }
  ~HomeDir() { unsetenv("KVZ_HOME"); }
};

TEST(HandOver, NotAFileToHandOver) {
  HomeDir d;
  // A leading slash does not decide the matter, since absolute paths start with one too:
  // "/host=a/b.spr" is left to the command line despite its ending, while the full path of a
  // replay is handed over below.
  for (const char* arg : {"", "/host=x", "/host=a/b.spr", "/kill", "readme.txt", "sp"}) EXPECT_EQ(kvz::HandOverFile(false, arg), 1) << arg;
}

TEST(HandOver, ReplayIsCopiedAndStartedHere) {
  HomeDir d;
  // The length 8 is needed because the header holds a zero byte; built from the plain literal, the
  // string would stop after the 6 letters.
  Put("downloads/Fast Lap.spr", std::string("KVZSPR\0\x01", 8) + "replay body");
  std::string arg = "\"" + d.path + "/downloads/Fast Lap.spr\"";
  EXPECT_EQ(kvz::HandOverFile(false, arg.c_str()), 1);
  EXPECT_EQ(kvz::g_handOverKind, 1);
  EXPECT_EQ(kvz::g_handOverName, "Fast Lap");
  // HandOverFile moves the process into KVZ_HOME. From here "data/spr" means the home's folder,
  // and the source in downloads has to be named by its full path.
  EXPECT_EQ(std::filesystem::current_path(), d.path + "/home");
  EXPECT_EQ(Slurp("data/spr/Fast Lap.spr"), Slurp(d.path + "/downloads/Fast Lap.spr"));
  EXPECT_FALSE(std::filesystem::exists("data/spr/Fast Lap.spr.tmp"));

  // A relative path is taken from where the program was started.
  std::filesystem::current_path(d.path + "/downloads");
  Put("other.MPR", std::string("KVZMPR\0\x01", 8));
  EXPECT_EQ(kvz::HandOverFile(false, "other.MPR"), 1);
  EXPECT_TRUE(std::filesystem::exists(d.path + "/home/data/mpr/other.MPR"));
}

// On a fresh data set start-up has not made the replay folders yet; a copy that fails says so in
// the exit code as well as in its message.
TEST(HandOver, FreshDataSetGetsItsFolderAndAFailedCopyFails) {
  HomeDir d;
  std::filesystem::remove_all("home/data/spr");
  Put("downloads/lap.spr", std::string("KVZSPR\0\x01", 8) + "replay body");
  EXPECT_EQ(kvz::HandOverFile(false, d.path + "/downloads/lap.spr"), 1);
  EXPECT_EQ(Slurp("data/spr/lap.spr"), Slurp(d.path + "/downloads/lap.spr"));
  EXPECT_EQ(kvz::g_exitCode, 0);

  // Full paths from here on, because the first hand-over has changed the working folder to the
  // home.
  std::filesystem::remove_all(d.path + "/home/data/mpr");
  Put(d.path + "/home/data/mpr", "a file where the folder belongs");
  Put(d.path + "/downloads/lap.mpr", std::string("KVZMPR\0\x01", 8));
  EXPECT_EQ(kvz::HandOverFile(false, d.path + "/downloads/lap.mpr"), 0);
  // The return value 0 alone does not mean failure, as a setup copied successfully returns it too;
  // only the exit code tells the two apart.
  EXPECT_NE(kvz::g_exitCode, 0);
}

// A setup does not start the program, unlike a replay, so the result is 0 whether the file was
// copied, already there or kept. The content of data/setups/a.set is what shows which of these
// happened.
TEST(HandOver, SetupIsCopiedAndThisInstanceEnds) {
  HomeDir d;
  Put("downloads/a.set", std::string("QJSETT\0\x01", 8) + "x");
  std::string arg = d.path + "/downloads/a.set";
  EXPECT_EQ(kvz::HandOverFile(false, arg.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists("data/setups/a.set"));
  // The same file again: nothing to do. A different one is not overwritten without a yes.
  EXPECT_EQ(kvz::HandOverFile(false, arg.c_str()), 0);
  Put(arg, std::string("QJSETT\0\x01", 8) + "changed");
  // No question is set, and that counts as a no: the file already there stays.
  EXPECT_EQ(kvz::HandOverFile(false, arg.c_str()), 0);
  EXPECT_EQ(Slurp("data/setups/a.set"), std::string("QJSETT\0\x01", 8) + "x");
  kvz::SetHandOverQuestion([](const char*, const char*) { return true; });
  EXPECT_EQ(kvz::HandOverFile(false, arg.c_str()), 0);
  EXPECT_EQ(Slurp("data/setups/a.set"), Slurp(arg));
}

TEST(HandOver, BadFilesAreRefusedAndNotCopied) {
  HomeDir d;
  Put("downloads/short.lyt", "KVZLY");
  Put("downloads/wrong.lyt", std::string("KVZSPR\0\x01", 8));
  // One name for each way to fail: 5 bytes are less than the 8-byte header, the second file
  // carries a replay's header under a layout's ending, and the third does not exist.
  for (std::string name : {"short.lyt", "wrong.lyt", "missing.lyt"}) {
    std::string arg = d.path + "/downloads/" + name;
    EXPECT_EQ(kvz::HandOverFile(false, arg.c_str()), 0) << name;
    EXPECT_FALSE(std::filesystem::exists(d.path + "/home/data/layout/" + name)) << name;
  }
  std::string longName = d.path + "/downloads/" + std::string(70, 'n') + ".lyt";
  // The header is a valid one, so the 70-character name is the only thing left to refuse.
  Put(longName, std::string("KVZLYT\0\x01", 8));
  EXPECT_EQ(kvz::HandOverFile(false, longName.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_empty(d.path + "/home/data/layout"));
}

TEST(CommandLine, DataFolders) {
  CommandDir d;
  EXPECT_EQ(kvz::CreateDataFolder("views"), 0);
  EXPECT_TRUE(std::filesystem::is_directory("data/views"));
  EXPECT_EQ(kvz::CreateDataFolder("views"), 0);
  // The probe file used to try out the folder must be gone again after the call.
  EXPECT_FALSE(std::filesystem::exists("data/views/file.fl"));
  EXPECT_NE(kvz::CreateDataFolder("../escape"), 0);
  Put("data/afile", "x");
  EXPECT_NE(kvz::CreateDataFolder("afile"), 0);  // a file of that name is no folder
  // A folder that exists will do, even when its probe cannot be made (here the probe's name is taken).
  std::filesystem::create_directories("data/odd/file.fl");
  EXPECT_EQ(kvz::CreateDataFolder("odd"), 0);
  // The result is the index in the list, here 1 for "yes", or -1 for no match. The last argument
  // is the number of names and has to agree with the list.
  EXPECT_EQ(kvz::FindNameNoCase("YES", (const char* const[]){"no", "yes"}, 2), 1);
  EXPECT_EQ(kvz::FindNameNoCase("maybe", (const char* const[]){"no", "yes"}, 2), -1);
}

// First starts at the same time create the same folders: one that finds a folder another just made
// goes on.
TEST(CommandLine, DataFoldersOfStartsAtOnce) {
  CommandDir d;
  // The pipe is a starting gate: the children block in read until the parent writes 4 bytes, one
  // for each, so that they create the same 300 folders at nearly the same moment.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t starts[4];
  for (pid_t& p : starts) {
    p = fork();
    ASSERT_GE(p, 0);
    if (p == 0) {
      char c;
      if (read(go[0], &c, 1) != 1) _exit(2);
      int failed = 0;
      for (int i = 0; i < 300; ++i) failed += kvz::CreateDataFolder(("f" + std::to_string(i)).c_str()) != 0;
      // The count is reduced to 0 or 1 because an exit status keeps only 8 bits, and 256 failures
      // would read as success. _exit also skips the destructor of d, which would delete the folder
      // the other children are still working in.
      _exit(failed ? 1 : 0);
    }
  }
  ASSERT_EQ(write(go[1], "gggg", 4), 4);
  for (pid_t p : starts) EXPECT_EQ(kvz::test::WaitForExit(p, kvz::test::NowMs() + 60000), 0) << "a start could not create a data folder";
  close(go[0]);
  close(go[1]);
  EXPECT_TRUE(std::filesystem::is_directory("data/f299"));
}

}  // namespace
