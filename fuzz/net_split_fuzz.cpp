// A TCP byte stream, cut into receives of varying sizes, through the splitting into NetPackets as the
// connection poll does it: never more than the receive buffer's free room at once. Every packet handed
// on lies inside the bytes received and every byte is handed on once; a zero length byte ends the
// stream; a packet whose first byte is 0xEE resets the connection from the callback, which stops the
// split at once and leaves that packet where it was.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "net/connections.h"

using namespace kvz;

namespace {
Connection* g_link = nullptr;
size_t g_handed = 0;
int g_resetLength = 0;

void CountSplitPacket(int, int length, const uint8_t* bytes) {
  if (length < 1 || bytes != g_link->buffer + 1 || length + 1 > g_link->received) __builtin_trap();
  g_handed += size_t(length) + 1;
  if (bytes[0] == 0xEE) {
    g_resetLength = length;
    ResetConnection(*g_link, true);
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogFileName("");
  SetMessageSink([](const char*, int) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Connection& c = g_net.connections[0];
  ClearConnection(c);
  g_link = &c;
  g_handed = 0;
  g_resetLength = 0;
  uint32_t cut = data[0];
  size_t fed = 0;
  for (size_t at = 1; at < size;) {
    cut = cut * 1103515245u + 12345u;
    // Whole packets are at most 256 bytes: a buffer of 2048 always has room.
    const int room = kReceiveBytes - c.received;
    if (room < kReceiveBytes - 256) __builtin_trap();
    const size_t n = std::min({size_t(1 + (cut >> 16) % 300), size - at, size_t(room)});
    std::memcpy(c.buffer + c.received, data + at, n);
    at += n;
    fed += n;
    if (SplitNetPackets(c.buffer, &c.received, 1, int(n), CountSplitPacket) == 1) {
      if (c.buffer[0] != 0) __builtin_trap();
      break;
    }
    if (g_resetLength) {
      // Stopped at once: the packet that reset the connection is still first.
      if (c.buffer[0] != g_resetLength || g_handed + size_t(c.received) != fed + size_t(g_resetLength) + 1)
        __builtin_trap();
      break;
    }
    if (g_handed + size_t(c.received) != fed) __builtin_trap();
  }
  g_net.splitBuffer = nullptr;
  g_link = nullptr;
  return 0;
}
