// The three value rows of the setup tabs: a label showing the value, a step-down arrow, a slider and a
// step-up arrow, or two slider sets for a left and a right value.
#include <algorithm>

#include "screens/setup_tabs.h"
#include "ui/interface_colours.h"

namespace kvz {

namespace {

constexpr float kArrowWidth = 0.03f;
constexpr float kLabelShare = 0.56f;  // of the column's width

// Kinds of the ui's step arrows and sliders.
enum : int {
  kLabelKind = 20, kFloatSlider = 28, kPerMmSlider = 29, kAngleSlider = 30, kByteSlider = 32,
  kByteUp = 35, kByteDown = 36, kWordUp = 37, kWordDown = 38, kFloatUp = 39, kFloatDown = 40,
};

float ShownFloat(const FloatRow& row, float v) {
  if (row.shown == 1) return v * 0.001f;
  if (row.shown == 2) return v * 57.295776f;
  return v;
}

// The label: one value, or (second argument 2) a left and a right one.
void AddLabel(const char* format, float x0, float x1, float y, float left, const float* right, bool dimmed) {
  const ColourBytes* c = dimmed ? &g_uiColours.textUnavailable : &g_uiColours.bigText;
  if (right)
    AddButton(nullptr, x0, y, x1, y + 0.05f, left, format, *right, 2, kLabelKind, c, nullptr);
  else
    AddButton(nullptr, x0, y, x1, y + 0.05f, left, format, 0.0f, 0, kLabelKind, c, nullptr);
}

// Arrow, slider, arrow between x0 and x1.
template <typename AddSlider>
void AddControls(Screen* owner, float x0, float x1, float y, ButtonArg value, ButtonArg downParam1,
                 ButtonArg downLimit, ButtonArg upLimit, int downKind, int upKind, ButtonCallback callback,
                 AddSlider slider) {
  const float y0 = y + 0.005f, y1 = y + 0.045f;
  const ColourBytes* c = &g_uiColours.bigText;
  AddButtonPlain(owner, x0, y0, x0 + kArrowWidth, y1, value, nullptr, downParam1, downLimit, downKind, c, callback);
  slider(x0 + kArrowWidth, y0, x1 - kArrowWidth, y1);
  AddButtonPlain(owner, x1 - kArrowWidth, y0, x1, y1, value, nullptr, downParam1, upLimit, upKind, c, callback);
}

// One slider set for one value or a linked pair (the right value follows the left one), else a set for
// each side in halves of the control span.
template <typename T, typename AddSet>
void AddSets(T* left, T* right, bool linked, float c0, float x1, AddSet set) {
  if (right && !linked) {
    const float mid = (c0 + x1) / 2;
    set(left, c0, mid - 0.005f);
    set(right, mid + 0.005f, x1);
  } else {
    set(left, c0, x1);
  }
}

}  // namespace

float ShownByte(const ByteRow& row, int value) {
  const int span = row.maximum - row.minimum;
  if (span == 0) return row.shownMinimum;
  // Weighted from both ends, so that the middle of a range symmetric about 0 shows 0, not -0.
  return (row.shownMinimum * float(row.maximum - value) + row.shownMaximum * float(value - row.minimum)) / float(span);
}

float ShownWord(const WordRow& row, int value) {
  return row.ratio ? 0.5f + float(value) * 7.0f / 65534.0f : float(value);
}

void AddFloatRow(Screen* owner, const FloatRow& row, float x0, float x1, float y, ButtonCallback callback) {
  const float split = x0 + (x1 - x0) * kLabelShare;
  AddLabel(row.format, x0, split, y, ShownFloat(row, *row.value), nullptr, false);
  const int kind = row.shown == 1 ? kPerMmSlider : row.shown == 2 ? kAngleSlider : kFloatSlider;
  AddControls(owner, split + 0.01f, x1, y, row.value, row.step, row.minimum, row.maximum, kFloatDown, kFloatUp,
              callback, [&](float a, float top, float b, float bottom) {
                AddButton(owner, a, top, b, bottom, row.value, row.minimum, row.maximum, row.format, kind,
                          &g_uiColours.bigText, callback);
              });
}

void AddWordRow(Screen* owner, const WordRow& row, float x0, float x1, float y, ButtonCallback callback) {
  const float split = x0 + (x1 - x0) * kLabelShare;
  const float right = row.right ? ShownWord(row, *row.right) : 0.0f;
  AddLabel(row.format, x0, split, y, ShownWord(row, *row.left), row.right ? &right : nullptr, false);
  const float lo = row.ratio ? 0.5f : float(row.minimum), hi = row.ratio ? 7.5f : float(row.maximum);
  auto set = [&](uint16_t* word, float a, float b) {
    AddControls(owner, a, b, y, word, row.ratio ? 1 : 0, row.minimum, row.maximum, kWordDown, kWordUp, callback,
                [&](float s0, float top, float s1, float bottom) {
                  AddWordSlider(owner, s0, top, s1, bottom, word, lo, hi, row.format, row.ratio ? 1 : 0,
                                &g_uiColours.bigText, callback);
                });
  };
  AddSets(row.left, row.right, row.linked, split + 0.01f, x1, set);
}

void AddByteRow(Screen* owner, const ByteRow& row, float x0, float x1, float y, ButtonCallback callback) {
  const float split = x0 + (x1 - x0) * kLabelShare;
  const float right = row.right ? ShownByte(row, *row.right) : 0.0f;
  AddLabel(row.format, x0, split, y, ShownByte(row, *row.left), row.right ? &right : nullptr, row.dimmed);
  auto set = [&](uint8_t* byte, float a, float b) {
    AddControls(owner, a, b, y, byte, 0, row.minimum, row.maximum, kByteDown, kByteUp, callback,
                [&](float s0, float top, float s1, float bottom) {
                  AddByteSlider(owner, s0, top, s1, bottom, byte, row.shownMinimum, row.shownMaximum, row.format,
                                row.minimum, row.maximum, &g_uiColours.bigText, callback);
                });
  };
  AddSets(row.left, row.right, row.linked, split + 0.01f, x1, set);
}

}  // namespace kvz
