// A host and three guests as separate processes on loopback (tests/net/peer): the game messages that
// every computer queues are executed by all four at the same step in the same order; a guest that
// stops reading is dropped by the host, which goes on with its frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/net/peer_process.h"

namespace {

using kvz::test::NowMs;

// One peer process of tests/net/peer.
struct Peer : kvz::test::Process {
  explicit Peer(std::vector<std::string> args) : Process(KVZ_NET_PEER, std::move(args)) {}
};

// "" when equal, else the first difference.
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    const std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
    if (x != y) return "line " + std::to_string(i) + ": " + x + " / " + y;
  }
  return "";
}

std::vector<std::string> Common(std::vector<std::string> lines, int lastStep) {
  std::vector<std::string> kept;
  for (const std::string& l : lines)
    if (std::atoi(l.c_str() + 2) <= lastStep) kept.push_back(l);
  return kept;
}

TEST(LockStepTest, FourComputersExecuteTheSameMessagesAtTheSameSteps) {
  const uint64_t deadline = NowMs() + 60000;
  Peer host({"--host", "3", "--steps", "400", "--deadline-ms", "50000"});
  const std::string port = host.WaitFor("port ", deadline);
  ASSERT_FALSE(port.empty()) << host.text;
  std::vector<std::unique_ptr<Peer>> guests;
  for (int g = 1; g <= 3; ++g)
    guests.push_back(std::make_unique<Peer>(std::vector<std::string>{
        "--guest", std::to_string(g), "--port", port, "--steps", "400", "--deadline-ms", "50000"}));
  ASSERT_EQ(host.Finish(deadline), 0) << host.text;
  for (auto& g : guests) ASSERT_EQ(g->Finish(deadline), 0) << g->text;

  // Everything queued anywhere was executed, and each computer saw the same list: step, sender,
  // sequence and the message's bytes.
  const std::vector<std::string> executed = host.Lines("x ");
  std::map<int, std::set<int>> bySender;
  for (const std::string& l : executed) {
    int step = 0, sender = 0, sequence = 0;
    ASSERT_EQ(std::sscanf(l.c_str(), "x %d %d %d", &step, &sender, &sequence), 3);
    bySender[sender].insert(sequence);
  }
  Peer* all[4] = {&host, guests[0].get(), guests[1].get(), guests[2].get()};
  for (int c = 0; c < 4; ++c) {
    const int queued = all[c]->Number("queued ");
    EXPECT_GT(queued, 10) << "computer " << c;
    EXPECT_EQ(int(bySender[c].size()), queued) << "computer " << c;
    EXPECT_EQ(Difference(all[c]->Lines("x "), executed), "") << "computer " << c;
  }
}

TEST(LockStepTest, AGuestThatStopsReadingIsDroppedAndTheHostGoesOn) {
  const uint64_t deadline = NowMs() + 90000;
  const std::vector<std::string> common = {"--steps", "1000000", "--percent", "50", "--message-bytes", "30",
                                           "--deadline-ms", "80000"};
  std::vector<std::string> hostArgs = {"--host", "3"};
  hostArgs.insert(hostArgs.end(), common.begin(), common.end());
  Peer host(hostArgs);
  const std::string port = host.WaitFor("port ", deadline);
  ASSERT_FALSE(port.empty()) << host.text;
  std::vector<std::unique_ptr<Peer>> guests;
  for (int g = 1; g <= 3; ++g) {
    std::vector<std::string> args = {"--guest", std::to_string(g), "--port", port};
    if (g == 3)
      args.insert(args.end(), {"--stop-reading", "200", "--receive-buffer", "4096"});
    else
      args.insert(args.end(), {"--idle-exit-ms", "3000"});
    args.insert(args.end(), common.begin(), common.end());
    guests.push_back(std::make_unique<Peer>(args));
  }
  ASSERT_EQ(host.Finish(deadline), 0) << host.text;
  ASSERT_FALSE(guests[2]->WaitFor("stopped reading at ", NowMs()).empty()) << guests[2]->text;
  // Only the guest that stopped reading was dropped, and the host kept running its frames after it.
  EXPECT_EQ(host.Lines("lost "), std::vector<std::string>{"lost 3 at step " + std::to_string(host.Number("lost 3 at step "))})
      << host.text;
  EXPECT_GT(host.Number("frames after loss "), 50) << host.text;
  EXPECT_FALSE(host.Lines("TCP ERROR : WOULDBLOCK").empty()) << host.text;

  // Up to the drop the three others executed the same records.
  for (int g = 0; g < 2; ++g) EXPECT_EQ(guests[size_t(g)]->Finish(deadline), 0) << guests[size_t(g)]->text;
  const int last = std::min({host.Number("end step "), guests[0]->Number("end step "), guests[1]->Number("end step ")});
  const int stopped = std::atoi(guests[2]->WaitFor("stopped reading at ", NowMs()).c_str());
  ASSERT_GT(last, stopped);
  const std::vector<std::string> executed = Common(host.Lines("x "), last - 1);
  EXPECT_FALSE(executed.empty());
  for (int g = 0; g < 2; ++g)
    EXPECT_EQ(Difference(Common(guests[size_t(g)]->Lines("x "), last - 1), executed), "") << "guest " << g + 1;
  EXPECT_EQ(Difference(Common(guests[2]->Lines("x "), stopped - 1), Common(executed, stopped - 1)), "");
}

}  // namespace
