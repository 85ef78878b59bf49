#include "platform/spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace kvz::platform {

namespace {

int g_instanceLock = -1;

int OpenLock(const std::string& name) { return ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

bool Flock(int fd, int how) {
  while (flock(fd, how) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

bool StartProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

bool HoldInstanceLock(const std::string& lockFile) {
  if (g_instanceLock >= 0) return true;
  const int fd = OpenLock(lockFile);
  if (fd < 0) return false;
  if (!Flock(fd, LOCK_SH | LOCK_NB)) {
    ::close(fd);
    return false;
  }
  g_instanceLock = fd;
  return true;
}

void ReleaseInstanceLock() {
  if (g_instanceLock >= 0) ::close(g_instanceLock);
  g_instanceLock = -1;
}

bool OtherInstanceHolds(const std::string& lockFile) {
  // A second description of the file: our own shared hold does not count, any other does.
  const int fd = OpenLock(lockFile);
  if (fd < 0) return false;
  bool other = false;
  if (g_instanceLock >= 0) {
    // Ours is shared: an exclusive one is refused by any other shared holder only once ours is gone.
    ::close(g_instanceLock);
    g_instanceLock = -1;
    other = !Flock(fd, LOCK_EX | LOCK_NB);
    if (!other) flock(fd, LOCK_UN);
    HoldInstanceLock(lockFile);
  } else {
    other = !Flock(fd, LOCK_EX | LOCK_NB);
  }
  ::close(fd);
  return other;
}

bool WaitForSoleLock(const std::string& lockFile, int timeoutMs) {
  const int fd = OpenLock(lockFile);
  if (fd < 0) return false;
  for (int waited = 0;; waited += 50) {
    if (Flock(fd, LOCK_EX | LOCK_NB)) {
      ReleaseInstanceLock();
      g_instanceLock = fd;  // kept until ReleaseInstanceLock or the end of the process
      return true;
    }
    if (waited >= timeoutMs) break;
    const timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  ::close(fd);
  return false;
}

}  // namespace kvz::platform
