// The connections panel drawn over the race while its list is open: every computer of the session,
// the host first, with the buttons of an admin (kick, ban, the host options), of the cars (hand over,
// ask for) and of setups (send, take), and its vote or control label that shows its car.
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/input.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/net_context.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "screens/online_screens.h"
#include "ui/furniture.h"

namespace kvz {
namespace {

// Texts of this frame's buttons, one row per Player.
char g_title[48];
char g_commands[kMaxPlayers][40];

void Kick(Screen* s, int, intptr_t n) {
  if (n < 0 || n >= PlayerCount()) return;
  std::snprintf(g_commands[n], sizeof g_commands[n], "/kick %s", PlayerAt(int(n)).userName);
  ExecuteCommand(s, g_commands[n], 0);
}

void Ban(Screen* s, int, intptr_t n) {
  if (n < 0 || n >= PlayerCount()) return;
  std::snprintf(g_commands[n], sizeof g_commands[n], "/ban %s", PlayerAt(int(n)).userName);
  ExecuteCommand(s, g_commands[n], 0);
}

void HostOptions(Screen* s, int, intptr_t) {
  if (s) OpenChildScreen(s, CreateHostScreen(s));
}

bool HasCar(int connId) {
  if (!g_raceState) return false;
  for (int i = 0; i < g_raceState->entrantCount; ++i) {
    const DriverInfo& d = g_raceState->entrants[i].driver;
    if (d.connection == connId && (d.playerType == kLocalHuman || d.playerType == kRemoteHuman)) return true;
  }
  return false;
}

}  // namespace

// The size of a row: 0.04 of the height, less when more Players than 36 share the panel.
float ConnectionRowHeight(int players) { return players > 36 ? 0.04f * 36.0f / float(players) : 0.04f; }

void DrawConnectionsPanel(Screen* screen, int adminMode, int setupColumn, int carColumn) {
  const int count = PlayerCount();
  if (count <= 0) return;
  const int own = OwnConnection();
  const float width = 1.0f;
  const float h = ConnectionRowHeight(count);
  const float x0 = 1.0f - width, x1 = 1.0f;
  float y = -0.8f;
  std::snprintf(g_title, sizeof g_title, "%s (%d)", Tx("3a_connects"), count);
  AddButtonPlain(nullptr, x0, y, x1, y + h, 0, g_title, 0, 1, 17, &MessageColours[kColWhite], nullptr);
  const bool ownAdmin = own >= 0 && own < count && (own == 0 || PlayerAt(own).admin);
  const bool adminColumn = adminMode != 0 && g_netSession.multiplayer && !ReplayPlaying() &&
                           (ownAdmin || (g_net.hostFlags & 1));
  const bool ownCar = HasCar(PlayerAt(own >= 0 && own < count ? own : 0).connId);
  const bool userNames = g_shift && g_alt;
  const float nameX1 = x0 + width * 0.45f;
  for (int n = 0; n < count; ++n) {
    const Player& p = PlayerAt(n);
    y += h;
    const bool self = n == own;
    const bool highlight = n == 0 || (ownAdmin && p.admin);
    const char* name = userNames ? p.userName : p.driverName;
    AddButtonPlain(self || ReplayPlaying() ? nullptr : screen, x0, y, nameX1, y + h, n, name, 0, 1, 16,
                   &MessageColours[highlight ? kColYellow : kColWhite], nullptr);
    float x = nameX1;
    const float cell = width * 0.09f;
    if (adminColumn) {
      if (n != 0 && !self && !(ownAdmin && p.admin)) {
        AddButton(screen, x, y, x + cell, y + h, n, Tx("3a_smlb_kik"), 0, 0, 0, &g_uiColours.bigText, Kick);
        AddButton(screen, x + cell, y, x + 2 * cell, y + h, n, Tx("3a_smlb_ban"), 0, 0, 0, &g_uiColours.bigText, Ban);
      } else if (n == 0 && own == 0) {
        AddButton(adminMode == 2 ? nullptr : screen, x, y, x + 2 * cell, y + h, 0, Tx("3a_hoptions"), 0, 0, 0,
                  adminMode == 2 ? &g_uiColours.textUnavailable : &g_uiColours.bigText, HostOptions);
      }
    }
    x += 2 * cell;
    if (carColumn && !self) {
      const bool theirCar = HasCar(p.connId);
      if (ownCar != theirCar)
        AddButtonPlain(nullptr, x, y, x + cell, y + h, 0, "T", 0, 1, 17, &g_uiColours.bigText, nullptr);
    }
    x += cell;
    if (setupColumn && !self) {
      if (p.setupSent) {
        AddButtonPlain(nullptr, x, y, x + cell / 2, y + h, 0, "S", 0, 1, 17, &g_uiColours.bigText, nullptr);
        AddButtonPlain(nullptr, x + cell / 2, y, x + cell, y + h, 0, "S", 0, 1, 17, &MessageColours[kColYellow], nullptr);
      } else {
        AddButtonPlain(nullptr, x, y, x + cell, y + h, 0, "SS", 0, 1, 17, &g_uiColours.bigText, nullptr);
      }
    } else if (carColumn && !setupColumn && p.setupSent && !self) {
      AddButtonPlain(nullptr, x + cell / 2, y, x + cell, y + h, 0, "S", 0, 1, 17, &MessageColours[kColYellow], nullptr);
    }
    x += cell;
    if (adminMode != 0) {
      static const char* const kVotes[4] = {"", "X", "R", "Q"};
      const char* label = p.gameVote >= 1 && p.gameVote <= 3 ? kVotes[p.gameVote] : p.controlLabel ? p.controlLabel : "";
      AddButtonPlain(nullptr, x, y, x + cell, y + h, 0, label, 0, 1, 17,
                     p.gameVote >= 1 && p.gameVote <= 3 ? &MessageColours[kColYellow] : &g_uiColours.bigText, nullptr);
    }
  }
}

void DrawConnectionList(int, int ownCar, int multiplayer) {
  DrawConnectionsPanel(g_focusScreen, multiplayer ? 1 : 0, multiplayer && ownCar, multiplayer);
}

}  // namespace kvz
