// Guests joining a session as separate processes on loopback, each in a copy of the generated data:
// they load the host's track, arrive with its Players, entrants and settings, and leave every
// computer at the same step when one of them is killed; a killed host ends its guests' sessions.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/net/peer_process.h"
#include "tests/temp_folder.h"

namespace {

using kvz::test::NowMs;
using kvz::test::Process;

struct SessionJoinPeer : Process {
  explicit SessionJoinPeer(std::vector<std::string> args) : Process(KVZ_JOIN_PEER, std::move(args)) {}
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The last line starting with the prefix, or "".
std::string Last(const Process& p, const std::string& prefix) {
  const std::vector<std::string> lines = p.Lines(prefix);
  return lines.empty() ? "" : lines.back().substr(prefix.size());
}

struct Computer {
  kvz::test::TempFolder home;
  std::unique_ptr<SessionJoinPeer> peer;
  Computer() { EXPECT_TRUE(kvz::test::CopyGeneratedData("--small", home.path)); }
};

TEST(SessionJoinTest, GuestsArriveWithTheHostsStateAndLeaveEveryComputerAtOneStep) {
  Computer host, gina, ben;
  host.peer = std::make_unique<SessionJoinPeer>(std::vector<std::string>{
      "--host", "Test Host", "--driver", "Hana", "--data", host.home.path, "--track", "DO2", "--deadline-ms", "120000"});
  ASSERT_TRUE(host.peer->WaitForText("hosting", NowMs() + 30000)) << host.peer->text;
  const std::string port = host.peer->WaitFor("port ", NowMs());
  auto join = [&](Computer& c, const char* driver) {
    c.peer = std::make_unique<SessionJoinPeer>(std::vector<std::string>{
        "--join", "127.0.0.1", "--port", port, "--driver", driver, "--user", driver, "--data", c.home.path,
        "--session-ms", "90000", "--deadline-ms", "120000"});
    return c.peer->WaitForText("in session", NowMs() + 40000);
  };
  ASSERT_TRUE(join(gina, "Gina")) << gina.peer->text;
  ASSERT_TRUE(join(ben, "Ben")) << ben.peer->text;
  // Every computer knows all three, in the same order, and the host's entrants, settings and track.
  const std::string table = " 0:Hana 1:Gina 2:Ben";
  ASSERT_TRUE(host.peer->WaitForText("host table" + table, NowMs() + 10000)) << host.peer->text;
  ASSERT_TRUE(gina.peer->WaitForText("guest table" + table, NowMs() + 10000)) << gina.peer->text;
  EXPECT_EQ(Last(*ben.peer, "guest table"), table);
  for (Computer* c : {&gina, &ben}) {
    EXPECT_EQ(Last(*c->peer, "guest entrants"), Last(*host.peer, "host entrants"));
    EXPECT_EQ(Last(*c->peer, "guest settings"), Last(*host.peer, "host settings"));
    EXPECT_NE(Last(*c->peer, "guest settings").find("track=DO2"), std::string::npos);
  }
  EXPECT_NE(Last(*host.peer, "host entrants").find("Robot One"), std::string::npos);
  // The status files: the host's lists every driver, the guest's names its host.
  const std::string hostStatus = ReadText(host.home.path + "/data/host0.txt");
  EXPECT_NE(hostStatus.find("status=online\nguests=2\n"), std::string::npos) << hostStatus;
  EXPECT_NE(hostStatus.find("conn=Hana\nconn=Gina\nconn=Ben\n"), std::string::npos) << hostStatus;
  EXPECT_NE(ReadText(ben.home.path + "/data/guest.txt").find("joined=Test Host\n"), std::string::npos);

  // Gina is killed: the host and Ben take her out at the same step.
  kill(gina.peer->pid, SIGKILL);
  ASSERT_TRUE(host.peer->WaitForText("host table 0:Hana 2:Ben\n", NowMs() + 30000)) << host.peer->text;
  ASSERT_TRUE(ben.peer->WaitForText("guest table 0:Hana 2:Ben\n", NowMs() + 30000)) << ben.peer->text;
  const std::string onHost = Last(*host.peer, "host players 2 at step ");
  const std::string onBen = Last(*ben.peer, "guest players 2 at step ");
  EXPECT_EQ(onBen, onHost);
  std::printf("Gina removed at step %s on the host, %s on Ben's computer\n", onHost.c_str(), onBen.c_str());
  EXPECT_NE(host.peer->text.find("Lost connection to Gina"), std::string::npos);
  EXPECT_NE(ReadText(host.home.path + "/data/host0.txt").find("conn=Hana\nconn=Ben\n"), std::string::npos);

  // The host is killed: Ben's session ends with the loss of the host, and his status file goes.
  kill(host.peer->pid, SIGKILL);
  ASSERT_TRUE(ben.peer->WaitForText("session over", NowMs() + 30000)) << ben.peer->text;
  EXPECT_NE(ben.peer->text.find("Lost connection to host"), std::string::npos) << ben.peer->text;
  EXPECT_EQ(ben.peer->Finish(NowMs() + 10000), 0);
  EXPECT_FALSE(std::filesystem::exists(ben.home.path + "/data/guest.txt"));
}

}  // namespace
