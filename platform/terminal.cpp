// Standard input polled without waiting and, on a terminal, in character mode; the mode it had comes back at
// exit and on the quit signals' way out through the normal shutdown.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kvz::platform {
namespace {

bool g_open = false;
bool g_modeChanged = false;
termios g_savedMode{};

void RestoreTerminal() {
  if (g_modeChanged) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedMode);
  g_modeChanged = false;
}

}  // namespace

bool OpenTerminalInput() {
  if (g_open) return true;
  if (fcntl(STDIN_FILENO, F_GETFL) < 0) return false;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_savedMode) == 0) {
    termios raw = g_savedMode;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
      g_modeChanged = true;
      static bool registered = false;
      if (!registered) std::atexit(RestoreTerminal);
      registered = true;
    }
  }
  g_open = true;
  return true;
}

void CloseTerminalInput() {
  if (!g_open) return;
  RestoreTerminal();
  g_open = false;
}

bool TerminalIsInteractive() { return isatty(STDOUT_FILENO) != 0; }

int ReadTerminalInput(char* buffer, int size) {
  if (!g_open || size <= 0) return -1;
  // Polled rather than made non-blocking: a terminal's input and output share one file status.
  pollfd in{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&in, 1, 0);
  if (ready == 0) return 0;
  if (ready < 0) return errno == EINTR ? 0 : -1;
  const ssize_t n = read(STDIN_FILENO, buffer, size_t(size));
  if (n > 0) return int(n);
  if (n == 0) return -1;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

void WriteTerminal(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n > 0) done += size_t(n);
    else if (n < 0 && errno == EINTR) continue;
    else break;  // a closed terminal: the host goes on without its screen
  }
}

}  // namespace kvz::platform
