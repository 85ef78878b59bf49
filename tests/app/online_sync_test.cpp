// The real program online, headless, with AI cars driving on the host: the game-state checksums of the
// host and its guests agree at every check and each log says so; a guest whose car is nudged is found
// out of sync by the host and leaves; a guest that stops answering the checks is dropped late.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <map>

#include "tests/app/online_instance.h"
#include "tests/remote/zizuv_client.h"

namespace {

using kvz::test::FreePort;
using kvz::test::Instance;
using kvz::test::NowMs;
using kvz::test::Packet;
using kvz::test::Process;
using kvz::test::ZiZuvClient;

// "sync check step N: checksum X" lines of a log: the checksum of each step.
std::map<int, std::string> Checksums(const std::string& log) {
  std::map<int, std::string> out;
  const std::string head = "sync check step ", tail = ": checksum ";
  for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
    char* end = nullptr;
    const long step = std::strtol(log.c_str() + at + head.size(), &end, 10);
    if (log.compare(size_t(end - log.c_str()), tail.size(), tail) == 0)
      out[int(step)] = log.substr(size_t(end - log.c_str()) + tail.size(), 8);
  }
  return out;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A host listed hidden on the test master, its guests joining by name, and an outside program on the
// host that adds AI drivers and starts the race.
struct Session {
  Process master{std::string(KVZ_BUILD_DIR) + "/kvz-testmaster", {"--deadline-ms", "170000"}};
  int masterPort = 0, gamePort = FreePort(), zizuvPort = FreePort();
  std::unique_ptr<Instance> host;
  std::vector<std::unique_ptr<Instance>> guests;
  ZiZuvClient zizuv;

