// A page made of every option-row kind, driven with synthetic mouse events: clicks, drags, the wheel,
// steps, copy and paste of values and typed values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/frame.h"
#include "tests/ui/ui_drive.h"
#include "ui/button_mouse.h"
#include "ui/furniture.h"
#include "ui/line_edit.h"

namespace kvz {
namespace {

const char* const kThree[] = {"one", "two", "three"};
const char* const kOffOn[] = {"off", "on"};

struct Page {
  Screen screen;
  int cycle = 1, choice = 0, reversed = 0, cleared = 1, flags = 0;
  float slider = 5.0f, small = 1.0f, millis = 1000.0f, angle = 0.0f;
  uint8_t byte = 100;
  uint16_t word = 30000;
  uint16_t ratio = 28086;  // 3.5 in the 0.5..7.5 range
  ColourBytes colour{10, 20, 30, 0};
  int firstRow = 0;
  int changes = 0, spins = 0, lastSpin = -1, lastCode = 0;
};
Page g_page;

void Changed(Screen*, int, intptr_t) { ++g_page.changes; }
void Spin(Screen*, int code, intptr_t value) {
  ++g_page.spins;
  g_page.lastSpin = int(value);
  g_page.lastCode = code;
}

// Rows of geometry 5: label -0.75..-0.25, control -0.25..0.25, help 0.3..0.35, height 0.06.
Screen* UpdatePage(Screen* s) {
  if (!s->active) return nullptr;
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  Page& p = g_page;
  DrawScreenTitle("every row", 5, 0);
  AddCycleRow(s, "cycle", -0.8f, &p.cycle, 3, kThree, Changed, "cycle_topic");
  AddChoiceRow(s, "choice", -0.72f, &p.choice, 3, kThree, Changed, nullptr, 0);
  AddChoiceRow(s, "reversed", -0.64f, &p.reversed, 3, kThree, Changed, nullptr, 1);
  AddChoiceRow(s, "cleared", -0.56f, &p.cleared, 3, kThree, Changed, nullptr, 2);
  AddFlagRow(s, "flag", -0.48f, &p.flags, 4, kOffOn, Changed);
  AddFloatSliderRow(s, "slider %.1f", -0.40f, &p.slider, 0.0f, 10.0f, Changed);
  AddFloatSliderRow(s, "small %.2f", -0.32f, &p.small, 0.0f, 2.0f, Changed);
  AddAngleSliderRow(s, "angle %.2f", -0.24f, &p.angle, -1.0f, 1.0f, Changed);
  AddSpinRow(s, "spin", "%d", -0.16f, 7, 7, Spin, nullptr);
  AddSpinRow(s, "dead spin", "%d", -0.08f, 7, 7, nullptr, nullptr);
  AddColourRow(s, "colour", 0.0f, &p.colour, 0, 255, Changed);
  AddByteSlider(s, -0.25f, 0.14f, 0.25f, 0.2f, &p.byte, 0.0f, 1.0f, "%.2f", 0, 200, &g_uiColours.bigText, Changed);
  AddWordSlider(s, -0.25f, 0.22f, 0.25f, 0.28f, &p.word, 0.0f, 65534.0f, "%.0f", 0, &g_uiColours.bigText, Changed);
  AddButtonPlain(s, 0.3f, 0.14f, 0.35f, 0.2f, &p.byte, nullptr, 0, 255, 35, &g_uiColours.bigText, Changed);
  AddButtonPlain(s, 0.4f, 0.14f, 0.45f, 0.2f, &p.byte, nullptr, 0, 0, 36, &g_uiColours.bigText, Changed);
  AddButtonPlain(s, 0.3f, 0.22f, 0.35f, 0.28f, &p.ratio, nullptr, 1, 0, 37, &g_uiColours.bigText, Changed);
  AddButton(s, -0.25f, 0.3f, 0.25f, 0.36f, &p.millis, 0.0f, 5000.0f, "%.2f", 29, &g_uiColours.bigText, Changed);
  // A list of 40 rows showing 10, with its scroll bar.
  AddScrollBar(s, -0.9f, 0.5f, 0.4f, 0.55f, 0.9f, &p.firstRow, 10, 40);
  return s;
}

class OptionRows : public test::UiDriver {
 protected:
  void SetUp() override {
    UiDriver::SetUp();
    g_page = Page{};
    InitScreen(&g_page.screen, nullptr, UpdatePage, HandleScreenKey, HandleScreenMouse, nullptr, 1);
    SetFocusScreen(&g_page.screen);
    Frame(&g_page.screen);
  }
  void TearDown() override {
    CancelValueDrag();
    UiDriver::TearDown();
  }
  // The button of a kind under a point.
  const Button* At(float x, float y, int kind) {
    for (int i = 0; i < g_buttonCount; ++i) {
      const Button& b = g_buttons[i];
      if (b.kind == kind && x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) return &b;
    }
    return nullptr;
  }
  void ClickAndFrame(float x, float y) {
    Click(x, y);
    Frame(&g_page.screen);
  }
};

TEST_F(OptionRows, CycleChoiceAndFlagRowsFollowClicks) {
  ClickAndFrame(0.0f, -0.77f);
  EXPECT_EQ(g_page.cycle, 2);
  ClickAndFrame(0.0f, -0.77f);
  EXPECT_EQ(g_page.cycle, 0);  // wraps at its count
  EXPECT_EQ(g_page.changes, 2);

  // Three choices share the control: the right one is choice 2, and the reversed row shows it first.
  ClickAndFrame(0.2f, -0.69f);
  EXPECT_EQ(g_page.choice, 2);
  EXPECT_EQ(g_page.changes, 3);
  ClickAndFrame(0.2f, -0.69f);  // the current choice again: no change reported
  EXPECT_EQ(g_page.changes, 3);
  ClickAndFrame(-0.2f, -0.61f);
  EXPECT_EQ(g_page.reversed, 2);
  EXPECT_EQ(At(-0.2f, -0.61f, 26)->colour, &g_uiColours.textSelected);
  // Style 2: a second click on the chosen one clears the choice.
  ClickAndFrame(0.0f, -0.53f);
  EXPECT_EQ(g_page.cleared, -1);

  ClickAndFrame(0.0f, -0.45f);
  EXPECT_EQ(g_page.flags, 4);
  ClickAndFrame(0.0f, -0.45f);
  EXPECT_EQ(g_page.flags, 0);
}

TEST_F(OptionRows, PressOnOneButtonAndReleaseOnAnotherRunsNothing) {
  Press(0.0f, -0.77f);
  Release(0.2f, -0.69f);
  Frame(&g_page.screen);
  EXPECT_EQ(g_page.cycle, 1);
  EXPECT_EQ(g_page.choice, 0);
  // One action a frame: a second click before the next frame is ignored.
  Click(0.0f, -0.77f);
  Click(0.0f, -0.77f);
  EXPECT_EQ(g_page.cycle, 2);
}

TEST_F(OptionRows, SliderDragsMapPixelsOntoTheRangeAndSnap) {
  const Button* s = At(0.0f, -0.37f, 28);
  ASSERT_NE(s, nullptr);
  int track = int(std::lround(0.5f * (s->x1 - s->x0) * test::kDriveW));
  Press(0.0f, -0.37f);
  int x0 = g_mousePixelX, y0 = g_mousePixelY;
  MoveTo(x0 + track / 4, y0);
  EXPECT_FLOAT_EQ(g_page.slider, std::round((5.0f + 10.0f * float(track / 4) / float(track)) * 10.0f) / 10.0f);
  MoveTo(x0 - track / 2, y0);
  EXPECT_FLOAT_EQ(g_page.slider, 0.0f);  // half a track is half the range
  // A whole track width moves by the whole range: held at the maximum.
  MoveTo(x0 + track, y0);
  EXPECT_FLOAT_EQ(g_page.slider, 10.0f);
  // The right button during the drag puts the start value back.
  MoveTo(x0, y0, true, true);
  EXPECT_FLOAT_EQ(g_page.slider, 5.0f);
  EXPECT_EQ(ValueDragState(), 0);

  // Kind 29 with "%.2f" keeps steps of 10 in its stored unit.
  Frame(&g_page.screen);
  Press(0.0f, 0.33f);
  Move(0.013f, 0.33f, true);
  Release(0.013f, 0.33f);
  EXPECT_NE(g_page.millis, 1000.0f);
  EXPECT_FLOAT_EQ(std::fmod(g_page.millis, 10.0f), 0.0f);
}

TEST_F(OptionRows, ByteAndWordSlidersStayInTheirLimits) {
  Press(0.0f, 0.17f);
  Move(0.9f, 0.17f, true);
  Release(0.9f, 0.17f);
  EXPECT_EQ(g_page.byte, 200);  // the byte maximum, not 255
  Frame(&g_page.screen);
  Press(0.0f, 0.25f);
  Move(-0.9f, 0.25f, true);
  Release(-0.9f, 0.25f);
  EXPECT_EQ(g_page.word, 0);
}

TEST_F(OptionRows, ByteStepsStopAtTheirLimitsInsteadOfWrapping) {
  g_page.byte = 250;
  RightClick(0.32f, 0.17f);  // +10
  EXPECT_EQ(g_page.byte, 255);
  Frame(&g_page.screen);
  g_page.byte = 5;
  RightClick(0.42f, 0.17f);  // -10
  EXPECT_EQ(g_page.byte, 0);
  Frame(&g_page.screen);
  Click(0.42f, 0.17f);
  EXPECT_EQ(g_page.byte, 0);
}

TEST_F(OptionRows, RatioStepsMoveTheShownValueByThousandths) {
  auto shown = [] { return float(g_page.ratio) / 65534.0f * 7.0f + 0.5f; };
  Click(0.32f, 0.25f);
  EXPECT_NEAR(shown(), 3.501f, 0.00006f);
  Frame(&g_page.screen);
  RightClick(0.32f, 0.25f);
  EXPECT_NEAR(shown(), 3.511f, 0.00006f);
  g_page.ratio = 65534;
  Frame(&g_page.screen);
  Click(0.32f, 0.25f);
  EXPECT_EQ(g_page.ratio, 65534);  // 7.5 at most
}

TEST(ScrollBars, ShortBarsDropTheThumbAndThenTheUpArrow) {
  struct Case {
    float height;
    int up, thumb, down;
  };
  const Case cases[] = {{0.06f, 0, 0, 1}, {0.1f, 1, 0, 1}, {0.3f, 1, 1, 1}};
  for (const Case& c : cases) {
    int row = 0;
    ResetButtonInput();
    AddScrollBar(nullptr, -0.5f, 0.4f, 0.0f, 0.45f, c.height, &row, 5, 20);
    int kinds[64] = {};
    for (int i = 0; i < g_buttonCount; ++i) ++kinds[g_buttons[i].kind];
    EXPECT_EQ(kinds[41], c.up) << c.height;
    EXPECT_EQ(kinds[34], c.thumb) << c.height;
    EXPECT_EQ(kinds[42], c.down) << c.height;
    EXPECT_EQ(kinds[43], 1) << c.height;
    const Button& down = g_buttons[g_buttonCount - 2];
    EXPECT_FLOAT_EQ(down.y0, c.height < 0.081f ? 0.0f : c.height < 0.121f ? c.height / 2 : c.height - 0.04f);
  }
}

TEST_F(OptionRows, FloatStepButtonsMoveByThePrecision) {
  const Button* plus = nullptr;
  for (int i = 0; i < g_buttonCount; ++i)
    if (g_buttons[i].kind == 39 && g_buttons[i].value.p == &g_page.small) plus = &g_buttons[i];
  ASSERT_NE(plus, nullptr);
  Click((plus->x0 + plus->x1) / 2, (plus->y0 + plus->y1) / 2);
  EXPECT_FLOAT_EQ(g_page.small, 1.01f);
  Frame(&g_page.screen);
  RightClick((plus->x0 + plus->x1) / 2, (plus->y0 + plus->y1) / 2);
  EXPECT_NEAR(g_page.small, 1.11f, 1e-5);
}

TEST_F(OptionRows, SpinRowsCallBackOnlyWithACallback) {
  ClickAndFrame(-0.2f, -0.13f);
  ClickAndFrame(0.2f, -0.13f);
  EXPECT_EQ(g_page.spins, 2);
  EXPECT_EQ(g_page.lastSpin, 8);
  EXPECT_EQ(g_page.lastCode, 1);
  ClickAndFrame(-0.2f, -0.05f);
  ClickAndFrame(0.2f, -0.05f);
  EXPECT_EQ(g_page.spins, 2);
  EXPECT_EQ(At(0.2f, -0.05f, 0)->colour, &g_uiColours.textUnavailable);
}

TEST_F(OptionRows, WheelArrowsAndThumbScrollTheList) {
  for (int i = 0; i < 50; ++i) Wheel(0.0f, 0.6f, -1);
  EXPECT_EQ(g_page.firstRow, 30);  // total - visible
  Frame(&g_page.screen);
  for (int i = 0; i < 50; ++i) Wheel(0.0f, 0.6f, 1);
  EXPECT_EQ(g_page.firstRow, 0);
  Frame(&g_page.screen);
  ClickAndFrame(0.52f, 0.88f);  // down arrow
  EXPECT_EQ(g_page.firstRow, 1);
  ClickAndFrame(0.52f, 0.42f);  // up arrow
  EXPECT_EQ(g_page.firstRow, 0);

  // The thumb: less than a row's share of pixels moves nothing, and the drag keeps within the list.
  const Button* thumb = At(0.52f, 0.6f, 34);
  ASSERT_NE(thumb, nullptr);
  int track = int(std::lround((thumb->y1 - thumb->y0) * 10.0f * 0.5f / 40.0f * test::kDriveH));
  int row = (track + 9) / 10;  // pixels that surely make one row
  Press(0.52f, 0.6f);
  int x0 = g_mousePixelX, y0 = g_mousePixelY;
  MoveTo(x0, y0 + track / 10 - 1);
  EXPECT_EQ(g_page.firstRow, 0);
  MoveTo(x0, y0 + 3 * row);
  EXPECT_EQ(g_page.firstRow, 3 * row * 10 / track);
  MoveTo(x0, test::kDriveH - 1);
  EXPECT_EQ(g_page.firstRow, 30);
  MoveTo(x0, y0 - 100 * track);
  EXPECT_EQ(g_page.firstRow, 0);
  MoveTo(x0, y0 + 2 * row);
  MoveTo(x0, y0);  // back where it started: back at the first row
  EXPECT_EQ(g_page.firstRow, 0);
  Release(0.52f, 0.6f);
}

TEST_F(OptionRows, CopyAndPasteValuesAcrossSlidersAndSwatches) {
  g_page.slider = 7.3f;
  g_control = 1;
  Mouse(platform::MouseEvent::RightDown, 0.0f, -0.37f, false, true);  // Ctrl: copy
  g_control = 0;
  g_shift = 1;
  Mouse(platform::MouseEvent::RightDown, 0.0f, -0.29f, false, true);  // Shift: paste into 0..2
  g_shift = 0;
  EXPECT_FLOAT_EQ(g_page.small, 2.0f);
  EXPECT_FLOAT_EQ(g_page.slider, 7.3f);

  // A colour swatch copies its whole record into another colour.
  ColourBytes before = g_page.colour;
  g_control = 1;
  Mouse(platform::MouseEvent::RightDown, -0.2f, 0.05f, false, true);
  g_control = 0;
  g_page.colour = ColourBytes{1, 2, 3, 0};
  g_shift = 1;
  Mouse(platform::MouseEvent::RightDown, -0.2f, 0.05f, false, true);
  g_shift = 0;
  EXPECT_EQ(g_page.colour.r, before.r);
  EXPECT_EQ(g_page.colour.b, before.b);
}

TEST_F(OptionRows, TypedValuesArriveInTheShownUnitOrAreRefused) {
  RightClick(0.0f, -0.21f);  // the angle slider, shown in degrees
  Frame(&g_page.screen);
  ASSERT_NE(g_page.screen.child, nullptr);
  Type("12,5\r");
  EXPECT_NEAR(g_page.angle, 12.5f * 3.14159265f / 180.0f, 0.0002f);
  Frame(&g_page.screen);
  EXPECT_EQ(g_page.screen.child, nullptr);

  RightClick(0.0f, -0.37f);
  Frame(&g_page.screen);
  Type("-4\r");
  Frame(&g_page.screen);
  EXPECT_FLOAT_EQ(g_page.slider, 5.0f);
  EXPECT_TRUE(Shows("New value is too low"));
  Key(13);  // the message box closes on Enter
  Frame(&g_page.screen);
  EXPECT_EQ(g_page.screen.child, nullptr);

  RightClick(0.0f, 0.17f);  // the byte slider shows 0..1 for bytes 0..200
  Frame(&g_page.screen);
  Type("0.25\r");
  EXPECT_EQ(g_page.byte, 50);
}

TEST_F(OptionRows, HelpButtonOpensItsTopicOverThePage) {
  ClickAndFrame(0.32f, -0.77f);
  ASSERT_NE(g_page.screen.child, nullptr);
  EXPECT_EQ(g_focusScreen, g_page.screen.child);
  Key(27);
  Frame(&g_page.screen);
  EXPECT_EQ(g_page.screen.child, nullptr);
}

TEST(ValueSnapping, StepFollowsTheFormatsPrecision) {
  EXPECT_FLOAT_EQ(StepFromPrecision("%.2f", 28), 0.01f);
  EXPECT_FLOAT_EQ(StepFromPrecision("%.2f", 29), 10.0f);
  EXPECT_NEAR(StepFromPrecision("%.2f", 30), 0.01f * 3.14159265f / 180.0f, 1e-9);
  EXPECT_FLOAT_EQ(StepFromPrecision("power %.0f kW", 28), 1.0f);
  EXPECT_EQ(StepFromPrecision("%f", 28), 0.0f);
  EXPECT_EQ(StepFromPrecision("no format", 28), 0.0f);
  EXPECT_EQ(StepFromPrecision(nullptr, 28), 0.0f);
}

}  // namespace
}  // namespace kvz
