/*
 * Picks the text for the middle of the in-race screen, once per call of DrawCentralMessages. That
 * function first lets DrawHudStatus claim the frame for session-wide states, then tests the viewed
 * car's states from the most urgent down and returns after the first that applies. The drawing
 * helpers return true when they have claimed the frame, so the order of the calls is the priority.
 * The two flag hold counters are state outside these functions: a cause sets them, and the flag
 * shows as long as they are not zero.
 */
#include "display/central_texts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/program.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "display/hud.h"
#include "display/hud_state.h"
#include "race/car_rules.h"
#include "race/race_progress.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/camera.h"
#include "render/colour.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "vehicle/car.h"
#include "vehicle/race_timing.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz {

namespace {

constexpr int kCruiseOption = 0x200;       // host option: driving the wrong way and flags are off
// Bit of g_editorOptions, tested at interface level 0. It has the same value as kSplitTimesShown,
// which is a bit of g_screenFlags, so the two must not be mixed.
constexpr int kFlagsInReducedMode = 0x8000;
constexpr int kSplitTimesShown = 0x8000;   // "Checkpoint text :" at "[split times]"
// Tested against g_timeNow: the bit is clear for 1024 counts, then set for 1024.
constexpr uint32_t kBlinkBit = 0x400;
constexpr int kFlagHold = 100;  // race steps a flag stays after its cause

// Format strings pass through here as well, so a translation must keep the same conversions in the
// same order as the English text.
const char* T(const char* text) { return TranslateMessageText(text); }

bool LessonRunning() { return g_lessonState == 1; }

void Big(const char* text, uint32_t colour) { DrawBigCentredText(text, colour); }

// Flags that concern the car: a yellow-flag car up to 30 nodes ahead, or its own blue flag.
bool DrawFlags(const Car& car) {
  RaceState* rs = g_raceState;
  const TrackPath* path = g_trackWorld ? g_trackWorld->timingPath : nullptr;
  // Slower than its own slow-speed threshold the car is not racing into the incident.
  if (rs && path && path->nodeCount > 0 && car.speed > car.progress.segmentValue && car.pathFollower &&
      car.pathFollower->currentNode >= 0) {
    const int n = path->nodeCount, own = car.pathFollower->currentNode;
    for (int i = 0; i < rs->entrantCount; ++i) {
      const Car* other = rs->entrants[i].car;
      if (!other || other == &car || !(other->flagBits & kCarFlagYellow)) continue;
      if (!other->pathFollower || other->pathFollower->currentNode < 0) continue;
      // Distance ahead along the closed path. C++ keeps the sign of the dividend in %, hence the
      // added n: with n = 500, own = 490 and the other car at node 10, -480 becomes 20, which is
      // in range.
      const int d = ((other->pathFollower->currentNode - own) % n + n) % n;
      // A car on the same node gives 0 and does not count; one just behind gives nearly n and is
      // ruled out by the upper bound.
      if (d > 0 && d <= 30) g_yellowFlagHold = kFlagHold;
    }
  }
  if (g_yellowFlagHold != 0) {
    Big(T("YELLOW FLAG"), g_yellowFlagColour);
    return true;
  }
  // Reached only when no yellow flag is held, so the blue hold is not renewed while yellow is on
  // screen.
  if (car.flagBits & kCarFlagBlue) g_blueFlagHold = kFlagHold;
  if (g_blueFlagHold != 0) {
    Big(T("BLUE FLAG"), g_blueFlagColour);
    return true;
  }
  return false;
}

// A remote car gets a bare "PIT STOP" from its lane state alone. For other cars the pit phase
// decides, and the text carries a running count. Without a race entry nothing is drawn and the
// next message gets its chance.
bool DrawPitStop(const Car& car, const RaceEntry* entry, uint32_t colour) {
  if (car.isRemote) {
    if (!entry || entry->rules.pitLaneState != kPitLaneService) return false;
    Big(T("PIT STOP"), colour);
    return true;
  }
  if (!entry || entry->rules.pitPhase == 0) return false;
  const CarRuleState& r = entry->rules;
  // Clock counts since the stop, 100 to each number shown: 1250 counts show as 12.
  const int32_t passed = car.raceClock - r.stopTime;
  const int s = passed / 100;
  char text[96];
  if (r.pitLaneState == kPitLaneDone) {
    // The ending depends on the penalty still set. With a stop-go due, "[penalty]" stays while the
    // count shows 0 to 9; from 1000 clock counts on it reads "[finished]".
    const char* format = "PIT STOP [finished] : %d";
    if (car.penalty == kDriveThroughDue)
      format = "PIT STOP [no work] : %d";
    else if (car.penalty == kStopGoDue && passed < 1000)
      format = "PIT STOP [penalty] : %d";
    std::snprintf(text, sizeof text, T(format), s);
  } else {
    PitWorkText(text, sizeof text, r.pitPhase);
    // The small text must be drawn before the next statement, which reuses the buffer for the big
    // one. An empty text means the phase has no work item to name.
    if (text[0]) DrawSmallCentredUnlessDialog(text, colour);
    std::snprintf(text, sizeof text, T("PIT STOP : %d"), s);
  }
  Big(text, colour);
  return true;
}

// Any penalty claims the frame, even one above kPenalty45 that has no big text, so the messages of
// lower priority stay hidden while it lasts.
bool DrawPenalty(const Car& car, uint32_t colour) {
  if (car.penalty == 0) return false;
  if (car.penalty <= kPenalty45) Big(T(PenaltyText(car.penalty)), colour);
  if (car.penaltyReason >= 1 && car.penaltyReason <= 6) DrawSmallCentredUnlessDialog(T(PenaltyReasonText(car.penaltyReason)), colour);
  return true;
}

// The order of the tests matters: hot lapping wins over the length code, and code 0 reads as
// practice even in the qualifying phase. Of the remaining codes, 190 is still turned into laps and
// 191 into hours. Singular forms are separate texts, so each can be translated as a whole.
void SessionText(char* text, int size, const RaceState& rs) {
  const int code = rs.raceLengthCode;
  if (rs.hotLapActive) {
    std::snprintf(text, size_t(size), "%s", T("hot lapping"));
  } else if (code == 0) {
    std::snprintf(text, size_t(size), "%s", T("practice"));
  } else if (g_racePhase == kPhaseQualifying) {
    if (rs.qualifyingMinutes == 1)
      std::snprintf(text, size_t(size), "%s", T("1 min qualifying"));
    else
      std::snprintf(text, size_t(size), T("%d mins qualifying"), int(rs.qualifyingMinutes));
  } else if (code == 1) {
    std::snprintf(text, size_t(size), "%s", T(LessonRunning() ? "training" : "1 lap"));
  } else if (code > 190) {
    const int hours = HoursFromLengthCode(code);
    if (hours == 1)
      std::snprintf(text, size_t(size), "%s", T("1 hour"));
    else
      std::snprintf(text, size_t(size), T("%d hours"), hours);
  } else {
    std::snprintf(text, size_t(size), T("%d laps"), LapsFromLengthCode(code));
  }
}

bool DrawTrackIntroduction(uint32_t colour) {
  RaceState* rs = g_raceState;
  const World* w = g_trackWorld;
  if (!rs || !w || LessonRunning()) return false;
  const bool route = LayoutRouteSet();
  // A set route shortens the introduction from 5000 to 3000 counts of the world clock.
  if (w->worldClock >= (route ? 3000u : 5000u)) return false;
  char track[64], session[64], line[160];
  std::snprintf(track, sizeof track, "%s", w->GetConfigName().c_str());
  if (w->reversed) {
    // Appends at the terminator. The size passed is what remains of the buffer, so a long name
    // cuts the suffix short instead of overrunning.
    const size_t n = std::strlen(track);
    std::snprintf(track + n, sizeof track - n, " [%s]", T("reversed"));
  }
  SessionText(session, sizeof session, *rs);
  if (!rs->hotLapActive && !g_netSession.mprPlayback && !route) {
    static const char* const kSkill[5] = {"NEWBIE", "LEARNER", "OK", "QUICK", "PRO"};
    const size_t n = std::strlen(session);
    // A skill above 4 would index past the table and is shown as the first entry.
    std::snprintf(session + n, sizeof session - n, " (%s)", T(kSkill[rs->aiSkill <= 4 ? rs->aiSkill : 0]));
  }
  std::snprintf(line, sizeof line, "%s : %s", track, session);
  Big(line, colour);

  char wind[64] = "";
  if (rs->wind) {
    // Only the first two components count towards the speed. A length of 10 is shown as 36 km/h or
    // 22 mph.
    const float ms = std::sqrt(w->wind.vector[0] * w->wind.vector[0] + w->wind.vector[1] * w->wind.vector[1]);
    if (g_speedDisplay)
      std::snprintf(wind, sizeof wind, T("wind speed %.0f %s"), double(ms * 3.6f), T("km/h"));
    else
      std::snprintf(wind, sizeof wind, T("wind speed %.0f %s"), double(ms * 2.237f), T("mph"));
  }
  // Both the pit stop notice and the wind share the one small text: joined by a dash when both
  // exist, alone otherwise, and nothing is drawn when neither applies.
  const bool pit = IsPitStopRequired();
  char small[160] = "";
  if (pit && wind[0])
    std::snprintf(small, sizeof small, "%s ^3%s^8 - %s", T("Pit stop required :"), T("yes"), wind);
  else if (pit)
    std::snprintf(small, sizeof small, "%s ^3%s^8", T("Pit stop required :"), T("yes"));
  else
    std::snprintf(small, sizeof small, "%s", wind);
  if (small[0]) DrawSmallCentredUnlessDialog(small, colour);
  return true;
}

// The turn towards the pit lane's direction while the car points the wrong way in it.
bool DrawPitLaneDirection(const Car& car, uint32_t colour) {
  const World* w = g_trackWorld;
  const TrackPath* path = w ? w->timingPath : nullptr;
  if (car.progress.pitLaneState == 0 || IsExternalView() || !path || path->nodeCount <= 0 ||
      (g_mpFlags & kCruiseOption) || !car.pathFollower)
    return false;
  const int node = car.pathFollower->currentNode;
  // The follower's node is an index into path->nodes and can be negative, so it is checked before
  // use.
  if (node < 0 || node >= path->nodeCount) return false;
  const PathNode& p = path->nodes[node];
  const float forward = car.rotation.m[1] * p.dir[0] + car.rotation.m[4] * p.dir[1] + car.rotation.m[7] * p.dir[2];
  // For unit vectors 0.7071 is the cosine of 45 degrees, so the hint appears only when the car
  // points more than 45 degrees away from the path. The negated test also rejects a value that is
  // not a number.
  if (!(forward < 0.7071f)) return false;
  const FixedMat3& m = ViewMatrixFixed.rotation;
  // The view matrix is fixed point with 65536 for 1.0, hence the division. The sign of v selects
  // the arrow; from -0.7071 to 0.7071 there is none, and the frame is left to the next message.
  const float v = (float(m.m[7]) * p.dir[0] - float(m.m[6]) * p.dir[1]) / 65536.0f;
  char arrow[2] = {0, 0};
  if (v > 0.7071f)
    arrow[0] = char(155);
  else if (v < -0.7071f)
    arrow[0] = char(139);
  else
    return false;
  DrawBigCentredTextPlain(arrow, colour);
  const int limit = w->GetLowestSpeedLimit();
  // Without speed zones, or with a lowest limit of 255, the arrow stands alone. The limit is held
  // in km/h: 80 is shown as 50 mph.
  if (w->speedZoneCount > 0 && limit != 255) {
    char text[32];
    if (g_speedDisplay)
      std::snprintf(text, sizeof text, "%d %s", limit, T("km/h"));
    else
      std::snprintf(text, sizeof text, "%d %s", int(std::lround(limit * 0.6213889)), T("mph"));
    DrawSmallCentredUnlessDialog(text, colour);
  }
  return true;
}

// Comes last in the priority order and reports nothing back. While the lights have not reached
// state 4 it counts by them, so state 1 shows "Ready : 3"; after that, or in practice, it counts
// by the race clock.
void DrawAutocrossStart(const Car& car, uint32_t colour) {
  const RaceState* rs = g_raceState;
  const World* w = g_trackWorld;
  if (!rs || !w || !LayoutRouteSet() || LessonRunning()) return;
  char text[32];
  if (w->startLightState != 4 && rs->raceLengthCode != 0) {
    std::snprintf(text, sizeof text, T("Ready : %d"), 4 - w->startLightState);
    Big(text, colour);
    return;
  }
  const int32_t start = car.timing.raceStart;
  if (car.raceClock >= start + 200) return;
  if (car.raceClock < start) {
    // Adding 1 rounds the rest up: 250 counts before the start show 3, and the last 99 show 1
    // rather than 0. "GO" then stays for 200 counts.
    std::snprintf(text, sizeof text, T("Ready : %d"), (start - car.raceClock) / 100 + 1);
    Big(text, colour);
  } else {
    Big(T("GO"), PackColour(0, 240, 0));
  }
}

}  // namespace

