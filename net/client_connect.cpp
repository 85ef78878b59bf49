/*
 * Makes outgoing connections on background threads, one thread per slot. StartClientConnect sets
 * the slot's state to 1 and starts ClientConnect, which connects without the lock, then takes
 * g_netLock to enter the connection in the table, and returns the state to 0. State 2 asks a
 * running thread to give up; progress 2 reports success and error holds the cause of a failure.
 * AllocThreadSlot finds a free slot to pass to StartClientConnect.
 */
#include "net/client_connect.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "net/connections.h"
#include "net/join_packets.h"
#include "net/net_messages.h"
#include "platform/clock.h"
#include "ui/message_box.h"

namespace kvz {
namespace {

// What a thread needs, handed over by value: the starter never waits for it to be copied.
struct ConnectParams {
  int slot = 0;
  platform::NetAddress host;
  int connectionNumber = 0;
  int sendHandshake = 0;
  int handshakeType = 0;
};

// The threads' handles; a thread that has ended is joined when its slot is started again.
struct ConnectThreads {
  std::thread threads[kConnectThreadSlots];
  // Destroying a std::thread that is still joinable ends the program, so the threads are stopped
  // and joined first.
  ~ConnectThreads() { ReleaseConnectThreads(); }
};
ConnectThreads g_threads;

bool GivenUp(int slot) { return g_net.threadSlots[slot].state.load(std::memory_order_acquire) == 2; }

// The state is stored last: once it reads 0, the slot may be started again.
void Finish(ThreadSlot& s, int socket) {
  platform::CloseSocket(socket);
  s.state.store(0, std::memory_order_release);
}

void ClientConnect(ConnectParams p) {
  ThreadSlot& slot = g_net.threadSlots[p.slot];
  const int s = platform::OpenTcpSocket();
  if (s == platform::kNoSocket) {
    std::lock_guard<std::mutex> lock(g_netLock);
    if (!GivenUp(p.slot)) slot.error.store(kConnectSocketFailed);
    Finish(slot, s);
    return;
  }
  platform::SetNoDelay(s);
  // done is 1 when connected, 0 when given up, and -1 when the connect failed or ran out of time.
  const int done = platform::StartConnect(s, p.host)
                       ? FinishConnect(s, kConnectThreadLimitMs, [&] { return GivenUp(p.slot); })
                       : -1;
  // Given up: the socket is closed and nothing else is touched.
  if (done == 0) {
    Finish(slot, s);
    return;
  }
  std::lock_guard<std::mutex> lock(g_netLock);
  // A cancel or the closing of the session may have come while this thread waited for the lock, so
  // both are tested again. CancelThreadSlot needs the same lock and cannot step in after this
  // point.
  if (done < 0 || GivenUp(p.slot) || !g_net.open) {
    if (done < 0 && !GivenUp(p.slot)) slot.error.store(kConnectFailed);
    Finish(slot, s);
    return;
  }
  const int at = ConnectionsInUse();
  // Pending joiners take up slots of the same table, so a record is used only while connections in
  // use and pending ones leave one free.
  if (at >= kConnectionSlots - g_net.pending) {
    slot.error.store(kConnectFailed);
    Finish(slot, s);
    return;
  }
  slot.progress.store(1);
  Connection& c = g_net.connections[at];
  Joiner(c, s, p.host);
  c.number = uint8_t(p.connectionNumber);
  // The join packets go to the host's link, record 0.
  if (p.sendHandshake && (at != 0 || !SendJoinPacket(p.handshakeType, 0))) {
    // A handshake wanted on a record other than 0 also ends here. The count has not been raised
    // yet, so clearing the record is enough to take the connection back.
    slot.error.store(kConnectHandshakeFailed);
    ResetConnection(c, true);
    ClearConnection(c);
    slot.state.store(0, std::memory_order_release);
    return;
  }
  // The record is complete before the count shows it.
  g_net.inUse.store(at + 1, std::memory_order_release);
  // Progress is stored before the state, so whoever sees the slot free also sees that it
  // succeeded.
  slot.progress.store(2, std::memory_order_release);
  slot.state.store(0, std::memory_order_release);
}

}  // namespace

int FinishConnect(int s, uint32_t limitMs, const std::function<bool()>& stop) {
  const uint32_t begin = platform::TimeMs();
  for (;;) {
    if (stop()) return 0;
    // Short waits let stop be asked again between them. A result of 0 means undecided and goes
    // round until the limit.
    const int r = platform::WaitConnect(s, 10);
    if (r != 0) return r > 0 ? 1 : -1;
    if (platform::TimeMs() - begin >= limitMs) return -1;
  }
}

// Finds a free slot but does not claim it: the state stays 0 until StartClientConnect, so a second
// call before that returns the same slot.
int AllocThreadSlot() {
  for (int i = 0; i < kConnectThreadSlots; ++i) {
    ThreadSlot& s = g_net.threadSlots[i];
    if (s.state.load(std::memory_order_acquire) != 0) continue;
    s.progress.store(0);
    s.error.store(0);
    return i;
  }
  return -1;
}

int StartClientConnect(int slot, const char* ipText, const char* portText, int connectionNumber, int sendHandshake,
                       int handshakeType) {
  if (slot < 0 || slot >= kConnectThreadSlots) return 0;
  ConnectParams p;
  p.slot = slot;
  // Text without a number gives 0, which the range check below refuses.
  const int port = std::atoi(portText);
  if (!platform::ParseIpv4(ipText, &p.host.ip) || port < 1 || port > 65535) return 0;
  p.host.port = uint16_t(port);
  p.connectionNumber = connectionNumber;
  p.sendHandshake = sendHandshake;
  p.handshakeType = handshakeType;
  ThreadSlot& s = g_net.threadSlots[slot];
  if (s.state.load(std::memory_order_acquire) != 0) return 0;
  std::thread& t = g_threads.threads[slot];
  // The slot is free, so a thread that had it has returned or is returning.
  if (t.joinable()) t.join();
  s.progress.store(0);
  s.error.store(0);
  // The state must be 1 before the thread exists. Set afterwards, it could overwrite the 0 of a
  // thread that had already finished and leave the slot busy.
  s.state.store(1, std::memory_order_release);
  NetDebugFormat(false, "Thread slot %d", slot);
  try {
    t = std::thread(ClientConnect, p);
  } catch (...) {
    // std::thread throws when the system cannot start one; no thread would ever free the slot, so
    // it is freed here.
    s.state.store(0);
    return 0;
  }
  return 1;
}

bool CancelThreadSlot(int slot) {
  if (slot < 0 || slot >= kConnectThreadSlots) return true;
  std::lock_guard<std::mutex> lock(g_netLock);
  ThreadSlot& s = g_net.threadSlots[slot];
  // The connection is already in the table, so it is too late to cancel and the caller must deal
  // with the connection itself.
  if (s.progress.load() == 2) return false;
  uint8_t running = 1;
  // Only a running slot goes from 1 to 2. A free one stays 0, since it has no thread that would
  // reset it.
  s.state.compare_exchange_strong(running, 2);
  return true;
}

const char* ClientConnectErrorText(int error) {
  switch (error) {
    case kConnectFailed: return "ClientConnect : connect failed";
    case kConnectSelectFailed: return "ClientConnect : WSAEventSelect failed";
    case kConnectHandshakeFailed: return "ClientConnect : failed to send handshake";
    case kConnectSocketFailed: return "ClientConnect : Error opening socket";
    default: return "";
  }
}

void ReportClientConnectError(Screen* screen, int slot) {
  if (slot < 0 || slot >= kConnectThreadSlots) return;
  const char* text = ClientConnectErrorText(g_net.threadSlots[slot].error.load());
  if (text[0]) ShowMessage(screen, text);
}

void ReleaseConnectThreads() {
  // All threads are asked to stop before the first join, so they wind down together instead of one
  // after another.
  for (int i = 0; i < kConnectThreadSlots; ++i) {
    uint8_t running = 1;
    g_net.threadSlots[i].state.compare_exchange_strong(running, 2);
  }
  for (std::thread& t : g_threads.threads)
    if (t.joinable()) t.join();
  // Cleared after the joins, when no connect thread is left to write to a slot.
  for (ThreadSlot& s : g_net.threadSlots) {
    s.state.store(0);
    s.progress.store(0);
    s.error.store(0);
  }
}

int BusyThreadSlots() {
  int busy = 0;
  // A slot that was told to give up counts as busy until its thread has stored 0.
  for (const ThreadSlot& s : g_net.threadSlots) busy += s.state.load(std::memory_order_acquire) != 0;
  return busy;
}

}  // namespace kvz
