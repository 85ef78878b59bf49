// Message lines: expiry into the history, the 21st line, player lines, suppression, recall, threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/log.h"
#include "render/colour.h"
#include "ui/message.h"

namespace kvz {
namespace {

// Milliseconds, moved by hand so that ages are exact and no test has to wait.
uint32_t g_now = 0;
uint32_t FakeClock() { return g_now; }
// Player 0's name carries a colour code, a ^9 and a lone caret at its end, to show how names are
// tidied before they go into a line.
const char* PlayerName(int i) { return i == 0 ? "^1Ann^9e^" : "Bob"; }

class MessageLines : public ::testing::Test {
 protected:
  void SetUp() override {
    InitNamedColours();
    InitMessageLines();
    savedClock_ = g_messageClock;
    g_messageClock = FakeClock;
    g_now = 100000;
    // Lines and history are global, so both are emptied here; otherwise entries of an earlier test
    // would shift the slots and counts checked below.
    for (auto& l : g_messageLines) l = MessageLine{};
    for (auto& l : g_messageHistory) l = MessageLine{};
    g_messageCount = 0;
    g_messageSuppression = 0;
    g_messagePlayerCount = 2;
    g_messagePlayerName = PlayerName;
  }
  void TearDown() override {
    g_messagePlayerCount = 0;
    g_messageClock = savedClock_;
    SetMessageSink(nullptr);
  }
  uint32_t (*savedClock_)() = nullptr;
  // Live lines fill the slots from 0 upwards, oldest first, so the last slot with text is the
  // newest. Returns null when there are no lines.
  const MessageLine* Newest() {
    for (int i = kMessageSlots - 1; i >= 0; --i)
      if (g_messageLines[i].text[0]) return &g_messageLines[i];
    return nullptr;
  }
};

TEST_F(MessageLines, ExpireAfterSixSecondsIntoTheHistory) {
  AddColourMessage("first", &MessageColours[kColInfo]);
  g_now += 500;
  AddColourMessage("second", &MessageColours[kColInfo]);
  // A line lives while its age is at most 6000 ms. "first" was added at 100000 and stays at
  // 106000; one millisecond later it goes and "second", aged 5501, moves down to slot 0. The
  // history fills from the other end, its newest entry in the last slot.
  g_now += 5500;  // "first" is exactly 6000 ms old
  ExpireMessages();
  EXPECT_STREQ(g_messageLines[0].text, "first");
  g_now += 1;
  ExpireMessages();
  EXPECT_STREQ(g_messageLines[0].text, "second");
  EXPECT_EQ(g_messageCount, 1);
  EXPECT_STREQ(g_messageHistory[kMessageSlots - 1].text, "first");
  // The clock wraps like the platform timer: ages are unsigned differences.
  g_now = 0xFFFFFFF0u;
  AddColourMessage("late", &MessageColours[kColInfo]);
  // From 0xFFFFFFF0 to 100 is 16 + 100 = 116 ms as an unsigned difference, so "late" is still
  // young. Comparing the raw times would get this wrong.
  g_now = 100;
  ExpireMessages();
  EXPECT_STREQ(Newest()->text, "late");
}

TEST_F(MessageLines, TheTwentyFirstLinePushesTheOldestToTheHistory) {
  // The clock stands still here, so "0" leaves because the 20 slots are full and not because of
  // its age.
  for (int i = 0; i < 21; ++i) AddColourMessage(std::to_string(i).c_str(), nullptr);
  EXPECT_STREQ(g_messageLines[0].text, "1");
  EXPECT_STREQ(g_messageLines[kMessageSlots - 1].text, "20");
  EXPECT_STREQ(g_messageHistory[kMessageSlots - 1].text, "0");
  EXPECT_EQ(g_messageCount, 20);
  std::string longText(300, 'x');
  AddColourMessage(longText.c_str(), nullptr);
  // A line holds 127 characters and its terminator; longer text is cut.
  EXPECT_EQ(std::strlen(Newest()->text), 127u);
}

TEST_F(MessageLines, PlayerLinesPrefixMeAndSlashes) {
  // The text starts after four header bytes.
  uint8_t packet[8] = {0, 0, 0, 0, 'h', 'e', 'y', '!'};  // no terminator: bounded by the packet
  AddChatMessage(packet, sizeof packet, 0);
  const MessageLine* l = Newest();
  ASSERT_TRUE(l);
  // The ^9 in the name became ^7 and the caret at its end was dropped, since it would otherwise
  // join with the next character into an escape.
  EXPECT_STREQ(l->text, "^7^1Ann^7e ^7: ^8hey!");
  EXPECT_EQ(l->colour, &MessageColours[kColGreen]);
  // The prefix is 17 characters long here, colour codes included. Recall skips that many to give
  // back the bare chat text.
  EXPECT_EQ(l->prefixLength, std::strlen("^7^1Ann^7e ^7: ^8"));
  // The command is matched in either case. The line has no colon, turns yellow whatever colour was
  // passed, and has prefix length 0, so recall returns it with the name.
  AddMessageLine("/ME waves", &MessageColours[kColGreen], 1);
  EXPECT_STREQ(Newest()->text, "Bob ^8waves");
  EXPECT_EQ(Newest()->colour, &MessageColours[kColYellow]);
  EXPECT_EQ(Newest()->prefixLength, 0);
  int before = g_messageCount;
  // Other slash commands, a "/me" without text and a player index not below the count of 2 add no
  // line.
  AddMessageLine("/kick Bob", &MessageColours[kColGreen], 1);
  AddMessageLine("/me", &MessageColours[kColGreen], 1);
  AddMessageLine("hello", &MessageColours[kColGreen], 2);  // no such player
  EXPECT_EQ(g_messageCount, before);
  // Recall gives the chat text without the name.
  char buf[128];
  int cp = -1;
  // -1 starts at the newest line. The returned number is passed back in to step on from there.
  int seq = RecallPreviousMessage(buf, -1, sizeof buf, &cp);
  EXPECT_STREQ(buf, "Bob ^8waves");
  RecallPreviousMessage(buf, seq, sizeof buf, &cp);
  EXPECT_STREQ(buf, "hey!");
}

TEST_F(MessageLines, SuppressionHiddenEchoesAndRecall) {
  // Level 1 drops player chat but lets system lines through; level 2 drops those too.
  g_messageSuppression = 1;
  AddMessageLine("chat", nullptr, 0);
  AddColourMessage("system", nullptr);
  EXPECT_EQ(g_messageCount, 1);
  g_messageSuppression = 2;
  AddColourMessage("nothing", nullptr);
  EXPECT_EQ(g_messageCount, 1);
  g_messageSuppression = 0;
  // The echo is stored with the hidden flag, yet recall still finds it.
  AddCommandEcho("/typed command", nullptr);
  EXPECT_TRUE(Newest()->flags & kMessageHidden);
  char buf[128];
  int cp;
  int seq = RecallPreviousMessage(buf, -1, sizeof buf, &cp);
  EXPECT_STREQ(buf, "/typed command");
  int older = RecallPreviousMessage(buf, seq, sizeof buf, &cp);
  EXPECT_STREQ(buf, "system");
  EXPECT_EQ(RecallPreviousMessage(buf, older, sizeof buf, &cp), older);  // the oldest stays
  EXPECT_EQ(RecallNextMessage(buf, older, sizeof buf, &cp), seq);
  EXPECT_STREQ(buf, "/typed command");
  // Stepping forward past the newest line empties the buffer and returns -1, the value that starts
  // a new recall.
  EXPECT_EQ(RecallNextMessage(buf, seq, sizeof buf, &cp), -1);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(MessageLines, WorkerThreadsQueueAndTheLogSinkArrives) {
  std::thread t([] { AddColourMessage("from a worker", &MessageColours[kColInfo]); });
  t.join();
  // A line added on another thread only waits in the queue; it enters the shared slots when
  // DrainMessageQueue runs.
  EXPECT_EQ(g_messageCount, 0);
  DrainMessageQueue();
  ASSERT_EQ(g_messageCount, 1);
  EXPECT_STREQ(g_messageLines[0].text, "from a worker");
  AddMessage("through the sink", 1);
  EXPECT_STREQ(Newest()->text, "through the sink");
  EXPECT_EQ(Newest()->colour, &MessageColours[kColRed]);
  AddMessage("default colour");
  EXPECT_EQ(Newest()->colour, &MessageColours[kColInfo]);
}

// Message lines reach the log only while a log was named; the default "deb.log" keeps the
// start-up steps and failures only.
TEST_F(MessageLines, LinesAreLoggedOnlyIntoANamedLog) {
  // The process id keeps test runs at the same time out of each other's folder. The log names are
  // relative, so the current folder is changed too.
  const std::string dir = ::testing::TempDir() + "/kvzmsglog_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  auto read = [](const char* name) {
    std::ifstream f(name);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  AddColourMessage("chat into the default log", &MessageColours[kColInfo]);
  SetLogFileName("named.log");
  AddColourMessage("chat into the named log", &MessageColours[kColInfo]);
  std::thread t([] { AddColourMessage("from a worker", &MessageColours[kColInfo]); });
  t.join();
  DrainMessageQueue();
  SetLogFileName("");
  WriteLog("a start-up step");
  const std::string defaultLog = read("deb.log"), named = read("named.log");
  // The logs are already in memory, so the folder is left and removed before the checks, and a
  // failed check leaves nothing behind.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(defaultLog.find("chat"), std::string::npos) << defaultLog;
  EXPECT_NE(defaultLog.find("a start-up step"), std::string::npos);
  EXPECT_NE(named.find("chat into the named log"), std::string::npos) << named;
  EXPECT_NE(named.find("from a worker"), std::string::npos) << named;
  // First and last match being the same means one entry, although the line passes through both the
  // queue and the drain.
  EXPECT_EQ(named.find("from a worker"), named.rfind("from a worker")) << "logged twice";
}

}  // namespace
}  // namespace kvz
