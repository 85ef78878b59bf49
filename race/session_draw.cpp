// The drawing half of the session step, in its fixed order: cursor, scene detail, listener, dashboard,
// camera, sky, the views, the overlays and the in-race display. The views and the display parts draw
// through their own code; what does not exist yet draws nothing.
#include <algorithm>
#include <cmath>

#include "core/config.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/program.h"
#include "display/overlays.h"
#include "race/lap_data.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "race/session_sound.h"
#include "render/camera.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/screen_layout.h"
#include "ui/screen.h"
#include "vehicle/car.h"
#include "world/scenery.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {

float SceneDetailFactor(int drawnCars, bool externalView, float dynamicLod) {
  if (externalView || dynamicLod == 0.0f) return 1.0f;
  float f = std::min(1.0f - float(drawnCars - 4) * dynamicLod * 0.008064516f, 1.0f);
  return std::max(f * f, 0.1f);
}

namespace {

// The mix hears from the camera: its place, and the view's rows (right, up, forward) as the camera builds
// them from the axis it looks back along, without the TV camera's roll.
void HearFromCamera(SessionListener& l, const FixedVec3& position, const FixedVec3& back, const FixedMat3* rows) {
  l.position = position;
  if (rows) {
    std::copy(std::begin(rows->m), std::end(rows->m), l.orientation);
    return;
  }
  const float bx = float(back.x), by = float(back.y), bz = float(back.z);
  const float g = std::sqrt(bx * bx + by * by);
  int32_t* o = l.orientation;
  if (g > 0.0f) {
    o[0] = int32_t(std::lround(-by * 65536.0f / g)), o[1] = int32_t(std::lround(bx * 65536.0f / g)), o[2] = 0;
    o[3] = int32_t(std::lround(-bx * bz / g)), o[4] = int32_t(std::lround(-by * bz / g)), o[5] = int32_t(std::lround(g));
  } else {
    o[0] = kFixedOne, o[1] = o[2] = 0;
    o[3] = 0, o[4] = bz >= 0.0f ? kFixedOne : -kFixedOne, o[5] = 0;
  }
  o[6] = -back.x, o[7] = -back.y, o[8] = -back.z;
}

}  // namespace

