// The lock-step multiplayer step: every computer takes the record of the same step from every
// Player's ring and executes it, Players in order, messages in order; then the removals due.
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/uitext.h"
#include "net/game_frame.h"
#include "net/players.h"
#include "race/race_progress.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "net/net_messages.h"

namespace kvz {
namespace {

// Alone: every record stored since the last step, in order. Records that the handlers flush now
// belong to the next step.
void TakeOwnRecords() {
  const int own = OwnConnection();
  Player& p = g_net.players[own];
  const uint32_t end = p.writePosition;
  while (p.readPosition != end) TakeStepMessages(p, own);
}

// Entrants of computers that are no longer in the session leave the race.
void RemoveStrayEntrants() {
  RaceState* rs = g_raceState;
  if (!rs) return;
  const int count = PlayerCount();
  for (int i = rs->entrantCount - 1; i >= 0; --i) {
    const RaceEntry& e = rs->entrants[i];
    if (e.driver.connection < count) continue;
    char name[33] = {};
    std::memcpy(name, e.driver.name, 24);
    // A translation that takes other arguments than the English text is not used as the format.
    constexpr const char* kEnglish = "removed %s^8 (bad connection)";
    const char* format = Tx("3a_rmvxbadc");
    if (!SameFormatArguments(kEnglish, format)) format = kEnglish;
    char line[128];
    std::snprintf(line, sizeof line, format, name);
    NetLine(line, true);
    if (g_gameSession && e.car) g_gameSession->RemoveCar(i);
    rs->RemoveEntrant(i);
  }
}

}  // namespace

bool AllConnectionsAhead() {
  const int count = PlayerCount();
  for (int n = 0; n < count; ++n) {
    const Player& p = g_net.players[n];
    if (!p.leaving && p.recordsReceived <= uint32_t(g_processedStep)) return false;
  }
  return true;
}

void MultiplayerStep() {
  // The same rounding on every computer, whatever touched the floating-point state since.
  std::fesetenv(FE_DFL_ENV);
  if (!g_netSession.multiplayer) {
    TakeOwnRecords();
    ++g_processedStep;
    StepFastestLapNotice();
    return;
  }
  // A Player that arrives during the step has no record of it yet.
  const int count = PlayerCount();
  for (int n = 0; n < count; ++n) {
    Player& p = g_net.players[n];
    if (p.recordsReceived > uint32_t(g_processedStep)) TakeStepMessages(p, n);
  }
  ++g_processedStep;
  for (int n = 0; n < PlayerCount();) {
    if (n != OwnConnection() && g_net.players[n].removeAfterStep) {
      const int before = PlayerCount();
      RemoveConn(n);
      // The last Player took this number: look at it again.
      if (PlayerCount() < before) continue;
      g_net.players[n].removeAfterStep = 0;
    }
    ++n;
  }
  RemoveStrayEntrants();
  StepFastestLapNotice();
}

}  // namespace kvz

namespace kvz {

int RunMenuSession(bool (*stopped)()) {
  UpdateSessionClock();
  UpdateMultiplayer(0);
  int steps = 0;
  while (g_processedStep < g_targetStep - g_stepLead && AllConnectionsAhead() && !(stopped && stopped())) {
    MultiplayerStep();
    SendAverageLag();
    ++steps;
  }
  // The lag is watched between races as during one.
  if (g_processedStep < g_targetStep - g_stepLead) ++g_lagCounter;
  CheckConnectionLag();
  return steps;
}

}  // namespace kvz
