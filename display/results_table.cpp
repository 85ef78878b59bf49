/*
 * Builds the results table and the list of running cars out of buttons added anew each frame,
 * reading both from g_raceState. Rows of either shrink through ResultsRowScale when there are
 * many. Texts that come from race data are first copied into static arrays, which the buttons then
 * point to. DrawOrderList also sets g_replayBarRight, so it has to run before the replay bar is
 * drawn for the bar to make room. A click on a listed car comes back through ViewEntrantCar with
 * the entrant's index.
 */
#include "display/results_table.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/uitext.h"
#include "display/hud.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/colour.h"
#include "ui/interface_colours.h"
#include "vehicle/car.h"
#include "vehicle/race_timing.h"

namespace kvz {

float g_replayBarRight = 1.0f;

namespace {

constexpr int kAbsoluteTimes = 0x2000;  // "Overall times display :" at "[absolute]"
constexpr int kAutocrossRows = 12;

const ColourBytes* White() { return &MessageColours[kColWhite]; }
const ColourBytes* LightGrey() { return &MessageColours[kColInfo]; }

// Button texts must outlive the frame's button list: names and codes are copied here, terminated.
char g_nameTexts[kMaxEntrants][25];
// The car list's names are indexed by entrant and the table's by result row, so the two can be on
// screen together without overwriting each other. Each array has one byte more than the field it
// takes.
char g_codeTexts[kMaxResultRows][5];
char g_rowNames[kMaxResultRows][25];

// The first n bytes of a fixed field, terminated.
void CopyField(char* to, const char* field, int n) {
  // Copies n bytes whatever they hold, so the field must be at least n bytes long and the target n
  // + 1.
  std::memcpy(to, field, size_t(n));
  to[n] = 0;
}

bool ShowUserNames() { return g_control && g_shift && g_netSession.multiplayer; }

const char* Tr(const char* text) { return TranslateMessageText(text); }

void Label(float x0, float y0, float x1, float y1, const char* text, const ColourBytes* colour) {
  AddButton(nullptr, x0, y0, x1, y1, 0, text, nullptr, nullptr, 14, colour, nullptr);
}
// The number travels as the button's value and the format as its text, so no buffer is needed
// here; TimeBox does the same with a prefix and a time.
void Number(float x0, float y0, float x1, float y1, const char* format, int value, const ColourBytes* colour) {
  AddButton(nullptr, x0, y0, x1, y1, value, format, nullptr, nullptr, 48, colour, nullptr);
}
void TimeBox(float x0, float y0, float x1, float y1, const char* prefix, int value, const ColourBytes* colour) {
  AddButton(nullptr, x0, y0, x1, y1, value, prefix, nullptr, nullptr, 49, colour, nullptr);
}

const char* VoteLetter(int vote) {
  switch (vote) {
    case 1: return "X";
    case 2: return "R";
    case 3: return "Q";
    default: return nullptr;
  }
}

}  // namespace

// Keeps the rows within the height of 24 full ones: 48 rows get 0.5, so 48 * 0.04 * 0.5 = 0.96,
// the same as 24 * 0.04.
float ResultsRowScale(int rows) { return rows > 24 ? 24.0f / float(rows) : 1.0f; }

void DrawResultsTable(const Car* viewed, float r) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  // The text arrays have kMaxResultRows rows, so no more than that are drawn.
  const int count = rs->resultCount < kMaxResultRows ? rs->resultCount : kMaxResultRows;
  if (count <= 0) return;
  const bool qualifying = g_racePhase == kPhaseQualifying;
  const bool route = LayoutRouteSet();

  // In qualifying the first row's best lap is taken as the fastest; otherwise the rows are
  // searched, since their order need not follow lap times.
  uint32_t fastest = rs->results[0].bestLap;
  if (!qualifying && count > 1)
    for (int i = 1; i < count; ++i) fastest = rs->results[i].bestLap < fastest ? rs->results[i].bestLap : fastest;

  int first = 0, last = count;
  float u = 1.0f;
  // With a route set the table is a window of 12 full-size rows: a scroll of 5 among 30 results
  // shows rows 5 to 16. Otherwise all rows are shown, scaled to fit.
  if (route) {
    first = rs->resultsScroll;
    last = first + kAutocrossRows < count ? first + kAutocrossRows : count;
  } else {
    u = ResultsRowScale(count);
  }
  // Columns are placed leftwards from o. Where the right-hand ones are left out, o moves past the
  // screen edge by their width, so that the last column drawn still ends at 1.0: by 0.2 in
  // qualifying (no total, pit or penalty columns), by 0.1 with a route (no pit or penalty
  // columns).
  const float o = qualifying ? 1.0f + 0.2f * u : (route ? 1.0f + 0.1f * u : 1.0f);
  const float h = 0.04f * u;
  const bool totals = !qualifying, pits = !qualifying && !route;

