// The in-race display's texts and tables drawn offscreen: the central texts by priority, the lap timing
// block with its split colours, the results table of a full grid and the small map of the generated
// track with a marker per car. Each frame is kept under the build folder as a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "display/central_texts.h"
#include "display/hud.h"
#include "display/hud_state.h"
#include "display/lap_timing.h"
#include "display/results_table.h"
#include "display/track_map.h"
#include "platform/gl_device.h"
#include "race/car_rules.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/display_mode.h"
#include "tests/display/display_fixture.h"
#include "tests/race/session_fixture.h"
#include "tests/render/gfx_test_util.h"
#include "tests/ui/ui_fixture.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/font.h"
#include "ui/interface_colours.h"
#include "ui/message.h"
#include "ui/text.h"
#include "vehicle/car.h"
#include "world/path.h"
#include "world/world.h"

namespace kvz {
namespace {

using test::Close;
using test::Channels;
using test::Split;
using test::kH;
using test::kW;
using test::Px;
using test::Py;
using test::Shot;

// The display's texts over the fixture's device, with the split times shown centrally.
class RaceDisplayTest : public test::DisplayTest {
 protected:
  void SetUp() override {
    test::DisplayTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    g_uiColours = InterfaceColours{};
    g_splitText = ColourBytes{255, 220, 40, 0};
    g_paused = 0;
    g_pendingOutcome = g_outcomeDelay = 0;
    g_screenFlags = 0x8000;  // split times shown centrally
    g_racePhase = kPhaseRace;
  }
  void TearDown() override {
    g_paused = 0;
    g_pendingOutcome = g_outcomeDelay = 0;
    test::DisplayTest::TearDown();
  }
};

// The big central text: its ink spans the measured width, centred, in its band.
void ExpectBigText(const Shot& f, const char* text, uint32_t colour, int codePage) {
  SCOPED_TRACE(text);
  int left, right;
  ASSERT_TRUE(f.Extent(-0.62f, -0.48f, colour, &left, &right));
  const float width = GetTextWidth(text, 0.06f, codePage) * 0.5f * kW;
  EXPECT_NEAR(right - left + 1, width, 0.12f * width + 3.0f);
  EXPECT_NEAR((left + right) * 0.5f, kW * 0.5f, 4.0f);
}

TEST_F(RaceDisplayTest, CentralTextsFollowTheirPriority) {
  MakeRace(1, 10);
  const uint32_t central = PackColour(255, 220, 40) & 0xFFFFFF;
  // The restart countdown of a vote during a race: 250 hundredths left reads 3, 100 reads 2.
  g_pendingOutcome = 2;
  g_outcomeDelay = 250;
  Shot f = Draw([] { DrawCentralMessages(nullptr); }, "hud_countdown.ppm");
  ExpectBigText(f, "Race RESTARTS : 3", central, g_translationCodePage);
  g_pendingOutcome = 3;
  g_outcomeDelay = 100;
  f = Draw([] { DrawCentralMessages(nullptr); }, "hud_countdown_qualifying.ppm");
  ExpectBigText(f, "Qualifying STARTS : 2", central, g_translationCodePage);
  g_pendingOutcome = g_outcomeDelay = 0;

  // "paused" blinks, and in its dark half the title under it does not show through.
  SetHudTitle("TITLE UNDER PAUSE");
  g_paused = 1;
  g_timeNow = 0x400;
  f = Draw([] { DrawCentralMessages(nullptr); }, "hud_paused.ppm");
  ExpectBigText(f, "paused", central, g_translationCodePage);
  g_timeNow = 0x800;
  f = Draw([] { DrawCentralMessages(nullptr); }, "hud_paused_dark.ppm");
  EXPECT_EQ(f.Count(-1.0f, -0.7f, 1.0f, -0.3f, central), 0);
  g_paused = 0;
  g_hudTitle[0] = 0;
}

TEST_F(RaceDisplayTest, APenaltyShowsItsKindBigAndItsReasonSmall) {
  MakeRace(1, 10);
  GameSession* s = Start();
  Car* car = s->viewedCar;
  ASSERT_NE(car, nullptr);
  g_trackWorld->worldClock = 10000;  // past the track introduction
  car->penalty = kStopGoIssued;
  car->penaltyReason = kReasonPitSpeeding;
  const uint32_t central = PackColour(255, 220, 40) & 0xFFFFFF;
  Shot f = Draw([car] { DrawCentralMessages(car); }, "hud_penalty.ppm");
  ExpectBigText(f, "STOP-GO PENALTY", central, g_translationCodePage);
  // The reason in small letters below: y -0.43 .. -0.37.
  int left, right;
  ASSERT_TRUE(f.Extent(-0.44f, -0.36f, central, &left, &right));
  const float width = GetTextWidth("SPEEDING IN THE PIT LANE", 0.03f, g_translationCodePage) * 0.5f * kW;
  EXPECT_NEAR(right - left + 1, width, 0.12f * width + 3.0f);

  // A split time, once the penalty is cleared, shows big with its label; never with "[none]".
  car->penalty = 0;
  car->penaltyReason = 0;
  car->lastLapTime = 3456;
  car->timing.lapDone = 0;
  car->timing.display = 6000;
  f = Draw([car] { DrawCentralMessages(car); }, "hud_split.ppm");
  ExpectBigText(f, FormatRaceTime("split time", true, 3456, 0).c_str(), central, g_translationCodePage);
  g_screenFlags = 0;
  f = Draw([car] { DrawCentralMessages(car); }, "hud_split_off.ppm");
  EXPECT_EQ(f.Count(-1.0f, -0.7f, 1.0f, -0.3f, central), 0);
}

TEST_F(RaceDisplayTest, LapTimingColoursTheLapAgainstTheBest) {
  RaceState* rs = MakeRace(1, 10);
  GameSession* s = Start();
  Car* car = s->viewedCar;
  ASSERT_NE(car, nullptr);
  // Lap 3 of 10 just completed.
  car->timingLaps = 2;
  car->timing.nextCheckpoint = 2;
  car->timing.lapDone = 1;
  car->timing.lapStart = 20000;
  car->raceClock = 20300;
  car->bestLapTime = 6000;
  car->lastLapTime = 6123;
  car->timing.display = 5000;
  rs->raceClock = car->raceClock;
  struct Case {
    int last;
    uint32_t colour;
    const char* name;
  };
  const Case cases[] = {{6123, PackColour(250, 140, 120), "hud_lap_slower.ppm"},
                        {5900, PackColour(160, 255, 160), "hud_lap_best.ppm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car->lastLapTime = c.last;
    if (c.last < car->bestLapTime) car->bestLapTime = c.last;
    float bottom = 0.0f;
    const Shot f = Draw([&] { bottom = DrawLapTiming(car, 1.0f); }, c.name);
    // In a lap race "time", "best" and "lap" at y -0.98, -0.93 and -0.88; the lap line in its colour.
    const uint32_t want = c.colour & 0xFFFFFF;
    EXPECT_GT(f.Count(0.6f, -0.88f, 0.99f, -0.84f, want), 5);
    EXPECT_EQ(f.Count(0.6f, -0.98f, 0.99f, -0.885f, want), 0) << "only the lap line takes the lap's colour";
    EXPECT_FLOAT_EQ(bottom, 0.02f - 1.0f + 0.15f);
    // The counter "3/10" in big white characters left of the column and its labels.
    float m = 0.98f;
    for (int value : {car->raceClock - car->timing.lapStart, car->bestLapTime, car->lastLapTime})
      m = std::min(m, 0.98f - GetTextWidth(FormatRaceTime("", false, value, 2).c_str(), 0.0225f, kSymbolPage));
    float labels = m;
    for (const char* label : {"time", "best", "lap"})
      labels = std::min(labels, m - 0.02f - GetTextWidth(TranslateMessageText(label), 0.0225f, g_translationCodePage));
    m = labels;
    const float counter = GetTextWidth("3/10", 0.0675f, g_translationCodePage);
    int left, right;
    ASSERT_TRUE(f.Extent(-0.97f, -0.87f, 0xFFFFFF, &left, &right, 20));
    EXPECT_NEAR(left, Px(m - 0.02f - counter), 4) << "the counter starts where its measured width puts it";
  }
  EXPECT_TRUE(IsValidBestLap(359999));
  EXPECT_FALSE(IsValidBestLap(360000));
}

TEST_F(RaceDisplayTest, ResultsTableOfThirtyTwoRowsShrinksToFit) {
  RaceState* rs = MakeRace(1, 10);
  rs->resultCount = 32;
  for (int i = 0; i < 32; ++i) {
    ResultRow& row = rs->results[i];
    std::memset(&row, 0, sizeof row);
    std::snprintf(row.name, 24, "Driver %d", i);
    std::memcpy(row.carCode, "VEV", 3);
    row.laps = uint16_t(i < 30 ? 10 : 9);
    row.resultFlags = kResultFinal;
    row.totalTime = uint32_t(60000 + 150 * i);
    row.bestLap = uint32_t(5800 + 7 * ((i * 5) % 32));
    row.pitStops = uint8_t(i % 3);
  }
  rs->results[31].resultFlags |= kResultDqStopGo;
  const float top = -0.85f;
  // Over the 3D view labels get their boxes and texts their light colour.
  PushClearMode(2);
  const Shot f = Draw(
      [&] {
        DrawFlatQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0xFF000000u);
        DrawResultsTable(nullptr, top);
      },
      "hud_results_32.ppm");
  PopClearMode();
  const float u = 24.0f / 32.0f, h = 0.04f * u;
  EXPECT_FLOAT_EQ(ResultsRowScale(32), u);
  // Row 0's total and the fastest lap (row 0: 5800) are in "Title Grey "; so is nothing in row 1's total.
  const ColourBytes& tg = g_uiColours.titleGrey;
  const uint32_t titleGrey = PackColour(tg.r, tg.g, tg.b) & 0xFFFFFF;
  const float row0 = top + 2 * h;
  EXPECT_GT(f.Count(1.0f - 0.2f * u, row0, 1.0f - 0.1f * u, row0 + h, titleGrey, 16), 3);
  EXPECT_GT(f.Count(1.0f - 0.3f * u, row0, 1.0f - 0.2f * u, row0 + h, titleGrey, 16), 3);
  EXPECT_EQ(f.Count(1.0f - 0.2f * u, row0 + h, 1.0f - 0.1f * u, row0 + 2 * h, titleGrey, 16), 0);
  // Every one of the 32 rows has ink in its driver column, and nothing is drawn below the last.
  auto ink = [&](float y0, float y1) {
    int n = 0;
    for (int y = Py(y0) + 1; y < Py(y1) - 1; ++y)
      for (int x = Px(1.0f - 0.55f * u); x < Px(1.0f - 0.35f * u); ++x) {
        const Channels c = Split(f.At(x, y));
        n += c.r + c.g + c.b > 300;
      }
    return n;
  };
  for (int i = 0; i < 32; ++i) EXPECT_GT(ink(row0 + i * h, row0 + (i + 1) * h), 3) << "row " << i;
  EXPECT_EQ(ink(row0 + 32 * h + 0.01f, row0 + 34 * h), 0);
}

TEST_F(RaceDisplayTest, MapShowsTheLineAndAMarkerPerCarAndAClickViewsThatCar) {
  RaceState* rs = MakeRace(3, 5);
  GameSession* s = Start();
  ASSERT_NE(s->viewedCar, nullptr);
  rs->UpdateOrder();
  const TrackPath* path = g_trackWorld->timingPath;
  ASSERT_NE(path, nullptr);
  ASSERT_GT(path->nodeCount, 20);
  Car* viewed = s->viewedCar;
  const uint32_t mapColour = PackColour(255, 0, 255);
  // A big map in the middle of the screen, north up by the world's start orientation.
  const float x = -0.6f, y = -0.8f, size = 0.6f;
  const float* orientation = g_trackWorld->startOrientation;
  const Shot f =
      Draw([&] { DrawTrackMap(*path, orientation, x, y, size, mapColour, 1, viewed, 0, false); }, "hud_map_do1.ppm");
  // The frame the map used, to find its points.
  MapFrame m;
  const float ax = orientation[1], ay = orientation[4], len = std::sqrt(ax * ax + ay * ay);
  m.ax = ax / len, m.ay = ay / len;
  m.cx = x + size, m.cy = y + size * g_viewAspect;
  m.kx = size / float(path->radius), m.ky = -size * g_viewAspect / float(path->radius);
  m.originX = path->centre.x, m.originY = path->centre.y;
  // Pixels along the generated line take the map colour; the map's corners stay dark.
  int onLine = 0, tested = 0;
  for (int i = 0; i < path->nodeCount; i += 7) {
    const PathNode& node = path->nodes[i];
    const float o = (node.driveLeft + node.driveRight) * 0.333f;
    const int32_t px = node.position.x + int32_t(node.dir[1] * o * 65536.0f);
    const int32_t py = node.position.y - int32_t(node.dir[0] * o * 65536.0f);
    float sx, sy;
    MapPoint(m, px, py, &sx, &sy);
    bool hit = false;
    for (int dy = -1; dy <= 1 && !hit; ++dy)
      for (int dx = -1; dx <= 1 && !hit; ++dx) {
        const Channels c = Split(f.At(Px(sx) + dx, Py(sy) + dy));
        hit = c.r > 120 && c.b > 120 && c.g < 60;
      }
    onLine += hit;
    ++tested;
  }
  EXPECT_GE(onLine, tested * 9 / 10) << onLine << " of " << tested;
  EXPECT_EQ(f.Count(x, y, x + 0.05f, y + 0.05f, mapColour & 0xFFFFFF, 60), 0);
  // A marker at every car in its class colour: the viewed car in "Own Car ".
  for (int i = 0; i < rs->entrantCount; ++i) {
    const Car* car = rs->entrants[i].car;
    ASSERT_NE(car, nullptr);
    float sx, sy;
    MapPoint(m, car->position.x, car->position.y, &sx, &sy);
    int inked = 0;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const Channels c = Split(f.At(Px(sx) + dx, Py(sy) + dy));
        inked += !(c.r > 120 && c.b > 120 && c.g < 60) && c.r + c.g + c.b > 100;
      }
    EXPECT_GT(inked, 3) << "marker of car " << i;
  }
  // A click on the third car's marker makes it the viewed car.
  Car* other = rs->entrants[2].car;
  float sx, sy;
  MapPoint(m, other->position.x, other->position.y, &sx, &sy);
  g_mouseX = sx + 0.002f, g_mouseY = sy;
  Draw([&] { DrawTrackMap(*path, orientation, x, y, size, mapColour, 1, viewed, 0, true); }, "hud_map_click.ppm");
  EXPECT_EQ(s->viewedCar, other);
}

TEST_F(RaceDisplayTest, AfterTheFinishTheDisplayShowsTheResultsUnderTheTimingBlock) {
  RaceState* rs = MakeRace(2, 10);
  GameSession* s = Start();
  Car* car = s->viewedCar;
  ASSERT_NE(car, nullptr);
  rs->UpdateOrder();
  rs->resultCount = 2;
  for (int i = 0; i < 2; ++i) {
    ResultRow& row = rs->results[i];
    std::memset(&row, 0, sizeof row);
    std::memcpy(row.name, rs->entrants[i].driver.name, 24);
    std::memcpy(row.carCode, "VEV", 3);
    row.laps = 10;
    row.resultFlags = kResultFinal;
    row.totalTime = uint32_t(60000 + 250 * i);
    row.bestLap = uint32_t(5900 - 50 * i);
  }
  car->finished = 1;
  std::snprintf(car->statusText, sizeof car->statusText, "FINISHED");
  g_trackWorld->worldClock = 10000;
  g_showMap = 2;  // the right-side map gives way to the table
  g_screenFlags = 0x1000;
  g_resultsViewMode = 1;
  PushClearMode(2);
  const Shot f = Draw(
      [&] {
        DrawFlatQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0xFF000000u);
        DrawHud(car, car, 3, &owner_, 0);
      },
      "hud_results_after_finish.ppm");
  PopClearMode();
  // The table's header row lies under the timing block's lower edge (-0.83): y -0.79 .. -0.75.
  const float r = 0.02f - 1.0f + 0.15f;
  const ColourBytes& tg = g_uiColours.titleGrey;
  const uint32_t titleGrey = PackColour(tg.r, tg.g, tg.b) & 0xFFFFFF;
  // The viewed driver's row (the winner) and the fastest lap (row 1) in "Title Grey ".
  EXPECT_GT(f.Count(0.45f, r + 0.08f, 0.65f, r + 0.12f, titleGrey, 16), 3);
  EXPECT_GT(f.Count(0.7f, r + 0.12f, 0.8f, r + 0.16f, titleGrey, 16), 3);
  EXPECT_EQ(f.Count(0.7f, r + 0.08f, 0.8f, r + 0.12f, titleGrey, 16), 0);
  // The finish text stands where the position goes, in the yellow-flag colour.
  EXPECT_GT(f.Count(0.0f, -0.98f, 0.9f, -0.86f, g_yellowFlagColour & 0xFFFFFF, 12), 10);
  // No map on the right while the table is wanted.
  EXPECT_EQ(f.Count(0.56f, r + 0.3f, 1.0f, 1.0f, PackColour(208, 208, 208) & 0xFFFFFF, 4), 0);
  g_showMap = 0;
}

