// The in-race display's own state: the timed top message with its one-deep queue, the reset at a new
// race, the frame-rate text, and which virtual start lamps show and light.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/frame.h"
#include "core/services.h"
#include "display/hud.h"
#include "display/hud_state.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "ui/message.h"
#include "tests/render/gfx_test_util.h"
#include "ui/button.h"
#include "world/world.h"

namespace kvz {
namespace {

class HudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMessageLines();
    ClearMessages();
    g_hudMessage[0] = g_hudQueuedMessage[0] = 0;
    g_hudMessageTimeLeft = 0;
    g_hudTopLineAvailable = 1;
  }
  // What the display shows after a frame of ms, or "" for nothing.
  static std::string Frame(int ms) {
    const char* t = StepHudMessage(ms, nullptr);
    return t ? t : "";
  }
};

TEST_F(HudTest, MessageCountsDownAndTheQueuedOneFollowsForItsOwnFourSeconds) {
  ShowHudMessage("first", 255, 255, 255);
  ShowHudMessage("second", 255, 255, 255);
  EXPECT_EQ(g_hudMessageTimeLeft, 4000) << "the second replaces the first at once";
  EXPECT_EQ(Frame(1000), "second");
  // A large notice while a message shows waits behind it instead of cutting it short.
  ShowLargeHudMessage("Not recording", 8000);
  EXPECT_EQ(Frame(2999), "second");
  EXPECT_EQ(Frame(1), "Not recording");
  EXPECT_EQ(g_hudMessageTimeLeft, 4000) << "4000 ms, not the 8000 asked for";
  EXPECT_EQ(Frame(3999), "Not recording");
  EXPECT_EQ(Frame(5), "Not recording") << "the expiring text still shows in its last frame";
  EXPECT_EQ(g_hudMessageTimeLeft, 0);
  EXPECT_EQ(Frame(16), "");
  // Nothing showing: the large notice goes up at once for its own time.
  ShowLargeHudMessage("Not recording", 8000);
  EXPECT_EQ(g_hudMessageTimeLeft, 8000);
  ShowHudNotice("shot.bmp", 200, 200, 200);
  EXPECT_EQ(g_hudMessageTimeLeft, 1000);
}

TEST_F(HudTest, LongTextsAreCutAndANewRaceKeepsTheMessage) {
  const std::string longText(120, 'x');
  ShowHudMessage(longText.c_str(), 255, 255, 255);
  EXPECT_EQ(std::strlen(g_hudMessage), 79u);
  SetHudTitle(longText.c_str());
  EXPECT_EQ(std::strlen(g_hudTitle), 63u);
  g_hudPanel = 2;
  g_yellowFlagHold = 100;
  g_steerGaugeAngle = 0.1f;
  g_interfaceLevel = 0;
  ResetHud();
  EXPECT_EQ(g_hudMessageTimeLeft, 4000);
  EXPECT_EQ(std::strlen(g_hudMessage), 79u);
  EXPECT_EQ(g_hudTitle[0], 0);
  EXPECT_EQ(g_hudPanel, 0);
  EXPECT_EQ(g_yellowFlagHold, 0);
  EXPECT_FLOAT_EQ(g_steerGaugeAngle, 3.14159265f * 0.25f);
  EXPECT_EQ(g_interfaceLevel, 0) << "the interface level is the player's";
  EXPECT_EQ(g_yellowFlagColour, PackColour(255, 255, 120));
  g_interfaceLevel = 1;
}

TEST_F(HudTest, WithoutTheTopLineANoticeGoesToTheMessageLinesInItsColour) {
  InitNamedColours();
  g_hudTopLineAvailable = 0;
  const int before = g_messageCount;
  ShowHudMessage("Reinitialised Sound", 255, 160, 60);
  EXPECT_EQ(g_hudMessageTimeLeft, 0);
  ASSERT_EQ(g_messageCount, before + 1);
  const MessageLine& line = g_messageLines[g_messageCount - 1];
  EXPECT_NE(std::strstr(line.text, "Reinitialised Sound"), nullptr);
  EXPECT_EQ(line.colour, &MessageColours[kColOrange]);
}

TEST_F(HudTest, AtInterfaceLevelTwoTheDisplayDrawsNothingAndTheMessageWaits) {
  ShowHudMessage("frozen", 255, 255, 255);
  g_hudTopLineAvailable = 0;
  g_interfaceLevel = 2;
  g_scaledFrameTime = 500;
  DrawHud(nullptr, nullptr, 0, nullptr, 0);
  EXPECT_EQ(g_hudMessageTimeLeft, 4000);
  EXPECT_EQ(g_hudTopLineAvailable, 0);
  g_interfaceLevel = 1;
}

