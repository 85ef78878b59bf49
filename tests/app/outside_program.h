#pragma once
// The outside program of one computer of an online test, over ZiZuv: it types, presses keys and
// answers the program's keep-alive while it waits for what it is told.
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/net/peer_process.h"
#include "tests/remote/zizuv_client.h"

namespace kvz::test {

struct OutsideProgram {
  static constexpr int kVersion = 2, kChar = 6, kTiny = 3;
  ZiZuvClient client;
  // Sees every packet that arrives, for a test that keeps some while it waits for others.
  std::function<void(const Packet&)> seen;

  bool Open(int port, const std::string& name) {
    client.pump = [] { usleep(5000); };
    for (int i = 0; i < 300 && !client.ConnectTcp(port); ++i) {
      client.Close();
      usleep(100000);
    }
    client.Send(Zzi(1, name));
    return !Await(kVersion, 1, NowMs() + 10000).empty();
  }
  // The first packet of the type (and request id, unless -1) before the deadline; empty without one.
  Packet Await(int type, int reqId, uint64_t deadline) {
    while (NowMs() < deadline) {
      Packet p = client.Next(0);
      if (p.empty()) {
        usleep(5000);
        continue;
      }
      if (p[1] == kTiny && p[3] == 0) client.Send(Tiny(0, 0));
      if (seen) seen(p);
      if (p[1] == type && (reqId < 0 || p[2] == reqId)) return p;
    }
    return {};
  }
  void Service() { Await(-1, -1, NowMs() + 5); }
  void Key(char c, bool shift) {
    Packet p = Sized(8, kChar, 0);
    p[4] = uint8_t(c);
    p[5] = shift ? 1 : 0;
    client.Send(p);
  }
  void Type(const std::string& line) { client.Send(TypedLine(line)); }
};

}  // namespace kvz::test
