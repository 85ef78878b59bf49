// A host and three guests as separate processes on loopback (tests/net/peer): the game messages that
// every computer queues are executed by all four at the same step in the same order; a guest that
// stops reading is dropped by the host, which goes on with its frames. Every type of the game message
// table, sent by a computer that may send it, is executed by every computer at the same step; sent by
// one that may not, it drops its sender wherever the refusal is seen and acts nowhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
    else  // they end with the host; waiting for the stalled guest's drop can take seconds on a loaded machine
      args.insert(args.end(), {"--idle-exit-ms", "30000"});
    args.insert(args.end(), common.begin(), common.end());
    guests.push_back(std::make_unique<Peer>(args));
  }
  ASSERT_EQ(host.Finish(deadline), 0) << host.text;
  ASSERT_FALSE(guests[2]->WaitFor("stopped reading at ", NowMs()).empty()) << guests[2]->text;
  // Only the guest that stopped reading was dropped, and the host kept running its frames after it.
  EXPECT_EQ(host.Lines("lost "), std::vector<std::string>{"lost 3 at step " + std::to_string(host.Number("lost 3 at step "))})
      << host.text;
  EXPECT_GT(host.Number("frames after loss "), 50) << host.text;
  EXPECT_GT(host.Number("end step "), host.Number("lost 3 at step ")) << "no step after the loss\n" << host.text;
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


// Who may send each game message type, by the session's rules.
const std::vector<int> kHostTypes = {4, 10, 12, 20, 23, 32, 33, 36, 40, 42, 53, 54, 63, 72, 73, 78, 80, 85};
const std::vector<int> kAdminTypes = {15, 45, 46};
const std::vector<int> kSettingsTypes = {27, 28, 29, 52};  // the host, administrators, or guests when let
const std::vector<int> kOwnEntrantTypes = {2, 5, 8, 11, 26, 38, 39, 50, 55, 56, 57, 60, 66, 67, 69, 70, 74, 75, 86};
const std::vector<int> kAnyoneTypes = {6, 9, 13, 14, 17, 18, 30, 31, 35, 47, 64, 71, 76, 77, 79, 81};

