// How far each computer's records run ahead of the step this one executes: the smoothed lead reported
// to the others (message 13), the host's simulation delay that follows the network (message 12), the
// host's emergency restart when it can no longer keep up, and the bars that show it all.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/input.h"
#include "core/log.h"
#include "net/game_frame.h"
#include "net/master_link.h"
#include "net/players.h"
#include "net/sync_checks.h"
#include "race/race_services.h"
#include "ui/button.h"
#include "ui/message.h"

namespace kvz {
namespace {

constexpr int kLagReportInterval = 800;     // multiplayer steps
constexpr int kDelayCheckInterval = 400;    // frames
constexpr int32_t kEmergencySteps = 4000;
constexpr int32_t kEmergencyEndSteps = 4100;
constexpr int kMaxSimulationDelay = 100;

void QueueSimulationDelay(int delay) {
  const uint8_t m[4] = {12, uint8_t(std::clamp(delay, 0, kMaxSimulationDelay)), 0, 0};
  QueueGameMessageChecked(m, sizeof m);
}

void AnnounceEmergencyRestart() {
  char text[64];
  std::snprintf(text, sizeof text, "%c HOST^1 : Emergency Restart", char(155));
  SendReportToAll(text);
  if (IsHostOnMaster()) {
    const uint8_t oos[8] = {'O', 'O', 'S', 0, 0, 0, 0, 0};
    SendMasterPacket(oos, sizeof oos);
  }
}

}  // namespace

void SendAverageLag() {
  if (g_netSession.mprPlayback) return;
  if (++g_sync.lagReportCount < kLagReportInterval) return;
  g_sync.lagReportCount = 0;
  const long lead = std::lrint(g_sync.smoothedLead);
  const uint8_t m[4] = {13, uint8_t(std::clamp<long>(lead, 0, 255)), 0, 0};
  QueueGameMessage(m, sizeof m);
}

void CheckConnectionLag() {
  if (g_netSession.mprPlayback) return;
  if (g_stepLead != g_sync.loggedDelay) {
    g_sync.loggedDelay = g_stepLead;
    WriteLogFormat("simulation delay %d", int(g_stepLead));
  }
  const int count = PlayerCount();
  const int own = OwnConnection();
  int64_t sum = 0;
  for (int n = 0; n < count; ++n) {
    Player& p = g_net.players[n];
    const int32_t ahead = int32_t(p.recordsReceived - uint32_t(g_processedStep));
    p.stepsAhead = ahead > 0 ? ahead : 0;
    if (n != own) {
      sum += p.stepsAhead;
      continue;
    }
    if (!g_net.hosting || p.stepsAhead <= kEmergencySteps) continue;
    if (!g_sync.emergency) {
      g_sync.emergency = 1;
      AnnounceEmergencyRestart();
    } else if (p.stepsAhead > kEmergencyEndSteps) {
      g_net.sessionOver = 4;
    }
    return;
  }
  const float average = count >= 2 ? float(sum / (count - 1)) : 0.0f;
  g_sync.smoothedLead = g_sync.smoothedLead * 0.98f + average * 0.02f;
  if (!g_net.hosting) return;
  if (++g_sync.delayCheckCount < kDelayCheckInterval) return;
  if (!g_netSession.guestConnecting) {
    if (g_lagCounter > 25)
      QueueSimulationDelay(g_stepLead + 1);
    else if (g_lagCounter < 5)
      QueueSimulationDelay(g_stepLead - 1);
  }
  g_sync.delayCheckCount = 0;
  g_lagCounter = 0;
}

void DrawLagBars() {
  if (g_interfaceDisplayMode > 1) return;
  constexpr float kBarHeight = 0.005f;
  const float right = g_interfaceDisplayMode == 1 ? 0.85f : 1.0f;
  const bool details = g_shift && g_alt;
  float y = -1.0f;
  auto bar = [&](int32_t value, uint32_t colour, uint32_t farColour) {
    if (value > 0) {
      const float first = 0.0006f * float(std::min(value, 100));
      DrawFlatQuad(right - first, y, right, y + kBarHeight, colour);
      if (value > 100)
        DrawFlatQuad(right - first - 0.00006f * float(value - 100), y, right - first, y + kBarHeight, farColour);
    }
    y += kBarHeight;
  };
  if (details) bar(g_stepLead, 0xFFFFFF00u, 0xFFFF8000u);
  // The host first, then the guests in their sorted order.
  const int count = PlayerCount();
  for (int k = 0; k < count; ++k) {
    const int n = k == 0 ? 0 : g_net.playerOrder[k - 1];
    if (n >= count) continue;
    const Player& p = g_net.players[n];
    bar(p.stepsAhead, n == OwnConnection() ? 0xFF40FF40u : 0xFF4080FFu, 0xFFFF4040u);
    if (details) bar(p.averageLag, 0xFFC0C0C0u, 0xFFFF4040u);
  }
}

}  // namespace kvz
