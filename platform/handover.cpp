#include "platform/handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvz::platform {
namespace {
// Relative to the program folder, which start-up makes current.
constexpr const char* kSocketPath = "data/kvz.sock";
constexpr uint8_t kMagic[4] = {'K', 'V', 'Z', 'H'};
int g_listener = -1;

sockaddr_un Address() {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, kSocketPath, sizeof a.sun_path - 1);
  return a;
}

int Connect() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un a = Address();
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ReadAll(int fd, void* buf, size_t n, int timeoutMs) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, timeoutMs) <= 0) return false;
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 63 || name[0] == '.' || name.find("..") != std::string::npos) return false;
  for (unsigned char c : name) {
    if (c < 32 || c == '/' || c == '\\') return false;
  }
  return true;
}
}  // namespace

bool FindRunningInstance() {
  int fd = Connect();
  if (fd < 0) return false;
  close(fd);
  return true;
}

int SendHandOver(int kind, const std::string& name) {
  if (name.size() > 255) return 4;
  int fd = Connect();
  if (fd < 0) return 0;
  uint8_t msg[4 + 2 + 255];
  std::memcpy(msg, kMagic, 4);
  msg[4] = uint8_t(kind);
  msg[5] = uint8_t(name.size());
  std::memcpy(msg + 6, name.data(), name.size());
  size_t len = 6 + name.size();
  bool ok = write(fd, msg, len) == ssize_t(len);
  uint8_t answer = 0;
  // The running instance answers within a frame; give it a few seconds.
  if (ok && !ReadAll(fd, &answer, 1, 5000)) answer = 0;
  close(fd);
  return answer;
}

bool StartHandOverListener() {
  if (g_listener >= 0) return true;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un a = Address();
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // A socket file nobody answers on is left from a crashed run.
    if (errno == EADDRINUSE && !FindRunningInstance()) {
      unlink(kSocketPath);
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return false;
      }
    } else {
      close(fd);
      return false;
    }
  }
  chmod(kSocketPath, 0600);
  if (listen(fd, 4) != 0) {
    close(fd);
    unlink(kSocketPath);
    return false;
  }
  g_listener = fd;
  return true;
}

void PollHandOver(HandOverHandler handler) {
  if (g_listener < 0) return;
  for (;;) {
    int c = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    uint8_t answer = 4;
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only processes of the same user may hand files over.
    bool sameUser = getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
    uint8_t head[6];
    if (sameUser && ReadAll(c, head, 6, 500) && std::memcmp(head, kMagic, 4) == 0) {
      std::string name(head[5], '\0');
      if (head[5] == 0 || ReadAll(c, name.data(), name.size(), 500)) {
        answer = (name.empty() && (head[4] == 3 || head[4] == 4)) || PlainName(name)
                     ? uint8_t(handler ? handler(head[4], name) : 0)
                     : 4;
      }
    }
    (void)!send(c, &answer, 1, MSG_NOSIGNAL);
    close(c);
  }
}

void StopHandOverListener() {
  if (g_listener < 0) return;
  close(g_listener);
  g_listener = -1;
  unlink(kSocketPath);
}

}  // namespace kvz::platform
