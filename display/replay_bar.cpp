// The replay bar along the bottom of the screen: the play buttons, the timeline with the position
// marker, and seeking by dragging the timeline.
#include <cmath>
#include <cstdio>

#include "core/input.h"
#include "core/textutil.h"
#include "display/results_table.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/interface_colours.h"
#include "ui/prims.h"
#include "ui/screen.h"

namespace kvz {

// Draws the bar's buttons and timeline each frame and turns mouse drags into seeks. DrawReplayBar,
// the drag functions and ReplayBarAction share g_replayBar, whose range is read afresh by
// LoadReplayRange before it is used to draw, to start a drag or to act on a button. A drag runs
// from StartTimelineDrag, through target updates made while drawing, to FinishTimelineDrag, which
// seeks to the last target. The right end follows g_replayBarRight, so whatever narrows the bar
// has to set that before the bar is drawn.
ReplayBarState g_replayBar;

namespace {

constexpr float kBarTop = 0.95f, kBarBottom = 1.0f;

float TimelineRight() { return g_replayBarRight - 0.2f; }

// The marker's x for a race-clock offset s into the replay.
float MarkerX(int32_t s, int32_t length) {
  // With right at 0.8 and length 1000, an offset of 500 gives -0.8 + 0.5 * 1.59 = -0.005. The
  // clamps keep the 0.01 wide marker inside the timeline, also for offsets before the start or
  // past the end.
  const float left = kTimelineLeft, right = TimelineRight();
  const float f = s < length ? float(s) / float(length) : 1.0f;
  float x = left + f * (right - left - 0.01f);
  if (x < left + 0.01f) x = left + 0.01f;
  if (x > right - 0.01f) x = right - 0.01f;
  return x;
}

void Marker(const ColourBytes& colour, float x) {
  DrawRoundedBox(&colour, 0, x - 0.005f, 0.955f, x + 0.005f, 0.995f, 0, 0);
}

void SetTimeText(int32_t hundredths) {
  std::snprintf(g_replayBar.timeText, sizeof g_replayBar.timeText, "%s", FormatRaceTime("", false, hundredths, 2).c_str());
}

}  // namespace

void LoadReplayRange() { GetReplayRange(&g_replayBar.firstStep, &g_replayBar.length); }

// Maps the mouse linearly onto the range: with the right end at 0.8, length 6000 and firstStep
// 200, a mouse x of 0 gives 3000 and so target 3200. Clamping lets the mouse leave the timeline
// during a drag, which then rests at the nearer end.
void UpdateTimelineTarget() {
  const float span = TimelineRight() - kTimelineLeft;
  long t = span > 0.0f ? std::lround(double((g_mouseX - kTimelineLeft) / span) * double(g_replayBar.length)) : 0;
  if (t < 0) t = 0;
  if (t > g_replayBar.length) t = g_replayBar.length;
  g_replayBar.dragTarget = g_replayBar.firstStep + int32_t(t);
}

int StartTimelineDrag() {
  if (g_replayBar.dragging || g_interfaceLevel == 2) return 0;
  if (g_mouseY < kBarTop || g_mouseY > kBarBottom || g_mouseX < kTimelineLeft || g_mouseX > TimelineRight()) return 0;
  LoadReplayRange();
  if (g_replayBar.length <= 0) return 0;
  // The target is set before the drag begins, so a release that comes before the next draw still
  // seeks to the pressed place.
  UpdateTimelineTarget();
  g_replayBar.dragging = 1;
  return 1;
}

void FinishTimelineDrag() {
  // Tested before the left button, so that the right one cancels even while the left is still
  // held.
  if (g_mouse.right) {
    EndTimelineDrag();
    return;
  }
  if (g_mouse.left) return;
  if (g_replayBar.dragging) SeekReplay(g_replayBar.dragTarget, g_paused);
  EndTimelineDrag();
}

void EndTimelineDrag() { g_replayBar.dragging = 0; }

void ReplayBarAction(Screen*, int, intptr_t value) {
  LoadReplayRange();
  // Value 3, the time text, has no case: pressing it does nothing.
  switch (value) {
    case 0: SeekReplay(g_replayBar.firstStep, g_paused); break;
    case 1: g_paused = !g_paused; break;
    case 2: SeekReplay(g_replayBar.firstStep + g_replayBar.length, g_paused); break;
    case 4: if (g_gameSession) g_gameSession->CycleViewMode(false); break;
    case 5: if (g_gameSession) g_gameSession->CycleViewedCar(); break;
    default: break;
  }
}

Button* DrawReplayBar(Screen* owner, ButtonCallback action) {
  RaceState* rs = g_raceState;
  // A running seek shows the bar even at interface level 2, which otherwise hides it.
  const bool seeking = SeekRunning();
  if (!rs || (g_interfaceLevel == 2 && !seeking)) return nullptr;
  static const char kPlay[] = {char(175), char(175), 0};
  static const char kPause[] = {char(183), 0};
  static const char kView[] = {char(173), 0};
  static const char kCar[] = {char(174), 0};
  static const char kToStart[] = {char(175), char(182), 0};
  static const char kToEnd[] = {char(183), char(175), 0};
  const bool child = owner && owner->child;
  const ColourBytes* modeColour = child ? &g_uiColours.textUnavailable : &g_uiColours.textUnselected;
  Screen* modeOwner = child ? nullptr : owner;
  const float right = TimelineRight();

  Button* last = AddPage10Button(owner, -1.0f, kBarTop, -0.95f, kBarBottom, 1, g_paused ? kPause : kPlay, nullptr,
                                 nullptr, 0, &g_uiColours.textUnselected, action);
  last = AddPage10Button(modeOwner, -0.95f, kBarTop, -0.9f, kBarBottom, 4, kView, nullptr, nullptr, 1, modeColour, action);
  last = AddPage10Button(modeOwner, -0.9f, kBarTop, -0.85f, kBarBottom, 5, kCar, nullptr, nullptr, 1, modeColour, action);
  last = AddPage10Button(owner, -0.85f, kBarTop, kTimelineLeft, kBarBottom, 0, kToStart, nullptr, nullptr, 0,
                         &g_uiColours.bigText, action);
  LoadReplayRange();
  // Without a length there is no timeline to draw, and MarkerX is not reached with a zero divisor.
  if (g_replayBar.length < 1) return last;

  UiSetBlend(true);
  DrawRoundedBox(&g_uiColours.bigCol, 0, kTimelineLeft, kBarTop, right, kBarBottom, 0, 0);
  const int32_t s = rs->raceClock - g_replayBar.firstStep;
  Marker(g_uiColours.bigText, MarkerX(s, g_replayBar.length));
  if (!g_replayBar.dragging && !seeking) {
    // Control and shift together show the replay's whole length instead of the position; a
    // position past the end shows as 0.
    const bool wholeLength = g_control && g_shift;
    SetTimeText(wholeLength ? g_replayBar.length : (s > g_replayBar.length ? 0 : s));
  } else {
    if (g_replayBar.dragging) UpdateTimelineTarget();
    // A drag takes precedence over a running seek. The target gets its own marker beside that of
    // the current position, and the text shows the target's time.
    const int32_t target = g_replayBar.dragging ? g_replayBar.dragTarget : SeekTarget();
    Marker(g_uiColours.buttonAlt, MarkerX(target - g_replayBar.firstStep, g_replayBar.length));
    SetTimeText(target - g_replayBar.firstStep);
  }
  UiSetBlend(false);
  last = AddPage10Button(owner, right, kBarTop, right + 0.05f, kBarBottom, 2, kToEnd, nullptr, nullptr, 0,
                         &g_uiColours.bigText, action);
  last = AddPage10Button(owner, right + 0.05f, kBarTop, g_replayBarRight, kBarBottom, 3, g_replayBar.timeText, nullptr,
                         nullptr, 0, &g_uiColours.textUnselected, action);
  g_replayBar.drawn = 1;
  return last;
}

}  // namespace kvz
