#pragma once
// What the joining fuzzers share: a quiet start with the checksum tables and the car data built, a ban
// file of their own, and a UDP socket on loopback that swallows whatever is sent to it. Fake peers get
// sockets connected to it, so that the program's replies go out and its handling goes on.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/crc32.h"
#include "core/log.h"
#include "devices/response_tables.h"
#include "net/bans.h"
#include "net/connections.h"
#include "net/master_link.h"
#include "platform/socket.h"
#include "ui/message.h"

namespace kvz::fuzz {

struct LoopbackSink {
  int socket = platform::kNoSocket;
  platform::NetAddress address{0x7F000001u, 0};
  void Open() {
    socket = platform::OpenUdpSocket();
    platform::BindSocket(socket, address);
    platform::LocalAddress(socket, &address);
  }
  // A new socket whose sends come here.
  int Connected() const {
    const int s = platform::OpenUdpSocket();
    platform::ConnectUdp(s, address);
    return s;
  }
  void Drain() const {
    uint8_t buffer[512];
    for (int i = 0; i < 1024 && platform::ReceiveDatagram(socket, buffer, sizeof buffer, nullptr) >= 0; ++i) {
    }
  }
};

// The sink of the harness the process runs.
inline LoopbackSink g_sink;

// Feeds the master link chunk by chunk ([length][that many bytes] after `at`), splitting its packets to
// the callback; after each chunk the buffer's count is checked and then check().
template <typename Check>
void FeedMasterLink(Connection& link, const uint8_t* data, size_t size, size_t at, NetPacketCallback callback,
                    Check check) {
  link.received = 0;
  while (at < size) {
    const size_t length = data[at];
    if (at + 1 + length > size) break;
    const int room = kReceiveBytes - link.received;
    const int n = int(length) < room ? int(length) : room;
    std::memcpy(link.buffer + link.received, data + at + 1, size_t(n));
    link.received += n;
    SplitMasterPackets(callback);
    at += 1 + length;
    if (link.received < 0 || link.received > kReceiveBytes) __builtin_trap();
    check();
  }
  link.received = 0;
}

inline void InitNetFuzzer(LoopbackSink& sink) {
  SetLogFileName("");
  SetMessageSink([](const char*, int) {});
  // Message lines (the network's debug lines among them) are formatted but neither kept nor printed.
  g_messageSuppression = 2;
  BuildCrcTable();
  BuildResponseTables();
  g_banFileName = "/tmp/kvz_fuzz_bans_" + std::to_string(::getpid()) + ".ban";
  // The ban file and its lock go with the harness.
  static const std::string banFile = g_banFileName;
  std::atexit([] {
    std::remove(banFile.c_str());
    std::remove((banFile + ".lock").c_str());
  });
  sink.Open();
}

}  // namespace kvz::fuzz
