/*
 * Turns mouse events into edits of the values that buttons point at. A running drag takes an event
 * first, then the wheel, then a walk over the button list. Slider kinds act on the press itself
 * and fill g_drag, after which later events go to DragMove until the left button is up. Owned
 * buttons of other kinds act in two steps: the press is only recorded, and a release inside the
 * same rectangle runs ReleaseAction. Typed slider values take a longer way, with g_entry holding
 * the target until the text dialog calls one of the Apply functions.
 */
#include "ui/button_mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/dmath.h"
#include "core/fixed.h"
#include "core/input.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "render/display_mode.h"
#include "ui/furniture.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"

namespace kvz {

int g_pressCode = 0;
float g_pressX = 0, g_pressY = 0;

namespace {

// Holds copies of the button's fields, because the button list is refilled each frame while a drag
// lasts over many. The value pointed at must outlive the drag.
struct DragRecord {
  int state = 0;
  int lastPixelX = 0, startPixelX = 0, startPixelY = 0;
  // Mouse travel that covers the whole range of a slider, or one screenful of rows of a scroll
  // bar.
  int trackPixels = 0;
  void* value = nullptr;
  float startFloat = 0;
  int startInt = 0;
  float minimum = 0, maximum = 0;  // state 1
  int minInt = 0, maxInt = 0;      // states 2 to 4
  int totalRows = 0;
  float scale = 1.0f;
  // Belongs to the float slider last clicked and stays after the drag ends, since paste and typed
  // entry snap with it too. 0 means no rounding.
  float step = 0;
  ButtonCallback callback = nullptr;
  Screen* owner = nullptr;
};
DragRecord g_drag;

// Copy and paste of values live for the whole run.
float g_floatClipboard = 0;
// Shared by the byte and 16-bit sliders, so a number copied from one kind can be pasted into the
// other, held in the target's limits.
int g_intClipboard = 0;
ColourBytes g_colourClipboard;

// The slider whose value is being typed.
struct ValueEntry {
  void* value = nullptr;
  float minimum = 0, maximum = 0;
  int byteMin = 0, byteMax = 0;
  int flag = 0;
  ButtonCallback callback = nullptr;
  Screen* owner = nullptr;
};
ValueEntry g_entry;

// The edges count as inside, so a point on the common edge of two buttons hits both and the order
// of the walk decides.
bool Inside(const Button& b, float x, float y) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; }

void Call(ButtonCallback cb, Screen* owner, int a, intptr_t b) {
  if (cb) cb(owner, a, b);
}

intptr_t AsArg(const ButtonArg& a) { return reinterpret_cast<intptr_t>(a.p); }

int UiWidth() { return std::max(g_display.interfaceWidth, 0); }
int UiHeight() { return std::max(g_display.interfaceHeight, 0); }

// The limits of a 16-bit slider.
void WordLimits(const Button& b, int* lo, int* hi) {
  // A flagged slider uses the whole stored range and keeps its shown limits in text and param1.
  // Without the flag the shown limits are the stored ones, rounded.
  if (b.flag) {
    *lo = 0, *hi = 65534;
  } else {
    *lo = std::clamp(RoundAway(b.text.f), 0, 65535);
    *hi = std::clamp(RoundAway(b.param1.f), 0, 65535);
  }
}

// The state fixes the type behind the value pointer, so it must match the button's kind. The
// pointer is read here without a check; SliderClick has already turned null away.
void StartSliderDrag(const Button& b, int state, float minimum, float maximum, int minInt, int maxInt) {
  g_drag.state = state;
  g_drag.value = const_cast<void*>(b.value.p);
  g_drag.lastPixelX = g_drag.startPixelX = g_mousePixelX;
  g_drag.startPixelY = g_mousePixelY;
  // A width of 2 in button units spans the whole interface: a slider 0.4 wide on 1920 pixels has a
  // track of 384.
  g_drag.trackPixels = RoundAway(0.5f * (b.x1 - b.x0) * float(UiWidth()));
  g_drag.minimum = minimum, g_drag.maximum = maximum;
  g_drag.minInt = minInt, g_drag.maxInt = maxInt;
  g_drag.scale = 1.0f;
  g_drag.callback = b.callback;
  g_drag.owner = b.owner;
  if (state == 1) g_drag.startFloat = *static_cast<float*>(g_drag.value);
  if (state == 2) g_drag.startInt = *static_cast<uint8_t*>(g_drag.value);
  if (state == 3) g_drag.startInt = *static_cast<uint16_t*>(g_drag.value);
}

void StartScrollDrag(const Button& b) {
  g_drag.state = 4;
  g_drag.value = const_cast<void*>(b.value.p);
  g_drag.startInt = *static_cast<int*>(g_drag.value);
  g_drag.minInt = b.text.i;
  g_drag.maxInt = b.param1.i;
  g_drag.totalRows = b.param2.i;
  g_drag.startPixelY = g_mousePixelY;
  int visible = b.param1.i - b.text.i;
  // Makes the track as long as the thumb, which stands for one screenful. With 20 of 100 rows
  // shown, a bar 1.0 high and 1000 pixels of interface, the track is 100 pixels, so dragging 100
  // pixels moves 20 rows.
  float share = g_drag.totalRows > 0 ? float(visible) * 0.5f / float(g_drag.totalRows) : 0.0f;
  g_drag.trackPixels = RoundAway((b.y1 - b.y0) * share * float(UiHeight()));
  g_drag.callback = nullptr;
  g_drag.owner = nullptr;
}

// Works from the start value and the whole distance moved, not from the last step, so rounding
// errors don't add up. The returned state is non-zero and marks the event as used.
int DragMove() {
  if (g_drag.state == 4) {
    if (g_drag.trackPixels <= 0) return 4;
    int64_t rows = int64_t(g_mousePixelY - g_drag.startPixelY) * (g_drag.maxInt - g_drag.minInt) / g_drag.trackPixels;
    // The thumb follows the mouse both ways: back at the start it shows the start row again.
    int64_t row = g_drag.startInt + rows;
    // The highest first row that still fills the view. It is negative when the list is shorter
    // than the view, so the limit to 0 has to come after this one.
    int64_t last = int64_t(g_drag.totalRows) - (g_drag.maxInt - g_drag.minInt);
    row = std::min(row, last);
    row = std::max<int64_t>(row, 0);
    *static_cast<int*>(g_drag.value) = int(row);
    return 4;
  }
  // Without sideways movement nothing is recomputed and the callback isn't repeated.
  if (g_mousePixelX == g_drag.lastPixelX) return g_drag.state;
  g_drag.lastPixelX = g_mousePixelX;
  int d = g_mousePixelX - g_drag.startPixelX;
  bool changed = false;
  if (g_drag.state == 1) {
    float* v = static_cast<float*>(g_drag.value);
    float before = *v;
    float moved = g_drag.trackPixels > 0
                      ? (g_drag.maximum - g_drag.minimum) * g_drag.scale * float(d) / float(g_drag.trackPixels)
                      : 0.0f;
    *v = SnapValue(g_drag.minimum, g_drag.startFloat + moved, g_drag.maximum);
    // Compared after snapping, so a movement too small to reach another step doesn't run the
    // callback.
    changed = *v != before;
  } else {
    int64_t moved = g_drag.trackPixels > 0 ? int64_t(d) * (g_drag.maxInt - g_drag.minInt) / g_drag.trackPixels : 0;
    // With limits 0 to 200, a start of 50 and a track of 400 pixels, 100 pixels to the right add
    // 50 and give 100.
    int64_t n = std::clamp<int64_t>(g_drag.startInt + moved, g_drag.minInt, g_drag.maxInt);
    if (g_drag.state == 2) {
      uint8_t* v = static_cast<uint8_t*>(g_drag.value);
      changed = *v != uint8_t(n);
      *v = uint8_t(n);
    } else {
      uint16_t* v = static_cast<uint16_t*>(g_drag.value);
      changed = *v != uint16_t(n);
      *v = uint16_t(n);
    }
  }
  if (changed) Call(g_drag.callback, g_drag.owner, 0, 0);
  return g_drag.state;
}

// The value shown by a slider, in its displayed unit.
float ShownValue(const Button& b) {
  switch (b.kind) {
    // Kind 29 stores a thousand times what it shows; kind 30 stores radians and shows degrees.
    // ApplyNumberEntry converts back.
    case 29: return *static_cast<const float*>(b.value.p) * 0.001f;
    case 30: return *static_cast<const float*>(b.value.p) * 57.295776f;
    case 32: {
      int span = b.byteMax - b.byteMin;
      float byte = float(*static_cast<const uint8_t*>(b.value.p));
      // Maps the byte range onto the shown range: with bytes 0 to 200 shown as 0 to 1, a byte of
      // 50 shows 0.25. An empty byte range gives the lower limit instead of a division by zero.
      return span ? b.text.f + (b.param1.f - b.text.f) * (byte - float(b.byteMin)) / float(span) : b.text.f;
    }
    case 33: {
      float word = float(*static_cast<const uint16_t*>(b.value.p));
      return b.flag ? b.text.f + (b.param1.f - b.text.f) * word / 65534.0f : word;
    }
    default: return *static_cast<const float*>(b.value.p);
  }
}

// Copies what the Apply function will need, since the text arrives in a later call when this
// button may be gone. param2 must be a printf format for one double, and the callers check it for
// null.
void OpenValueEntry(const Button& b, void (*apply)(Screen*, const char*, int)) {
  g_entry.value = const_cast<void*>(b.value.p);
  g_entry.minimum = b.text.f;
  g_entry.maximum = b.param1.f;
  g_entry.byteMin = b.byteMin, g_entry.byteMax = b.byteMax;
  g_entry.flag = b.flag;
  g_entry.callback = b.callback;
  g_entry.owner = b.owner;
  char shown[64];
  std::snprintf(shown, sizeof shown, b.param2.Text(), double(ShownValue(b)));
  char title[128];
  std::snprintf(title, sizeof title, Tx("3a_newvalfx"), shown);
  OpenTextEntry(b.owner, apply, title, 16, b.kind, nullptr, 0, 0, nullptr);
}

// Reads a typed value; false when nothing was typed or it lies outside the limits (with the message).
bool TypedValue(Screen* screen, const char* text, float scale, float* out) {
  if (!text || !*text) return false;
  // Scaled before the comparison because the limits of float sliders are in the stored unit. Byte
  // and 16-bit sliders pass 1, as their limits are in the shown unit.
  float v = TextToFloat(text) * scale;
  // Written as a negated comparison so that a NaN is refused here as well.
  if (!(v >= g_entry.minimum)) {
    ShowMessage(screen, Tx("3a_valtoolo"));
    return false;
  }
  if (v > g_entry.maximum) {
    ShowMessage(screen, Tx("3a_valtoohi"));
    return false;
  }
  *out = v;
  return true;
}

// Slider kinds: the action of a click code on the button. Returns 1 when the walk ends here.
int SliderClick(const Button& b, int code) {
  // A slider without a value still uses up the click, so a button under it doesn't get it.
  if (!b.value.p) return 1;
  switch (b.kind) {
    case 28: case 29: case 30: {
      // Set before the code is looked at, because dragging, pasting and typing all end in
      // SnapValue.
      g_drag.step = StepFromPrecision(b.param2.Text(), b.kind);
      float* v = static_cast<float*>(const_cast<void*>(b.value.p));
      // Code 1 starts a drag, 2 opens the typed entry, 6 copies and 10 pastes.
      if (code == 1) {
        StartSliderDrag(b, 1, b.text.f, b.param1.f, 0, 0);
      } else if (code == 2) {
        if (b.param2.p && b.owner) OpenValueEntry(b, ApplyNumberEntry);
      } else if (code == 6) {
        g_floatClipboard = *v;
      } else if (code == 10) {
        *v = SnapValue(b.text.f, g_floatClipboard, b.param1.f);
        // A paste reports 10 where a drag or a typed value reports 0, so the callback can tell
        // them apart.
        Call(b.callback, b.owner, 10, 0);
      }
      return 1;
    }
    case 31: case 32: case 33: {
      int lo, hi;
      if (b.kind == 31) {
        // Kind 31 carries its limits as integers in text and param1, while kind 32 has them in the
        // byte fields and uses text and param1 for the shown floats.
        lo = b.text.i, hi = b.param1.i;
      } else if (b.kind == 32) {
        lo = b.byteMin, hi = b.byteMax;
      } else {
        WordLimits(b, &lo, &hi);
      }
      // Keeps the later conversions to a byte from wrapping; WordLimits has already done the same
      // for 16 bits.
      if (b.kind != 33) lo = std::clamp(lo, 0, 255), hi = std::clamp(hi, 0, 255);
      void* p = const_cast<void*>(b.value.p);
      int current = b.kind == 33 ? *static_cast<uint16_t*>(p) : *static_cast<uint8_t*>(p);
      if (code == 1) {
        StartSliderDrag(b, b.kind == 33 ? 3 : 2, 0, 0, lo, hi);
      } else if (code == 2 && b.kind != 31) {
        // Kind 31 is left out because OpenValueEntry reads text and param1 as floats.
        if (b.param2.p && b.owner) OpenValueEntry(b, b.kind == 32 ? ApplyByteEntry : ApplyWordEntry);
      } else if (code == 6) {
        g_intClipboard = current;
      } else if (code == 10) {
        // std::clamp needs its lower bound first, so the limits are put in order.
        int n = std::clamp(g_intClipboard, std::min(lo, hi), std::max(lo, hi));
        if (b.kind == 33)
          *static_cast<uint16_t*>(p) = uint16_t(n);
        else
          *static_cast<uint8_t*>(p) = uint8_t(n);
        Call(b.callback, b.owner, 10, 0);
      }
      return 1;
    }
    case 34:
      if (code == 1) StartScrollDrag(b);
      return 1;
    default:
      return 0;
  }
}

// The action of a release on an owned button that was pressed.
void ReleaseAction(const Button& b, int pressCode) {
  // Codes 2, 6 and 10 all have 2 in their low two bits and step by 10; code 1 steps by 1.
  int n = (pressCode & 3) == 2 ? 10 : 1;
  void* p = const_cast<void*>(b.value.p);
  switch (b.kind) {
    // An owned label answers a click too (the in-race car list's names).
    case 0: case 1: case 2: case 14: case 16: case 17: case 18: case 51: case 54:
      Call(b.callback, b.owner, pressCode, AsArg(b.value));
      return;
    case 8: case 9: case 10:
      OpenFieldEntry(b.owner, b.param1.i, static_cast<char*>(p), b.param2.Text(), b.kind == 8 ? 0 : b.kind == 9 ? 2 : 3);
      return;
    case 24: case 25: case 26:
      Call(b.callback, b.owner, b.param1.i, AsArg(b.value));
      // param2 carries a second callback, which runs after the first and so sees what that one
      // changed.
      Call(ArgCallback(b.param2), b.owner, 0, 0);
      return;
    case 35: case 36: {
      if (!p) return;
      uint8_t* v = static_cast<uint8_t*>(p);
      // An upper limit for kind 35 and a lower one for kind 36.
      int limit = b.param2.i;
      // Worked in int: a byte stepped past its limit stops there instead of wrapping.
      *v = uint8_t(std::clamp(b.kind == 35 ? std::min(*v + n, limit) : std::max(*v - n, limit), 0, 255));
      Call(b.callback, b.owner, 0, 0);
      return;
    }
    case 37: case 38: {
      if (!p) return;
      uint16_t* w = static_cast<uint16_t*>(p);
      int sign = b.kind == 37 ? 1 : -1;
      // param1 chooses the meaning of the word: 0 for a plain integer limited by param2, anything
      // else for the scaled fraction.
      if (b.param1.i == 0) {
        int limit = b.param2.i;
        int v = sign > 0 ? std::min(*w + n, limit) : std::max(*w - n, limit);
        *w = uint16_t(std::clamp(v, 0, 65535));
      } else {
        // The word holds 0.5 to 7.5 as a fraction of 65534: steps of 0.001 of the shown value.
        float shown = (float(RoundAway((float(*w) / 65534.0f * 7.0f + 0.5f) * 999.99994f)) + float(sign * n)) * 0.001f;
        // The limits also keep the result within 0 to 65534. A word of 32767 shows 4.0; one step
        // up gives 4.001 and stores 32776.
        shown = std::clamp(shown, 0.5f, 7.5f);
        *w = uint16_t(RoundAway((shown - 0.5f) * 65534.0f / 7.0f));
      }
      Call(b.callback, b.owner, 0, 0);
      return;
    }
    case 39: case 40: {
      if (!p) return;
      float* v = static_cast<float*>(p);
      float step = b.param1.f;
      if (step != 0) {
        // Goes to the nearest multiple of the step before moving, so a value off the grid returns
        // to it: 0.37 with a step of 0.1 becomes 4 steps, then 5, which is 0.5.
        float k = std::round(*v / step) + float(b.kind == 39 ? n : -n);
        *v = b.kind == 39 ? std::min(k * step, b.param2.f) : std::max(k * step, b.param2.f);
      }
      Call(b.callback, b.owner, 0, 0);
      return;
    }
    case 41:
      if (p) *static_cast<int*>(p) = std::max(*static_cast<int*>(p) - 1, 0);
      return;
    case 42:
      if (p) *static_cast<int*>(p) = std::min(*static_cast<int*>(p) + 1, b.param2.i - b.param1.i + b.text.i);
      return;
    case 44: case 45:
      // These kinds hand over param1 instead of the value field.
      Call(b.callback, b.owner, pressCode, AsArg(b.param1));
      return;
    default:
      Call(b.callback, b.owner, b.param1.i, AsArg(b.value));
      return;
  }
}

void ClearPress() { g_pressCode = 0; }

}  // namespace

