/*
 * Runs the main loop: each pass measures real time, converts it to game time, updates the current
 * screen, draws and presents, then handles window messages and outstanding requests. The timing
 * and proportion globals are written before the screen update, so update and drawing read one
 * consistent set. Mode changes are only noted during a pass and carried out at its end, outside
 * the drawing. The screen an update returns is used for the next pass, and a null one ends the
 * loop.
 */
#include "core/frame.h"

#include <cmath>
#include <ctime>

#include "core/input.h"
#include "core/pending.h"
#include "core/program.h"
#include "core/services.h"
#include "core/startup.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/handover.h"

namespace kvz {

uint32_t g_totalTime = 0;
int g_scaledFrameTime = 0;
int g_frameTime = 0;
uint32_t g_timeNow = 0;
uint32_t g_lastFrameTime = 0;
int g_randomState = 0;
int g_localHour = 0, g_localMinute = 0, g_utcHour = 0, g_utcMinute = 0;
float g_viewAspect = 1.0f, g_inverseViewAspect = 1.0f, g_pixelScaleX = 0.0f, g_pixelScaleY = 0.0f;
float g_aspectCorrection = 1.0f;
float g_detailDistanceScale = 1.0f;
uint32_t g_blinkColours[3] = {};
int g_frameFloor = 25;
float g_timeFactor = 1.0f;
int g_clockDrift = 0;
int g_clockStop = 0;
int g_clockDriftDivisors[50] = {};
int g_pendingFullScreenMode = -1;
int g_pendingWindowed = 0;
int g_screenshotRequested = 0;
int g_inputRestartRequested = 0;
float g_messageTop = -1.0f;
int g_hudTopLineAvailable = 0;
void (*g_framePresentedHook)(Screen* screen) = nullptr;

namespace {
constexpr uint32_t PackedRgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

int g_clockToggle = 0;
uint32_t g_lastClockRefresh = 0;
FrameClock g_clock;

// Renews one pair per call, UTC first because the toggle starts at 0, so each pair is refreshed on
// every second call.
void RefreshWallClock() {
  time_t now = time(nullptr);
  tm t{};
  if (g_clockToggle) {
    localtime_r(&now, &t);
    g_localHour = t.tm_hour % 24;
    g_localMinute = t.tm_min;
  } else {
    gmtime_r(&now, &t);
    g_utcHour = t.tm_hour % 24;
    g_utcMinute = t.tm_min;
  }
  g_clockToggle ^= 1;
}

int RoundToInt(float x) { return int(std::lround(x)); }

// Answer to another instance that hands over a file (the receiving side of the hand-over).
int OnHandOver(int kind, const std::string& name) { return HandleFileRequest(kind, name); }
}  // namespace

// Entry i is the number of milliseconds between two 1 ms corrections for a drift of i + 1: drift 1
// gives 5000, drift 3 gives 1667, drift 50 gives 100. Fill the table before using drift, since
// ScaleFrameTime takes a zero entry as 1.
void FillClockDriftDivisors() {
  for (int i = 0; i < 50; ++i) g_clockDriftDivisors[i] = RoundToInt(5000.0f / float(i + 1));
}

int ScaleFrameTime(FrameClock& clock, int frameTime, float factor, int drift, int stop, uint32_t now) {
  int scaled;
  if (factor < 0.9f) {
    // The rounding remainder moves on to the next call, so slow motion loses no time: at factor
    // 0.5, two 5 ms frames give 2.5, rounded to 3 with -0.5 carried, then 2.0, rounded to 2,
    // together 5.
    float x = float(frameTime) * factor + clock.carried;
    scaled = RoundToInt(x);
    clock.carried = x - float(scaled);
  } else {
    scaled = RoundToInt(float(frameTime) * factor);
    clock.carried = 0.0f;
  }
  if (drift != 0) {
    int k = drift < 0 ? -drift : drift;
    if (k > 50) k = 50;
    // The quotient changes when now crosses a multiple of the divisor, and the clock then moves by
    // 1 ms, however many multiples were crossed. Drift -50 takes off 1 ms about every 100 ms.
    uint32_t step = now / uint32_t(g_clockDriftDivisors[k - 1] > 0 ? g_clockDriftDivisors[k - 1] : 1);
    if (step != clock.driftStep) {
      clock.driftStep = step;
      scaled += drift > 0 ? 1 : -1;
    }
  }
  // Negative drift on a 0 ms frame would give -1 and run the game clock backwards. Stopping comes
  // last, so the carried fraction and drift step stay current meanwhile.
  if (scaled < 0 || stop) scaled = 0;
  return scaled;
}

void SetBlinkColours(uint32_t totalTime) {
  if (totalTime % 1000 > 500) {
    g_blinkColours[0] = PackedRgb(255, 255, 160);
    g_blinkColours[1] = PackedRgb(255, 255, 160);
    g_blinkColours[2] = PackedRgb(250, 140, 120);
  } else {
    g_blinkColours[0] = PackedRgb(120, 150, 220);
    g_blinkColours[1] = PackedRgb(160, 255, 160);
    g_blinkColours[2] = PackedRgb(255, 0, 0);
  }
}

void DrawFrame() {
  // Each step runs only while no-draw is still clear: any of them may find the device lost.
  if (!g_display.noDraw) BeginFrame();  // does nothing when the frame was begun above
  if (!g_display.noDraw) DrawUi();
  if (!g_display.noDraw) EndFrame();
  // Taken after the frame is ended and before it is presented; while nothing is drawn the request
  // stays set for a later frame.
  if (!g_display.noDraw && g_screenshotRequested) {
    SaveScreenshot();
    g_screenshotRequested = 0;
  }
  if (!g_display.noDraw) PresentFrame();
}

// Mode changes asked for during the frame (options, SHIFT+F keys), carried out between frames: the
// sound is closed around the device's reset.
void CarryOutDisplayRequests() {
  if (g_pendingFullScreenMode >= 0) {
    if (IsWindowed() || g_pendingFullScreenMode != SelectedModeIndex()) {
      bool sound = SoundOn();
      if (sound) ShutdownSound();
      GoFullScreen(g_pendingFullScreenMode);
      if (sound) InitSound();
    }
    g_pendingFullScreenMode = -1;
  }
  if (g_pendingWindowed) {
    if (!IsWindowed()) {
      bool sound = SoundOn();
      if (sound) ShutdownSound();
      GoToWindow();
      if (sound) InitSound();
    }
    g_pendingWindowed = 0;
  }
  if (g_displayFlag && g_antialiasing != DeviceMultisample()) {
    ChangeDeviceMode(g_display.interfaceWidth, g_display.interfaceHeight, -1, IsWindowed(), g_antialiasing);
    g_display.deviceResetFlag = 2;
  }
}

void RunFrameLoop(Screen* screen) {
  bool hasConsole = !g_displayFlag && g_dedicatedMode == kDedicatedNoGfx;
  bool firstPass = true, startupFinished = false;
  while (!g_quitFlag) {
    // The mask keeps the state within 0 to 65535, so the product fits an int.
    g_randomState = (g_randomState * 5 + 1) & 0xFFFF;
    if (hasConsole) UpdateHostConsole();

    g_timeNow = platform::TimeMs();
    g_frameTime = int(g_timeNow - g_lastFrameTime);
    int minimum = (g_gameLimitFps || g_dedicatedMode) ? g_minFrameTime : 0;
    if ((GameMode() == 1 || SessionShowsNoCar()) && minimum < g_frameFloor) minimum = g_frameFloor;
    // With a 16 ms minimum, a 6 ms frame and g_minSleep 1, the remaining 10 ms replace the 1; a
    // remainder no larger than g_minSleep leaves that value in force.
    int sleep = g_minSleep;
    // The first pass has no frame before it to keep its distance from.
    if (g_frameTime < minimum && minimum - g_frameTime > sleep && !firstPass) sleep = minimum - g_frameTime;
    firstPass = false;
    if (sleep > 0) {
      platform::SleepMs(uint32_t(sleep));
      g_timeNow = platform::TimeMs();
      g_frameTime = int(g_timeNow - g_lastFrameTime);
    }

    if (g_timeNow - g_lastClockRefresh > 1000u) {
      RefreshWallClock();
      g_lastClockRefresh = g_timeNow;
    }

    if (g_programMode == kModeReplayCheck) {
      g_frameTime = 1000;
    } else if (g_frameTime > 2000 && g_timeFactor > 1.5f) {
      // Back to normal speed before scaling, so this long frame is not multiplied by the high
      // factor.
      g_timeFactor = 1.0f;
      OnTimeFactorReset();
    }
    g_lastFrameTime = g_timeNow;
    g_scaledFrameTime =
        ScaleFrameTime(g_clock, g_frameTime, g_timeFactor, g_clockDrift, g_clockStop || ZiZuvClockStop(), g_timeNow);
    // An outside program that stopped the clock steps it by the time it asks for.
    if (ZiZuvClockStop()) g_scaledFrameTime += TakeZiZuvStepTime();
    g_totalTime += uint32_t(g_scaledFrameTime);
    SetBlinkColours(g_totalTime);

    if (g_displayFlag && g_display.interfaceWidth > 0 && g_display.interfaceHeight > 0) {
      g_display.noDraw = 0;
      float w = float(g_display.interfaceWidth), h = float(g_display.interfaceHeight);
      g_viewAspect = w / h;
      g_inverseViewAspect = h / w;
      g_pixelScaleX = 2.0f / w;
      g_pixelScaleY = 2.0f / h;
      // Falls below 1 for pictures wider than about 4:3: 1920 x 1080 gives sqrt(1.333 / 1.778),
      // about 0.87. Narrower shapes are held at 1.
      float c = std::sqrt(1.333f / g_viewAspect);
      g_aspectCorrection = c < 1.0f ? c : 1.0f;
    } else if (g_displayFlag) {
      // Without an area to draw in, fixed ratios avoid a division by zero; a later pass with a
      // valid size clears no-draw again.
      g_display.noDraw = 1;
      g_viewAspect = g_inverseViewAspect = g_aspectCorrection = 1.0f;
      g_pixelScaleX = g_pixelScaleY = 0.0f;
    } else {
      g_display.noDraw = 1;
    }
    if (g_engine.formatChanged) GetPixelFormatName();
    if (g_display.deviceResetFlag) {
      ResetRenderTextures();
      g_display.deviceResetFlag = 0;
    }
    g_display.frameBegun = 0;
    if (!g_display.noDraw) BeginFrameWithBackground();
    g_detailDistanceScale = g_displayFlag ? 1024.0f / (g_mainLod * 1920.0f) : 1.0f;
    g_messageTop = -1.0f;
    g_hudTopLineAvailable = 0;
    // Immediately before the update, once this frame's proportions are known: the buttons are
    // laid out with them.
    ResetButtonInput();

    Screen* next = screen && screen->update ? screen->update(screen) : nullptr;
    PollInputWhenIdle();

    // Drawing may itself set no-draw, so the state before and after must both allow it before the
    // frame counts as presented.
    const bool drawn = !g_display.noDraw;
    DrawFrame();
    if (drawn && !g_display.noDraw) {
      if (g_framePresentedHook) g_framePresentedHook(next);
      if (!startupFinished) FinishStartup();
      startupFinished = true;
    }
    if (next && SoundOn() && MusicPlaying()) RefillMusicStream();
    if (!next) SetQuitFlag();
    screen = next;
    // The wheel has no release message, so its two states are cleared here after the update could
    // read them; the pump below sets them for the next pass.
    g_keyState[4] = g_keyState[5] = 0;

    if (!g_quitFlag) {
      if (!PumpWindowMessages()) SetQuitFlag();
      platform::PollHandOver(OnHandOver);
      if (platform::QuitSignalled()) RequestQuit(0);
    }
    if (SkinDownloadFinished()) ApplyFinishedSkinDownload();
    ServiceCommands();
    CarryOutDisplayRequests();
    if (TakeInputRestart()) {
      StartHeadTracker();
      StartControllers();
    }
  }
}

}  // namespace kvz
