// Runs the real program headless against generated data folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cmdline.h"
#include "tests/temp_folder.h"

namespace {

std::string BuildDir() { return KVZ_BUILD_DIR; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every home starts as a copy of the small data set.
struct Home {
  std::string dir;
  Home() {
    char tmpl[] = "/tmp/kvz-start-XXXXXX";
    dir = mkdtemp(tmpl);
    EXPECT_TRUE(kvz::test::CopyGeneratedData("--small", dir));
  }
  ~Home() { std::system(("rm -rf " + dir).c_str()); }
  std::string Log() const { return ReadFile(dir + "/deb.log"); }
};

struct Proc {
  pid_t pid = -1;
  std::string out, err;
};

// Starts the program with the home folder and arguments; stdout and stderr go to files.
Proc Start(const Home& home, const std::vector<std::string>& args, const std::string& tag,
           const char* videoDriver = "offscreen") {
  Proc p;
  p.out = home.dir + "/" + tag + ".out";
  p.err = home.dir + "/" + tag + ".err";
  p.pid = fork();
  if (p.pid == 0) {
    setenv("KVZ_HOME", home.dir.c_str(), 1);
    setenv("SDL_VIDEODRIVER", videoDriver, 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("KVZ_NO_MSGBOX", "1", 1);
    // Under the sanitizers the GL driver unloads itself at exit and its leftovers are reported with no
    // module to suppress them by; these runs check the start and the shutdown, the unit tests the leaks.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (!freopen(p.out.c_str(), "w", stdout) || !freopen(p.err.c_str(), "w", stderr)) _exit(99);
    std::vector<char*> argv;
    std::string exe = BuildDir() + "/kvz";
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(98);
  }
  return p;
}

int Wait(const Proc& p, int seconds = 30) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(p.pid, SIGKILL);
  waitpid(p.pid, nullptr, 0);
  return -1;
}

bool WaitForLog(const Home& home, const std::string& text, int seconds = 30) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (home.Log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// True when a log line (after its 16-character time stamp) is exactly the text.
bool HasLine(const std::string& log, const std::string& text) {
  std::stringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= 16 && line.substr(16) == text) return true;
  }
  return false;
}

// Checks that the lines appear in this order (other lines may stand between them).
void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& l : lines) {
    size_t found = log.find(l, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << l << "\n" << log;
    at = found + l.size();
  }
}

}  // namespace

TEST(Startup, SigtermRunsTheWholeShutdownInOrder) {
  Home home;
  std::ofstream(home.dir + "/cfg.txt") << "Ed Char Size 3\n";
  Proc p = Start(home, {}, "run");
  ASSERT_TRUE(WaitForLog(home, "end of initialisation")) << home.Log() << ReadFile(p.err);
  kill(p.pid, SIGTERM);
  EXPECT_EQ(Wait(p), 0);
  ExpectInOrder(home.Log(), {"KVZ : 0.7K3", "timer resolution", "read config", "get command line", "preinit graphics",
                             "load bans", "load font", "create english file", "initialisations", "human system",
                             "tables", "helmet", "controllers", "load objects", "default light map", "start intro",
                             "end of initialisation", "shutting down", "free objects", "free languages",
                             "free controllers", "clear light map", "close sound", "free humans", "free font",
                             "free helmet", "free host list", "kill graphics", "save calibrations", "save controls",
                             "save views", "save config", "free mouse", "EXIT"});
  std::string log = home.Log();
  EXPECT_EQ(log.substr(log.size() - 5), "EXIT\n");
  // Start-up sets the editor character size back to 1; the saved settings say so.
  EXPECT_NE(ReadFile(home.dir + "/cfg.txt").find("Ed Char Size 1\n"), std::string::npos);
  // The controllers step says what it found; the calibration and the controls are kept at the end.
  EXPECT_TRUE(HasLine(log, "No controller attached") || log.find("Controller 0 : ") != std::string::npos) << log;
  EXPECT_EQ(ReadFile(home.dir + "/data/misc/cfg.clb").size(), 268u);
  if (HasLine(log, "No controller attached")) {
    EXPECT_EQ(ReadFile(home.dir + "/data/misc/DEFAULT.con").size(), 308u);
  }
}

// Writes cut short leave "<file>.~XXXXXX" temporaries (up to a whole replay); the next start removes
// them, and only them.
TEST(Startup, StaleTemporariesOfCutShortWritesAreRemoved) {
  Home home;
  const struct {
    const char* path;
    bool stale;
  } files[] = {
      {"cfg.txt.~Ab12Cd", true},
      {"data/spr/temp_spr.spr.~XyZ123", true},
      {"data/setups/VEC_wet.set.~000000", true},
      {"data/spr/notes.~txt", false},
      {"data/spr/mine.spr.~ab_cde", false},
      {"data/spr/mine.spr.~abcdefg", false},
  };
  for (const auto& f : files) {
    const std::filesystem::path path = home.dir + "/" + f.path;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "partly written";
    ASSERT_TRUE(std::filesystem::exists(path));
  }
  Proc p = Start(home, {}, "stale");
  ASSERT_TRUE(WaitForLog(home, "end of initialisation")) << home.Log() << ReadFile(p.err);
  kill(p.pid, SIGTERM);
  EXPECT_EQ(Wait(p), 0);
  for (const auto& f : files) {
    EXPECT_EQ(std::filesystem::exists(home.dir + "/" + f.path), !f.stale) << f.path;
    EXPECT_EQ(HasLine(home.Log(), std::string("removed stale temporary ") + f.path), f.stale) << f.path;
  }
}

