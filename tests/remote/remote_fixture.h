#pragma once
// ZiZuv opened in the test process on a loopback port the system gives, a clock the test moves, and
// the message lines to look at.
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/textutil.h"
#include "core/log.h"
#include "net/chat_guard.h"
#include "net/net_context.h"
#include "net/players.h"
#include "race/race_services.h"
#include "remote/commands.h"
#include "remote/zizuv.h"
#include "tests/remote/zizuv_client.h"
#include "ui/message.h"

namespace kvz::test {

inline uint32_t g_testClock = 100000;

struct RemoteTest : ::testing::Test {
  void SetUp() override {
    SetLogFileName("");
    InitMessageLines();
    ClearMessages();
    g_testClock = 100000;
    g_zizuvClock = [] { return g_testClock; };
    g_chatClock = [] { return g_testClock; };
    g_messageClock = [] { return g_testClock; };
    g_gameAdmin[0] = g_zizuvPass[0] = g_zizuvIp[0] = 0;
    g_netSession = NetSessionState{};
    g_net.hosting = 1;
    ResetSession(1, 0);
  }
  void TearDown() override {
    CloseZiZuv();
    ClearMessages();
    g_zizuv = ZiZuvState{};
    g_zizuvRequests = ZiZuvRequests{};
  }

  // ZiZuv on a free loopback port; its update runs between the client's looks.
  int Open() {
    CopyText(g_zizuv.port, "0", sizeof g_zizuv.port);
    EXPECT_EQ(OpenZiZuv(), 1);
    return ZiZuvBoundPort();
  }
  void Bind(ZiZuvClient& c) { c.pump = [] { UpdateZiZuv(); }; }
  // A TCP guest whose ZZI was answered.
  bool Join(ZiZuvClient& c, int port, const Packet& zzi) {
    Bind(c);
    if (!c.ConnectTcp(port)) return false;
    c.Send(zzi);
    return !c.Await(2, zzi[2]).empty();
  }
  void Updates(int n) {
    for (int i = 0; i < n; ++i) UpdateZiZuv();
  }

  static bool Saw(const std::string& part) {
    for (const MessageLine* lines : {g_messageLines, g_messageHistory})
      for (int i = 0; i < kMessageSlots; ++i)
        if (std::string(lines[i].text).find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace kvz::test
