// The real program online, headless, each instance in its own copy of the generated data: a host
// opened through the start-host screen (the host mode of the command line presses its GO) and listed
// hidden on the test master server, guests joining it through the join screen, a guest killed and
// then the host killed. What each instance did is read from its log of message lines.
#include <signal.h>

#include "tests/app/online_instance.h"

namespace {

using kvz::test::FreePort;
using kvz::test::Instance;
using kvz::test::NowMs;
using kvz::test::Process;
using kvz::test::ReadText;

TEST(Online, HostAndGuestsOfTheRealProgramMeetAndPartOnLoopback) {
  Process master(std::string(KVZ_BUILD_DIR) + "/kvz-testmaster", {"--deadline-ms", "170000"});
  const std::string masterPort = master.WaitFor("port ", NowMs() + 10000);
  ASSERT_FALSE(masterPort.empty()) << master.text;
  const int gamePort = FreePort();
  ASSERT_NE(gamePort, 0);
  Instance host("Hana", std::atoi(masterPort.c_str())), gina("Gina", std::atoi(masterPort.c_str())),
      ben("Ben", std::atoi(masterPort.c_str()));
  host.Start({"/host=Real Host", "/usemaster=hidden", "/port=" + std::to_string(gamePort), "/track=DO2"});
  ASSERT_TRUE(master.WaitForText("registered Real Host port " + std::to_string(gamePort), NowMs() + 60000))
      << master.text << host.Log();
  const std::string statusPath = host.home + "/data/host" + std::to_string(gamePort) + ".txt";
  gina.Start({"/join=Real Host"});
  ASSERT_TRUE(gina.WaitForLog("Ready...", NowMs() + 60000)) << gina.Log();
  ben.Start({"/join=Real Host"});
  ASSERT_TRUE(ben.WaitForLog("Ready...", NowMs() + 60000)) << ben.Log();
  // Each computer saw the later arrival; the host's status file lists all three.
  EXPECT_TRUE(host.WaitForLog("Ben^L connected (Ben^L)", NowMs() + 10000)) << host.Log();
  EXPECT_TRUE(gina.WaitForLog("Ben^L connected (Ben^L)", NowMs() + 10000)) << gina.Log();
  // The status files are written on a later frame than the log line: on a loaded machine, seconds later.
  auto settled = [](const std::string& path, const std::string& part) {
    for (const uint64_t until = NowMs() + 20000; NowMs() < until; usleep(100000))
      if (ReadText(path).find(part) != std::string::npos) return;
  };
  settled(statusPath, "conn=Ben\n");
  settled(ben.home + "/data/guest.txt", "joined=");
  const std::string status = ReadText(statusPath);
  EXPECT_NE(status.find("status=online\nguests=2\n"), std::string::npos) << status;
  EXPECT_NE(status.find("usemaster=hidden\ntrackcfg=DO2\n"), std::string::npos) << status;
  EXPECT_NE(status.find("conn=Hana\nconn=Gina\nconn=Ben\n"), std::string::npos) << status;
  EXPECT_EQ(ReadText(ben.home + "/data/guest.txt"), "kvz=0.7K3\nstatus=online\njoined=Real Host\n");

  // Gina is killed: the host and Ben take her out at the same step.
  kill(gina.program->pid, SIGKILL);
  ASSERT_TRUE(host.WaitForLog("Leave @ ", NowMs() + 30000)) << host.Log();
  ASSERT_TRUE(ben.WaitForLog("Leave @ ", NowMs() + 30000)) << ben.Log();
  const int onHost = host.LeaveStep("Gina"), onBen = ben.LeaveStep("Gina");
  EXPECT_GT(onHost, 0);
  EXPECT_EQ(onBen, onHost);
  std::printf("Gina left at step %d on the host and at step %d on Ben's computer\n", onHost, onBen);
  EXPECT_NE(host.Log().find("Lost connection to Gina"), std::string::npos);
  for (int i = 0; i < 50 && ReadText(statusPath).find("conn=Gina") != std::string::npos; ++i) usleep(100000);
  EXPECT_NE(ReadText(statusPath).find("guests=1\n"), std::string::npos) << ReadText(statusPath);

  // The host is killed: Ben's session ends with the loss of the host, and his status file goes.
  kill(host.program->pid, SIGKILL);
  EXPECT_TRUE(ben.WaitForLog("Lost connection to host", NowMs() + 30000)) << ben.Log();
  for (int i = 0; i < 50 && std::filesystem::exists(ben.home + "/data/guest.txt"); ++i) usleep(100000);
  EXPECT_FALSE(std::filesystem::exists(ben.home + "/data/guest.txt"));
  // No temporary file of a status write is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(ben.home + "/data"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