std::vector<std::string> TableArgs(const std::vector<std::string>& extra) {
  std::vector<std::string> a = {"--race", "--percent", "0", "--steps", "300", "--deadline-ms", "40000",
                                "--idle-exit-ms", "2500"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

void AddSends(std::vector<std::string>& args, const std::vector<int>& types, const std::string& suffix) {
  for (int t : types) args.insert(args.end(), {"--send", std::to_string(t) + suffix});
}

// "g STEP SENDER TYPE" lines of game messages that passed the table, as (step, sender, type).
std::vector<std::array<int, 3>> Dispatched(const Peer& p) {
  std::vector<std::array<int, 3>> out;
  for (const std::string& l : p.Lines("g ")) {
    std::array<int, 3> v{};
    if (std::sscanf(l.c_str(), "g %d %d %d", &v[0], &v[1], &v[2]) == 3) out.push_back(v);
  }
  return out;
}

// The step of the message line "Invalid (type) - <rest>", -1 when there is none.
int InvalidStep(const Peer& p, int type, const std::string& rest) {
  const std::string wanted = "Invalid (" + std::to_string(type) + ") - " + rest;
  for (const std::string& l : p.Lines("m ")) {
    const size_t at = l.find(' ', 2);
    if (at != std::string::npos && l.substr(at + 1) == wanted) return std::atoi(l.c_str() + 2);
  }
  return -1;
}

TEST(LockStepTest, EveryGameMessageFromAComputerThatMaySendItActsOnEveryComputerAtOneStep) {
  const uint64_t deadline = NowMs() + 60000;
  std::vector<std::string> hostArgs = {"--host", "2", "--at", "100", "--admin", "2", "--linger-ms", "500"};
  AddSends(hostArgs, kHostTypes, "");
  Peer host(TableArgs(hostArgs));
  const std::string port = host.WaitFor("port ", deadline);
  ASSERT_FALSE(port.empty()) << host.text;
  // Guest 1 drives its own entrant; guest 2 is an administrator.
  std::vector<std::string> ownArgs = {"--guest", "1", "--port", port, "--at", "100", "--admin", "2", "--linger-ms", "500"};
  AddSends(ownArgs, kOwnEntrantTypes, "");
  AddSends(ownArgs, kAnyoneTypes, "");
  std::vector<std::string> adminArgs = {"--guest", "2", "--port", port, "--at", "100", "--admin", "2", "--linger-ms", "500"};
  AddSends(adminArgs, kAdminTypes, "");
  AddSends(adminArgs, kSettingsTypes, "");
  Peer own(TableArgs(ownArgs)), admin(TableArgs(adminArgs));
  ASSERT_EQ(host.Finish(deadline), 0) << host.text;
  ASSERT_EQ(own.Finish(deadline), 0) << own.text;
  ASSERT_EQ(admin.Finish(deadline), 0) << admin.text;

  std::set<std::pair<int, int>> sent;  // (sender, type)
  for (int t : kHostTypes) sent.insert({0, t});
  for (const auto* list : {&kOwnEntrantTypes, &kAnyoneTypes})
    for (int t : *list) sent.insert({1, t});
  for (const auto* list : {&kAdminTypes, &kSettingsTypes})
    for (int t : *list) sent.insert({2, t});
  const std::vector<std::array<int, 3>> onHost = Dispatched(host);
  std::set<std::pair<int, int>> acted;
  for (const auto& d : onHost) acted.insert({d[1], d[2]});
  EXPECT_EQ(acted, sent) << host.text;
  for (const Peer* p : {&host, &own, &admin}) EXPECT_EQ(p->text.find("Invalid"), std::string::npos) << p->text;
  // The guests executed the same at the same steps; the sync reply (47) is the host's alone.
  std::vector<std::array<int, 3>> expected;
  for (const auto& d : onHost)
    if (d[2] != 47) expected.push_back(d);
  EXPECT_EQ(Dispatched(own), expected) << own.text;
  EXPECT_EQ(Dispatched(admin), expected) << admin.text;
}

TEST(LockStepTest, EveryGameMessageFromAComputerThatMayNotSendItDropsItAndActsNowhere) {
  // Each sender (guest 2 on; guest 1 watches) sends one message it may not send: host-only and administrator types
  // (refused by the host before it relays them), other computers' entrants and the race settings
  // (refused at their step on every computer), and for the types anyone may send, a wrong size. The
  // refusals at a step come first, so that no refused relay holds the session up before them.
  struct Wrong {
    int type;
    std::string suffix;
    bool atStep;
  };
  std::vector<Wrong> wrongs;
  for (int t : kHostTypes) wrongs.push_back({t, "", false});
  for (int t : kAdminTypes) wrongs.push_back({t, "", false});
  for (int t : kAnyoneTypes) wrongs.push_back({t, ":-1:1", false});
  for (int t : kSettingsTypes) wrongs.push_back({t, "", true});
  for (int t : kOwnEntrantTypes) wrongs.push_back({t, ":1", true});
  constexpr size_t kSendersPerSession = 20;
  for (size_t first = 0; first < wrongs.size(); first += kSendersPerSession) {
    const size_t count = std::min(kSendersPerSession, wrongs.size() - first);
    const uint64_t deadline = NowMs() + 60000;
    // Every computer stays after the first refusals until the last ones are due.
    Peer host(TableArgs({"--host", std::to_string(count + 1), "--linger-ms", "2500"}));
    const std::string port = host.WaitFor("port ", deadline);
    ASSERT_FALSE(port.empty()) << host.text;
    Peer observer(TableArgs({"--guest", "1", "--port", port, "--linger-ms", "2500"}));
    std::vector<std::unique_ptr<Peer>> senders;
    for (size_t k = 0; k < count; ++k) {
      const Wrong& w = wrongs[first + k];
      const std::string at = w.atStep ? "100" : "160";
      senders.push_back(std::make_unique<Peer>(TableArgs({"--guest", std::to_string(k + 2), "--port", port, "--at", at,
                                                          "--send", std::to_string(w.type) + w.suffix,
                                                          "--linger-ms", "2500"})));
    }
    ASSERT_EQ(host.Finish(deadline), 0) << host.text;
    ASSERT_EQ(observer.Finish(deadline), 0) << observer.text;
    for (auto& s : senders) s->Finish(deadline);
    for (size_t k = 0; k < count; ++k) {
      const Wrong& w = wrongs[first + k];
      const int n = int(k + 2);
      SCOPED_TRACE("type " + std::to_string(w.type) + " from " + std::to_string(n));
      const int step = InvalidStep(host, w.type, "rejecting (" + std::to_string(n) + ")");
      EXPECT_GT(step, 0) << host.text;
      // Refused at its step, the message is refused by every computer at that same step.
      // Refused before the relay, it never reaches another computer.
      EXPECT_EQ(InvalidStep(observer, w.type, "could not find connection"), w.atStep ? step : -1) << observer.text;
      for (const Peer* p : {&host, &observer})
        for (const auto& d : Dispatched(*p)) EXPECT_FALSE(d[1] == n && d[2] == w.type) << "acted at step " << d[0];
    }
  }
}
}  // namespace
