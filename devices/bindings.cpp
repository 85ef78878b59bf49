/*
 * Turns controller buttons, axes and keys into the program's controls through two binding tables.
 * PollControllers does the work of each poll in a fixed order: devices first, then buttons that
 * stand for function keys, then the axis outputs, and last the pedals by axis mode. The results
 * stay in g_controlOutputs until the next successful poll. The Assign functions share one template
 * that takes a button, key or axis away from its former entry before giving it to the new one.
 */
#include <cstring>

#include "core/config.h"
#include "core/input.h"
#include "devices/controls.h"

namespace kvz {

ControlBinding g_controlBindings[kControlCount];
AxisBinding g_axisBindings[kAxisFunctionCount];
ControlOutputs g_controlOutputs;
// Button state at the last poll, nonzero for down: twelve bytes for the Ctrl keys, then twelve for
// the Alt keys.
uint8_t g_functionKeyButtons[24];
// May be null: the button states are still tracked then, but no key is sent.
void (*g_functionKeyInjector)(int control, int shift, int alt, int key) = InjectKey;

namespace {

constexpr int kKeyF1 = 112;

const char* const kControlNameKeys[29] = {
    "3a_kasteerl", "3a_kasteerr", "3e_kasteerl", "3e_kasteerr", "3a_kaaccelk", "3a_kabrakek", "3a_kashiftu",
    "3a_kashiftd", "3a_kaclutch", "3a_kahandbr", "3a_kaleftvw", "3a_karghtvw", "3a_karearvw", "3a_kahornkk",
    "3a_kaflashk", "3a_karesetk", "3g_kapitspd", "3h_katcdisa", "3h_kaigniti", "3a_kazoom_i", "3a_kazoom_o",
    "3a_karevers", "3a_kafirstk", "3a_kasecond", "3a_kathirdk", "3a_kafourth", "3a_kafifthk", "3a_kasixthk",
    "3a_kasevent",
};
const char* const kAxisNameKeys[kAxisFunctionCount] = {
    "3a_aasteera", "3a_aacombin", "3a_aathrott", "3a_aabrakea", "3a_aalookhe", "3a_aalookpi",
    "3a_aalookro", "3a_aaclutch", "3a_aahandbr", "3g_aashiftx", "3g_aashifty",
};

// Default keys by control; -1 none.
const int16_t kDefaultKeys[kControlCount] = {
    'J', 'K', -1, -1, 1, 2, 'S', 'X', 'C', 'Q', 'W', 'E', 'R', 'B', 'G', ' ', 'L', 'O', 'I', '5', '6',
    -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

enum class Read { Signed, Unsigned };
// How an inverted axis is turned round: 0.25 becomes -0.25 by Negate and 0.75 by OneMinus.
enum class Invert { Negate, OneMinus };
// The pointer to member lets one loop in PollControllers fill the different outputs.
struct AxisOutput {
  int function;
  Read read;
  Invert invert;
  float ControlOutputs::*output;
};
// The axis outputs in the order they are written; the pedals follow by the axis mode.
const AxisOutput kAxisOutputs[] = {
    {kAxisFunctionSteer, Read::Signed, Invert::Negate, &ControlOutputs::steer},
    {kAxisFunctionLookHeading, Read::Signed, Invert::Negate, &ControlOutputs::lookHeading},
    {kAxisFunctionLookPitch, Read::Signed, Invert::Negate, &ControlOutputs::lookPitch},
    {kAxisFunctionLookRoll, Read::Signed, Invert::Negate, &ControlOutputs::lookRoll},
    {kAxisFunctionClutch, Read::Unsigned, Invert::OneMinus, &ControlOutputs::clutch},
    {kAxisFunctionHandbrake, Read::Unsigned, Invert::OneMinus, &ControlOutputs::handbrake},
    {kAxisFunctionShifterX, Read::Signed, Invert::OneMinus, &ControlOutputs::shifterX},
    {kAxisFunctionShifterY, Read::Signed, Invert::OneMinus, &ControlOutputs::shifterY},
};

// An axis no device delivers counts as unbound: a pedal whose controller is gone reads as released,
// never as pressed through its invert flag.
float ReadBoundAxis(int function, Read read, Invert invert) {
  const AxisBinding& b = g_axisBindings[function];
  if (b.axis == kAxisNone || !IsAxisLive(b.axis)) return 0.0f;
  float v = read == Read::Signed ? ReadAxis(b.axis) : ReadAxisUnsigned(b.axis);
  if (b.invert) v = invert == Invert::Negate ? -v : 1.0f - v;
  return v;
}

bool IsButtonDown(int button) { return button >= 0 && button < kButtonStateSize && g_controlState.buttons[button]; }

void SendFunctionKeys() {
  for (int k = 0; k < 12; ++k) {
    for (int alt = 0; alt < 2; ++alt) {
      // Counts on the twelve Ctrl controls, and the twelve Alt ones, having consecutive numbers.
      const int button = g_controlBindings[(alt ? kControlAltF1 : kControlCtrlF1) + k].button;
      if (button < 0) continue;
      uint8_t& remembered = g_functionKeyButtons[alt * 12 + k];
      const bool down = IsButtonDown(button);
      // Acts on changes alone, so a held button sends its key once and a release just clears the
      // memory.
      if (down == (remembered != 0)) continue;
      remembered = down ? 0x80 : 0;
      // Either Ctrl or Alt goes with the key, not both: alt = 1 and k = 4 sends Alt with key 116.
      if (down && g_functionKeyInjector) g_functionKeyInjector(alt ? 0 : 1, 0, alt, kKeyF1 + k);
    }
  }
}

// Binds entry n of a table to value (low..end-1, -1 clears) and takes it from any other entry.
template <typename Entry, size_t N>
bool Bind(Entry (&table)[N], int16_t Entry::*field, int n, int value, int low, int end) {
  if (n < 0 || n >= int(N) || value < low || value >= end) return false;
  // -1 means unbound and may stand in many entries, so it must not start the sweep. The sweep also
  // clears entry n if it held the value already, which is why the store comes after it.
  if (value != -1) {
    for (Entry& e : table) {
      if (e.*field == value) e.*field = -1;
    }
  }
  table[n].*field = int16_t(value);
  return true;
}

}  // namespace

const char* ControlNameKey(int n) { return n >= 0 && n < 29 ? kControlNameKeys[n] : ""; }
const char* AxisFunctionNameKey(int n) { return n >= 0 && n < kAxisFunctionCount ? kAxisNameKeys[n] : ""; }

void SetDefaultBindings() {
  for (int i = 0; i < kControlCount; ++i) g_controlBindings[i] = ControlBinding{-1, kDefaultKeys[i]};
  // Written directly and not through Bind, because entries 1 and 2 share axis 1 and Bind would
  // take it from one of them.
  static const int16_t kDefaultAxes[kAxisFunctionCount] = {0, 1, 1, 2, -1, -1, -1, 4, -1, -1, -1};
  for (int i = 0; i < kAxisFunctionCount; ++i) g_axisBindings[i].axis = kDefaultAxes[i];
  for (int i : {kAxisFunctionThrottle, kAxisFunctionBrake, kAxisFunctionClutch, kAxisFunctionHandbrake}) {
    g_axisBindings[i].invert = 1;
  }
}

bool AssignButton(int n, int button) {
  return Bind(g_controlBindings, &ControlBinding::button, n, button, -1, kButtonStateSize);
}

bool AssignKey(int n, int key) { return Bind(g_controlBindings, &ControlBinding::key, n, key, -1, kKeyStateSize); }

bool AssignAxis(int n, int axis) {
  return Bind(g_axisBindings, &AxisBinding::axis, n, axis, kAxisMouseX, kMaxControllerAxes);
}

// A bound button counts whatever withKey says; the key is looked at just when withKey is set.
int IsControlDown(int n, int withKey) {
  if (n < 0 || n >= kControlCount) return 0;
  const ControlBinding& b = g_controlBindings[n];
  if (IsButtonDown(b.button)) return 1;
  return withKey && b.key >= 0 && b.key < kKeyStateSize && g_keyState[b.key] ? 1 : 0;
}

// Blends a cubic with a straight line, leaving 0 and 1 in place. With d = 0.5 a pedal at 0.5 gives
// 0.0625 + 0.25 = 0.3125.
void ApplyPedalResponse() {
  const float d = g_combinedNonLinear;
  for (float* x : {&g_controlOutputs.throttle, &g_controlOutputs.brake}) {
    *x = d * *x * *x * *x + (1.0f - d) * *x;
  }
}

int PollControllers() {
  // Returning here leaves the outputs of the previous poll standing.
  if (g_controlState.inputState == 0 || !PollAllControllers()) return 0;
  SendFunctionKeys();
  ControlOutputs& out = g_controlOutputs;
  for (const AxisOutput& a : kAxisOutputs) out.*a.output = ReadBoundAxis(a.function, a.read, a.invert);
  const int mode = g_controlState.settings.axisMode;
  if (mode == 0) {
    // One axis serves both pedals: -0.6 gives throttle 0.6 and brake 0. Inverting it swaps the
    // pedals.
    const float v = ReadBoundAxis(kAxisFunctionCombined, Read::Signed, Invert::Negate);
    out.brake = v >= 0.0f ? v : 0.0f;
    out.throttle = v < 0.0f ? -v : 0.0f;
  } else if (mode == 1) {
    out.throttle = ReadBoundAxis(kAxisFunctionThrottle, Read::Unsigned, Invert::OneMinus);
    out.brake = ReadBoundAxis(kAxisFunctionBrake, Read::Unsigned, Invert::OneMinus);
  }
  // Other modes do not refresh the pedals above, and the curve would then bend its own result
  // again at each poll.
  if ((mode == 0 || mode == 1) && g_combinedNonLinear != 0.0f) ApplyPedalResponse();
  return 1;
}

}  // namespace kvz