int ValueDragState() { return g_drag.state; }

// The limits come after the rounding, so a limit off the grid can still be reached: with a step of
// 0.1 and a maximum of 0.25, 0.26 rounds to 0.3 and ends at 0.25.
float SnapValue(float minimum, float value, float maximum) {
  if (g_drag.step != 0) value = std::round(value / g_drag.step) * g_drag.step;
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  return value;
}

float StepFromPrecision(const char* format, int kind) {
  if (!format) return 0;
  const char* pc = std::strchr(format, '%');
  // Only a percent sign followed directly by a point and a digit counts: "%.2f" gives 0.01 for
  // kind 28 and 10 for kind 29, while "%5.2f" gives 0 and so no rounding.
  if (!pc || pc[1] != '.' || pc[2] < '0' || pc[2] > '9') return 0;
  float base = kind == 29 ? 1000.0f : kind == 30 ? kPi / 180.0f : 1.0f;
  for (int d = pc[2] - '0'; d > 0; --d) base *= 0.1f;
  return base;
}

int CancelValueDrag() {
  // A scroll bar drag is not undone and goes on.
  if (g_drag.state < 1 || g_drag.state > 3) return 0;
  if (g_drag.state == 1) *static_cast<float*>(g_drag.value) = g_drag.startFloat;
  if (g_drag.state == 2) *static_cast<uint8_t*>(g_drag.value) = uint8_t(g_drag.startInt);
  if (g_drag.state == 3) *static_cast<uint16_t*>(g_drag.value) = uint16_t(g_drag.startInt);
  // Runs once the old value is back, so the callback sees the restored state.
  Call(g_drag.callback, g_drag.owner, 0, 0);
  g_drag.state = 0;
  return 1;
}

