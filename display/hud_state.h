#pragma once
// What the in-race display keeps between frames and what other code posts into it: the timed top
// message with one message waiting behind it, the central title, the flag holds, the pending race
// action and the steering gauge's last values. Main thread only.
#include <cstdint>

namespace kvz {

constexpr int kHudMessageSize = 80;  // 79 characters and the terminator
constexpr int kHudTitleSize = 64;
constexpr int kHudMessageMs = 4000;
constexpr int kHudShortMessageMs = 1000;

extern char g_hudMessage[kHudMessageSize];
extern int g_hudMessageCodePage;
extern int g_hudMessageTimeLeft;  // ms; 0 no message
extern char g_hudQueuedMessage[kHudMessageSize];
extern int g_hudQueuedCodePage;
extern char g_hudTitle[kHudTitleSize];
extern int g_hudPanel;             // 0 none, 1 axle panel, 2 engine-sound panel
extern int g_yellowFlagHold;       // race steps
extern int g_blueFlagHold;
extern int g_replayErrorShown;
extern int g_lastRaceActionTime;   // total ms
extern int g_highlightedResultRow;  // -1 none
extern float g_steerGaugeAngle;     // radians
extern float g_steerGaugeValues[2];
extern uint32_t g_blueFlagColour, g_yellowFlagColour;

// Clears what belongs to one race; the message, its queue and the interface level stay.
void ResetHud();
void SetHudTitle(const char* text);
// The message shown for ms from now with the current translation code page (replacing any showing).
void PostHudMessage(const char* text, int ms);
// Queued behind a showing message (which keeps its time), or shown for ms when none shows.
void PostHudMessageQueued(const char* text, int ms);
// Frame part of the message: counts down by the frame's elapsed ms; when it runs out the queued text
// moves up for 4000 ms. Returns the text to draw this frame (the expiring one included), or null.
const char* StepHudMessage(int elapsedMs, int* codePage);

}  // namespace kvz
