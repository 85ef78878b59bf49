// The real program online, headless, a host and two guests on loopback, each driven by an outside
// program over ZiZuv as a player would drive it: keys and typed lines. The race requests of a guest
// reach every computer and act by the vote's majority, a refused one tells why, spectating, joining,
// a new driver name, the pits and leaving act everywhere; and the host registered with the test master server stays listed over
// a silent link and registers again after the master went away and came back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/profile.h"
#include "core/textutil.h"
#include "tests/app/online_instance.h"
#include "tests/app/outside_program.h"
#include "tests/remote/zizuv_client.h"

namespace kvz::test {
namespace {

constexpr int kSessionSmall = 4, kSessionState = 5, kSessionRaceStart = 17, kRenamed = 20, kPitted = 22;
constexpr int kAskRaceTime = 8, kRaceTime = 6, kAskOnlineGame = 10, kOnlineGame = 10;

// One computer's outside program.
struct Remote : OutsideProgram {
  bool Open(int port) { return OutsideProgram::Open(port, "requests"); }
  // This computer's race clock in hundredths; -1 without an answer.
  int RaceTime() {
    client.Send(Tiny(8, kAskRaceTime));
    const Packet time = Await(kSessionSmall, 8, NowMs() + 10000);
    return time.size() == 8 && time[3] == kRaceTime ? int(I32(time, 4)) : -1;
  }
  // Drivers in the race as this computer counts them; -1 without an answer.
  int Entrants() {
    client.Send(Tiny(9, 7));
    const Packet sta = Await(kSessionState, 9, NowMs() + 10000);
    return sta.size() == 28 ? sta[12] : -1;
  }
};

// A driver profile of that name in the computer's data, written by the program's own writer.
void WriteProfile(const std::string& home, const char* driver) {
  char kept[sizeof g_plyName];
  std::memcpy(kept, g_plyName, sizeof kept);
  CopyText(g_plyName, driver, sizeof g_plyName);
  const std::string here = std::filesystem::current_path();
  std::filesystem::current_path(home);
  EXPECT_TRUE(SavePlayerProfile()) << driver;
  std::filesystem::current_path(here);
  std::memcpy(g_plyName, kept, sizeof kept);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct SessionRequests : ::testing::Test {
  std::unique_ptr<Process> master;
  int masterPort = 0, gamePort = 0;

  void StartMaster(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--deadline-ms", "400000"};
    args.insert(args.end(), extra.begin(), extra.end());
    master = std::make_unique<Process>(std::string(KVZ_BUILD_DIR) + "/kvz-testmaster", args);
    masterPort = std::atoi(master->WaitFor("port ", NowMs() + 10000).c_str());
  }
  // What the master printed, read through its open output: that stays readable for the whole wait,
  // even when the file's name has gone from /tmp meanwhile.
  std::string MasterText() const { return ReadText("/proc/" + std::to_string(master->pid) + "/fd/1"); }
  bool MasterSaid(const std::string& part, uint64_t deadline) const {
    for (;;) {
      if (MasterText().find(part) != std::string::npos) return true;
      if (NowMs() > deadline) return false;
      usleep(50000);
    }
  }
};

TEST_F(SessionRequests, AGuestsRequestsActOnEveryComputerByTheRulesOfTheSession) {
  StartMaster();
  ASSERT_NE(masterPort, 0) << MasterText();
  gamePort = FreePort();
  const int zizuv[3] = {FreePort(), FreePort(), FreePort()};
  Instance host("Hana", masterPort), gina("Gina", masterPort), ben("Ben", masterPort);
  host.Start({"/host=Request Host", "/usemaster=hidden", "/port=" + std::to_string(gamePort), "/track=DO2",
              "/vote=yes", "/restartmin=0", "/zizuv=" + std::to_string(zizuv[0])});
  ASSERT_TRUE(MasterSaid("registered Request Host", NowMs() + 60000)) << MasterText() << host.Log();
  gina.Start({"/join=Request Host", "/zizuv=" + std::to_string(zizuv[1])});
  ASSERT_TRUE(gina.WaitForLog("Ready...", NowMs() + 60000)) << gina.Log();
  ben.Start({"/join=Request Host", "/zizuv=" + std::to_string(zizuv[2])});
  ASSERT_TRUE(ben.WaitForLog("Ready...", NowMs() + 60000)) << ben.Log();
  Instance* all[3] = {&host, &gina, &ben};
  Remote remote[3];
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(remote[i].Open(zizuv[i])) << all[i]->Log();
  // Each outside program hears whether its computer hosts, and the name of the game's host.
  for (int i = 0; i < 3; ++i) {
    remote[i].client.Send(Tiny(11, kAskOnlineGame));
    const Packet game = remote[i].Await(kOnlineGame, 11, NowMs() + 10000);
    ASSERT_EQ(game.size(), 40u) << i;
    EXPECT_EQ(game[4], i == 0 ? 1 : 0) << i;
    EXPECT_EQ(TextAt(game, 8, 32), "Request Host") << i;
  }
  auto serviceAll = [&] {
    for (Remote& r : remote) r.Service();
  };
  // The outside programs keep answering while time passes.
  auto idle = [&](uint64_t ms) {
    for (const uint64_t until = NowMs() + ms; NowMs() < until;) serviceAll();
  };
  // A packet of the type reaches every computer's outside program.
  auto awaitAll = [&](int type) {
    bool seen[3] = {};
    for (const uint64_t until = NowMs() + 30000; NowMs() < until && !(seen[0] && seen[1] && seen[2]);)
      for (int i = 0; i < 3; ++i) seen[i] = seen[i] || !remote[i].Await(type, -1, NowMs() + 20).empty();
    return seen[0] && seen[1] && seen[2];
  };
  auto waitLog = [&](Instance& i, const std::string& line) {
    for (const uint64_t until = NowMs() + 30000; NowMs() < until; idle(100))
      if (i.Log().find(line) != std::string::npos) return true;
    return false;
  };
  // The race rules go by the computers' race clocks, which a loaded machine's slow frames hold back
  // behind the wall clock: a wait for race time asks the computer (bounded).
  auto raceTime = [&](int i, int hundredths) {
    for (const uint64_t until = NowMs() + 120000; NowMs() < until; idle(200))
      if (remote[i].RaceTime() >= hundredths) return true;
    return false;
  };
  auto everywhere = [&](const std::string& line, size_t times) {
    const uint64_t deadline = NowMs() + 30000;
    for (;;) {
      bool seen = true;
      for (Instance* i : all) seen = seen && Occurrences(i->Log(), line) >= times;
      if (seen) return true;
      if (NowMs() > deadline) return false;
      serviceAll();
    }
  };

  // Every driver enters the grid and is ready: the race starts on every computer.
  for (Remote& r : remote) {
    r.Type("/join");
    idle(1500);
  }
  for (Remote& r : remote) r.Type("/ready");
  ASSERT_TRUE(awaitAll(kSessionRaceStart)) << host.Log() << gina.Log() << ben.Log();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(remote[i].Entrants(), 3) << i;

  // Gina's restart vote reaches every computer; pressed again a little later it is held back (a second
  // one would take her vote back). Ben's vote makes the majority of three: the race starts again on
  // every computer.
  // A restart vote counts once the start lights are done: 15 s into the race on the host.
  ASSERT_TRUE(raceTime(0, 1500)) << host.Log();
  remote[1].Key('X', true);
  idle(500);
  remote[1].Key('X', true);
  ASSERT_TRUE(everywhere("Gina^L voted to RESTART", 1)) << host.Log();
  idle(1000);
  remote[2].Key('X', true);
  ASSERT_TRUE(everywhere("Ben^L voted to RESTART", 1)) << host.Log();
  EXPECT_TRUE(awaitAll(kSessionRaceStart)) << "no restart everywhere" << host.Log() << gina.Log();
  for (Instance* i : all) EXPECT_EQ(Occurrences(i->Log(), "voted to RESTART"), 2u) << i->Log();

  // Qualifying is refused in a practice session, with the reason, on Gina's computer alone.
  remote[1].Key('Q', true);
  ASSERT_TRUE(waitLog(gina, "Can't qualify - Practice session")) << gina.Log();
  EXPECT_EQ(host.Log().find("Can't qualify"), std::string::npos);

  // Ben spectates, then joins again, on every computer. The host sends back to the spectators a car
  // that joins in the first 12 s of a race, and a guest's join waits 12 s after the start lights (3 s in
  // practice): Ben joins once both clocks are past 15 s.
  remote[2].Key('S', true);
  ASSERT_TRUE(everywhere("Ben^L joined the spectators", 1)) << ben.Log();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(remote[i].Entrants(), 2) << i;
  ASSERT_TRUE(raceTime(0, 1500) && raceTime(2, 1500)) << host.Log() << ben.Log();
  remote[2].Type("/join");
  idle(3000);
  for (int i = 0; i < 3; ++i) {
    int entrants = -1;
    for (const uint64_t until = NowMs() + 20000; entrants != 3 && NowMs() < until; idle(200)) entrants = remote[i].Entrants();
    EXPECT_EQ(entrants, 3) << i << all[i]->Log();
  }

  // Gina takes the driver profile of another name: every computer hears of it. Then she asks for the
  // pits: her car goes there on every computer, under her new name.
  // Each computer's outside program hears of both: the new name with Gina's connection, her car in the pits.
  auto packetEverywhere = [&](int type, const std::function<bool(const Packet&)>& match) {
    bool seen[3] = {};
    for (const uint64_t until = NowMs() + 30000; NowMs() < until && !(seen[0] && seen[1] && seen[2]);)
      for (int i = 0; i < 3; ++i) {
        const Packet p = remote[i].Await(type, -1, NowMs() + 20);
        seen[i] = seen[i] || (!p.empty() && match(p));
      }
    return seen[0] && seen[1] && seen[2];
  };
  WriteProfile(gina.home, "Gena");
  remote[1].Type("/player Gena");
  EXPECT_TRUE(packetEverywhere(kRenamed, [](const Packet& p) {
    return p.size() == 36 && p[3] != 0 && std::memcmp(&p[4], "Gena", 5) == 0;
  })) << host.Log() << gina.Log();
  ASSERT_TRUE(everywhere("Gina^L renamed to Gena", 1)) << host.Log() << gina.Log();
  remote[1].Key('P', true);
  EXPECT_TRUE(packetEverywhere(kPitted, [](const Packet& p) { return p.size() == 4 && p[3] != 0; }))
      << host.Log() << gina.Log();
  ASSERT_TRUE(everywhere("Gena^L pitted", 1)) << host.Log() << gina.Log();
  // Her car is gone to the pits; she stays in the race without one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(remote[i].Entrants(), 3) << i;

  // Ben leaves: the host and Gina take him out at the same step.
  remote[2].Type("/leave");
  ASSERT_TRUE(waitLog(host, "Leave @ ")) << host.Log();
  ASSERT_TRUE(waitLog(gina, "Leave @ ")) << gina.Log();
  EXPECT_GT(host.LeaveStep("Ben"), 0);
  EXPECT_EQ(gina.LeaveStep("Ben"), host.LeaveStep("Ben"));
  EXPECT_EQ(remote[0].Entrants(), 2);
}

TEST_F(SessionRequests, TheRegisteredHostStaysListedAndRegistersAgainWhenTheMasterComesBack) {
  StartMaster();
  ASSERT_NE(masterPort, 0) << MasterText();
  gamePort = FreePort();
  Instance host("Hana", masterPort);
  host.Start({"/host=Listed Host", "/usemaster=hidden", "/port=" + std::to_string(gamePort), "/track=DO2"});
  // A loaded machine may take long to start the program; the wait ends as soon as it registered.
  ASSERT_TRUE(MasterSaid("registered Listed Host", NowMs() + 180000)) << MasterText() << host.Log();
  // The host's track, limits and rules follow the registration.
  EXPECT_TRUE(MasterSaid("got HIP size 20", NowMs() + 10000)) << MasterText();
  // Silent for 80 s, the link gets its keep-alive; the master's answer keeps it open.
  ASSERT_TRUE(MasterSaid("keep-alive", NowMs() + 100000)) << MasterText() << host.Log();
  EXPECT_TRUE(host.WaitForLog("Got master packet", NowMs() + 10000)) << host.Log();
  EXPECT_EQ(MasterText().find("host left"), std::string::npos) << MasterText();

  // The master goes away and comes back on its port: the host registers again, 30 to 90 s after the
  // loss, and sends its details again. The wait allows a minute beyond the longest back-off for a
  // loaded machine's slow frames.
  master.reset();
  const int port = masterPort;
  StartMaster({"--port", std::to_string(port)});
  ASSERT_EQ(masterPort, port) << MasterText();
  ASSERT_TRUE(MasterSaid("registered Listed Host", NowMs() + 150000)) << MasterText() << host.Log();
  EXPECT_TRUE(MasterSaid("got HIP size 20", NowMs() + 10000)) << MasterText();
}

// Packets of one type that reached an outside program, kept while the others are answered.
struct Collector {
  Remote* remote;
  std::vector<Packet> kept;
  void Pump(uint64_t ms) {
    remote->seen = [this](const Packet& p) { kept.push_back(p); };
    remote->Await(-1, -1, NowMs() + ms);
  }
  int Count(int type, const std::function<bool(const Packet&)>& match) const {
    return int(std::count_if(kept.begin(), kept.end(), [&](const Packet& p) { return p[1] == type && match(p); }));
  }
};

TEST_F(SessionRequests, AMissedRequiredStopIsPenalisedOnEveryComputerAndTheMasterHearsOfCarsAndPitVisits) {
  constexpr int kPenaltyPacket = 30, kResultPacket = 35;
  StartMaster();
  ASSERT_NE(masterPort, 0) << MasterText();
  gamePort = FreePort();
  const int zizuv[2] = {FreePort(), FreePort()};
  Instance host("Hana", masterPort), gina("Gina", masterPort);
  host.Start({"/host=Pit Host", "/usemaster=hidden", "/port=" + std::to_string(gamePort), "/track=DO2", "/laps=2",
              "/pitrequired=yes", "/zizuv=" + std::to_string(zizuv[0])});
  ASSERT_TRUE(MasterSaid("registered Pit Host", NowMs() + 60000)) << MasterText() << host.Log();
  gina.Start({"/join=Pit Host", "/zizuv=" + std::to_string(zizuv[1])});
  ASSERT_TRUE(gina.WaitForLog("Ready...", NowMs() + 60000)) << gina.Log();
  Remote remote[2];
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(remote[i].Open(zizuv[i])) << (i ? gina.Log() : host.Log());
  Collector seen[2] = {{&remote[0], {}}, {&remote[1], {}}};
  auto pumpAll = [&](uint64_t ms) {
    for (const uint64_t until = NowMs() + ms; NowMs() < until;)
      for (Collector& c : seen) c.Pump(20);
  };

  // An AI car on the host and Gina's car: the master hears of each car chosen, with its driver's id.
  remote[0].Type("/ai");
  pumpAll(1500);
  remote[1].Type("/join");
  pumpAll(1500);
  ASSERT_TRUE(MasterSaid("tgw 19 size 8", NowMs() + 20000)) << MasterText();
  for (uint64_t until = NowMs() + 20000; Occurrences(MasterText(), "tgw 19 size 8") < 2 && NowMs() < until;)
    pumpAll(200);
  // The host's car and Gina's, and Gina's car skin, which the master had not heard of.
  EXPECT_GE(Occurrences(MasterText(), "tgw 19 size 8"), 2u) << MasterText();
  EXPECT_TRUE(MasterSaid("got SK2 size 24", NowMs() + 5000)) << MasterText();
  // Gina is told that her road tyres do not suit this rallycross track (her log may lag the master's).
  const char* const kTyreWarning = "Warning : Road tyres on rallycross track";
  for (uint64_t until = NowMs() + 20000; gina.Log().find(kTyreWarning) == std::string::npos && NowMs() < until;)
    pumpAll(200);
  EXPECT_NE(gina.Log().find(kTyreWarning), std::string::npos) << gina.Log();
  for (Remote& r : remote) r.Type("/ready");
  bool started[2] = {};
  for (uint64_t until = NowMs() + 60000; !(started[0] && started[1]) && NowMs() < until; pumpAll(100))
    for (int i = 0; i < 2; ++i) started[i] = seen[i].Count(kSessionRaceStart, [](const Packet&) { return true; }) > 0;
  ASSERT_TRUE(started[0] && started[1]) << host.Log() << gina.Log();

  // Gina leaves her car for the pits: the master hears of it. The race's first frames build the
  // software GL driver's shaders, seconds each on a loaded machine under the sanitizers: the wait
  // allows two minutes.
  pumpAll(3000);
  remote[1].Key('P', true);
  EXPECT_TRUE(MasterSaid("tgw 17 size 4", NowMs() + 120000)) << MasterText() << host.Log() << gina.Log();

  // The AI car drives its two laps without the stop the race requires (its plan has one stint on this
  // track): on its last lap the host gives
  // it 30 seconds for the stop it did not make in time (reason 6), and every computer's results hold
  // the 30 seconds and its disqualification for the stop not made.
  auto penalised = [](const Packet& p) { return p[5] == 5 && p[6] == 6; };
  auto result = [](const Packet& p) { return p.size() == 84 && (p[74] & 16) && (p[74] & 64) && (p[82] | p[83] << 8) == 30; };
  for (uint64_t until = NowMs() + 300000; NowMs() < until; pumpAll(200))
    if (seen[0].Count(kResultPacket, result) > 0 && seen[1].Count(kResultPacket, result) > 0) break;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[i].Count(kPenaltyPacket, penalised), 1) << i << host.Log() << gina.Log();
    EXPECT_GT(seen[i].Count(kResultPacket, result), 0) << i << host.Log() << gina.Log();
  }
}

}  // namespace
}  // namespace kvz::test
