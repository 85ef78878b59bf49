// The running order, hot-lap validity and the receiving end of the cars' lap and split messages.
#include "race/race_progress.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/car_rules.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/race_timing.h"
#include "world/layout.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz {

namespace {

// The race's fastest lap is told some steps after it was driven, when no car has equalled it by then.
constexpr int kFastestLapDelay = 400;
int g_fastestLapCountdown = 0;
uint8_t g_fastestLapEntrant = 0;

bool NoOtherBestAsFast(const RaceState& rs, const RaceEntry& e, int32_t lapTime) {
  for (int i = 0; i < rs.entrantCount; ++i) {
    const RaceEntry& o = rs.entrants[i];
    if (&o != &e && o.car && o.car->bestLapTime > 0 && o.car->bestLapTime <= lapTime) return false;
  }
  return true;
}

int32_t ReadInt32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The car's node on the timing path as its path follower keeps it; -1 when it has none there.
int CarPathNode(const Car& car, const TrackPath& path) {
  const PathFollower* f = car.pathFollower;
  if (!f || f->lost || f->path != &path || f->currentNode >= path.nodeCount) return -1;
  return f->currentNode;
}

// A message that names an entrant: the entrant with a car, driven from the sending computer (or any
// entrant when the host sent it); null and a log line otherwise.
RaceEntry* MessageEntrant(const uint8_t* m, int length, int expected, int sender, int* index) {
  RaceState* rs = g_raceState;
  if (!rs || length != expected) {
    WriteLogFormat("HandleGamePacket : type %d refused (%d bytes)", int(m[0]), length);
    return nullptr;
  }
  RaceEntry* e = rs->FindById(m[1], index);
  if (!e || !e->car || (sender != 0 && e->driver.connection != sender)) {
    WriteLogFormat("HandleGamePacket : type %d for entrant %d refused from connection %d", int(m[0]), int(m[1]), sender);
    return nullptr;
  }
  return e;
}

void HandleSplit(const uint8_t* m, int length, int sender) {
  RaceEntry* e = MessageEntrant(m, length, 8, sender, nullptr);
  if (!e) return;
  e->progress.beforeLine = 0;
  // The split time runs from the lap's start; the lap's start is the last crossing of the line.
  const int32_t splitTime = ReadInt32(m + 4);
  const int64_t total = int64_t(e->progress.lastCrossing) + splitTime;
  ReportSplitToMaster(*e, m[2], splitTime);
  if (IsZiZuvOpen()) SendZiZuvSplit(*e, m[2] - 2, splitTime, int32_t(std::clamp<int64_t>(total, 0, INT32_MAX)));
  e->progress.lastSplit = m[2];
  if (m[2] == 3 && e->car->pitStopCount == 0) PenaliseMissedStop(*e);
  RaceState* rs = g_raceState;
  // A penalty issued becomes due at the next split once the race runs.
  if (rs->raceClock >= rs->startDelay * 100) {
    if (e->car->penalty == kDriveThroughIssued) e->car->penalty = kDriveThroughDue;
    else if (e->car->penalty == kStopGoIssued) e->car->penalty = kStopGoDue;
  }
}

void HandleLap(const uint8_t* m, int length, int sender) {
  int index = -1;
  RaceEntry* e = MessageEntrant(m, length, 12, sender, &index);
  if (!e) return;
  RaceState* rs = g_raceState;
  Car& car = *e->car;
  const int laps = m[2] | m[3] << 8;
  const int32_t lapTime = ReadInt32(m + 4), total = ReadInt32(m + 8);
  if (lapTime < 0 || total < 0) {
    WriteLogFormat("HandleGamePacket : lap of entrant %d with a negative time refused", int(m[1]));
    return;
  }
  e->progress.beforeLine = 0;
  e->progress.lastCrossing = total;
  e->progress.lastSplit = 2;
  ReportLapToMaster(*e, lapTime);
  if (IsZiZuvOpen()) SendZiZuvLap(*e, lapTime, total, laps);
  car.raceLaps = static_cast<uint16_t>(laps);
  car.raceTotalTime = total;
  const bool best = lapTime > 0 && (car.bestLapTime < 0 || lapTime < car.bestLapTime);
  if (best) car.bestLapTime = lapTime;
  const bool fastestCandidate = best && rs->entrantCount > 1 && laps > 1;
  if (g_racePhase == kPhaseQualifying) {
    if (laps > 0 && lapTime < 360000) rs->AddTimedResult(index, uint32_t(lapTime), 0, 0);
    return;
  }
  // The car's own timing marks it finished at the line before this message arrives: the row decides.
  if (!IsRaceSession()) return;
  // An autocross run: its time with the penalties it collected, whatever the others do.
  if (g_layoutRoute.routeCount > 0) {
    if (laps != rs->GetLapCount()) return;
    car.finished = 1;
    const int32_t penalty = car.timing.penaltyTime;
    rs->AddTimedResult(index, uint32_t(car.bestLapTime), uint32_t(total + penalty), penalty / 100);
    return;
  }
  for (int r = 0; r < rs->resultCount; ++r)
    if (rs->results[r].entrantId == e->driver.entrantId) return;
  if (fastestCandidate && NoOtherBestAsFast(*rs, *e, lapTime)) {
    g_fastestLapCountdown = kFastestLapDelay;
    g_fastestLapEntrant = e->driver.entrantId;
  }
  // The race distance, or any crossing once the winner is in.
  if (HasCarFinishedRace(laps, total, car) || rs->resultCount > 0) {
    car.finished = 1;
    if (!car.statusText[0]) std::snprintf(car.statusText, sizeof car.statusText, "%s", TranslateMessageText("FINISHED"));
    rs->FinishEntrant(index, total, laps);
  }
}

}  // namespace

