// One computer of the joining tests, started as a separate process: a host that admits joiners
// (--host) or a guest that joins one (--join ADDRESS --port P, or --join-name NAME through a master
// server, or --find-user NAME), each through the program's own calls, frame by frame. Every message
// line goes to stderr; the peer prints its own milestones to stdout: "port P" and "hosting" on a host,
// "state N" on every change of the guest's join state, "seed received" and "ended: TEXT" on a guest.
// Every wait is bounded by --deadline-ms.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/frame.h"
#include "core/log.h"
#include "devices/response_tables.h"
#include "net/bans.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/hosting.h"
#include "net/join_sequence.h"
#include "net/master_link.h"
#include "platform/clock.h"
#include "ui/message.h"

using namespace kvz;

namespace {

void Frame() {
  g_totalTime = platform::TimeMs();
  g_timeNow = g_totalTime;
  DrainMessageQueue();
}

int Host(int deadlineMs) {
  if (!StartHosting(nullptr)) return 3;
  std::printf("port %u\n", unsigned(g_net.tcpLocal.port));
  const uint32_t begin = platform::TimeMs();
  bool open = false;
  while (platform::TimeMs() - begin < uint32_t(deadlineMs)) {
    Frame();
    if (!open) {
      const int r = UpdateHostStart(nullptr);
      if (r < 0) return 4;
      if (r > 0) {
        open = true;
        std::printf("hosting\n");
      }
    } else {
      PollConnections(nullptr, ReceiveGameData);
      PollGameUdp();
      PollMasterLink();
    }
    platform::SleepMs(5);
  }
  CloseNetwork();
  return 0;
}

int Guest(int deadlineMs, int lingerMs) {
  const uint32_t begin = platform::TimeMs();
  int last = -1;
  uint32_t seedAt = 0;
  while (platform::TimeMs() - begin < uint32_t(deadlineMs)) {
    Frame();
    const int state = UpdateJoin(nullptr);
    if (state != last) {
      std::printf("state %d\n", state);
      last = state;
    }
    if (g_join.seedReceived && !seedAt) {
      std::printf("seed received\n");
      seedAt = platform::TimeMs();
    }
    if (state == kJsForm) {
      std::printf("ended: %s\n", g_join.message);
      return 0;
    }
    if (seedAt && platform::TimeMs() - seedAt > uint32_t(lingerMs)) {
      std::printf("still joined\n");
      CloseNetwork();
      return 0;
    }
    platform::SleepMs(5);
  }
  std::printf("deadline\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode, target, port = "0", password;
  int deadlineMs = 30000, lingerMs = 1000;
  bool alterCars = false;
  g_configFileName = "/nonexistent/cfg.txt";
  ReadConfig();
  g_connToMaster = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::string v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--alter-cars") {
      alterCars = true;
      continue;
    }
    ++i;
    if (a == "--host") mode = "host", std::snprintf(g_gameName, sizeof g_gameName, "%s", v.c_str());
    else if (a == "--join") mode = "join", target = v;
    else if (a == "--join-name") mode = "join-name", target = v;
    else if (a == "--find-user") mode = "find-user", target = v;
    else if (a == "--port") port = v;
    else if (a == "--password") password = v;
    else if (a == "--game-password") std::snprintf(g_gamePass, sizeof g_gamePass, "%s", v.c_str());
    else if (a == "--admin-password") std::snprintf(g_gameAdmin, sizeof g_gameAdmin, "%s", v.c_str());
    else if (a == "--max-guests") g_maxConns = std::atoi(v.c_str()) + 1;
    else if (a == "--admin-slots") g_adminSlots = std::atoi(v.c_str());
    else if (a == "--bans") g_banFileName = v;
    else if (a == "--user") std::snprintf(g_userName, sizeof g_userName, "%s", v.c_str());
    else if (a == "--online-password") g_onlinePassword = v;
    else if (a == "--master") {
      std::snprintf(g_masterHost, sizeof g_masterHost, "127.0.0.1");
      g_masterPort = std::atoi(v.c_str());
    } else if (a == "--listed") g_connToMaster = std::atoi(v.c_str());
    else if (a == "--deadline-ms") deadlineMs = std::atoi(v.c_str());
    else if (a == "--linger-ms") lingerMs = std::atoi(v.c_str());
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  SetLogFileName("");
  BuildCrcTable();
  BuildResponseTables();
  InitMessageLines();
  g_networkDebug = 1;
  // A guest built with other car data than the host's.
  if (alterCars) g_responseTables.c.values[10] += 0.25f;
  std::snprintf(g_gamePort, sizeof g_gamePort, "%s", mode == "host" ? port.c_str() : "0");
  if (mode == "host") return Host(deadlineMs);
  bool started = false;
  if (mode == "join") started = StartJoinToAddress(nullptr, target.c_str(), port.c_str(), password.c_str());
  if (mode == "join-name") started = StartJoinByName(nullptr, target.c_str(), password.c_str());
  if (mode == "find-user") started = StartUserSearch(nullptr, target.c_str());
  if (!started) {
    std::printf("ended: %s\n", g_join.message);
    return 0;
  }
  return Guest(deadlineMs, lingerMs);
}
