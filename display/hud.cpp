/*
 * Draws the flat overlay of the race view: timing, start lights, small map, clocks, results or
 * running order, pedals, steering gauge, wheel panels and the top line. DrawHud decides what
 * appears from the view mode, the open options tab and the interface level, and hands measurements
 * on from part to part, so the lap timing must be drawn before whatever stands beneath it. It
 * alters two global settings while it works and puts them back before the engine-sound panel.
 * DrawMinimalHud is the small substitute, with frame rate and central messages only, for when no
 * frame has been begun.
 */
#include "display/hud.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/program.h"
#include "core/textutil.h"
#include "display/central_texts.h"
#include "display/engine_panel.h"
#include "display/hud_clocks.h"
#include "display/hud_state.h"
#include "display/lap_timing.h"
#include "display/results_table.h"
#include "display/track_map.h"
#include "display/tyre_diagrams.h"
#include "platform/gl_device.h"
#include "race/race_services.h"
#include "race/custom_view.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/render_state.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace kvz {

// When set, the overlay's bottom edge moves from 1.0 to 0.75, and the left map and the start
// lights begin lower down.
int g_wideScreenEffect = 0;
int g_openOptionsTab = 0;
// 0 never shows the results table in place of the car list, 1 decides by the state of the race, 2
// shows it whenever there are results.
int g_resultsViewMode = 1;
bool OptionsTabOpen() { return g_openOptionsTab != 0; }