void GameSession::Draw() {
  const bool isReplay = g_netSession.mprPlayback || g_gameMode == kModeSprPlayback;
  if (!background) UpdateCursor(isReplay);
  // The trees sway with the wind from frame to frame (the race's own steps never see it).
  if (!g_dedicatedMode && !g_paused && g_noTrees != 2 && g_trackWorld)
    SwaySphereTable(int(g_frameTime), g_trackWorld->wind.vector);
  const int top = GetClearMode(GetClearModeDepth());
  bool draw3d = top == 2 && g_trackWorld && g_trackWorld->loadStage == 0 && !g_display.frameBegun && !g_display.noDraw;

  int drawn = 0;
  if (RaceState* rs = g_raceState) {
    for (int i = 0; i < rs->entrantCount; ++i) {
      Car* car = rs->entrants[i].car;
      if (!car) continue;
      drawn += car->drawnLastFrame;
      car->drawnLastFrame = 0;
    }
  }
  g_sceneDetail = SceneDetailFactor(drawn, IsExternalView(), g_dynamicLod);

  const int editingValue = editing;
  g_dashPicture = nullptr;
  g_noViewedCar = viewedCar ? 0 : 1;
  SessionListener& listener = g_sessionListener;
  listener.cabinMode = (g_viewMode == 1 || g_viewMode == 2) ? 2 : 1;
  listener.inCar = 0;
  std::fill(std::begin(listener.velocity), std::end(listener.velocity), 0.0f);

  int savedInterfaceLevel = g_interfaceLevel;
  const bool noDrawing = g_dedicatedMode || !g_interfaceUp || g_netSession.linkLost;
  const float dt = float(g_scaledFrameTime) * 0.001f;
  if (draw3d && !editing && !noDrawing && viewedCar) {
    if (g_viewMode == 3 || g_viewMode == 4) listener.cabinMode = viewedCar->openRoof;
    listener.inCar = g_viewMode > 2;
    if (g_viewMode != 2) {
      listener.velocity[0] = viewedCar->velocity.x;
      listener.velocity[1] = viewedCar->velocity.y;
      listener.velocity[2] = viewedCar->velocity.z;
    }
    if (MirrorValue()) DrawMirror();
    if (lookState != 4 && IsDashInView()) g_dashPicture = DrawDashboard(*viewedCar, g_framesPerSecond);
  }
  letterbox = draw3d && (background || (g_screenFlags & 4)) && g_layout.renderCount == 1 &&
              (!editing || (g_screenFlags & 8));

  if (!editing && askLapDataName && owner && !owner->child) {
    OpenLapDataPrompt(owner);
    askLapDataName = 0;
  }
  if (!editing) {
    if (owner && owner->child) {
      UpdateChildScreen(owner);
      if (GetClearMode(GetClearModeDepth()) == 1) draw3d = false;
    } else if (draw3d) {
      UpdateZoomKeys(dt);
      PlaceCamera(dt);
      if (g_viewMode == 1) {
        zoom = 1.0f;
        rotation = 0.0f;
      }
      // A custom view that draws nothing of the car sounds as if from outside the cabin.
      if (g_viewMode == 4 && inCarHudWord == 0) {
        listener.inCar = 0;
        listener.cabinMode = 1;
      }
    }
  } else {
    // The layout editor runs its frame over the session; the HUD word it sets (or gives back when it
    // closes) is the one the frame ends with.
    if (owner && owner->child) UpdateChildScreen(owner);
    savedInterfaceLevel = g_interfaceLevel;
    listener.cabinMode = 2;
  }
  listener.car = viewedCar;
  if (editing) {
    if (CurrentCamera) HearFromCamera(listener, CurrentCamera->position, CurrentCamera->backAxis, nullptr);
  } else {
    HearFromCamera(listener, cameraPosition, cameraBack, cameraFromRows ? &cameraRows : nullptr);
  }
  PublishSoundListener(listener, g_raceState, g_viewMode, editing);

  if (g_lessonState == 2 || g_lessonState == 3) g_interfaceLevel = 0;
  if (draw3d) g_overlayFade = 1.0f;
  const bool child = owner && owner->child;
  if (g_interfaceLevel == 1 && HudPanel() == 0 && !SeekRunning() && !OptionsTabOpen() && !child &&
      (g_showNames == 1 || (g_netSession.multiplayer && !replay && clearModePushed)))
    DrawConnectionList(g_showNames, ownCar != nullptr, g_netSession.multiplayer);

  if (noDrawing) {
    if (g_interfaceUp) {
      BeginFrame();
      DrawMinimalHud(viewedCar, owner);
    }
    g_interfaceLevel = savedInterfaceLevel;
    return;
  }
  const int replayBar = isReplay && !background && g_lessonState == 0 && (barTimer > 0 || SeekRunning());
  if (!draw3d) {
    BeginFrame();
    if (!g_display.noDraw && GetClearMode(0) == 0) DrawHudStatus(PackColour(g_splitText.r, g_splitText.g, g_splitText.b));
    g_interfaceLevel = savedInterfaceLevel;
    return;
  }

  listener.valid = 1;
  BeginFrame();
  // The letterbox leaves its bands as the frame's clear left them.
  const int windowWidth = g_layout.windowWidth, windowHeight = g_layout.windowHeight;
  if (letterbox) SetViewRect(0, windowHeight / 8, windowWidth, windowHeight - 2 * (windowHeight / 8));
  const int skyDrawn = 0;
  if ((g_viewMode == 0 || g_viewMode == 3 || g_viewMode == 4) && !editing) {
    DrawViews(MirrorValue() & 1, IsDashInView(), editingValue, skyDrawn);
  } else {
    // The external views and the layout editor's camera see the sky as the in-car views do.
    if (g_trackWorld && !g_trackWorld->IsLoading()) ClearToWorldSky(*g_trackWorld);
    SetExternalViewport();
    // A narrow view chooses its levels of detail and its reach as from nearer.
    const float z = zoom * 0.5f, savedLod = g_lodScale, savedDistance = g_detailDistanceScale;
    if (z < 1.0f) {
      g_lodScale *= z;
      g_detailDistanceScale *= z;
    }
    DrawView(0, std::atan(z), skyDrawn);
    g_lodScale = savedLod;
    g_detailDistanceScale = savedDistance;
  }
  if (letterbox) SetViewRect(0, 0, windowWidth, windowHeight);
  if (g_pendingFrameCallback) {
    void (*callback)() = g_pendingFrameCallback;
    g_pendingFrameCallback = nullptr;
    callback();
  }
  DrawOverlays();
  if (entryScreenSession && !g_netSession.mprPlayback && g_customPanelMode > 2) g_customPanelMode = 0;
  if (!g_display.noDraw) {
    if (editing) DrawEditorLabels();
    DrawHud(viewedCar, ownCar, inCarHudWord, owner, replayBar);
  }
  g_mouseClickRequest = 0;
  g_interfaceLevel = savedInterfaceLevel;
}

}  // namespace kvz
