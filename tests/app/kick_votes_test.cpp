// Kick and ban votes between separate processes of the real program on loopback, headless: a host that
// lets guests vote and three guests at the race setup screen. Gina's mouse clicks the "kick" or "ban"
// button on Cleo's row of her connections list, Ben presses "1" as a player adds his vote: the majority
// takes Cleo out on every computer, a ban stays in the host's ban file and keeps her out, and a vote
// that nobody else joins is cancelled on every computer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/bans.h"
#include "tests/app/online_instance.h"
#include "tests/app/outside_program.h"

namespace kvz::test {
namespace {

constexpr int kConnectionLeft = 19;

size_t CountIn(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The outside program of one computer, keeping the leave reasons of the connections it hears leave.
struct Keys : OutsideProgram {
  std::vector<int> leftReasons;
  Keys() {
    seen = [this](const Packet& p) {
      if (p[1] == kConnectionLeft && p.size() >= 8) leftReasons.push_back(p[4]);
    };
  }
  bool Open(int port) { return OutsideProgram::Open(port, "votes"); }
};

struct VoteCase {
  const char* button;   // what Gina clicks on Cleo's row
  const char* voted;    // the vote's line, voter and target named
  const char* removed;  // how every computer reports Cleo's departure
  int reason;           // the leave reason the outside programs hear
  bool banned;          // the host's ban file holds Cleo afterwards
};

void PrintTo(const VoteCase& c, std::ostream* out) { *out << c.button; }

class KickBanVotes : public ::testing::TestWithParam<VoteCase> {};

TEST_P(KickBanVotes, TheMajorityOfGuestsTakesTheTargetOutOnEveryComputer) {
  const VoteCase c = GetParam();
  Process master(std::string(KVZ_BUILD_DIR) + "/kvz-testmaster", {"--deadline-ms", "300000"});
  const int masterPort = std::atoi(master.WaitFor("port ", NowMs() + 10000).c_str());
  ASSERT_NE(masterPort, 0);
  const int gamePort = FreePort(), hostKeys = FreePort(), benKeys = FreePort();
  Instance host("Hana", masterPort), ben("Ben", masterPort), cleo("Cleo", masterPort), gina("Gina", masterPort);
  host.Start({"/host=Vote Host", "/usemaster=hidden", "/port=" + std::to_string(gamePort), "/track=DO2", "/vote=yes",
              "/zizuv=" + std::to_string(hostKeys)});
  for (const uint64_t until = NowMs() + 60000; NowMs() < until && master.text.find("registered Vote Host") == std::string::npos;) {
    usleep(100000);
    master.Load();
  }
  ASSERT_NE(master.text.find("registered Vote Host"), std::string::npos) << master.text << host.Log();
  ben.Start({"/join=Vote Host", "/zizuv=" + std::to_string(benKeys)});
  ASSERT_TRUE(ben.WaitForLog("Ready...", NowMs() + 90000)) << ben.Log();
  cleo.Start({"/join=Vote Host"});
  ASSERT_TRUE(cleo.WaitForLog("Ready...", NowMs() + 90000)) << cleo.Log();
  Keys keys[2];
  ASSERT_TRUE(keys[0].Open(hostKeys)) << host.Log();
  ASSERT_TRUE(keys[1].Open(benKeys)) << ben.Log();
  auto idle = [&](uint64_t ms) {
    for (const uint64_t until = NowMs() + ms; NowMs() < until;)
      for (Keys& k : keys) k.Service();
  };
  // Gina joins last, so that her click, as soon as Cleo's row is on her screen, finds every voter there.
  gina.Start({"/join=Vote Host"}, KVZ_INPUT_RIG, c.button, "Cleo");
  Instance* voters[3] = {&host, &gina, &ben};
  auto logged = [&](Instance* i, const std::string& line, uint64_t ms = 60000) {
    for (const uint64_t until = NowMs() + ms; NowMs() < until; idle(100))
      if (i->Log().find(line) != std::string::npos) return true;
    return false;
  };

  // Gina's vote is the first of the two that four computers need. Ben's 1, as soon as he sees it
  // (the vote lasts 16 s), makes the majority.
  const std::string first = std::string("Gina^L ") + c.voted + " Cleo^L (Cleo^L) [1/2]";
  // Gina's computer starts and joins first: a loaded machine may take long.
  ASSERT_TRUE(logged(&ben, first, 150000)) << ben.Log() << gina.Log() << gina.program->text;
  keys[1].Key('1', false);
  // Every computer saw the vote; the host and Ben were asked to press 1, Gina (the voter) and Cleo
  // (the target) were not.
  for (Instance* i : {&host, &gina, &cleo}) EXPECT_TRUE(logged(i, first)) << i->Log();
  for (Instance* i : {&host, &ben}) EXPECT_NE(i->Log().find(first + " (press 1)"), std::string::npos) << i->Log();
  for (Instance* i : {&gina, &cleo}) EXPECT_EQ(i->Log().find(first + " (press 1)"), std::string::npos) << i->Log();

  // The vote completes and Cleo leaves every computer.
  const std::string removed = std::string("Cleo^L ") + c.removed;
  for (Instance* i : voters) {
    EXPECT_TRUE(logged(i, "Ben^L completed the vote")) << i->Log();
    EXPECT_TRUE(logged(i, removed)) << i->Log();
  }
  for (Instance* i : voters) EXPECT_EQ(CountIn(i->Log(), removed), 1u) << i->Log();
  EXPECT_TRUE(logged(&cleo, "Lost connection to host")) << cleo.Log();
  for (const uint64_t until = NowMs() + 30000; NowMs() < until && (keys[0].leftReasons.empty() || keys[1].leftReasons.empty());)
    idle(100);
  for (Keys& k : keys) EXPECT_EQ(k.leftReasons, std::vector<int>{c.reason});

  // A kick leaves no ban behind; a ban vote's ban is 12 hours, said on the host and read back from its file.
  EXPECT_EQ(host.Log().find("12 hour ban imposed on user name") != std::string::npos, c.banned) << host.Log();
  g_banFileName = host.home + "/data/misc/bans.ban";
  g_bans = BanList{};
  LoadBans(false);
  EXPECT_EQ(IsBanned("Cleo"), c.banned);
  if (c.banned) {
    ASSERT_EQ(g_bans.count, 1);
    EXPECT_EQ(g_bans.entries[0].hours, 12);
  }

  // Cleo's computer starts again and asks to join. Banned, the host refuses her at the master server;
  // kicked, she is back on Gina's list, whose click starts a vote again: nobody else votes, and 16 s
  // later every computer hears that it was cancelled.
  cleo.program.reset();
  cleo.Start({"/join=Vote Host"});
  if (c.banned) {
    bool refused = false;
    for (const uint64_t until = NowMs() + 120000; NowMs() < until && !refused; idle(100)) {
      master.Load();
      refused = master.text.find("lookup Vote Host by Cleo\njok 1") != std::string::npos;
    }
    EXPECT_TRUE(refused) << master.text << host.Log();
  } else {
    for (Instance* i : {&host, &ben, &gina, &cleo}) EXPECT_TRUE(logged(i, "Vote cancelled", 150000)) << i->Log();
    for (Instance* i : voters) EXPECT_EQ(CountIn(i->Log(), first), 2u) << i->Log();
  }
  // A vote no longer runs: the host's 1 says so rather than taking anybody else out.
  keys[0].Key('1', false);
  EXPECT_TRUE(logged(&host, "No vote in progress")) << host.Log();
  for (Instance* i : voters) EXPECT_EQ(CountIn(i->Log(), removed), 1u) << i->Log();
}

INSTANTIATE_TEST_SUITE_P(Votes, KickBanVotes,
                         ::testing::Values(VoteCase{"kick", "voted to kick", "was kicked", 3, false},
                                           VoteCase{"ban", "voted to ban", "was banned", 4, true}),
                         [](const ::testing::TestParamInfo<VoteCase>& info) { return std::string(info.param.button); });

}  // namespace
}  // namespace kvz::test
