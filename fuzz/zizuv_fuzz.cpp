// Every packet an outside program can send, by both ways the program reads them: datagrams of any
// length, and a TCP stream that arrives in pieces. The first byte picks the guest's state, the way in
// and the cuts. No socket is open: replies fail to send as on a broken link. After every input the
// guest record holds a whole, terminated name and a buffer count within its bounds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "fuzz/zizuv_harness.h"
#include "remote/commands.h"
#include "remote/zizuv.h"
#include "ui/message.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietZiZuvStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t cut = data[1] | 1;
  data += 2;
  size -= 2;
  g_zizuv = ZiZuvState{};
  g_zizuv.open = 1;
  g_zizuv.udpSocket = g_zizuv.tcpSocket = -1;
  for (ZiZuvGuest& g : g_zizuvGuests) g = ZiZuvGuest{};
  ZiZuvGuest& g = g_zizuvGuests[mode & 7];
  static const int32_t kStates[4] = {kGuestFree, kGuestUdp, kGuestTcpWaiting, kGuestTcp};
  g.state = kStates[(mode >> 3) & 3];
  g.peer = {0x7F000001u, 4000};
  std::strcpy(g.name, "fuzz");
  const bool stream = mode & 0x20;
  if (stream) {
    g.state = (mode & 0x40) ? kGuestTcp : kGuestTcpWaiting;
    // The stream arrives in receives of cut bytes at most, as the buffer's room allows.
    for (size_t at = 0; at < size && g.state != kGuestFree;) {
      const size_t room = size_t(kZiZuvBufferBytes - g.received);
      const size_t n = std::min({size - at, size_t(cut), room});
      if (n == 0) break;
      std::memcpy(g.buffer + g.received, data + at, n);
      g.received += int(n);
      at += n;
      if (ConsumeZiZuvStream(mode & 7) < 0) break;
      if (g.received < 0 || g.received > kZiZuvBufferBytes) __builtin_trap();
    }
  } else {
    const platform::NetAddress from = (mode & 0x80) ? platform::NetAddress{0x0A000001u, 4000} : g.peer;
    for (size_t at = 0; at < size;) {
      const size_t n = std::min<size_t>(size - at, cut);
      HandleZiZuvPacket(mode & 7, int(n), data + at, &from);
      at += n;
    }
  }
  for (const ZiZuvGuest& x : g_zizuvGuests)
    if (!std::memchr(x.name, 0, sizeof x.name)) __builtin_trap();
  if (IsZiZuvOpen()) CloseZiZuv();
  g_zizuv = ZiZuvState{};
  return 0;
}
