// The soak of an online race: one host and several guests, each the real program in its own copy of
// the generated data, headless on loopback. AI drivers are added on the host through its outside-program
// port, which is told every lap, and the race runs to its finish; then every computer must show the
// same results, the state checksums that any computer logs must agree with the host's at every check,
// and the multiplayer replay recorded on the first guest must play back to that guest's own checksums
// at every step.
//
// SOAK_GUESTS (default 2) guests, SOAK_LAPS laps (default 1), SOAK_AI AI cars (at most 3, what the host
// may drive; default 3) and SOAK_SECONDS (default 600) as the bound of the whole run. `make soak` runs
// it with larger figures; ctest runs the short default. A summary is printed when the race finished.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/online_instance.h"
#include "tests/headless_settings.h"
#include "tests/net/peer_process.h"
#include "tests/remote/zizuv_client.h"
#include "tests/temp_folder.h"

namespace {

using kvz::test::FreePort;
using kvz::test::NowMs;
using kvz::test::Process;
using kvz::test::ReadText;

int Setting(const char* name, int fallback, int low, int high) {
  const char* v = std::getenv(name);
  const int n = v && *v ? std::atoi(v) : fallback;
  return n < low ? low : n > high ? high : n;
}

// A log line without its time stamp ("Dec 16 21:40:37 text").
std::string WithoutStamp(const std::string& line) {
  return line.size() > 16 && line[9] == ':' && line[12] == ':' ? line.substr(16) : line;
}

// Lines of the text that contain the part, in order, without their time stamps.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) out.push_back(WithoutStamp(line));
  return out;
}

// The race step and checksum of each check a log reports ("sync check step N: checksum X").
std::map<int, std::string> SyncChecks(const std::string& log) {
  std::map<int, std::string> out;
  static const std::regex line("sync check step ([0-9]+): checksum ([0-9A-Fa-f]{8})");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    out.emplace(std::stoi((*it)[1]), (*it)[2]);
  return out;
}

// "step checksum" lines of a step trace: the first race of the trace only.
std::map<int, std::string> StepTrace(const std::string& path) {
  std::map<int, std::string> out;
  std::ifstream in(path);
  int step = 0, last = -1;
  std::string sum;
  while (in >> step >> sum) {
    if (step < last) break;
    out.emplace(step, sum);
    last = step;
  }
  return out;
}

// The final result lines of a log: the winner, then each car's place.
std::vector<std::string> ResultsIn(const std::string& log) {
  static const std::regex final(" won the race| finished [0-9]+(st|nd|rd|th)|'s final position is ");
  std::vector<std::string> out;
  for (const std::string& line : LinesWith(log, ""))
    if (std::regex_search(line, final)) out.push_back(line);
  return out;
}

struct Usage {
  double cpuSeconds = 0;
  long peakKb = 0;
};

Usage UsageOf(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i == 14 || i == 15) ticks += std::atol(field.c_str());
    u.cpuSeconds = double(ticks) / double(sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) u.peakKb = std::atol(line.c_str() + 6);
  return u;
}

struct Computer {
  std::string name, home;
  std::unique_ptr<Process> program;
  Usage usage;