  // The host with a test fault of its network, or none.
  bool OpenHost(const char* receiveDelayMs = nullptr) {
    masterPort = std::atoi(master.WaitFor("port ", NowMs() + 10000).c_str());
    host = std::make_unique<Instance>("Hana", masterPort);
    if (receiveDelayMs) setenv("KVZ_TEST_RECEIVE_DELAY_MS", receiveDelayMs, 1);
    host->Start({"/host=Sync Host", "/usemaster=hidden", "/port=" + std::to_string(gamePort), "/track=DO2",
                 "/zizuv=" + std::to_string(zizuvPort)});
    unsetenv("KVZ_TEST_RECEIVE_DELAY_MS");
    return master.WaitForText("registered Sync Host port " + std::to_string(gamePort), NowMs() + 60000);
  }
  // A guest with a test fault of the sync checks, or none.
  bool Join(const std::string& name, const char* fault) {
    guests.push_back(std::make_unique<Instance>(name, masterPort));
    if (fault) setenv("KVZ_SYNC_FAULT", fault, 1);
    guests.back()->Start({"/join=Sync Host"});
    unsetenv("KVZ_SYNC_FAULT");
    return guests.back()->WaitForLog("Ready...", NowMs() + 60000);
  }
  // "/ai" twice and "/ready" typed on the host until its race runs (the ZiZuv state's race byte).
  bool StartRace() {
    for (int i = 0; i < 300 && !zizuv.ConnectTcp(zizuvPort); ++i) {
      zizuv.Close();
      usleep(100000);
    }
    zizuv.Send(kvz::test::Zzi(1, "starter"));
    if (zizuv.Await(2, 1).empty()) return false;
    int added = 0;
    for (int i = 0; i < 240; ++i) {
      zizuv.Send(kvz::test::Tiny(3, 7));
      const Packet sta = zizuv.Await(5, 3, 100);
      if (!sta.empty() && sta[15] == 1) return true;
      if (i % 4 == 0) zizuv.Send(kvz::test::TypedLine(added < 2 ? "/ai" : "/ready"));
      if (i % 4 == 0) ++added;
      usleep(250000);
    }
    return false;
  }
  std::string Logs() const {
    std::string all = "--- host\n" + host->Log();
    for (const auto& g : guests) all += "--- guest\n" + g->Log();
    return all;
  }
};

TEST(OnlineSync, ChecksumsAgreeWhileAiCarsDriveAndANudgedGuestIsFoundOutOfSync) {
  Session s;
  ASSERT_TRUE(s.OpenHost()) << s.master.text << s.host->Log();
  ASSERT_TRUE(s.Join("Gina", nullptr)) << s.Logs();
  ASSERT_TRUE(s.Join("Ben", "nudge")) << s.Logs();
  ASSERT_TRUE(s.StartRace()) << s.Logs();

  // The first check in the race finds Ben's car changed: the host names him and the section (OOS, or
  // JOOS when no check came between his arrival and the race), and he leaves every computer; Gina
  // stays in sync.
  // A loaded machine runs the race slower than the clock: the first check may come late.
  // When that check comes at the race's first step, the ballast is in Ben's setup too: " - SET CAR ...".
  ASSERT_TRUE(s.host->WaitForLog("OOS - ", NowMs() + 180000)) << s.Logs();
  const auto oosLine = [](const std::string& log) {
    const size_t at = log.find("OOS - ");
    return log.substr(at, log.find('\n', at) - at);
  };
  EXPECT_NE(oosLine(s.host->Log()).find(" CAR"), std::string::npos) << oosLine(s.host->Log());
  EXPECT_NE(s.host->Log().find(" Ben : "), std::string::npos);
  EXPECT_TRUE(s.guests[0]->WaitForLog("OOS - ", NowMs() + 10000)) << s.Logs();
  EXPECT_NE(oosLine(s.guests[0]->Log()).find(" CAR"), std::string::npos) << oosLine(s.guests[0]->Log());
  EXPECT_TRUE(s.guests[0]->WaitForLog("Leave @ ", NowMs() + 30000)) << s.Logs();
  const std::string lost = s.host->Log().find(" Ben : JOOS") != std::string::npos ? "Initial synchronisation failed"
                                                                                   : "Lost synchronisation with host";
  EXPECT_TRUE(s.guests[1]->WaitForLog(lost, NowMs() + 30000)) << s.Logs();
  // Three more checks with Gina alone, the cars driving.
  for (uint64_t deadline = NowMs() + 60000; Count(s.host->Log(), "all in sync (1 guests)") < 3 && NowMs() < deadline;)
    usleep(200000);

  const std::string hostLog = s.host->Log();
  const std::map<int, std::string> onHost = Checksums(hostLog), onGina = Checksums(s.guests[0]->Log()),
                                   onBen = Checksums(s.guests[1]->Log());
  ASSERT_GE(onHost.size(), 3u) << hostLog;
  int compared = 0;
  for (const auto& [step, sum] : onGina) {
    ASSERT_TRUE(onHost.count(step)) << "step " << step;
    EXPECT_EQ(sum, onHost.at(step)) << "step " << step;
    ++compared;
  }
  EXPECT_GE(compared, 4);
  // Ben differed at one check only, the one that ended his session.
  int differing = 0;
  for (const auto& [step, sum] : onBen) differing += onHost.count(step) && onHost.at(step) != sum;
  EXPECT_EQ(differing, 1);
  EXPECT_GE(Count(hostLog, "all in sync (1 guests)"), 3) << hostLog;
  EXPECT_EQ(Count(hostLog, "out of sync"), 1) << hostLog;
  std::printf("%d checks compared between the host and Gina\n", compared);
}

TEST(OnlineSync, AGuestThatStopsAnsweringTheChecksIsDroppedLate) {
  Session s;
  ASSERT_TRUE(s.OpenHost()) << s.master.text << s.host->Log();
  ASSERT_TRUE(s.Join("Gina", nullptr)) << s.Logs();
  ASSERT_TRUE(s.Join("Ben", "silent")) << s.Logs();
  // More than 2,000 steps after the first unanswered request.
  ASSERT_TRUE(s.host->WaitForLog(" Ben : Sync Late", NowMs() + 60000)) << s.Logs();
  EXPECT_TRUE(s.guests[0]->WaitForLog(" Ben : Sync Late", NowMs() + 10000)) << s.Logs();
  // He leaves every computer at one step; Gina, who answers, stays.
  ASSERT_TRUE(s.host->WaitForLog("Leave @ ", NowMs() + 30000)) << s.Logs();
  ASSERT_TRUE(s.guests[0]->WaitForLog("Leave @ ", NowMs() + 30000)) << s.Logs();
  EXPECT_GT(s.host->LeaveStep("Ben"), 0);
  EXPECT_EQ(s.guests[0]->LeaveStep("Ben"), s.host->LeaveStep("Ben"));
  EXPECT_EQ(Count(s.host->Log(), "Sync Late"), 1);
  EXPECT_EQ(Count(s.host->Log(), "Gina : "), 0);
}

TEST(OnlineSync, AGuestAdmittedWhileTheRaceRunsWatchesItAndTheChecksGoOnWithIt) {
  Session s;
  ASSERT_TRUE(s.OpenHost()) << s.master.text << s.host->Log();
  // Ivo waits in the lobby; the host's race starts with him (its AI cars on the grid).
  ASSERT_TRUE(s.Join("Ivo", nullptr)) << s.Logs();
  ASSERT_TRUE(s.StartRace()) << s.Logs();
  ASSERT_TRUE(s.guests[0]->WaitForLog("GameSession : created", NowMs() + 60000)) << s.Logs();
  // Gina asks to join while it runs: she enters the race under way instead of staying on the join
  // screen, and the checks that her arrival held resume with both guests.
  ASSERT_TRUE(s.Join("Gina", nullptr)) << s.Logs();
  ASSERT_TRUE(s.guests[1]->WaitForLog("Joined the running race", NowMs() + 60000)) << s.Logs();
  for (uint64_t deadline = NowMs() + 120000; Count(s.host->Log(), "all in sync (2 guests)") < 2 && NowMs() < deadline;)
    usleep(200000);
  const std::string hostLog = s.host->Log();
  EXPECT_GE(Count(hostLog, "all in sync (2 guests)"), 2) << s.Logs();
  EXPECT_EQ(Count(hostLog, "out of sync"), 0) << hostLog;
  EXPECT_EQ(Count(hostLog, "Lost connection"), 0) << hostLog;
  // Ivo was in the race from its start: he never enters it a second time.
  EXPECT_EQ(Count(s.guests[0]->Log(), "Joined the running race"), 0) << s.guests[0]->Log();
  const std::map<int, std::string> onHost = Checksums(hostLog);
  for (const auto& guest : s.guests) {
    int compared = 0;
    for (const auto& [step, sum] : Checksums(guest->Log())) {
      if (!onHost.count(step)) continue;
      EXPECT_EQ(sum, onHost.at(step)) << "step " << step;
      ++compared;
    }
    EXPECT_GE(compared, 1) << s.Logs();
  }
}

// The step of "Race start @ N" in a log, or -1.
int RaceStartStep(const std::string& log) {
  const size_t at = log.find("Race start @ ");
  return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 13);
}

