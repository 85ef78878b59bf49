// Test hook, off unless the environment names it: KVZ_TEST_RECEIVE_DELAY_MS=N holds every packet this
// computer receives from its session connections for N ms before handling it, as a slow network would
// (the order is kept). The lag tests give it to a host to watch the simulation delay follow.
#include <cstdlib>
#include <deque>
#include <vector>

#include "core/frame.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/receive_delay.h"

namespace kvz {
namespace {

struct Held {
  uint32_t due;
  int number;
  std::vector<uint8_t> bytes;
};
std::deque<Held> g_delayed;

uint32_t DelayMs() {
  static const uint32_t ms = [] {
    const char* v = std::getenv("KVZ_TEST_RECEIVE_DELAY_MS");
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return uint32_t(n > 0 && n <= 10000 ? n : 0);
  }();
  return ms;
}

void Hold(int number, int length, const uint8_t* bytes) {
  g_delayed.push_back(Held{g_timeNow + DelayMs(), number, std::vector<uint8_t>(bytes, bytes + length)});
}

}  // namespace

NetPacketCallback SessionReceiver() { return DelayMs() ? Hold : ReceiveGameData; }

void ReleaseHeldPackets() {
  while (!g_delayed.empty() && int32_t(g_timeNow - g_delayed.front().due) >= 0) {
    const Held h = std::move(g_delayed.front());
    g_delayed.pop_front();
    ReceiveGameData(h.number, int(h.bytes.size()), h.bytes.data());
  }
}

}  // namespace kvz
