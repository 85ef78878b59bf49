// The results table: entrants finishing a race with their penalties, timed results of qualifying and
// timed runs, the provisional and final announcements, and the retiring of cars that stopped for good.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/frame.h"
#include "core/log.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/sound.h"
#include "race/race_progress.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/race_timing.h"

namespace kvz {

namespace {

// Keeps the results table in order and turns its rows into messages, sounds and status texts.
// FinishEntrant inserts a race finisher by laps and time, AddTimedResult inserts a run by time
// alone, and both fill the common fields through FillRow. A race row starts out provisional:
// FinishEntrant and PostponeResults set the step at which results fall due, and ConfirmResults
// clears that step and either announces the row for the time being or makes it final. The table
// lives in RaceState with the best row first, so row 0 gives the lap count the others are measured
// against.
const ColourBytes kLightGrey{200, 200, 200, 0};
const ColourBytes kLightOrange{255, 210, 160, 0};
const ColourBytes kResultsYellow{255, 255, 160, 0};

// Any bit of the mask is enough, so one matching flag disqualifies the row.
bool IsDisqualified(const ResultRow& r) { return (r.resultFlags & kResultDisqualified) != 0; }

// "%s^8 ..." with the driver's name; the message's other argument (a position text) follows.
void Announce(const char* format, const char* name, const ColourBytes& colour, const char* extra = nullptr) {
  // A driver name may fill its 32 bytes without a terminator, so it is copied into 33 bytes and
  // closed before it is used as a string.
  char driver[33];
  std::memcpy(driver, name, 32);
  driver[32] = 0;
  const std::string shown = MakeNameText(driver);
  char text[160];
  // A format with a single %s gets the empty text as a surplus argument, which snprintf ignores.
  std::snprintf(text, sizeof text, TranslateMessageText(format), shown.c_str(), extra ? extra : "");
  AddColourMessage(text, &colour);
}

void SetResultStatus(Car& car, const char* text) {
  car.statusTextTime = int32_t(g_timeNow);
  std::snprintf(car.statusText, sizeof car.statusText, "%s", TranslateMessageText(text));
}

// Zeroes the row first, so callers must set laps, times and penalty after this call. It reads
// e.car untested: both callers return earlier when the entrant has no car.
void FillRow(ResultRow& row, const RaceEntry& e) {
  std::memset(&row, 0, sizeof row);
  std::memcpy(row.name, e.driver.name, sizeof row.name);
  std::memcpy(row.carCode, e.car->shortName, sizeof row.carCode);
  row.playerFlags = e.driver.playerFlags;
  row.entrantId = e.driver.entrantId;
  // Start places count from 1, which leaves 0 to mark a late joiner: slot 0 is stored as 1.
  row.startSlot = e.driver.joinedLate ? 0 : static_cast<uint8_t>(e.driver.startSlot + 1);
  row.carBytes[0] = e.car->raceStatus;
  row.carBytes[1] = e.car->penaltyReason;
  // Only a human on a computer still connected has a user of the online service.
  const int type = e.driver.playerType;
  if ((type == kLocalHuman || type == kRemoteHuman) && e.driver.connection < ConnectedComputerCount()) {
    row.userId = PlayerUserId(e.driver.connection);
    std::memcpy(row.userName, PlayerUserName(e.driver.connection), sizeof row.userName);
  }
}

// Takes null because ConfirmResults passes on whatever FindById gave for the row's entrant.
bool IsLocalHuman(const RaceEntry* e) { return e && e->driver.playerType == kLocalHuman; }

}  // namespace

void GetPositionText(char* buffer, int size, int position) {
  if (position < 1 || position > 32) {
    std::snprintf(buffer, size_t(size), "%s", TranslateMessageText("unclassified"));
    return;
  }
  const int last = position % 10;
  const char* suffix = "th";
  // 11, 12 and 13 take "th" in spite of their last digit: 12 gives "12th", but 22 gives "22nd".
  if (position < 11 || position > 13) suffix = last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
  char english[8];
  std::snprintf(english, sizeof english, "%d%s", position, suffix);
  // The English text is itself the key for the translation, so its spelling must not change.
  std::snprintf(buffer, size_t(size), "%s", TranslateMessageText(english));
}

void RaceState::ClearResults() {
  // 0 is also what ConfirmResults leaves here, so no confirmation set by an earlier race carries
  // over.
  resultsDueStep = 0;
  resultCount = 0;
  resultsScroll = 0;
  std::memset(results, 0, sizeof results);
}

void RaceState::PostponeResults() {
  // One row that is not final is enough to move the due step to 100 steps from now. With an empty
  // table, or one whose rows are all final, it stays as it was.
  for (int i = 0; i < resultCount; ++i)
    if (!(results[i].resultFlags & kResultFinal)) resultsDueStep = uint32_t(raceClock + 100);
}

// Turns an unserved penalty into a disqualification or added seconds, finds the row's place and
// shifts the lower rows down. The full-table test at the top is what keeps that shift inside the
// array. totalTime is in hundredths, so 30 penalty seconds add 3000.
void RaceState::FinishEntrant(int index, int32_t totalTime, int laps) {
  if (resultCount >= kMaxResultRows || index < 0 || index >= entrantCount) return;
  raceOpen = 0;
  RaceEntry& e = entrants[index];
  if (!e.car) return;
  Car& car = *e.car;
  uint8_t flags = 0;
  int penaltySeconds = 0;
  switch (car.penalty) {
    case kDriveThroughIssued: case kDriveThroughDue: flags = kResultDqDriveThrough; break;
    case kStopGoIssued: case kStopGoDue: flags = kResultDqStopGo; break;
    case kPenalty30: flags = kResultPenalty30, penaltySeconds = 30; break;
    case kPenalty45: flags = kResultPenalty45, penaltySeconds = 45; break;
    default: break;
  }
  if (flags & kResultDisqualified) SetResultStatus(car, "DISQUALIFIED");
  totalTime += penaltySeconds * 100;
  // The missing stop is checked only for a car that is not disqualified already, so a row keeps
  // its first reason.
  if (IsPitStopRequired() && !(flags & kResultDisqualified) && car.pitStopCount == 0) {
    flags |= kResultDqPitStop;
    SetResultStatus(car, "DISQUALIFIED");
  }

  // A disqualified car stays at this index, the end of the table. Any other goes before the first
  // row that is disqualified, has fewer laps, or has equal laps and a longer time; on an exact tie
  // the earlier row stays ahead. With rows of 10 laps in 60000, 10 laps in 61000 and 9 laps, a
  // finisher with 10 laps in 60500 plus 30 seconds has 63500 and lands third, still ahead of the
  // lapped car.
  int at = resultCount;
  if (!(flags & kResultDisqualified)) {
    for (at = 0; at < resultCount; ++at) {
      const ResultRow& r = results[at];
      if (IsDisqualified(r) || r.laps < laps || (r.laps == laps && r.totalTime > uint32_t(totalTime))) break;
    }
    for (int k = resultCount; k > at; --k) results[k] = results[k - 1];
  }
  ResultRow& row = results[at];
  FillRow(row, e);
  row.laps = static_cast<uint16_t>(laps);
  row.resultFlags = flags;
  row.pitStops = car.pitStopCount;
  row.penaltySeconds = static_cast<uint16_t>(penaltySeconds);
  row.totalTime = uint32_t(totalTime);
  row.bestLap = uint32_t(car.bestLapTime);
  car.finished = 1;
  resultsDueStep = uint32_t(raceClock + 100);
  if (IsZiZuvOpen()) SendZiZuvFinished(row, e);
  ++resultCount;

  // Only the first result sweeps the other cars. The count is raised before the sweep, so the
  // nested FinishEntrant calls find 2 or more here and return.
  if (resultCount != 1) return;
  // The winner is in: whoever crossed the line after the winner's time has finished too.
  for (int i = 0; i < entrantCount; ++i) {
    RaceEntry& other = entrants[i];
    if (i == index || !other.car || other.car->finished || other.progress.lastCrossing <= totalTime) continue;
    other.progress.raceOver = 1;
    other.car->finished = 1;
    if (!other.car->statusText[0]) SetResultStatus(*other.car, "FINISHED");
    FinishEntrant(i, other.progress.lastCrossing, other.car->raceLaps);
  }
}

// Keeps one row per driver name, compared without regard to case. With a nonzero totalTime the
// total times decide, otherwise the best laps; a run that only equals the old row does not replace
// it.
void RaceState::AddTimedResult(int index, uint32_t bestLap, uint32_t totalTime, int penaltySeconds) {
  if (index < 0 || index >= entrantCount || !entrants[index].car) return;
  RaceEntry& e = entrants[index];
  auto better = [&](const ResultRow& r) { return totalTime ? totalTime < r.totalTime : bestLap < r.bestLap; };
  char name[33];
  std::memcpy(name, e.driver.name, 32);
  name[32] = 0;
  int same = -1;
  for (int i = 0; i < resultCount; ++i) {
    char other[33];
    std::memcpy(other, results[i].name, 32);
    other[32] = 0;
    if (strcasecmp(other, name) == 0) same = i;
  }
  bool insert = true;
  if (same >= 0) {
    if (!better(results[same])) {
      insert = false;
    } else {
      // The old row is taken out before the new place is searched, so the driver is not compared
      // with himself. With best laps 6000, 6100 and 6200, the third driver improving to 6050
      // leaves two rows, goes in at index 1, and the count is 3 again.
      for (int k = same; k + 1 < resultCount; ++k) results[k] = results[k + 1];
      --resultCount;
    }
  } else if (resultCount >= kMaxResultRows) {
    // In a full table the last row gives way, but only to a better run; lowering the count is
    // enough to drop it.
    if (!better(results[kMaxResultRows - 1])) insert = false;
    else --resultCount;
  }
  if (insert) {
    int at = 0;
    while (at < resultCount && !better(results[at])) ++at;
    // Noted before the count is raised: it tells whether the new row pushed another one down,
    // which chooses the sound.
    const bool beforeAnother = at < resultCount;
    for (int k = resultCount; k > at; --k) results[k] = results[k - 1];
    ResultRow& row = results[at];
    FillRow(row, e);
    row.totalTime = totalTime;
    row.bestLap = bestLap;
    row.penaltySeconds = static_cast<uint16_t>(penaltySeconds);
    ++resultCount;
    if (totalTime) PlayUiSound(at == 0 && resultCount >= 3 ? kSampleWinRace : beforeAnother ? kSampleFinishRace : kSampleSysMessage);
    if (IsZiZuvOpen()) SendZiZuvResult(row, at);
  } else if (IsZiZuvOpen()) {
    ResultRow row{};
    FillRow(row, e);
    row.totalTime = totalTime;
    row.bestLap = bestLap;
    row.penaltySeconds = static_cast<uint16_t>(penaltySeconds);
    // The run did not enter the table, so 255 is sent where a placed row sends its index.
    SendZiZuvResult(row, 255);
  }
  e.progress.lastResultChange = e.car->raceClock;
}

// Looks for an unfinished car that has stood still for more than 800 steps with no more laps than
// a listed row. The change is not made here: a notice with the entrant's id is queued, one per
// call, and further cars wait for later calls.
void RaceState::RetirePittedCars() {
  if (g_racePhase == kPhaseQualifying || LayoutRouteSet()) return;
  for (int r = 0; r < resultCount; ++r) {
    if (results[r].resultFlags & 0x4E) continue;
    for (int i = 0; i < entrantCount; ++i) {
      RaceEntry& e = entrants[i];
      Car* car = e.car;
      if (!car || car->finished || !car->drive.stopped || car->raceLaps > results[r].laps) continue;
      // The rules keep the stop time only of the cars they run: a car driven from another computer has
      // the one its stopped state keeps.
      const int32_t stoppedAt = car->isRemote ? car->timing.restTime : e.rules.stopTime;
      if (car->raceClock - stoppedAt <= 800) continue;
      if (!car->isRemote && e.rules.pitPhase) continue;
      const uint8_t notice[4] = {17, 9, e.driver.entrantId, 1};
      QueueGameMessage(notice, sizeof notice);
      return;
    }
  }
}

// Goes through the rows that are not final yet. A row becomes final once no car still running can
// change its place; until then it is announced once as provisional and resultsPending stays set.
void RaceState::ConfirmResults() {
  resultsDueStep = 0;
  resultsPending = 0;
  bool anyFinal = false;
  for (int i = 0; i < resultCount; ++i) {
    ResultRow& row = results[i];
    if (row.resultFlags & kResultFinal) continue;
    bool mayBeFinal = IsDisqualified(row) || g_racePhase == kPhaseQualifying || LayoutRouteSet();
    if (!mayBeFinal) {
      mayBeFinal = true;
      for (int k = 0; k < entrantCount && mayBeFinal; ++k) {
        const Car* car = entrants[k].car;
        if (!car || car->finished) continue;
        // A running car with at least as many laps could still move this row. If the row carries a
        // time penalty, a car one lap down counts too: against 10 laps with 30 seconds added, a
        // car on 9 laps may complete its tenth within those seconds and rank ahead.
        if (car->raceLaps >= row.laps) mayBeFinal = false;
        if ((row.resultFlags & (kResultPenalty30 | kResultPenalty45)) && car->raceLaps + 1 == row.laps) mayBeFinal = false;
      }
    }
    RaceEntry* e = FindById(row.entrantId);
    if (!mayBeFinal) {
      resultsPending = 1;
      if (!(row.resultFlags & kResultAnnounced)) {
        row.resultFlags |= kResultAnnounced;
        // Measured against the leader's laps: 12 for row 0 and 10 here gives "2 laps behind".
        const int behind = results[0].laps - row.laps;
        if (IsDisqualified(row)) {
          Announce("%s^8 is disqualified", row.name, kLightGrey);
        } else if (behind <= 0) {
          Announce("%s^8 finished", row.name, kLightGrey);
        } else if (behind == 1) {
          Announce("%s^8 finished 1 lap behind", row.name, kLightGrey);
        } else {
          char text[160];
          char driver[33];
          std::memcpy(driver, row.name, 32);
          driver[32] = 0;
          std::snprintf(text, sizeof text, TranslateMessageText("%s^8 finished %d laps behind"), MakeNameText(driver).c_str(), behind);
          AddColourMessage(text, &kLightGrey);
        }
        if (IsLocalHuman(e)) PlayUiSound(kSampleFinishRace);
      }
      continue;
    }
    // Read before the flag is cleared below, because it chooses between a first announcement and a
    // final position.
    const bool announced = (row.resultFlags & kResultAnnounced) != 0;
    row.resultFlags = static_cast<uint8_t>((row.resultFlags & ~kResultAnnounced) | kResultFinal);
    anyFinal = true;
    GiveLessonResult(e);
    if (IsZiZuvOpen()) SendZiZuvResult(row, i);
    if (!LayoutRouteSet()) ReportResultToMaster(row, i);
    if (IsDisqualified(row)) {
      if (!announced) Announce("%s^8 is disqualified", row.name, kLightGrey);
    } else if (e) {
      e->AnnounceFinish(i, !announced);
    }
  }
  // One sound covers the whole pass, however many rows became final.
  if (anyFinal) PlayUiSound(kSampleSysMessage);
}

// positionIndex counts from 0. first is true when no provisional message came before; it selects
// the wording and lets a local driver's finishing sound play, which would otherwise sound twice.
void RaceEntry::AnnounceFinish(int positionIndex, bool first) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  char position[32];
  GetPositionText(position, sizeof position, positionIndex + 1);
  if (rs->entrantCount == 1) {
    Announce("%s^8 finished", driver.name, kLightOrange);
  } else if (positionIndex == 0) {
    Announce("%s^8 won the race", driver.name, kResultsYellow);
    rs->qualifyingOpen = 0;
  } else {
    Announce(first ? "%s^8 finished %s" : "%s^8's final position is %s", driver.name, kLightOrange, position);
  }
  if (first && driver.playerType == kLocalHuman) PlayUiSound(positionIndex == 0 && rs->entrantCount > 1 ? kSampleWinRace : kSampleFinishRace);
  // A lone entrant gets no status text, just as he gets the plain "finished" message and not the
  // winner's.
  if (car && rs->entrantCount > 1) SetResultStatus(*car, positionIndex == 0 ? "WINNER" : position);
}

}  // namespace kvz