TEST(OnlineSync, AHostWhoseFramesStallStartsTheRaceAtTheSameStepAsItsGuest) {
  Session s;
  ASSERT_TRUE(s.OpenHost()) << s.master.text << s.host->Log();
  ASSERT_TRUE(s.Join("Gina", nullptr)) << s.Logs();
  // The host stalls for a tenth of a second at a time while the race is started: each frame it then
  // has many steps to take, the start among them, and the race must still begin at the start's step.
  std::atomic<bool> stalling{true};
  const pid_t pid = s.host->program->pid;
  std::thread staller([&] {
    for (int i = 0; i < 600 && stalling; ++i) {
      kill(pid, SIGSTOP);
      usleep(100000);
      kill(pid, SIGCONT);
      usleep(60000);
    }
  });
  const bool started = s.StartRace();
  const bool created = started && s.host->WaitForLog("Race start @ ", NowMs() + 60000);
  stalling = false;
  staller.join();
  ASSERT_TRUE(created) << s.Logs();
  ASSERT_TRUE(s.guests[0]->WaitForLog("Race start @ ", NowMs() + 60000)) << s.Logs();
  EXPECT_EQ(RaceStartStep(s.host->Log()), RaceStartStep(s.guests[0]->Log())) << s.Logs();
  // A check in the race finds both alike.
  const int start = RaceStartStep(s.host->Log());
  auto checkedInRace = [&] {
    const std::string log = s.host->Log(), head = "sync check step ";
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1))
      if (std::atoi(log.c_str() + at + head.size()) > start && log.compare(log.find(':', at), 14, ": all in sync ") == 0)
        return true;
    return false;
  };
  for (uint64_t deadline = NowMs() + 90000;
       !checkedInRace() && Count(s.host->Log(), "out of sync") == 0 && NowMs() < deadline;)
    usleep(200000);
  EXPECT_TRUE(checkedInRace()) << s.Logs();
  EXPECT_EQ(Count(s.host->Log(), "out of sync"), 0) << s.Logs();
}

// The largest "simulation delay N" of a log.
int LargestDelay(const std::string& log) {
  int most = 0;
  const std::string head = "simulation delay ";
  for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1))
    most = std::max(most, std::atoi(log.c_str() + at + head.size()));
  return most;
}

TEST(OnlineSync, TheSimulationDelayGrowsWhenTheGuestsFramesArriveLate) {
  Session s;
  // Everything the host receives arrives a second late: more than the half second the frames run
  // ahead, so the host waits for the guest's records until the delay covers the rest.
  ASSERT_TRUE(s.OpenHost("1000")) << s.master.text << s.host->Log();
  ASSERT_TRUE(s.Join("Gina", nullptr)) << s.Logs();
  // The host's delay reaches the guest through the step stream (the guest, who is not behind,
  // executes it first).
  auto least = [&s] { return std::min(LargestDelay(s.host->Log()), LargestDelay(s.guests[0]->Log())); };
  // By the clock: the delay grows frame by frame, and frames come slowly under the sanitizers on a
  // loaded machine.
  for (uint64_t deadline = NowMs() + 180000; least() < 4 && NowMs() < deadline;) usleep(200000);
  EXPECT_GE(least(), 4) << s.Logs();
  EXPECT_LE(LargestDelay(s.host->Log()), 100);
  // Still in step: no check failed.
  EXPECT_EQ(Count(s.host->Log(), "out of sync"), 0);
}

}  // namespace
