// The game message table: every type from a computer that may send it is executed, from one that may
// not it drops the sender as a wrong size does; unknown types and wrong sizes drop the sender; the
// host neither keeps nor relays a frame that holds a refused message.
#include "tests/net/net_fixture.h"

#include "net/game_messages.h"
#include "race/race_state.h"
#include "tests/net/session_race.h"

namespace kvz::test {
namespace {

std::vector<std::pair<int, int>> g_executedMessages;  // (type, sender)
void SpyMessage(const uint8_t* m, int, int sender) { g_executedMessages.emplace_back(m[0], sender); }

// Who may send a type, as the session's rules have it.
enum Who { kAnyone, kHostOnly, kAdminOnly, kOwnEntrant, kHostOrOwn, kAdminOrOwn, kSettings, kGrid };

struct Row {
  int type, size;
  Who who;
};

// Every game message of the protocol with its size.
const Row kRows[] = {
    {2, 56, kOwnEntrant},  {4, 68, kHostOnly},    {5, 212, kOwnEntrant}, {6, 36, kAnyone},      {8, 4, kOwnEntrant},
    {9, 4, kAnyone},       {10, 36, kHostOnly},   {11, 4, kGrid},        {12, 4, kHostOnly},    {13, 4, kAnyone},
    {14, 4, kAnyone},      {15, 36, kAdminOnly},  {17, 4, kAnyone},      {18, 4, kAnyone},      {20, 60, kHostOnly},
    {23, 4, kHostOnly},    {26, 4, kOwnEntrant},  {27, 4, kSettings},    {28, 4, kSettings},    {29, 4, kSettings},
    {30, 4, kAnyone},      {31, 4, kAnyone},      {32, 4, kHostOnly},    {33, 4, kHostOnly},    {35, 4, kAnyone},
    {36, 8, kHostOnly},    {38, 8, kOwnEntrant},  {39, 12, kOwnEntrant}, {40, 12, kHostOnly},   {42, 4, kHostOnly},
    {45, 12, kAdminOnly},  {46, 132, kAdminOnly}, {47, 20, kAnyone},     {50, 4, kHostOrOwn},   {52, 4, kSettings},
    {53, 8, kHostOnly},    {54, 8, kHostOnly},    {55, 24, kOwnEntrant}, {56, 8, kOwnEntrant},  {57, 8, kOwnEntrant},
    {60, 4, kOwnEntrant},  {63, 4, kHostOnly},    {64, 4, kAnyone},      {66, 4, kHostOrOwn},   {67, 124, kOwnEntrant},
    {69, 16, kOwnEntrant}, {70, 4, kHostOrOwn},   {71, 4, kAnyone},      {72, 4, kHostOnly},    {73, 68, kHostOnly},
    {74, 20, kOwnEntrant}, {75, 12, kOwnEntrant}, {76, 8, kAnyone},      {77, 4, kAnyone},      {78, 60, kHostOnly},
    {79, 4, kAnyone},      {80, 24, kHostOnly},   {81, 4, kAnyone},      {85, 52, kHostOnly},   {86, 4, kAdminOrOwn},
};

const Row* FindRow(int type) {
  for (const Row& r : kRows)
    if (r.type == type) return &r;
  return nullptr;
}

// A host with three guests (guest 3 an administrator), one entrant per computer (id 100 + n).
struct GameMessagesTest : NetTest {
  RaceState race;
  GameMessageHandler saved[256] = {};

