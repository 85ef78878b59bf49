#pragma once
// What the mouse does to the buttons of the last drawn frame: press-and-release clicks, slider and
// scroll-bar drags, the wheel over lists, +1/+10 steps, copy and paste of slider values and colours,
// and slider values typed in their shown unit.
#include "ui/button.h"

namespace kvz {

// Non-zero when the event was used (during a drag: the drag state).
int HandleButtonMouse(Screen* screen, const MouseRecord& mouse);
// A slider drag in progress is undone (its start value restored) and ended: 1. Otherwise 0.
int CancelValueDrag();
// 0 none, 1 float slider, 2 byte slider, 3 16-bit slider, 4 scroll bar.
int ValueDragState();

// round(value / step) x step with the step of the float slider last touched, then held in the limits.
float SnapValue(float minimum, float value, float maximum);
// The precision of a printf format's first conversion in the slider's stored unit (0: none).
float StepFromPrecision(const char* format, int kind);

// Enter callbacks of the value-entry dialog (kind: the slider kind).
void ApplyNumberEntry(Screen* screen, const char* text, int kind);
void ApplyByteEntry(Screen* screen, const char* text, int kind);
void ApplyWordEntry(Screen* screen, const char* text, int kind);

// A second callback carried in a button field (cycle, flag and choice rows).
inline ButtonArg CallbackArg(ButtonCallback cb) { return ButtonArg(reinterpret_cast<const void*>(cb)); }
inline ButtonCallback ArgCallback(const ButtonArg& a) {
  return reinterpret_cast<ButtonCallback>(const_cast<void*>(a.p));
}

}  // namespace kvz
