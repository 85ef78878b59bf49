// The program as a host with N guests on loopback: as a dedicated host without a display ("nogfx")
// and as a host with a window (offscreen). Each guest is a light process of the join tests
// (kvz-joinpeer) that joins through the program's own calls and stays in the session. Once every
// guest is in, the host's share of one core over the measured seconds and its resident memory are
// read from /proc. Nothing leaves the computer.
//
//   bench/dedicated [--guests 15,47] [--seconds 10]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "tests/net/peer_process.h"

extern char** environ;

namespace {

using namespace kvz;
using test::FreePort;
using test::ReadText;
namespace fs = std::filesystem;

// A process with its output in a file and the environment changed as asked (an empty value unsets).
pid_t Spawn(const std::vector<std::string>& args, const std::string& out,
            const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool replaced = false;
    // The "=" belongs to the match: an override of DISPLAY replaces "DISPLAY=:0" but leaves a
    // variable such as "DISPLAY_X=1" alone.
    for (const auto& [name, value] : env) replaced = replaced || v.rfind(name + "=", 0) == 0;
    if (!replaced) vars.push_back(v);
  }
  for (const auto& [name, value] : env)
    if (!value.empty()) vars.push_back(name + "=" + value);
  // These arrays hold bare pointers into the strings of vars and a, so neither vector may change
  // between here and the spawn. Both arrays end in a null pointer, as posix_spawn requires.
  std::vector<char*> envp, argv;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order they were added, so stderr joins the output file only because
  // descriptor 1 was opened on it first.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawn reports failure by a nonzero return value and does not search PATH, so args[0]
  // must be a path. A failed start gives -1, which End ignores.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Asks the process to stop, polls for up to 5 s (200 times 25 ms), then kills it. Both ways out
// reap the child, so no zombie is left between runs.
void End(pid_t pid) {
  // kill() treats 0 and negative ids as process groups or, for -1, every process it may signal, so
  // a failed spawn must stop here.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    platform::SleepMs(25);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Clock ticks of user and system time so far.
long long CpuTicks(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last one.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  long long utime = 0, stime = 0;
  // The text now starts at field 3, the process state; utime is field 14 and stime field 15.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atoll(f.c_str());
    if (i == 15) stime = std::atoll(f.c_str());
  }
  return utime + stime;
}

// The key includes its colon and must start the line: "VmRSS:" on "VmRSS:   5120 kB" gives 5120,
// as atol skips the blanks and stops at the unit. Gives -1 when no line matches.
long StatusKb(pid_t pid, const char* key) {
  std::istringstream lines(ReadText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// What one run measured: the guests seen in session, the host's processor use in percent of one
// core, and its resident memory now and at its peak.
struct Figures {
  int joined = 0;
  double cpu = 0;
  long rssKb = 0, peakKb = 0;
};

// Starts one host, adds the guests one after another, measures only the host once the joining is
// over, and ends all the processes before returning, so runs do not overlap.
Figures Run(const std::string& build, const std::string& home, bool dedicated, int guests, int seconds) {
  Figures f;
  const int port = FreePort();
  std::vector<std::pair<std::string, std::string>> env = {{"KVZ_HOME", home}, {"KVZ_NO_MSGBOX", "1"}};
  if (dedicated) {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}) env.push_back({v, ""});
  } else {
    env.push_back({"SDL_VIDEODRIVER", "offscreen"});
    env.push_back({"SDL_AUDIODRIVER", "dummy"});
  }
  std::vector<std::string> args = {build + "/kvz", "/host=Bench Host", "/usemaster=no", "/port=" + std::to_string(port),
                                   "/track=DO2", "/maxguests=47", "/carsguest=1", "/log=run.log"};
  if (dedicated) args.insert(args.begin() + 2, "/dedicated=nogfx");
  // The home directory is shared by all runs, so the previous host's log is cleared first.
  std::remove((home + "/run.log").c_str());
  const pid_t host = Spawn(args, home + "/host.out", env);
  // The host is up once its port takes a connection.
  for (int i = 0; i < 600; ++i) {
    const int s = platform::StartTcpConnect({0x7F000001u, uint16_t(port)});
    const bool up = s >= 0 && platform::WaitConnect(s, 100) == 1;
    platform::CloseSocket(s);
    if (up) break;
    platform::SleepMs(100);
  }
  platform::SleepMs(1000);
  std::vector<pid_t> peers;
  std::vector<std::string> outs;
  const std::vector<std::pair<std::string, std::string>> peerEnv = {{"SDL_AUDIODRIVER", "dummy"}};
  // Guests must outlast the joining of the others and the measurement: 10 measured seconds give
  // sessions of 210,000 ms, with a deadline 60 s later.
  const int sessionMs = (seconds + 200) * 1000;
  for (int g = 0; g < guests; ++g) {
    const std::string name = "guest" + std::to_string(g);
    outs.push_back(home + "/" + name + ".out");
    peers.push_back(Spawn({build + "/tests/kvz-joinpeer", "--join", "127.0.0.1", "--port", std::to_string(port), "--data",
                           home, "--track", "DO2", "--user", name, "--driver", name, "--session-ms",
                           std::to_string(sessionMs), "--deadline-ms", std::to_string(sessionMs + 60000)},
                          outs.back(), peerEnv));
    // One at a time: a host admits one guest while it connects.
    for (int i = 0; i < 600 && ReadText(outs.back()).find("in session") == std::string::npos &&
                    ReadText(outs.back()).find("ended:") == std::string::npos;
         ++i)
      platform::SleepMs(50);
    // The wait ends on either message or after about 30 s of sleeping; only a guest that reported
    // being in session counts.
    if (ReadText(outs.back()).find("in session") != std::string::npos) ++f.joined;
  }
  // Lets the work of the last join die down, so that it stays out of the measured interval.
  platform::SleepMs(2000);
  const long long before = CpuTicks(host);
  const uint32_t start = platform::TimeMs();
  platform::SleepMs(uint32_t(seconds) * 1000);
  const long long after = CpuTicks(host);
  const double wall = double(platform::TimeMs() - start) / 1000.0;
  // Ticks become seconds through the system's tick rate: 250 ticks at 100 per second over 10 s of
  // wall time are 25 %. Several busy threads can take it above 100.
  f.cpu = 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / wall;
  // Memory has to be read while the host still runs, since its /proc entry goes away with it.
  f.rssKb = StatusKb(host, "VmRSS:");
  f.peakKb = StatusKb(host, "VmHWM:");
  for (pid_t p : peers) End(p);
  End(host);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts = {15, 47};
  int seconds = 10;
  // Options are read as name and value pairs; an unknown pair is skipped.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds") seconds = std::atoi(argv[i + 1]);
    if (a == "--guests") {
      counts.clear();
      std::stringstream list(argv[i + 1]);
      for (std::string n; std::getline(list, n, ',');) counts.push_back(std::atoi(n.c_str()));
    }
  }
  BuildCrcTable();
  // Two levels up from this executable: a binary in build/bench gives build, where the program,
  // the data maker and tests/ are looked up.
  const std::string build = fs::canonical("/proc/self/exe").parent_path().parent_path().string();
  char tmpl[] = "/tmp/kvz-bench-dedicated-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  if (std::system((build + "/kvz-mkdata --small --out '" + home + "' > /dev/null").c_str()) != 0) {
    std::printf("no data set\n");
    return 3;
  }
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // first host starts.
  std::ofstream(home + "/cfg.txt") << "Welcome K 0\nPly Name Bench\nUser Name Bench\n";
  std::printf("%-10s %6s %7s %8s %10s %10s\n", "host", "guests", "joined", "cpu %", "rss KiB", "peak KiB");
  uint32_t hash = 0;
  for (int guests : counts) {
    for (bool dedicated : {true, false}) {
      const Figures f = Run(build, home, dedicated, guests, seconds);
      std::printf("%-10s %6d %7d %8.1f %10ld %10ld\n", dedicated ? "nogfx" : "windowed", guests, f.joined, f.cpu, f.rssKb,
                  f.peakKb);
      // Each run takes a while; flushing shows its row at once even when the output goes to a
      // pipe.
      std::fflush(stdout);
      const int joined = f.joined;
      // Only the joined counts enter the hash, in run order. Processor and memory figures vary
      // from run to run and would make it useless for comparison.
      hash = Crc32AddBytes(hash, &joined, sizeof joined);
    }
  }
  std::printf("hash: %08x (the guests that joined)\n", unsigned(hash));
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
