// The frame loop while a join waits for a host that never answers its connect (a listening socket on
// loopback whose queue is full and that never accepts): every frame runs the join's update, then
// sleeps to the frame period. Prints the frames, the longest frame's own time (the update alone) and
// the longest time between frames, then how the join ended. Nothing leaves the computer.
//
//   bench/join [--frame-ms 10]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/log.h"
#include "net/client_connect.h"
#include "net/connections.h"
#include "net/join_sequence.h"
#include "platform/clock.h"
#include "ui/message.h"

using namespace kvz;

int main(int argc, char** argv) {
  int frameMs = 10;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--frame-ms") frameMs = std::atoi(argv[i + 1]);
  SetLogFileName("");
  BuildCrcTable();
  InitMessageLines();
  const int listener = platform::OpenTcpSocket();
  platform::NetAddress host{0x7F000001u, 0};
  if (!platform::BindSocket(listener, host) || !platform::ListenSocket(listener, 0) ||
      !platform::LocalAddress(listener, &host)) {
    std::printf("no listening socket\n");
    return 3;
  }
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) fillers.push_back(platform::StartTcpConnect(host));
  platform::SleepMs(50);
  char port[8];
  std::snprintf(port, sizeof port, "%u", unsigned(host.port));
  if (!StartJoinToAddress(nullptr, "127.0.0.1", port, "")) return 4;
  const uint32_t begin = platform::TimeMs();
  uint32_t longestUpdate = 0, longestGap = 0, last = begin;
  int frames = 0;
  while (g_join.state != kJsForm && platform::TimeMs() - begin < 30000) {
    const uint32_t start = platform::TimeMs();
    if (start - last > longestGap) longestGap = start - last;
    last = start;
    UpdateJoin(nullptr);
    const uint32_t spent = platform::TimeMs() - start;
    if (spent > longestUpdate) longestUpdate = spent;
    ++frames;
    if (int(spent) < frameMs) platform::SleepMs(uint32_t(frameMs) - spent);
  }
  std::printf("frames %d over %u ms (frame period %d ms)\n", frames, platform::TimeMs() - begin, frameMs);
  std::printf("longest update %u ms, longest time between frames %u ms\n", longestUpdate, longestGap);
  std::printf("ended: %s\n", g_join.message);
  for (int i = 0; i < 200 && BusyThreadSlots() > 0; ++i) platform::SleepMs(10);
  std::printf("connect threads left %d, connections %d\n", BusyThreadSlots(), ConnectionsInUse());
  for (int s : fillers) platform::CloseSocket(s);
  platform::CloseSocket(listener);
  return 0;
}
