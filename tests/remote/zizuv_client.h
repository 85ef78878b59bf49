#pragma once
// An outside program of the tests: talks ZiZuv to the program over loopback by TCP or UDP, builds the
// packets it sends byte by byte as the layouts give them, and reads the replies with bounded waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace kvz::test {

using Packet = std::vector<uint8_t>;

inline Packet Sized(int size, int type, int reqId, int fourth = 0) {
  Packet p(size_t(size), 0);
  p[0] = uint8_t(size);
  p[1] = uint8_t(type);
  p[2] = uint8_t(reqId);
  p[3] = uint8_t(fourth);
  return p;
}

inline void PutText(Packet& p, size_t at, const std::string& text) { std::memcpy(p.data() + at, text.data(), text.size()); }

inline Packet Zzi(int reqId, const std::string& name, int udpPort = 0, int flags = 0, char prefix = 0,
                  const std::string& password = "", int intervalMs = 0) {
  Packet p = Sized(44, 1, reqId);
  p[4] = uint8_t(udpPort), p[5] = uint8_t(udpPort >> 8);
  p[6] = uint8_t(flags), p[7] = uint8_t(flags >> 8);
  p[9] = uint8_t(prefix);
  p[10] = uint8_t(intervalMs), p[11] = uint8_t(intervalMs >> 8);
  PutText(p, 12, password);
  PutText(p, 28, name);
  return p;
}

inline Packet Tiny(int reqId, int subtype) { return Sized(4, 3, reqId, subtype); }

inline Packet Small(int reqId, int subtype, uint32_t value) {
  Packet p = Sized(8, 4, reqId, subtype);
  for (int i = 0; i < 4; ++i) p[size_t(4 + i)] = uint8_t(value >> (8 * i));
  return p;
}

// ZZ_MST: a line typed as if here.
inline Packet TypedLine(const std::string& text) {
  Packet p = Sized(68, 13, 0);
  PutText(p, 4, text.substr(0, 63));
  return p;
}

inline uint16_t U16(const Packet& p, size_t at) { return uint16_t(p[at] | p[at + 1] << 8); }
inline int32_t I32(const Packet& p, size_t at) {
  return int32_t(uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24);
}
inline std::string TextAt(const Packet& p, size_t at, size_t size) {
  std::string s(reinterpret_cast<const char*>(p.data() + at), size);
  return s.substr(0, s.find('\0'));
}

struct ZiZuvClient {
  int socket = platform::kNoSocket;
  bool udp = false;
  platform::NetAddress server;
  Packet stream;
  // Called between looks for the answer (the in-process tests run the program's update there).
  std::function<void()> pump = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
  // Answers the program's keep-alive as it comes, as a program that stays connected for long must.
  bool answerKeepAlive = false;

  ZiZuvClient() = default;
  ZiZuvClient(const ZiZuvClient&) = delete;
  ZiZuvClient& operator=(const ZiZuvClient&) = delete;
  ~ZiZuvClient() { Close(); }

  void Close() {
    platform::CloseSocket(socket);
    socket = platform::kNoSocket;
  }

  bool ConnectTcp(int port) {
    server = {0x7F000001u, uint16_t(port)};
    socket = platform::StartTcpConnect(server);
    for (int i = 0; i < 400 && socket >= 0; ++i) {
      const int r = platform::ConnectFinished(socket);
      // Small packets go out at once, as an outside program that waits for answers sends them.
      if (r == 1) return platform::SetNoDelay(socket);
      if (r < 0) break;
      pump();
    }
    return false;
  }

  // A UDP socket of its own on loopback; its port is what the ZZI names.
  bool OpenUdp(int port) {
    udp = true;
    server = {0x7F000001u, uint16_t(port)};
    socket = platform::OpenUdpSocket();
    return socket >= 0 && platform::BindSocket(socket, {0x7F000001u, 0});
  }
  int LocalPort() const {
    platform::NetAddress a;
    return platform::LocalAddress(socket, &a) ? a.port : 0;
  }

  void Send(const Packet& p) {
    if (udp) platform::SendDatagramTo(socket, server, p.data(), int(p.size()));
    else platform::SendBytes(socket, p.data(), int(p.size()));
  }

  // The next whole packet, or empty when none came within the looks. closed turns true when the program
  // closed a TCP connection.
  Packet Next(int looks, bool* closed = nullptr) {
    for (int i = 0; i <= looks; ++i) {
      if (udp) {
        uint8_t d[512];
        platform::NetAddress from;
        const int n = platform::ReceiveDatagram(socket, d, sizeof d, &from);
        if (n > 0) return Packet(d, d + n);
      } else {
        uint8_t d[4096];
        const int n = platform::ReceiveBytes(socket, d, sizeof d);
        if (n == 0 && closed) *closed = true;
        if (n > 0) stream.insert(stream.end(), d, d + n);
        if (!stream.empty() && stream[0] > 0 && stream[0] <= stream.size()) {
          Packet p(stream.begin(), stream.begin() + stream[0]);
          stream.erase(stream.begin(), stream.begin() + stream[0]);
          if (answerKeepAlive && p.size() == 4 && p[1] == 3 && p[2] == 0 && p[3] == 0) Send(p);
          return p;
        }
        if (n == 0) return {};
      }
      if (i < looks) pump();
    }
    return {};
  }

  // The first packet of the type (and ReqId, unless -1) that comes within the looks; others are skipped.
  Packet Await(int type, int reqId = -1, int looks = 1000) {
    for (int i = 0; i < looks; ++i) {
      Packet p = Next(0);
      if (p.empty()) {
        pump();
        continue;
      }
      if (p[1] == type && (reqId < 0 || p[2] == reqId)) return p;
    }
    return {};
  }

  // Every packet of the type and ReqId: the first may take all the looks, the rest follow it closely.
  std::vector<Packet> Collect(int type, int reqId, int looks = 1000) {
    std::vector<Packet> all;
    int quiet = 0;
    for (int i = 0; i < looks && quiet < 60; ++i) {
      Packet p = Next(0);
      if (p.empty()) {
        if (!all.empty()) ++quiet;
        pump();
        continue;
      }
      quiet = 0;
      if (p[1] == type && p[2] == reqId) all.push_back(p);
    }
    return all;
  }

  // True when the program closed the TCP connection within the looks.
  bool ClosedByProgram(int looks = 400) {
    for (int i = 0; i < looks; ++i) {
      bool closed = false;
      Next(0, &closed);
      if (closed) return true;
      pump();
    }
    return false;
  }
};

}  // namespace kvz::test