namespace {

constexpr int kHudPage = 10;  // the display font: digits and clock glyphs raised by 112
// These masks belong to two different words: the unsigned ones are tested against g_editorOptions,
// the int ones against g_screenFlags. That is why 0x80 can appear twice with different meanings.
constexpr uint32_t kHudTwelveHourClock = 0x80;
constexpr uint32_t kShowTimeNotFps = 0x100;
constexpr uint32_t kHudFlagsInReducedMode = 0x8000;
constexpr int kShowPositionList = 0x1000;
constexpr int kRotateSmallMap = 0x40000;
constexpr int kShowPedals = 0x80;
constexpr int kSteeringGauge = 0x20000;

// The results table replaces the car list while the results matter: always in mode "yes", and in
// "auto" when the viewed car is not the own one, has finished, crossed the line in the last 6 s or
// stands in the pits.
bool WantsResultsView(RaceState& rs, const Car* viewed, const Car* own) {
  // These refusals come before the mode test, so even mode 2 shows no table without results or
  // while a developer panel is up.
  if (rs.resultCount == 0 || g_resultsViewMode == 0 || g_hudPanel != 0) return false;
  if (g_resultsViewMode == 2 || !viewed || viewed != own || viewed->finished) return true;
  const RaceEntry* e = rs.FindByCar(viewed);
  if (!e) return true;
  // Result rows are matched by driver name, ignoring case and over at most 24 characters. Only a
  // row already marked final counts as a reason to show the table.
  for (int i = 0; i < rs.resultCount && i < kMaxResultRows; ++i)
    if ((rs.results[i].resultFlags & kResultFinal) && strncasecmp(rs.results[i].name, e->driver.name, 24) == 0)
      return true;
  if (viewed->raceClock - e->progress.lastCrossing < 600) return true;
  // The clock counts hundredths, so the car must have stood for a full 6 seconds in the pit lane;
  // a shorter halt keeps the car list.
  return e->rules.pitLaneState != 0 && viewed->drive.stopped && viewed->raceClock - e->rules.stopTime > 599;
}

// The small map on the side the options ask for, unless the start lights or the results hold that side.
void DrawSmallMap(const Car* viewed, int drawMode, bool resultsWanted, int lightsSide, float timingBottom) {
  // Side 1 is left and 2 is right, the same coding as lightsSide, where 0 means no lights. The
  // results table is in the way only on the right. The caller must pass a car, as viewed is used
  // below without a test.
  const int side = g_showMap;
  if (side == 0 || g_hudPanel != 0 || side == lightsSide || (side == 2 && resultsWanted)) return;
  const World* w = g_trackWorld;
  const TrackPath* path = w ? w->timingPath : nullptr;
  if (!path) return;
  // With the car's own rotation the map turns as the car does; with the world's start orientation
  // it stays fixed.
  const float* orientation = (g_screenFlags & kRotateSmallMap) ? viewed->rotation.m : w->startOrientation;
  // Dark on the bright sky of open cockpits and the chase view, light over a cabin's darkness.
  const bool open = viewed->openRoof != 0;
  const bool dark = g_viewMode == 0 || (g_viewMode == 3 && open) ||
                    (g_viewMode == 4 && (open || (drawMode != 3 && drawMode != 4)));
  const ColourBytes& c = dark ? g_uiColours.smallMapDark : g_uiColours.smallMapLight;
  const float x = side == 1 ? -1.0f : 0.56f;
  const float y = side == 1 ? (g_wideScreenEffect ? -0.75f : -1.0f) : timingBottom;
  DrawTrackMap(*path, orientation, x, y, 0.22f, PackColour(c.r, c.g, c.b), 4, viewed, g_highlightedResultRow,
               g_mouseClickRequest != 0);
}

void TopLineText(const char* text, float x, bool rightAligned, uint32_t colour, int codePage) {
  // For right-aligned text x is the right edge, so the width must be measured with the same
  // character width and code page as the drawing uses.
  if (rightAligned) x -= GetTextWidth(text, 0.03f, codePage);
  DrawTextShadowed(text, x, -0.99f, 0.03f, 0.06f, colour, codePage);
}

// The three columns of lamps, left or right of the screen.
void DrawStartLightColumns(const StartLamps& lamps, bool right, float y0, float aspect) {
  static const float kLeft[3] = {-0.9f, -0.85f, -0.8f};
  static const float kRight[3] = {0.76f, 0.81f, 0.86f};
  // Leaves equal margins above and below the lamps: with three lamps and an aspect of 1 the box is
  // 0.15 high and the centres lie at 0.03, 0.075 and 0.12. DrawHud repeats this formula to place
  // the box in lessons, so the two must change together.
  const float h = (0.045f * float(lamps.count) + 0.015f) * aspect;
  const float half = 0.01575f;
  for (int c = 0; c < 3; ++c) {
    const float x0 = right ? kRight[c] : kLeft[c];
    const float x1 = x0 + 0.04f;
    DrawRoundedBox(&MessageColours[kColBlack], 0, x0, y0, x1, y0 + h, 1, 0);
    const float cx = (x0 + x1) * 0.5f;
    for (int k = 0; k < lamps.count; ++k) {
      const float cy = y0 + 0.03f * aspect + 0.045f * aspect * float(k);
      uint32_t colour;
      if (lamps.green[k])
        colour = lamps.lit[k] ? PackColour(20, 255, 20) : PackColour(20, 60, 20);
      else
        colour = lamps.lit[k] ? PackColour(255, 20, 20) : PackColour(60, 20, 20);
      DrawFlatQuad(cx - half * g_aspectCorrection, cy - half, cx + half * g_aspectCorrection, cy + half, colour);
    }
  }
}

// The virtual cluster shows in the outside views when asked, always in the first in-car view, and in the
// cockpit and custom views by their clocks setting.
bool ClocksShown(int drawMode) {
  (void)drawMode;
  // Outside views are settled first, so the view modes below are looked at only for the in-car
  // views.
  if (IsExternalView()) return g_clocksExternal != 0;
  if (g_viewMode == 0) return true;
  if (g_viewMode == 3) return (g_clocksInternal & 2) != 0;
  if (g_viewMode == 4) return (g_customView.clocksMode & 2) != 0;
  return false;
}

// The four wheels' diagrams of the F9 (temperatures) or F10 (damage) panel.
void DrawWheelPanels(Car& car, int panel, bool clocks, bool pedals, float bottom) {
  for (int i = 0; i < 4; ++i) {
    if (panel == 1)
      DrawTyreTemperatureDiagram(bottom, car, i, clocks, pedals);
    else
      DrawWheelDamageDiagram(bottom, car, i, clocks, pedals);
  }
}

}  // namespace