void StepFastestLapNotice() {
  if (g_fastestLapCountdown <= 0 || --g_fastestLapCountdown > 0) return;
  const RaceEntry* e = g_raceState ? g_raceState->FindById(g_fastestLapEntrant) : nullptr;
  if (!e || !e->car || e->car->bestLapTime <= 0) return;
  const std::string time = FormatRaceTime("", false, e->car->bestLapTime, 0);
  char line[160];
  std::snprintf(line, sizeof line, Tx("3g_fastlxxx"), time.c_str(),
                MakeNameText(std::string(e->driver.name, strnlen(e->driver.name, 24)).c_str()).c_str(),
                std::string(e->choice.carName, strnlen(e->choice.carName, sizeof e->choice.carName)).c_str());
  AddInfoMessage(line);
}

void RegisterProgressMessages() {
  SetGameMessageHandler(kMsgSplit, HandleSplit);
  SetGameMessageHandler(kMsgLap, HandleLap);
}

void PenaliseMissedStop(RaceEntry& e) {
  const RaceState* rs = g_raceState;
  const Car* car = e.car;
  // A race of hours has no last lap known in advance: only its result holds the missed stop.
  if (!rs || !car || !IsOnlineHosting() || !IsPitStopRequired() || HoursFromLengthCode(rs->raceLengthCode) != 0 ||
      int(car->raceLaps) + 1 != rs->GetLapCount())
    return;
  const uint8_t m[4] = {kMsgPenalty, e.driver.entrantId, uint8_t(car->penalty == kPenaltyNone ? kPenalty30 : kStopGoIssued),
                        kReasonStopTooLate};
  QueueGameMessage(m, sizeof m);
  FlushGameMessages(0);
}

bool IsPitStopRequired() {
  const RaceState* rs = g_raceState;
  // Any race longer than one lap, a race of hours too (its lap count reads 1).
  return rs && g_racePhase == kPhaseRace && rs->raceLengthCode > 1 && (g_netSession.hostOptions & 0x40);
}

bool HasCarFinishedRace(int laps, int totalTime, const Car& car) {
  const RaceState* rs = g_raceState;
  if (!rs) return false;
  if (rs->raceLengthCode <= 190) return laps >= rs->GetLapCount();
  for (int i = 0; i < rs->entrantCount; ++i) {
    const Car* other = rs->entrants[i].car;
    if (other && other != &car && !other->finished && other->raceLaps >= laps) return false;
  }
  return totalTime >= HoursFromLengthCode(rs->raceLengthCode) * 360000;
}

