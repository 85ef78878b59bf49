#include "platform/handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/clock.h"

namespace kvz::platform {
namespace {
// Relative to the program folder, which start-up makes current.
constexpr const char* kSocketPath = "data/kvz.sock";
constexpr uint8_t kMagic[4] = {'K', 'V', 'Z', 'H'};
constexpr size_t kMaxMessage = 6 + 255;
int g_listener = -1;

// Senders whose message is not all there yet. A sender waits 5 s for its answer; one that has not
// sent its message by then is dropped, and so is the oldest when the table is full.
constexpr size_t kMaxWaiting = 8;
constexpr uint32_t kIdleDropMs = 5000;
struct Waiting {
  int fd = -1;
  uint32_t since = 0;
  std::vector<uint8_t> got;
};
std::vector<Waiting> g_waiting;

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

void Answer(int fd, uint8_t answer) {
  (void)!send(fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}

// Takes what has arrived without waiting; false once the sender has closed or the socket failed.
bool ReadArrived(Waiting& w) {
  uint8_t buf[kMaxMessage];
  while (w.got.size() < kMaxMessage) {
    ssize_t r = read(w.fd, buf, kMaxMessage - w.got.size());
    if (r > 0) {
      w.got.insert(w.got.end(), buf, buf + r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

void AcceptNewSenders() {
  for (;;) {
    int c = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only processes of the same user may hand files over.
    if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      Answer(c, 4);
      continue;
    }
    if (g_waiting.size() >= kMaxWaiting) {
      close(g_waiting.front().fd);
      g_waiting.erase(g_waiting.begin());
    }
    g_waiting.push_back(Waiting{c, TimeMs(), {}});
  }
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
  uint8_t msg[kMaxMessage];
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

int ParseHandOverMessage(const uint8_t* data, size_t size, int* kind, std::string* name) {
  if (size == 0) return 0;
  if (std::memcmp(data, kMagic, std::min(size, sizeof kMagic)) != 0) return -1;
  if (size > 4 && (data[4] < 1 || data[4] > 4)) return -1;
  if (size < 6 || size < 6 + size_t(data[5])) return 0;
  *kind = data[4];
  name->assign(reinterpret_cast<const char*>(data + 6), data[5]);
  return 1;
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
  if (listen(fd, 16) != 0) {
    close(fd);
    unlink(kSocketPath);
    return false;
  }
  g_listener = fd;
  return true;
}

void PollHandOver(HandOverHandler handler) {
  if (g_listener < 0) return;
  AcceptNewSenders();
  const uint32_t now = TimeMs();
  for (size_t i = 0; i < g_waiting.size();) {
    Waiting& w = g_waiting[i];
    const bool open = ReadArrived(w);
    int kind = 0;
    std::string name;
    const int parsed = ParseHandOverMessage(w.got.data(), w.got.size(), &kind, &name);
    if (parsed > 0) {
      Answer(w.fd, uint8_t(handler ? handler(kind, name) : 0));
    } else if (parsed < 0) {
      Answer(w.fd, 4);
    } else if (open && now - w.since <= kIdleDropMs) {
      ++i;
      continue;
    } else {
      close(w.fd);
    }
    g_waiting.erase(g_waiting.begin() + std::ptrdiff_t(i));
  }
}

void StopHandOverListener() {
  for (const Waiting& w : g_waiting) close(w.fd);
  g_waiting.clear();
  if (g_listener < 0) return;
  close(g_listener);
  g_listener = -1;
  unlink(kSocketPath);
}

}  // namespace kvz::platform
