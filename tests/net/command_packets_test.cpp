// Command packets: every type's size rule on the host and on a guest, then the requests the host
// grants or refuses (chat, joining, the track, votes, the start of a joined guest, notices, skins).
// Services built later are recording fakes.
#include "tests/net/net_fixture.h"

#include "core/bytes.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/textutil.h"
#include "core/track_sites.h"
#include "net/chat_guard.h"
#include "net/command_packets.h"
#include "net/game_messages.h"
#include "net/session_callees.h"
#include "net/session_rules.h"
#include "race/race_state.h"
#include "tests/net/session_race.h"
#include "tests/temp_folder.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace kvz::test {
namespace {

std::vector<std::string> g_calls;
void Note(const std::string& call) { g_calls.push_back(call); }

struct CommandPacketsTest : NetTest {
  RaceState race;
  SessionCallees saved = g_sessionCallees;

  void SetUp() override {
    NetTest::SetUp();
    g_calls.clear();
    SessionCallees& c = g_sessionCallees;
    c.applyRaceProgress = [](const uint8_t*, int) { Note("race progress"); };
    c.queueSkinDownload = [](const char* code, const char* skin, int, int, int) {
      Note(std::string("skin ") + code + " " + skin);
      return 1;
    };
    c.relayedButtonPacket = [](uint8_t* p, int, int id) { Note("button " + std::to_string(p[1]) + " " + std::to_string(id)); };
    c.integrityPacket = [](int, const uint8_t*, int) { Note("integrity"); };
    c.showVoteMessage = [] { Note("vote shown"); };
    c.completeVote = [](int voter) { Note("vote completed by " + std::to_string(voter)); };
    c.showRemovalMessage = [](Player&, int reason) { Note("removal " + std::to_string(reason)); };
    c.banUser = [](const char* user, int ban, int days, int first) {
      Note(std::string("ban ") + user + " " + std::to_string(ban) + " " + std::to_string(days) + " " + std::to_string(first));
    };
    c.executeHostCommand = [](const char* text, int n, char reply[64]) {
      Note(std::string("command ") + text);
      CopyText(reply, "Unknown command", 64);
      return 2;
    };
    c.failJoin = [](const char* text) {
      Note(std::string("join failed ") + text);
      return 1;
    };
    Start(4, 0);
  }
  void TearDown() override {
    g_sessionCallees = saved;
    g_raceState = nullptr;
    NetTest::TearDown();
  }
  // count computers seen from computer own, with one entrant each (id 100 + n) for the first three.
  void Start(int count, int own) {
    LinkedSession(count, own);
    while (race.entrantCount) race.RemoveEntrant(0);
    AddEntrantPerComputer(race, std::min(count, 3));
    g_raceState = &race;
  }
  static void Command(int n, std::vector<uint8_t> p) { HandleCommandPacket(n, int(p.size()), p.data()); }
  static std::vector<uint8_t> Sized(std::vector<uint8_t> head, size_t size) {
    head.resize(size, 0);
    return head;
  }
  static bool Rejected(int type, int n) {
    char line[64];
    std::snprintf(line, sizeof line, "Invalid (%d) - rejecting (%d)", type, n);
    return Saw(line);
  }
  // The texts of the report packets a guest was sent.
  static std::vector<std::string> Reports(const SocketPair& guest) {
    std::vector<std::string> texts;
    for (const std::vector<uint8_t>& p : Packets(guest.Drain()))
      if (p.size() == 69 && p[0] == kChannelCommand && p[1] == 43) texts.emplace_back(reinterpret_cast<const char*>(p.data() + 5));
    return texts;
  }
};

TEST_F(CommandPacketsTest, EveryTypeKeepsItsSizeRuleOnTheHostAndOnAGuest) {
  struct Rule {
    int type, minimum, maximum;
    bool host, guest;
  };
  // Sizes count the type byte; 255 stands for "any" above a minimum.
  const Rule kRules[] = {
      {3, 68, 68, true, false},  {10, 36, 36, true, false}, {21, 4, 4, true, true},     {23, 1, 255, true, false},
      {25, 4, 4, true, true},    {34, 12, 12, false, true}, {37, 56, 56, false, true},  {41, 1, 255, true, false},
      {42, 8, 255, true, true},  {43, 68, 68, false, true}, {44, 1, 255, true, false},  {45, 12, 255, true, true},
      {46, 8, 255, true, true},  {47, 8, 255, true, true},  {48, 4, 4, true, false},    {59, 132, 132, true, true},
      {65, 24, 24, true, true},  {68, 4, 4, true, true},    {80, 24, 24, true, false},  {83, 4, 4, true, false},
      {84, 12, 12, false, true},
  };
  for (const Rule& r : kRules) {
    SCOPED_TRACE(r.type);
    EXPECT_EQ(CommandSizeOf(r.type).minimum, r.minimum);
    EXPECT_EQ(CommandSizeOf(r.type).maximum, r.maximum);
    // The host drops a guest whose packet is outside the rule and takes one within it.
    Start(4, 0);
    std::vector<int> outside = {r.minimum - 1};
    if (r.maximum < 255) outside.push_back(r.maximum + 1);
    for (int size : outside) {
      if (size < 1) continue;
      ClearMessages();
      Link(0, 1);
      Command(1, Sized({uint8_t(r.type)}, size_t(size)));
      EXPECT_EQ(Rejected(r.type, 1), r.host) << size;
      EXPECT_EQ(g_net.connections[0].lost, r.host) << size;
    }
    ClearMessages();
    Link(0, 1);
    Command(1, Sized({uint8_t(r.type)}, size_t(r.minimum)));
    EXPECT_FALSE(Saw("Invalid"));
  }
  // Chat and the unknown types have no size rule: nothing drops the sender.
  for (int type : {1, 2, 99, 255}) {
    ClearMessages();
    Command(1, Sized({uint8_t(type)}, 3));
    EXPECT_FALSE(Saw("Invalid")) << type;
  }
}

TEST_F(CommandPacketsTest, AGuestIgnoresAShortPacketAndOneThatDoesNotComeFromTheHost) {
  struct Probe {
    const char* what;
    std::vector<uint8_t> packet;
    bool (*acted)();
  };
  const Probe kProbes[] = {
      {"vote cancelled", {21, 0, 0, 0}, [] { return Saw("Vote cancelled"); }},
      {"goodbye", {25, 11, 3, 0}, [] { return PlayerAt(1).leaving == 1; }},
      {"start", {34, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, [] { return g_processedStep == 5; }},
      {"vote state", Sized({37, 1, 11, 1, 2}, 56), [] { return g_net.messages.vote.kind == 1; }},
      {"report", Sized({43, 0, 0, 0, ':', 'h', 'i'}, 68), [] { return Saw(":hi"); }},
      {"race progress", Sized({59}, 132), [] { return !g_calls.empty(); }},
      {"skin", Sized({65, 0, 0, 0, 'X', 'R', 'T', 0, 'b', 'l', 'u', 'e'}, 24), [] { return !g_calls.empty(); }},
      {"action", {68, 101, 3, 2}, [] { return Saw("WRONG WAY"); }},
      {"prefixes", Sized({84, 0, 0, 0, '!'}, 12), [] { return IsZiZuvPrefix('!'); }},
      {"button", Sized({45, 12}, 12), [] { return !g_calls.empty(); }},
  };
  for (const Probe& p : kProbes) {
    SCOPED_TRACE(p.what);
    for (int variant = 0; variant < 3; ++variant) {
      Start(3, 2);
      g_processedStep = 0;
      for (int n = 0; n < 3; ++n) PlayerAt(n).recordsReceived = 0;
      g_calls.clear();
      ClearMessages();
      std::vector<uint8_t> packet = p.packet;
      if (variant == 1) packet.pop_back();
      // Variant 2: forwarded from another guest.
      Command(variant == 2 ? 1 : 0, packet);
      EXPECT_EQ(p.acted(), variant == 0) << variant;
    }
  }
}

TEST_F(CommandPacketsTest, ChatIsShownAndForwardedOnlyWhenItsSizeByteHolds) {
  for (Connection& c : g_net.connections) ClearConnection(c);
  g_net.inUse.store(0);
  LinkedGuests guests(3);
  auto chat = [](uint8_t s, const char* text, size_t length) {
    std::vector<uint8_t> p(length, 0);
    p[0] = 1;
    p[1] = s;
    std::memcpy(p.data() + 4, text, std::strlen(text));
    return p;
  };
  for (const auto& bad : {chat(9, "odd", 12), chat(104, "long", 104), chat(12, "shrt", 8), chat(8, "abcd", 8),
                          std::vector<uint8_t>{1}}) {
    Command(1, bad);
    EXPECT_TRUE(Packets(guests.guest(2).Drain()).empty());
  }
  Command(1, chat(12, "hello", 12));
  EXPECT_TRUE(Saw("Player 1 ^7: ^8hello"));
  const std::vector<std::vector<uint8_t>> got = Packets(guests.guest(2).Drain());
  ASSERT_EQ(got.size(), 1u);
  std::vector<uint8_t> expected = {kChannelForward, 11, kChannelCommand};
  const std::vector<uint8_t> body = chat(12, "hello", 12);
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(got[0], expected);
  EXPECT_TRUE(guests.guest(1).Drain().empty()) << "not back to its sender";
  EXPECT_EQ(Packets(guests.guest(3).Drain()).size(), 1u);
  // A host command answers its sender alone.
  Command(2, chat(12, "/ban", 12));
  EXPECT_EQ(g_calls, std::vector<std::string>{"command /ban"});
  EXPECT_EQ(Reports(guests.guest(2)), std::vector<std::string>{"Unknown command"});
  EXPECT_TRUE(guests.guest(3).Drain().empty());
}

// A modified guest that skips its own flood guard is held by the host's, one guest apart from another.
TEST_F(CommandPacketsTest, TheHostHoldsEachGuestsChatToOneLineInHalfASecond) {
  for (Connection& c : g_net.connections) ClearConnection(c);
  g_net.inUse.store(0);
  LinkedGuests guests(3);
  static uint32_t now = 50000;
  g_chatClock = [] { return now; };
  for (int n = 1; n < 3; ++n) ResetGuestLineGuard(PlayerAt(n).connId);
  auto chat = [](const char* text) {
    std::vector<uint8_t> p(16, 0);
    p[0] = 1;
    p[1] = 16;
    std::memcpy(p.data() + 4, text, std::strlen(text));
    return p;
  };
  Command(1, chat("first"));
  Command(1, chat("flood"));
  Command(2, chat("other"));
  EXPECT_TRUE(Saw("first"));
  EXPECT_FALSE(Saw("flood"));
  EXPECT_TRUE(Saw("other"));
  EXPECT_EQ(Packets(guests.guest(3).Drain()).size(), 2u) << "only what the host showed is forwarded";
  now += kChatIntervalMs + 1;
  Command(1, chat("later"));
  EXPECT_TRUE(Saw("later"));
  g_chatClock = platform::TimeMs;
}

TEST_F(CommandPacketsTest, AJoinRequestIsRefusedInOrderOrBecomesAGridEntryOfItsSender) {
  g_netSession.guestConnecting = 0;
  auto join = [](const char* name, int type) {
    std::vector<uint8_t> p(68, 0);
    p[0] = 3;
    std::memcpy(p.data() + 4, name, std::strlen(name));
    p[4 + 32] = 7;                // a connection number of another computer
    p[4 + 33] = uint8_t(type);
    return p;
  };
  // A guest asking while the track loads is told so, and nothing is queued.
  g_net.messages.changingTrack = 1;
  for (Connection& c : g_net.connections) ClearConnection(c);
  g_net.inUse.store(0);
  LinkedGuests guests(3);
  Command(1, join("Newcomer", 0));
  EXPECT_EQ(Reports(guests.guest(1)), std::vector<std::string>{"Host is loading track"});
  EXPECT_TRUE(QueuedMessages().empty());
  g_net.messages.changingTrack = 0;
  // Granted: the host says which computer the driver sits at and gives it an id.
  const int carsPerGuest = g_carsPerGuest, carsInRace = g_carsInRace;
  g_carsPerGuest = 2;
  g_carsInRace = 10;
  Command(1, join("Second", 1));
  const std::vector<std::vector<uint8_t>> queued = QueuedMessages();
  ASSERT_EQ(queued.size(), 1u);
  ASSERT_EQ(queued[0].size(), 68u);
  EXPECT_EQ(queued[0][0], 4);
  EXPECT_EQ(queued[0][4 + 32], 1) << "the sender's connection";
  EXPECT_EQ(queued[0][4 + 33], kLocalHuman);
  EXPECT_NE(queued[0][4 + 37], 0);
  // The third driver of a guest allowed two is refused with the limit.
  DriverInfo second{};
  second.connection = 1;
  second.entrantId = 120;
  race.AddEntrant(second);
  Command(1, join("Third", 0));
  EXPECT_EQ(Reports(guests.guest(1)), std::vector<std::string>{"Max guest cars : 2"});
  EXPECT_TRUE(QueuedMessages().empty());
  // A name field without its end byte drops the sender.
  std::vector<uint8_t> unterminated = join("x", 0);
  unterminated[27] = 'x';
  Command(2, unterminated);
  EXPECT_TRUE(Rejected(3, 2));
  g_carsPerGuest = carsPerGuest;
  g_carsInRace = carsInRace;
}

TEST_F(CommandPacketsTest, AKickVoteNeedsHalfTheComputersAtMostEight) {
  for (const auto& [count, needed] : std::vector<std::pair<int, int>>{{5, 3}, {20, 8}}) {
    Start(count, 0);
    g_netSession.hostOptions = 1;
    ClearVoteState();
    g_calls.clear();
    const uint8_t target = PlayerAt(count - 1).connId;
    for (int voter = 1; voter <= needed; ++voter) Command(voter, {21, 1, target, 0});
    EXPECT_EQ(g_calls.back(), "vote completed by " + std::to_string(needed)) << count;
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "vote shown"), needed - 1) << count;
    EXPECT_EQ(g_net.messages.vote.needed, needed) << count;
  }
  // A vote that does not reach its count in 16 s ends here and on every guest.
  Start(5, 0);
  ClearVoteState();
  Command(1, {21, 2, PlayerAt(4).connId, 0});
  ServiceVoteTimer(15000);
  EXPECT_EQ(g_net.messages.vote.kind, 2);
  ServiceVoteTimer(1000);
  EXPECT_EQ(g_net.messages.vote.kind, 0);
  EXPECT_TRUE(Saw("Vote cancelled"));
  // Without the host's vote option guests do not vote; an administrator is no target.
  Start(5, 0);
  ClearVoteState();
  g_netSession.hostOptions = 0;
  Command(1, {21, 1, PlayerAt(4).connId, 0});
  EXPECT_EQ(g_net.messages.vote.kind, 0);
  g_netSession.hostOptions = 1;
  PlayerAt(4).admin = 1;
  Command(1, {21, 1, PlayerAt(4).connId, 0});
  EXPECT_EQ(g_net.messages.vote.kind, 0);
}

