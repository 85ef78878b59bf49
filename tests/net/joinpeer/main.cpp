// One computer of the joining tests, started as a separate process: a host that admits joiners
// (--host) or a guest that joins one (--join ADDRESS --port P, or --join-name NAME through a master
// server, or --find-user NAME), each through the program's own calls, frame by frame. Every message
// line goes to stderr; the peer prints its own milestones to stdout: "port P" and "hosting" on a host,
// "state N" on every change of the guest's join state, "seed received" and "ended: TEXT" on a guest.
// With --data FOLDER (a generated data set) and --track CODE a peer loads that track first: a host then
// runs its session with two entrants of its own, and a guest that arrives in the session prints
// "in session", its player table ("table ..."), the entrants ("entrants ...") and the settings, then
// stays until --session-ms passed ("left") or its session ended ("session over: TEXT"). A host prints
// its table whenever the Player count changes. Every wait is bounded by --deadline-ms.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/textutil.h"
#include "core/track_sites.h"
#include "devices/response_tables.h"
#include "net/bans.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/hosting.h"
#include "net/join_sequence.h"
#include "net/master_link.h"
#include "net/players.h"
#include "platform/clock.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "ui/message.h"
#include "world/world.h"

using namespace kvz;

namespace {

uint32_t g_lastClock = 0;

// The game clock moves with the wall clock, as the frame loop moves it.
void Frame() {
  const uint32_t now = platform::TimeMs();
  if (g_lastClock) g_totalTime += now - g_lastClock;
  g_lastClock = now;
  g_timeNow = now;
  DrainMessageQueue();
}

std::string Name(const char* text, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && text[i]; ++i) out += text[i];
  return out;
}

void PrintSession(const char* who) {
  std::string table, entrants;
  for (int n = 0; n < PlayerCount(); ++n)
    table += " " + std::to_string(PlayerAt(n).connId) + ":" + Name(PlayerAt(n).driverName, 24);
  if (const RaceState* rs = g_raceState)
    for (int i = 0; i < rs->entrantCount; ++i)
      entrants += " " + std::to_string(rs->entrants[i].driver.entrantId) + ":" +
                  Name(rs->entrants[i].driver.name, 24) + "@" + std::to_string(rs->entrants[i].driver.connection);
  std::printf("%s table%s\n", who, table.c_str());
  std::printf("%s entrants%s\n", who, entrants.c_str());
  std::printf("%s settings qual=%d length=%d wind=%d pps=%d track=%s\n", who, g_netSession.qualifyingMinutes,
              g_netSession.raceLengthCode, g_netSession.wind, int(g_net.positionRate),
              g_trackWorld ? FormatTrackCode(*g_trackWorld).c_str() : "-");
}

// One session frame; prints the step at which the Player count changes.
void SessionFrame(const char* who) {
  const int before = PlayerCount();
  UpdateSessionClock();
  UpdateMultiplayer(0);
  while (g_processedStep < g_targetStep - g_stepLead && AllConnectionsAhead()) {
    const int count = PlayerCount();
    MultiplayerStep();
    if (PlayerCount() != count) std::printf("%s players %d at step %d\n", who, PlayerCount(), int(g_processedStep));
  }
  if (PlayerCount() != before) PrintSession(who);
}

// Loads the track of a code ("DO1") to the end; false when it cannot be loaded.
bool LoadTrack(const std::string& code) {
  const int site = FindTrackSiteByCode(code.c_str());
  if (site < 0) return false;
  CopyText(g_trackChoice.name, g_trackSites[site].name, sizeof g_trackChoice.name);
  g_trackChoice.configuration = uint8_t(code.size() > 2 ? code[2] - '0' : 1);
  g_trackChoice.reversed = code.size() > 3;
  g_trackChoice.lightScheme = 0;
  if (!LoadTrackWorld() || !g_trackWorld) return false;
  for (int i = 0; i < 100000 && g_trackWorld->loadStage != 0 && !g_trackWorld->failed; ++i) g_trackWorld->LoadStep();
  return !g_trackWorld->failed && g_trackWorld->loadStage == 0;
}

void AddHostEntrants() {
  if (!g_raceState) return;
  const char* names[2] = {"Host Driver", "Robot One"};
  for (int i = 0; i < 2; ++i) {
    DriverInfo d{};
    d.connection = 0;
    d.playerType = uint8_t(i == 0 ? kLocalHuman : kLocalAi);
    d.entrantId = uint8_t(200 + i);
    CopyText(d.name, names[i], 24);
    g_raceState->AddEntrant(d);
  }
  g_netSession.qualifyingMinutes = 10;
  g_netSession.raceLengthCode = 5;
  g_netSession.wind = 1;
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
        AddHostEntrants();
        std::printf("hosting\n");
        PrintSession("host");
      }
    } else {
      SessionFrame("host");
    }
    platform::SleepMs(5);
  }
  CloseNetwork();
  return 0;
}

int g_sessionMs = 0;

// In the session: the host's frames and this computer's own, until the time is up or the session ends.
int StayInSession(uint32_t until) {
  std::printf("in session\n");
  PrintSession("guest");
  while (int32_t(platform::TimeMs() - until) < 0) {
    Frame();
    SessionFrame("guest");
    if (g_net.sessionOver) {
      std::printf("session over\n");
      EndOnlineSession();
      return 0;
    }
    platform::SleepMs(5);
  }
  std::printf("left\n");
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
    if (state == kJsInSession && !g_sessionMs) {
      std::printf("still joined\n");
      CloseNetwork();
      return 0;
    }
    if (state == kJsInSession) return StayInSession(platform::TimeMs() + uint32_t(g_sessionMs));
    if (!g_sessionMs && seedAt && platform::TimeMs() - seedAt > uint32_t(lingerMs)) {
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
  std::string mode, target, port = "0", password, data, track;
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
    else if (a == "--session-ms") g_sessionMs = std::atoi(v.c_str());
    else if (a == "--data") data = v;
    else if (a == "--track") track = v;
    else if (a == "--driver") CopyText(g_plyName, v.c_str(), sizeof g_plyName);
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
  if (!data.empty() && chdir(data.c_str()) != 0) return 5;
  if (!track.empty() && !LoadTrack(track)) {
    std::printf("track not loaded\n");
    return 6;
  }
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
