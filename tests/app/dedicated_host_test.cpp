// The dedicated host as a service runs it: no display, no video driver, its console in the terminal it
// was started from. Guests of the real program join it over loopback; the commands typed into the
// console (a message, a track change, a ban and a kick) reach them, and SIGTERM ends the host cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/headless_settings.h"
#include "tests/net/peer_process.h"
#include "platform/socket.h"
#include "tests/remote/zizuv_client.h"
#include "tests/temp_folder.h"

namespace kvz::test {
namespace {

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// One instance of the program in a home of its own; the host reads its console from a pipe.
struct DedicatedInstance {
  std::string home;
  pid_t pid = -1;
  int input = -1;  // the host console's typed bytes

  DedicatedInstance(const std::string& name, int masterPort) {
    char tmpl[] = "/tmp/kvz-dedicated-XXXXXX";
    home = mkdtemp(tmpl);
    EXPECT_TRUE(CopyGeneratedData("--small", home));
    std::ofstream(home + "/cfg.txt") << "Master Host 127.0.0.1\nMaster Port " << masterPort << "\nPly Name " << name
                                     << "\nUser Name " << name << "\nWelcome K 0\n"
                                     << kUnwatchedFrames;
  }
  ~DedicatedInstance() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  // program: the executable, the program itself unless a test rig; clickText: what the click rig clicks.
  void Start(std::vector<std::string> args, bool dedicated, const std::string& program = std::string(KVZ_BUILD_DIR) + "/kvz",
             const std::string& clickText = "") {
    int pipeEnds[2] = {-1, -1};
    if (dedicated && pipe(pipeEnds) != 0) return;
    args.insert(args.end(), {"/log=run.log", "/ndebug=yes"});
    pid = fork();
    if (pid == 0) {
      setenv("KVZ_HOME", home.c_str(), 1);
      setenv("KVZ_NO_MSGBOX", "1", 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      // Without leak checks the instance keeps the GL driver's shader cache (online_instance.h).
      unsetenv("MESA_SHADER_CACHE_DISABLE");
      if (!clickText.empty()) setenv("KVZ_CLICK_TEXT", clickText.c_str(), 1);
      if (dedicated) {
        // A machine without a display: nothing tells SDL where to draw or play.
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}) unsetenv(v);
        dup2(pipeEnds[0], 0);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
      } else {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
      }
      if (!freopen((home + "/run.out").c_str(), "w", stdout) || !freopen((home + "/run.err").c_str(), "w", stderr))
        _exit(99);
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(98);
    }
    if (dedicated) {
      close(pipeEnds[0]);
      input = pipeEnds[1];
    }
  }
  // Ends the program with a signal; its exit status, or -1 when it had to be killed.
  int Stop(int signal = SIGTERM) {
    if (input >= 0) close(input);
    input = -1;
    if (pid <= 0) return -1;
    kill(pid, signal);
    int status = 0;
    for (int i = 0; i < 300; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    return -1;
  }
  void Type(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(input, text.data(), text.size()), ssize_t(text.size()));
  }
  std::string Log() const { return ReadText(home + "/run.log"); }
  std::string Out() const { return ReadText(home + "/run.out"); }
  std::string Err() const { return ReadText(home + "/run.err"); }
  size_t LogCount(const std::string& text) const {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // The last console screen the host drew.
  std::string Screen() const {
    const std::string out = Out();
    const size_t at = out.rfind("----\n");
    return at == std::string::npos ? "" : out.substr(at);
  }
  bool LogShows(const std::string& text, int seconds = 20) const {
    return WaitUntil([&] { return Log().find(text) != std::string::npos; }, seconds);
  }
  // The connections the last screen lists.
  std::string Names() const {
    const std::string screen = Screen();
    const size_t from = screen.find("Ded Host\n"), to = screen.find("\n> ");
    return from == std::string::npos || to == std::string::npos || to < from ? "" : screen.substr(from, to - from);
  }
  bool ScreenShows(const std::string& text, int seconds = 20) const {
    return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, seconds);
  }
};

// ZiZuv packet types and requests the test uses.
constexpr int kVersion = 2, kState = 5, kRaceStart = 17, kNewConnection = 18, kButton = 45, kButtonClick = 46;
constexpr int kAskState = 7, kAskConnections = 13, kAskCars = 17, kCars = 38;

// An outside program on one computer's ZiZuv port; it answers the keep-alives while it waits.
struct Outside {
  ZiZuvClient client;

