// The host's admission on real loopback sockets, the joiner played by the test with the program's own
// packet builders: requests and malformed packets, a rejected joiner that tries again, an address
// whose joins keep failing, the reserved admin slots, the queue with the UDP check and the car data,
// and the tickets the master server announces.
#include "core/bytes.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "devices/response_tables.h"
#include "net/admission.h"
#include "net/bans.h"
#include "net/embedded_data.h"
#include "net/join_packets.h"
#include "tests/net/net_fixture.h"
#include "tests/temp_folder.h"

namespace kvz::test {
namespace {

void Ignore(int, int, const uint8_t*) {}

// A joiner's socket: what it sends goes as NetPackets, what comes back is read whole.
struct RawJoiner {
  int socket = platform::kNoSocket;
  RawJoiner() {
    socket = platform::StartTcpConnect({0x7F000001u, g_net.tcpLocal.port});
    for (int i = 0; i < 1000 && platform::ConnectFinished(socket) == 0; ++i) platform::SleepMs(1);
  }
  ~RawJoiner() { platform::CloseSocket(socket); }
  void Send(const uint8_t* body, int size) const {
    uint8_t p[256] = {uint8_t(size)};
    std::memcpy(p + 1, body, size_t(size));
    EXPECT_EQ(platform::SendBytes(socket, p, size + 1), size + 1);
  }
  void Send(const std::vector<uint8_t>& body) const { Send(body.data(), int(body.size())); }
  // The packets that arrived, after the host has polled a few times; closed tells whether the host
  // ended the connection. Until the first byte or the close it waits up to two seconds: on a loaded
  // machine loopback delivers late.
  std::vector<std::vector<uint8_t>> Replies(bool* closed = nullptr) const {
    std::vector<uint8_t> stream;
    bool end = false;
    const uint32_t giveUp = platform::TimeMs() + 2000;
    for (int idle = 0; (idle < 25 || (stream.empty() && int32_t(platform::TimeMs() - giveUp) < 0)) && !end;) {
      PollConnections(nullptr, Ignore);
      PollGameUdp();
      uint8_t buffer[4096];
      const int r = platform::ReceiveBytes(socket, buffer, sizeof buffer);
      if (r > 0) {
        stream.insert(stream.end(), buffer, buffer + r);
        idle = 0;
      } else {
        end = r == 0;
        ++idle;
        platform::SleepMs(2);
      }
    }
    if (closed) *closed = end;
    return Packets(stream);
  }
};

std::vector<uint8_t> Login(const char* user, const char* password = "") {
  std::vector<uint8_t> p(kLoginBytes);
  BuildLoginPacket(p.data(), user, password);
  return p;
}

std::vector<uint8_t> Ticket(int type, uint32_t answer, JoinTicket ticket = {}) {
  std::vector<uint8_t> p(kTicketBytes);
  BuildTicketPacket(p.data(), type, answer, ticket);
  return p;
}

std::vector<uint8_t> Request(int type) {
  std::vector<uint8_t> p(kRequestBytes);
  BuildRequestPacket(p.data(), type);
  return p;
}

std::string Text(const std::vector<uint8_t>& packet) {
  return packet.size() == kRejectionBytes ? std::string(reinterpret_cast<const char*>(packet.data())) : "";
}

struct AdmissionTest : NetTest {
  TempFolder folder;
  void SetUp() override {
    NetTest::SetUp();
    BuildResponseTables();
    g_banFileName = folder.path + "/bans.ban";
    g_bans = BanList{};
    std::snprintf(g_gamePort, sizeof g_gamePort, "0");
    g_gameIp[0] = 0;
    g_gamePass[0] = g_gameAdmin[0] = 0;
    std::snprintf(g_gameName, sizeof g_gameName, "Test Host");
    g_maxConns = 8;
    g_adminSlots = 0;
    ASSERT_TRUE(InitNetwork(1, nullptr));
    ResetSessionAsHost();
  }
  void TearDown() override {
    g_gamePass[0] = g_gameAdmin[0] = 0;
    NetTest::TearDown();
  }
  // A joiner that has logged in and been sent the track information (or the challenge).
  static std::vector<std::vector<uint8_t>> LogIn(const RawJoiner& j, const char* user) {
    j.Send(Login(user));
    return j.Replies();
  }
};

TEST_F(AdmissionTest, RequestsAreAnsweredAndMalformedPacketsEndTheJoiner) {
  std::vector<uint8_t> oldProtocol = Request(kJoinConnect), otherVersion = Request(kJoinName),
                       badMark = Request(kJoinName), unknownType = Request(7), longName = Login("x"),
                       lateReply(kChecksumReplyBytes), odd(13);
  oldProtocol[6] = uint8_t(31406 & 0xFF);
  oldProtocol[7] = uint8_t(31406 >> 8);
  otherVersion[1] = 6;
  badMark[4] = 28;
  longName[35] = 'x';
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    int replySize;  // 0: closed without a word
    std::string text;
  } cases[] = {
      {"name request", Request(kJoinName), kHostInfoBytes, ""},
      {"ping request", Request(kJoinPing), kPingReplyBytes, ""},
      {"protocol 31406", oldProtocol, 0, ""},
      {"other version", otherVersion, kRejectionBytes, "Host is a different version"},
      {"byte 4 not 29", badMark, kRejectionBytes, VersionRejectionText()},
      {"unknown type", unknownType, 0, ""},
      {"13 bytes", odd, 0, ""},
      {"unterminated user name", longName, 0, ""},
      {"join without a ticket", Request(kJoinConnect), kRejectionBytes, VersionRejectionText()},
      {"join before the track information", Ticket(kJoinConnect, 0), 0, ""},
      {"checksum reply out of turn", lateReply, 0, ""},
  };
  for (const Case& c : cases) {
    // Each joiner fails in its own second, so that the attempts never hold the address off.
    g_totalTime += 1001;
    RawJoiner j;
    j.Send(c.packet);
    bool closed = false;
    auto replies = j.Replies(&closed);
    if (c.replySize == 0) {
      EXPECT_TRUE(replies.empty() && closed) << c.name;
      continue;
    }
    ASSERT_EQ(replies.size(), 1u) << c.name;
    EXPECT_EQ(int(replies[0].size()), c.replySize) << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(Text(replies[0]), c.text) << c.name;
    }
  }
  // The host's name and counts in its information; the ping names the track's code.
  g_totalTime += 1001;
  RawJoiner j;
  j.Send(Request(kJoinName));
  const auto info = j.Replies();
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0][0], 1);
  EXPECT_EQ(info[0][1], 8);
  EXPECT_STREQ(reinterpret_cast<const char*>(info[0].data() + 4), "Test Host");
}