// Gives the lamps of one column from top to bottom. Groups 0 to 2 are red and group 3 is green; a
// group for which the track has no lamp objects is left out, and the rest close up.
StartLamps GetStartLamps(const World* world) {
  StartLamps s;
  bool inUse[4] = {true, true, true, true};
  int used = 0;
  if (world) {
    for (int i = 0; i < 4; ++i) {
      inUse[i] = false;
      for (uint8_t* lamp : world->startLights[i].lamps) inUse[i] = inUse[i] || lamp;
      used += inUse[i];
    }
    // A track without any start lamps of its own gets the full set of four, as does a call without
    // a world.
    if (used == 0) inUse[0] = inUse[1] = inUse[2] = inUse[3] = true;
  }
  const int state = world ? world->startLightState : 4;
  for (int i = 0; i < 4; ++i) {
    if (!inUse[i]) continue;
    const int n = s.count++;
    s.green[n] = i == 3;
    // Lighting goes by the group number i, not by the place n. With groups 0, 1 and 3 in use,
    // state 2 lights places 0 and 1, and state 4 lights only place 2, the green one.
    s.lit[n] = state == 4 ? i == 3 : (i < 3 && i < state);
  }
  return s;
}

// The lights stay for two seconds beyond the start delay: a delay of 5 gives 100 * 5 + 200 = 700
// hundredths, so they are gone from 7 seconds on.
bool StartLightsShowing(const RaceState& rs, int racePhase) {
  return rs.raceClock < 100 * int(rs.startDelay) + 200 && rs.raceLengthCode != 0 && racePhase == kPhaseRace;
}

void FormatFrameRate(char* text, int size, float framesPerSecond) {
  std::snprintf(text, size_t(size), "%.1f", double(framesPerSecond));
  // Moves each character to the raised glyphs of the display font, '0' from 48 to 160 and '.' from
  // 46 to 158. The result is readable only when drawn with kHudPage.
  for (char* p = text; *p; ++p) *p = char(uint8_t(*p) + 112);
}

void DrawMinimalHud(const Car* viewed, Screen*) {
  if (g_display.frameBegun || g_showFps == 0 || g_openOptionsTab != 0) return;
  char text[32];
  FormatFrameRate(text, sizeof text, g_framesPerSecond);
  TopLineText(text, -0.88f, true, 0xFFFFFFFFu, kHudPage);
  // The top line ends at -0.93, so this value keeps clear of it; it is set first to be in place
  // when the messages are drawn.
  g_messageTop = -0.92f;
  DrawCentralMessages(viewed);
}