TEST(Startup, MissingEngineStopsWithThePathAndFails) {
  Home home;
  ASSERT_EQ(unlink((home.dir + "/data/engine/VEC_default.eng").c_str()), 0);
  Proc p = Start(home, {}, "noeng");
  EXPECT_NE(Wait(p), 0);
  std::string expected = "Could not open file : data/engine/VEC_default.eng";
  EXPECT_NE(home.Log().find(expected), std::string::npos) << home.Log();
  EXPECT_NE(ReadFile(p.err).find(expected), std::string::npos) << ReadFile(p.err);
  EXPECT_EQ(home.Log().find("shutting down"), std::string::npos);
}

// A new user's first command: the options with their values, and nothing else happens.
TEST(Startup, HelpPrintsEveryOptionWithItsValuesAndExitsAtOnce) {
  for (const char* ask : {"--help", "-h"}) {
    SCOPED_TRACE(ask);
    Home home;
    Proc p = Start(home, {ask}, "help");
    EXPECT_EQ(Wait(p), 0);
    const std::string out = ReadFile(p.out);
    EXPECT_EQ(out.rfind("Usage: kvz", 0), 0u) << out;
    for (const char* name : kvz::g_optionNames) EXPECT_NE(out.find(std::string("/") + name + "="), std::string::npos) << name;
    EXPECT_NE(out.find("/port=1..65535"), std::string::npos);
    EXPECT_NE(out.find("/dedicated=no|yes|nogfx|invisible"), std::string::npos);
    EXPECT_EQ(ReadFile(p.err), "");
    EXPECT_EQ(home.Log(), "") << "no start-up at all";
  }
}

// Graphics that cannot start say what this program needs on this system.
TEST(Startup, GraphicsThatCannotStartAskForOpenGl33AndTheDriver) {
  Home home;
  Proc p = Start(home, {}, "nogl", "no-such-video-driver");
  EXPECT_NE(Wait(p), 0);
  const std::string expected = "Could not initialise OpenGL : OpenGL 3.3 and an up-to-date graphics driver are required";
  EXPECT_TRUE(HasLine(home.Log(), expected)) << home.Log();
  for (const std::string& text : {home.Log(), ReadFile(p.err)}) {
    EXPECT_EQ(text.find("D3D"), std::string::npos) << text;
    EXPECT_EQ(text.find("DirectX"), std::string::npos) << text;
  }
}

TEST(Startup, InvisibleDedicatedHostStartsWithoutWindowOrHumans) {
  Home home;
  Proc p = Start(home, {"/host=Test Host", "/dedicated=invisible"}, "ded");
  ASSERT_TRUE(WaitForLog(home, "end of initialisation")) << home.Log() << ReadFile(p.err);
  kill(p.pid, SIGTERM);
  EXPECT_EQ(Wait(p), 0);
  std::string log = home.Log();
  for (const char* absent : {"preinit graphics", "human system", "helmet", "controllers", "default light map"}) {
    EXPECT_FALSE(HasLine(log, absent)) << absent;
  }
  EXPECT_TRUE(HasLine(log, "load objects"));
  EXPECT_TRUE(HasLine(log, "EXIT"));
}

TEST(Startup, SecondInstanceWithoutFileGoesOnAndWarns) {
  Home home;
  Proc first = Start(home, {}, "first");
  ASSERT_TRUE(WaitForLog(home, "end of initialisation")) << home.Log();
  Proc second = Start(home, {}, "second");
  bool warned = false;
  for (int i = 0; i < 400 && !warned; ++i) {
    warned = ReadFile(second.err).find("Another instance of KVZ is running") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(warned) << ReadFile(second.err);
  kill(second.pid, SIGTERM);
  EXPECT_EQ(Wait(second), 0);
  kill(first.pid, SIGTERM);
  EXPECT_EQ(Wait(first), 0);
}

TEST(Startup, SecondInstanceHandsItsFileOverAndEnds) {
  Home home;
  std::string replay = home.dir + "/lap_one.spr";
  {
    std::ofstream f(replay, std::ios::binary);
    f << std::string("KVZSPR\x00\x05", 8) << "replay body";
  }
  // Past the first run's pages: the first instance waits in the main menu once the intro has loaded the
  // track and started the sound.
  std::ofstream(home.dir + "/cfg.txt") << "Welcome K 0\n";
  Proc first = Start(home, {}, "first");
  ASSERT_TRUE(WaitForLog(home, "init sound")) << home.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string logBefore = home.Log();
  Proc second = Start(home, {replay}, "second");
  EXPECT_EQ(Wait(second), 0) << ReadFile(second.err);
  // The handing-over instance writes no log; the first goes on with its own lines (sound, music).
  const std::string logAfter = home.Log();
  EXPECT_EQ(logAfter.substr(0, logBefore.size()), logBefore);
  EXPECT_EQ(logAfter.find("KVZ : 0.7K3", logBefore.size()), std::string::npos) << logAfter;
  EXPECT_EQ(ReadFile(home.dir + "/data/spr/lap_one.spr"), ReadFile(replay));
  kill(first.pid, SIGTERM);
  EXPECT_EQ(Wait(first), 0);
}

namespace {
int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}
}  // namespace