int HandleButtonMouse(Screen*, const MouseRecord& mouse) {
  if (g_quitState != 0 || !g_interfaceUp) return 0;
  // The drag keeps every event to itself, so the pointer may leave the slider without losing it.
  if (g_drag.state != 0) {
    if (mouse.right) {
      CancelValueDrag();
      return 1;
    }
    if (mouse.left) return DragMove();
    g_drag.state = 0;
    return 0;
  }
  if (!mouse.click && !mouse.release && !mouse.wheel) return 0;
  if (g_buttonCount == 0 || g_clickUsed) {
    // Forgets the press, so that a later release can't complete it.
    ClearPress();
    return 0;
  }
  if (mouse.wheel) {
    for (int i = 0; i < g_buttonCount; ++i) {
      const Button& b = g_buttons[i];
      if (b.kind != 43 || !Inside(b, g_mouseX, g_mouseY) || !b.value.p) continue;
      int* row = static_cast<int*>(const_cast<void*>(b.value.p));
      // Code 1 moves up, any other down. The last first row is the total minus the rows shown:
      // with rows 10 to 30 of 100 in view it is 80. The outer limit keeps short lists at 0.
      if (mouse.wheel == 1)
        *row = std::max(*row - 1, 0);
      else
        *row = std::max(std::min(*row + 1, b.param2.i - b.param1.i + b.text.i), 0);
      return 1;
    }
    if (!mouse.click && !mouse.release) return 0;
  }
  int code = mouse.click;
  // Walks from the last button added, so where two overlap the later one gets the click.
  for (int i = g_buttonCount - 1; i >= 0; --i) {
    const Button& b = g_buttons[i];
    if (!Inside(b, g_mouseX, g_mouseY)) continue;
    if ((b.kind >= 28 && b.kind <= 34)) {
      if (SliderClick(b, code)) return 1;
      continue;
    }
    if (b.kind == 43) continue;
    // The colour pointer is written through on a paste, so it must point to a colour that may
    // change. Codes other than 6 and 10 pass on to the buttons below.
    if (b.kind == 47) {
      ColourBytes* c = const_cast<ColourBytes*>(b.colour);
      if (code == 6 && c) {
        g_colourClipboard = *c;
        return 1;
      }
      if (code == 10 && c) {
        *c = g_colourClipboard;
        Call(b.callback, b.owner, 10, 0);
        return 1;
      }
      continue;
    }
    // Buttons without an owner don't stop a click; it goes on to those below.
    if (!b.owner) continue;
    if (code != 0) {
      PlayUiSound(0);
      g_pressCode = code;
      g_pressX = g_mouseX, g_pressY = g_mouseY;
      return 1;
    }
    // Press and release are matched by position, not by index, because the list may have been
    // rebuilt in between.
    if (g_pressCode == 0 || !Inside(b, g_pressX, g_pressY)) {
      ClearPress();
      return 1;
    }
    // Copied and cleared before the action runs, so its callbacks find no pending press.
    int pressCode = g_pressCode;
    g_clickUsed = 1;
    ClearPress();
    ReleaseAction(b, pressCode);
    return 1;
  }
  if (mouse.release) ClearPress();
  return 0;
}

