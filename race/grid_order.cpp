// The start order and the handicaps of an online race. The host (or an administrator) sends the order
// as one message that every computer applies at the same step; the host's handicap table gives each
// car model extra mass and a smaller intake.
#include "race/grid_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/cartable.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/log.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"

namespace kvz {

uint8_t g_handicaps[kHandicapBytes] = {};

namespace {

bool LookUpHandicap(const char* shortName, Handicap* out) {
  const int i = FindCarCode(shortName);
  if (i < 0) return false;
  out->ballast = g_handicaps[2 * i];
  out->restriction = g_handicaps[2 * i + 1];
  return true;
}

void SwapEntries(RaceState& rs, int a, int b) {
  std::swap(rs.entrants[a], rs.entrants[b]);
  if (rs.selectedEntrant == a)
    rs.selectedEntrant = b;
  else if (rs.selectedEntrant == b)
    rs.selectedEntrant = a;
}

// Game message 15: [15][count][0][0][entrant ids in start order].
void HandleStartOrder(const uint8_t* m, int length, int) {
  RaceState* rs = g_raceState;
  if (!rs || length < kStartOrderBytes) return;
  ApplyStartOrder(*rs, m);
}

// Game message 78: [78][0][0][0] and one pair (mass kg, intake restriction %) per car model.
void HandleHandicaps(const uint8_t* m, int length, int) {
  if (length < 4 + kHandicapBytes) return;
  std::memcpy(g_handicaps, m + 4, kHandicapBytes);
  if (g_networkDebug) ListHandicaps();
  RaceState* rs = g_raceState;
  if (!rs) return;
  for (int i = 0; i < rs->entrantCount; ++i)
    if (Car* car = rs->entrants[i].car) ApplyHandicaps(*car);
}

}  // namespace

void ApplyStartOrder(RaceState& rs, const uint8_t* m) {
  const int count = std::min<int>(m[1], kMaxEntrants);
  int position = 0;
  for (int k = 0; k < count && position < rs.entrantCount; ++k) {
    const int at = rs.IndexById(m[4 + k]);
    // An id listed twice would undo its own earlier place.
    if (at < position) continue;
    if (at != position) SwapEntries(rs, at, position);
    ++position;
  }
  // Each car's setup and colours are its own entry's again.
  rs.RelinkCars();
}

void ListHandicaps() {
  AddMessage("Handicaps :", kColLightBlue);
  for (int i = 0; i < kCarCount; ++i) {
    const int mass = g_handicaps[2 * i], restriction = g_handicaps[2 * i + 1];
    if (mass == 0 && restriction == 0) continue;
    char line[64];
    std::snprintf(line, sizeof line, "%.3s : mass %d kg / tres %d%%", g_cars[i].code, mass, restriction);
    AddMessage(line, kColLightBlue);
  }
}

bool IsIdInList(const uint8_t* message, int id) {
  for (int k = 0; k < message[1]; ++k)
    if (message[4 + k] == id) return true;
  return false;
}

void AppendRemainingEntrants(uint8_t* message) {
  const RaceState* rs = g_raceState;
  if (!rs) return;
  for (int i = 0; i < rs->entrantCount && message[1] < kMaxEntrants; ++i) {
    const int id = rs->entrants[i].driver.entrantId;
    if (!IsIdInList(message, id)) message[4 + message[1]++] = uint8_t(id);
  }
}

bool BuildStartOrder(int mode, uint8_t* message) {
  const RaceState* rs = g_raceState;
  std::memset(message, 0, kStartOrderBytes);
  message[0] = kMsgStartOrder;
  if (!rs || rs->entrantCount < 2) return false;
  if (mode == kOrderRandom) {
    // Entrants by draws of the frame loop's generator until every one is listed.
    for (int guard = 0; message[1] < rs->entrantCount && guard < 100000; ++guard) {
      g_randomState = (g_randomState * 5 + 1) & 0xFFFF;
      const int id = rs->entrants[(g_randomState >> 8) % rs->entrantCount].driver.entrantId;
      if (!IsIdInList(message, id)) message[4 + message[1]++] = uint8_t(id);
    }
    AppendRemainingEntrants(message);
    return true;
  }
  if (mode != kOrderFinishing && mode != kOrderReverse) return false;
  if (rs->resultCount == 0) return false;
  for (int r = 0; r < rs->resultCount && r < kMaxResultRows; ++r) {
    for (int i = 0; i < rs->entrantCount; ++i) {
      const RaceEntry& e = rs->entrants[i];
      if (std::strncmp(e.driver.name, rs->results[r].name, 24) != 0) continue;
      if (!IsIdInList(message, e.driver.entrantId)) message[4 + message[1]++] = e.driver.entrantId;
      break;
    }
  }
  AppendRemainingEntrants(message);
  if (mode == kOrderReverse) std::reverse(message + 4, message + 4 + message[1]);
  return true;
}

void SendGridOrder(bool afterQualifying) {
  uint8_t message[kStartOrderBytes];
  if (!BuildStartOrder(afterQualifying ? kOrderFinishing : g_raceStart, message)) return;
  QueueGameMessage(message, sizeof message);
  FlushGameMessages(0);
}

void RegisterGridOrderMessages() {
  SetGameMessageHandler(kMsgStartOrder, HandleStartOrder);
  SetGameMessageHandler(kMsgHandicaps, HandleHandicaps);
  SetHandicapLookup(LookUpHandicap);
}

}  // namespace kvz