uint32_t CentralTextColour() { return PackColour(g_splitText.r, g_splitText.g, g_splitText.b); }

void DrawSmallCentredUnlessDialog(const char* text, uint32_t colour) {
  if (g_popupOpen) return;
  DrawSmallCentredText(text, colour);
}

void PitWorkText(char* text, int size, int item) {
  static const char* const kPlaces[6] = {"FRONT", "LEFT FRONT", "RIGHT FRONT", "REAR", "LEFT REAR", "RIGHT REAR"};
  // Cleared first, so an item outside 1 to 17 leaves an empty string that the caller can test.
  text[0] = 0;
  if (item == 1) {
    std::snprintf(text, size_t(size), "%s", T("STOP"));
  } else if (item >= 2 && item <= 13) {
    // Two items share each place: the even one is damage, the odd one a tyre change. Item 7 gives
    // index 2 and so "RIGHT FRONT TYRE CHANGE".
    const char* place = T(kPlaces[(item - 2) / 2]);
    std::snprintf(text, size_t(size), T(item % 2 == 0 ? "DAMAGE TO %s" : "%s TYRE CHANGE"), place);
  } else if (item == 14 || item == 15) {
    std::snprintf(text, size_t(size), T("%s DAMAGE"), T(item == 14 ? "MINOR" : "MAJOR"));
  } else if (item == 16) {
    std::snprintf(text, size_t(size), "%s", T("SETUP CHANGES"));
  } else if (item == 17) {
    std::snprintf(text, size_t(size), "%s", T("REFUELLING"));
  }
}

