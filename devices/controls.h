#pragma once
// The driver's controls: 53 control functions (each bound to one controller button and one key) and
// 11 axis functions (each bound to one controller or mouse axis, with an invert flag), their outputs,
// and the controller file "data/misc/<controller>.con" that keeps them per controller.
//
// How the race session reads the own car's controls, once per physics step:
//   PollControllers();                       // polls the devices, writes g_controlOutputs
//   g_controlOutputs.steer                   // -1..1, negative towards Steer Left
//   g_controlOutputs.throttle, .brake        // 0..1, unless g_controlState.settings.axisMode is 2
//   g_controlOutputs.clutch, .handbrake      // 0..1 (used when settings.clutchBy / handbrakeBy is 0)
//   IsControlDown(kControlShiftUp, keys)     // 1 while the bound button (or, with keys, key) is down
// PollControllers returns 0 when no controller input is available; the outputs then keep their last
// values and the keys still work through IsControlDown.
// Main thread only.
#include <cstdint>
#include <string>

#include "devices/controllers.h"

namespace kvz {

constexpr int kControlCount = 53;
constexpr int kAxisFunctionCount = 11;

enum ControlFunction : int {
  kControlSteerLeft = 0, kControlSteerRight, kControlSteerFast, kControlSteerSlow, kControlAccelerate,
  kControlBrake, kControlShiftUp, kControlShiftDown, kControlClutch, kControlHandbrake, kControlLeftView,
  kControlRightView, kControlRearView, kControlHorn, kControlFlash, kControlResetCar, kControlSpeedLimiter,
  kControlTractionControl, kControlIgnition, kControlZoomIn, kControlZoomOut, kControlReverse,
  kControlFirst, kControlSecond, kControlThird, kControlFourth, kControlFifth, kControlSixth, kControlSeventh,
  kControlCtrlF1 = 29,  // .. CTRL + F12 at 40
  kControlAltF1 = 41,   // .. ALT + F12 at 52
};

enum AxisFunction : int {
  kAxisFunctionSteer = 0, kAxisFunctionCombined, kAxisFunctionThrottle, kAxisFunctionBrake,
  kAxisFunctionLookHeading, kAxisFunctionLookPitch, kAxisFunctionLookRoll, kAxisFunctionClutch,
  kAxisFunctionHandbrake, kAxisFunctionShifterX, kAxisFunctionShifterY,
};

struct ControlBinding {
  int16_t button = -1;  // index into the button state array, -1 none
  int16_t key = -1;     // key code of the key state array, -1 none
};

struct AxisBinding {
  int16_t axis = kAxisNone;  // 0..63 an axis record, -1 none, -2 mouse Y, -3 mouse X
  int16_t invert = 0;
};

struct ControlOutputs {
  float steer = 0.0f;
  float throttle = 0.0f, brake = 0.0f;
  float lookHeading = 0.0f, lookPitch = 0.0f, lookRoll = 0.0f;
  float clutch = 0.0f, handbrake = 0.0f;
  float shifterX = 0.0f, shifterY = 0.0f;
};

extern ControlBinding g_controlBindings[kControlCount];
extern AxisBinding g_axisBindings[kAxisFunctionCount];
extern ControlOutputs g_controlOutputs;
// Last state of each CTRL + F and ALT + F button (0..11 CTRL, 12..23 ALT); the controls page sets
// them to 0x80 so that the press that made a binding sends no function key.
extern uint8_t g_functionKeyButtons[24];
// Delivers the function keys of controller buttons; the shell's key injection unless a test swaps it.
extern void (*g_functionKeyInjector)(int control, int shift, int alt, int key);

// UI text keys of the names: controls 0..28 (the CTRL and ALT entries use "3a_kactrlfx" and
// "3a_kaaltefx" with the F-key number) and the 11 axis functions.
const char* ControlNameKey(int n);
const char* AxisFunctionNameKey(int n);

void SetDefaultBindings();
// Binds entry n, clearing the same button, key or axis from every other entry; -1 clears entry n.
// False (nothing changed) for an entry or a value out of range.
bool AssignButton(int n, int button);
bool AssignKey(int n, int key);
bool AssignAxis(int n, int axis);
int IsControlDown(int n, int withKey);
// Once per step of the game session: polls the devices and writes the outputs; 0 without device input.
int PollControllers();
// y = d x^3 + (1 - d) x on throttle and brake, d the "Combined Non Linear " setting.
void ApplyPedalResponse();

// "DEFAULT", or the product name of the one attached controller made into a file name.
std::string ControllerFileName();
// Reads "data/misc/<ControllerFileName>.con" and keeps the path for WriteControllerFile. A missing file
// gives the defaults of the one attached controller; a refused file changes nothing and is never
// written over.
void ReadControllerFile();
void WriteControllerFile();
// Path of the controller file last read ("" while none was composed).
const std::string& ControllerFilePath();

}  // namespace kvz
