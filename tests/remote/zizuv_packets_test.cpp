// Incoming ZiZuv packets that change the program or ask for files, and message lines on their way out.
#include <gtest/gtest.h>

#include <cstring>

#include "core/frame.h"
#include "core/services.h"
#include "tests/net/net_fixture.h"
#include "tests/remote/remote_fixture.h"

namespace kvz::test {
namespace {

using ZiZuvPackets = RemoteTest;

// Steps work only while the clock is stopped, and their time is kept until frames take it. Every
// group of packets ends with a ping, whose reply shows that the packets before it have been
// handled.
TEST_F(ZiZuvPackets, AStoppedClockStepsOnlyAsFarAsAPacketAndAFrameAllow) {
  const int port = Open();
  ZiZuvClient c;
  ASSERT_TRUE(Join(c, port, Zzi(1, "stepper")));
  // Steps are ignored while the clock runs.
  c.Send(Small(0, ZS_STP, 50));
  // The step above arrives before this stop, so it must leave no time behind for TakeZiZuvStepTime
  // once the clock stands.
  c.Send(Small(0, ZS_TMS, 1));
  c.Send(Tiny(2, 3));
  ASSERT_FALSE(c.Await(3, 2).empty());
  EXPECT_TRUE(ZiZuvClockStop());
  EXPECT_EQ(TakeZiZuvStepTime(), 0);
  // 3 hundredths are 30 ms; an enormous request is cut to one second, given a second a frame.
  c.Send(Small(0, ZS_STP, 3));
  c.Send(Tiny(3, 3));
  ASSERT_FALSE(c.Await(3, 3).empty());
  EXPECT_EQ(TakeZiZuvStepTime(), 30);
  // Each request is cut to 1000 ms, so a hundred of them ask for 100000 ms. The store stops at
  // 60000, which the loop below takes in frames of at most 1000.
  for (int i = 0; i < 100; ++i) c.Send(Small(0, ZS_STP, 0xFFFFFFFFu));
  c.Send(Tiny(4, 3));
  ASSERT_FALSE(c.Await(3, 4).empty());
  int frames = 0, total = 0;
  // Each call removes what it returns, so the loop ends when the store is empty. The limit of 1000
  // frames ends it even if the time never ran out.
  for (int ms = TakeZiZuvStepTime(); ms > 0 && frames < 1000; ms = TakeZiZuvStepTime(), ++frames) {
    EXPECT_LE(ms, 1000);
    total += ms;
  }
  EXPECT_EQ(total, 60000) << "at most a minute waits";
  c.Send(Small(0, ZS_TMS, 0));
  c.Send(Tiny(5, 3));
  ASSERT_FALSE(c.Await(3, 5).empty());
  EXPECT_FALSE(ZiZuvClockStop());
}

// A program that stops its motion stream, or leaves while it has one, leaves the dashboard stream that
// the configuration set up running.
TEST_F(ZiZuvPackets, EndingOneTelemetryStreamLeavesTheOther) {
  // The telemetry settings are globals that this test overwrites, so they are copied here and
  // written back at the end.
  const int vorUziMode = g_vorUziMode, vorUziDelay = g_vorUziDelay, zazEdivaMode = g_zazEdivaMode;
  char zazEdivaIp[16], zazEdivaPort[8], vorUziIp[16], vorUziPort[8];
  std::memcpy(zazEdivaIp, g_zazEdivaIp, 16), std::memcpy(zazEdivaPort, g_zazEdivaPort, 8);
  std::memcpy(vorUziIp, g_vorUziIp, 16), std::memcpy(vorUziPort, g_vorUziPort, 8);
  // The dashboard stream of the configuration, opened as a session opens it.
  g_vorUziMode = 0;
  g_zazEdivaMode = 1;
  CopyText(g_zazEdivaIp, "127.0.0.1", sizeof g_zazEdivaIp);
  // Nobody needs to listen on this port, since the test asks only whether the link is open.
  CopyText(g_zazEdivaPort, "9", sizeof g_zazEdivaPort);
  OpenTelemetryLinks(0, 1);
  ASSERT_TRUE(ZazEdivaOpen());
  const int port = Open();
  ZiZuvClient c;
  ASSERT_TRUE(Join(c, port, Zzi(1, "motion seat", 9)));
  // An interval of 0 ends the motion stream. The dashboard link must survive, although
  // OpenTelemetryLinks and CloseTelemetryLinks handle both.
  c.Send(Small(0, ZS_SSP, 0));
  c.Send(Tiny(2, ZT_PING));
  ASSERT_FALSE(c.Await(ZZ_TINY, 2).empty());
  EXPECT_TRUE(Saw("VorUzi : closed"));
  EXPECT_TRUE(ZazEdivaOpen()) << "stopping motion";
  // A stream started by a guest puts the motion mode at 3 for as long as it lasts. Closing ZiZuv
  // has to bring back the 0 that was configured before.
  c.Send(Small(0, ZS_SSP, 5));
  c.Send(Tiny(3, ZT_PING));
  ASSERT_FALSE(c.Await(ZZ_TINY, 3).empty());
  EXPECT_EQ(g_vorUziMode, 3);
  CloseZiZuv();
  EXPECT_EQ(g_vorUziMode, 0);
  EXPECT_TRUE(ZazEdivaOpen()) << "closing ZiZuv";
  // The links are closed before the saved settings return, so no link opened with the test's
  // address outlives it.
  CloseTelemetryLinks();
  g_vorUziMode = vorUziMode, g_vorUziDelay = vorUziDelay, g_zazEdivaMode = zazEdivaMode;
  std::memcpy(g_zazEdivaIp, zazEdivaIp, 16), std::memcpy(g_zazEdivaPort, zazEdivaPort, 8);
  std::memcpy(g_vorUziIp, vorUziIp, 16), std::memcpy(g_vorUziPort, vorUziPort, 8);
}

TEST_F(ZiZuvPackets, ReplayAndScreenshotRequestsNameFilesInTheirOwnFoldersOnly) {
  const int port = Open();
  ZiZuvClient c;
  ASSERT_TRUE(Join(c, port, Zzi(1, "files")));
  // Sends a replay request and returns the result byte of the reply with the same ReqId, or -1 if
  // none came. Result 4 means that no replay is loaded and 5 that the request itself was refused.
  auto replay = [&](int reqId, const std::string& name, int kind, int byte7) {
    Packet p = Sized(80, ZZ_RIP, reqId);
    p[4] = uint8_t(kind);
    p[7] = uint8_t(byte7);
    PutText(p, 16, name);
    c.Send(p);
    const Packet r = c.Await(ZZ_RIP, reqId);
    EXPECT_EQ(r.size(), 80u);
    return r.empty() ? -1 : r[3];
  };
  EXPECT_EQ(replay(2, "", 0, 0), 4) << "no replay loaded";
  EXPECT_EQ(replay(3, "../../cfg", 0, 0), 5);
  EXPECT_EQ(replay(4, "lap", 2, 0), 5) << "kind above 1";
  EXPECT_EQ(replay(5, "lap", 0, 1), 5) << "byte 7 not zero";

  // This helper does not wait for a reply, because an accepted screenshot request is answered only
  // once the picture has been dealt with; a refused one is answered at once with 2.
  auto shot = [&](int reqId, const std::string& name, uint8_t byte4) {
    Packet p = Sized(40, ZZ_SSH, reqId);
    p[4] = byte4;
    PutText(p, 8, name);
    c.Send(p);
  };
  shot(6, "../../deb", 0);
  EXPECT_EQ(c.Await(ZZ_SSH, 6)[3], 2);
  // The name is good here, so the refusal comes from byte 4, which must be zero.
  shot(7, "fine", 1);
  EXPECT_EQ(c.Await(ZZ_SSH, 7)[3], 2);
  EXPECT_EQ(g_screenshotRequested, 0);
  shot(8, "my shot", 0);
  // The accepted request has no answer yet, so a ping shows that it has been handled before the
  // globals are read.
  c.Send(Tiny(9, 3));
  ASSERT_FALSE(c.Await(3, 9).empty());
  EXPECT_EQ(g_screenshotRequested, 1);
  EXPECT_EQ(ZiZuvScreenshotClient(), 0);
  EXPECT_STREQ(ZiZuvScreenshotName(), "my shot");
  // The writer's answer goes to the guest that asked, with its ReqId; then nobody waits.
  ReplyScreenshot(0, "my shot");
  const Packet done = c.Await(ZZ_SSH, 8);
  ASSERT_EQ(done.size(), 40u);
  EXPECT_EQ(done[3], 0);
  EXPECT_EQ(TextAt(done, 8, 32), "my shot");
  EXPECT_EQ(ZiZuvScreenshotClient(), kZiZuvNoGuest);
  g_screenshotRequested = 0;
}

TEST_F(ZiZuvPackets, MessageLinesGoToPrefixedGuestsAndLoseTheirColoursUnlessAsked) {
  const int port = Open();
  ZiZuvClient plain, coloured, prefixed;
  ASSERT_TRUE(Join(plain, port, Zzi(1, "plain")));
  ASSERT_TRUE(Join(coloured, port, Zzi(1, "coloured", 0, kZziKeepColours)));
  ASSERT_TRUE(Join(prefixed, port, Zzi(1, "prefixed", 0, 0, '!')));
  // The last argument is where the typed text starts: "hello" begins at index 12, after the name
  // and three colour codes. Each two-character code removed before it must move that start back by
  // two, or byte 7 would point into the word.
  SendZiZuvMessage("^1Ann ^7: ^8hello", 3, 2, 1, 12);
  const Packet a = plain.Await(ZZ_MSO, 0);
  const Packet b = coloured.Await(ZZ_MSO, 0);
  ASSERT_EQ(a.size(), 136u);
  ASSERT_EQ(b.size(), 136u);
  EXPECT_EQ(a[4], 3);
  EXPECT_EQ(a[5], 2);
  EXPECT_EQ(a[6], 1);
  EXPECT_EQ(TextAt(b, 8, 128), "^1Ann ^7: ^8hello");
  EXPECT_EQ(TextAt(b, 8, 128).substr(b[7]), "hello");
  EXPECT_EQ(TextAt(a, 8, 128).substr(a[7]), "hello") << TextAt(a, 8, 128);
  EXPECT_EQ(TextAt(a, 8, 128).find("^1"), std::string::npos);
  EXPECT_EQ(TextAt(a, 8, 128).find("^7"), std::string::npos);
  // A line for a prefix reaches the guest of that prefix only.
  prefixed.Await(ZZ_MSO, 0, 20);
  // User type 2 marks a line meant for a prefix, and its text starts at index 6, at the '!'. The
  // wait above first takes the earlier line off the prefixed guest's stream, so the next one read
  // is this.
  SendZiZuvMessage("Ann : !status", 3, 2, 2, 6);
  EXPECT_EQ(TextAt(prefixed.Await(ZZ_MSO, 0), 8, 128), "Ann : !status");
  EXPECT_TRUE(plain.Await(ZZ_MSO, 0, 40).empty());
}

// The same command is sent by both packet types. The MSX one must be refused without running and
// the MST one must run, which the echoed texts tell apart.
TEST_F(ZiZuvPackets, CommandsComeByMstOnlyAndTextsMustBeTerminated) {
  const int port = Open();
  ZiZuvClient c;
  ASSERT_TRUE(Join(c, port, Zzi(1, "typist")));
  Packet msx = Sized(100, ZZ_MSX, 0);
  PutText(msx, 4, "/echo by msx");
  c.Send(msx);
  c.Send(TypedLine("/echo by mst"));
  c.Send(Tiny(2, 3));
  ASSERT_FALSE(c.Await(3, 2).empty());
  EXPECT_TRUE(Saw("ZZ_MSX - for commands use ZZ_MST"));
  EXPECT_FALSE(Saw("by msx"));
  EXPECT_TRUE(Saw("by mst"));
  // An empty text has zero as its first byte, which is refused with a message, while the
  // connection goes on answering.
  Packet empty = TypedLine("");
  c.Send(empty);
  c.Send(Tiny(3, 3));
  ASSERT_FALSE(c.Await(3, 3).empty());
  EXPECT_TRUE(Saw("ZZ_MST - first byte must not be zero"));
}

// A text for one computer reaches that computer's connection, whatever its place in the player table.
TEST_F(ZiZuvPackets, ATextToAConnectionReachesThatGuestOnly) {
  const int port = Open();
  ZiZuvClient c;
  ASSERT_TRUE(Join(c, port, Zzi(1, "messenger")));
  g_netSession.multiplayer = 1;
  g_net.hosting = 1;
  SetPlayerCount(3);
  // The ids 30, 31 and 32 differ from the table places 0, 1 and 2, so 31 can find the first guest
  // only through its connection id.
  for (int n = 0; n < 3; ++n) PlayerAt(n).connId = uint8_t(30 + n);
  LinkedGuests guests(2);
  Packet mtc = Sized(72, ZZ_MTC, 0);
  mtc[4] = 31;
  PutText(mtc, 8, "for the first guest");
  c.Send(mtc);
  c.Send(Tiny(2, 3));
  ASSERT_FALSE(c.Await(3, 2).empty());
  // Collects the texts one guest computer was sent. Such a packet has 69 bytes: the channel byte,
  // four bytes that begin with command 43, and the 64 bytes of text that the MTC packet carries
  // from byte 8.
  auto texts = [&](int n) {
    std::vector<std::string> out;
    for (const std::vector<uint8_t>& p : Packets(guests.guest(n).Drain()))
      if (p.size() == 69 && p[0] == kChannelCommand && p[1] == 43)
        out.emplace_back(reinterpret_cast<const char*>(p.data() + 5));
    return out;
  };
  EXPECT_EQ(texts(1), std::vector<std::string>{"for the first guest"});
  EXPECT_TRUE(texts(2).empty());
  ResetNet();
}

}  // namespace
}  // namespace kvz::test
