// The multiplayer replay of a guest that drives a car of its own, recorded in a real online race (a
// host and a guest of the real program, headless on loopback) and played back by the program: every
// guest's own car drives where it drove, and seeking backwards plays the same steps again with the same
// checksums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/online_instance.h"
#include "tests/remote/zizuv_client.h"

namespace kvz::test {
namespace {

constexpr int kTiny = 3, kReplayState = 5, kReplayInfo = 48;

// The runs of a step trace ("step checksum" lines): a new run starts where the steps go back.
std::vector<std::map<int, std::string>> TraceRuns(const std::string& path) {
  std::vector<std::map<int, std::string>> runs;
  std::ifstream in(path);
  int step = 0, last = 1 << 30;
  std::string sum;
  while (in >> step >> sum) {
    if (step < last) runs.emplace_back();
    runs.back()[step] = sum;
    last = step;
  }
  return runs;
}

struct CarAt {
  double x = 0, y = 0, z = 0;
  bool driven = false;
};
// Step, entrant id -> position ("step id x y z driven" lines), first run only.
using CarTrace = std::map<std::pair<int, int>, CarAt>;

CarTrace CarRun(const std::string& path) {
  CarTrace out;
  std::ifstream in(path);
  int step = 0, id = 0, driven = 0, last = 0;
  long x = 0, y = 0, z = 0;
  while (in >> step >> id >> x >> y >> z >> driven) {
    if (step < last) break;
    last = step;
    out[{step, id}] = CarAt{double(x), double(y), double(z), driven != 0};
  }
  return out;
}

double Metres(const CarAt& a, const CarAt& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) / 65536.0;
}

int LastStep(const std::string& path) {
  std::ifstream in(path);
  int step = 0, last = 0;
  std::string sum;
  while (in >> step >> sum) last = step;
  return last;
}

struct SeenOutside {
  ZiZuvClient client;
  bool Open(int port) {
    for (int i = 0; i < 300 && !client.ConnectTcp(port); ++i) {
      client.Close();
      usleep(100000);
    }
    client.Send(Zzi(1, "replay"));
    // The program listens from its start but answers from its first frames, which a loaded machine
    // holds back for long under the sanitizers: up to two minutes of looks.
    return !client.Await(2, 1, 24000).empty();
  }
  // ZZ_RIP for the replay that plays: to `time` hundredths from its start.
  void Seek(int time) {
    Packet p = Sized(80, kReplayInfo, 7);
    p[4] = 1;
    for (int i = 0; i < 4; ++i) p[size_t(8 + i)] = uint8_t(time >> (8 * i));
    client.Send(p);
  }
};

TEST(OnlineReplay, AGuestsReplayShowsItsOwnCarAndPlaysTheSameStepsAfterASeekBack) {
  Process master(std::string(KVZ_BUILD_DIR) + "/kvz-testmaster", {"--deadline-ms", "400000"});
  const int masterPort = std::atoi(master.WaitFor("port ", NowMs() + 10000).c_str());
  ASSERT_GT(masterPort, 0) << master.text;
  const int gamePort = FreePort(), hostZiZuv = FreePort(), guestZiZuv = FreePort();
  Instance host("Hana", masterPort), guest("Gina", masterPort);
  std::ofstream(guest.home + "/cfg.txt", std::ios::app) << "MPR Auto Save 2\n";
  host.Start({"/host=Replay Host", "/usemaster=hidden", "/port=" + std::to_string(gamePort), "/track=DO1",
              "/laps=5", "/zizuv=" + std::to_string(hostZiZuv)});
  ASSERT_TRUE(master.WaitForText("registered Replay Host", NowMs() + 60000)) << master.text << host.Log();
  const std::string liveSteps = guest.home + "/live-steps.txt", liveCars = guest.home + "/live-cars.txt";
  setenv("KVZ_STEP_CHECKSUMS", liveSteps.c_str(), 1);
  setenv("KVZ_STEP_CARS", liveCars.c_str(), 1);
  guest.Start({"/join=Replay Host", "/zizuv=" + std::to_string(guestZiZuv)});
  unsetenv("KVZ_STEP_CHECKSUMS");
  unsetenv("KVZ_STEP_CARS");
  ASSERT_TRUE(guest.WaitForLog("Ready...", NowMs() + 60000)) << guest.Log();

  // An AI driver on each computer: the guest's drives the guest's own car. Both are ready: the race runs.
  SeenOutside onHost, onGuest;
  ASSERT_TRUE(onHost.Open(hostZiZuv)) << host.Log();
  ASSERT_TRUE(onGuest.Open(guestZiZuv)) << guest.Log();
  onHost.client.Send(TypedLine("/ai"));
  usleep(1500000);
  onGuest.client.Send(TypedLine("/ai"));
  usleep(1500000);
  bool running = false;
  for (int i = 0; i < 200 && !running; ++i) {
    onHost.client.Send(Tiny(3, 7));
    const Packet state = onHost.client.Await(kReplayState, 3, 100);
    running = !state.empty() && state[15] == 1 && state[12] == 2;
    if (!running && i % 8 == 0) {
      onHost.client.Send(TypedLine("/ready"));
      onGuest.client.Send(TypedLine("/ready"));
    }
    usleep(250000);
  }
  ASSERT_TRUE(running) << host.Log() << guest.Log();

  // 40 s of racing on the guest, then the host goes: the guest's session ends and its replay is saved.
  for (const uint64_t until = NowMs() + 120000; LastStep(liveSteps) < 4000 && NowMs() < until;) usleep(200000);
  if (LastStep(liveSteps) < 4000) host.program->Load();
  ASSERT_GE(LastStep(liveSteps), 4000) << guest.Log() << "host:\n" << host.Log() << host.program->text;
  host.program.reset();
  ASSERT_TRUE(guest.WaitForLog("Saved MP replay -", NowMs() + 60000)) << guest.Log();
  guest.program.reset();
  const std::string log = guest.Log();
  const size_t saved = log.find("Saved MP replay -");
  std::string name = log.substr(saved + 17, log.find('\n', saved) - saved - 17);
  name = name.substr(name.find_first_not_of(' '));

  // Played as a player starts it: by name, from the start-up script. Part way in, a seek back to the
  // start: the replay plays again from there.
  std::filesystem::create_directories(guest.home + "/data/script");
  std::ofstream(guest.home + "/data/script/autoexec.kvz") << "/mpr " << name << "\n";
  const std::string playedSteps = guest.home + "/played-steps.txt", playedCars = guest.home + "/played-cars.txt";
  setenv("KVZ_STEP_CHECKSUMS", playedSteps.c_str(), 1);
  setenv("KVZ_STEP_CARS", playedCars.c_str(), 1);
  const int replayZiZuv = FreePort();
  guest.Start({"/player=Gina", "/zizuv=" + std::to_string(replayZiZuv)});
  unsetenv("KVZ_STEP_CHECKSUMS");
  unsetenv("KVZ_STEP_CARS");
  SeenOutside onReplay;
  ASSERT_TRUE(onReplay.Open(replayZiZuv)) << guest.Log();
  constexpr int kPlayed = 2500;
  for (const uint64_t until = NowMs() + 120000; LastStep(playedSteps) < kPlayed && NowMs() < until;) usleep(100000);
  ASSERT_GE(LastStep(playedSteps), kPlayed) << guest.Log();
  onReplay.Seek(0);
  const Packet done = onReplay.client.Await(kReplayInfo, 7);
  ASSERT_FALSE(done.empty()) << guest.Log();
  EXPECT_EQ(done[3], 0) << "the seek's result";
  auto runs = TraceRuns(playedSteps);
  for (const uint64_t until = NowMs() + 120000; (runs.size() < 2 || runs[1].rbegin()->first < kPlayed) && NowMs() < until;
       runs = TraceRuns(playedSteps))
    usleep(200000);
  guest.program.reset();
  EXPECT_NE(guest.Log().find("Replay restarted"), std::string::npos) << guest.Log();

  // The runs before and after the seek back agree at every step they share.
  ASSERT_GE(runs.size(), 2u);
  int shared = 0, differing = 0;
  for (const auto& [step, sum] : runs[0]) {
    const auto it = runs[1].find(step);
    if (it == runs[1].end()) continue;
    ++shared;
    if (it->second != sum && differing++ == 0) ADD_FAILURE() << "after the seek the replay differs first at step " << step;
  }
  EXPECT_GE(shared, kPlayed);
  EXPECT_EQ(differing, 0);

  // The guest's own car is in its replay and drives where it drove: its position packets put it back
  // on its path, and it runs on from each as the other computers saw it run.
  const CarTrace live = CarRun(liveCars), played = CarRun(playedCars);
  int ownCompared = 0;
  double ownFurthest = 0, ownTravel = 0, ownOffSum = 0;
  const CarAt* ownStart = nullptr;
  for (const auto& [key, at] : played) {
    const auto it = live.find(key);
    if (it == live.end() || !it->second.driven) continue;
    ++ownCompared;
    if (!ownStart) ownStart = &at;
    ownTravel = std::max(ownTravel, Metres(at, *ownStart));
    ownFurthest = std::max(ownFurthest, Metres(at, it->second));
    ownOffSum += Metres(at, it->second);
  }
  const double ownOffMean = ownCompared ? ownOffSum / ownCompared : 0;
  EXPECT_GE(ownCompared, kPlayed) << "the guest's own car is in its replay";
  EXPECT_GT(ownTravel, 50.0) << "the guest's own car drives in its replay";
  // Between its packets it runs on as the others saw it run; how far it strays then grows with the gaps
  // between the frames that sent them, which a loaded machine widens.
  EXPECT_LT(ownOffMean, 3.0) << "the guest's own car stays on the path it drove";
  EXPECT_LT(ownFurthest, 25.0) << "the guest's own car stays on the path it drove";
  std::printf("replay of a guest: %d steps alike after the seek back, own car %.0f m driven, %.2f m off on average, "
              "at most %.2f m\n", shared, ownTravel, ownOffMean, ownFurthest);
}

}  // namespace
}  // namespace kvz::test