TEST_F(RaceDisplayTest, ThePitInstructionsPanelStandsAtTheLowerRightWithItsSelectedRowLit) {
  MakeRace(2, 10);
  GameSession* s = Start();
  Car* car = s->viewedCar;
  ASSERT_NE(car, nullptr);
  g_trackWorld->worldClock = 10000;
  g_showMap = 0;
  HandleKeyDown(0x7B);  // F12
  HandleKeyUp(0x7B);
  ASSERT_EQ(g_customPanelMode, 4);
  g_panelRow = 0;
  PushClearMode(2);
  const ColourBytes& lit = MessageColours[kColYellow];
  const uint32_t yellow = PackColour(lit.r, lit.g, lit.b) & 0xFFFFFF;
  auto hud = [&](const char* name) {
    return Draw(
        [&] {
          DrawFlatQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0xFF000000u);
          DrawHud(car, car, 3, &owner_, 0);
        },
        name);
  };
  const Shot own = hud("hud_pit_instructions.ppm");
  // The selected row (fuel to add) is lit; the panel keeps to its box at the right.
  EXPECT_GT(own.Count(0.36f, 0.0f, 1.0f, 1.0f, yellow, 40), 20);
  EXPECT_EQ(own.Count(-1.0f, 0.3f, 0.3f, 1.0f, yellow, 40), 0);
  // Another computer's car shows only its tyres and view: nothing is selected.
  car->isRemote = 1;
  g_gameSession->ownCar = nullptr;
  const Shot other = hud("hud_pit_instructions_other.ppm");
  EXPECT_EQ(other.Count(0.36f, 0.0f, 1.0f, 1.0f, yellow, 40), 0);
  g_gameSession->ownCar = car;
  car->isRemote = 0;
  PopClearMode();
  g_customPanelMode = 0;
}

