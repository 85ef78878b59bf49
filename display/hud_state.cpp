/*
 * Holds the display's state between frames and runs its timed top message. Posted text goes to the
 * showing slot or to the single waiting slot, and StepHudMessage, called once a frame, counts the
 * time down and moves the waiting text up. A nonzero g_hudMessageTimeLeft is what marks a message
 * as showing. ResetHud must run before the flag colours are used, since it packs them.
 */
#include "display/hud_state.h"

#include <cstdio>
#include <cstring>

#include "core/fixed.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/services.h"
#include "race/race_services.h"
#include "race/session.h"
#include "render/colour.h"
#include "ui/codepage.h"

namespace kvz {

namespace {
}

char g_hudMessage[kHudMessageSize];
int g_hudMessageCodePage = 0;
int g_hudMessageTimeLeft = 0;
char g_hudQueuedMessage[kHudMessageSize];
int g_hudQueuedCodePage = 0;
char g_hudTitle[kHudTitleSize];
int g_hudPanel = 0;
int g_yellowFlagHold = 0;
int g_blueFlagHold = 0;
int g_replayErrorShown = 0;
int g_lastRaceActionTime = 0;
int g_highlightedResultRow = -1;
float g_steerGaugeAngle = kPi * 0.25f;
float g_steerGaugeValues[2] = {};
uint32_t g_blueFlagColour = 0, g_yellowFlagColour = 0;

namespace {

// Overlong text is cut but still terminated, and null becomes an empty string.
void CopyCut(char* to, int size, const char* text) { std::snprintf(to, size_t(size), "%s", text ? text : ""); }

// The message lines take named colours; every notice's colour is one of them.
int NearestNamedColour(int r, int g, int b) {
  // The search starts at index 1, so colour 0 is never chosen, and a tie keeps the lower index.
  int best = kColInfo, bestDistance = 1 << 30;
  for (int i = 1; i < kNamedColourCount; ++i) {
    const ColourBytes& c = MessageColours[i];
    const int dr = c.r - r, dg = c.g - g, db = c.b - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// The top line drops the colour; the message list drops the time and takes the nearest named
// colour.
void ShowTimed(const char* text, int r, int g, int b, int ms) {
  if (g_hudTopLineAvailable)
    PostHudMessage(text, ms);
  else
    AddMessage(text, NearestNamedColour(r, g, b));
}

}  // namespace

void ResetHud() {
  g_steerGaugeAngle = kPi * 0.25f;
  g_hudPanel = 0;
  g_highlightedResultRow = -1;
  g_yellowFlagHold = g_blueFlagHold = 0;
  g_replayErrorShown = 0;
  g_pendingRaceAction = 0;
  g_lastRaceActionTime = 0;
  g_steerGaugeValues[0] = g_steerGaugeValues[1] = 0.0f;
  g_hudTitle[0] = 0;
  g_blueFlagColour = PackColour(80, 80, 255);
  g_yellowFlagColour = PackColour(255, 255, 120);
}

void SetHudTitle(const char* text) { CopyCut(g_hudTitle, kHudTitleSize, text); }

void PostHudMessage(const char* text, int ms) {
  CopyCut(g_hudMessage, kHudMessageSize, text);
  // The code page is kept with the text, because the translation may change while the message
  // shows.
  g_hudMessageCodePage = g_translationCodePage;
  g_hudMessageTimeLeft = ms;
}

void PostHudMessageQueued(const char* text, int ms) {
  if (g_hudMessageTimeLeft != 0) {
    // There is one waiting slot, so a later message overwrites it; ms is not kept for it.
    CopyCut(g_hudQueuedMessage, kHudMessageSize, text);
    g_hudQueuedCodePage = g_translationCodePage;
  } else {
    PostHudMessage(text, ms);
  }
}

const char* StepHudMessage(int elapsedMs, int* codePage) {
  if (g_hudMessageTimeLeft == 0) return nullptr;
  g_hudMessageTimeLeft -= elapsedMs;
  if (g_hudMessageTimeLeft <= 0) {
    // With 10 ms left and 16 elapsed, the waiting text is returned in this same frame with a full
    // 4000 ms; the overshoot is not deducted.
    if (g_hudQueuedMessage[0]) {
      std::memcpy(g_hudMessage, g_hudQueuedMessage, sizeof g_hudMessage);
      g_hudMessageCodePage = g_hudQueuedCodePage;
      g_hudMessageTimeLeft = kHudMessageMs;
      g_hudQueuedMessage[0] = 0;
    } else {
      // A negative rest would still count as a showing message, so it is set to exactly zero.
      g_hudMessageTimeLeft = 0;
    }
  }
  if (codePage) *codePage = g_hudMessageCodePage;
  return g_hudMessage;
}

void ShowHudMessage(const char* text, int r, int g, int b) { ShowTimed(text, r, g, b, kHudMessageMs); }
void ShowHudNotice(const char* text, int r, int g, int b) { ShowTimed(text, r, g, b, kHudShortMessageMs); }
// Goes to the top line's queue even when that line is unavailable, unlike the two calls above.
void ShowLargeHudMessage(const char* text, int ms) { PostHudMessageQueued(text, ms); }
void PostHudNotice(const char* text) { PostHudMessage(text, kHudMessageMs); }
int HudPanel() { return g_hudPanel; }
void SetHudPanel(int panel) { g_hudPanel = panel; }

void StepHudCountdowns() {
  if (g_yellowFlagHold > 0) --g_yellowFlagHold;
  if (g_blueFlagHold > 0) --g_blueFlagHold;
}

}  // namespace kvz