  Computer(const std::string& driver, int masterPort) : name(driver) {
    char folder[] = "/tmp/kvz-soak-XXXXXX";
    home = mkdtemp(folder);
    EXPECT_TRUE(kvz::test::CopyGeneratedData("--small", home));
    // Every computer records the race; the replay is saved when its session ends.
    std::ofstream(home + "/cfg.txt") << "Master Host 127.0.0.1\nMaster Port " << masterPort << "\nPly Name " << driver
                                     << "\nUser Name " << driver << "\nWelcome K 0\nMPR Auto Save 2\n"
                                     << kvz::test::kUnwatchedFrames;
  }
  ~Computer() {
    program.reset();
    std::error_code ec;
    if (!std::getenv("SOAK_KEEP")) std::filesystem::remove_all(home, ec);
  }
  void Start(std::vector<std::string> args) {
    setenv("KVZ_HOME", home.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KVZ_NO_MSGBOX", "1", 1);
    setenv("KVZ_STEP_CHECKSUMS", (home + "/steps.txt").c_str(), 1);
    // The software GL driver rasterizes on the program's thread: its worker threads can unlock a
    // frame fence after the program's thread freed it (a rare heap corruption in a long race).
    setenv("LP_NUM_THREADS", "0", 1);
    args.insert(args.end(), {"/log=run.log", "/ndebug=yes"});
    program = std::make_unique<Process>(std::string(KVZ_BUILD_DIR) + "/kvz", args);
    unsetenv("KVZ_STEP_CHECKSUMS");
  }
  std::string Log() const { return ReadText(home + "/run.log"); }
  bool WaitForLog(const std::string& text, uint64_t deadline, int count = 1) const {
    for (;;) {
      if (int(LinesWith(Log(), text).size()) >= count) return true;
      if (NowMs() > deadline) return false;
      usleep(200000);
    }
  }
  void Measure() {
    if (program) usage = UsageOf(program->pid);
  }
  void Stop() { program.reset(); }
  std::vector<std::string> Results() const { return ResultsIn(Log()); }
  bool WaitForResults(size_t count, uint64_t deadline) const {
    while (Results().size() < count && NowMs() < deadline) usleep(500000);
    return Results().size() >= count;
  }
};

constexpr int kLapTimePacket = 24;

TEST(Soak, AnOnlineRaceRunsToItsFinishAlikeOnEveryComputerAndItsReplayPlaysBack) {
  const int guests = Setting("SOAK_GUESTS", 2, 1, 15), laps = Setting("SOAK_LAPS", 1, 1, 100),
            aiCars = Setting("SOAK_AI", 3, 1, 3), seconds = Setting("SOAK_SECONDS", 600, 60, 86400);
  const uint64_t deadline = NowMs() + uint64_t(seconds) * 1000;
  Process master(std::string(KVZ_BUILD_DIR) + "/kvz-testmaster", {"--deadline-ms", std::to_string(seconds * 1000)});
  const int masterPort = std::atoi(master.WaitFor("port ", NowMs() + 10000).c_str());
  ASSERT_GT(masterPort, 0) << master.text;
  const int gamePort = FreePort(), zizuvPort = FreePort();
  std::vector<std::unique_ptr<Computer>> computers;
  computers.push_back(std::make_unique<Computer>("Hana", masterPort));
  Computer& host = *computers[0];
  host.Start({"/host=Soak Host", "/usemaster=hidden", "/port=" + std::to_string(gamePort), "/track=DO1",
              "/laps=" + std::to_string(laps), "/zizuv=" + std::to_string(zizuvPort),
              "/maxguests=" + std::to_string(guests + 1), "/carshost=" + std::to_string(aiCars)});
  ASSERT_TRUE(master.WaitForText("registered Soak Host port " + std::to_string(gamePort), NowMs() + 60000))
      << master.text << host.Log();
  for (int g = 1; g <= guests; ++g) {
    computers.push_back(std::make_unique<Computer>("Guest" + std::to_string(g), masterPort));
    computers.back()->Start({"/join=Soak Host"});
    ASSERT_TRUE(computers.back()->WaitForLog("Ready...", NowMs() + 60000)) << computers.back()->Log();
  }
  auto logs = [&] {
    std::string all;
    for (const auto& c : computers) all += "--- " + c->name + "\n" + c->Log();
    return all;
  };

  // AI drivers and "/ready" typed on the host until its race runs (the state packet's race byte).
  // It answers the host's keep-alives, as an outside program must: a race longer than the host's
  // time-out would otherwise lose the link, and the later laps' packets with it.
  kvz::test::ZiZuvClient zizuv;
  zizuv.answerKeepAlive = true;
  for (int i = 0; i < 300 && !zizuv.ConnectTcp(zizuvPort); ++i) {
    zizuv.Close();
    usleep(100000);
  }
  zizuv.Send(kvz::test::Zzi(1, "soak"));
  ASSERT_FALSE(zizuv.Await(2, 1).empty()) << host.Log();
  bool running = false;
  for (int i = 0, typed = 0; i < 400 && !running; ++i) {
    zizuv.Send(kvz::test::Tiny(3, 7));
    const kvz::test::Packet state = zizuv.Await(5, 3, 100);
    running = !state.empty() && state[15] == 1;
    if (!running && i % 4 == 0) zizuv.Send(kvz::test::TypedLine(typed++ < aiCars ? "/ai" : "/ready"));
    usleep(250000);
  }
  ASSERT_TRUE(running) << logs();

  // Every AI car finishes on every computer; the outside program on the host is told each of their laps.
  int lapPackets = 0;
  while (host.Results().size() < size_t(aiCars) && NowMs() < deadline) {
    for (kvz::test::Packet p; !(p = zizuv.Next(0)).empty();) lapPackets += p[1] == kLapTimePacket;
    usleep(100000);
  }
  for (kvz::test::Packet p; !(p = zizuv.Next(0)).empty();) lapPackets += p[1] == kLapTimePacket;
  EXPECT_GE(lapPackets, aiCars * laps);
  for (auto& c : computers) EXPECT_TRUE(c->WaitForResults(size_t(aiCars), deadline)) << c->name << "\n" << c->Log();
  for (auto& c : computers) c->Measure();
  // The host goes: every guest's session ends with the link, and with it the recording, which is saved.
  const std::string hostLog = host.Log();
  host.Stop();
  for (size_t i = 1; i < computers.size(); ++i)
    EXPECT_TRUE(computers[i]->WaitForLog("Saved MP replay -", NowMs() + 60000)) << computers[i]->Log();

  // Results and state checks against the host's.
  const std::vector<std::string> hostResults = ResultsIn(hostLog);
  const std::map<int, std::string> hostChecks = SyncChecks(hostLog);
  int checksPassed = 0, checksFailed = 0;
  for (size_t i = 1; i < computers.size(); ++i) {
    const Computer& c = *computers[i];
    EXPECT_EQ(c.Results(), hostResults) << c.name;
    // Every guest was in the lobby when the race started: none of them entered it under way.
    EXPECT_TRUE(LinesWith(c.Log(), "Joined the running race").empty()) << c.name;
    for (const auto& [step, sum] : SyncChecks(c.Log())) {
      const auto it = hostChecks.find(step);
      if (it == hostChecks.end()) continue;
      (it->second == sum ? checksPassed : checksFailed)++;
      EXPECT_EQ(sum, it->second) << c.name << " at step " << step;
    }
  }
  EXPECT_EQ(checksFailed, 0);
  // Each computer's log says how its checks went: the host names every check all guests passed.
  const int hostInSync = int(LinesWith(hostLog, ": all in sync (").size());
  if (!hostChecks.empty()) {
    EXPECT_GT(hostInSync, 0) << hostLog;
  }
  for (const auto& c : computers)
    EXPECT_TRUE(LinesWith(c->name == host.name ? hostLog : c->Log(), " out of sync").empty()) << c->name;
  for (auto& c : computers) c->Stop();

  // The first guest's replay, played by the program: the same checksum at every step it recorded.
  Computer& guest = *computers[1];
  const std::vector<std::string> saved = LinesWith(guest.Log(), "Saved MP replay -");
  ASSERT_FALSE(saved.empty());
  const std::string replay = saved[0].substr(saved[0].find('-') + 1);
  const std::string name = replay.substr(replay.find_first_not_of(' '));
  const std::map<int, std::string> live = StepTrace(guest.home + "/steps.txt");
  std::filesystem::rename(guest.home + "/steps.txt", guest.home + "/live-steps.txt");
  const std::vector<std::string> liveResults = guest.Results();
  std::filesystem::remove(guest.home + "/run.log");
  // Started as a player starts one: by name, here from the start-up script.
  std::filesystem::create_directories(guest.home + "/data/script");
  std::ofstream(guest.home + "/data/script/autoexec.kvz") << "/mpr " << name << "\n";
  guest.Start({"/player=" + guest.name});
  // The replay plays at race speed: a long race needs as long again, within the run's own bound.
  EXPECT_TRUE(guest.WaitForLog("MPR : end of", std::max(deadline, NowMs() + 600000))) << guest.Log();
  guest.Stop();
  EXPECT_EQ(guest.Results(), liveResults) << "the replay's results";
  const std::map<int, std::string> played = StepTrace(guest.home + "/steps.txt");
  int compared = 0, differing = 0;
  for (const auto& [step, sum] : played) {
    const auto it = live.find(step);
    if (it == live.end()) continue;
    ++compared;
    if (it->second != sum && differing++ == 0) ADD_FAILURE() << "the replay differs first at step " << step;
  }
  EXPECT_GT(compared, 3000) << guest.Log();
  EXPECT_EQ(differing, 0);

  std::printf("soak: %zu computers (1 host, %d guests), %d laps, %d AI cars, %zu results alike on each\n",
              computers.size(), guests, laps, aiCars, hostResults.size());
  std::printf("soak: the host's outside program was told %d lap times\n", lapPackets);
  std::printf("soak: sync checks passed %d, failed %d, host all in sync %d times%s\n", checksPassed, checksFailed,
              hostInSync,
              hostChecks.empty() ? " (no sync check lines logged by this build)" : "");
  std::printf("soak: replay of %s: %d steps compared, %d differing, %zu result lines alike\n", guest.name.c_str(),
              compared, differing, guest.Results().size());
  for (const auto& c : computers)
    std::printf("soak: %-8s cpu %7.1f s  peak memory %6ld MB\n", c->name.c_str(), c->usage.cpuSeconds,
                c->usage.peakKb / 1024);
}

}  // namespace