  bool Open(int port) {
    client.answerKeepAlive = true;
    for (int i = 0; i < 300 && !client.ConnectTcp(port); ++i) {
      client.Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    client.Send(Zzi(1, "console test"));
    return !client.Await(kVersion, 1, 2000).empty();
  }
  // The first packet of the type and ReqId (-1 any) within about the seconds.
  Packet Await(int type, int reqId, int seconds) { return client.Await(type, reqId, seconds * 200); }
  void Type(const std::string& line) { client.Send(TypedLine(line)); }
  // Drivers in the race as this computer counts them; -1 without an answer.
  int Entrants() {
    client.Send(Tiny(9, kAskState));
    const Packet state = Await(kState, 9, 10);
    return state.size() == 28 ? state[12] : -1;
  }
  bool EntrantsBecome(int n, int seconds = 30) {
    return WaitUntil([&] { return Entrants() == n; }, seconds);
  }
};

TEST(DedicatedHost, RunsWithoutDisplayAndItsConsoleCommandsActOnTheGuests) {
  Process master(std::string(KVZ_BUILD_DIR) + "/kvz-testmaster", {"--deadline-ms", "280000"});
  const std::string masterPort = master.WaitFor("port ", NowMs() + 10000);
  ASSERT_FALSE(masterPort.empty()) << master.text;
  const int gamePort = FreePort();
  DedicatedInstance host("Hosty", std::atoi(masterPort.c_str())), gina("Gina", std::atoi(masterPort.c_str())),
      ben("Ben", std::atoi(masterPort.c_str()));
  const int hostPort = FreePort(), ginaPort = FreePort(), benPort = FreePort();
  host.Start({"/host=Ded Host", "/dedicated=nogfx", "/usemaster=hidden", "/port=" + std::to_string(gamePort),
              "/track=DO2", "/carsguest=1", "/zizuv=" + std::to_string(hostPort)},
             true);
  ASSERT_TRUE(master.WaitForText("registered Ded Host port " + std::to_string(gamePort), NowMs() + 60000))
      << master.text << host.Log();
  EXPECT_TRUE(host.ScreenShows("Status : ON LINE   Track : DO2")) << host.Out();
  EXPECT_EQ(host.Log().find("preinit graphics"), std::string::npos) << "no graphics device";
  EXPECT_EQ(host.Log().find("init sound"), std::string::npos) << "no sound device";

  // Gina's computer clicks with its mouse the button of that text when it appears.
  gina.Start({"/join=Ded Host", "/zizuv=" + std::to_string(ginaPort)}, false, KVZ_INPUT_RIG, "Vote here");
  ASSERT_TRUE(gina.LogShows("Ready...", 60)) << gina.Log();
  ben.Start({"/join=Ded Host", "/zizuv=" + std::to_string(benPort)}, false);
  ASSERT_TRUE(ben.LogShows("Ready...", 60)) << ben.Log();
  // The console lists the connections.
  EXPECT_TRUE(WaitUntil([&] { return host.Names().find("\nBen") != std::string::npos; }, 20)) << host.Screen();
  EXPECT_NE(host.Names().find("\nHosty"), std::string::npos) << host.Screen();
  EXPECT_NE(host.Names().find("\nGina"), std::string::npos) << host.Screen();

  // A message reaches every guest; a track change is the host's and its guests' next track.
  host.Type("/msg hello from the console");
  EXPECT_TRUE(gina.LogShows("hello from the console")) << gina.Log();
  EXPECT_TRUE(ben.LogShows("hello from the console")) << ben.Log();

  // An outside program on the host places a button on Gina's screen by her connection id; her computer
  // clicks it, and the click comes back through the host to the program, with her connection id.
  Outside onHost, onGina, onBen;
  ASSERT_TRUE(onHost.Open(hostPort)) << host.Log();
  ASSERT_TRUE(onGina.Open(ginaPort)) << gina.Log();
  ASSERT_TRUE(onBen.Open(benPort)) << ben.Log();
  onHost.client.Send(Tiny(2, kAskConnections));
  int ginaId = -1;
  for (Packet p; ginaId < 0 && !(p = onHost.Await(kNewConnection, 2, 10)).empty();)
    if (TextAt(p, 4, 24) == "Gina") ginaId = p[3];
  ASSERT_GT(ginaId, 0);
  Packet button = Sized(24, kButton, 7, ginaId);
  button[4] = 3;                                                 // ClickId
  button[6] = 8 | 64;                                            // clickable, light
  button[8] = 80, button[9] = 100, button[10] = 40, button[11] = 10;  // L T W H
  PutText(button, 12, "Vote here");
  onHost.client.Send(button);
  const Packet click = onHost.Await(kButtonClick, 7, 30);
  ASSERT_EQ(click.size(), 8u) << gina.Err();
  EXPECT_EQ(click[3], ginaId);
  EXPECT_EQ(click[4], 3);
  EXPECT_NE(gina.Err().find("clicked the button Vote here"), std::string::npos);

  // The host's allowed cars, limits and rule flags reach the guests' computers.
  host.Type("/cars VEC");
  host.Type("/carsmax 2");
  host.Type("/fcv yes");
  host.Type("/autosave 1");
  // Asked again until the host's word has arrived, from the allowed car each time.
  EXPECT_TRUE(WaitUntil([&] {
    onGina.Type("/car VEC");
    onGina.Type("/car KOG");
    return gina.Log().find("This host does not allow you to drive the KORA GT") != std::string::npos;
  }, 20)) << gina.Log();
  onGina.Type("/join");
  ASSERT_TRUE(onGina.EntrantsBecome(1)) << gina.Log() << host.Log();
  // The host drives no cars; an AI driver comes from Ben's computer and fills the race.
  onBen.Type("/car VEC");
  onBen.Type("/ai");
  ASSERT_TRUE(onGina.EntrantsBecome(2)) << ben.Log() << host.Log();
  // Ben's computer finds the race full by its own count of entrants: his AI driver's entry must have come
  // back to it from the host first.
  ASSERT_TRUE(onBen.EntrantsBecome(2)) << ben.Log() << host.Log();
  onBen.Type("/join");
  EXPECT_TRUE(ben.LogShows("Race is full")) << ben.Log();
  EXPECT_EQ(onBen.Entrants(), 2);

  // Gina and Ben (for his AI driver) ready, the race starts on both guests' computers, with the host's
  // rule flags; the restart typed on the console starts it anew on both.
  // Said again until it counts: the car choice follows the new entrant.
  Packet started;
  for (int i = 0; i < 30 && started.empty(); ++i) {
    onGina.Type("/ready");
    onBen.Type("/ready");
    started = onGina.Await(kRaceStart, -1, 1);
  }
  for (Outside* o : {&onGina, &onBen}) {
    const Packet start = o == &onGina ? started : o->Await(kRaceStart, -1, 30);
    ASSERT_EQ(start.size(), 28u) << host.Log() << gina.Log() << ben.Log();
    EXPECT_EQ(U16(start, 16) & 0x100, 0x100) << "forced cockpit view";
  }
  // Ben's AI driver drives off in the dedicated host's race: the host's car packets show a car under way
  // (Gina's car has no driver at its controls here).
  EXPECT_TRUE(WaitUntil([&] {
    onHost.client.Send(Tiny(11, kAskCars));
    const Packet cars = onHost.Await(kCars, 11, 10);
    bool moving = false;
    for (size_t at = 4; cars.size() >= 4 && at + 28 <= cars.size(); at += 28) moving = moving || U16(cars, at + 20) > 3 * 328;
    return moving;
  }, 60)) << host.Log() << ben.Log();
  const char* const kStartLine = "cars start on the grid";
  const size_t startsGina = gina.LogCount(kStartLine), startsBen = ben.LogCount(kStartLine);
  EXPECT_GE(startsGina, 1u) << gina.Log();
  host.Type("/restart");
  for (Outside* o : {&onGina, &onBen}) EXPECT_EQ(o->Await(kRaceStart, -1, 60).size(), 28u) << host.Log();
  EXPECT_TRUE(WaitUntil([&] { return gina.LogCount(kStartLine) > startsGina; }, 20)) << gina.Log();
  EXPECT_TRUE(WaitUntil([&] { return ben.LogCount(kStartLine) > startsBen; }, 20)) << ben.Log();
  // The race is recorded: the console saves the recording under its name.
  host.Type("/save_mpr dedicated_race");
  EXPECT_TRUE(host.LogShows("Saved MP replay")) << host.Log();

  // The master server gets a guest's message and record requests, and the host's password flag.
  onGina.Type("/m hello master");
  EXPECT_TRUE(master.WaitForText("user message from ", NowMs() + 20000)) << master.text;
  EXPECT_TRUE(master.WaitForText(": hello master", NowMs() + 5000)) << master.text;
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  onGina.Type("/ws DO1 VEC fastest");
  EXPECT_TRUE(master.WaitForText("config 0 reversed 0 car 0 text fastest", NowMs() + 20000)) << master.text;
  host.Type("/pass secret");
  EXPECT_TRUE(master.WaitForText("host flags 129", NowMs() + 20000)) << master.text;

  // The race ended from the console, a track change is the host's and its guests' next track.
  host.Type("/end");
  EXPECT_TRUE(host.ScreenShows("Status : ON LINE")) << host.Screen();
  host.Type("/track DO1");
  EXPECT_TRUE(host.ScreenShows("Track : DO1")) << host.Screen();

  // A ban removes the guest and keeps its name in the ban list.
  host.Type("/ban Ben 2");
  EXPECT_TRUE(host.LogShows("Ben^L was banned")) << host.Log();
  EXPECT_TRUE(ben.LogShows("Lost connection to host")) << ben.Log();
  EXPECT_TRUE(WaitUntil([&] { return host.Names().find("\nBen") == std::string::npos; }, 20)) << host.Screen();
  EXPECT_NE(ReadText(host.home + "/data/misc/bans.ban").find("Ben"), std::string::npos);

  // A kick ends the guest's session.
  host.Type("/kick Gina");
  EXPECT_TRUE(host.LogShows("Gina^L was kicked")) << host.Log();
  EXPECT_TRUE(gina.LogShows("Lost connection to host")) << gina.Log();
  EXPECT_TRUE(WaitUntil([&] { return host.Names().find("\nGina") == std::string::npos; }, 20)) << host.Screen();

  // SIGTERM ends the host cleanly, its files whole.
  EXPECT_EQ(host.Stop(SIGTERM), 0);
  EXPECT_NE(host.Log().find("EXIT"), std::string::npos);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(host.home + "/data"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace kvz::test

namespace kvz::test {
namespace {

// Run as a service would: no console at all, the message lines on standard output and in the log,
// and SIGINT ends it cleanly.
TEST(DedicatedHost, InvisibleWritesItsLinesToStandardOutputAndEndsOnSigint) {
  DedicatedInstance host("Hosty", 1);
  host.Start({"/host=Quiet Host", "/dedicated=invisible", "/usemaster=no", "/port=" + std::to_string(FreePort()),
              "/track=DO2", "/carsguest=1"},
             true);
  EXPECT_TRUE(WaitUntil([&] { return host.Out().find("Track loaded\n") != std::string::npos; }, 60)) << host.Out();
  EXPECT_TRUE(host.LogShows("Track loaded"));
  EXPECT_EQ(host.Out().find("Status :"), std::string::npos) << "no console";
  EXPECT_EQ(host.Stop(SIGINT), 0);
  EXPECT_NE(host.Log().find("EXIT"), std::string::npos);
}

}  // namespace
}  // namespace kvz::test
