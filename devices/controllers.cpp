/*
 * Opens the attached joysticks, polls them into the shared tables of g_controlState, and turns
 * axis records or the mouse position into readings of -1..1 or 0..1. InitControllers gives each
 * opened device a run of axis records and a block of button bytes, and PollController fills them
 * in that same order, so the two must change together. Polling does nothing until InitControllers
 * has run. A newly plugged device is only noticed during polling; the reopening is requested there
 * and happens later, so the tables do not change under the poll loop.
 */
#include "devices/controllers.h"

#include <cstdio>
#include <cstring>

#include "core/input.h"
#include "core/log.h"
#include "core/services.h"
#include "core/startup.h"
#include "core/uitext.h"
#include "devices/controls.h"
#include "devices/force_feedback.h"
#include "platform/joystick.h"
#include "render/display_mode.h"

namespace kvz {

ControlState g_controlState;

namespace {

constexpr int kErrorColour = 9;  // the error entry of the named message colours

// Separate from inputState, which is already 1 when the system fails to open; it keeps such a
// state from being counted or closed.
bool g_systemOpen = false;
int g_knownAttached = 0;  // attached devices at the last look; a rise means a new arrival

const char* const kInputResultNames[] = {
    "DI_OK", "DI_BUFFEROVERFLOW", "DI_POLLEDDEVICE", "DI_DOWNLOADSKIPPED", "DI_EFFECTRESTARTED",
    "DI_TRUNCATED", "DI_SETTINGSNOTSAVED", "DI_TRUNCATEDANDRESTARTED", "DI_WRITEPROTECT",
};
// Indexed by -result - 1: kInputUnplugged is -16 and finds entry 15. The order must follow the
// negative values of InputResult.
const char* const kInputErrorNames[] = {
    "E_PENDING", "DIERR_UNSUPPORTED", "DIERR_NOINTERFACE", "E_POINTER", "DIERR_GENERIC",
    "DIERR_NOAGGREGATION", "DIERR_DEVICENOTREG", "DIERR_DEVICEFULL", "DIERR_MOREDATA",
    "DIERR_NOTDOWNLOADED", "DIERR_HASEFFECTS", "DIERR_NOTEXCLUSIVEACQUIRED", "DIERR_INCOMPLETEEFFECT",
    "DIERR_NOTBUFFERED", "DIERR_EFFECTPLAYING", "DIERR_UNPLUGGED", "DIERR_REPORTFULL", "DIERR_MAPFILEFAIL",
    "DIERR_NOTFOUND", "DIERR_HANDLEEXISTS", "E_HANDLE", "DIERR_NOTACQUIRED", "DIERR_OUTOFMEMORY",
    "DIERR_NOTINITIALIZED", "DIERR_INPUTLOST", "DIERR_INVALIDPARAM", "DIERR_BADDRIVERVER", "DIERR_ACQUIRED",
    "DIERR_OLDDIRECTINPUTVERSION", "DIERR_BETADIRECTINPUTVERSION", "DIERR_ALREADYINITIALIZED",
};
// Catches a missing or extra name, but not two names in the wrong order. It relies on
// kInputAlreadyInitialised being the lowest result.
static_assert(sizeof kInputErrorNames / sizeof kInputErrorNames[0] == -kInputAlreadyInitialised);

uint8_t KindOf(platform::JoystickType t) {
  switch (t) {
    case platform::JoystickType::Wheel: return kControllerDriving;
    case platform::JoystickType::Flight:
    case platform::JoystickType::Throttle: return kControllerFlight;
    case platform::JoystickType::Gamepad: return kControllerJoystick;
    default: return kControllerOther;
  }
}

const char* KindText(uint8_t kind) {
  switch (kind) {
    case kControllerFirstPerson: return Tx("3g_ct_first");
    case kControllerDriving: return Tx("3g_ct_steer");
    case kControllerFlight: return Tx("3g_ct_fligh");
    case kControllerJoystick: return Tx("3g_ct_gamep");
    default: return Tx("3g_ct_unkno");
  }
}

// One record per slot of a device; a full table refuses further records, and the slot then stays
// absent so that the poll never hands its value to another device's record.
void AddControllerAxis(int device, int slot) {
  ControlState& c = g_controlState;
  ControllerDevice& d = c.devices[device];
  if (d.axisPresent[slot] || c.axisCount >= kMaxControllerAxes) return;
  d.axisPresent[slot] = 1;
  c.axes[c.axisCount].Init(slot, device);
  ++c.axisCount;
}

void LogDevice(int i) {
  const ControllerDevice& d = g_controlState.devices[i];
  int axes = 0;
  for (uint8_t p : d.axisPresent) axes += p;
  WriteLogFormat("Controller %d : %s - %s, %d axes, %d hats", i, d.name, KindText(d.kind), axes, d.povCount);
}

// A controller plugged in while the program runs: the devices are reopened at the end of the frame,
// with the controller file of the new set of devices (the current bindings are saved first).
void WatchForArrivals() {
  int attached = platform::CountJoysticks();
  // The comparison is with the last count, not with deviceCount: a device that could not be opened
  // is counted here too and would otherwise ask for a restart at every poll. A drop is stored as
  // well, so plugging the same controller back in counts as an arrival.
  if (attached > g_knownAttached) {
    AddMessage("New controller found - reinitialising controllers");
    WriteControllerFile();
    RequestControllerFileReload();
    RequestInputRestart();
  }
  g_knownAttached = attached;
}

float ClampAxis(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Leaves minimum and maximum alone. Calibration belongs to the record number, so it outlives
// closing and reopening the devices.
void ControllerAxis::Init(int newSlot, int owner) {
  slot = int16_t(newSlot);
  value = 0;
  device = int8_t(owner);
}

// With a range of 0..500, a raw 700 reads as 500 while locked; unlocked, it is kept and maximum
// becomes 700.
void ControllerAxis::Update(int raw) {
  if (g_controlState.calibrationLocked) {
    value = int16_t(raw < minimum ? minimum : (raw > maximum ? maximum : raw));
    return;
  }
  value = int16_t(raw);
  if (value < minimum) minimum = value;
  if (value > maximum) maximum = value;
}

// The middle of the calibrated range reads 0, wherever it lies: with 0..1000 a value of 500 gives
// 0, with -1000..1000 it gives 0.5. An empty range would divide by zero.
float ControllerAxis::Value() const {
  if (maximum == minimum) return 0.0f;
  return (float(value - minimum) / float(maximum - minimum) - 0.5f) * 2.0f;
}

float ControllerAxis::UnsignedValue() const {
  if (maximum == minimum) return 0.0f;
  return float(value - minimum) / float(maximum - minimum);
}

const char* GetInputErrorName(int result) {
  if (result >= 0 && result < int(sizeof kInputResultNames / sizeof kInputResultNames[0])) {
    return kInputResultNames[result];
  }
  if (result < 0 && result >= kInputAlreadyInitialised) return kInputErrorNames[-result - 1];
  return "Unknown Error";
}

void ReportInputError(const char* call, int result) {
  char line[128];
  std::snprintf(line, sizeof line, "DI : %s - %s", call, GetInputErrorName(result));
  AddMessage(line, kErrorColour);
}

void ReportControllerError(int device, const char* call, int result) {
  char line[128];
  // A number outside the table gets an empty name instead of reading past the devices.
  const char* name = device >= 0 && device < kMaxControllers ? g_controlState.devices[device].name : "";
  std::snprintf(line, sizeof line, "Controller %d (%s) : %s - %s", device, name, call, GetInputErrorName(result));
  AddMessage(line, kErrorColour);
}

void ClearControllerTables() {
  ControlState& c = g_controlState;
  // This drops the joystick pointers without closing them, so ReleaseControllers closes the
  // devices before it calls here.
  for (ControllerDevice& d : c.devices) d = ControllerDevice{};
  c.deviceCount = 0;
  c.axisCount = 0;
  c.buttonBaseCounter = 0;
  std::memset(c.buttons, 0, sizeof c.buttons);
  for (ControllerAxis& a : c.axes) {
    a.slot = 0;
    a.value = 0;
    a.device = -1;
  }
  ClearForceFeedbackTables();
}

int InitControllers() {
  ControlState& c = g_controlState;
  if (c.inputState != 0) ReleaseControllers();
  ClearControllerTables();
  c.inputState = 1;
  std::string why;
  if (!platform::OpenJoystickSystem(&why)) {
    WriteLogFormat("InitControllers : %s", why.c_str());
    ReportInputError("InitControllers", kInputNotInitialised);
    return kInputNotInitialised;
  }
  g_systemOpen = true;
  const int attached = platform::CountJoysticks();
  g_knownAttached = attached;
  for (int i = 0; i < attached && c.deviceCount < kMaxControllers; ++i) {
    platform::JoystickLayout layout;
    platform::Joystick* j = platform::OpenJoystick(i, &layout, &why);
    if (!j) {  // this device is skipped; the others go on
      WriteLogFormat("CreateDevice : %s", why.c_str());
      continue;
    }
    // The table number n falls behind the platform number i once a device is skipped: if device 0
    // fails, device 1 gets n = 0. Platform calls take i, table accesses n.
    const int n = c.deviceCount++;
    ControllerDevice& d = c.devices[n];
    d.device = j;
    std::snprintf(d.name, sizeof d.name, "%s", platform::JoystickName(i).c_str());
    d.kind = KindOf(platform::GetJoystickType(i));
    d.pedalKind = 1;
    // Must be noted before the loop below adds this device's records and moves axisCount on.
    d.firstAxis = c.axisCount;
    d.buttonBase = c.buttonBaseCounter;
    for (int slot = 0; slot < kAxisSlots; ++slot) {
      if (layout.axisPresent[slot]) AddControllerAxis(n, slot);
    }
    d.povCount = layout.hatCount < kMaxPovHats ? layout.hatCount : kMaxPovHats;
    // Each hat adds four button entries, one per direction: a device with one hat takes 36, so the
    // next starts 36 further on. With hats capped at 4, eight devices fill at most the 384 entries
    // of the array.
    c.buttonBaseCounter += kButtonsPerController + 4 * d.povCount;
    d.opened = 1;
    LogDevice(n);
  }
  if (c.deviceCount == 0) {
    WriteLog(attached > 0 ? "No controller could be opened" : "No controller attached");
    return 0;
  }
  ReadCalibrationFile();
  return 0;
}

void ReleaseControllers() {
  ControlState& c = g_controlState;
  ReleaseForceFeedback();
  for (int i = 0; i < c.deviceCount; ++i) {
    platform::CloseJoystick(c.devices[i].device);
    c.devices[i].device = nullptr;
  }
  if (g_systemOpen) platform::CloseJoystickSystem();
  g_systemOpen = false;
  // Comes after the loop above, which still needs deviceCount and the pointers.
  ClearControllerTables();
  c.inputState = 0;
}

void PollController(int device) {
  ControlState& c = g_controlState;
  ControllerDevice& d = c.devices[device];
  platform::JoystickState s;
  if (!platform::ReadJoystick(d.device, &s)) {
    // Unplugged: no longer polled, and nothing of it stays held down.
    d.opened = 0;
    // The axes need no clearing, since IsAxisLive turns false with opened at 0 and they then read
    // 0. The error is reported once, because PollAllControllers skips the device from now on.
    std::memset(c.buttons + d.buttonBase, 0, size_t(kButtonsPerController + 4 * d.povCount));
    ReportControllerError(device, "Poll", kInputUnplugged);
    return;
  }
  if (c.inputState < 2) {
    bool allZero = true;
    for (int32_t v : s.axes) allZero = allZero && v == 0;
    // Returning here also keeps these zeros out of the calibration; a range of 200..900 would
    // otherwise widen to 0..900. The state is shared, so input from one device ends the wait for
    // the others too.
    if (allZero) return;  // a device that reports only zeros has not delivered input yet
    c.inputState = 2;
  }
  int record = d.firstAxis;
  for (int slot = 0; slot < kAxisSlots; ++slot) {
    // The record advances only for present slots: with firstAxis 3 and slots 0, 1 and 5 present,
    // these fill records 3, 4 and 5.
    if (d.axisPresent[slot]) c.axes[record++].Update(s.axes[slot]);
  }
  std::memcpy(c.buttons + d.buttonBase, s.buttons, kButtonsPerController);
  static const uint32_t kDirections[4] = {0, 9000, 18000, 27000};  // up, right, down, left
  for (int h = 0; h < d.povCount; ++h) {
    uint8_t* b = c.buttons + d.buttonBase + kButtonsPerController + 4 * h;
    // Directions must match exactly, so a diagonal such as 4500 leaves all four entries 0. For a
    // device at base 36, left on its second hat is entry 36 + 32 + 4 + 3 = 75.
    for (int k = 0; k < 4; ++k) b[k] = s.hats[h] == kDirections[k] ? 0xFF : 0;
  }
}

bool PollAllControllers() {
  ControlState& c = g_controlState;
  if (c.inputState == 0) return false;
  if (g_systemOpen) WatchForArrivals();
  for (int i = 0; i < c.deviceCount; ++i) {
    if (c.devices[i].opened) PollController(i);
  }
  return c.inputState == 2 || c.deviceCount == 0;
}

bool IsAxisLive(int n) {
  if (n == kAxisMouseX || n == kAxisMouseY) return true;
  const ControlState& c = g_controlState;
  if (n < 0 || n >= c.axisCount) return false;
  int d = c.axes[n].device;
  return d >= 0 && d < c.deviceCount && c.devices[d].opened;
}

float ReadAxis(int n) {
  const ControlState& c = g_controlState;
  if (n == kAxisMouseX || n == kAxisMouseY) {
    const bool x = n == kAxisMouseX;
    const int size = x ? g_display.interfaceWidth : g_display.interfaceHeight;
    if (size <= 0) return 0.0f;
    const int pos = x ? g_mousePixelX : g_mousePixelY;
    const float mul = x ? c.settings.mouseXMul : c.settings.mouseYMul;
    // At width 1920, position 1440 gives 0.5; a multiplier of 3 makes it 1.5, which is cut to 1.
    return ClampAxis(float(pos - size / 2) * (2.0f / float(size)) * mul, -1.0f, 1.0f);
  }
  return IsAxisLive(n) ? c.axes[n].Value() : 0.0f;
}

float ReadAxisUnsigned(int n) {
  if (n == kAxisMouseX || n == kAxisMouseY) {
    const bool x = n == kAxisMouseX;
    const int size = x ? g_display.interfaceWidth : g_display.interfaceHeight;
    if (size <= 0) return 0.0f;
    // The mouse multipliers play no part here: position 1440 of 1920 is 0.75.
    return ClampAxis(float(x ? g_mousePixelX : g_mousePixelY) / float(size), 0.0f, 1.0f);
  }
  return IsAxisLive(n) ? g_controlState.axes[n].UnsignedValue() : 0.0f;
}

void ResetAxisCalibration(int keepSlots) {
  for (ControllerAxis& a : g_controlState.axes) {
    // Equal limits make the range empty, so the axis reads 0 until Update widens it.
    a.value = a.minimum = a.maximum = 0;
    if (!keepSlots) a.slot = 0;
  }
}

void RecalibrateAxes() {
  // Unlocking is essential: a locked Update would clamp each value to the emptied range 0..0, and
  // it could never grow again.
  g_controlState.calibrationLocked = 0;
  ResetAxisCalibration(1);
}

void SetCalibrationLock(int locked) {
  g_controlState.calibrationLocked = locked ? 1 : 0;
  // Written after the flag is set, so that the file holds the new lock state together with the
  // present ranges.
  WriteCalibrationFile();
}

}  // namespace kvz
