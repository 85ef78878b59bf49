// The rules of the options tabs that a player meets at their edges: the mode list and the SHIFT keys,
// the interface's centre and scale as typed, the frame-rate steps, the high-resolution skin question,
// the depth-buffer choice and the AI names written when the Game tab closes.
#include <gtest/gtest.h>

#include <string>

#include "render/adapters.h"
#include "render/card_config.h"
#include "render/device.h"
#include "screens/options_tabs.h"
#include "tests/screens/options_fixture.h"
#include "ui/help_panel.h"
#include "ui/interface_colours.h"
#include "world/ai_names.h"

namespace kvz {
namespace {

class OptionsTabRulesTest : public test::OptionsFixture {
 protected:
  void TearDown() override {
    g_control = 0;
    g_engine.windowed = 0;
    test::OptionsFixture::TearDown();
    g_adapters[0] = AdapterInfo{};
    g_adapterCount = 0;
  }
  // One adapter whose modes the video system listed (format 22 32-bit, 23 16-bit).
  static void Modes(std::vector<DisplayMode> modes, int current) {
    g_adapters[0] = AdapterInfo{};
    g_adapters[0].modes = std::move(modes);
    g_adapters[0].modeCount = int(g_adapters[0].modes.size());
    g_adapters[0].chosenMode = current;
    g_adapterCount = 1;
    g_currentAdapter = 0;
  }
  static DisplayMode Mode(int w, int h, uint32_t format, int refresh, int hidden = 0) {
    DisplayMode m;
    m.width = w, m.height = h, m.format = format, m.refresh = uint8_t(refresh), m.reserved = uint8_t(hidden);
    m.is16Bit = format == 23 || format == 24;
    return m;
  }
  // Types into the text entry a button opened, then Enter.
  void Enter(int button, const char* text) {
    ClickButton(button);
    for (int i = 0; i < 12; ++i) Type("\b");
    Type(text);
    Type("\r");
    Frames(2);
  }
  static void Type(const char* text) {
    for (const char* p = text; *p; ++p) HandleCharacter(uint8_t(*p));
  }
};

TEST_F(OptionsTabRulesTest, ModesOfOneResolutionShareARowAndAClickLeavesARequest) {
  Modes({Mode(640, 480, 23, 0), Mode(640, 480, 22, 0), Mode(800, 600, 22, 0, 1), Mode(1024, 768, 22, 0),
         Mode(1024, 768, 22, 60), Mode(1024, 768, 22, 75), Mode(1024, 768, 22, 85)},
        3);
  g_smowModes = 3;
  g_engine.windowed = 1;
  OpenOptions(kOptionsScreen);
  EXPECT_TRUE(Shows("640 x 480 (16 bit)"));
  EXPECT_TRUE(Shows("1024 x 768 (32 bit)"));
  EXPECT_FALSE(Shows("800 x 600 (32 bit)")) << "a hidden mode";
  for (const char* rate : {"60", "75", "85"}) EXPECT_TRUE(Shows(rate)) << rate;
  bool variants = false;
  EXPECT_EQ(CountDisplayModeRows(&variants), 3);
  EXPECT_TRUE(variants);

  // A rate button asks for its own mode; the frame loop carries it out.
  ASSERT_TRUE(ClickText("75"));
  EXPECT_EQ(g_pendingFullScreenMode, 5);
  g_pendingFullScreenMode = -1;
  // Full screen in the mode clicked: no request.
  g_engine.windowed = 0;
  Frame();
  ASSERT_TRUE(ClickText("1024 x 768 (32 bit)"));
  EXPECT_EQ(g_pendingFullScreenMode, -1);
  Frame();

  // The 32-bit filter leaves the 16-bit mode out; CTRL shows the pixel formats.
  ASSERT_TRUE(ClickText("32 bit"));
  Frame();
  EXPECT_EQ(g_smowModes, 2);
  EXPECT_FALSE(Shows("640 x 480 (16 bit)"));
  g_control = 1;
  Frame();
  EXPECT_TRUE(Shows("1024 x 768 (32 bit - X888)"));
  g_control = 0;
  Frame();

  // F10 takes the mode in use after the question; asked again it says so.
  ASSERT_TRUE(ClickText("F10"));
  Frame();
  ASSERT_TRUE(Shows("Assign SHIFT + F10 to mode 1024 x 768 (32 bit)?"));
  ASSERT_TRUE(ClickText(Tx("3a_smallyes")));
  Frames(2);
  EXPECT_EQ(g_presetModeIndex[1], 3);
  ASSERT_TRUE(ClickText("F10"));
  Frame();
  EXPECT_TRUE(Shows("SHIFT + F10 is already assigned to selected mode"));
  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  Frames(2);
  CloseOptions();
  g_modePresets[1] = ModeInfo{};
  ReadConfig();
  EXPECT_EQ(g_modePresets[1].width, 1024);
  EXPECT_EQ(g_modePresets[1].height, 768);
}

TEST_F(OptionsTabRulesTest, TheInterfaceCentreAndScaleTakeTypedValuesWithinTheirBounds) {
  OpenOptions(kOptionsDisplay);
  ASSERT_TRUE(ClickText(Tx("3g_interfac")));
  Frame();
  struct Case {
    int field;  // 0 centre x, 1 scale x
    const char* typed;
    float expected;
    const char* refusal;
  } cases[] = {
      {0, "0.123", 0.12f, nullptr},
      {0, "0.6", 0.12f, "Value must be between -0.5 and 0.5"},
      {0, "abc", 0.0f, nullptr},
      {1, "1", 1.0f, nullptr},
      {1, "0.75", 0.75f, nullptr},
      {1, "1.01", 0.75f, "Value must be between 0.5 and 1.0"},
      {1, "abc", 0.75f, "Value must be between 0.5 and 1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const int first = Find("x ", 0);
    ASSERT_GE(first, 0);
    const int button = c.field == 0 ? first : Find("x ", 0, first + 1);
    Enter(button, c.typed);
    EXPECT_NEAR(c.field == 0 ? g_screenCx : g_screenXMul, c.expected, 1e-6);
    if (c.refusal) {
      EXPECT_TRUE(Shows(c.refusal));
      ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
      Frames(2);
    }
  }
  ASSERT_TRUE(ClickText(Tx("3a_backbutt")));
  Frames(2);

  // Shifted right and scaled down, the "Interface" button moves left to stay inside the screen.
  g_screenCx = 0.5f, g_screenXMul = 0.6f;
  Frame();
  const Button* b = FindText(Tx("3g_interfac"));
  ASSERT_NE(b, nullptr);
  EXPECT_LE(b->x1, (1.0f - g_screenCx) / g_screenXMul);
  g_screenCx = 0.0f, g_screenXMul = 1.0f;
}

TEST_F(OptionsTabRulesTest, FrameRateStepsAndTheirArrows) {
  struct Case {
    int ms, direction, expected;
  } cases[] = {
      {20, 1, 19}, {20, 0, 22}, {11, 1, 10}, {10, 1, 10}, {19, 0, 20},
      {45, 1, 83},  // not a step: the table from its first entry
      {45, 0, 100}, {100, 0, 100}, {22, 1, 20}, {55, 1, 50},
  };
  for (const Case& c : cases) {
    g_minFrameTime = c.ms;
    StepFrameRateLimit(nullptr, 0, c.direction);
    EXPECT_EQ(g_minFrameTime, c.expected) << c.ms << " ms, direction " << c.direction;
  }
  // The arrows do nothing while the limit is off.
  g_gameLimitFps = 0;
  g_minFrameTime = 20;
  OpenOptions(kOptionsMisc);
  const int row = Find("Maximum frame rate", 14);
  ASSERT_GE(row, 0);
  ClickButton(row + 3);
  EXPECT_EQ(g_minFrameTime, 20);
  g_gameLimitFps = 1;
  Frame();
  ClickButton(Find("Maximum frame rate", 14) + 3);
  EXPECT_EQ(g_minFrameTime, 19);
}

TEST_F(OptionsTabRulesTest, HighResolutionSkinsAskFirstAndACancelPutsBothBack) {
  g_autoGetSkins = 1;
  g_helmetSkins = 1;
  OpenOptions(kOptionsMisc);
  const int row = Find("Car skins download", 14);
  ASSERT_GE(row, 0);
  ClickButton(row + 3);  // "1024"
  Frame();
  EXPECT_TRUE(Shows(Tx("3a_cancelbt"))) << "the explanation";
  ASSERT_TRUE(ClickText(Tx("3a_cancelbt")));
  Frames(2);
  EXPECT_EQ(g_autoGetSkins, 1);
  EXPECT_EQ(g_helmetSkins, 1);
  ClickButton(Find("Car skins download", 14) + 3);
  Frame();
  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  Frames(2);
  EXPECT_EQ(g_autoGetSkins, 2) << "accepted";
}

TEST_F(OptionsTabRulesTest, AnotherDepthBufferSaysItNeedsARestart) {
  for (int& k : g_depthKindAvailable) k = 1;
  g_depthChoice = 2;
  g_cardConfig.zbdSelect = 2;
  OpenOptions(kOptionsGraphics);
  ASSERT_TRUE(ClickText("24"));
  Frame();
  EXPECT_FALSE(Shows(Tx("3e_rskvzzbd"))) << "the choice in use";
  ASSERT_TRUE(ClickText("16"));
  Frame();
  EXPECT_TRUE(Shows(Tx("3e_rskvzzbd")));
  EXPECT_EQ(g_cardConfig.zbdSelect, 1);
  EXPECT_EQ(g_depthChoice, 2) << "the device keeps its own until the next start";
  ASSERT_TRUE(ClickText(Tx("3a_capitlok")));
  Frames(2);
  CloseOptions();
  g_cardConfig.zbdSelect = -1;
  ReadCardConfig();
  EXPECT_EQ(g_cardConfig.zbdSelect, 1);
}

TEST_F(OptionsTabRulesTest, AiDriversAreWrittenWhenTheGameTabCloses) {
  ReadAiNamesFrom(kAiNamesFile);
  const int woman = g_aiNames[0].woman;
  OpenOptions(kOptionsGame);
  ASSERT_TRUE(ClickText(Tx(woman ? "3a_smallwmn" : "3a_smallman")));
  Frame();
  EXPECT_EQ(g_aiNames[0].woman, woman ^ 1);
  const int plate = Find(std::string(g_aiNames[0].plate, strnlen(g_aiNames[0].plate, 8)).c_str(), 0);
  ASSERT_GE(plate, 0);
  Enter(plate, "KVZ 1");
  EXPECT_EQ(std::string(g_aiNames[0].plate, 5), "KVZ 1");
  ReadAiNamesFrom(kAiNamesFile);
  EXPECT_EQ(g_aiNames[0].woman, woman) << "not yet written";
  g_aiNames[0].woman = uint8_t(woman ^ 1);
  std::memcpy(g_aiNames[0].plate, "KVZ 1\0\0\0", 8);
  CloseOptions();
  g_aiNames[0].woman = uint8_t(woman);
  ReadAiNamesFrom(kAiNamesFile);
  EXPECT_EQ(g_aiNames[0].woman, woman ^ 1);
  EXPECT_EQ(std::string(g_aiNames[0].plate, 5), "KVZ 1");
}

}  // namespace
}  // namespace kvz