void DrawVoteCountdown() {
  // These defaults give "Race STARTS" for any outcome the switch does not name.
  const char* what = "Race";
  const char* when = "STARTS";
  switch (g_pendingOutcome) {
    case 1: when = "ENDS"; break;
    case 2: when = g_racePhase == kPhaseRace ? "RESTARTS" : "STARTS"; break;
    case 3:
      what = "Qualifying";
      when = g_racePhase == kPhaseQualifying ? "RESTARTS" : "STARTS";
      break;
    default: break;
  }
  char text[64];
  // A delay of 250 shows 3, and the last 99 counts show 1.
  std::snprintf(text, sizeof text, "%s %s : %d", T(what), T(when), g_outcomeDelay / 100 + 1);
  Big(text, CentralTextColour());
}

// The result 1 means that the frame is taken, not that something was drawn: an open options tab or
// interface level 2 returns it with an empty centre.
int DrawHudStatus(uint32_t colour) {
  if (g_openOptionsTab != 0 || g_interfaceLevel == 2) return 1;
  // At level 0 the texts pass only when the option bit is set and no lesson state is active.
  if (g_interfaceLevel == 0 && (g_lessonState != 0 || !(g_editorOptions & kFlagsInReducedMode))) return 1;
  if (g_quitState != 0) {
    Big(T("exiting..."), colour);
    return 1;
  }
  if (g_pendingOutcome != 0 && g_outcomeDelay != 0) {
    DrawVoteCountdown();
    return 1;
  }
  if (g_pendingRaceAction != 0) {
    // The session's start (4) and restart (6) both restart a running race.
    static const char* const kActions[7] = {"", "join", "pits", "spectate", "restart", "qualify", "restart"};
    Big(T(g_pendingRaceAction >= 1 && g_pendingRaceAction <= 6 ? kActions[g_pendingRaceAction] : "OK"), colour);
    return 1;
  }
  const bool blinkOn = (g_timeNow & kBlinkBit) != 0;
  // Unlike "paused", this does not hold the frame in its dark half; the tests below then run.
  if (g_replayErrorShown && blinkOn) {
    Big(T("replay OOS error"), colour);
    return 1;
  }
  // "paused" blinks; in its dark half nothing else shows either.
  if (g_paused) {
    if (blinkOn) Big(T("paused"), colour);
    return 1;
  }
  if (g_trackWorld && g_trackWorld->loadStage != 0) {
    Big(g_trackWorld->progressText, colour);
    return 1;
  }
  if (g_raceState && g_raceState->carsCreated == 0) {
    Big(T("car error"), colour);
    return 1;
  }
  return 0;
}