TEST_F(CommandPacketsTest, TheTrackListAdmitsItsTracksAndTurnsAnotherConfigurationOfAListedOne) {
  TempFolder folder;
  const std::string list = folder.path + "/tracks.txt";
  const TrackSite& site = g_trackSites[1];
  char code[8];
  std::snprintf(code, sizeof code, "%c%c2", site.name[0], site.name[1]);
  ASSERT_TRUE(WriteFileAtomic(list, code, std::strlen(code)));
  const std::string keptList = g_tracksFile;
  const TrackChoice keptChoice = g_trackChoice;
  g_tracksFile = list;
  g_netSession.multiplayer = 1;
  auto request = [&](int configuration) {
    TrackChoice c;
    CopyText(c.name, site.name, sizeof c.name);
    c.configuration = uint8_t(configuration);
    std::vector<uint8_t> p(kTrackChoiceBytes);
    WriteTrackChoice(c, p.data());
    return p;
  };
  CopyText(g_trackChoice.name, g_trackSites[0].name, sizeof g_trackChoice.name);
  Command(0, request(1));
  std::vector<std::vector<uint8_t>> queued = QueuedMessages();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0][1], 2) << "the listed configuration";
  // The same request while that track is loaded names the configuration asked for.
  CopyText(g_trackChoice.name, site.name, sizeof g_trackChoice.name);
  Command(0, request(1));
  EXPECT_TRUE(QueuedMessages().empty());
  const std::string upper = {char(std::toupper(static_cast<unsigned char>(code[0]))), char(std::toupper(static_cast<unsigned char>(code[1])))};
  EXPECT_TRUE(Saw(upper + "1 is not enabled on this host"));
  // Guests choose only when the host lets them; a name without its end byte drops the sender.
  Command(1, request(2));
  EXPECT_TRUE(QueuedMessages().empty());
  std::vector<uint8_t> bad = request(2);
  bad[35] = 'x';
  Command(1, bad);
  EXPECT_TRUE(Rejected(10, 1));
  g_tracksFile = keptList;
  g_trackChoice = keptChoice;
}

