// Step records of a session's computers through the game message table and the session messages'
// handlers (and an entrant's pit settings), on a host or a guest, in the setup or in a race, with a race of
// three entrants. After every record the session must still hold what it can: Players, entrants,
// settings within their limits.
//
// Input: a flags byte (bit 0 host, bits 1-2 computers - 2, bit 3 in a race), then records [Player
// number][length][that many bytes of length-prefixed messages].
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "fuzz/net_session.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/players.h"
#include "net/session_callees.h"
#include "race/entrants.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "tests/net/session_race.h"
#include "world/world.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogFileName("");
  SetMessageSink([](const char*, int) {});
  SetGameMessageHandler(56, HandlePitSettingsMessage);
  // A track change would start loading a world from the data folder.
  g_sessionCallees.applyTrackChange = [] {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool host = data[0] & 1;
  const int count = 2 + ((data[0] >> 1) & 3);
  StartFuzzSession(host, count, false);
  g_net.positionRate = 4;
  g_net.allowedCars = 0;
  g_trackChoice = TrackChoice{};
  g_gameMode = (data[0] & 8) ? kModeRunning : kModeNoSession;
  g_processedStep = 1;
  RaceState rs;
  test::AddEntrantPerComputer(rs, 3);
  g_raceState = &rs;
  for (size_t at = 1; at + 2 <= size;) {
    const int n = data[at] % PlayerCount();
    const size_t length = data[at + 1];
    at += 2;
    if (at + length > size) break;
    DispatchStepMessages(PlayerAt(n), n, int(length), data + at);
    at += length;
    if (PlayerCount() < 1 || PlayerCount() > kMaxPlayers || rs.entrantCount > kMaxEntrants || g_stepLead < 0 ||
        g_stepLead > 100 || g_net.positionRate < 3 || g_net.positionRate > 12 || g_netSession.wind > 2)
      __builtin_trap();
  }
  g_raceState = nullptr;
  g_netSession = NetSessionState{};
  g_stepLead = 0;
  g_pendingOutcome = g_outcomeDelay = 0;
  ResetSession(1, 0);
  return 0;
}