TEST(FrameRateText, DigitsAreRaisedIntoTheDisplayFont) {
  char text[16];
  FormatFrameRate(text, sizeof text, 59.96f);
  std::string back;
  for (const char* p = text; *p; ++p) back += char(uint8_t(*p) - 112);
  EXPECT_EQ(back, "60.0");
}

TEST(StartLamps, RedsLightOneByOneThenOnlyTheGreen) {
  World w;
  uint8_t lamp = 0;
  for (int i = 0; i < 4; ++i) w.startLights[i].lamps[0] = &lamp;
  struct Case {
    int state;
    bool lit[4];
  };
  const Case cases[] = {{0, {false, false, false, false}}, {1, {true, false, false, false}},
                        {2, {true, true, false, false}},   {3, {true, true, true, false}},
                        {4, {false, false, false, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    w.startLightState = c.state;
    const StartLamps s = GetStartLamps(&w);
    ASSERT_EQ(s.count, 4);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(s.lit[k], c.lit[k]) << k;
      EXPECT_EQ(s.green[k], k == 3);
    }
  }
  // Only the lamp records in use show; none in use shows all four.
  w.startLights[1].lamps[0] = nullptr;
  w.startLightState = 2;
  StartLamps s = GetStartLamps(&w);
  ASSERT_EQ(s.count, 3);
  EXPECT_TRUE(s.lit[0]);
  EXPECT_FALSE(s.lit[1]) << "the third record, not yet lit";
  for (auto& l : w.startLights) l.lamps[0] = nullptr;
  EXPECT_EQ(GetStartLamps(&w).count, 4);
}

TEST(StartLamps, ShowOnlyInARaceUntilTwoSecondsAfterTheDelay) {
  auto* rs = new RaceState();
  rs->startDelay = 6;
  rs->raceLengthCode = 5;
  rs->raceClock = 799;
  EXPECT_TRUE(StartLightsShowing(*rs, kPhaseRace));
  rs->raceClock = 800;
  EXPECT_FALSE(StartLightsShowing(*rs, kPhaseRace));
  rs->raceClock = 0;
  EXPECT_FALSE(StartLightsShowing(*rs, kPhaseQualifying));
  rs->raceLengthCode = 0;
  EXPECT_FALSE(StartLightsShowing(*rs, kPhaseRace)) << "practice has no start";
  delete rs;
}


class HudDrawTest : public test::GfxTest {};

// Two seconds into a six-second start delay of a race: two reds of the left lamps lit, the third red
// and the green dark.
TEST_F(HudDrawTest, VirtualStartLightsShowTheLitRedsOnTheLeft) {
  auto* rs = new RaceState();
  rs->startDelay = 6;
  rs->raceLengthCode = 5;
  rs->raceClock = 200;
  g_raceState = rs;
  World w;
  w.startLightState = 2;
  World* savedWorld = g_trackWorld;
  g_trackWorld = &w;
  const int savedLights = g_startLights, savedFps = g_showFps;
  g_startLights = 1;
  g_showFps = 0;
  g_racePhase = kPhaseRace;
  g_interfaceLevel = 1;
  g_viewAspect = 320.0f / 240.0f;
  g_aspectCorrection = 1.0f;
  StartFrame();
  Set2DScale(0.0f, 0.0f, 1.0f, 1.0f);
  DrawHud(nullptr, nullptr, 0, nullptr, 0);
  FlushQuadBatch();
  // Lamp k of the first column: centre x -0.88, y -0.9 + 0.03 + 0.045 k (the aspect factor is 1 here).
  auto lamp = [](int k) { return test::Pixel(19, int((1.0f - 0.87f + 0.045f * float(k)) * 120.0f)); };
  EXPECT_TRUE(test::Near(lamp(0), 0xFF1414, 12));
  EXPECT_TRUE(test::Near(lamp(1), 0xFF1414, 12));
  EXPECT_TRUE(test::Near(lamp(2), 0x3C1414, 12));
  EXPECT_TRUE(test::Near(lamp(3), 0x143C14, 12));
  EXPECT_TRUE(test::Near(test::Pixel(300, 19), 0)) << "nothing on the right";
  // An autocross route shows them although the option is off.
  g_startLights = 0;
  for (bool route : {false, true}) {
    w.routeStart.set = route;
    ClearScreen(0xFF000000u, 3);
    StartFrame();
    Set2DScale(0.0f, 0.0f, 1.0f, 1.0f);
    DrawHud(nullptr, nullptr, 0, nullptr, 0);
    FlushQuadBatch();
    EXPECT_EQ(test::Near(lamp(0), 0xFF1414, 12), route);
  }
  g_trackWorld = savedWorld;
  g_raceState = nullptr;
  delete rs;
  g_startLights = savedLights;
  g_showFps = savedFps;
  g_racePhase = kPhaseNone;
}

}  // namespace
}  // namespace kvz