  // Header.
  float y0 = r + h, y1 = r + 2.0f * h;
  Label(o - 0.6f * u, y0, o - 0.55f * u, y1, "", White());
  Label(o - 0.55f * u, y0, o - 0.35f * u, y1, Tr("DRIVER"), White());
  Label(o - 0.35f * u, y0, o - 0.3f * u, y1, Tr("CAR"), White());
  Label(o - 0.3f * u, y0, o - 0.2f * u, y1, Tr("BEST LAP"), White());
  if (totals) {
    if (rs->results[0].laps > 1)
      Number(o - 0.2f * u, y0, o - 0.1f * u, y1, Tr("%d LAPS"), rs->results[0].laps, White());
    else
      Label(o - 0.2f * u, y0, o - 0.1f * u, y1, Tr("TOTAL"), White());
  }
  if (pits) {
    Label(o - 0.1f * u, y0, o - 0.05f * u, y1, Tr("PIT"), White());
    Label(o - 0.05f * u, y0, o, y1, Tr("PTY"), White());
  }

  const RaceEntry* viewedEntry = viewed ? rs->FindByCar(viewed) : nullptr;
  const ResultRow& leader = rs->results[0];
  const bool absolute = (g_screenFlags & kAbsoluteTimes) != 0;
  for (int i = first; i < last; ++i) {
    const ResultRow& row = rs->results[i];
    // The header takes the second line below r, so the first visible row starts at r + 2h however
    // far the table is scrolled.
    y0 = r + float(2 + i - first) * h;
    y1 = y0 + h;
    const bool dq = row.resultFlags & kResultDisqualified;
    if (dq) {
      static const char kDq[2] = {char(149), 0};
      AddButtonPlain(nullptr, o - 0.6f * u, y0, o - 0.55f * u, y1, 0, kDq, nullptr, nullptr, 14, LightGrey(), nullptr);
    } else if ((row.resultFlags & kResultFinal) || qualifying || route) {
      // In a race without a route, a row that is not final yet gets a question mark instead of its
      // position.
      Number(o - 0.6f * u, y0, o - 0.55f * u, y1, "%d", i + 1, LightGrey());
    } else {
      Label(o - 0.6f * u, y0, o - 0.55f * u, y1, "?", LightGrey());
    }
    // The viewed driver's row is found by name, ignoring case, as the rows are not compared by car
    // here.
    const bool own = viewedEntry && strncasecmp(row.name, viewedEntry->driver.name, 24) == 0;
    const ColourBytes* nameColour = own ? &g_uiColours.titleGrey : &g_uiColours.textUnselected;
    CopyField(g_rowNames[i], ShowUserNames() ? row.userName : row.name, 24);
    AddButtonPlain(nullptr, o - 0.55f * u, y0, o - 0.35f * u, y1, 0, g_rowNames[i], nullptr, nullptr, 14, nameColour,
                   nullptr);
    CopyField(g_codeTexts[i], row.carCode, 4);
    Label(o - 0.35f * u, y0, o - 0.3f * u, y1, g_codeTexts[i], LightGrey());
    TimeBox(o - 0.3f * u, y0, o - 0.2f * u, y1, "", int(row.bestLap),
            row.bestLap == fastest ? &g_uiColours.titleGrey : &g_uiColours.textUnselected);
    if (totals) {
      const ColourBytes* c = i == 0 ? &g_uiColours.titleGrey : &g_uiColours.textUnselected;
      const float x0 = o - 0.2f * u, x1 = o - 0.1f * u;
      // Signed, so that a row with more laps than the leader gives a negative number and takes the
      // time branch. Leader on 10 laps: a row on 9 shows "+1 lap", one on 7 "+3 laps".
      const int behind = int(leader.laps) - int(row.laps);
      if (dq) {
        Label(x0, y0, x1, y1, Tr("DISQUALIFIED"), c);
      } else if (behind <= 0) {
        // On the same lap count the gap is shown: a total of 36250 against the leader's 36000
        // gives 250 after a "+". The first row, the absolute setting and routes show the full
        // time.
        if (i == 0 || absolute || route)
          TimeBox(x0, y0, x1, y1, "", int(row.totalTime), c);
        else
          TimeBox(x0, y0, x1, y1, "+", int(row.totalTime - leader.totalTime), c);
      } else if (behind == 1) {
        Label(x0, y0, x1, y1, Tr("+1 lap"), c);
      } else {
        Number(x0, y0, x1, y1, Tr("+%d laps"), behind, c);
      }
    }
    if (pits) {
      Number(o - 0.1f * u, y0, o - 0.05f * u, y1, "%d", row.pitStops, &g_uiColours.textUnselected);
      // One tag fits, so the first flag found in this order is the one shown.
      const char* tag = "";
      if (row.resultFlags & kResultPenalty30) tag = "[30]";
      else if (row.resultFlags & kResultPenalty45) tag = "[45]";
      else if (row.resultFlags & kResultDqDriveThrough) tag = "[DT]";
      else if (row.resultFlags & kResultDqStopGo) tag = "[SG]";
      else if (row.resultFlags & kResultDqPitStop) tag = "[PIT]";
      Label(o - 0.05f * u, y0, o, y1, tag, &g_uiColours.textUnselected);
    }
  }
}

