/*
 * Turns window messages into input for the game along two routes: state arrays that other code can
 * poll, and codes or mouse records handed to the focused screen's callbacks. PumpWindowMessages
 * connects the platform events to the handlers. A key press can arrive both as a key-down and as a
 * character, and the screen's keyDownMode decides which of the two it receives, while codes from
 * 256 up come by key-down alone. Quitting has two stages: g_quitState records the request and
 * silences keys and characters, and g_quitFlag ends the frame loop.
 */
#include "core/input.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/fileutil.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/pending.h"
#include "core/program.h"
#include "core/services.h"
#include "core/startup.h"
#include "platform/events.h"
#include "platform/window.h"

namespace kvz {

Screen* g_focusScreen = nullptr;
int g_quitFlag = 0;
int g_quitState = 0;
int g_quitReason = 0;
uint8_t g_keyState[kKeyStateSize] = {};
int g_shift = 0, g_control = 0, g_alt = 0;
int g_arrowRepeat[4] = {};
int g_mousePixelX = 0, g_mousePixelY = 0;
float g_mouseX = 0.0f, g_mouseY = 0.0f;
int g_mouseOverClient = 0;
MouseRecord g_mouse;
int g_inKeyCallback = 0;
// One-shot: HandleKeyDown sets it and the next call of HandleCharacter clears it, whatever that
// character is.
int g_dropNextChar = 0;
int g_inactive = 0;
int g_pendingQuickText = 0;
int g_resultsDisplayMode = 0;

namespace {
// Digits typed while Alt is held, without a terminating zero; only the first g_altDigitCount
// entries are valid.
char g_altDigits[3];
int g_altDigitCount = 0;

// Virtual-key codes used below.
enum : int {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13,
  VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
  VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_F1 = 0x70,
  VK_F12 = 0x7B, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
};

bool Usable() { return g_displayFlag && !IsWorldLoading(); }

// A key code goes to the focused screen, or to the host console without a display.
void DeliverToScreen(int code, bool asKeyDown) {
  if (!g_displayFlag) {
    HostConsoleKey(code);
    return;
  }
  Screen* s = g_focusScreen;
  if (!s || !s->onKey) return;
  // A key that cancels a value drag is used up by that and does not reach the screen as well.
  if (CancelValueDrag()) return;
  if (asKeyDown) g_inKeyCallback = 1;
  s->onKey(s, code);
  g_inKeyCallback = 0;
}

void SendFunctionKeyMessage(int number) {
  if (g_popupOpen) {
    // Stored one higher, so that message 0 becomes 1 and 0 can stand for nothing pending.
    g_pendingQuickText = number + 1;
    return;
  }
  const char* text = FunctionKeyMessage(number);
  if (text && *text && CheckChatLine(text)) ExecuteCommand(nullptr, text, 0);
}

void SetArrow(int index, int keyCode, bool down) {
  g_keyState[keyCode] = down ? 1 : 0;
  // With a popup open a press does not start the repeat, but a release clears it in any case, so
  // an arrow held while the popup opened cannot go on repeating.
  if (!down || !g_popupOpen) g_arrowRepeat[index] = down ? 1 : 0;
}
}  // namespace

void SetFocusScreen(Screen* screen) {
  g_focusScreen = screen;
  if (screen && screen->name) SetBackgroundPicture(screen->name);
}

// The first request wins, and later calls return at once, so repeating it is harmless. A host
// drops its connections before the state is set. A nonzero reason is kept in g_quitReason and
// leaves the sound running, while reason 0 shuts it down here.
void RequestQuit(int reason) {
  if (g_quitState != 0) return;
  if (IsOnlineHost()) {
    RemoveAllConnections();
    g_quitState = 2;
  } else {
    g_quitState = 1;
  }
  if (reason != 0) {
    g_quitReason = reason;
    // Only the entry screen, where this quit may lead, keeps its picture.
    if (!BackgroundPictureIs("entry")) SetBackgroundPicture(nullptr);
  } else {
    CloseZiZuv();
    ShutdownSound();
    SetBackgroundPicture(nullptr);
  }
}

bool QuitRequested() { return g_quitState != 0 || g_quitFlag != 0; }

void SetQuitFlag() { g_quitFlag = 1; }

// Works in stages: function keys that send messages or switch panels, then keys with a special
// code or a Ctrl action, then Shift with a function key, and last ordinary keys. A stage that uses
// up the key returns; code stays -1 for keys that must reach the later stages.
void HandleKeyDown(int vk) {
  if (g_quitState != 0) return;
  if (vk >= VK_F1 && vk <= VK_F12 && !g_shift) {
    int f = vk - VK_F1 + 1;
    // Plain F1 to F8 give messages 0 to 7, Ctrl+F1 to F12 give 8 to 19, and Alt+F1 to F12 give 20
    // to 31. Ctrl and Alt together count as Ctrl. Plain F9 to F12 select panel modes 1 to 4
    // instead.
    int number = -1;
    if (g_alt && !g_control) {
      number = 20 + (f - 1);
    } else if (!g_control && f >= 9) {
      TogglePanelMode(f - 8);
      return;
    } else if (!g_control && f <= 3 && (ReplayPlaying() || GameMode() == 3)) {
      number = -1;  // reaches the screen as 267..269
    } else {
      number = f - 1 + (g_control ? 8 : 0);
    }
    if (number >= 0) {
      SendFunctionKeyMessage(number);
      return;
    }
  } else if (g_alt && vk != VK_MENU) {
    // Other keys pressed with Alt end here; digits of an Alt number are collected by
    // HandleCharacter.
    return;
  }
  int code = -1;
  switch (vk) {
    case VK_BACK: case VK_PAUSE: case VK_NUMLOCK: case VK_SCROLL:
      return;
    case VK_TAB:
      if (g_control) {
        g_resultsDisplayMode = (g_resultsDisplayMode + 1) % 3;
        static const char* const kKeys[3] = {"3a_small_no", "3h_smallaut", "3a_smallyes"};
        char line[128];
        std::snprintf(line, sizeof line, "%s : %s", Tx("3a_ctabshwr"),
                      Tx(kKeys[g_resultsDisplayMode]));
        ShowHudMessage(line, 255, 255, 160);
        return;
      }
      break;
    case VK_SHIFT:
      g_shift = 1;
      return;
    case VK_CONTROL:
      g_control = 1;
      return;
    case VK_MENU:
      g_alt = 1;
      g_altDigitCount = 0;
      return;
    case VK_PRIOR: g_keyState[kKeyPageUp] = 1; code = kKeyPageUp; break;
    case VK_NEXT: g_keyState[kKeyPageDown] = 1; code = kKeyPageDown; break;
    case VK_HOME: code = kKeyHome; break;
    case VK_END: code = kKeyEnd; break;
    case VK_UP: SetArrow(0, kKeyUp, true); code = kKeyUp; break;
    case VK_DOWN: SetArrow(1, kKeyDown, true); code = kKeyDown; break;
    case VK_RIGHT: SetArrow(2, kKeyRight, true); code = kKeyRight; break;
    case VK_LEFT: SetArrow(3, kKeyLeft, true); code = kKeyLeft; break;
    // Ctrl is tested first, so Ctrl+Shift+Insert copies.
    case VK_INSERT: code = g_control ? kKeyCopy : g_shift ? kKeyPaste : kKeyInsert; break;
    // The held state goes under the virtual-key code 0x2E, because kKeyDelete is 262, one past the
    // last index of g_keyState.
    case VK_DELETE: g_keyState[VK_DELETE] = 1; code = kKeyDelete; break;
    case 'C':
      if (g_control) {
        if (g_popupOpen) {
          code = kKeyCopy;
        } else {
          // Window and full screen each have their own clip bit, so toggling one leaves the choice
          // made for the other mode alone.
          int bit = IsWindowed() ? 0x100 : 0x200;
          g_screenFlags ^= bit;
          bool clipped = (g_screenFlags & bit) != 0;
          if (clipped) ClipCursorToWindow();
          else ReleaseCursorClip();
          char line[128];
          std::snprintf(line, sizeof line, "%s %s",
                        clipped ? Tx("3a_ctrcclip")
                                : Tx("3a_ctrcfree"),
                        IsWindowed() ? Tx("3a_windotxt") : Tx("3a_fullstxt"));
          ShowHudMessage(line, 255, 210, 160);
          return;
        }
      }
      break;
    case 'H':
      if (g_control) {
        ClearMessages();
        return;
      }
      break;
    case 'S':
      if (g_control) {
        g_screenshotRequested = 1;
        return;
      }
      break;
    case 'T':
      if (g_control) {
        if (UdpPositions()) {
          RequestTcpPositions();
        } else {
          AddMessage("Using TCP for position updates");
        }
        return;
      }
      break;
    case 'V':
      if (g_control) code = kKeyPaste;
      break;
    default:
      break;
  }
  if (vk >= VK_F1 && vk <= VK_F12 && code < 0) {
    int f = vk - VK_F1 + 1;
    if (!g_shift && f <= 3) {
      code = kKeyF1 + f - 1;
    } else if (g_shift) {
      if (f == 4 && Usable()) {
        // Only noted here; the frame loop changes the mode between frames, not in the middle of
        // message handling.
        if (IsWindowed()) g_pendingFullScreenMode = SelectedModeIndex();
        else g_pendingWindowed = 1;
      } else if (f == 5 && g_language[0]) {
        ResetTexts();
        LoadLanguage(g_language, true);
        SelectTranslationCodePage();
      } else if (f == 8) {
        g_networkDebug = !g_networkDebug;
        char line[96];
        std::snprintf(line, sizeof line, "SHIFT + F8 - network debug - %s", g_networkDebug ? "On" : "Off");
        ShowHudMessage(line, 255, 160, 60);
      } else if (f >= 9 && Usable()) {
        // Shift+F9 to F12 pick presets 0 to 3.
        RequestModePreset(g_presetModeIndex[f - 9]);
      }
      return;
    } else {
      return;
    }
  }
  if (code >= 256) {
    // Delivered whatever the screen's keyDownMode, since HandleCharacter refuses codes above 255
    // and the key would otherwise be lost.
    DeliverToScreen(code, true);
    return;
  }
  if (vk >= 256) return;
  // Ctrl with 0 to 8 is delivered on key-down even to a screen that reads characters, and the
  // numeric pad sends its own codes, 0x60 to 0x68.
  bool ctrlDigit = g_control && ((vk >= '0' && vk <= '8') || (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 8));
  Screen* s = g_focusScreen;
  if (!g_displayFlag) {
    DeliverToScreen(vk, true);
  } else if (s && ((ctrlDigit && s->keyDownMode == 0) || s->keyDownMode != 0)) {
    DeliverToScreen(vk, s->keyDownMode != 0);  // the in-key-callback flag marks key-down delivery
    // Enter, Esc, Tab and Backspace also type a character. When their key-down handed the focus to a
    // screen that reads characters (a popup closed over it), that screen must not take the same press.
    const bool typesToo = vk == 8 || vk == 9 || vk == 13 || vk == 27;
    if (typesToo && g_focusScreen != s && g_focusScreen && g_focusScreen->keyDownMode == 0) g_dropNextChar = 1;
  }
  // Typing into a popup must not look like held keys to code that polls the array. The test
  // follows the delivery, so a key that has just closed the popup is recorded.
  if (!g_popupOpen) g_keyState[vk] = 1;
}

// Unlike key-down, this has no check for quitting or popups, so a release clears its state even if
// either began while the key was held.
void HandleKeyUp(int vk) {
  switch (vk) {
    case VK_SHIFT: g_shift = 0; return;
    case VK_CONTROL: g_control = 0; return;
    case VK_MENU: {
      g_alt = 0;
      if (g_altDigitCount > 0) {
        int value = 0;
        // The digits 1, 3, 0 give 130. The character is delivered only now, on releasing Alt, and
        // only if the code page accepts it.
        for (int i = 0; i < g_altDigitCount; ++i) value = value * 10 + (g_altDigits[i] - '0');
        g_altDigitCount = 0;
        if (CodePageAccepts(value)) DeliverToScreen(value, false);
      }
      return;
    }
    case VK_PRIOR: g_keyState[kKeyPageUp] = 0; return;
    case VK_NEXT: g_keyState[kKeyPageDown] = 0; return;
    case VK_UP: SetArrow(0, kKeyUp, false); return;
    case VK_DOWN: SetArrow(1, kKeyDown, false); return;
    case VK_RIGHT: SetArrow(2, kKeyRight, false); return;
    case VK_LEFT: SetArrow(3, kKeyLeft, false); return;
    case VK_DELETE: g_keyState[VK_DELETE] = 0; return;
    default:
      // Indexes from 256 up hold the arrow and page keys under their special codes, so a raw code
      // must not reach them.
      if (vk >= 0 && vk < 256) g_keyState[vk] = 0;
  }
}

void HandleCharacter(int code) {
  // Without a display no focused screen is needed, because DeliverToScreen passes the code to the
  // host console.
  if (g_quitState != 0 || g_dropNextChar || (g_displayFlag && (!g_focusScreen || g_focusScreen->keyDownMode))) {
    g_dropNextChar = 0;
    return;
  }
  if (code > 255) {
    char line[64];
    std::snprintf(line, sizeof line, "Unknown key %d", code);
    AddMessage(line, 11);  // the light yellow of the named colours, (255, 255, 160)
    return;
  }
  if (g_alt && code >= '0' && code <= '9') {
    // Three digits are the limit; a fourth is refused with a sound and the number collected so far
    // stays.
    if (g_altDigitCount < 3) g_altDigits[g_altDigitCount++] = char(code);
    else PlayUiSound(3);
    return;
  }
  DeliverToScreen(code, false);
}

void HandleMouse(const platform::MouseMessage& m) {
  // Cleared for each message, so a screen sees only the click, wheel step or release that this
  // message brought.
  g_mouse.click = g_mouse.wheel = g_mouse.release = 0;
  bool take = false;
  switch (m.event) {
    case platform::MouseEvent::Move: g_mouseOverClient = 1; take = true; break;
    case platform::MouseEvent::LeftDown: g_mouse.click = 1; take = true; break;
    case platform::MouseEvent::LeftUp: g_mouse.release = 1; break;
    case platform::MouseEvent::RightDown: g_mouse.click = 2; take = true; break;
    case platform::MouseEvent::RightUp: g_mouse.release = 2; break;
    // The middle button exists only as key state 3; the screen's mouse callback is not called for
    // it.
    case platform::MouseEvent::MiddleDown: g_keyState[3] = 1; return;
    case platform::MouseEvent::MiddleUp: g_keyState[3] = 0; return;
    case platform::MouseEvent::Wheel:
      if (m.wheel > 0) {
        g_keyState[4] = 1;
        g_mouse.wheel = 1;
      } else if (m.wheel < 0) {
        g_keyState[5] = 1;
        g_mouse.wheel = 2;
      } else {
        return;
      }
      break;
  }
  g_mouse.moveX = g_mouse.moveY = 0;
  if (take) {
    int w = g_display.interfaceWidth > 0 ? g_display.interfaceWidth : 1, h = g_display.interfaceHeight > 0 ? g_display.interfaceHeight : 1;
    // A point beyond the right or bottom edge keeps the old coordinate with no movement on that
    // axis. Inside, pixels map to -1 up to just under 1: at width 1920, x = 480 gives -0.5 and x =
    // 960 gives 0.
    if (m.x < g_display.interfaceWidth) {
      g_mouse.moveX = m.x - g_mousePixelX;
      g_mousePixelX = m.x;
      g_mouseX = float(m.x) * 2.0f / float(w) - 1.0f;
    }
    if (m.y < g_display.interfaceHeight) {
      g_mouse.moveY = m.y - g_mousePixelY;
      g_mousePixelY = m.y;
      g_mouseY = float(m.y) * 2.0f / float(h) - 1.0f;
    }
  }
  g_mouse.left = m.left;
  g_mouse.right = m.right;
  g_keyState[1] = m.left;
  g_keyState[2] = m.right;
  // Left is 1 and right is 2, with 4 added for Ctrl and 8 for Shift, so Ctrl+Shift+right gives 14.
  // The test keeps 0 meaning no click, even with a modifier held.
  if (g_mouse.click) g_mouse.click += (g_control ? 4 : 0) + (g_shift ? 8 : 0);
  Screen* s = g_focusScreen;
  if (!s) return;
  // The click line is for screens; a race taking the mouse (the left button is its throttle) shows none.
  if ((m.event == platform::MouseEvent::LeftDown || m.event == platform::MouseEvent::LeftUp) && !SessionTakesMouse()) {
    char line[128];
    std::snprintf(line, sizeof line, "%s : raw (%d, %d) / converted (%.3f, %.3f)",
                  m.event == platform::MouseEvent::LeftDown ? "CLICK" : "RELEASE", g_mousePixelX, g_mousePixelY,
                  double(g_mouseX), double(g_mouseY));
    AddMessage(line);  // the information colour
  }
  if (s->onMouse) s->onMouse(s, g_mouse);
}

void HandleActivate(bool active) {
  if (active) {
    g_inactive = 0;
    RequestInputRestart();
    // Makes the next pass of the frame loop reset the render textures before it begins a frame.
    g_display.deviceResetFlag = 2;
    return;
  }
  // Keys held while another window takes the focus must not stay stuck.
  g_shift = g_control = g_alt = 0;
  std::memset(g_keyState, 0, sizeof g_keyState);
  g_inactive = 1;
  if (g_displayFlag) ReleaseControllers();
}

void CentreCursor() {
  int w = 0, h = 0;
  platform::GetWindowSize(&w, &h);
  const int x = w / 2, y = h / 2;
  platform::WarpMouse(x, y);
  // The stored position moves along with the cursor, so a move message reporting this same point
  // yields zero movement instead of a jump.
  g_mousePixelX = x;
  g_mousePixelY = y;
  const int iw = g_display.interfaceWidth > 0 ? g_display.interfaceWidth : 1;
  const int ih = g_display.interfaceHeight > 0 ? g_display.interfaceHeight : 1;
  g_mouseX = float(x) * 2.0f / float(iw) - 1.0f;
  g_mouseY = float(y) * 2.0f / float(ih) - 1.0f;
}

// Plays a whole key press under the given modifiers, then restores the real ones. Press and
// release happen within the call, so callbacks see the key but code polling g_keyState later does
// not.
void InjectKey(int control, int shift, int alt, int key) {
  int c = g_control, s = g_shift, a = g_alt;
  g_control = control;
  g_shift = shift;
  g_alt = alt;
  HandleKeyDown(key);
  HandleKeyUp(key);
  g_control = c;
  g_shift = s;
  g_alt = a;
}

std::string GetKeyName(int code) {
  struct Name {
    int code;
    const char* key;
    const char* english;
  };
  static const Name kNames[] = {
      {-1, "3a_oht_none", "[none]"},     {0, "3a_ass_zero", "[Zero]"},       {1, "3a_ass_mlft", "Mouse Left"},
      {2, "3a_ass_mrgt", "Mouse Right"}, {3, "3a_ass_mmid", "Mouse Middle"}, {4, "3a_ass_whup", "Wheel Up"},
      {5, "3a_ass_whdn", "Wheel Down"},  {32, "3a_ass_spac", "Space"},       {256, "3a_ass_upar", "Up Arrow"},
      {257, "3a_ass_dnar", "Down Arrow"}, {258, "3a_ass_rtar", "Right Arrow"}, {259, "3a_ass_ltar", "Left Arrow"},
      {260, "3a_ass_pgup", "Page Up"},   {261, "3a_ass_pgdn", "Page Down"},
  };
  // Codes 1 to 5 are the mouse and wheel indexes of g_keyState. A code missing from the table is
  // returned as a single character, so 65 gives "A".
  for (const Name& n : kNames) {
    if (n.code == code) return Tx(n.key);
  }
  return std::string(1, char(code));
}

// Returns virtual-key codes, not the special codes GetKeyName takes: "up" gives 0x26, not 256.
// Unknown or empty words give 0, and the word must not be null.
int FindKeyCode(const char* word) {
  struct Word {
    const char* word;
    int code;
  };
  static const Word kWords[] = {{"up", 0x26},     {"down", 0x28}, {"right", 0x27}, {"left", 0x25},
                                {"less", 0xBC},   {"more", 0xBE}, {"space", 0x20}, {"enter", 0x0D},
                                {"esc", 0x1B},    {"tab", 0x09}};
  if ((word[0] == 'F' || word[0] == 'f') && word[1]) {
    int n = 0;
    if (std::sscanf(word + 1, "%d", &n) == 1 && n >= 1 && n <= 12) {
      char check[8];
      // Printing the number back and comparing demands the exact spelling: "F12" gives 0x7B, but
      // "F05" and "F5x" are refused although sscanf reads a 5 from both.
      std::snprintf(check, sizeof check, "%d", n);
      if (strcasecmp(word + 1, check) == 0) return 0x70 + n - 1;
    }
  }
  for (const Word& w : kWords) {
    if (strcasecmp(w.word, word) == 0) return w.code;
  }
  return 0;
}

bool CanStartReplay() {
  return IsEntryScreenIdle() || IsReplayScreenIdle() || SessionAllowsReplayStart();
}

// Answers 1 when a replay name was taken, 3 when none can start now, 4 for an unacceptable name,
// and 0 otherwise. An accepted request is only stored, and a further one overwrites it.
int HandleFileRequest(int kind, const std::string& name) {
  switch (kind) {
    case 3:
      ReloadGarageSetups();
      return 0;
    case 1:
    case 2:
      if (!CanStartReplay()) return 3;
      // The name comes from another process: a replay inside its own folder, nothing else.
      if (!IsPlainFileName(name, 63)) return 4;
      g_handOverName = name;
      g_handOverKind = kind;
      return 1;
    default:
      return 0;
  }
}

void RequestModePreset(int modeIndex) {
  // An index of -1 requests nothing. In full screen the current mode is ignored too, while from a
  // window any other index is a real change.
  if (modeIndex != -1 && (IsWindowed() || modeIndex != SelectedModeIndex())) g_pendingFullScreenMode = modeIndex;
}

bool PumpWindowMessages() {
  // Built once, on the first call. Closing the window goes through RequestQuit rather than ending
  // the loop directly, so the shutdown steps there still run.
  static const platform::EventHandlers handlers = [] {
    platform::EventHandlers h;
    h.keyDown = HandleKeyDown;
    h.keyUp = HandleKeyUp;
    h.character = HandleCharacter;
    h.mouse = HandleMouse;
    h.close = [] { RequestQuit(0); };
    h.resized = [](int, int) { ResizeWindow(); };
    h.activate = HandleActivate;
    h.composition = UpdateComposition;
    return h;
  }();
  return platform::PumpEvents(handlers);
}

}  // namespace kvz