TEST_F(AdmissionTest, ARejectedJoinerIsReadNoMoreAndClosedTwoSecondsLater) {
  std::snprintf(g_gamePass, sizeof g_gamePass, "secret");
  RawJoiner j;
  const auto challenge = LogIn(j, "bob");
  ASSERT_EQ(challenge.size(), 1u);
  ASSERT_EQ(challenge[0].size(), size_t(kChallengeBytes));
  const uint32_t c = GetLe32(challenge[0].data());
  EXPECT_EQ(c & 1, 1u) << "a game password is set";
  j.Send(Ticket(kJoinAnswer, PasswordAnswer(c, "guess")));
  const auto refusal = j.Replies();
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(Text(refusal[0]), "Wrong password");
  // The right answer to the same challenge, and a join request: nothing more comes back.
  j.Send(Ticket(kJoinAnswer, PasswordAnswer(c, "secret")));
  j.Send(Ticket(kJoinConnect, 0));
  bool closed = false;
  EXPECT_TRUE(j.Replies(&closed).empty());
  EXPECT_FALSE(closed);
  ASSERT_EQ(g_net.pending, 1);
  EXPECT_EQ(PendingJoiner(0).admissionState, 2);
  g_totalTime += 2001;
  j.Replies(&closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(g_net.pending, 0);
}

TEST_F(AdmissionTest, AnAddressWhoseJoinsKeepFailingIsHeldOff) {
  // Twenty tries within one second: the ninth failure holds the address off.
  int pendingSeen = 0;
  for (int i = 0; i < 20; ++i) {
    RawJoiner j;
    for (int k = 0; k < 50 && g_net.pending == 0; ++k) {
      PollConnections(nullptr, Ignore);
      platform::SleepMs(1);
    }
    pendingSeen += g_net.pending > 0;
    j.Send(Request(7));
    j.Replies();
  }
  EXPECT_EQ(pendingSeen, kAttemptsPerSecond + 1);
  EXPECT_TRUE(Saw("Too many join attempts : 127.0.0.1"));
  // Held off: the connection is closed before anything is read.
  {
    RawJoiner j;
    j.Send(Request(kJoinName));
    bool closed = false;
    EXPECT_TRUE(j.Replies(&closed).empty());
    EXPECT_TRUE(closed);
  }
  g_totalTime += kAttemptHoldMs + 1;
  RawJoiner j;
  j.Send(Request(kJoinName));
  EXPECT_EQ(j.Replies().size(), 1u) << "answered again once the hold is over";
}

TEST_F(AdmissionTest, TheAdminPasswordTakesAReservedSlotOfAHostFullForOthers) {
  std::snprintf(g_gamePass, sizeof g_gamePass, "game");
  std::snprintf(g_gameAdmin, sizeof g_gameAdmin, "boss");
  g_maxConns = 3;
  g_adminSlots = 1;
  Link(0, 1);  // one guest in the session already
  struct Case {
    const char* password;
    int replySize;
    const char* text;
  } cases[] = {{"game", kRejectionBytes, "Host is full"}, {"boss", kTrackInfoBytes, ""}};
  for (const Case& c : cases) {
    RawJoiner j;
    const auto challenge = LogIn(j, "someone");
    ASSERT_EQ(challenge.size(), 1u);
    j.Send(Ticket(kJoinAnswer, PasswordAnswer(GetLe32(challenge[0].data()), c.password)));
    const auto reply = j.Replies();
    ASSERT_EQ(reply.size(), 1u) << c.password;
    EXPECT_EQ(int(reply[0].size()), c.replySize) << c.password;
    EXPECT_EQ(Text(reply[0]), c.text) << c.password;
  }
  EXPECT_EQ(PendingJoiner(g_net.pending - 1).admin, 1);
}

TEST_F(AdmissionTest, TwoJoinersQueueAndTheFirstPassesTheUdpAndCarChecks) {
  RawJoiner first, second;
  ASSERT_EQ(LogIn(first, "first").at(0).size(), size_t(kTrackInfoBytes));
  ASSERT_EQ(LogIn(second, "second").at(0).size(), size_t(kTrackInfoBytes));
  first.Send(Ticket(kJoinConnect, 0));
  EXPECT_EQ(first.Replies().at(0), (std::vector<uint8_t>{0, 0}));
  second.Send(Ticket(kJoinConnect, 0));
  EXPECT_EQ(second.Replies().at(0), (std::vector<uint8_t>{0, 2})) << "the second waits behind the first";
  EXPECT_EQ(g_net.joinState, 1);

  // The UDP check from the first joiner's address; the seed comes back by TCP, the text by UDP.
  const int udp = platform::OpenUdpSocket();
  ASSERT_TRUE(platform::BindSocket(udp, {0x7F000001u, 0}));
  platform::SendDatagramTo(udp, {0x7F000001u, g_net.udpLocal.port}, kUdpCheckText, kUdpCheckBytes);
  const auto seed = first.Replies();
  ASSERT_EQ(seed.size(), 1u);
  ASSERT_EQ(seed[0].size(), size_t(kUdpSeedBytes));
  EXPECT_EQ(seed[0][8], 1);
  uint32_t sums[kEmbeddedBlocks];
  ChecksumEmbeddedBlocks(GetLe32(seed[0].data() + 12), sums);
  std::vector<uint8_t> reply(kChecksumReplyBytes);
  for (int i = 0; i < kEmbeddedBlocks; ++i) PutLe32(reply.data() + 4 * i, sums[i]);
  first.Send(reply);
  first.Replies();
  // Admitted: the newest connection of the session, numbered after the host.
  ASSERT_EQ(ConnectionsInUse(), 1);
  EXPECT_EQ(g_net.connections[0].number, 1);
  EXPECT_STREQ(g_net.connections[0].userName, "first");
  EXPECT_EQ(g_net.joinState, 2);
  int echoes = 0;
  uint8_t buffer[64];
  for (int i = 0; i < 50; ++i) {
    const int r = platform::ReceiveDatagram(udp, buffer, sizeof buffer, nullptr);
    if (r == kUdpCheckBytes && std::memcmp(buffer, kUdpCheckText, 4) == 0) ++echoes;
    if (r < 0) platform::SleepMs(1);
  }
  EXPECT_EQ(echoes, 2) << "once for the seed, once on admission";
  platform::CloseSocket(udp);
}

TEST_F(AdmissionTest, TicketsAnnouncedByTheMasterLetTheirUsersIn) {
  g_net.admission.masterMode = 1;
  AddBan("Banned", 1);
  RecentJoiner known;
  std::snprintf(known.userName, sizeof known.userName, "Ticketed");
  known.ticket = 0x12345678;
  known.word1 = 7;
  known.word2 = 9;
  RecentJoiner banned = known;
  std::snprintf(banned.userName, sizeof banned.userName, "BANNED");
  EXPECT_EQ(CheckMasterJoinRequest(banned), 1);
  EXPECT_EQ(CheckMasterJoinRequest(known), 0);
  struct Case {
    JoinTicket ticket;
    int replySize;
  } cases[] = {{{0x12345678, 7, 8}, kRejectionBytes}, {{0x12345679, 7, 9}, kRejectionBytes}, {{0x12345678, 7, 9}, kTrackInfoBytes}};
  for (const Case& c : cases) {
    RawJoiner j;
    j.Send(Ticket(kJoinAnswer, 0, c.ticket));
    const auto reply = j.Replies();
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(int(reply[0].size()), c.replySize);
    if (c.replySize == kRejectionBytes) {
      EXPECT_EQ(Text(reply[0]), "Unauthorised connection");
    }
  }
  EXPECT_STREQ(PendingJoiner(g_net.pending - 1).userName, "Ticketed");
  EXPECT_EQ(PendingJoiner(g_net.pending - 1).masterUserId, 0x12345678u);
  // A ticket is good for one joiner; a full host refuses the master's request.
  RawJoiner again;
  again.Send(Ticket(kJoinAnswer, 0, {0x12345678, 7, 9}));
  EXPECT_EQ(Text(again.Replies().at(0)), "Unauthorised connection");
  g_maxConns = 1;
  EXPECT_EQ(CheckMasterJoinRequest(known), 2);
}

TEST(EmbeddedDataTest, TheProgramsOwnDataIsIntactAndChecksumsLeaveItAlone) {
  BuildCrcTable();
  BuildResponseTables();
  uint32_t zero[kEmbeddedBlocks];
  ChecksumEmbeddedBlocks(0, zero);
  EXPECT_EQ(CheckEmbeddedDataIntact(), 0) << std::hex << zero[0] << " " << zero[1] << " " << zero[2];
  const ResponseTables before = g_responseTables;
  uint32_t seeded[kEmbeddedBlocks];
  ChecksumEmbeddedBlocks(0xDEADBEEF, seeded);
  EXPECT_EQ(std::memcmp(&before, &g_responseTables, sizeof before), 0) << "the seed is never written into the data";
  for (int i = 0; i < kEmbeddedBlocks; ++i) EXPECT_NE(seeded[i], zero[i]) << i;
  g_responseTables.d.values[63] += 1.0f;
  EXPECT_EQ(CheckEmbeddedDataIntact(), 1);
  g_responseTables = before;
}

}  // namespace
}  // namespace kvz::test