// Two first starts on a fresh data folder, ended together: both start (each finds the folders the
// other made) and both save, and the settings file is always one whole version with nothing left
// beside it. Each start empties deb.log, so each logs to a file of its own: the one that started
// first may have logged its whole start before the other emptied the shared log.
TEST(Startup, TwoInstancesAtOnceOnAFreshDataFolder) {
  std::string reference;
  {
    Home home;
    Proc p = Start(home, {}, "alone");
    ASSERT_TRUE(WaitForLog(home, "end of initialisation")) << home.Log() << ReadFile(p.err);
    kill(p.pid, SIGTERM);
    ASSERT_EQ(Wait(p), 0);
    reference = ReadFile(home.dir + "/cfg.txt");
    ASSERT_NE(reference.find("Version "), std::string::npos);
  }
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Home home;
    // The log option must follow a start parameter: "/zizuv=0" is one that leaves ZiZuv closed.
    Proc a = Start(home, {"/zizuv=0", "/log=a.log"}, "a"), b = Start(home, {"/zizuv=0", "/log=b.log"}, "b");
    auto upIn = [&](const char* log) { return CountOf(ReadFile(home.dir + "/" + log), "end of initialisation") == 1; };
    bool up = false;
    for (int i = 0; i < 1200 && !up; ++i) {
      up = upIn("a.log") && upIn("b.log");
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(up) << ReadFile(home.dir + "/a.log") << ReadFile(home.dir + "/b.log") << ReadFile(a.err) << ReadFile(b.err);
    kill(a.pid, SIGTERM);
    kill(b.pid, SIGTERM);
    EXPECT_EQ(Wait(a), 0) << ReadFile(a.err);
    EXPECT_EQ(Wait(b), 0) << ReadFile(b.err);
    EXPECT_EQ(ReadFile(home.dir + "/cfg.txt"), reference);
    for (const auto& e : std::filesystem::directory_iterator(home.dir)) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".~"), std::string::npos) << "left behind: " << name;
    }
  }
}

// A replay double-clicked before the first start: its folder does not exist yet. The copy makes it
// and the program starts; a copy that cannot be made ends the program with a failure code.
TEST(Startup, ReplayHandedOverOnAFreshDataSet) {
  Home home;
  const std::string replay = home.dir + "/first_lap.spr";
  {
    std::ofstream f(replay, std::ios::binary);
    f << std::string("KVZSPR\x00\x05", 8) << "replay body";
  }
  ASSERT_FALSE(std::filesystem::exists(home.dir + "/data/spr"));
  Proc p = Start(home, {replay}, "fresh");
  ASSERT_TRUE(WaitForLog(home, "end of initialisation")) << home.Log() << ReadFile(p.err);
  kill(p.pid, SIGTERM);
  EXPECT_EQ(Wait(p), 0);
  EXPECT_EQ(ReadFile(home.dir + "/data/spr/first_lap.spr"), ReadFile(replay));

  const std::string other = home.dir + "/other.mpr";
  {
    std::ofstream f(other, std::ios::binary);
    f << std::string("KVZMPR\x00\x05", 8);
  }
  std::filesystem::remove_all(home.dir + "/data/mpr");
  { std::ofstream f(home.dir + "/data/mpr"); }  // a file where the folder must go
  Proc q = Start(home, {other}, "blocked");
  EXPECT_NE(Wait(q), 0);
  EXPECT_NE(ReadFile(q.err).find("Error copying file"), std::string::npos) << ReadFile(q.err);
}

// A settings file naming no track site: the default site is chosen before the first screen loads it,
// and kept at the end.
TEST(Startup, UnknownTrackOfTheSettingsFallsBackToTheFirstSite) {
  Home home;
  std::ofstream(home.dir + "/cfg.txt") << "Welcome K 0\nMap Name Nowhere\nConfig 9\nFlip 1\nLighting 3\n";
  Proc p = Start(home, {}, "track");
  ASSERT_TRUE(WaitForLog(home, "end of initialisation")) << home.Log() << ReadFile(p.err);
  kill(p.pid, SIGTERM);
  EXPECT_EQ(Wait(p), 0);
  const std::string log = home.Log(), cfg = ReadFile(home.dir + "/cfg.txt");
  EXPECT_TRUE(HasLine(log, "Dozezedov")) << log;
  EXPECT_EQ(log.find("Unknown track"), std::string::npos) << log;
  for (const char* line : {"Map Name Dozezedov\n", "Config 1\n", "Flip 0\n", "Lighting 0\n"})
    EXPECT_NE(cfg.find(line), std::string::npos) << line << cfg;
}
