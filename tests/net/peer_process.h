#pragma once
// A program of the network tests started as a separate process, its stdout and stderr in one file
// that the test reads while it runs; every wait is bounded.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kvz::test {

// The whole text of a file ("" when there is none).
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline uint64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec / 1000000);
}

namespace peer_detail {
// Whether a socket of the type can bind the loopback port now.
inline bool CanBind(int type, int port) {
  const int s = socket(AF_INET, type, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}
}  // namespace peer_detail

// A port nobody uses now, for TCP and UDP. Taken below the kernel's ephemeral range (32768 up): a port the
// kernel hands out may go to another test's outgoing socket before the program started with it binds it.
// Each process starts at its own place in the range, so tests run side by side seldom pick the same one.
inline int FreePort() {
  constexpr int kFirst = 20000, kCount = 12000;
  static int next = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int((uint32_t(getpid()) * 2654435761u + uint32_t(t.tv_nsec)) % uint32_t(kCount));
  }();
  for (int tries = 0; tries < kCount; ++tries) {
    const int port = kFirst + next;
    next = (next + 1) % kCount;
    if (peer_detail::CanBind(SOCK_STREAM, port) && peer_detail::CanBind(SOCK_DGRAM, port)) return port;
  }
  return 0;
}

// Waits (bounded) for a child to end: its exit code, or -1 when a signal ended it or it was still
// running at the deadline and had to be killed.
inline int WaitForExit(pid_t pid, uint64_t deadline) {
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (NowMs() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    usleep(20000);
  }
}

// One process with its stdout and stderr in one file, so that a peer never waits for the test
// to read what it prints. The file has no name once the process started: it goes with the last
// descriptor, even when the test is killed.
struct Process {
  pid_t pid = -1;
  int fd = -1;
  std::string text;
  bool ended = false;

  Process(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    char name[] = "/tmp/kvz-peer-XXXXXX";
    fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) return;
    unlink(name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
  }

  void Load() {
    text.clear();
    if (fd < 0) return;
    char buffer[65536];
    off_t at = 0;
    for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n) text.append(buffer, size_t(n));
  }
  // Waits (bounded) until a line starting with the prefix is there; its rest, or "".
  std::string WaitFor(const std::string& prefix, uint64_t deadline) {
    for (;;) {
      Load();
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
      if (NowMs() > deadline) return "";
      usleep(50000);
    }
  }
  // Waits (bounded) until the text holds part; false at the deadline.
  bool WaitForText(const std::string& part, uint64_t deadline) {
    for (;;) {
      Load();
      if (text.find(part) != std::string::npos) return true;
      if (NowMs() > deadline) return false;
      usleep(50000);
    }
  }
  // Waits (bounded) for the process to end; its exit status, -1 when it had to be killed.
  int Finish(uint64_t deadline) {
    const int status = WaitForExit(pid, deadline);
    ended = true;
    Load();
    return status;
  }
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
  }
  int Number(const std::string& prefix) const {
    const std::vector<std::string> l = Lines(prefix);
    return l.empty() ? -1 : std::atoi(l.back().c_str() + prefix.size());
  }
};

}  // namespace kvz::test
