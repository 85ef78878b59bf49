// A host and two guests as separate processes on loopback (tests/net/peer --drive), each driving its
// own car and sending its position packets: every computer ends with every car where its owner put it,
// with the same car choices, and with the lap, the pit stop and its new setup, the penalty and the reset
// of one car. A guest that claims a built-in car with a wrong check value is refused by the host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/net/peer_process.h"

namespace {

using kvz::test::NowMs;

struct PositionsPeer : kvz::test::Process {
  explicit PositionsPeer(std::vector<std::string> args) : Process(KVZ_NET_PEER, std::move(args)) {}
};

std::vector<std::string> Args(std::vector<std::string> first) {
  for (const char* a : {"--race", "--drive", "--percent", "0", "--steps", "1200", "--deadline-ms", "40000"})
    first.push_back(a);
  return first;
}

TEST(RacePositionsTest, EveryComputerSeesEveryCarWhereItsOwnerDroveItAndTheSameRaceEvents) {
  const uint64_t deadline = NowMs() + 60000;
  PositionsPeer host(Args({"--host", "2"}));
  const std::string port = host.WaitFor("port ", deadline);
  ASSERT_FALSE(port.empty()) << host.text;
  PositionsPeer gina(Args({"--guest", "1", "--port", port})), ben(Args({"--guest", "2", "--port", port}));
  ASSERT_EQ(gina.Finish(deadline), 0) << gina.text;
  ASSERT_EQ(ben.Finish(deadline), 0) << ben.text;
  host.Finish(deadline);

  const std::vector<std::string> onHost = host.Lines("car ");
  ASSERT_EQ(onHost.size(), 3u) << host.text;
  // Each car stands where its own computer left it: 20 m apart across, 50 m along after 5 s at 10 m/s;
  // guest 1's car was reset by the host to (-30, 40) after its lap, stop with a new setup and
  // drive-through penalty.
  EXPECT_EQ(onHost[0], "car 100 0 3277000 laps 0 stops 0 penalty 0 ballast 0 choice KORA GT TURBO");
  EXPECT_EQ(onHost[1], "car 101 -1966080 2621440 laps 1 stops 1 penalty 2 ballast 20 choice TAVO GT");
  EXPECT_EQ(onHost[2], "car 102 2621440 3277000 laps 0 stops 0 penalty 0 ballast 0 choice NUXA TURBO");
  EXPECT_EQ(ben.Lines("car "), onHost);
  // The car's own computer counts its stop and fits its new setup at the same step as the others: the
  // computers compare both.
  EXPECT_EQ(gina.Lines("car "), onHost);
  // The pit stop is announced on the other computers.
  for (const PositionsPeer* p : {&host, &ben}) EXPECT_NE(p->text.find("Driver 1^L made a pit stop"), std::string::npos);
  EXPECT_EQ(gina.text.find("made a pit stop"), std::string::npos);
}

TEST(RacePositionsTest, TheHostRefusesAGuestsModifiedBuiltInCar) {
  const uint64_t deadline = NowMs() + 60000;
  PositionsPeer host(Args({"--host", "2"}));
  const std::string port = host.WaitFor("port ", deadline);
  ASSERT_FALSE(port.empty()) << host.text;
  PositionsPeer gina(Args({"--guest", "1", "--port", port}));
  PositionsPeer ben(Args({"--guest", "2", "--port", port, "--bad-car", "--idle-exit-ms", "3000"}));
  ASSERT_TRUE(host.WaitForText("lost 2 at step", deadline)) << host.text;
  EXPECT_NE(host.text.find("Modified car - guest disconnected"), std::string::npos) << host.text;
  EXPECT_NE(host.text.find("Guest 2^L was kicked"), std::string::npos) << host.text;
  EXPECT_EQ(host.text.find("lost 1 at step"), host.text.find("lost 1 at step 1")) << "the good guest stays";
  ben.Finish(deadline);
  gina.Finish(deadline);
  host.Finish(deadline);
  EXPECT_NE(ben.text.find("session over"), std::string::npos) << ben.text;
}

}  // namespace
