#pragma once
// The registered host's link to the master server while its session runs: the per-frame poll (reading,
// keep-alive, time-out, the randomised back-off of the reconnections), the master's packets to a host
// in session and the reports of guests and bans.
#include <cstdint>

namespace kvz {

constexpr uint32_t kMasterKeepAliveMs = 80000;
constexpr uint32_t kMasterSilenceMs = 120000;
constexpr int kMostReconnections = 400;

struct MasterSessionLink {
  uint32_t silentMs = 0;       // since the last packet from the master
  int32_t keepAliveSent = 0;   // once per silent period
  uint32_t nextReconnect = 0;  // frame-loop clock ms
  int32_t reconnections = 0;   // attempts since the last working link was lost
};
extern MasterSessionLink g_masterSession;
// The host screen's button closed the link: the poll leaves it closed until the button opens it.
extern int g_masterClosedByButton;

// Once a frame on a host that uses the master server, unless the link was closed by the button.
void PollMasterLink();
// Every packet the master sends a host in session.
void MasterPacketHandler(int length, const uint8_t* bytes);
// A registration starts now, and the next one no sooner than base x (0.5 to 1.5) ms from now.
void ScheduleReconnect(uint32_t base);
// A working link was lost: the attempts count from 0 again, the first in 30 to 90 s.
void ResetReconnectTimer();
// Bans the user name for 0 days (12 hours) and tells the master; nothing for an empty name.
void BanAndReport(const char* userName);

}  // namespace kvz
