// The session's answers to the layout code of the track world, and the receivers of the layout
// messages, the race-length messages they bring with them and the time penalties of autocross runs.
#include <algorithm>

#include "core/log.h"
#include "core/services.h"
#include "core/uitext.h"
#include "race/race_services.h"
#include "race/car_rules.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "world/layout.h"
#include "world/layout_services.h"
#include "world/path.h"
#include "world/world.h"

namespace kvz {

bool QueueLayoutMessage(const void* message, int length) { return QueueGameMessage(message, length); }
void FlushLayoutMessages() { FlushGameMessages(0); }
int LayoutOwnConnection() { return OwnConnection(); }

// The race's own code comes first; the session's value answers only while there is no race state.
int SessionRaceLengthCode() { return g_raceState ? g_raceState->raceLengthCode : g_netSession.raceLengthCode; }

// Both copies are set together, so SessionRaceLengthCode gives the same answer before and after a
// race state exists. The race state holds the code in one byte, so codes must stay within 255.
void SetSessionRaceLength(int code) {
  g_netSession.raceLengthCode = code;
  if (g_raceState) g_raceState->raceLengthCode = uint8_t(code);
}

void ClearSessionQualifying() {
  g_netSession.qualifyingMinutes = 0;
  if (g_raceState) g_raceState->qualifyingMinutes = 0;
}

void ClearRaceResults() {
  if (g_raceState) g_raceState->ClearResults();
}

void SetLayoutTransferByte(int value) { g_netSession.layoutTransfer = value; }
int LayoutTransferByte() { return g_netSession.layoutTransfer; }

void ReportLayoutToOutside(bool cleared) {
  if (!IsZiZuvOpen()) return;
  if (cleared)
    SendZiZuvTiny(0, 21);
  else
    SendZiZuvLayoutInfo(0);
}

int LessonPhase() { return g_lessonState; }

namespace {

// Session settings and layout changes come from the host alone (connection 0).
bool FromHost(const uint8_t* m, int sender) {
  if (sender == 0) return true;
  WriteLogFormat("HandleGamePacket : type %d refused from connection %d", int(m[0]), sender);
  return false;
}

// The length must match exactly, not just suffice, so the handlers can read their fixed bytes
// without further checks.
bool Sized(const uint8_t* m, int length, int expected) {
  if (length == expected) return true;
  WriteLogFormat("HandleGamePacket : type %d refused (%d bytes)", int(m[0]), length);
  return false;
}

// An open timing line (a drag strip) allows one lap only.
bool OneLapConfiguration() {
  const World* w = g_trackWorld;
  // Without a track or a timing path the answer is false, so the normal limits apply.
  return w && w->timingPath && !w->timingPath->IsClosed();
}

// The two race-length handlers ignore their message while this holds.
bool HotLapMode() { return g_raceState && g_raceState->hotLapping; }

void HandleLayoutEdit(const uint8_t* m, int length, int sender) {
  if (!Sized(m, length, kLayoutEditBytes) || !FromHost(m, sender)) return;
  // Comes after the size and sender checks, so a refused message does not delay the sync check.
  DelaySyncCheck();
  HandleLayoutEditPacket(m, length, sender);
}

void HandleLayoutObjects(const uint8_t* m, int length, int sender) {
  if (!Sized(m, length, kLayoutObjectsBytes) || !FromHost(m, sender)) return;
  DelaySyncCheck();
  HandleLayoutObjectsPacket(m, length, sender);
  PaceLayoutTransfer();
}

void HandleRaceLength(const uint8_t* m, int length, int sender) {
  if (!Sized(m, length, 4) || !FromHost(m, sender) || !g_trackWorld || HotLapMode()) return;
  StopSprRecording();
  DelaySyncCheck();
  // The code is 16 bits, low byte first: bytes 44 and 1 give 300, which is held at 238. The limit
  // also makes it fit the race state's single byte.
  const int code = std::min(m[2] | m[3] << 8, 238);
  SetSessionRaceLength(OneLapConfiguration() ? 1 : code);
}

// Unlike HandleRaceLength, this also drops the results and the qualifying time, and the length is
// a plain lap count in the second byte.
void HandleRaceLaps(const uint8_t* m, int length, int sender) {
  if (!Sized(m, length, 4) || !FromHost(m, sender) || HotLapMode()) return;
  DelaySyncCheck();
  ClearRaceResults();
  ClearSessionQualifying();
  // An open timing line holds the count at 1, other tracks at 190. A count of 0 passes unchanged
  // in both cases.
  SetSessionRaceLength(std::min<int>(m[1], OneLapConfiguration() ? 1 : 190));
}

// {50, entrant id, seconds, kind}: kind 2 a wrong route (45 s), 3 a jump start (30 s), else a knocked
// object; added to the car's race time.
void HandleTimePenalty(const uint8_t* m, int length, int sender) {
  RaceState* rs = g_raceState;
  if (!rs || !Sized(m, length, 4)) return;
  int index = -1;
  RaceEntry* e = rs->FindById(m[1], &index);
  // A guest may report penalties only for entrants of its own connection; connection 0, the host,
  // may do so for any entrant that has a car.
  if (!e || !e->car || (sender != 0 && e->driver.connection != sender)) {
    WriteLogFormat("HandleGamePacket : time penalty for entrant %d refused from connection %d", int(m[1]), sender);
    return;
  }
  const int kind = m[3];
  // Until the start delay has run out, only a jump start counts. The delay is in seconds and the
  // clock in hundredths: a delay of 10 ends at clock 1000.
  if (kind != 3 && rs->raceClock < int32_t(rs->startDelay) * 100) return;
  // Seconds to hundredths: 45 adds 4500. Penalties add up and do not replace each other.
  e->car->timing.penaltyTime += int32_t(m[2]) * 100;
  // Done for remote cars only, with the entrant's index and the kind of penalty.
  if (e->car->isRemote && g_gameSession) g_gameSession->PlayInvalidIfViewed(index, kind);
  if (!IsZiZuvOpen()) return;
  if (kind == 2)
    SendZiZuvPenalty(*e, 0, 6, 2);
  else if (kind == 3)
    SendZiZuvPenalty(*e, 0, 5, 3);
  else
    SendZiZuvTimePenalty(*e);
}

}  // namespace

void RegisterLayoutMessages() {
  SetGameMessageHandler(kMsgLayoutEdit, HandleLayoutEdit);
  SetGameMessageHandler(kMsgLayoutObjects, HandleLayoutObjects);
  SetGameMessageHandler(kMsgRaceLength, HandleRaceLength);
  SetGameMessageHandler(kMsgRaceLaps, HandleRaceLaps);
  SetGameMessageHandler(kMsgTimePenalty, HandleTimePenalty);
}

}  // namespace kvz
