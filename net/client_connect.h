#pragma once
// The client-connect thread: one per join attempt (and per host-list probe), it opens the TCP
// connection to a host without ever holding the frame loop, places it in the connection table and
// sends the first join packet. The main thread follows it through its thread slot.
#include <cstdint>
#include <functional>

#include "platform/socket.h"

namespace kvz {

struct Screen;

// Errors of a thread slot.
enum ClientConnectError : uint8_t {
  kConnectNoError = 0,
  kConnectFailed = 1,
  kConnectSelectFailed = 2,
  kConnectHandshakeFailed = 3,
  kConnectSocketFailed = 5,
};

// How long the join waits for a connection; the thread itself gives up a little later, so that the
// join's own "Connect timed out" is what the user sees.
constexpr uint32_t kJoinConnectLimitMs = 8000;
constexpr uint32_t kConnectThreadLimitMs = kJoinConnectLimitMs + 1000;

// The first slot that is free, cleared, or -1.
int AllocThreadSlot();
// Starts the thread of a slot: the host's dotted address and port text, the connection number the
// record gets, and whether (and which) first join packet goes out. 1 when the thread runs.
int StartClientConnect(int slot, const char* ipText, const char* portText, int connectionNumber, int sendHandshake,
                       int handshakeType);
// Gives a running slot up under the network lock; false when its connection is in the table already.
bool CancelThreadSlot(int slot);
// Shows the text of a slot's error over the screen (or as an error line without one).
void ReportClientConnectError(Screen* screen, int slot);
const char* ClientConnectErrorText(int error);
// Gives every running slot up and waits for the threads to end (they look every few milliseconds).
void ReleaseConnectThreads();
int BusyThreadSlots();

// Waits for a connection started on socket s: 1 connected, -1 failed or past the limit, 0 when stop()
// said so first. Looks at stop() every 10 ms.
int FinishConnect(int s, uint32_t limitMs, const std::function<bool()>& stop);

}  // namespace kvz
