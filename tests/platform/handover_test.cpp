#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/handover.h"

using namespace kvz::platform;

namespace {
int g_kind = 0;
std::string g_name;
int Take(int kind, const std::string& name) {
  g_kind = kind;
  g_name = name;
  return 1;
}

struct InDataFolder : ::testing::Test {
  std::string dir, old;
  void SetUp() override {
    char cwd[4096];
    old = getcwd(cwd, sizeof cwd) ? cwd : ".";
    char tmpl[] = "/tmp/kvz-hand-XXXXXX";
    dir = mkdtemp(tmpl);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(system("mkdir -p data"), 0);
  }
  void TearDown() override {
    StopHandOverListener();
    ASSERT_EQ(chdir(old.c_str()), 0);
    std::system(("rm -rf " + dir).c_str());
  }
  int ConnectRaw() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, "data/kvz.sock");
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }
  // The answer byte waiting on a connection, 0 when it was closed without one, -1 when neither.
  static int AnswerOf(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return -1;
    uint8_t answer = 0;
    return read(fd, &answer, 1) == 1 ? answer : 0;
  }
  // The sender blocks for the answer, so the receiving side polls on this thread meanwhile.
  int SendWhilePolling(int kind, const std::string& name) {
    std::atomic<int> answer{-1};
    std::thread sender([&] { answer = SendHandOver(kind, name); });
    for (int i = 0; i < 500 && answer < 0; ++i) {
      PollHandOver(Take);
      usleep(2000);
    }
    sender.join();
    return answer;
  }
};
}  // namespace

TEST_F(InDataFolder, NameReachesTheRunningInstance) {
  EXPECT_FALSE(FindRunningInstance());
  ASSERT_TRUE(StartHandOverListener());
  EXPECT_TRUE(FindRunningInstance());
  EXPECT_EQ(SendWhilePolling(1, "race_01"), 1);
  EXPECT_EQ(g_kind, 1);
  EXPECT_EQ(g_name, "race_01");
}

TEST(HandOverMessage, WholePartialAndRefused) {
  const std::string whole = std::string("KVZH\x02\x07", 6) + "race_01";
  struct Case {
    std::string bytes;
    int result;
  } cases[] = {
      {"", 0},        {"KV", 0},          {"KVZH", 0},          {"KVZH\x01", 0},
      {whole.substr(0, 9), 0},            {whole, 1},           {whole + "extra", 1},
      {"XVZH", -1},   {"KVX", -1},        {std::string("KVZH\x00\x00", 6), -1},
      {"KVZH\x05", -1},                   {std::string("KVZH\x03\x00", 6), 1},
  };
  for (const Case& c : cases) {
    int kind = 0;
    std::string name;
    EXPECT_EQ(ParseHandOverMessage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &kind, &name),
              c.result)
        << c.bytes;
  }
  int kind = 0;
  std::string name;
  ASSERT_EQ(ParseHandOverMessage(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), &kind, &name), 1);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(name, "race_01");
}

// An idle connection (a process that connects and says nothing) must not hold up the frame: the
// poll serves whoever has sent a whole message and keeps the idle one waiting, untouched.
TEST_F(InDataFolder, IdleConnectionsDoNotHoldUpTheFrame) {
  ASSERT_TRUE(StartHandOverListener());
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(ConnectRaw());
  const int sender = ConnectRaw();
  const std::string first = std::string("KVZH\x01\x07", 6) + "race_01";
  ASSERT_EQ(write(sender, first.data(), first.size()), ssize_t(first.size()));
  g_kind = 0;
  PollHandOver(Take);
  EXPECT_EQ(AnswerOf(sender), 1);
  EXPECT_EQ(g_name, "race_01");
  for (int fd : idle) EXPECT_EQ(AnswerOf(fd), -1) << "an idle sender is neither answered nor dropped yet";

  // An idle one that sends its message later, in pieces, is served then.
  const std::string later = std::string("KVZH\x02\x07", 6) + "race_02";
  ASSERT_EQ(write(idle[0], later.data(), 3), 3);
  PollHandOver(Take);
  EXPECT_EQ(AnswerOf(idle[0]), -1);
  ASSERT_EQ(write(idle[0], later.data() + 3, later.size() - 3), ssize_t(later.size() - 3));
  PollHandOver(Take);
  EXPECT_EQ(AnswerOf(idle[0]), 1);
  EXPECT_EQ(g_kind, 2);
  EXPECT_EQ(g_name, "race_02");

  // Garbage is refused at once; a full table of idle senders drops the oldest.
  ASSERT_EQ(write(idle[1], "GET / HTTP/1.0\r\n", 16), 16);
  PollHandOver(Take);
  EXPECT_EQ(AnswerOf(idle[1]), 4);
  std::vector<int> more;
  for (int i = 0; i < 8; ++i) more.push_back(ConnectRaw());
  PollHandOver(Take);
  EXPECT_EQ(AnswerOf(idle[2]), 0) << "the oldest idle sender is closed without an answer";
  for (int fd : more) EXPECT_EQ(AnswerOf(fd), -1);
  for (int fd : idle) close(fd);
  for (int fd : more) close(fd);
  close(sender);
}

TEST_F(InDataFolder, StaleSocketFromACrashIsReplaced) {
  ASSERT_EQ(system("touch data/kvz.sock"), 0);
  EXPECT_FALSE(FindRunningInstance());
  EXPECT_TRUE(StartHandOverListener());
  EXPECT_TRUE(FindRunningInstance());
}
