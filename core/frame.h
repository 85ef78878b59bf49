#pragma once
// Frame state written once per pass of the frame loop and read by every subsystem.
#include <cstdint>

namespace kvz {

struct Screen;

extern uint32_t g_totalTime;      // game clock: sum of scaled frame times, ms
extern int g_scaledFrameTime;     // this frame's game-time step, ms
extern int g_frameTime;           // real time since the previous pass, ms
extern uint32_t g_timeNow;        // clock reading at the last read of this pass
extern uint32_t g_lastFrameTime;
extern int g_randomState;         // 16-bit, x = x*5+1 each pass; never feeds the physics
extern int g_localHour, g_localMinute, g_utcHour, g_utcMinute;
extern float g_viewAspect, g_inverseViewAspect, g_pixelScaleX, g_pixelScaleY, g_aspectCorrection;
extern float g_detailDistanceScale;
extern uint32_t g_blinkColours[3];
extern int g_frameFloor;          // ms; the host-list ping lowers it to 10
extern float g_timeFactor;
extern int g_clockDrift;          // -50..50
extern int g_clockStop;
extern int g_clockDriftDivisors[50];
extern int g_pendingFullScreenMode;  // -1 none
extern int g_pendingWindowed;
// Carries out the mode change requests above; the frame loop calls it after each frame.
void CarryOutDisplayRequests();
extern int g_screenshotRequested;
extern int g_inputRestartRequested;
extern float g_messageTop;        // top edge of the message-line area for this frame
extern int g_hudTopLineAvailable; // the in-race display drew its top line in this frame

void FillClockDriftDivisors();

// The pure timing steps of one pass, separated so they can be tested without a window.
struct FrameClock {
  float carried = 0.0f;  // fraction kept when the time factor is below 0.9
  uint32_t driftStep = 0;
};
// Scales a frame time by the factor, drift and clock stop; returns the scaled time (>= 0).
int ScaleFrameTime(FrameClock& clock, int frameTime, float factor, int drift, int stop, uint32_t now);
void SetBlinkColours(uint32_t totalTime);

// The drawing steps of a pass: begin (unless begun), interface, end, screenshot, present.
void DrawFrame();

// Runs passes until the quit flag is set. The first screen comes from start-up.
void RunFrameLoop(Screen* first);

// Called after each pass that presented a frame, with the screen the pass keeps; the program leaves it
// empty, benches set it to time or drive the real start-up.
extern void (*g_framePresentedHook)(Screen* screen);

}  // namespace kvz