void ViewEntrantCar(Screen*, int, intptr_t index) {
  RaceState* rs = g_raceState;
  // The index was stored when the button was made, so it is checked again against the present
  // entrants.
  if (!rs || !g_gameSession || index < 0 || index >= rs->entrantCount || !rs->entrants[index].car) return;
  g_gameSession->SetViewedCar(rs->entrants[index].car);
}

void DrawOrderList(Screen* owner, const Car* viewed, int clocksKind, float x) {
  RaceState* rs = g_raceState;
  if (!rs) return;
  // c is the list's lower edge, and y grows downwards. At an aspect of 1.5 the digital speed lifts
  // it from 1.0 to 0.775 and the clocks to 0.52; the fifth options tab caps it at 0.85.
  float c = g_wideScreenEffect ? 0.75f : 1.0f;
  if (clocksKind == 2) c -= 0.15f * g_viewAspect;
  if (clocksKind == 1) c -= 0.32f * g_viewAspect;
  if (g_openOptionsTab == 5 && c > 0.85f) c = 0.85f;
  const int n = rs->orderLength < kMaxEntrants ? rs->orderLength : kMaxEntrants;
  const float u = ResultsRowScale(n);
  const float h = 0.04f * u;
  // Leaves room for the names (0.15) and the gap times to their left (0.075) at full scale.
  g_replayBarRight = x - 0.225f;

  const Car* viewedCar = nullptr;
  for (int i = 0; i < n; ++i) {
    const int e = rs->runningOrder[i];
    if (e < rs->entrantCount && rs->entrants[e].car == viewed) viewedCar = viewed;
  }
  const int players = ConnectedComputerCount();
  float y1 = c;
  // Goes from last place upwards, starting at the lower edge. y1 moves on only after a drawn row,
  // so skipped entrants leave no gap.
  for (int i = n - 1; i >= 0; --i) {
    const int index = rs->runningOrder[i];
    if (index >= rs->entrantCount) continue;
    const RaceEntry& e = rs->entrants[index];
    if (!e.car || e.driver.connection >= players) continue;
    const float y0 = y1 - h;
    CopyField(g_nameTexts[index], e.driver.name, 24);
    const bool isViewed = e.car == viewed;
    // With the cursor hidden the names are still drawn, but without owner or callback.
    const bool clickable = !g_cursorHidden;
    AddButtonPlain(clickable ? owner : nullptr, x - 0.15f * u, y0, x, y1, index, g_nameTexts[index], nullptr, nullptr,
                   14, isViewed ? White() : LightGrey(), clickable ? ViewEntrantCar : nullptr);
    // Votes belong to the people at the computers, not to the AI drivers they host.
    const bool human = e.driver.playerType == kLocalHuman || e.driver.playerType == kRemoteHuman;
    const int vote = human ? PlayerVote(e.driver.connection) : 0;
    if (isViewed) {
      const char* letter = VoteLetter(vote);
      if (letter) {
        Label(x - 0.175f * u, y0, x - 0.15f * u, y1, letter, White());
      } else {
        static const char kNoVote[2] = {char(155), 0};
        AddPage10Button(nullptr, x - 0.175f * u, y0, x - 0.15f * u, y1, 0, kNoVote, nullptr, nullptr, 14, White(),
                        nullptr);
      }
    } else {
      const Car& a = *e.car;
      const Car* b = viewedCar;
      const bool bothSplits = b && a.lastLapTime != 0 && b->lastLapTime != 0 && !a.timing.lapDone && !b->timing.lapDone;
      // Splits are comparable only on the same lap and before the same checkpoint, and the gap
      // shows only while one of the two cars has its timing flash on.
      if (bothSplits && a.timingLaps == b->timingLaps && a.timing.nextCheckpoint == b->timing.nextCheckpoint &&
          (IsTimingFlashOn(a) || IsTimingFlashOn(*b))) {
        // The race clock at which each car passed its last split.
        const int32_t at = a.timing.lapStart + a.lastLapTime, bt = b->timing.lapStart + b->lastLapTime;
        // If this car passed at 62500 and the viewed one at 62300, it is behind by 200, in light
        // blue. The value is never negative; the colour tells the direction.
        const bool behind = at > bt;
        TimeBox(x - 0.225f * u, y0, x - 0.15f * u, y1, "", behind ? at - bt : bt - at,
                behind ? &MessageColours[kColLightBlue] : &MessageColours[kColLightYellow]);
      } else if (const char* letter = VoteLetter(vote)) {
        Label(x - 0.175f * u, y0, x - 0.15f * u, y1, letter, &MessageColours[kColLightGreen]);
      }
    }
    y1 = y0;
  }
}

}  // namespace kvz
