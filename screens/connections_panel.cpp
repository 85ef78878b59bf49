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
#include "race/car_rules.h"
#include "screens/online_screens.h"
#include "screens/setup_screen.h"
#include "ui/furniture.h"
#include "vehicle/car.h"

namespace kvz {
namespace {

// Static, so the text is still there after DrawConnectionsPanel returns.
char g_title[48];

// The own car's entrant when it is in this race.
const RaceEntry* OwnCarEntrant(int own) {
  // An entrant without a car counts as none, so a caller that gets a result may follow its car
  // pointer unchecked.
  const RaceEntry* e = own >= 0 ? HumanEntrantOfConnection(own) : nullptr;
  return e && e->car ? e : nullptr;
}

}  // namespace

// The size of a row: 0.04 of the height, less when more Players than 36 share the panel.
float ConnectionRowHeight(int players) { return players > 36 ? 0.04f * 36.0f / float(players) : 0.04f; }

// The columns from left to right are the name (0 to 0.45), the admin buttons (to 0.63), the car
// (to 0.72), the setup (to 0.81) and the vote or control label (to 0.90). An adminMode of 0 leaves
// out the admin buttons and the last column.
void DrawConnectionsPanel(Screen* screen, int adminMode, int setupColumn, int carColumn) {
  const int count = PlayerCount();
  if (count <= 0) return;
  const int own = OwnConnection();
  const float width = 1.0f;
  // The title takes a row of the same height. With 48 players a row is 0.04 * 36 / 48 = 0.03, so
  // the rows below the title still fill 1.44 in all.
  const float h = ConnectionRowHeight(count);
  const float x0 = 1.0f - width, x1 = 1.0f;
  float y = -0.8f;
  std::snprintf(g_title, sizeof g_title, "%s (%d)", Tx("3a_connects"), count);
  AddButtonPlain(nullptr, x0, y, x1, y + h, 0, g_title, 0, 1, 17, &MessageColours[kColWhite], nullptr);
  // Connection 0 counts as an admin without the flag. The range is tested first because PlayerAt
  // is called with own.
  const bool ownAdmin = own >= 0 && own < count && (own == 0 || PlayerAt(own).admin);
  const bool adminColumn = adminMode != 0 && g_netSession.multiplayer && !ReplayPlaying() &&
                           (ownAdmin || (g_net.hostFlags & 1));
  const RaceEntry* ownEntrant = OwnCarEntrant(own);
  // Holding Shift and Alt together shows user names in place of driver names.
  const bool userNames = g_shift && g_alt;
  const float nameX1 = x0 + width * 0.45f;
  // The host first, then the guests in name order.
  int rows[kMaxPlayers] = {0};
  // rows[0] is already 0, the host, so filling starts at 1. The loop passes over the host and
  // entries that are not below count, which may leave fewer rows than players.
  int shown = 1;
  for (int i = 0; i < count && shown < count; ++i)
    if (g_net.playerOrder[i] > 0 && g_net.playerOrder[i] < count) rows[shown++] = g_net.playerOrder[i];
  for (int i = 0; i < shown; ++i) {
    const int n = rows[i];
    const Player& p = PlayerAt(n);
    y += h;
    const bool self = n == own;
    const bool highlight = n == 0 || (ownAdmin && p.admin);
    static char names[kMaxPlayers][25];
    // Only 24 of the 25 bytes are ever written. The last stays zero from static storage and ends a
    // name that fills the whole field.
    std::memcpy(names[n], userNames ? p.userName : p.driverName, 24);
    // Our own row, and every row during a replay, is a plain label that cannot be clicked.
    const bool addressable = !self && !ReplayPlaying();
    AddButtonPlain(addressable ? screen : nullptr, x0, y, nameX1, y + h, n, names[n], 0, 1, 16,
                   &MessageColours[highlight ? kColYellow : kColWhite], addressable ? AddressPlayer : nullptr);
    float x = nameX1;
    const float cell = width * 0.09f;
    if (adminColumn) {
      // No kick or ban for the host or for ourselves, nor for another admin when we are one too.
      if (n != 0 && !self && !(ownAdmin && p.admin)) {
        AddButton(screen, x, y, x + cell, y + h, n, Tx("3a_smlb_kik"), 0, 0, 0, &g_uiColours.bigText, KickGuest);
        AddButton(screen, x + cell, y, x + 2 * cell, y + h, n, Tx("3a_smlb_ban"), 0, 0, 0, &g_uiColours.bigText, BanGuest);
      } else if (n == 0 && own == 0) {
        // With adminMode 2 the button stays visible in the unavailable colour, with no screen
        // attached to it.
        AddButton(adminMode == 2 ? nullptr : screen, x, y, x + 2 * cell, y + h, 0, Tx("3a_hoptions"), 0, 0, 0,
                  adminMode == 2 ? &g_uiColours.textUnavailable : &g_uiColours.bigText, OpenHostOptionsPanel);
      }
    }
    // x moves on even when nothing was drawn, so the later columns line up in every row.
    x += 2 * cell;
    if (carColumn && !self) {
      const RaceEntry* theirs = HumanEntrantOfConnection(n);
      const bool theirCar = theirs && theirs->car;
      // A car can change hands only when exactly one side has one; with two cars or none the cell
      // stays empty.
      if (ownEntrant && !theirCar) {
        // Our car for them: offered already, or offered now once the pit stop is done.
        const Car& car = *ownEntrant->car;
        if (car.pitRequests[1] == n) {
          AddButtonPlain(nullptr, x, y, x + cell, y + h, n, "T", 0, 1, 17, &g_uiColours.bigText, nullptr);
        } else {
          // Until the pit stop is done the button is still there, but a click only shows a message
          // saying when the car can be handed over.
          const bool pitted = ownEntrant->rules.pitLaneState == kPitLaneDone;
          AddButtonPlain(screen, x, y, x + cell, y + h, n, "T", 0, 1, 17,
                         car.pitRequests[0] == n ? &MessageColours[kColYellow] : &g_uiColours.bigText,
                         pitted ? HandOverCarButton : SayHandOverAfterPitStop);
        }
      } else if (!ownEntrant && theirCar) {
        const Car& car = *theirs->car;
        // The mirror case: a plain label once we have asked for their car, a yellow button when
        // they have offered it to us.
        if (car.pitRequests[0] == own) {
          AddButtonPlain(nullptr, x, y, x + cell, y + h, n, "T", 0, 1, 17, &g_uiColours.bigText, nullptr);
        } else {
          AddButtonPlain(screen, x, y, x + cell, y + h, n, "T", 0, 1, 17,
                         car.pitRequests[1] == own ? &MessageColours[kColYellow] : &g_uiColours.bigText,
                         RequestCarFromPlayer);
        }
      }
    }
    x += cell;
    if (setupColumn && !self) {
      // The cell is split in two: the left S sends our setup, the yellow one saves theirs. A
      // successful save clears setupSent, and the cell goes back to a single SS.
      if (p.setupSent) {
        AddButtonPlain(screen, x, y, x + cell / 2, y + h, n, "S", 0, 1, 17, &g_uiColours.bigText, SendSetupToPlayer);
        AddButtonPlain(screen, x + cell / 2, y, x + cell, y + h, n, "S", 0, 1, 17, &MessageColours[kColYellow],
                       SaveSetupOfPlayer);
      } else {
        AddButtonPlain(screen, x, y, x + cell, y + h, n, "SS", 0, 1, 17, &g_uiColours.bigText, SendSetupToPlayer);
      }
    } else if (carColumn && !setupColumn && p.setupSent && !self) {
      // Without the setup column a received setup can still be saved, from the same right half of
      // the cell.
      AddButtonPlain(screen, x + cell / 2, y, x + cell, y + h, n, "S", 0, 1, 17, &MessageColours[kColYellow],
                     SaveSetupOfPlayer);
    }
    x += cell;
    if (adminMode != 0) {
      static const char* const kVotes[4] = {"", "X", "R", "Q"};
      // The range test also guards the table index. A vote of 2 shows a yellow R; a value outside
      // 1 to 3 falls back to the control label, or to nothing when that is null.
      const char* label = p.gameVote >= 1 && p.gameVote <= 3 ? kVotes[p.gameVote] : p.controlLabel ? p.controlLabel : "";
      AddButtonPlain(screen, x, y, x + cell, y + h, n, label, 0, 1, 17,
                     p.gameVote >= 1 && p.gameVote <= 3 ? &MessageColours[kColYellow] : &g_uiColours.bigText,
                     ViewPlayerCar);
    }
  }
}

void DrawConnectionList(int, int ownCar, int multiplayer) {
  // Outside multiplayer all the optional columns are off and only the names remain. Setups also
  // need a car of our own.
  DrawConnectionsPanel(g_focusScreen, multiplayer ? 1 : 0, multiplayer && ownCar, multiplayer);
}

}  // namespace kvz
