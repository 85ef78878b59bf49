#pragma once
// The parts of the in-race display built from the per-frame buttons: the results table at the upper
// right, the clickable car list along the right edge and the replay bar with its timeline.
#include <cstdint>

#include "ui/button.h"

namespace kvz {

class Car;
struct Screen;

// Right end x of the replay bar: 1.0 each frame, moved left by the car list and the pedals bar.
extern float g_replayBarRight;

// The replay bar's state: the range of the replay being played, the timeline drag and the time text.
struct ReplayBarState {
  int32_t firstStep = 0;
  int32_t length = 0;  // hundredths
  int32_t dragging = 0;
  int32_t dragTarget = 0;
  int32_t drawn = 0;   // set whenever the bar was drawn; the session step reads and clears it
  char timeText[16] = {};
};
extern ReplayBarState g_replayBar;

constexpr float kTimelineLeft = -0.8f;

// Scale of the table's rows and columns: 1 up to 24 rows, then 24 / rows.
float ResultsRowScale(int rows);
void DrawResultsTable(const Car* viewed, float top);
// clocksKind 0 none, 1 analogue clocks, 2 digital speed: the list moves up above them.
void DrawOrderList(Screen* owner, const Car* viewed, int clocksKind, float right);
// Button callback: views the car of the entrant whose index is the button's value.
void ViewEntrantCar(Screen* owner, int pressCode, intptr_t index);

Button* DrawReplayBar(Screen* owner, ButtonCallback action);
// The bar's buttons: 0 to the start, 1 pause or play, 2 to the end, 4 next view mode, 5 next car.
void ReplayBarAction(Screen* owner, int pressCode, intptr_t value);
void LoadReplayRange();
void UpdateTimelineTarget();
// The session's mouse handling: a press on the timeline starts a drag, the release seeks (unless the
// right button is held, which cancels).
int StartTimelineDrag();
void FinishTimelineDrag();
void EndTimelineDrag();

}  // namespace kvz