TEST_F(RaceDisplayTest, ACarListRowClickedViewsThatCar) {
  RaceState* rs = MakeRace(4, 10);
  GameSession* s = Start();
  Car* car = s->viewedCar;
  ASSERT_NE(car, nullptr);
  rs->UpdateOrder();
  ASSERT_EQ(rs->orderLength, 4);
  g_trackWorld->worldClock = 10000;
  g_showMap = 0;
  g_screenFlags = 0x1000;
  g_cursorHidden = 0;
  const Shot f = Draw([&] { DrawHud(car, car, 3, &owner_, 0); }, "hud_car_list.ppm");
  // Rows from the last place up from the bottom edge, 0.04 high, names 0.15 wide at the right.
  int viewedRow = -1, otherRow = -1;
  for (int i = 0; i < 4; ++i) {
    const int e = rs->runningOrder[i];
    if (rs->entrants[e].car == car) viewedRow = i;
    else if (e == 2) otherRow = i;
  }
  ASSERT_GE(viewedRow, 0);
  ASSERT_GE(otherRow, 0);
  auto rowTop = [](int i) { return 1.0f - 0.04f * float(4 - i); };
  EXPECT_GT(f.Count(0.85f, rowTop(viewedRow), 1.0f, rowTop(viewedRow) + 0.04f, 0xFFFFFF, 8), 5) << "viewed in white";
  EXPECT_EQ(f.Count(0.85f, rowTop(otherRow), 1.0f, rowTop(otherRow) + 0.04f, 0xFFFFFF, 8), 0);
  EXPECT_GT(f.Count(0.85f, rowTop(otherRow), 1.0f, rowTop(otherRow) + 0.04f, 0xC8C8C8, 8), 5) << "others light grey";
  EXPECT_FLOAT_EQ(g_replayBarRight, 1.0f - 0.225f);
  // A click on the other row's name.
  g_mouseX = 0.92f, g_mouseY = rowTop(otherRow) + 0.02f;
  g_interfaceUp = 1;  // the session fixture keeps the interface down
  MouseRecord press;
  press.click = 1;
  press.left = 1;
  HandleButtonMouse(&owner_, press);
  MouseRecord release;
  release.release = 1;
  HandleButtonMouse(&owner_, release);
  g_interfaceUp = 0;
  EXPECT_EQ(s->viewedCar, rs->entrants[2].car);
}

