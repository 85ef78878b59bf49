// The program with a virtual wheel plugged in, for trying the controls by hand or from a script: the
// wheel exists only in this process, and its axes and buttons follow the lines written to a named pipe
// (KVZ_VPAD, default "vpad.fifo" in the working folder):
//   axis <n> <value -32768..32767>     button <n> <0|1>     quit
// Every other argument goes to the program as its command line.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/startup.h"
#include "platform/joystick.h"

namespace {

std::atomic<bool> g_stop{false};

void FeedWheel(kvz::platform::VirtualJoystick* wheel, std::string pipe) {
  while (!g_stop) {
    std::FILE* f = std::fopen(pipe.c_str(), "r");  // blocks until a writer opens the pipe
    if (!f) return;
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
      int n = 0, v = 0;
      if (std::sscanf(line, "axis %d %d", &n, &v) == 2) {
        kvz::platform::SetVirtualAxis(wheel, n, int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v));
      } else if (std::sscanf(line, "button %d %d", &n, &v) == 2) {
        kvz::platform::SetVirtualButton(wheel, n, v != 0);
      } else if (std::strncmp(line, "quit", 4) == 0) {
        g_stop = true;
      }
    }
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  kvz::platform::VirtualJoystick* wheel =
      kvz::platform::AttachVirtualJoystick(kvz::platform::JoystickType::Wheel, 3, 16, 0, &why);
  if (!wheel) {
    std::fprintf(stderr, "kvz-vpad: no virtual wheel: %s\n", why.c_str());
    return 1;
  }
  // Pedals at rest: their axes are inverted, released at the top of their range.
  kvz::platform::SetVirtualAxis(wheel, 1, 32767);
  kvz::platform::SetVirtualAxis(wheel, 2, 32767);
  const char* env = std::getenv("KVZ_VPAD");
  const std::string pipe = env && *env ? env : "vpad.fifo";
  mkfifo(pipe.c_str(), 0600);
  std::thread(FeedWheel, wheel, pipe).detach();
  const int rc = kvz::RunProgram(argc, argv);
  g_stop = true;
  std::_Exit(rc);
}