void InvalidateHotLap(int reason) {
  if (g_raceState && g_raceState->hotLapActive) InvalidateHotLap(*g_raceState, reason);
}

void RaceState::ShiftLapValidity() {
  currentLapValidity = nextLapValidity;
  nextLapValidity = 0;
}

// A new race (not a replay, which brings its own) times its hot laps from nothing: the last run's best
// lap would name its replay and be checked against a lap it never drove.
void RaceState::ResetLapRecords() { bestHotLap = BestHotLap{}; }

void RaceState::SetNextLapValidity(int valid) { nextLapValidity = 2 - (valid ? 1 : 0); }

bool RaceState::IsQualifyingOver() const {
  return raceClock - startDelay * 100 > int32_t(g_netSession.qualifyingMinutes) * 6000;
}

void RaceState::ResetForRace(int joining) {
  for (int i = 0; i < entrantCount; ++i) {
    RaceEntry& e = entrants[i];
    e.raceCounter = 0;
    e.raceByte = 0;
    std::memset(e.lastInputs, 0, sizeof e.lastInputs);
    e.lastInputs[kCtlSteer] = 0x8000;
    e.lastInputs[kCtlGearRequest] = 0x00FF;
    std::memset(&e.progress, 0, sizeof e.progress);
    e.progress.beforeLine = 2;
    std::memset(static_cast<void*>(&e.rules), 0, sizeof e.rules);
    // The last race's packet times would hold back every packet of this one.
    e.positionPending = 0;
    e.positionTime = 0;
  }
  g_fastestLapCountdown = 0;
  hotLapActive = currentLapValidity = nextLapValidity = 0;
  orderLength = 0;
  resultsPending = 0;
  raceOpen = 1;
  qualifyingOpen = g_racePhase == kPhaseQualifying;
  if (hotLapping && !g_netSession.multiplayer && entrantCount == 1 && entrants[0].driver.playerType == kLocalHuman) {
    // The out lap is not timed; the first flying lap is.
    hotLapActive = 1;
    nextLapValidity = 1;
  }
  // An autocross layout keeps its runs' results from session to session.
  if (!joining && !LayoutRouteSet()) ClearResults();
}

void RaceState::UpdateOrder() {
  orderLength = 0;
  const World* w = g_trackWorld;
  const TrackPath* path = w ? w->timingPath : nullptr;
  if (!IsRaceSession() || !path || path->nodeCount <= 0) return;
  const int n = path->nodeCount;
  const int finish = path->checkpointNode[0];
  if (finish < 0 || finish >= n) return;
  const int split = path->checkpointNode[1] >= 0 && path->checkpointNode[1] < n ? path->checkpointNode[1] : finish;
  const int half = ((split - finish + n) % n + n) / 2;
  bool placed[kMaxEntrants] = {};
  int laps[kMaxEntrants] = {}, distance[kMaxEntrants] = {};
  for (int i = 0; i < entrantCount; ++i) placed[i] = entrants[i].car == nullptr;
  for (int r = 0; r < resultCount; ++r) {
    if (!(results[r].resultFlags & kResultFinal)) continue;
    const int i = IndexById(results[r].entrantId);
    if (i < 0 || placed[i]) continue;
    placed[i] = true;
    runningOrder[orderLength++] = static_cast<uint8_t>(i);
  }
  const int finished = orderLength;
  for (int i = 0; i < entrantCount; ++i) {
    if (placed[i]) continue;
    const Car& car = *entrants[i].car;
    const int node = CarPathNode(car, *path);
    distance[i] = node < 0 ? 0 : (node - finish + n) % n;
    laps[i] = car.raceLaps;
    if (entrants[i].progress.beforeLine == 2 && distance[i] > half) --laps[i];
    int at = finished;
    while (at < orderLength) {
      const int o = runningOrder[at];
      if (laps[o] < laps[i] || (laps[o] == laps[i] && distance[o] < distance[i])) break;
      ++at;
    }
    for (int k = orderLength; k > at; --k) runningOrder[k] = runningOrder[k - 1];
    runningOrder[at] = static_cast<uint8_t>(i);
    ++orderLength;
    placed[i] = true;
  }
}

}  // namespace kvz
