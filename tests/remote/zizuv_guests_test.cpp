// ZiZuv's guests: the TCP stream cut anywhere, keep-alive and time-outs, the slots, the ZZI's checks
// and the password, and when the state packet goes out.
#include <gtest/gtest.h>

#include "core/textutil.h"
#include "net/session_callees.h"
#include "race/session.h"
#include "tests/net/net_fixture.h"
#include "tests/remote/remote_fixture.h"

namespace kvz::test {
namespace {

using ZiZuvGuests = RemoteTest;

// One ZZI goes out in two pieces, and the second piece also carries two whole packets. The reader
// therefore has to keep an incomplete packet between updates and then take several packets out of
// one read.
TEST_F(ZiZuvGuests, TheStreamIsCutAnywhereAndPacketsAreHandledInOrder) {
  const int port = Open();
  ZiZuvClient c;
  Bind(c);
  ASSERT_TRUE(c.ConnectTcp(port));
  const Packet zzi = Zzi(1, "stream");
  // Half a ZZI waits for its other half.
  c.Send(Packet(zzi.begin(), zzi.begin() + 20));
  EXPECT_TRUE(c.Next(20).empty());
  // The connection already holds slot 0, but 20 bytes do not make a whole ZZI, so the guest must
  // not be admitted yet.
  EXPECT_EQ(g_zizuvGuests[0].state, kGuestTcpWaiting);
  Packet rest(zzi.begin() + 20, zzi.end());
  // Two pings in the same segment as the ZZI's end: answered in order.
  for (int id : {7, 8}) {
    const Packet ping = Tiny(id, 3);
    rest.insert(rest.end(), ping.begin(), ping.end());
  }
  c.Send(rest);
  EXPECT_EQ(c.Await(2, 1).size(), 20u);
  // No ReqId is given to Await here, so the ReqId bytes checked below show the order in which the
  // two replies came.
  const Packet first = c.Await(3);
  const Packet second = c.Await(3);
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(first[2], 7);
  EXPECT_EQ(second[2], 8);
  EXPECT_EQ(first[3], ZT_REPLY);
}

// The test clock is moved by hand to both sides of each limit. The limits are strict: a guest is
// dropped one millisecond after the limit, not on it.
TEST_F(ZiZuvGuests, KeepAliveEvery30SecondsTimeOutAfter70AndNoZziIn5) {
  const int port = Open();
  ZiZuvClient quiet, silent;
  ASSERT_TRUE(Join(quiet, port, Zzi(1, "quiet")));
  Bind(silent);
  ASSERT_TRUE(silent.ConnectTcp(port));
  // The connection has to be accepted before the clock moves, because the 5 seconds without a ZZI
  // are counted for a guest that holds a slot.
  Updates(3);
  ASSERT_EQ(g_zizuvGuests[1].state, kGuestTcpWaiting);

  g_testClock += 5000;
  Updates(2);
  EXPECT_EQ(g_zizuvGuests[1].state, kGuestTcpWaiting) << "5 s is not yet too long";
  g_testClock += 1;
  Updates(1);
  EXPECT_EQ(g_zizuvGuests[1].state, kGuestFree);
  EXPECT_TRUE(Saw("ZiZuv - TCP : did not receive ZiZuvInit packet"));

  // The clock has already moved 5001 ms, so this step brings the total to exactly 30000 ms since
  // the quiet guest joined.
  g_testClock += 30000 - 5001;
  Updates(1);
  const Packet keepAlive = quiet.Await(3, 0);
  ASSERT_EQ(keepAlive.size(), 4u);
  // A keep-alive is a tiny packet with ReqId 0 and subtype 0, which tells it from a ping's reply
  // with subtype 4.
  EXPECT_EQ(keepAlive[3], 0);
  // The quiet guest has not answered the keep-alive, so 30000 + 40000 makes 70000 ms of silence.
  // Sending a keep-alive must not count as hearing from the guest.
  g_testClock += 40000;
  Updates(1);
  EXPECT_EQ(g_zizuvGuests[0].state, kGuestTcp) << "70 s exactly is not yet a time-out";
  g_testClock += 1;
  Updates(1);
  EXPECT_EQ(g_zizuvGuests[0].state, kGuestFree);
  EXPECT_TRUE(Saw("ZiZuv timeout : quiet"));
}

TEST_F(ZiZuvGuests, ANinthUdpGuestFindsNoSlotAndTheOthersAreStillAnswered) {
  const int port = Open();
  ZiZuvClient guests[9];
  for (int i = 0; i < 9; ++i) {
    Bind(guests[i]);
    ASSERT_TRUE(guests[i].OpenUdp(port));
    // A UDP guest puts its own local port in the ZZI, where most TCP guests in these tests leave
    // 0.
    guests[i].Send(Zzi(1, "udp" + std::to_string(i), guests[i].LocalPort()));
    // Waiting for each version packet fills the eight slots in order, so it is surely the ninth
    // guest that finds none.
    if (i < 8) {
      ASSERT_EQ(guests[i].Await(2, 1).size(), 20u) << i;
    }
  }
  EXPECT_TRUE(guests[8].Await(2, 1, 40).empty());
  EXPECT_TRUE(Saw("ZiZuv - UDP : no slots available"));
  guests[3].Send(Tiny(9, 3));
  EXPECT_EQ(guests[3].Await(3, 9).size(), 4u);
}

// Each case opens ZiZuv anew with its own passwords and sends one ZZI. An accepted guest gets a
// version packet; a refused one gets no answer, leaves a message line and loses its connection.
TEST_F(ZiZuvGuests, TheZziIsCheckedBeforeAGuestIsReady) {
  struct Case {
    const char* what;
    const char* zizuvPass;
    const char* adminPass;
    std::string sentPass;
    bool nameEnds;
    const char* message;  // "" accepted
  };
  const Case cases[] = {
      {"no password set", "", "", "anything", true, ""},
      {"admin password serves", "", "adm", "adm", true, ""},
      {"wrong admin password", "", "adm", "ADM", true, "password does not match"},
      {"ZiZuv password first", "zz", "adm", "zz", true, ""},
      {"admin password is not the ZiZuv one", "zz", "adm", "adm", true, "password does not match"},
      {"name without its zero", "", "", "", false, "guest name must end with zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyText(g_zizuvPass, c.zizuvPass, sizeof g_zizuvPass);
    CopyText(g_gameAdmin, c.adminPass, sizeof g_gameAdmin);
    // Lines of an earlier case would otherwise satisfy Saw, as two cases expect the same message.
    ClearMessages();
    const int port = Open();
    ZiZuvClient guest;
    Bind(guest);
    ASSERT_TRUE(guest.ConnectTcp(port));
    Packet zzi = Zzi(1, "named", 0, 0, 0, c.sentPass);
    // The name field takes bytes 28 to 43. "named" is still followed by zeros, so this case shows
    // that the field's last byte itself must be zero, not just that some zero ends the text.
    if (!c.nameEnds) zzi[43] = 'x';
    guest.Send(zzi);
    const bool answered = !guest.Await(2, 1, 60).empty();
    EXPECT_EQ(answered, !*c.message);
    if (*c.message) {
      EXPECT_TRUE(Saw(c.message));
      EXPECT_TRUE(guest.ClosedByProgram());
    }
    CloseZiZuv();
  }
}

// A ZZI gives its interval in milliseconds and the guest keeps it in hundredths of a second. 30 ms
// would be 3 and is raised to 5; 20000 ms would be 2000 and is cut to 800.
TEST_F(ZiZuvGuests, IntervalsAreClampedAndASecondZziChangesNothing) {
  const int port = Open();
  ZiZuvClient a, b;
  ASSERT_TRUE(Join(a, port, Zzi(1, "fast", 0, 16, '!', "", 30)));
  ASSERT_TRUE(Join(b, port, Zzi(1, "slow", 0, 32, 0, "", 20000)));
  EXPECT_EQ(g_zizuvGuests[0].interval, 5);
  EXPECT_EQ(g_zizuvGuests[1].interval, 800);
  EXPECT_TRUE(IsZiZuvPrefix('!'));
  EXPECT_FALSE(IsZiZuvPrefix('?'));
  // If this second ZZI were taken, the name would be "renamed" and the interval 100. The ping
  // after it serves as a fence: packets are handled in order, so its reply shows that the ZZI has
  // been dealt with.
  a.Send(Zzi(2, "renamed", 0, 0, 0, "", 1000));
  a.Send(Tiny(3, 3));
  EXPECT_EQ(a.Await(3, 3).size(), 4u);
  EXPECT_TRUE(Saw("ZiZuv - TCP : already received ZZI"));
  EXPECT_STREQ(g_zizuvGuests[0].name, "fast");
  EXPECT_EQ(g_zizuvGuests[0].interval, 5);
  // ZS_NLI changes the interval after admission. Its 0 is stored as 0 and not raised to the
  // minimum of 5, while 120 ms becomes 12 hundredths.
  a.Send(Small(4, ZS_NLI, 0));
  b.Send(Small(4, ZS_NLI, 120));
  a.Send(Tiny(5, 3));
  b.Send(Tiny(5, 3));
  ASSERT_FALSE(a.Await(3, 5).empty());
  ASSERT_FALSE(b.Await(3, 5).empty());
  EXPECT_EQ(g_zizuvGuests[0].interval, 0);
  EXPECT_EQ(g_zizuvGuests[1].interval, 12);
}

// Online, a guest computer knows the prefixes of its host's programs, not its own; a host tells its
// programs of each guest it admits.
TEST_F(ZiZuvGuests, PrefixesOfAGuestComputerAreTheHostsAndAnAdmittedGuestIsAnnounced) {
  const int port = Open();
  ZiZuvClient a;
  ASSERT_TRUE(Join(a, port, Zzi(1, "prefixed", 0, 0, '!')));
  char own[8] = {};
  LocalZiZuvPrefixes(own);
  EXPECT_EQ(own[0], '!');
  // Multiplayer without hosting makes this a guest computer. Only the prefixes received from the
  // host count then, although the local program with '!' is still connected.
  g_netSession.multiplayer = 1;
  g_net.hosting = 0;
  CopyText(g_net.messages.zizuvPrefixes, "#", sizeof g_net.messages.zizuvPrefixes);
  EXPECT_TRUE(IsZiZuvPrefix('#'));
  EXPECT_FALSE(IsZiZuvPrefix('!'));
  g_net.hosting = 1;
  EXPECT_TRUE(IsZiZuvPrefix('!'));
  EXPECT_FALSE(IsZiZuvPrefix('#'));

  SetPlayerCount(2);
  // The connection id differs from the table index 1, so byte 3 of the packet shows which of the
  // two was sent.
  PlayerAt(1).connId = 7;
  CopyText(PlayerAt(1).driverName, "Arriving", sizeof PlayerAt(1).driverName);
  g_sessionCallees.sendZiZuvNewConnection(1);
  const Packet ncn = a.Await(18, 0);
  ASSERT_EQ(ncn.size(), 56u);
  EXPECT_EQ(ncn[3], 7);
  EXPECT_EQ(TextAt(ncn, 28, 24), "Arriving");
  EXPECT_EQ(ncn[53], 2) << "connections in all";
  EXPECT_EQ(ncn[54], 4) << "not this computer's";
  // The session state and the host's prefixes are globals, so they are put back for the tests that
  // follow.
  g_netSession = NetSessionState{};
  g_net.messages.zizuvPrefixes[0] = 0;
}

// On an online host, every guest computer learns the prefixes of the host's programs and loses the host
// buttons of a program that leaves; the first guest (connection record 0) as well as the last.
TEST_F(ZiZuvGuests, EveryGuestComputerHearsOfPrefixesAndOfAProgramThatLeft) {
  const int port = Open();
  g_netSession.multiplayer = 1;
  g_net.hosting = 1;
  SetPlayerCount(3);
  // The three players are this host and the two linked guest computers, which are numbered from 1.
  LinkedGuests guests(2);
  ZiZuvClient a;
  ASSERT_TRUE(Join(a, port, Zzi(1, "prefixed", 0, 0, '!')));
  Updates(1);
  a.Close();
  // The program notices the closed connection in some later update, so the loop runs until the
  // slot is free, for at most 50 updates.
  for (int i = 0; i < 50 && g_zizuvGuests[0].state != kGuestFree; ++i) Updates(1);
  ASSERT_EQ(g_zizuvGuests[0].state, kGuestFree);
  // One more update lets the emptied prefix list go out after the slot was freed.
  Updates(1);
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    std::vector<std::vector<uint8_t>> commands;
    for (const std::vector<uint8_t>& p : Packets(guests.guest(n).Drain()))
      if (p.size() > 1 && p[0] == kChannelCommand) commands.emplace_back(p.begin() + 1, p.end());
    // After the command byte 84 and three zeros come eight prefix bytes, one for each guest slot.
    const std::vector<uint8_t> prefixes = {84, 0, 0, 0, '!', 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> cleared = {84, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> buttonsGone = {42, 8, 0, 1, 0, 0, 0, 0};
    // Comparing whole lists fixes the order and the number of commands: a prefix list repeated on
    // an update without a change would fail here.
    EXPECT_EQ(commands, (std::vector<std::vector<uint8_t>>{prefixes, buttonsGone, cleared}));
  }
  ResetNet();
}

TEST_F(ZiZuvGuests, OnlyLoopbackWithoutAPassword) {
  // This address listens on every interface, which is refused without a password. The same
  // settings open once a password is set.
  CopyText(g_zizuvIp, "0.0.0.0", sizeof g_zizuvIp);
  CopyText(g_zizuv.port, "0", sizeof g_zizuv.port);
  EXPECT_EQ(OpenZiZuv(), 0);
  EXPECT_FALSE(IsZiZuvOpen());
  EXPECT_TRUE(Saw("a ZiZuv password is required"));
  CopyText(g_zizuvPass, "secret", sizeof g_zizuvPass);
  EXPECT_EQ(OpenZiZuv(), 1);
  g_zizuvIp[0] = 0;
}

// A state must be seen unchanged by two updates running before it is sent, so a value that
// flickers sends nothing.
TEST_F(ZiZuvGuests, AChangedStateIsSentOnceItStaysForOneUpdate) {
  const int port = Open();
  ZiZuvClient c;
  ASSERT_TRUE(Join(c, port, Zzi(1, "watcher")));
  Updates(3);
  while (!c.Next(2).empty()) {
  }
  // Only the updates below run ZiZuv now; the client just looks.
  c.pump = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  // Changing on every update: nothing goes out.
  for (int i = 0; i < 6; ++i) {
    // The values run 1, 0, 1, 0, 1, 0. The update after the loop sees 0 a second time, and that is
    // what releases the packet.
    g_paused = i % 2 == 0;
    UpdateZiZuv();
  }
  EXPECT_TRUE(c.Next(10).empty());
  UpdateZiZuv();
  const Packet sta = c.Await(5, 0, 20);
  ASSERT_EQ(sta.size(), 28u);
  EXPECT_EQ(U16(sta, 8) & 4, 0) << "the state as it stayed: not paused";
  UpdateZiZuv();
  EXPECT_TRUE(c.Next(10).empty()) << "sent once";
  // Binding again replaces the pump that only sleeps, so that ZiZuv is updated while the client
  // waits for its answer.
  Bind(c);
  // Asked for, the stored state comes with the ReqId; the store keeps ReqId 0.
  c.Send(Tiny(6, 7));
  EXPECT_EQ(c.Await(5, 6).size(), 28u);
  EXPECT_EQ(g_zizuv.lastState[2], 0);
  g_paused = 0;
}

// The test clock stands still during the flood, so all the error lines fall within one second and
// share its limit.
TEST_F(ZiZuvGuests, AFloodOfBadDatagramsShowsAFewLinesASecond) {
  const int port = Open();
  ZiZuvClient flood, good;
  Bind(flood);
  ASSERT_TRUE(flood.OpenUdp(port));
  ASSERT_TRUE(Join(good, port, Zzi(1, "good")));
  // The size byte says 8 but only 4 bytes are sent, so each datagram that arrives is a size error.
  for (int i = 0; i < 200; ++i) flood.Send(Packet{8, 3, 1, 0});
  Updates(5);
  int shown = 0;
  for (const MessageLine& l : g_messageLines)
    if (std::string(l.text).find("does not match size") != std::string::npos) ++shown;
  EXPECT_GE(shown, 1);
  EXPECT_LE(shown, 10);
  // A second later the count of lines left out is told once; the well-behaved guest was served all along.
  g_testClock += 1000;
  flood.Send(Packet{8, 3, 1, 0});
  Updates(2);
  EXPECT_TRUE(Saw("error lines not shown"));
  good.Send(Tiny(2, 3));
  EXPECT_EQ(good.Await(3, 2).size(), 4u);
}

}  // namespace
}  // namespace kvz::test
