// The per-frame button list and the interface pass: capacity, box layout, layer order.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/frame.h"
#include "core/input.h"
#include "render/display_mode.h"
#include "tests/ui/ui_fixture.h"
#include "ui/button.h"
#include "ui/message.h"
#include "ui/prims.h"
#include "ui/text.h"

namespace kvz {
namespace {

class ButtonList : public test::WithFont {
 protected:
  void SetUp() override {
    test::WithFont::SetUp();
    ResetButtonInput();
    ResetTextBatches();
    ClearMessages();
    g_layerMode = 0;
    ResetClearModes();
    g_uiPixelX = 2.0f / 800, g_uiPixelY = 2.0f / 600;
    g_uiRecord = &rec_;
  }
  void TearDown() override {
    ResetClearModes();
    g_uiRecord = nullptr;
    ResetButtonInput();
    test::WithFont::TearDown();
  }
  // Index of the first recorded shape with this colour, -1 when none.
  int Find(uint32_t colour) const {
    for (size_t i = 0; i < rec_.size(); ++i)
      if (rec_[i].v[0].colour == colour) return int(i);
    return -1;
  }
  std::vector<UiRecordedShape> rec_;
};

TEST_F(ButtonList, HoldsExactly1024ButtonsAFrame) {
  for (int i = 0; i < kMaxButtons; ++i)
    ASSERT_NE(AddButton(nullptr, 0, 0, 0.01f, 0.01f, int(0xFF000000u | uint32_t(i)), nullptr, 0, 0, 46, nullptr, nullptr), nullptr);
  EXPECT_EQ(AddButton(nullptr, 0, 0, 1, 1, int(0xFFABCDEFu), nullptr, 0, 0, 46, nullptr, nullptr), nullptr);
  EXPECT_EQ(g_buttonCount, kMaxButtons);
  DrawButtonBackgrounds(0);
  EXPECT_EQ(rec_.size(), size_t(kMaxButtons));
  EXPECT_EQ(Find(0xFFABCDEFu), -1);
  ResetButtonInput();
  EXPECT_EQ(g_buttonCount, 0);
  EXPECT_NE(AddButton(nullptr, 0, 0, 1, 1, 0, nullptr, 0, 0, 46, nullptr, nullptr), nullptr);
}

TEST_F(ButtonList, AddersSetCodePagesAndSliderLimits) {
  g_translationCodePage = 5;
  uint8_t byte = 3;
  uint16_t word = 7;
  Button* a = AddButton(nullptr, 0, 0, 1, 1, 0, "a", 0, 0, 0, nullptr, nullptr);
  Button* p = AddButtonPlain(nullptr, 0, 0, 1, 1, 0, "p", 0, 0, 0, nullptr, nullptr);
  Button* s = AddPage10Button(nullptr, 0, 0, 1, 1, 0, "s", 0, 0, 41, nullptr, nullptr);
  Button* bs = AddByteSlider(nullptr, 0, 0, 1, 1, &byte, 0.5f, 7.5f, "%.1f", 2, 200, nullptr, nullptr);
  Button* ws = AddWordSlider(nullptr, 0, 0, 1, 1, &word, 0.0f, 1.0f, "%.2f", 1, nullptr, nullptr);
  EXPECT_EQ(a->codePage, 5);
  EXPECT_EQ(p->codePage, 0);
  EXPECT_EQ(s->codePage, 10);
  EXPECT_EQ(bs->kind, 32);
  EXPECT_EQ(bs->byteMin, 2);
  EXPECT_EQ(bs->byteMax, 200);
  EXPECT_EQ(bs->flag, 0);
  EXPECT_EQ(ws->kind, 33);
  EXPECT_EQ(ws->flag, 1);
  EXPECT_EQ(ws->byteMax, 0);
  EXPECT_FLOAT_EQ(ws->param1.f, 1.0f);
  g_translationCodePage = 0;
}

TEST_F(ButtonList, ColoursBoxesAndLabels) {
  g_uiColours.buttonOpacity = 0.4f;
  EXPECT_EQ(ButtonColour(0, 200, 10, 100, 0), 0xFFC80A64u);
  EXPECT_EQ(ButtonColour(1, 200, 10, 100, 1), (102u << 24) | 0xB00000u | 0x004Cu);
  // A box on the screen edges reaches one pixel beyond them.
  DrawRoundedBox(&g_uiColours.buttonCol, 0, -1.0f, -1.0f, 1.0f, 1.0f, 2, 0);
  float minX = 0, maxY = 0;
  for (const auto& s : rec_)
    for (int k = 0; k < s.count; ++k) minX = std::min(minX, s.v[k].x), maxY = std::max(maxY, s.v[k].y);
  EXPECT_FLOAT_EQ(minX, -1.0f - g_uiPixelX);
  EXPECT_FLOAT_EQ(maxY, 1.0f + g_uiPixelY);
  // A box within the screen is nine quads.
  rec_.clear();
  DrawRoundedBox(&g_uiColours.buttonCol, 0, -0.5f, -0.5f, 0.5f, 0.5f, 0, 0);
  EXPECT_EQ(rec_.size(), 9u);
  // Labels get boxes over the 3D view, except one whose x0 equals x1.
  rec_.clear();
  ResetButtonInput();
  AddButton(nullptr, 0, 0, 0.5f, 0.1f, 0, "label", 0, 0, 14, &MessageColours[kColWhite], nullptr);
  AddButton(nullptr, 0, 0.2f, 0, 0.3f, 0, "point", 0, 0, 14, &MessageColours[kColWhite], nullptr);
  DrawButtonBackgrounds(1);
  EXPECT_GT(rec_.size(), 0u);
  for (const auto& s : rec_)
    for (int k = 0; k < s.count; ++k) EXPECT_LE(s.v[k].y, 0.1f + 1e-6f);
  DrawButtonBackgrounds(0);
  size_t withBoxes = rec_.size();
  DrawButtonBackgrounds(0);
  EXPECT_EQ(rec_.size(), withBoxes);  // no label boxes over menus
  // A button without an owner is never held.
  Button b;
  b.x0 = -1, b.y0 = -1, b.x1 = 1, b.y1 = 1;
  g_pressX = g_pressY = g_mouseX = g_mouseY = 0;
  EXPECT_EQ(IsButtonHeld(b), 0);
  Screen owner;
  b.owner = &owner;
  EXPECT_EQ(IsButtonHeld(b), 1);
}

// Over the 3D scene (clear modes other than 0 and 1) labels get a Big Col box; over a menu
// background they get none.
TEST_F(ButtonList, LabelsGetBoxesOverTheSceneOnly) {
  const uint32_t boxColour = ButtonColour(0, g_uiColours.bigCol.r, g_uiColours.bigCol.g, g_uiColours.bigCol.b, 1);
  for (int mode : {0, 1, 2, 3}) {
    ResetClearModes();
    if (mode) PushClearMode(mode);
    rec_.clear();
    ResetButtonInput();
    AddButton(nullptr, -0.5f, 0, 0.5f, 0.1f, 0, "label", 0, 0, 14, &MessageColours[kColWhite], nullptr);
    DrawUi();
    EXPECT_EQ(Find(boxColour) >= 0, mode >= 2) << "mode " << mode;
  }
}

// A label with a cursor keeps the blinking cursor inside its box: the text is squeezed for it.
TEST_F(ButtonList, LabelCursorStaysInsideTheBox) {
  const uint32_t saved = g_totalTime;
  g_totalTime = 0;  // the cursor shows
  const float h = 0.1f, th = 0.07f;  // boxes of 0.099 and more take 0.7 of their height
  const float natural = GetTextWidth("label", th / 2, 0);
  const float x1 = natural + 0.01f + 1e-4f;  // the text alone fits between the 0.005 margins
  ResetButtonInput();
  ResetTextBatches();
  AddButtonPlain(nullptr, 0, 0, x1, h, 0, "label", 5, 0, 11, &MessageColours[kColWhite], nullptr);
  DrawButtonTexts(0);
  float right = 0;
  for (int i = 0; i < g_textBatch->count; ++i) right = std::max(right, g_textBatch->quads[size_t(i)].x1);
  EXPECT_EQ(g_textBatch->quads[size_t(g_textBatch->count - 1)].glyph, kCursorGlyph);
  EXPECT_LE(right, x1 - 0.005f + 1e-5f);
  ResetTextBatches();
  g_totalTime = saved;
}

// The car column marks the cars of the mask in the display order of the car list.
TEST_F(ButtonList, CarCellsFollowTheDisplayOrder) {
  struct Case {
    uint32_t mask;
    int cell;
  } cases[] = {{1u << 8, 0}, {1u << 0, 1}, {1u << 18, 19}, {1u << 7, 15}};
  for (const Case& c : cases) {
    ResetButtonInput();
    ResetTextBatches();
    AddButton(nullptr, -1.0f, 0, 1.0f, 0.1f, 0, int(c.mask), -4, 0, 52, &MessageColours[kColWhite], nullptr);
    DrawButtonTexts(0);
    ASSERT_EQ(g_textBatch->count, 1) << c.mask;
    const GlyphQuad& q = g_textBatch->quads[0];
    EXPECT_EQ(q.glyph, kMarkGlyph);
    const float centre = (q.x0 + q.x1) / 2, cellWidth = 2.0f / 20;
    EXPECT_EQ(int((centre + 1.0f) / cellWidth), c.cell) << c.mask;
  }
  ResetTextBatches();
}

TEST_F(ButtonList, MessageLinesOverButtonsInMenusAndUnderThemInRace) {
  AddButton(nullptr, -1, -1, 1, 1, int(0xFF123456u), nullptr, 0, 0, 46, nullptr, nullptr);
  AddColourMessage("a message", &MessageColours[kColInfo]);
  for (int mode : {0, 1}) {
    rec_.clear();
    g_layerMode = mode;
    DrawUi();
    int button = Find(0xFF123456u);
    int message = Find(mode == 1 ? 0x40000000u : 0x60000000u);
    ASSERT_GE(button, 0);
    ASSERT_GE(message, 0);
    if (mode == 0)
      EXPECT_LT(button, message);
    else
      EXPECT_GT(button, message);
  }
  g_layerMode = 0;
}

}  // namespace
}  // namespace kvz
