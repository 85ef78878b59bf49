// The chat flood guard on this computer and, per connection, on the host; the command word split.
#include <gtest/gtest.h>

#include "net/chat_guard.h"
#include "tests/remote/remote_fixture.h"

namespace kvz::test {
namespace {

using ChatGuard = RemoteTest;

TEST_F(ChatGuard, ChatLinesAndChatCommandWordsWaitHalfASecondOtherCommandsNever) {
  struct Step {
    uint32_t after;  // ms since the previous line
    const char* line;
    bool allowed;
  };
  const Step steps[] = {
      {1000, "first", true},  {400, "too soon", false}, {101, "now", true},     {10, "/spec", true},
      {10, "/laps 5", true},  {10, "/w hi", false},     {501, "/W hi", true},  {10, "/me waves", false},
      {501, "/me waves", true}, {10, "/find x", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    g_testClock += s.after;
    EXPECT_EQ(CheckChatLine(s.line, false), s.allowed);
  }
  // A line already allowed by its caller passes; a chat command word still waits.
  g_testClock += 10;
  EXPECT_TRUE(CheckChatLine("plain", true));
  EXPECT_FALSE(CheckChatLine("/m hello", true));
  // The clock's wrap keeps the guard working.
  g_testClock = 0xFFFFFF00u;
  EXPECT_TRUE(CheckMessageRate());
  g_testClock += 0x100;  // 256 ms later, across the wrap
  EXPECT_FALSE(CheckMessageRate());
  g_testClock += 0x100;
  EXPECT_TRUE(CheckMessageRate());
}

TEST_F(ChatGuard, CommandsOfAGuestWaitTheHostsNeverAndTheHostGuardsEachGuest) {
  g_testClock += 1000;
  EXPECT_TRUE(CheckCommandRate());
  EXPECT_TRUE(CheckCommandRate()) << "a host or a computer alone";
  g_netSession.multiplayer = 1;
  g_net.hosting = 0;
  EXPECT_TRUE(CheckCommandRate());
  EXPECT_FALSE(CheckCommandRate());
  g_testClock += 501;
  EXPECT_TRUE(CheckCommandRate());
  g_net.hosting = 1;
  // On the host each guest has stamps of its own; a chat line and a command are guarded apart.
  ResetGuestLineGuard(1);
  ResetGuestLineGuard(2);
  EXPECT_TRUE(CheckGuestLine(1, "hi"));
  EXPECT_FALSE(CheckGuestLine(1, "hi again"));
  EXPECT_TRUE(CheckGuestLine(2, "hi"));
  EXPECT_TRUE(CheckGuestLine(1, "/laps 5"));
  EXPECT_FALSE(CheckGuestLine(1, "/laps 6"));
  EXPECT_TRUE(CheckGuestLine(0, "the host's own") && CheckGuestLine(0, "the host's own"));
  g_testClock += 501;
  EXPECT_TRUE(CheckGuestLine(1, "later"));
}

TEST_F(ChatGuard, TheCommandWordEndsAtABlankOrAnEqualsSign) {
  struct Case {
    const char* line;
    int size;
    const char* word;
    const char* rest;
  };
  const Case cases[] = {
      {"/laps=20", 16, "laps", "20"},
      {"/laps   20", 16, "laps", "20"},
      {"/laps= 20", 16, "laps", "20"},
      {"/help", 16, "help", ""},
      {"/", 16, "", ""},
      {"/abcdefghijklmnopq r", 16, "abcdefghijklmno", "q r"},
  };
  for (const Case& c : cases) {
    char word[32];
    const char* rest = SplitCommandWord(c.size, word, c.line);
    EXPECT_STREQ(word, c.word) << c.line;
    EXPECT_STREQ(rest, c.rest) << c.line;
  }
  EXPECT_EQ(ChatCommandIndex("WS"), 4);
  EXPECT_EQ(ChatCommandIndex("spec"), 0);
  EXPECT_EQ(RaceLengthWordIndex("Hours"), 3);
  EXPECT_EQ(RaceLengthWordIndex("lap"), 0);
}

}  // namespace
}  // namespace kvz::test
