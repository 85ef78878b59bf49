// A dedicated host and N guests on loopback, each guest a process of this bench (--guest). Every
// guest sends the frames of its computer (one each pass of its 10 ms loop, with a small game message
// every two seconds) and, for the first 32 (the most cars a race holds), the position packets of one
// car at the position rate (--pps, 3..12) by UDP; the host runs passes of 25 ms, relays the frames
// and positions and runs the lock-step steps. Printed: the host's share of one core and where its time
// went, bytes per second per guest each way, the largest step lag of a guest's frames seen by the
// host, whether every computer executed the same messages at the same steps, and a hash of the
// messages executed (which does not depend on the timing: the same for the same guests and seconds).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/frame.h"
#include "core/log.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/loopback_rig.h"
#include "net/players.h"
#include "platform/clock.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"

extern char** environ;

namespace {

using namespace kvz;

constexpr uint8_t kBenchMessage = 200;
constexpr int kCheckEvery = 100;  // steps between the compared hashes

struct Execution {
  int step;
  uint32_t crc;
};
std::vector<Execution> g_executed;
// (sender, the step the message was due to be queued at): the same for runs of the same length.
std::vector<std::pair<int, int>> g_tags;

void Executed(const uint8_t* m, int length, int sender) {
  uint32_t crc = Crc32AddBytes(uint32_t(sender), m, size_t(length));
  g_executed.push_back({g_processedStep, crc});
  if (length >= 4) g_tags.emplace_back(sender, m[2] | m[3] << 8);
}

// The hash of every execution before each checkpoint step: "check STEP HASH" lines up to `last`.
std::string Checkpoints(int last) {
  std::string out;
  uint32_t hash = 0;
  size_t at = 0;
  for (int k = kCheckEvery; k <= last; k += kCheckEvery) {
    for (; at < g_executed.size() && g_executed[at].step < k; ++at)
      hash = Crc32AddBytes(hash, &g_executed[at], sizeof(Execution));
    char line[64];
    std::snprintf(line, sizeof line, "check %d %08x\n", k, hash);
    out += line;
  }
  return out;
}

// Entrants 1..32 are the guests' cars: entrant id 100 + n for computer n.
void AddCars(RaceState& rs, int guests) {
  for (int n = 1; n <= guests && rs.entrantCount < kMaxEntrants; ++n) {
    DriverInfo d{};
    d.connection = uint8_t(n);
    d.entrantId = uint8_t(100 + n);
    rs.AddEntrant(d);
  }
  rs.raceClock = 1000;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int RunGuest(int port, int number, int guests, int seconds, int pps, const std::string& out) {
  if (!RigJoin(uint16_t(port), number, 30000, 0)) return 5;
  RaceState rs;
  AddCars(rs, guests);
  g_raceState = &rs;
  g_gameMode = kModeRunning;
  const bool car = number <= kMaxEntrants;
  const int interval = 100 / pps;
  int nextPosition = 0, nextMessage = 200 + number * 7;
  const uint32_t end = platform::TimeMs() + uint32_t(seconds) * 1000;
  while (int32_t(platform::TimeMs() - end) < 0) {
    if (g_targetStep >= nextMessage) {
      const uint8_t m[8] = {kBenchMessage, uint8_t(number), uint8_t(nextMessage), uint8_t(nextMessage >> 8)};
      QueueGameMessage(m, sizeof m);
      nextMessage += 200;
    }
    if (car && g_targetStep >= nextPosition) {
      uint8_t p[kPositionBytes] = {uint8_t(g_targetStep), uint8_t(g_targetStep >> 8), uint8_t(100 + number)};
      SendUdpToHost(p, sizeof p);
      nextPosition = g_targetStep + interval;
    }
    RigFrame(true);
    platform::SleepMs(10);
  }
  // The host stops last: go on relaying a second without executing further, then tell what was run.
  const int last = g_processedStep - 1;
  const uint32_t linger = platform::TimeMs() + 1000;
  while (int32_t(platform::TimeMs() - linger) < 0) {
    RigFrame(true);
    platform::SleepMs(10);
  }
  std::ofstream(out) << "last " << last << "\n" << Checkpoints(last);
  g_raceState = nullptr;
  CloseNetwork();
  return 0;
}

struct Slice {
  const char* name;
  double seconds = 0;
};

int RunHost(const char* self, int guests, int seconds, int pps, int frameMs) {
  const int port = RigOpenHost();
  if (!port) return 3;
  char folder[] = "/tmp/kvz-bench-net-XXXXXX";
  if (!mkdtemp(folder)) return 3;
  std::vector<pid_t> pids;
  std::vector<std::string> outs;
  for (int n = 1; n <= guests; ++n) {
    outs.push_back(std::string(folder) + "/guest" + std::to_string(n));
    std::vector<std::string> args = {self, "--guest", std::to_string(n), "--port", std::to_string(port), "--guests",
                                     std::to_string(guests), "--seconds", std::to_string(seconds), "--pps",
                                     std::to_string(pps), "--out", outs.back()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) == 0) pids.push_back(pid);
  }
  if (!RigAdmitGuests(guests, 30000)) {
    std::fprintf(stderr, "net: not every guest came\n");
    for (pid_t p : pids) kill(p, SIGKILL);
    return 4;
  }
  RaceState rs;
  AddCars(rs, guests);
  g_raceState = &rs;
  g_gameMode = kModeRunning;

  // Wait for the session's first step before measuring.
  while (g_processedStep < 2) {
    RigFrame(true);
    platform::SleepMs(2);
  }
  Slice receive{"receive and relay frames"}, flush{"own frame"}, udp{"positions"}, send{"gathered sends"},
      steps{"lock-step steps"};
  int maxLag = 0, framesRun = 0;
  const double cpuStart = CpuSeconds();
  const uint32_t start = platform::TimeMs();
  uint32_t nextFrame = start;
  while (platform::TimeMs() - start < uint32_t(seconds) * 1000) {
    const uint32_t now = platform::TimeMs();
    g_frameTime = int(now - g_timeNow);
    g_timeNow = now;
    g_totalTime += uint32_t(g_frameTime);
    UpdateSessionClock();
    // The multiplayer service in its parts, to see where the time goes.
    double t0 = ThreadCpu();
    GatherSends();
    PollConnections(nullptr, ReceiveGameData);
    double t1 = ThreadCpu();
    receive.seconds += t1 - t0;
    if (g_net.frameCounter < uint32_t(g_targetStep)) FlushGameMessages(1);
    t0 = ThreadCpu();
    flush.seconds += t0 - t1;
    PollGameUdp();
    t1 = ThreadCpu();
    udp.seconds += t1 - t0;
    SendGathered();
    t0 = ThreadCpu();
    send.seconds += t0 - t1;
    while (g_processedStep < g_targetStep && AllConnectionsAhead()) MultiplayerStep();
    steps.seconds += ThreadCpu() - t0;
    for (int n = 1; n < PlayerCount(); ++n) maxLag = std::max(maxLag, std::abs(int(PlayerAt(n).lag)));
    ++framesRun;
    nextFrame += uint32_t(frameMs);
    const uint32_t after = platform::TimeMs();
    if (int32_t(nextFrame - after) > 0) platform::SleepMs(nextFrame - after);
  }
  const double cpu = CpuSeconds() - cpuStart;
  const double wall = double(platform::TimeMs() - start) * 0.001;
  const int last = g_processedStep - 1;
  uint64_t tcpIn = 0, tcpOut = 0, udpIn = 0, udpOut = 0;
  for (int i = 0; i < ConnectionsInUse(); ++i) {
    const Connection& c = g_net.connections[i];
    tcpIn += c.bytesIn;
    tcpOut += c.bytesOut;
    udpIn += c.udpIn;
    udpOut += c.udpOut;
  }
  // Keep relaying while the guests finish, then read what they executed.
  const uint32_t linger = platform::TimeMs() + 2500;
  while (int32_t(platform::TimeMs() - linger) < 0) {
    RigFrame(true);
    platform::SleepMs(uint32_t(frameMs));
  }
  bool inStep = true;
  int compared = 0;
  for (size_t g = 0; g < pids.size(); ++g) {
    int status = 0;
    waitpid(pids[g], &status, 0);
    std::ifstream in(outs[g]);
    std::string word, theirs;
    int theirLast = -1;
    in >> word >> theirLast;
    std::getline(in, theirs);
    std::stringstream rest;
    rest << in.rdbuf();
    theirs = rest.str();
    const int common = std::min(last, theirLast);
    const std::string a = Checkpoints(common);
    // Their lines up to the common step are a prefix of what they wrote.
    if (theirLast < kCheckEvery || theirs.compare(0, a.size(), a) != 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      inStep = false;
    ++compared;
    std::remove(outs[g].c_str());
  }
  rmdir(folder);
  // Every message queued 150 steps before the end has been executed by then, whatever the timing.
  std::sort(g_tags.begin(), g_tags.end());
  uint32_t hash = 0;
  for (const auto& [sender, tag] : g_tags)
    if (tag <= last - 150) hash = Crc32AddBytes(Crc32AddBytes(hash, &sender, sizeof sender), &tag, sizeof tag);

  std::printf("net: host and %d guests on loopback, %d with a car at %d position packets a second, %.1f s\n", guests,
              std::min(guests, kMaxEntrants), pps, wall);
  std::printf("host: %.2f %% of one core (%.3f s of CPU), %d passes of %d ms, %d steps\n", 100.0 * cpu / wall, cpu,
              framesRun, frameMs, last);
  for (const Slice* s : {&receive, &flush, &udp, &send, &steps})
    std::printf("  %-26s %6.2f %% of one core\n", s->name, 100.0 * s->seconds / wall);
  const double perGuest = 1.0 / wall / guests;
  std::printf("per guest: %.0f bytes/s to the host (TCP %.0f, UDP %.0f), %.0f bytes/s from the host (TCP %.0f, UDP %.0f)\n",
              double(tcpIn + udpIn) * perGuest, double(tcpIn) * perGuest, double(udpIn) * perGuest,
              double(tcpOut + udpOut) * perGuest, double(tcpOut) * perGuest, double(udpOut) * perGuest);
  std::printf("largest step lag seen: %d steps\n", maxLag);
  std::printf("messages executed: %zu; computers compared: %d\n", g_executed.size(), compared + 1);
  std::printf("in step: %s\n", inStep ? "yes" : "no");
  std::printf("hash: %08x\n", hash);
  g_raceState = nullptr;
  CloseNetwork();
  return inStep ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int guests = 8, seconds = 10, pps = 12, number = 0, port = 0, frameMs = 25;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--guests" && more) guests = std::atoi(argv[++i]);
    else if (a == "--seconds" && more) seconds = std::atoi(argv[++i]);
    else if (a == "--pps" && more) pps = std::clamp(std::atoi(argv[++i]), 3, 12);
    else if (a == "--host-pass-ms" && more) frameMs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--guest" && more) number = std::atoi(argv[++i]);
    else if (a == "--port" && more) port = std::atoi(argv[++i]);
    else if (a == "--out" && more) out = argv[++i];
    else {
      std::fprintf(stderr, "usage: net [--guests N (1..47)] [--seconds S] [--pps 3..12] [--host-pass-ms MS]\n");
      return 2;
    }
  }
  guests = std::clamp(guests, 1, kMaxPlayers - 1);
  SetLogFileName("");
  BuildCrcTable();
  SetRigMessageHandler(kBenchMessage, Executed);
  if (number > 0) return RunGuest(port, number, guests, seconds, pps, out);
  return RunHost("/proc/self/exe", guests, seconds, pps, frameMs);
}
