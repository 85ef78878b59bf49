/*
 * Builds the timing block of one car from its own clocks and the race state, then draws it
 * right-aligned. The rows are first collected as label, value and colour, because the labels can
 * only be placed once the widest value is known, and the lap counter and position only once the
 * widest label is. Times are in hundredths of a second, and y grows downwards. The colour chosen
 * by the session's progress is shared by the main rows and the lap counter. The lower edge is
 * returned even when nothing is drawn, so what is placed under the block still has a position.
 */
#include "display/lap_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/input.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "display/hud.h"
#include "display/hud_state.h"
#include "race/car_rules.h"
#include "race/race_progress.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/colour.h"
#include "ui/codepage.h"
#include "ui/text.h"
#include "vehicle/car.h"
#include "vehicle/race_timing.h"
#include "world/world.h"

namespace kvz {

namespace {

constexpr float kRight = 0.98f;
constexpr float kLineStep = 0.05f;
constexpr float kLineSize = 0.0225f, kLineHeight = 0.04f;
constexpr float kBigSize = 0.0675f, kBigHeight = 0.12f;

const char* TimingText(const char* text) { return TranslateMessageText(text); }

struct TimingLine {
  const char* label;
  std::string value;
  uint32_t colour;
};

std::string Time(int hundredths) { return FormatRaceTime("", false, hundredths, 2); }

}  // namespace

bool IsValidBestLap(int hundredths) { return hundredths >= 0 && hundredths < kUntimedLap; }

float DrawLapTiming(const Car* car, float bottom) {
  // With bottom at 1.0 the block starts at -0.98, or at -0.92 when g_showFps is 2.
  float y0 = (g_showFps == 2 && bottom == 1.0f ? 0.08f : 0.02f) - bottom;
  const float top = y0;
  const float fallback = y0 + 0.15f;
  RaceState* rs = g_raceState;
  if (!car || !rs || g_hudPanel != 0 || (g_interfaceLevel != 1 && g_lessonState != 1) ||
      (g_openOptionsTab != 0 && g_openOptionsTab != 5))
    return fallback;
  const bool lesson = g_lessonState == 1;
  const CarTiming& t = car->timing;

  if (rs->hotLapActive) {
    char line[160] = "HLC :";
    // strncat gets the space left less one byte for the terminator, so a long translation is cut
    // and cannot run past the line.
    auto add = [&line](const char* s) { std::strncat(line, s, sizeof line - std::strlen(line) - 1); };
    if (rs->currentLapValidity == 0 && rs->nextLapValidity == 0) {
      add(" start lap");
    } else {
      // A validity word of 0 leaves its part out, 1 reads OK and other values read invalid.
      const int words[2] = {rs->currentLapValidity, rs->nextLapValidity};
      const char* labels[2] = {" Lap-", " Next-"};
      for (int i = 0; i < 2; ++i) {
        if (words[i] == 0) continue;
        add(labels[i]);
        add(TimingText(words[i] == 1 ? "OK" : "invalid"));
      }
    }
    const BestHotLap& best = rs->bestHotLap;
    // The range check comes before the index: timeCount is the number of stored times, and the
    // last of them is shown.
    if (best.timeCount > 0 && best.timeCount <= 4) {
      add(FormatRaceTime(" [", false, best.times[best.timeCount - 1], 0).c_str());
      char lap[48];
      std::snprintf(lap, sizeof lap, " %s %d]", TimingText("lap"), best.lap);
      add(lap);
    }
    if (rs->hotLapActive == 2) add(" [modified]");
    DrawTextShadowed(line, kRight - GetTextWidth(line, kLineSize, g_translationCodePage), y0, kLineSize, kLineHeight,
                     g_yellowFlagColour, g_translationCodePage);
    y0 += kLineStep;
  }

  const bool bestValid = IsValidBestLap(car->bestLapTime);
  const uint32_t orange = PackColour(255, 150, 20);
  uint32_t c = PackColour(255, 255, 255);
  bool showBest = false;
  TimingLine lines[12];
  int n = 0;
  // Rows beyond the twelfth are dropped, which keeps n within the array.
  auto line = [&](const char* label, int value, uint32_t colour) {
    if (n < 12) lines[n++] = TimingLine{label, Time(value), colour};
  };

  const int code = rs->raceLengthCode;
  if (g_racePhase == kPhaseQualifying) {
    if (rs->raceClock > int32_t(rs->startDelay) * 100) {
      // Delay and minutes become hundredths before the clock is taken off. With a delay of 10 s, 5
      // minutes and a clock of 6000, left is 31000 - 6000 = 25000, or 4:10. Past the end it stays
      // at 0 and turns orange.
      int32_t left = (int32_t(rs->startDelay) + int32_t(rs->qualifyingMinutes) * 60) * 100 - rs->raceClock;
      if (left < 0) c = orange, left = 0;
      line(TimingText("qualify"), left, c);
    }
  } else if (code <= 190) {
    showBest = bestValid;
    if (rs->resultCount > 0 && !LayoutRouteSet()) c = orange;
  } else {
    const int32_t e = car->raceClock - t.raceStart;
    // An hour is 360000 hundredths, so a two-hour race turns orange at 720000. The product is
    // formed in 64 bits so that a large hour count cannot overflow.
    if (int64_t(e) >= int64_t(HoursFromLengthCode(code)) * 360000) c = orange;
    if (t.nextCheckpoint != 1) line(TimingText("total"), e, c);
  }

  // The lap start may still lie ahead of the car's clock; the running time would then be negative,
  // so no lap rows are made.
  const bool timingActive = car->raceClock >= t.lapStart;
  if (timingActive && t.nextCheckpoint != 1 && (car->timingLaps != 0 || IsRaceSession() || rs->hotLapActive) &&
      !(lesson && code != 0)) {
    const char* lastLabel = TimingText("split");
    uint32_t lastColour = c;
    bool slower = false;
    if (car->lastLapTime != 0 && t.lapDone) {
      lastLabel = TimingText("lap");
      if (t.display > 0 && bestValid) {
        slower = car->bestLapTime < car->lastLapTime;
        lastColour = slower ? PackColour(250, 140, 120) : PackColour(160, 255, 160);
      }
    }
    // The best lap takes the place of the running time while Ctrl and Shift are held, or after a
    // lap slower than the best. It is not replaced when the best already has its own row. Both
    // ways require a valid best.
    const bool replaceWithBest = !showBest && ((g_control && g_shift && bestValid) || slower);
    if (replaceWithBest) {
      line(TimingText("best"), car->bestLapTime, c);
    } else {
      line(TimingText("time"), car->raceClock - t.lapStart, c);
      if (showBest) line(TimingText("best"), car->bestLapTime, c);
    }
    if (rs->hotLapActive && t.nextCheckpoint != 3 && car->lastLapTime != 0) {
      // k is the number of sector times to show: after the line (nextCheckpoint 2) all of the
      // track's checkpoints, otherwise those passed so far, so nextCheckpoint 4 gives 2.
      const int k = t.nextCheckpoint == 2 ? (g_trackWorld ? g_trackWorld->GetCheckpointCount() : 0) : t.nextCheckpoint - 2;
      int32_t previous = 0;
      for (int j = 0; j < k && j < 4; ++j) {
        // Sector times run on from the lap start, so each row shows the difference from the one
        // before: 3000 and 7500 print as 30.00 and +45.00.
        line(j == 0 ? "" : "+", t.sectorTimes[j] - previous, c);
        previous = t.sectorTimes[j];
      }
    }
    if (car->lastLapTime >= 1 && car->lastLapTime < kUntimedLap) line(lastLabel, car->lastLapTime, lastColour);
  }
  // The 30 and 45 second penalties are held as a kind, not in penaltyTime, so they are added here
  // as 3000 or 4500.
  const int32_t penaltyTime =
      car->timing.penaltyTime + (car->penalty == kPenalty30 ? 3000 : car->penalty == kPenalty45 ? 4500 : 0);
  if (penaltyTime != 0) line(TimingText("penalty"), penaltyTime, PackColour(255, 40, 40));

  // Values right-aligned first; their leftmost edge places the labels.
  float m = kRight;
  float y = y0;
  for (int i = 0; i < n; ++i, y += kLineStep) {
    const float w = GetTextWidth(lines[i].value.c_str(), kLineSize, kSymbolPage);
    m = std::min(m, kRight - w);
    DrawTextShadowed(lines[i].value.c_str(), kRight - w, y, kLineSize, kLineHeight, lines[i].colour, kSymbolPage);
  }
  y = y0;
  // The lap counter stands left of the labels too, or it would print over them.
  float labelsLeft = m;
  for (int i = 0; i < n; ++i, y += kLineStep) {
    const float w = GetTextWidth(lines[i].label, kLineSize, g_translationCodePage);
    DrawTextShadowed(lines[i].label, m - 0.02f - w, y, kLineSize, kLineHeight, lines[i].colour, g_translationCodePage);
    // An empty label, as on the first sector row, must not push the lap counter left by its gap.
    if (w > 0.0f) labelsLeft = std::min(labelsLeft, m - 0.02f - w);
  }
  m = labelsLeft;
  const float reached = y0 + kLineStep * float(n);

  if (t.nextCheckpoint != 1) {
    const int laps = IsRaceSession() ? rs->GetLapCount() : 0;
    float p = m;
    if (!(lesson && laps == 1)) {
      char text[24];
      // timingLaps + 1 is the lap being driven: 3 gives "4/10" in a ten-lap race, and just "4"
      // where no lap count applies.
      if (laps != 0)
        std::snprintf(text, sizeof text, "%d/%d", car->timingLaps + 1, laps);
      else
        std::snprintf(text, sizeof text, "%d", car->timingLaps + 1);
      p = m - GetTextWidth(text, kBigSize, g_translationCodePage) - 0.02f;
      DrawTextShadowed(text, p, y0, kBigSize, kBigHeight, c, g_translationCodePage);
    }
    char position[40] = "";
    int positionPage = g_translationCodePage;
    // A finished car shows its status text in place of a position. The highlighted row counts from
    // 0 and is negative when there is none.
    if (car->finished) {
      std::snprintf(position, sizeof position, "%s", car->statusText);
    } else if (g_highlightedResultRow >= 0) {
      GetPositionText(position, sizeof position, g_highlightedResultRow + 1);
    }
    if (position[0]) {
      const float w = GetTextWidth(position, kBigSize, positionPage);
      DrawTextShadowed(position, p - 0.02f - w, y0, kBigSize, kBigHeight, g_yellowFlagColour, positionPage);
    }
  }
  // top was taken before the hot-lap line moved y0, so the least height of 0.15 is measured from
  // the block's real top.
  return std::max(reached, top + 0.15f);
}

}  // namespace kvz