void DrawCentralMessages(const Car* car) {
  const uint32_t colour = CentralTextColour();
  if (DrawHudStatus(colour)) return;
  if (!car) {
    if (!g_dedicatedMode) Big(T("no cars in race"), colour);
    return;
  }
  // May be null; DrawPitStop checks for that.
  RaceEntry* entry = FindRaceEntry(*car);
  if (car->wrongWayNotice) {
    static const char* const kActions[4] = {"", "KICK", "BAN", "SPECTATE"};
    char text[96];
    // Only 1 to 3 name a consequence; any other value gives the warning without one.
    const int action = car->wrongWayAction;
    if (action >= 1 && action <= 3)
      std::snprintf(text, sizeof text, "%s : %s - %s", T("WARNING"), T("WRONG WAY"), T(kActions[action]));
    else
      std::snprintf(text, sizeof text, "%s : %s", T("WARNING"), T("WRONG WAY"));
    Big(text, PackColour(255, 0, 0));
    return;
  }
  if (car->retired) {
    Big(T("RETIRED"), colour);
    return;
  }
  if (g_hudTitle[0]) {
    Big(g_hudTitle, colour);
    return;
  }
  const bool cruise = (g_mpFlags & kCruiseOption) != 0;
  // With the cruise option DrawFlags is not even called, so no flag hold is set either.
  if (!cruise && DrawFlags(*car)) return;
  if (DrawPitStop(*car, entry, colour)) return;
  if (car->statusText2[0]) {
    DrawBigCentredTextPlain(car->statusText2, colour);
    return;
  }
  // The count has to pass 200 before the text appears, so a short spell the wrong way shows
  // nothing.
  if (car->drive.wrongWayCount > 200 && !cruise) {
    Big(T("WRONG WAY"), colour);
    return;
  }
  if (DrawPenalty(*car, colour)) return;
  // With split times switched off the frame is not claimed, and the introduction or a pit lane
  // hint can still appear.
  if (car->timing.display != 0 && (g_screenFlags & kSplitTimesShown)) {
    const std::string t = FormatRaceTime(T(car->timing.lapDone ? "lap time" : "split time"), true, car->lastLapTime, 0);
    Big(t.c_str(), colour);
    return;
  }
  if (DrawTrackIntroduction(colour)) return;
  if (DrawPitLaneDirection(*car, colour)) return;
  DrawAutocrossStart(*car, colour);
}

}  // namespace kvz
