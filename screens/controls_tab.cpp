// The Controls tab: its rows, the page selector, waiting for a key, button or axis and binding it, the
// reserved keys, the steering and pedal display, and what is saved and sent when it closes.
#include "screens/controls_tab.h"

#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/services.h"
#include "core/startup.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/game_frame.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/display_mode.h"
#include "screens/menu_screens.h"
#include "screens/options_screen.h"
#include "ui/button.h"
#include "ui/button_mouse.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"
#include "world/ai_names.h"
#include "screens/key_codes.h"

namespace kvz {

// Runs one screen that is rebuilt every frame: UpdateControlsTab lays out the rows and the chosen
// page, and the rows write through pointers into the global settings or the tab's own copies.
// Binding takes two steps: a Start...Assign callback notes the awaited function and a snapshot of
// the input state, and later frames compare the live state with that snapshot until something
// differs. At most one of the three waits is set at a time. Changes the other computers must hear
// of only raise a flag. When the screen is no longer active, the update sends that news, saves the
// files and frees the tab, in that order.
ControlsTab* g_controlsTab = nullptr;

namespace {

constexpr float kControlsTabRow = kTabRow;
constexpr int kKeyEscape = 27;

// Valid only while screen is the first member of ControlsTab, so that both share one address.
ControlsTab* AsControlsTab(Screen* s) { return reinterpret_cast<ControlsTab*>(s); }

// code is compared with key state indexes and key callback codes alike; text is a text key for Tx,
// not the text itself.
struct ReservedKey {
  int code;
  const char* text;
};
// Keys the session keeps for itself, in the order the list shows them. Comma and period are matched by
// their key codes, Home by the key callback (it sets no key state).
const ReservedKey kReservedKeys[] = {
    {'1', "3a_rswtch_r"}, {'2', "3a_rssave_r"}, {'4', "3h_showline"}, {188, "3a_rsless_f"},
    {190, "3a_rsmore_f"}, {9, "3a_rstab_ne"},   {kKeyHome, "3a_rshome_o"}, {'T', "3a_rstalk_t"},
    {'P', "3a_rspausep"}, {'H', "3a_rshistor"}, {'V', "3a_rsview_v"},  {'F', "3a_rsforces"},
    {'N', "3a_rsnamesn"},
};
// Shown in the list only. CaptureKey does not look here, so a key used with Shift stays assignable
// unless kReservedKeys holds it too.
const char* const kShiftKeys[] = {"3a_shchhorn", "3g_shshiftt", "3a_shrescon", "3a_shressnd", "3a_shsoundo",
                                  "3a_shmirmod", "3g_shhidetx", "3a_shuservw", "3a_shskiptn", "3h_shshowmo",
                                  "3b_shdriver", "3b_shslowrp", "3b_shfastrp", "3a_shwindow"};
// Indexed by ControlsPage, so the order must follow that enum. AddPageButtons shows the first few
// of them, which is why the pages for wheels come last.
const char* const kPageKeys[kControlsPageCount] = {"3a_msbutt_1", "3a_mdbutt_2", "3g_ogm_ctrl",
                                                   "3g_ogm_alte", "3a_mdaxesff", "3a_mdshiftr"};
// Indexed by the device's kind; entry 0 also serves kinds past the end of the table.
const char* const kKindKeys[] = {"3g_ct_unkno", "3g_ct_first", "3g_ct_steer", "3g_ct_fligh", "3g_ct_gamep",
                                 "3g_ct_joyst"};

// Texts of this frame's buttons, kept until they are drawn.
const char* g_axisModeTexts[3];
// The place of a text in these arrays is the value stored in the setting, so reordering them
// changes what a choice means.
const char* g_shiftModeTexts[3];
const char* g_byTexts[2];
const char* g_steerKbTexts[3];
const char* g_noYesTexts[2];
char g_controllerLines[2][80];

// Clearing all three together is what keeps two waits from running at once.
void EndWaits(ControlsTab* t) { t->keyWait = t->buttonWait = t->axisWait = -1; }

// The rows edit ints while the settings are single bytes, hence the copies. UpdateControlsTab
// reloads the copies each frame, so a change not stored here would be lost on the next one.
void StoreCopies(Screen* s, int, intptr_t) {
  g_gearShiftMode = uint8_t(AsControlsTab(s)->shiftMode);
  g_autoGearShift = uint8_t(AsControlsTab(s)->autoShift);
}

// The gear-shift and auto-shift rows change what the other computers know of the driver.
void StoreAndAnnounce(Screen* s, int a, intptr_t b) {
  StoreCopies(s, a, b);
  SetDriverInfoChanged(s, a, b);
}

// Each row moves y down one step, so optional rows close up without a gap.
void AddWheelRows(ControlsTab* t, float y) {
  Screen* s = &t->screen;
  ControllerSettings& c = g_controlState.settings;
  AddFloatSliderRow(s, Tx("3g_whe_turn"), y, &c.wheelTurn, 90.0f, 900.0f, nullptr);
  y += kControlsTabRow;
  AddFloatSliderRow(s, Tx("3g_whe_comp"), y, &g_turnCompensation, 0.0f, 1.0f, nullptr);
  y += kControlsTabRow;
  AddFloatSliderRow(s, Tx("3a_force_st"), y, &g_ffStrength, 0.0f, 200.0f, nullptr);
  y += kControlsTabRow;
  // Leaving the pedals on axes must also drop their button bindings, which the callback does.
  AddChoiceRow(s, Tx("3a_thrbrkax"), y, &c.axisMode, 3, g_axisModeTexts, ApplyPedalAxisMode, nullptr, 0);
  y += kControlsTabRow;
  AddChoiceRow(s, Tx("3a_shifttyp"), y, &t->shiftMode, 3, g_shiftModeTexts, StoreAndAnnounce, nullptr, 0);
  y += kControlsTabRow;
  AddChoiceRow(s, Tx("3a_clutchop"), y, &c.clutchBy, 2, g_byTexts, ApplyPedalAxisMode, nullptr, 0);
  y += kControlsTabRow;
  AddChoiceRow(s, Tx("3a_handbrko"), y, &c.handbrakeBy, 2, g_byTexts, ApplyPedalAxisMode, nullptr, 0);
  y += kControlsTabRow;
  // The rate matters only when a button works a pedal. Counting from 0, this slider takes row 7
  // and pushes the last one to row 8; without it the last one sits at row 7.
  if (c.clutchBy == 1 || c.handbrakeBy == 1 || c.axisMode == 2) {
    AddFloatSliderRow(s, Tx("3a_btnratev"), y, &g_thrBrkRate, 2.0f, 10.0f, nullptr);
    y += kControlsTabRow;
  }
  AddFloatSliderRow(s, Tx("3a_thrbrkrv"), y, &g_combinedNonLinear, 0.0f, 1.0f, nullptr);
}

void AddKeyboardRows(ControlsTab* t, float y) {
  Screen* s = &t->screen;
  AddCycleRow(s, Tx("3a_kbsteero"), y, &g_steerKb, 3, g_steerKbTexts, SetDriverInfoChanged, nullptr);
  y += kControlsTabRow;
  AddCycleRow(s, Tx("3a_autogear"), y, &t->autoShift, 2, g_noYesTexts, StoreAndAnnounce, nullptr);
  y += kControlsTabRow;
  // Value 0 steers by mouse and needs only its curve; the other two values steer by keys and show
  // the key rates instead.
  if (g_steerKb == 0) {
    AddFloatSliderRow(s, Tx("3a_crrdcval"), y, &g_mouseNonLinear, 0.0f, 1.0f, nullptr);
    y += kControlsTabRow;
  } else {
    AddFloatSliderRow(s, Tx("3a_strratev"), y, &g_kbSteerRate, 0.0f, 1.0f, nullptr);
    y += kControlsTabRow;
    AddFloatSliderRow(s, Tx("3e_retratev"), y, &g_kbReturnRate, 0.0f, 1.0f, nullptr);
    y += kControlsTabRow;
    AddFloatSliderRow(s, Tx("3e_strfastv"), y, &g_kbFastMul, 1.0f, 3.0f, nullptr);
    y += kControlsTabRow;
    AddFloatSliderRow(s, Tx("3e_strslowv"), y, &g_kbSlowMul, 0.0f, 1.0f, nullptr);
    y += kControlsTabRow;
    // The limit multiplier is offered for the third steering choice only.
    if (g_steerKb == 2) {
      AddFloatSliderRow(s, Tx("3a_lmtmultv"), y, &g_kbLimitMul, 0.4f, 1.2f, nullptr);
      y += kControlsTabRow;
    }
  }
  AddFloatSliderRow(s, Tx("3a_btnratev"), y, &g_thrBrkRate, 2.0f, 10.0f, nullptr);
}

void AddControllerInfo() {
  const ControlState& c = g_controlState;
  const ColourBytes* colour = &g_uiColours.titleGrey;
  if (c.deviceCount == 0) {
    AddButton(nullptr, 0.2f, -0.9f, 0.95f, -0.85f, 0, Tx("3g_no_con_d"), 0, 0, 16, colour, nullptr);
  } else if (c.deviceCount == 1) {
    CopyText(g_controllerLines[0], c.devices[0].name, sizeof g_controllerLines[0]);
    // A kind of 6 or more would read past kKindKeys; kind 9, for example, is shown as entry 0.
    const int kind = c.devices[0].kind < 6 ? c.devices[0].kind : 0;
    AddButton(nullptr, 0.2f, -0.9f, 0.95f, -0.85f, 0, g_controllerLines[0], 0, 0, 16, colour, nullptr);
    AddButton(nullptr, 0.2f, -0.85f, 0.95f, -0.8f, 0, Tx(kKindKeys[kind]), 0, 0, 16, colour, nullptr);
  } else {
    // The count is passed as a double, so the text behind this key must contain a floating-point
    // conversion, also in translations.
    std::snprintf(g_controllerLines[1], sizeof g_controllerLines[1], Tx("3g_xx_con_d"), double(c.deviceCount));
    AddButton(nullptr, 0.2f, -0.9f, 0.95f, -0.85f, 0, g_controllerLines[1], 0, 0, 16, colour, nullptr);
  }
}

void AddPageButtons(ControlsTab* t) {
  // Mouse and keyboard users get 2 pages, wheel users 5, and a sixth for the shifter when the
  // gear-shift mode is 2.
  const int k = g_controlType == 1 ? (g_gearShiftMode == 2 ? 6 : 5) : 2;
  // The page may have gone since the last frame: with the shifter page (5) open, leaving
  // gear-shift mode 2 makes k 5, and the first page is shown instead.
  if (t->page >= k) t->page = kPageButtons1;
  // The buttons share a fixed width with gaps of 0.02. With k = 2, w is 0.41, giving -0.65 to
  // -0.26 and -0.24 to 0.15.
  const float w = 0.82f / float(k);
  for (int j = 0; j < k; ++j) {
    AddButton(&t->screen, -0.65f + float(j) * w, -0.15f, -0.67f + float(j + 1) * w, -0.1f, j, Tx(kPageKeys[j]), j, 0,
              4, j == t->page ? &g_uiColours.textSelected : &g_uiColours.textUnselected, SelectControlsPage);
  }
}

void AddReservedKeyList() {
  float y = kTabFirstRow;
  // Captures y by reference, so each call leaves y at the next free line.
  auto line = [&](const char* text, const ColourBytes* colour) {
    AddButton(nullptr, 0.2f, y, 0.95f, y + kControlsTabRow, 0, text, 0, 0, 18, colour, nullptr);
    y += kControlsTabRow;
  };
  line(Tx("3a_reskeysh"), &g_uiColours.textSelected);
  for (const ReservedKey& r : kReservedKeys) line(Tx(r.text), &g_uiColours.textUnselected);
  line(Tx("3a_shftplus"), &g_uiColours.textSelected);
  for (const char* key : kShiftKeys) line(Tx(key), &g_uiColours.textUnselected);
}

// A key pressed since the wait began: a reserved one says so, an assignable one is bound. Either ends the
// wait; keys that are neither are passed over.
void CaptureKey(ControlsTab* t) {
  for (int code = 0; code < kKeyStateSize; ++code) {
    // Only a difference from the snapshot counts, so a key held since the click is ignored for as
    // long as its state stays the same.
    if (g_keyState[code] == t->keySnapshot[code]) continue;
    // Must be asked before IsAssignableKey: '1' and 'T' pass both tests, and the reserved meaning
    // has to win.
    const int reserved = FindReservedKey(code);
    if (reserved >= 0) {
      ShowMessage(&t->screen, Tx(kReservedKeys[reserved].text));
    } else if (IsAssignableKey(code)) {
      AssignKey(t->keyWait, code);
    } else {
      continue;
    }
    // One key ends the scan; if two changed within the same frame, the lower code is taken.
    t->keyWait = -1;
    return;
  }
}

void CaptureButton(ControlsTab* t) {
  for (int b = 0; b < kButtonStateSize; ++b) {
    // Both sides are reduced to pressed or not, so two different non-zero values for a held button
    // are no change.
    if ((g_controlState.buttons[b] != 0) == (t->buttonSnapshot[b] != 0)) continue;
    AssignButton(t->buttonWait, b);
    // The press that made the binding sends no function key.
    std::memset(g_functionKeyButtons, 0x80, sizeof g_functionKeyButtons);
    t->buttonWait = -1;
    return;
  }
}

void DrawPrompt(ControlsTab* t) {
  // An awaited axis gets no prompt from here.
  if (t->buttonWait < 0 && t->keyWait < 0) return;
  char name[48];
  // The name may sit on the stack because it is copied into t->prompt, which lives as long as the
  // tab and so is still there when the button is drawn.
  ControlFunctionName(t->buttonWait >= 0 ? t->buttonWait : t->keyWait, name, sizeof name);
  std::snprintf(t->prompt, sizeof t->prompt, Tx("3a_prsxforx"), Tx(t->buttonWait >= 0 ? "3a_smallbut" : "3a_smallkey"),
                name);
  AddButton(nullptr, -0.65f, 0.85f, 0.65f, 0.95f, 0, t->prompt, 0, 0, 17, &g_uiColours.bigText, nullptr);
}

// The pedals as the race would read them now.
void DrawPedals(const ControlsTab* t) {
  const ControllerSettings& c = g_controlState.settings;
  const ControlOutputs& o = g_controlOutputs;
  float throttle = o.throttle, brake = o.brake, clutch = o.clutch, handbrake = o.handbrake;
  // Pedals worked by buttons have no axis value to show, so the state of the bound control
  // replaces it.
  if (c.axisMode == 2) {
    throttle = float(IsControlDown(kControlAccelerate, 1));
    brake = float(IsControlDown(kControlBrake, 1));
  }
  if (c.clutchBy == 1) clutch = float(IsControlDown(kControlClutch, 1));
  if (c.handbrakeBy == 1) handbrake = float(IsControlDown(kControlHandbrake, 1));
  DrawPedalBars(handbrake, clutch, brake, throttle, t->startup ? 0.75f : 1.0f, 1.0f);
}

void FillTexts() {
  g_axisModeTexts[0] = Tx("3a_dc_combi"), g_axisModeTexts[1] = Tx("3a_dc_separ"), g_axisModeTexts[2] = Tx("3a_dc_butts");
  g_shiftModeTexts[0] = Tx("3a_shftauto"), g_shiftModeTexts[1] = Tx("3a_shftsequ");
  g_shiftModeTexts[2] = Tx("3a_shftshft");
  g_byTexts[0] = Tx("3a_axb_axis"), g_byTexts[1] = Tx("3a_axb_butt");
  g_steerKbTexts[0] = Tx("3e_kbt_mous"), g_steerKbTexts[1] = Tx("3e_kbt_nohe"), g_steerKbTexts[2] = Tx("3e_kbt_stab");
  g_noYesTexts[0] = Tx("3a_smlnobrk"), g_noYesTexts[1] = Tx("3a_smlysbrk");
}

// Before the tab goes, the other computers of a race hear of changed controls. False: try again next frame.
bool SendDriverInfo(ControlsTab* t) {
  RaceState* rs = g_raceState;
  // Nothing to tell, or nobody to tell: true lets the tab close at once.
  if (!rs || !t->driverInfoChanged) return true;
  int index = -1;
  RaceEntry* e = rs->FindLocalDriver(&index);
  if (!e) return true;
  // False keeps the closed tab alive, and UpdateControlsTab asks again next frame until the guest
  // is in.
  if (g_netSession.guestConnecting) return false;
  if (g_netSession.mprPlayback || g_netSession.linkLost) return true;
  // Room for the whole message is checked first, so it is either queued complete or tried again
  // later.
  if (IsSendBufferLow(68)) return false;
  // Four leading bytes and 64 for the driver data; DriverInfo must not grow beyond that, or the
  // copy below overruns the array.
  uint8_t message[68] = {4, 0, 0, 0};
  DriverInfo info;
  FillLocalDriverInfo(info, e->car);
  // Set after the fill, so that the fill cannot overwrite it.
  info.entrantId = e->driver.entrantId;
  std::memcpy(message + 4, &info, sizeof info);
  QueueGameMessage(message, sizeof message);
  FlushGameMessages(1);
  // Cleared only once the message is queued; the earlier returns leave the flag as it was.
  t->driverInfoChanged = 0;
  return true;
}

// Returns the screen while it lives and null once it has been deleted, after which the caller must
// not use the pointer.
Screen* UpdateControlsTab(Screen* s) {
  ControlsTab* t = AsControlsTab(s);
  if (!s->active) {
    if (!SendDriverInfo(t)) return s;
    // A start-up page leaves these three files to the start-up code, but the function-key messages
    // below are written in both cases.
    if (!t->startup) {
      SaveConfig();
      WriteControllerFile();
      WriteCalibrationFile();
    }
    WriteFunctionKeyMessages();
    // Another tab may have been opened while this one waited to send; its pointer must not be
    // wiped.
    if (g_controlsTab == t) g_controlsTab = nullptr;
    delete t;
    return nullptr;
  }
  UpdateChildScreen(s);
  // A covered tab draws nothing and captures nothing, so a wait stands still beneath a message
  // box.
  if (IsScreenCovered(s)) return s;
  FillTexts();
  t->shiftMode = g_gearShiftMode;
  t->autoShift = g_autoGearShift;

  // The steering as the race would take it.
  float v = 0.0f;
  // The mouse gives 1 at the left edge, 0 in the middle and -1 at the right. At width 1920 and x =
  // 480, v is 0.5; a non-linearity of 0.5 makes it 0.25 + 0.0625 = 0.3125. A width of 0 gives 0
  // instead of a division by zero.
  if (g_controlType == 0) {
    const float half = float(g_display.interfaceWidth) / 2.0f;
    v = half > 0.0f ? (half - float(g_mousePixelX)) / half : 0.0f;
    if (g_mouseNonLinear != 0.0f) v = (1.0f - g_mouseNonLinear) * v + g_mouseNonLinear * v * v * v;
  } else {
    v = -g_controlOutputs.steer;
  }
  // With the default scale of a quarter of pi, full steering turns the dial 45 degrees.
  t->steerAngle = v * t->steerScale;
  const bool scene = GetClearMode(GetClearModeDepth()) != 0;
  DrawPrompt(t);
  if (t->buttonWait < 0 && t->keyWait < 0 && t->axisWait < 0 && !scene) DrawSteeringDial(t->steerAngle, 1.0f);

  DrawScreenTitle(Tx("3a_tit_cont"), 6, 0);
  const RowGeometry& g = *g_rowGeometry;
  AddButton(s, g.controlX0, -0.9f, g.controlX1, -0.85f, 0, Tx("3a_mouse_kb"), 0, 0, 4,
            g_controlType == 0 ? &g_uiColours.textSelected : &g_uiColours.textUnselected, SetControlType);
  AddButton(s, g.controlX0, -0.85f, g.controlX1, -0.8f, 1, Tx("3a_wheel_js"), 1, 0, 4,
            g_controlType == 1 ? &g_uiColours.textSelected : &g_uiColours.textUnselected, SetControlType);
  AddControllerInfo();
  if (g_controlType == 1)
    AddWheelRows(t, kTabFirstRow);
  else
    AddKeyboardRows(t, kTabFirstRow);
  AddPageButtons(t);
  if (t->page == kPageAxes) {
    DrawAxesPage(t);
    CaptureAxisMovement(t);
  } else {
    DrawButtonsPage(t);
    AddReservedKeyList();
  }
  // Captures come after the page is drawn, so a new binding first shows in the next frame's rows.
  if (t->keyWait >= 0) CaptureKey(t);
  if (g_controlType == 1 && t->buttonWait >= 0) CaptureButton(t);
  if (g_controlType == 1 && !scene) DrawPedals(t);
  return s;
}

void HandleControlsKey(Screen* s, int key) {
  ControlsTab* t = AsControlsTab(s);
  const bool waiting = t->keyWait >= 0 || t->buttonWait >= 0 || t->axisWait >= 0;
  // While a wait runs, every key ends here, so pressing a key to bind it cannot also close the tab
  // or work the menu.
  if (waiting) {
    // Delete unbinds the awaited function by assigning -1.
    if (key == kKeyDelete) {
      if (t->keyWait >= 0) AssignKey(t->keyWait, -1);
      else if (t->buttonWait >= 0) AssignButton(t->buttonWait, -1);
      else AssignAxis(t->axisWait, -1);
      EndWaits(t);
    } else if (key == kKeyEnter || key == kKeyEscape) {
      EndWaits(t);
    } else if (key == kKeyHome && t->keyWait >= 0) {
      // CaptureKey cannot see Home, so it is answered here. The index is used unchecked, which
      // requires Home to stay in kReservedKeys.
      ShowMessage(s, Tx(kReservedKeys[FindReservedKey(kKeyHome)].text));
      EndWaits(t);
    }
    return;
  }
  // Comes after the wait handling, so a start-up page can still cancel or clear a binding.
  if (t->startup) return;
  if (key == kKeyEnter || key == kKeyEscape)
    CloseScreen(s);
  else
    HandleMenuMessageKey(s, key);
}

int HandleControlsMouse(Screen* s, const MouseRecord& mouse) {
  const ControlsTab* t = AsControlsTab(s);
  // Mouse buttons can be bound as keys, so during these waits a click must not press a button on
  // the screen too. An axis wait lets clicks through.
  if (t->keyWait >= 0 || t->buttonWait >= 0) return 0;
  return HandleButtonMouse(s, mouse);
}

}  // namespace

// Expects a code of 0 or more, since a negative one would pass the first test. It also accepts
// reserved keys, which the caller has to sort out first.
int IsAssignableKey(int code) {
  return code < 6 || code == ' ' || (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
                 (code >= kKeyUp && code <= kKeyPageDown)
             ? 1
             : 0;
}

// The result is an index into kReservedKeys, not a key code.
int FindReservedKey(int code) {
  for (size_t i = 0; i < sizeof kReservedKeys / sizeof kReservedKeys[0]; ++i)
    if (kReservedKeys[i].code == code) return int(i);
  return -1;
}

// Returns the caller's buffer so that the call can stand inside AddButton; the buffer must then
// last until the button is drawn. Function keys count from 1 within their block: kControlAltF1 + 2
// gives 3.
const char* ControlFunctionName(int n, char* buffer, int size) {
  if (n >= kControlCtrlF1 && n < kControlAltF1)
    std::snprintf(buffer, size_t(size), Tx("3a_kactrlfx"), n - kControlCtrlF1 + 1);
  else if (n >= kControlAltF1 && n < kControlCount)
    std::snprintf(buffer, size_t(size), Tx("3a_kaaltefx"), n - kControlAltF1 + 1);
  else
    CopyText(buffer, Tx(ControlNameKey(n)), size);
  return buffer;
}

void SetControlType(Screen* s, int, intptr_t v) {
  g_controlType = v ? 1 : 0;
  RequestInputRestart();
  SetDriverInfoChanged(s, 0, 0);
  // The open page may not exist for the new kind, so the selector goes back to the first.
  AsControlsTab(s)->page = kPageButtons1;
}

// Only marks the change; SendDriverInfo builds the message from the final settings when the tab
// closes, so many changes cost one message.
void SetDriverInfoChanged(Screen* s, int, intptr_t) {
  StopSprRecording();
  AsControlsTab(s)->driverInfoChanged = 1;
}

// In modes 0 and 1 the accelerator and brake lose their buttons. Returning to mode 2 does not
// bring them back; they must be bound again.
void ApplyPedalAxisMode(Screen*, int, intptr_t) {
  const int mode = g_controlState.settings.axisMode;
  if (mode == 0 || mode == 1) {
    g_controlBindings[kControlAccelerate].button = -1;
    g_controlBindings[kControlBrake].button = -1;
  }
}

void SelectControlsPage(Screen* s, int, intptr_t n) {
  AsControlsTab(s)->page = int(n);
  // Clicks still work during an axis wait, so the page can change under it and the wait has to end
  // here.
  AsControlsTab(s)->axisWait = -1;
}

void StartButtonAssign(Screen* s, int, intptr_t n) {
  ControlsTab* t = AsControlsTab(s);
  EndWaits(t);
  t->buttonWait = int(n);
  // Buttons already held at the click are recorded here, so they do not bind themselves.
  std::memcpy(t->buttonSnapshot, g_controlState.buttons, sizeof t->buttonSnapshot);
  PlayUiSound(2);
}

void StartKeyAssign(Screen* s, int, intptr_t n) {
  ControlsTab* t = AsControlsTab(s);
  EndWaits(t);
  t->keyWait = int(n);
  std::memcpy(t->keySnapshot, g_keyState, sizeof t->keySnapshot);
  PlayUiSound(2);
}

void StartAxisAssign(Screen* s, int, intptr_t n) {
  ControlsTab* t = AsControlsTab(s);
  EndWaits(t);
  t->axisWait = int(n);
  // Stores positions rather than pressed states, because an axis is judged by how far it has moved
  // since the click.
  for (int i = 0; i < kMaxControllerAxes; ++i) t->axisSnapshot[i] = g_controlState.axes[i].value;
  PlayUiSound(2);
}

// The tab is freed by UpdateControlsTab, not by the caller.
Screen* OpenControlsTab(Screen* parent, int startup) {
  ControlsTab* t = new ControlsTab;
  g_controlsTab = t;
  InitScreen(&t->screen, parent, UpdateControlsTab, HandleControlsKey, HandleControlsMouse, nullptr, 1);
  t->startup = startup;
  SetFocusScreen(&t->screen);
  return &t->screen;
}

}  // namespace kvz
