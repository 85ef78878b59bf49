// The axes and force-feedback page of the Controls tab: the axis functions with their axis and invert
// flag, the force-feedback rows, and the available axes with their live values, the mouse gains and
// the calibration buttons.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/profile.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/force_feedback.h"
#include "screens/controls_tab.h"
#include "screens/options_screen.h"
#include "ui/button.h"
#include "ui/furniture.h"

namespace kvz {
namespace {

constexpr float kRow = kTabRow;
// An axis moved this far (of -1000..1000) from where it was at the click is the one the player means.
constexpr int kAxisMoveThreshold = 400;

// The reverse of taking &t->screen, so the Screen must be at the very start of ControlsTab.
ControlsTab* AxesTab(Screen* s) { return reinterpret_cast<ControlsTab*>(s); }

// Indexed by the slot of an axis, so the order of the keys must follow the slot numbers.
const char* const kSlotKeys[kAxisSlots] = {"3d_aa_xaxis", "3d_aa_yaxis", "3d_aa_zaxis", "3d_aarxaxis",
                                           "3d_aaryaxis", "3d_aarzaxis", "3d_aaslidr1", "3d_aaslidr2"};
// Seven labels, which is why AddFunctionRows offers no more than seven devices.
const char* const kDeviceNumbers[7] = {"1", "2", "3", "4", "5", "6", "7"};

// Texts of this frame's buttons, kept until they are drawn.
char g_boundTexts[kAxisFunctionCount][24];
char g_gainTexts[2][16];
char g_numberTexts[kMaxControllerAxes][12];
char g_axisPrompt[128];
const char* g_noYes[2];

// Passed to the force-feedback and dead zone rows, so a change there asks for an input restart.
void RestartInput(Screen*, int, intptr_t) { RequestInputRestart(); }
void Recalibrate(Screen*, int, intptr_t) { RecalibrateAxes(); }
// The value comes from the button: 1 locks, 0 unlocks.
void LockCalibration(Screen*, int, intptr_t v) { SetCalibrationLock(int(v)); }

// Mode 0 shows the combined axis and hides throttle and brake; mode 1 does the opposite. The two
// shifter axes appear only with gear shift mode 3.
bool FunctionShown(int n) {
  const int mode = g_controlState.settings.axisMode;
  if (n == kAxisFunctionCombined && mode != 0) return false;
  if ((n == kAxisFunctionThrottle || n == kAxisFunctionBrake) && mode != 1) return false;
  if ((n == kAxisFunctionShifterX || n == kAxisFunctionShifterY) && g_gearShiftMode != 3) return false;
  return true;
}

const char* BoundAxisText(int n) {
  // The special values are tested first, as they are no index into the axis list. A numbered axis
  // is written into the buffer of its own function, so several rows can show different numbers in
  // one frame.
  const int axis = g_axisBindings[n].axis;
  if (axis == kAxisNone) return Tx("3a_smalnone");
  if (axis == kAxisMouseX) return Tx("3d_aamousex");
  if (axis == kAxisMouseY) return Tx("3d_aamousey");
  // The translated text is itself the format, so it must hold no conversion other than one for an
  // int.
  std::snprintf(g_boundTexts[n], sizeof g_boundTexts[n], Tx("3a_axis_num"), axis);
  return g_boundTexts[n];
}

// The left column: one row per axis function, then the force-feedback rows. Returns the row after them.
float AddFunctionRows(ControlsTab* t, bool waiting) {
  Screen* s = &t->screen;
  float y = 0.0f;
  const ColourBytes* nameColour = waiting ? &g_uiColours.textUnavailable : &g_uiColours.textUnselected;
  for (int n = 0; n < kAxisFunctionCount; ++n) {
    // A hidden function takes no row, as y moves on only for those shown.
    if (!FunctionShown(n)) continue;
    // While an axis is awaited the other names go grey and the function being assigned stays
    // highlighted. The names also lose their screen, so no second assignment starts meanwhile; the
    // invert buttons stay live.
    const ColourBytes* c = waiting && n == t->axisWait ? &g_uiColours.textSelected : nameColour;
    AddButton(waiting ? nullptr : s, -0.45f, y, -0.15f, y + kRow, n, Tx(AxisFunctionNameKey(n)), n, 0, 4, c,
              StartAxisAssign);
    AddButton(nullptr, -0.15f, y, 0.0f, y + kRow, 0, BoundAxisText(n), 0, 0, 17, &g_uiColours.textUnavailable,
              nullptr);
    AddButton(s, 0.0f, y, 0.15f, y + kRow, n, Tx(g_axisBindings[n].invert ? "3a_invert_1" : "3a_invert_0"), n, 0, 4,
              &g_uiColours.textUnselected, ToggleAxisInvert);
    y += kRow;
  }
  y += kRow;
  ControllerSettings& c = g_controlState.settings;
  g_noYes[0] = Tx("3a_small_no"), g_noYes[1] = Tx("3a_smallyes");
  AddChoiceRow(s, Tx("3a_frcfdbak"), y, &c.forceFeedback, 2, g_noYes, RestartInput, nullptr, 0);
  y += kRow;
  const int devices = g_forceFeedback.deviceCount;
  // With a single device there is nothing to choose. The steering device also needs force feedback
  // switched on, while the shifter device depends only on the gear shift mode.
  if (devices > 1) {
    const int offered = std::min(devices, 7);
    if (c.forceFeedback) {
      AddChoiceRow(s, Tx("3a_ffdevice"), y, &c.ffSteerDevice, offered, kDeviceNumbers, RestartInput, nullptr, 0);
      y += kRow;
    }
    if (g_gearShiftMode == 3) {
      AddChoiceRow(s, Tx("3g_ffshiftd"), y, &c.ffShiftDevice, offered, kDeviceNumbers, RestartInput, nullptr, 0);
      y += kRow;
    }
  }
  AddChoiceRow(s, Tx("3a_removedz"), y, &c.removeDeadzones, 2, g_noYes, RestartInput, nullptr, 0);
  return y + kRow;
}

// The right column: calibration, the mouse axes with their gains, and every axis with its value.
void AddAxisList(ControlsTab* t, bool waiting) {
  Screen* s = &t->screen;
  const ControlState& c = g_controlState;
  const int n = c.axisCount;
  // The heading, two mouse rows and n axes take n + 3 rows, so the list is placed to end at 0.85,
  // but starts no lower than -0.05. If rows were 0.05 high, 20 axes would put the heading at 0.85
  // - 23 * 0.05 = -0.30.
  const float top = std::min(0.85f - float(n + 3) * kRow, -0.05f);
  // The calibration buttons take the 2.5 rows above the heading. The limit of -0.75 keeps them on
  // the page when the list is long.
  float y = std::max(top - 2.5f * kRow, -0.75f);
  Screen* calibration = waiting ? nullptr : s;
  AddButton(calibration, 0.5f, y, 0.8f, y + kRow, 0, Tx("3h_rec_axes"), 0, 0, 4, &g_uiColours.textUnselected,
            Recalibrate);
  y += kRow;
  // The highlighted one of this pair shows the present state.
  AddButton(calibration, 0.5f, y, 0.65f, y + kRow, 1, Tx("3h_cal_lock"), 1, 0, 4,
            c.calibrationLocked ? &g_uiColours.textSelected : &g_uiColours.textUnselected, LockCalibration);
  AddButton(calibration, 0.65f, y, 0.8f, y + kRow, 0, Tx("3h_cal_unlk"), 0, 0, 4,
            c.calibrationLocked ? &g_uiColours.textUnselected : &g_uiColours.textSelected, LockCalibration);
  y += 1.5f * kRow;
  AddButton(nullptr, 0.5f, y, 1.0f, y + kRow, 0, Tx("3a_availaxs"), 0, 0, 16,
            waiting ? &g_uiColours.textSelected : &g_uiColours.titleGrey, nullptr);
  y += kRow;
  // Many axes shrink the rows so that the list ends at 0.85.
  float h = kRow;
  // Needed once the -0.75 limit has pushed the list down. With rows of 0.05 and 30 axes the list
  // starts at -0.575 and 32 rows would end at 1.025, so each shrinks to 1.425 / 32, about 0.045.
  if (y + float(n + 2) * kRow > 0.85f) h = kRow * (0.85f - y) / (float(n + 2) * kRow);
  // The opposite of the function names: an axis can be picked only while a function waits for one.
  Screen* pick = waiting ? s : nullptr;
  const ColourBytes* pickColour = waiting ? &g_uiColours.textUnselected : &g_uiColours.textUnavailable;
  const float gains[2] = {c.settings.mouseXMul, c.settings.mouseYMul};
  for (int m = 0; m < 2; ++m, y += h) {
    const int axis = m == 0 ? kAxisMouseX : kAxisMouseY;
    AddButton(pick, 0.5f, y, 0.8f, y + h, axis, Tx(m == 0 ? "3d_aamousex" : "3d_aamousey"), axis, 0, 4, pickColour,
              AssignAxisFromList);
    std::snprintf(g_gainTexts[m], sizeof g_gainTexts[m], "\xD7 %.1f", double(gains[m]));
    // The value carries both axis and direction for StepMouseAxisGain: 0 and 1 lower and raise X,
    // 2 and 3 do the same for Y.
    AddButton(s, 0.8f, y, 0.85f, y + h, 2 * m, "\x8B", 0, 1, 17, &g_uiColours.textUnselected, StepMouseAxisGain);
    AddButton(nullptr, 0.85f, y, 0.95f, y + h, 0, g_gainTexts[m], 0, 0, 17, &g_uiColours.textUnselected, nullptr);
    AddButton(s, 0.95f, y, 1.0f, y + h, 2 * m + 1, "\x9B", 0, 1, 17, &g_uiColours.textUnselected, StepMouseAxisGain);
  }
  for (int i = 0; i < n; ++i, y += h) {
    const ControllerAxis& a = c.axes[i];
    std::snprintf(g_numberTexts[i], sizeof g_numberTexts[i], "%d", i);
    AddButton(nullptr, 0.5f, y, 0.55f, y + h, 0, g_numberTexts[i], 0, 0, 17, &g_uiColours.textUnselected, nullptr);
    // A slot out of range is shown as slot 0, so the key table is never read outside its bounds.
    const int slot = a.slot >= 0 && a.slot < kAxisSlots ? a.slot : 0;
    AddButton(pick, 0.55f, y, 0.75f, y + h, i, Tx(kSlotKeys[slot]), i, 0, 4, pickColour, AssignAxisFromList);
    AddButton(s, 0.75f, y, 0.8f, y + h, i, "C", i, 0, 4, &g_uiColours.textUnselected, CentreAxisCalibration);
    // Maps -1000..1000 onto 0.8..1.0, where the two bars meet. A value of 500 gives 0.8 + 0.2 *
    // 1500 / 2000 = 0.95; a centred axis gives 0.9.
    const float split = 0.8f + 0.2f * float(std::clamp(int(a.value), -1000, 1000) + 1000) / 2000.0f;
    const float mid = y + h / 2.0f;
    AddButton(nullptr, 0.8f, mid - 0.01f, split, mid + 0.01f, int(0xFFB4B43Cu), nullptr, 0, 0, 46, nullptr, nullptr);
    AddButton(nullptr, split, mid - 0.01f, 1.0f, mid + 0.01f, int(0xFF3C3CC8u), nullptr, 0, 0, 46, nullptr, nullptr);
  }
}

}  // namespace

void DrawAxesPage(ControlsTab* t) {
  // axisWait is the function waiting for an axis, and negative when none is.
  const bool waiting = t->axisWait >= 0;
  if (!waiting) {
    AddButton(nullptr, -0.45f, -0.05f, 0.15f, 0.0f, 0, Tx("3a_selfunca"), 0, 0, 16, &g_uiColours.textUnselected,
              nullptr);
  } else {
    std::snprintf(g_axisPrompt, sizeof g_axisPrompt, Tx("3a_selaxfrx"), Tx(AxisFunctionNameKey(t->axisWait)));
    AddButton(nullptr, -0.65f, 0.85f, 0.65f, 0.95f, 0, g_axisPrompt, 0, 0, 17, &g_uiColours.bigText, nullptr);
  }
  AddFunctionRows(t, waiting);
  AddAxisList(t, waiting);
}

void CaptureAxisMovement(ControlsTab* t) {
  if (t->axisWait < 0) return;
  const ControlState& c = g_controlState;
  // The first axis in list order to pass the threshold wins, and the search stops there. From a
  // snapshot of 100, a value of 480 is still ignored and 500 is taken. The mouse axes are not
  // watched, so they have to be clicked in the list.
  for (int i = 0; i < c.axisCount; ++i) {
    if (std::abs(int(c.axes[i].value) - int(t->axisSnapshot[i])) < kAxisMoveThreshold) continue;
    AssignAxisFromList(&t->screen, 0, i);
    return;
  }
}

void AssignAxisFromList(Screen* s, int, intptr_t axis) {
  ControlsTab* t = AxesTab(s);
  // Reached both from a click in the list and from CaptureAxisMovement. The wait ends only after
  // AssignAxis has used the function number.
  if (t->axisWait < 0) return;
  AssignAxis(t->axisWait, int(axis));
  t->axisWait = -1;
}

void ToggleAxisInvert(Screen*, int, intptr_t n) {
  if (n >= 0 && n < kAxisFunctionCount) g_axisBindings[n].invert = g_axisBindings[n].invert ? 0 : 1;
}

void CentreAxisCalibration(Screen*, int, intptr_t i) {
  if (i < 0 || i >= g_controlState.axisCount) return;
  ControllerAxis& a = g_controlState.axes[i];
  // Makes the present position the middle by pulling in the farther limit; the nearer one stays.
  // With limits -900 and 1000 and a value of 200, d = min(800, 1100) = 800 and the range becomes
  // -600 to 1000.
  const int v = a.value, d = std::min(a.maximum - v, v - a.minimum);
  a.minimum = int16_t(v - d);
  a.maximum = int16_t(v + d);
}

void StepMouseAxisGain(Screen*, int pressCode, intptr_t k) {
  // A right click steps by a whole unit, other presses by a tenth.
  const float step = (pressCode & 3) == 2 ? 1.0f : 0.1f;
  ControllerSettings& c = g_controlState.settings;
  float& gain = k < 2 ? c.mouseXMul : c.mouseYMul;
  if (k % 2 == 0) {
    gain -= step;
    // The gain stays within 1 to 20: a step of 1.0 down from 1.3 stops at 1.0, and one up from
    // 19.5 stops at 20.0.
    if (gain <= 1.0f) gain = 1.0f;
  } else {
    gain += step;
    if (gain >= 20.0f) gain = 20.0f;
  }
}

}  // namespace kvz