TEST_F(CommandPacketsTest, AJoinedGuestStartsAtTheHostsStepWithItsRingsShifted) {
  auto start = [](uint32_t step) {
    std::vector<uint8_t> p = {34, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
    PutLe32(p.data() + 4, step);
    return p;
  };
  auto guest = [] {
    g_processedStep = 0;
    for (int n = 0; n < 3; ++n) PlayerAt(n).recordsReceived = 0;
  };
  Start(3, 2);
  guest();
  // The host's first frame came stamped 1005: five empty steps go in front. Guest 1 sent nothing.
  Player& host = PlayerAt(0);
  host.recordsReceived = 1010;
  host.firstFrameTime = 1005;
  const uint8_t record[3] = {2, 13, 1};
  for (int i = 0; i < 3; ++i) host.ring[i] = record[i];
  host.writePosition = 3;
  PlayerAt(1).recordsReceived = 0;
  Command(0, start(1000));
  EXPECT_EQ(g_processedStep, 1000);
  EXPECT_EQ(g_targetStep, 1000);
  EXPECT_EQ(g_net.messages.sessionStartStep, 9u);
  EXPECT_EQ(host.writePosition, 8u);
  EXPECT_EQ(std::vector<uint8_t>(host.ring, host.ring + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 2, 13, 1}));
  EXPECT_EQ(host.recordsReceived, 1010u);
  EXPECT_EQ(PlayerAt(1).recordsReceived, 1000u);
  // Stamped two steps before the start: its first two steps go.
  Start(3, 2);
  guest();
  host.recordsReceived = 1000;
  host.firstFrameTime = 998;
  const uint8_t early[5] = {0, 0, 2, 13, 1};
  for (int i = 0; i < 5; ++i) host.ring[i] = early[i];
  host.writePosition = 5;
  Command(0, start(1000));
  EXPECT_EQ(host.writePosition, 3u);
  EXPECT_EQ(host.ring[1], 13);
  EXPECT_EQ(host.recordsReceived, 1000u);
  // A shift the ring has no room for, or more steps dropped than it holds, fails the join.
  for (const auto& [firstFrame, stored] : std::vector<std::pair<int, int>>{{1000 + kRingBytes / 2 + 100, kRingBytes / 2}, {990, 5}}) {
    Start(3, 2);
    guest();
    host.recordsReceived = 2000;
    host.firstFrameTime = uint16_t(firstFrame);
    host.writePosition = uint32_t(stored);
    Command(0, start(1000));
    EXPECT_TRUE(Saw("Initial synchronisation failed")) << firstFrame;
    EXPECT_TRUE(g_net.connections[0].lost);
    EXPECT_EQ(g_processedStep, 0);
  }
}