void ApplyNumberEntry(Screen* screen, const char* text, int kind) {
  if (!g_entry.value) return;
  float scale = kind == 29 ? 1000.0f : kind == 30 ? kPi / 180.0f : 1.0f;
  float v;
  // The value comes back in the stored unit, with the limits already checked.
  if (!TypedValue(screen, text, scale, &v)) return;
  *static_cast<float*>(g_entry.value) = SnapValue(g_entry.minimum, v, g_entry.maximum);
  Call(g_entry.callback, g_entry.owner, 0, 0);
}

void ApplyByteEntry(Screen* screen, const char* text, int) {
  if (!g_entry.value) return;
  float v;
  if (!TypedValue(screen, text, 1.0f, &v)) return;
  float span = g_entry.maximum - g_entry.minimum;
  float f = span != 0 ? (v - g_entry.minimum) / span : 0.0f;
  // The reverse of ShownValue: with 0 to 1 shown for bytes 0 to 200, a typed 0.25 becomes 50.
  int byte = RoundAway(f * float(g_entry.byteMax - g_entry.byteMin) + float(g_entry.byteMin));
  *static_cast<uint8_t*>(g_entry.value) = uint8_t(std::clamp(byte, 0, 255));
  Call(g_entry.callback, g_entry.owner, 0, 0);
}

void ApplyWordEntry(Screen* screen, const char* text, int) {
  if (!g_entry.value) return;
  float v;
  if (!TypedValue(screen, text, 1.0f, &v)) return;
  float span = g_entry.maximum - g_entry.minimum;
  // With the flag and limits of 0.5 and 7.5, a typed 4 becomes 3.5 * 65534 / 7 = 32767. Without it
  // the typed number itself is stored, rounded.
  int word = g_entry.flag ? (span != 0 ? RoundAway((v - g_entry.minimum) * 65534.0f / span) : 0) : RoundAway(v);
  *static_cast<uint16_t*>(g_entry.value) = uint16_t(std::clamp(word, 0, 65535));
  Call(g_entry.callback, g_entry.owner, 0, 0);
}

}  // namespace kvz
