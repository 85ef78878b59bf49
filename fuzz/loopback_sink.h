#pragma once
// A UDP socket on loopback that swallows whatever is sent to it: the network fuzzers give their fake
// peers sockets connected to it, so that the program's replies go out and its handling goes on.
#include <cstdint>

#include "platform/socket.h"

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

}  // namespace kvz::fuzz