  void SetUp() override {
    NetTest::SetUp();
    Session(4, 0, true);
    Relink();
    PlayerAt(3).admin = 1;
    AddEntrantPerComputer(race, 4);
    g_raceState = &race;
    g_executedMessages.clear();
    for (int t = 1; t < 200; ++t) {
      saved[t] = GameMessageRowOf(t).handler;
      if (GameMessageRowOf(t).size) SetGameMessageHandler(t, SpyMessage);
    }
  }
  void TearDown() override {
    for (int t = 1; t < 200; ++t)
      if (GameMessageRowOf(t).size) SetGameMessageHandler(t, saved[t]);
    g_raceState = nullptr;
    NetTest::TearDown();
  }
  static void Relink() {
    for (int n = 1; n < 4; ++n) Link(n - 1, n);
  }
  // The message as its sender would build it, naming the entrant of computer `about`.
  static std::vector<uint8_t> Message(int type, int size, int about) {
    std::vector<uint8_t> m(size_t(std::max(size, 1)), 0);
    m[0] = uint8_t(type);
    if (size > 1) m[1] = uint8_t(100 + about);
    if (type == 11 && size > 2) m[1] = 0, m[2] = uint8_t(100 + about);
    return m;
  }
  // Executes one message of Player n as its step would; true when it was executed.
  static bool Execute(int n, const std::vector<uint8_t>& m) {
    std::vector<uint8_t> record = {uint8_t(m.size())};
    record.insert(record.end(), m.begin(), m.end());
    g_executedMessages.clear();
    ClearMessages();
    DispatchStepMessages(PlayerAt(n), n, int(record.size()), record.data());
    return g_executedMessages == std::vector<std::pair<int, int>>{{m[0], n}};
  }
  static bool Dropped(int type, int n) {
    char line[64];
    std::snprintf(line, sizeof line, "Invalid (%d) - rejecting (%d)", type, n);
    const int c = FindConnectionById(n);
    return Saw(line) && c >= 0 && g_net.connections[c].lost && g_executedMessages.empty();
  }
};

TEST_F(GameMessagesTest, EveryTypeActsFromAComputerThatMaySendItAndDropsOneThatMayNot) {
  struct Senders {
    int may, mayAbout, mayNot, mayNotAbout, mayNotDelta;
  };
  // A guest can do wrong with a message anyone may send only by its size.
  const Senders kBy[] = {
      {1, 1, 1, 1, 1},  // anyone
      {0, 1, 1, 1, 0},  // host only
      {3, 1, 1, 1, 0},  // administrator only
      {1, 1, 2, 1, 0},  // own entrant
      {0, 2, 2, 1, 0},  // host or own entrant
      {3, 1, 2, 1, 0},  // administrator or own entrant
      {3, 1, 1, 1, 0},  // race settings
      {1, 1, 2, 1, 0},  // grid change: removing an entrant
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.type);
    const Senders& s = kBy[r.who];
    Relink();
    EXPECT_TRUE(Execute(s.may, Message(r.type, r.size, s.mayAbout)));
    EXPECT_FALSE(Saw("Invalid"));
    EXPECT_FALSE(Execute(s.mayNot, Message(r.type, r.size + s.mayNotDelta, s.mayNotAbout)));
    EXPECT_TRUE(Dropped(r.type, s.mayNot));
  }
  // Grid changes by kind: a guest swaps its own entrant only, and clears the grid never.
  Relink();
  const std::vector<uint8_t> swapOwn = {11, 1, 101, 102}, swapOther = {11, 1, 102, 101}, clear = {11, 2, 0, 0};
  EXPECT_TRUE(Execute(1, swapOwn));
  EXPECT_TRUE(Execute(3, clear));
  EXPECT_FALSE(Execute(1, swapOther));
  EXPECT_TRUE(Dropped(11, 1));
  EXPECT_FALSE(Execute(2, clear));
  EXPECT_TRUE(Dropped(11, 2));
  // Guests change the race settings while the host lets them choose.
  Relink();
  g_netSession.hostOptions = 2;
  EXPECT_TRUE(Execute(1, Message(28, 4, 1)));
}

TEST_F(GameMessagesTest, UnknownTypesAndWrongSizesDropTheSenderAndStopItsRecord) {
  for (int type = 0; type < 256; ++type) {
    SCOPED_TRACE(type);
    Relink();
    const Row* r = FindRow(type);
    if (!r) {
      EXPECT_FALSE(Execute(1, Message(type, 4, 1)));
      EXPECT_TRUE(Dropped(type, 1));
      continue;
    }
    const int sender = r->who == kAnyone || r->who == kOwnEntrant || r->who == kGrid ? 1 : 0;
    for (int size : {r->size - 1, r->size + 1}) {
      Relink();
      EXPECT_FALSE(Execute(sender, Message(type, size, 1)));
      if (sender == 0)
        EXPECT_TRUE(Saw("Invalid (" + std::to_string(type) + ") - could not find connection"));
      else
        EXPECT_TRUE(Dropped(type, sender));
    }
  }
  // Nothing more of a record is taken once one of its messages was refused.
  Relink();
  const std::vector<uint8_t> record = {4, 13, 1, 0, 0, 3, 99, 0, 0, 4, 64, 1, 0, 0};
  g_executedMessages.clear();
  DispatchStepMessages(PlayerAt(1), 1, int(record.size()), record.data());
  EXPECT_EQ(g_executedMessages, (std::vector<std::pair<int, int>>{{13, 1}}));
  EXPECT_TRUE(Saw("Invalid (99) - rejecting (1)"));
}

TEST_F(GameMessagesTest, ModesDecideWhereAMessageActsWithoutDroppingItsSender) {
  struct Case {
    int type, mode;
    bool host, acts;
  };
  const Case kCases[] = {
      {10, kModeRunning, true, false},  // a track change acts only in the setup
      {14, kModeRunning, true, false},
      {14, kModeNoSession, true, true},
      {47, kModeNoSession, false, false},  // a sync reply is the host's to compare
      {47, kModeNoSession, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    Relink();
    g_gameMode = c.mode;
    g_net.hosting = c.host;
    const int sender = c.type == 10 ? 0 : 1;
    EXPECT_EQ(Execute(sender, Message(c.type, FindRow(c.type)->size, 1)), c.acts);
    EXPECT_FALSE(Saw("Invalid"));
  }
}

// The host receives guest 1's frames on a real socket pair and relays them to guest 2.
TEST_F(GameMessagesTest, TheHostNeitherKeepsNorRelaysAFrameWithAMessageItsSenderMayNotSend) {
  for (Connection& c : g_net.connections) ClearConnection(c);
  g_net.inUse.store(0);
  LinkedGuests guests(3);
  PlayerAt(1).forwardCount = PlayerAt(2).forwardCount = 3;
  auto frame = [](std::vector<uint8_t> m) {
    std::vector<uint8_t> f = {0, 5, 0, 0, 0, uint8_t(m.size())};
    f.insert(f.end(), m.begin(), m.end());
    return f;
  };
  Player& p = PlayerAt(1);
  const uint32_t before = p.recordsReceived;
  const std::vector<uint8_t> lag = frame({13, 7, 0, 0});
  ReceiveGameData(1, int(lag.size()), lag.data());
  const uint32_t kept = p.recordsReceived;
  EXPECT_GT(kept, before);
  EXPECT_FALSE(Packets(guests.guest(2).Drain()).empty()) << "relayed";

  const std::vector<uint8_t> delay = frame({12, 90, 0, 0});
  ReceiveGameData(1, int(delay.size()), delay.data());
  EXPECT_EQ(p.recordsReceived, kept) << "not kept";
  EXPECT_TRUE(Packets(guests.guest(2).Drain()).empty()) << "not relayed";
  EXPECT_TRUE(Saw("Invalid (12) - rejecting (1)"));
  EXPECT_TRUE(g_net.connections[0].lost);
}

}  // namespace
}  // namespace kvz::test
