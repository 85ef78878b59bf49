// Joining as separate processes on loopback (tests/net/joinpeer): a host admits or refuses guests, each
// guest seeing the host's own refusal text; a host listed on the test master server is found by its
// name, joined with the master's ticket, and its user found; a local-network login to a listed host is
// authorised by the master.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "net/bans.h"
#include "tests/net/peer_process.h"
#include "tests/temp_folder.h"

namespace {

using kvz::test::NowMs;
using kvz::test::Process;

struct JoinPeer : Process {
  explicit JoinPeer(std::vector<std::string> args) : Process(KVZ_JOIN_PEER, std::move(args)) {}
};
struct Master : Process {
  explicit Master(std::vector<std::string> args) : Process(KVZ_TEST_MASTER, std::move(args)) {}
};

bool Has(const Process& p, const std::string& part) { return p.text.find(part) != std::string::npos; }

// Runs a guest to its end and returns what it printed.
std::string RunGuest(std::vector<std::string> args) {
  args.insert(args.end(), {"--deadline-ms", "15000", "--linger-ms", "500"});
  JoinPeer guest(args);
  EXPECT_EQ(guest.Finish(NowMs() + 20000), 0);
  return guest.text;
}

TEST(JoinTest, GuestsAreAdmittedOrSeeTheHostsRefusal) {
  kvz::test::TempFolder folder;
  // A ban file written by the program's own ban list.
  kvz::g_banFileName = folder.path + "/bans.ban";
  kvz::g_bans = kvz::BanList{};
  kvz::AddBan("Mallory", 1);
  JoinPeer host({"--host", "Test Host", "--game-password", "secret", "--max-guests", "1", "--bans",
                 kvz::g_banFileName, "--deadline-ms", "60000"});
  const std::string port = host.WaitFor("port ", NowMs() + 10000);
  ASSERT_FALSE(port.empty()) << host.text;
  const std::vector<std::string> to = {"--join", "127.0.0.1", "--port", port};
  struct Case {
    std::vector<std::string> args;
    const char* guestSees;
  } cases[] = {
      {{"--user", "nopass"}, "ended: Private host requires password"},
      {{"--password", "wrong", "--user", "bob"}, "ended: Wrong password"},
      {{"--password", "secret", "--user", "MALLORY"}, "ended: Host refused connection"},
      {{"--password", "secret", "--user", "carl", "--alter-cars"}, "ended: Cars don't match host cars"},
      {{"--password", "secret", "--user", "dave"}, "still joined"},
      {{"--password", "secret", "--user", "erin"}, "ended: Host is full"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = to;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string seen = RunGuest(args);
    EXPECT_NE(seen.find(c.guestSees), std::string::npos) << c.guestSees << "\n" << seen;
  }
  host.Load();
  // dave was the one guest the host took into its session.
  size_t admitted = 0;
  for (size_t at = 0; (at = host.text.find("Told guests about new guest", at)) != std::string::npos; ++at) ++admitted;
  EXPECT_EQ(admitted, 1u) << host.text;
}

TEST(JoinTest, ListedHostIsFoundByNameAndJoinedWithTheMastersTicket) {
  Master master({"--deadline-ms", "60000"});
  const std::string masterPort = master.WaitFor("port ", NowMs() + 10000);
  ASSERT_FALSE(masterPort.empty()) << master.text;
  JoinPeer host({"--host", "Loop Host", "--listed", "1", "--master", masterPort, "--user", "hoster", "--deadline-ms",
                 "60000"});
  ASSERT_TRUE(host.WaitForText("hosting", NowMs() + 10000)) << host.text;
  const std::string gamePort = host.WaitFor("port ", NowMs());
  master.Load();
  EXPECT_TRUE(Has(master, "registered Loop Host port " + gamePort)) << master.text;

  // A second host of the same name is refused.
  JoinPeer twin({"--host", "LOOP HOST", "--listed", "1", "--master", masterPort, "--deadline-ms", "10000"});
  EXPECT_EQ(twin.Finish(NowMs() + 15000), 4);
  EXPECT_TRUE(Has(twin, "Host name is already in use")) << twin.text;

  const std::string byName = RunGuest({"--join-name", "loop host", "--master", masterPort, "--user", "alice"});
  EXPECT_NE(byName.find("still joined"), std::string::npos) << byName;
  EXPECT_NE(RunGuest({"--join-name", "no such host", "--master", masterPort}).find("ended: Host not found on master server"),
            std::string::npos);
  EXPECT_NE(RunGuest({"--find-user", "Hoster", "--master", masterPort}).find("ended: User is at Loop Host"),
            std::string::npos);
  host.Load();
  EXPECT_TRUE(Has(host, "Guest wants to join")) << host.text;
  EXPECT_TRUE(Has(host, "Told guests about new guest")) << host.text;
}

TEST(JoinTest, LocalLoginToAListedHostIsAuthorisedByTheMaster) {
  Master master({"--user", "alice:pw1", "--deadline-ms", "60000"});
  const std::string masterPort = master.WaitFor("port ", NowMs() + 10000);
  ASSERT_FALSE(masterPort.empty()) << master.text;
  JoinPeer host({"--host", "Lan Host", "--listed", "2", "--master", masterPort, "--deadline-ms", "60000"});
  const std::string gamePort = host.WaitFor("port ", NowMs() + 10000);
  ASSERT_TRUE(host.WaitForText("hosting", NowMs() + 10000)) << host.text;
  const std::vector<std::string> to = {"--join", "127.0.0.1", "--port", gamePort, "--user", "alice"};
  std::vector<std::string> wrong = to, right = to;
  wrong.insert(wrong.end(), {"--online-password", "nope"});
  right.insert(right.end(), {"--online-password", "pw1"});
  const std::string refused = RunGuest(wrong);
  EXPECT_NE(refused.find("ended: GAME password does not match"), std::string::npos) << refused;
  const std::string admitted = RunGuest(right);
  EXPECT_NE(admitted.find("still joined"), std::string::npos) << admitted;
  master.Load();
  EXPECT_TRUE(Has(master, "registered Lan Host")) << master.text;
  EXPECT_TRUE(Has(master, "hidden 1")) << master.text;
  EXPECT_TRUE(Has(master, "authorise alice 2")) << master.text;
  EXPECT_TRUE(Has(master, "authorise alice 0")) << master.text;
  // The digest went to the master only: the host never shows it, nor the password.
  host.Load();
  EXPECT_FALSE(Has(host, "pw1"));
}

}  // namespace