void DrawHud(const Car* viewed, const Car* own, int drawMode, Screen* owner, int replayBar) {
  if (g_interfaceLevel == 2) return;
  // Both settings are changed below for this drawing only. A return added between here and the
  // restoring lines would leave the user's settings altered.
  const int savedShowFps = g_showFps, savedLevel = g_interfaceLevel;
  g_highlightedResultRow = -1;
  if (g_openOptionsTab == 3) g_showFps = 2;
  const bool child = owner && owner->child;
  // The developer panels belong to the menu screens; while one is up the display keeps to the least.
  if (viewed && !child && g_hudPanel != 0) g_interfaceLevel = 0;

  RaceState* rs = g_raceState;
  if (rs && viewed) {
    if (rs->orderLength > 1) {
      for (int i = 0; i < rs->orderLength; ++i) {
        // The running order holds indices into the entrants, not cars. An index at or beyond
        // entrantCount is passed over.
        const int e = rs->runningOrder[i];
        if (e < rs->entrantCount && rs->entrants[e].car == viewed) g_highlightedResultRow = i;
      }
    } else if (g_racePhase == kPhaseQualifying && rs->resultCount > 0) {
      if (RaceEntry* entry = rs->FindByCar(viewed)) {
        for (int i = 0; i < rs->resultCount && i < kMaxResultRows; ++i) {
          if (strncasecmp(rs->results[i].name, entry->driver.name, 24) == 0) g_highlightedResultRow = i;
        }
      }
    }
  }

  const float bottom = g_wideScreenEffect ? 0.75f : 1.0f;
  g_replayBarRight = 1.0f;
  DrawCentralMessages(viewed);
  const float timingBottom = DrawLapTiming(viewed, bottom);
  // The parts from here on ignore depth, so the scene can't hide them. The usual comparison is
  // queued again before the top line.
  QueueRenderState(gl::kRsZFunc, gl::kCmpAlways);

  const bool lightsShowing = rs && StartLightsShowing(*rs, g_racePhase) &&
                             (g_interfaceLevel != 0 || g_lessonState > 1) &&
                             (g_startLights != 0 || (g_trackWorld && g_trackWorld->routeStart.set));
  // The lights go right only outside lessons and while there are no results, which would need that
  // side.
  const bool lightsRight = g_startLights == 2 && g_lessonState == 0 && rs && rs->resultCount == 0;
  if (lightsShowing) {
    const StartLamps lamps = GetStartLamps(g_trackWorld);
    const bool right = lightsRight;
    const float a = g_viewAspect * 0.75f;
    float y0 = g_wideScreenEffect ? -0.7f : -0.9f;
    // Puts the lower edge of the box at 0.75 in a lesson, whatever the number of lamps.
    if (g_lessonState > 1) y0 = 0.75f - (0.045f * float(lamps.count) + 0.015f) * a;
    // On the right the lap timing is above the lights, so they are pushed down below it if they
    // would overlap.
    if (right && y0 < timingBottom + 0.03f * a) y0 = timingBottom + 0.03f * a;
    DrawStartLightColumns(lamps, right, y0, a);
  }

  const bool resultsWanted = rs && WantsResultsView(*rs, viewed, own);
  // Stays 0 when no clocks are drawn; the order list, the wheel panels and the steering gauge
  // below depend on it.
  int clocks = 0;
  if (viewed && g_interfaceLevel != 0 && (g_openOptionsTab == 0 || g_openOptionsTab == 4 || g_openOptionsTab == 5)) {
    DrawSmallMap(viewed, drawMode, resultsWanted, lightsShowing ? (lightsRight ? 2 : 1) : 0, timingBottom);
    if (ClocksShown(drawMode)) clocks = DrawHudClocks(*viewed, bottom);
  }
  const bool external = IsExternalView();
  const bool pedals = viewed && (g_openOptionsTab == 7 || (g_interfaceLevel != 0 && (g_screenFlags & kShowPedals) &&
                                                          !external));
  if (g_showNames != 1 && g_interfaceLevel != 0 && (g_openOptionsTab == 0 || g_openOptionsTab == 5)) {
    if (resultsWanted) {
      DrawResultsTable(viewed, timingBottom);
    } else if (viewed && (g_screenFlags & kShowPositionList) && rs && rs->orderLength > 1) {
      // Without clocks and gauge together, the list gives up the strip from 0.92 to 1.0 when the
      // pedals bar stands there.
      if (clocks && (g_screenFlags & kSteeringGauge))
        DrawOrderList(owner, viewed, clocks, 1.0f);
      else
        DrawOrderList(owner, viewed, 0, pedals ? 0.92f : 1.0f);
    }
  }
  bool barDrawn = false;
  if (viewed) {
    if (pedals) {
      const uint16_t* c = viewed->controls;
      // The controls are 16-bit values, so 65535 becomes 1.0, a fully pressed pedal.
      DrawPedalsBar(float(c[kCtlHandbrake]) / 65535.0f, float(c[kCtlClutch]) / 65535.0f,
                    float(c[kCtlBrake]) / 65535.0f, float(c[kCtlThrottle]) / 65535.0f, 1.0f, bottom);
      g_replayBarRight = std::min(g_replayBarRight, 0.92f);
    }
    if (g_openOptionsTab == 7 || (clocks && (g_screenFlags & kSteeringGauge) && g_showNames != 1 &&
                                  (g_viewMode == 0 || g_viewMode == 4))) {
      // The setup's lock is in degrees and the gauge takes radians: 30 becomes about 0.524. A car
      // without an active setup passes 0.
      g_steerGaugeAngle = viewed->activeSetup ? float(viewed->activeSetup->maxLock) * 3.14159265f / 180.0f : 0.0f;
      g_steerGaugeValues[0] = viewed->drive.inputAngle;
      g_steerGaugeValues[1] = viewed->drive.steerAngle;
      DrawSteeringGauge(g_steerGaugeValues[0], g_steerGaugeValues[1], g_steerGaugeAngle, bottom);
    }
    const int panel = g_customPanelMode;
    if (panel != 0 && g_interfaceLevel != 0 && g_hudPanel == 0 && viewed->WheelCount() == 4 && !child) {
      // In a replay the bar takes the place of the chosen panel. barDrawn then stops the call
      // further down from adding a second one in the same frame.
      if (replayBar) {
        DrawReplayBar(owner, ReplayBarAction);
        barDrawn = true;
      } else if (g_showNames != 1) {
        if ((panel == 1 || panel == 2) && viewed->drive.pitPhase == 0) DrawWheelPanels(*const_cast<Car*>(viewed), panel, clocks != 0, pedals, bottom);
        else if (panel == 3 && g_gameMode != kModeSprPlayback) DrawLiveSettings(*viewed);
        else if (panel == 4 && g_gameMode != kModeSprPlayback) DrawPitInstructions(*viewed);
      }
    }
  }
  if (viewed && replayBar && !barDrawn) DrawReplayBar(owner, ReplayBarAction);
  QueueRenderState(gl::kRsZFunc, gl::kCmpLessEqual);

  if ((g_interfaceLevel != 0 || (g_editorOptions & kHudFlagsInReducedMode)) &&
      (g_messageTop == -1.0f || g_showFps == 2)) {
    // Reached only if the top line is free, or if the text goes to the right-hand end (g_showFps
    // 2), away from the central messages.
    g_hudTopLineAvailable = 1;
    if (g_showFps != 0 || g_hudMessageTimeLeft != 0) {
      float x = -0.98f;
      bool rightAligned = false;
      int codePage = kHudPage;
      char text[kHudMessageSize + 16];
      if (g_hudMessageTimeLeft != 0) {
        // A waiting message goes before clock and frame rate. This call also moves its time on by
        // the frame and may replace the code page, so it must run just once per frame.
        const char* m = StepHudMessage(g_scaledFrameTime, &codePage);
        std::snprintf(text, sizeof text, "%s", m ? m : "");
      } else if (bool(g_editorOptions & kShowTimeNotFps) != bool(g_control && g_shift)) {
        // Holding Ctrl and Shift swaps the choice made in the options: time instead of frame rate,
        // or the reverse. Only the local time is shown, though both are formatted.
        char local[8], universal[8];
        FormatClocks(local, universal, g_localHour, g_localMinute, g_utcHour, g_utcMinute,
                     (g_editorOptions & kHudTwelveHourClock) != 0);
        std::snprintf(text, sizeof text, "%s", local);
        if (g_showFps == 1) x = -0.88f, rightAligned = true;
      } else {
        FormatFrameRate(text, sizeof text, g_framesPerSecond);
        if (g_showFps == 1) x = -0.88f, rightAligned = true;
      }
      if (g_showFps == 2) x = 0.98f, rightAligned = true;
      const int c = g_wideScreenEffect ? 160 : 255;
      TopLineText(text, x, rightAligned, PackColour(c, c, c), codePage);
      // Room is kept for the text only when it stands on the left; at the right-hand end it leaves
      // g_messageTop alone.
      if (g_showFps == 1 || (g_showFps == 0 && g_hudMessageTimeLeft != 0)) g_messageTop = -0.92f;
    }
  }
  g_showFps = savedShowFps;
  g_interfaceLevel = savedLevel;
  // Comes after the restore, so the panel is drawn under the user's own settings. It takes
  // GetViewedCar because it edits the car, which viewed forbids as const, and because the panel's
  // buttons look up the same car.
  if (g_hudPanel == 2 && viewed && !child && g_dedicatedMode == kDedicatedNo) DrawEngineSoundPanel(owner, GetViewedCar());
}

}  // namespace kvz
