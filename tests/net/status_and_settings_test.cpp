// The status files outside tools read, and the host settings' rules.
#include <gtest/gtest.h>

#include "tests/net/net_fixture.h"

#include <filesystem>

#include "core/cartable.h"
#include "core/config.h"
#include "core/fileutil.h"
#include "core/program.h"
#include "core/textutil.h"
#include "net/connection_loss.h"
#include "net/host_settings.h"
#include "net/join_sequence.h"
#include "net/status_file.h"
#include "race/race_state.h"
#include "tests/temp_folder.h"
#include "world/world.h"

namespace kvz {
namespace {

using test::NetTest;

struct StatusFileTest : NetTest {
  test::TempFolder folder;
  void SetUp() override {
    NetTest::SetUp();
    std::filesystem::create_directory("data");
    CopyText(g_gameName, "Status Host", sizeof g_gameName);
    CopyText(g_trackChoice.name, g_trackSites[0].name, sizeof g_trackChoice.name);
    g_trackChoice.configuration = 2;
    g_trackChoice.reversed = 1;
    g_connToMaster = 2;
    g_maxConns = 8;
    g_mpRules = int(kAllCarsMask);
  }
  void TearDown() override {
    delete g_raceState;
    g_raceState = nullptr;
    NetTest::TearDown();
  }
  static std::string Read(const std::string& path) {
    std::vector<uint8_t> bytes;
    return ReadWholeFile(path, bytes) ? std::string(bytes.begin(), bytes.end()) : "";
  }
};

TEST_F(StatusFileTest, AHostWritesItsSessionWholeUnderItsPortAndOfflineBeforeIt) {
  CopyText(g_gamePort, "28999", sizeof g_gamePort);
  WriteStatusFile();
  EXPECT_EQ(Read("data/host28999.txt"), "kvz=0.7K3\nstatus=offline\n");
  Session(3, 0, true);
  g_raceState = new RaceState();
  g_mpRules = 1 | 4 | 1 << 19;
  // A line break in a name would forge lines of its own.
  CopyText(PlayerAt(1).driverName, "Evil\nstatus=ingame", 24);
  struct Case {
    int code;
    const char* length;
  } cases[] = {{195, "hours=5\n"}, {120, "laps=300\n"}, {0, "laps=0\n"}};
  for (const Case& c : cases) {
    g_raceState->raceLengthCode = uint8_t(c.code);
    WriteStatusFile();
    const std::string text = Read("data/host28999.txt");
    EXPECT_EQ(text.substr(0, text.find("qual=")),
              "kvz=0.7K3\nstatus=online\nguests=2\nmaxguests=7\nhost=Status Host\nusemaster=hidden\n"
              "trackcfg=DO2R\ncars=10100000000000000001\n");
    EXPECT_NE(text.find(c.length), std::string::npos) << text;
    EXPECT_NE(text.find("conn=Player 0\nconn=Evil status=ingame\nconn=Player 2\n"), std::string::npos) << text;
  }
  // A second host on the default port keeps its own file; a host that ends removes only its own.
  CopyText(g_gamePort, "53392", sizeof g_gamePort);
  WriteStatusFile();
  EXPECT_TRUE(std::filesystem::exists("data/host53392.txt"));
  RemoveStatusFile();
  EXPECT_FALSE(std::filesystem::exists("data/host53392.txt"));
  EXPECT_TRUE(std::filesystem::exists("data/host28999.txt"));
  // Nothing is written or removed while a multiplayer replay plays.
  g_netSession.mprPlayback = 1;
  CopyText(g_gamePort, "28999", sizeof g_gamePort);
  RemoveStatusFile();
  EXPECT_TRUE(std::filesystem::exists("data/host28999.txt"));
}

TEST_F(StatusFileTest, AGuestNamesItsHost) {
  Session(2, 1, false);
  CopyText(g_join.hostName, "Far\rHost", sizeof g_join.hostName);
  WriteStatusFile();
  EXPECT_EQ(Read("data/guest.txt"), "kvz=0.7K3\nstatus=online\njoined=Far Host\n");
  g_gameMode = kModeRunning;
  WriteStatusFile();
  EXPECT_EQ(Read("data/guest.txt"), "kvz=0.7K3\nstatus=ingame\njoined=Far Host\n");
  g_join = JoinSequence{};
}

TEST(HostSettings, RangesFollowEachOther) {
  g_maxConns = 10;
  g_adminSlots = 8;
  StepMaxGuests(-1);
  EXPECT_EQ(g_maxConns, 9);
  EXPECT_EQ(g_adminSlots, 7);
  StepAdminSlots(+5);
  EXPECT_EQ(g_adminSlots, 7);
  g_maxConns = 48;
  StepMaxGuests(+1);
  EXPECT_EQ(g_maxConns, 48);
  g_connToMaster = 1;
  g_packsPerSec = 6;
  StepPacketsPerSecond(+1);
  EXPECT_EQ(g_packsPerSec, 6);
  g_connToMaster = 0;
  StepPacketsPerSecond(+1);
  EXPECT_EQ(g_packsPerSec, 7);
  EXPECT_EQ(ClampPacketsPerSecond(12, 2), 6);

  g_modemType = 3;
  const struct {
    const char* typed;
    const char* error;
  } uploads[] = {{"15", "Upload at least 16 kbits"}, {"8193", "Upload maximum 8192 kbits"}, {"16", nullptr}};
  for (const auto& u : uploads) {
    CopyText(g_uploadBandwidth, u.typed, sizeof g_uploadBandwidth);
    const UploadCheck check = ComputeUploadCheck();
    EXPECT_STREQ(check.error ? check.error : "", u.error ? u.error : "") << u.typed;
  }
  // 1m / 256 cable, 4 packets a second, 8 guests of 1 car and 1 on the host, 12 in the race:
  // 1 x 7 + 7 x 6 = 49 cars of 384 bytes a second to upload, more than 32 KB.
  g_modemType = 2;
  g_packsPerSec = 4;
  g_maxConns = 8;
  g_carsPerGuest = 1;
  g_carsPerHost = 1;
  g_carsInRace = 12;
  const UploadCheck check = ComputeUploadCheck();
  EXPECT_EQ(check.available, 256 * 128.0f);
  EXPECT_EQ(check.cars, 49.0f);
  EXPECT_EQ(check.required, 49 * 384.0f);
  EXPECT_TRUE(check.ok);
  g_maxConns = 16;
  EXPECT_FALSE(ComputeUploadCheck().ok);
}

TEST(HostSettings, AHostOpensOnlyWithANameACarAndSomeoneToDrive) {
  CopyText(g_gameName, "", sizeof g_gameName);
  EXPECT_STREQ(CheckHostStart(0), "Host name must not be empty");
  CopyText(g_gameName, "H", sizeof g_gameName);
  g_mpRules = 0;
  EXPECT_STREQ(CheckHostStart(0), "At least one car model must be allowed");
  g_mpRules = int(kAllCarsMask);
  g_carsPerHost = 2;
  g_carsPerGuest = 0;
  EXPECT_STREQ(CheckHostStart(1), "Host or guest drivers must be allowed");
  g_maxConns = 60;
  g_adminSlots = 8;
  EXPECT_EQ(CheckHostStart(0), nullptr);
  EXPECT_EQ(g_maxConns, 48);
}

// Removal: the departure is queued once for every computer, and a joiner's failure is handled by its
// join state.
struct ConnectionLossTest : NetTest {};

TEST_F(ConnectionLossTest, QuietRemovedAndFailedComputersGoByTheirJoinState) {
  Session(3, 0, true);
  Link(0, 1);
  Link(1, 2);
  Link(2, 3);  // a joiner being admitted
  g_net.joinState = 2;
  // Player 2 was kicked, but another computer is being admitted: it stays for now.
  PlayerAt(2).removalReason = kLeaveKicked;
  CheckGuestConnections();
  EXPECT_EQ(g_net.connections[1].lost, 0);
  // The joiner fails: its join is cancelled and the record behind it examined again.
  g_net.connections[2].lost = 1;
  CheckGuestConnections();
  EXPECT_EQ(g_net.joinState, JS_NONE);
  EXPECT_EQ(ConnectionsInUse(), 2);
  // Nobody is being admitted any more: the kicked one goes at the next check.
  CheckGuestConnections();
  EXPECT_EQ(g_net.connections[1].lost, 1);
  EXPECT_EQ(PlayerAt(2).leaving, 1);
  EXPECT_EQ(PlayerAt(2).leaveReason, kLeaveKicked);
  // A guest whose records fell more than 1000 steps behind times out; one ahead of this computer does not.
  g_net.frameCounter = 5000;
  PlayerAt(1).recordsReceived = 3999;
  CheckGuestConnections();
  EXPECT_EQ(PlayerAt(1).leaveReason, kLeaveTimedOut);
  g_net.frameCounter = 10;
  PlayerAt(1) = Player{};
  PlayerAt(1).recordsReceived = 0xFFFFFFF0u;
  g_net.connections[0].lost = 0;
  g_net.connections[0].sendPermitted = 1;
  CheckGuestConnections();
  EXPECT_EQ(g_net.connections[0].lost, 0);
}

TEST_F(ConnectionLossTest, AGuestLosingItsHostEndsTheSessionAndRetriesAFailedSyncTwice) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    Session(2, 1, false);
    Link(0, 0);
    g_net.ownLeaveReason = 2;
    g_net.connections[0].lost = 1;
    CheckLostHost();
    EXPECT_EQ(g_net.endRequested, 1);
    EXPECT_EQ(g_net.rejoinRetries, std::min(attempt + 1, 2));
  }
  // Removing a Player when this computer is the last one makes this computer that Player.
  Session(3, 2, false);
  RemoveConn(1);
  EXPECT_EQ(OwnConnection(), 1);
  EXPECT_EQ(PlayerCount(), 2);
  EXPECT_STREQ(PlayerAt(1).driverName, "Player 2");
  g_net.rejoinRetries = 0;
  g_net.ownLeaveReason = 0;
}

}  // namespace
}  // namespace kvz