TEST_F(CommandPacketsTest, NoticesBansAndSkinsComeOnlyFromWhoMayGiveThem) {
  // A race-control notice from a guest changes nothing on the host; from the host it is shown and
  // kept by the car it names when that car is driven here.
  Car car;
  race.entrants[0].car = &car;
  Command(1, {68, 100, 1, 1});
  EXPECT_FALSE(Saw("KICK"));
  Command(0, {68, 100, 1, 1});
  EXPECT_TRUE(Saw("Driver 0^8 - GIVEN BY ADMINISTRATOR - KICK"));
  EXPECT_EQ(car.actionNotice[2], 1);
  race.entrants[0].car = nullptr;
  // Bans from an administrator only.
  std::snprintf(PlayerAt(3).userName, 24, "target");
  Command(1, {83, PlayerAt(3).connId, 1, 4});
  EXPECT_TRUE(g_calls.empty());
  PlayerAt(1).admin = 1;
  Command(1, {83, PlayerAt(3).connId, 1, 4});
  EXPECT_EQ(g_calls, std::vector<std::string>{"ban target 1 4 2"});
  // Skin names become file names: only plain names of known car codes are taken.
  Start(3, 1);
  g_calls.clear();
  for (const char* name : {"../x", ".hidden", "a/b"}) {
    std::vector<uint8_t> p = Sized({65, 0, 0, 0, 'X', 'R', 'T', 0}, 24);
    std::memcpy(p.data() + 8, name, std::strlen(name));
    Command(0, p);
  }
  Command(0, Sized({65, 0, 0, 0, 'x', 'r', 't', 0, 'b'}, 24));
  EXPECT_TRUE(g_calls.empty());
  Command(0, Sized({65, 0, 0, 0, 'H', 'E', 'L', 0, 'b', 'l', 'u', 'e'}, 24));
  EXPECT_EQ(g_calls, std::vector<std::string>{"skin HEL blue"});
}

TEST_F(CommandPacketsTest, GoodbyesAndWindRequestsOfAGuest) {
  Command(2, {25, 0, 0, 0});
  EXPECT_EQ(PlayerAt(2).removalReason, 1);
  // The flush's connection check takes it out on every computer: message 63, reason 0 (disconnected).
  QueuedMessages();
  const std::vector<std::vector<uint8_t>> departure = QueuedMessages();
  ASSERT_EQ(departure.size(), 1u);
  EXPECT_EQ(departure[0], (std::vector<uint8_t>{63, PlayerAt(2).connId, 0, 0}));
  // The wind goes to everyone as a game message, at most once a second for each computer.
  World world;
  world.SetWind(2.0f, 0.5f);
  g_trackWorld = &world;
  g_gameMode = kModeRunning;
  Command(1, {41});
  Command(1, {41});
  Command(2, {41});
  std::vector<std::vector<uint8_t>> queued = QueuedMessages();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0][0], 40);
  EXPECT_EQ(GetLeFloat(queued[0].data() + 4), 2.0f);
  g_totalTime += 1001;
  Command(1, {41});
  EXPECT_EQ(QueuedMessages().size(), 1u);
  g_trackWorld = nullptr;
}

}  // namespace
}  // namespace kvz::test
