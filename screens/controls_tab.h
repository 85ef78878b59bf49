#pragma once
// The Controls tab of the options screen: mouse/keyboard or wheel/joystick driving, the steering and
// pedal options of the chosen kind, and the binding pages (buttons and keys, CTRL and ALT messages,
// axes and force feedback, shifter). A binding waits: the player clicks a function, and the next key,
// controller button or axis movement that differs from what was held at the click is bound to it.
#include <cstdint>

#include "devices/controllers.h"
#include "devices/controls.h"
#include "ui/screen.h"

namespace kvz {

enum ControlsPage : int {
  kPageButtons1 = 0, kPageButtons2, kPageCtrl, kPageAlt, kPageAxes, kPageShifter, kControlsPageCount
};

struct ControlsTab {
  Screen screen;
  float steerAngle = 0.0f;              // radians, shown by the steering dial
  float steerScale = 0.7853982f;
  int32_t buttonWait = -1, keyWait = -1, axisWait = -1;  // the awaited function, -1 none
  uint8_t buttonSnapshot[kButtonStateSize] = {};
  int16_t axisSnapshot[kMaxControllerAxes] = {};
  int32_t driverInfoChanged = 0;
  int32_t startup = 0;
  int32_t page = kPageButtons1;
  uint8_t keySnapshot[262] = {};
  char prompt[128] = {};
  char keyNames[kControlCount][32] = {};
  char buttonTexts[kControlCount][32] = {};
  // Copies of byte-sized player settings for the rows; a change stores them back at once.
  int shiftMode = 0, autoShift = 0;
};

// The open Controls tab, or null.
extern ControlsTab* g_controlsTab;

// startup: 1 as a start-up page (the screen keys do not close it, the start-up writes the files).
Screen* OpenControlsTab(Screen* parent, int startup);

// Keys the player may bind: mouse buttons and wheel (below 6), space, digits, letters, arrows and page keys.
int IsAssignableKey(int code);
// The reserved key of a code: its index in the reserved list, or -1.
int FindReservedKey(int code);

// Row and page callbacks.
void SetControlType(Screen* tab, int a, intptr_t v);
void SetDriverInfoChanged(Screen* tab, int a, intptr_t b);
void ApplyPedalAxisMode(Screen* tab, int a, intptr_t b);
void SelectControlsPage(Screen* tab, int a, intptr_t n);
void StartButtonAssign(Screen* tab, int a, intptr_t n);
void StartKeyAssign(Screen* tab, int a, intptr_t n);
void StartAxisAssign(Screen* tab, int a, intptr_t n);

// The pages (screens/controls_axes_page.cpp, controls_buttons_page.cpp).
void DrawAxesPage(ControlsTab* t);
void DrawButtonsPage(ControlsTab* t);
// While an axis is awaited: the first axis moved well away from where it was at the click is bound.
void CaptureAxisMovement(ControlsTab* t);
void AssignAxisFromList(Screen* tab, int a, intptr_t axis);
void ToggleAxisInvert(Screen* tab, int a, intptr_t n);
void CentreAxisCalibration(Screen* tab, int a, intptr_t i);
void StepMouseAxisGain(Screen* tab, int pressCode, intptr_t k);
// The name of a control function as the prompts and the held-button list show it.
const char* ControlFunctionName(int n, char* buffer, int size);

}  // namespace kvz