TEST(MapColours, CheckpointNodesAndMarkerClasses) {
  const int32_t checkpoints[4] = {10, 40, 70, -1};
  EXPECT_EQ(MapNodeColour(0xFF123456u, checkpoints, 10), 0xFFFFFF80u);
  EXPECT_EQ(MapNodeColour(0xFF123456u, checkpoints, 70), 0xFFE0E0E0u);
  EXPECT_EQ(MapNodeColour(0xFF123456u, checkpoints, 11), 0xFF123456u);
  g_uiColours = InterfaceColours{};
  EXPECT_EQ(MapMarkerColour(kMarkerOwn), PackColour(32, 224, 32));
  EXPECT_EQ(MapMarkerColour(kMarkerLapAhead), PackColour(255, 255, 192));
}

TEST(ReplayTimeline, DragBeyondTheEndTargetsTheLastStepAndTheRightButtonCancels) {
  g_replayBarRight = 1.0f;
  g_replayBar = ReplayBarState{};
  g_replayBar.firstStep = 500;
  g_replayBar.length = 12000;
  g_mouseX = 0.95f;  // right of the timeline's end at 0.8
  UpdateTimelineTarget();
  EXPECT_EQ(g_replayBar.dragTarget, 12500);
  g_mouseX = kTimelineLeft;
  UpdateTimelineTarget();
  EXPECT_EQ(g_replayBar.dragTarget, 500);
  g_mouseX = 0.0f;  // half way
  UpdateTimelineTarget();
  EXPECT_EQ(g_replayBar.dragTarget, 6500);
  g_replayBar.dragging = 1;
  g_mouse.right = 1;
  FinishTimelineDrag();
  EXPECT_EQ(g_replayBar.dragging, 0);
  g_mouse.right = 0;
  // Without a replay to play no drag starts.
  g_interfaceLevel = 1;
  g_mouseX = 0.0f, g_mouseY = 0.97f;
  EXPECT_EQ(StartTimelineDrag(), 0);
}

}  // namespace
}  // namespace kvz
