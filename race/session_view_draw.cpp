// Drawing one view of the race: every render of a multi-screen layout turned by its angle, the cars by
// their draw types, the cars chosen to cast shadows, then the track world around the viewed car.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/uitext.h"
#include "core/log.h"
#include "core/frame.h"
#include "display/overlays.h"
#include "platform/gl_device.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/projector.h"
#include "render/shadow.h"
#include "render/render_state.h"
#include "render/screen_layout.h"
#include "render/material.h"
#include "render/number_plates.h"
#include "render/shared_textures.h"
#include "render/texture.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "world/ai_driver.h"
#include "world/ai_path_info.h"
#include "world/path_follower.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {

// DrawViews lowers this while its renders run and sets it back to 1 at the end, so a value put
// here from elsewhere does not outlast the next DrawViews.
float g_lodScale = 1.0f;
ShadowChoice g_shadowChoice;
// DrawView adds its milliseconds to these sums and does not clear them, so the mirror and each
// render of a wide layout count together until the sums are reset elsewhere.
ViewDrawTimes g_viewDrawTimes;

namespace {

int g_cullFlipped = 0;

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// View rows turned about the view's vertical by the angle (positive turns the view to the left).
FixedMat3 TurnRows(const FixedMat3& rows, float angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  FixedMat3 out = rows;
  // Row 1, the axis turned about, stays as copied. At a quarter turn c is 0 and s is 1, so row 0
  // takes the old row 2 and row 2 takes the old row 0 negated.
  for (int k = 0; k < 3; ++k) {
    const double r = rows.At(0, k), f = rows.At(2, k);
    out.At(0, k) = int32_t(std::lround(c * r + s * f));
    out.At(2, k) = int32_t(std::lround(c * f - s * r));
  }
  return out;
}

// The position is the camera's own, turned by the new rows and negated, which puts the camera at
// the origin of the view. It has to be worked out again for each set of rows. Without a camera the
// old position stays.
void SetViewRows(const FixedMat3& rows) {
  ViewMatrixFixed.rotation = rows;
  if (const Camera* c = CurrentCamera) {
    FixedVec3 t;
    FixedMat3::Transform(rows, c->position, t);
    ViewMatrixFixed.position = FixedVec3{-t.x, -t.y, -t.z};
  }
}

}  // namespace

// Calls must come in pairs: the first culls clockwise faces, the second goes back to
// counter-clockwise ones. An odd number of calls leaves everything drawn afterwards with the wrong
// side culled.
void FlipCullMode() {
  g_cullFlipped = g_cullFlipped == 1 ? 0 : 1;
  QueueRenderState(gl::kRsCullMode, g_cullFlipped != 1 ? gl::kCullCCW : gl::kCullCW);
}

// Sorts the candidates by distance, then hands out the slots in that order. Bit 1 of kinds asks
// for a sun shadow and bit 2 for one from the car's own light, and each takes a slot of its own.
// Returns the number of sun slots.
int SelectShadowCars(const ShadowCandidate* candidates, int count, int highQualityMode, int mirror,
                     ShadowChoice* out) {
  *out = ShadowChoice{};
  // Nearest first; a car as near as a listed one goes before it; the 33rd is dropped.
  ShadowCandidate list[kMaxShadowSlots];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const ShadowCandidate& c = candidates[i];
    if (!(c.kinds & 3)) continue;
    int at = 0;
    while (at < n && list[at].distanceSquared < c.distanceSquared) ++at;
    if (at >= kMaxShadowSlots) continue;
    // While there is room the shift ends at the free place n. In a full list it ends at the last
    // index, so the farthest entry is written over.
    const int end = std::min(n, kMaxShadowSlots - 1);
    for (int k = end; k > at; --k) list[k] = list[k - 1];
    list[at] = c;
    if (n < kMaxShadowSlots) ++n;
  }
  // One car wanting the sun only and fifteen wanting both fill 1 + 30 = 31 of 32 slots. The next
  // car wanting both then gets its sun shadow alone.
  int slots = 0, kept = 0;
  for (int i = 0; i < n && slots < kMaxShadowSlots; ++i) {
    ShadowPick& p = out->picks[kept++];
    p.car = list[i].car;
    p.sun = (list[i].kinds & 1) != 0;
    p.ownLight = (list[i].kinds & 2) != 0;
    if (p.sun && ++slots == kMaxShadowSlots) {
      p.ownLight = false;  // the last slot went to its sun shadow
      break;
    }
    if (p.ownLight) ++slots;
  }
  out->count = kept;
  for (int i = 0; i < kept; ++i) {
    ShadowPick& p = out->picks[i];
    // The picks are still nearest first, so i < 4 means the four nearest cars chosen.
    p.highQuality = highQualityMode == 2 && !mirror && i < 4;
    out->sunSlots += p.sun;
    out->lightSlots += p.ownLight;
  }
  return out->sunSlots;
}

// Gives the sun shadows slots 0 up to the returned count and the own-light shadows the slots after
// them. DrawView passes the count on to DrawTrackWorld, so this numbering must stay. Once shadows
// have failed, nothing is set up and the full slot count is returned.
int GameSession::ChooseShadowCars(int mirror) {
  RaceState* rs = g_raceState;
  const Camera* cam = CurrentCamera;
  // Holds one candidate per entrant, so entrantCount must not go above kMaxEntrants.
  ShadowCandidate candidates[kMaxEntrants];
  int n = 0;
  for (int i = 0; rs && cam && i < rs->entrantCount; ++i) {
    Car* car = rs->entrants[i].car;
    if (!car || (mirror && car == viewedCar)) continue;
    const double dx = (car->position.x - cam->position.x) / 65536.0, dy = (car->position.y - cam->position.y) / 65536.0,
                 dz = (car->position.z - cam->position.z) / 65536.0;
    candidates[n++] = ShadowCandidate{car, float(dx * dx + dy * dy + dz * dz), CarShadowFlags(*car)};
  }
  SelectShadowCars(candidates, n, g_shadowMode, mirror, &g_shadowChoice);
  for (int i = 0; i < g_shadowChoice.count; ++i) {
    const ShadowPick& p = g_shadowChoice.picks[i];
    // The car asked for an own-light shadow but found no slot left. It is cleared with 1, the
    // number SetupCarShadow takes for that kind below.
    if (!p.ownLight && (CarShadowFlags(*p.car) & 2)) ClearCarShadowFlag(*p.car, 1);
  }
  g_activeProjectorCount = 0;
  if (g_shadowFailure) return kMaxShadowSlots;
  int slot = 0;
  for (int i = 0; i < g_shadowChoice.count; ++i)
    if (g_shadowChoice.picks[i].sun) SetupCarShadow(*g_shadowChoice.picks[i].car, slot++, 0, g_shadowChoice.picks[i].highQuality);
  const int sunSlots = slot;
  for (int i = 0; i < g_shadowChoice.count; ++i)
    if (g_shadowChoice.picks[i].ownLight) SetupCarShadow(*g_shadowChoice.picks[i].car, slot++, 1, 0);
  if (slot > 0) {
    // The shadow textures are drawn away from the mirror's own target, which is taken up again after.
    Texture* mirrorTarget = nullptr;
    if (mirror && g_shared.mirror && g_shared.mirror->texture && g_engine.target == g_shared.mirror->texture->image)
      mirrorTarget = g_shared.mirror->texture;
    // Read before the shadow textures are drawn, so that the mirror can go on with the same
    // viewport once its target is back.
    int vx = 0, vy = 0, vw = 0, vh = 0;
    gl::GetViewport(&vx, &vy, &vw, &vh);
    RenderShadowTextures(slot, !mirror && sunSlots > 0 && g_shadowMode == 2 ? 64 : 32);
    if (mirrorTarget && BeginRenderToTexture(mirrorTarget, true)) {
      gl::SetViewport(vx, vy, vw, vh, 0.0f, 1.0f);
      BeginDeviceScene();
    }
    // While the failure stands, the next call returns before it gets here, so the message is not
    // repeated for each view.
    if (g_shadowFailure) {
      char line[64];
      std::snprintf(line, sizeof line, "Warning : shadow error (%d)", g_shadowFailure);
      AddMessage(line, kColError);
    }
  }
  return sunSlots;
}

void GameSession::DrawViews(int realMirror, int dashboard, int editingValue, int skyDrawn) {
  ApplyCamera();
  if (g_trackWorld && !g_trackWorld->IsLoading()) ClearToWorldSky(*g_trackWorld);
  // Each render turns from this rotation and not from the one before it, so the angles of the
  // views do not add up.
  const FixedMat3 saved = ViewMatrixFixed.rotation;
  const float savedDistance = g_detailDistanceScale;
  const ScreenLayoutState& l = g_layout;
  const RenderView& main = l.views[std::clamp(l.mainIndex, 0, kMaxRenderViews - 1)];
  const int mainWidth = main.right - main.left;
  // A main view as wide as the window with scale 1 gives 0.5, so detail is scaled by half. With
  // scale 2 it gives 1 and nothing changes. A layout without width counts as 1.
  const float f = mainWidth > 0 ? float(l.windowWidth) * main.scale * 0.5f / float(mainWidth) : 1.0f;
  if (f < 1.0f) {
    g_lodScale = f;
    g_detailDistanceScale *= f;
  }
  int top = 0, bottom = l.windowHeight;
  if (letterbox) {
    top = l.windowHeight / 8;
    bottom = l.windowHeight - l.windowHeight / 8;
  }
  // At least one view is drawn, even when the layout holds a count of 0.
  const int count = std::clamp(l.renderCount, 1, kMaxRenderViews);
  for (int i = 0; i < count; ++i) {
    const RenderView& v = l.views[i];
    const FixedMat3 rows = TurnRows(saved, v.yaw);
    SetViewRows(rows);
    const double dot = (rows.At(2, 0) * double(referenceAxis[0]) + rows.At(2, 1) * double(referenceAxis[1]) +
                        rows.At(2, 2) * double(referenceAxis[2])) / 65536.0;
    // With a unit reference axis the divisor runs from 1 when looking along it, through 0.75
    // across it, to 0.5 against it, and so is not zero. A scale of 3 gives 3, 4 and 6; results
    // below 2 are raised to 2.
    const float vertical = std::max(v.scale / float(dot * 0.25 + 0.75), 2.0f);
    SetCameraViewport(v.left, top, v.right, bottom, v.centre, 0.0f, v.scale, vertical);
    // The view's angle need not lie midway between its edges, so the wider side counts. Angle 0.1
    // with edges -0.4 and 0.5 gives 0.5.
    const float half = std::max(std::fabs(v.yaw - v.leftEdge), std::fabs(v.rightEdge - v.yaw));
    DrawView(0, half, skyDrawn);
  }
  (void)realMirror;
  (void)dashboard;
  (void)editingValue;
  g_detailDistanceScale = savedDistance;
  ViewMatrixFixed.rotation = saved;
  g_lodScale = 1.0f;
}

// Sets up the single view without drawing it. A zoom above 0 goes before the layout's scale, and a
// main view without width falls back to SetViewportFromLayout.
void GameSession::SetExternalViewport() {
  // The layout editor moves the camera itself.
  if (editing)
    BuildViewMatrix();
  else
    ApplyCamera();
  const ScreenLayoutState& l = g_layout;
  const RenderView& main = l.views[std::clamp(l.mainIndex, 0, kMaxRenderViews - 1)];
  const float scale = zoom > 0.0f ? zoom : main.scale;
  const int band = letterbox ? l.windowHeight / 8 : 0;
  if (main.right > main.left)
    SetCameraViewport(main.left, band, main.right, l.windowHeight - band, main.centre, 0.0f, scale, 1.0f);
  else
    SetViewportFromLayout(scale);
}

// Draws the view behind into the mirror's texture, through the same DrawView as the main picture.
// The in-car camera placed here is not put back, so whatever is drawn next has to apply its own.
void GameSession::DrawMirror() {
  Material* mirror = g_shared.mirror;
  if (!mirror || !mirror->texture || !viewedCar) return;
  // Less is drawn behind: rubber, flags and trees at their next setting down, levels of detail as
  // from further away.
  g_noRubber *= 2;
  g_noFlags *= 2;
  g_noTrees *= 2;
  const float savedDistance = g_detailDistanceScale;
  // A g_mirrLod of 0.5 doubles the scale. The floor of 0.01 keeps a zero setting from dividing by
  // zero, and 10 is the most the scale can reach.
  g_detailDistanceScale = std::min(savedDistance / std::max(g_mirrLod, 0.01f), 10.0f);
  if (BeginRenderToTexture(mirror->texture, true)) {
    if (g_trackWorld && !g_trackWorld->IsLoading())
      ClearToWorldSky(*g_trackWorld);
    else
      ClearScreen(0xFF000000u, 3);
    BeginDeviceScene();
    ApplyTextureFilter();
    PlaceInCarCamera(lookState, 1, 0.0f);
    ApplyCamera();
    // The mirror's picture is the lower 512 x 384 of the texture, half a radian across.
    SetCameraViewport(0, 128, 512, 512, 0.0f, 0.0f, 1.0f, 1.0f);
    DrawView(1, 0.4636476f, 0);
    EndRenderToTexture();
    BeginDeviceScene();
  }
  g_noRubber /= 2;
  g_noFlags /= 2;
  g_noTrees /= 2;
  g_detailDistanceScale = savedDistance;
}

// Draws the cars first, then their shadow textures, then the world, and last the racing line.
// Viewport and view matrix must be set before the call. pathWindow is worked out while the viewed
// car is handled and limits the rubber and the racing line.
void GameSession::DrawView(int mirror, float halfAngle, int skyDrawn) {
  (void)skyDrawn;
  // Haze: the light scheme gave the fog's colour and range; it stands for this view only.
  const bool haze = g_engine.fog != 0 && g_trackWorld && !g_trackWorld->IsLoading();
  if (haze) {
    SetFogAllowed(1);
    SetFogMode(1);
  }
  UpdateNumberPlateTextures();
  const float savedDistance = g_detailDistanceScale;
  g_detailDistanceScale = std::min(g_detailDistanceScale / std::max(g_sceneDetail, 0.01f), 10.0f);
  const bool inCar = g_viewMode == 3 || g_viewMode == 4;
  pathWindow[0] = pathWindow[1] = -1;
  ResetDepthSort();
  RaceState* rs = g_raceState;
  const Camera* cam = CurrentCamera;
  const Clock::time_point carsStart = Clock::now();
  // Names over the cars while the whole display shows and no vote outcome is about to act.
  const bool tagsAllowed = g_interfaceLevel == 1 && IsVoteIdle() && !background;
  auto nameTag = [&](const RaceEntry& e) {
    // A stale value of -1 hides the name. Any other nonzero value shows it even with names
    // switched off, and 0 leaves it to g_showNames.
    const int lag = e.car->isRemote ? e.car->remote.stale : 0;
    if (tagsAllowed && lag != -1 && (lag != 0 || g_showNames != 0)) PrepareNameTag(e, mirror != 0);
  };
  for (int i = 0; rs && i < rs->entrantCount; ++i) {
    Car* car = rs->entrants[i].car;
    if (!car) continue;
    if (car == viewedCar && !editing) {
      if (mirror) continue;  // the mirror never shows the car it hangs in
      // Type 3 is what all other cars get, and the transparent pass below also goes by it. A
      // pending frame callback forces type 1, but just for the views from inside.
      int type = g_viewMode <= 2 ? 3 : (g_viewMode == 3 ? 2 : inCarHudWord);
      if (inCar && g_pendingFrameCallback) type = 1;
      int32_t distance = 0;
      DrawCar(*car, type, &distance, nullptr, 0);
      if (!inCar) nameTag(rs->entrants[i]);
      if (CarWantsTransparentPass(*car)) {
        // Seen from inside, its glass goes over everything; from outside it sorts among the world's.
        if (type == 3)
          NewCarSortNode(*car, distance);
        else
          SetPendingTransparentCar(car);
      }
      const World* w = g_trackWorld;
      const PathFollower* pf = car->pathFollower;
      if (w && pf && pf->path && pf->currentNode >= 0 && pf->path->nodeCount > 0 && cam) {
        const int N = pf->path->nodeCount, n = pf->currentNode % N, W = mirror ? 18 : 36;
        float d = 0.0f, s = 1.0f;
        if (inCar) {
          const PathNode& node = pf->path->nodes[n];
          const FixedMat3& r = ViewMatrixFixed.rotation;
          d = float((r.At(2, 0) * double(node.dir[0]) + r.At(2, 1) * double(node.dir[1]) +
                     r.At(2, 2) * double(node.dir[2])) / 65536.0);
          s = std::sin(halfAngle);
        }
        // d tells how far the view looks along the path. From d >= s on, no edge of the view looks
        // back, so nodes behind are left out; d <= -s does the same ahead. With 100 nodes, node 5
        // and W 36, a view across the path gets 69 to 42, one looking forward 5 to 42, one looking
        // back 69 to 6.
        pathWindow[0] = d >= s ? n : (n - W + N) % N;
        pathWindow[1] = d <= -s ? (n + 1) % N : (n + 1 + W) % N;
      }
    } else {
      int32_t distance = 0;
      DrawCar(*car, 3, &distance, nullptr, 0);
      nameTag(rs->entrants[i]);
      if (CarWantsTransparentPass(*car)) NewCarSortNode(*car, distance);
    }
  }
  int sunSlots = kMaxShadowSlots;
  // Emptied for each view, so with shadows off no picks from an earlier view are left over.
  g_shadowChoice = ShadowChoice{};
  if (g_shadowMode > 0 && g_trackWorld) sunSlots = ChooseShadowCars(mirror);
  g_viewDrawTimes.carMs += MsSince(carsStart);
  // The scene detail setting applies to the cars alone; the world is drawn with the distance scale
  // the caller set.
  g_detailDistanceScale = savedDistance;
  const Clock::time_point worldStart = Clock::now();
  DrawTrackWorld(sunSlots, pathWindow[0], pathWindow[1]);
  if (g_racingLineShown && PrepareRacingLine()) racingLine->DrawLine(pathWindow[0], pathWindow[1]);
  g_viewDrawTimes.worldMs += MsSince(worldStart);
  if (haze) SetFogAllowed(0);
}

bool GameSession::PrepareRacingLine() {
  World* w = g_trackWorld;
  Car* car = viewedCar;
  TrackPath* line = w ? w->drivenPath : nullptr;
  if (!line || line->nodeCount <= 0 || w->IsLoading() || !car || editing) return false;
  // The loaded line is kept as long as the viewed car has the same short name, so the file is not
  // read again for each view.
  if (racingLine && std::strncmp(racingLineCar, car->shortName, sizeof racingLineCar) == 0) return true;
  // Another car is viewed: its own knowledge, or the display goes off saying why.
  if (racingLine) FreeAiPathInfo(racingLine);
  // Pointer and name are cleared before loading, so a failed load cannot leave the freed line in
  // use.
  racingLine = nullptr;
  racingLineCar[0] = 0;
  const std::string file = MakeKnowledgeFilePath(KnowledgeTrackCode(*w), car->shortName);
  auto info = std::make_unique<AiPathInfo>();
  if (!info->Load(file, line->nodeCount)) {
    AddMessagePair(TranslateMessageText("Could not open file :"), file.c_str(), &MessageColours[kColError]);
    g_racingLineShown = 0;
    return false;
  }
  // A half width of 0.1 or less is replaced by 0.9.
  if (!info->Build(*line, car->halfWidth > 0.1f ? car->halfWidth : 0.9f)) {
    g_racingLineShown = 0;
    return false;
  }
  info->car = car;
  info->Prepare();
  info->ComputeSpeeds(false, 1.0f, -1, line->IsClosed(), nullptr);
  info->car = nullptr;  // the car may go before the knowledge
  // From here the raw pointer owns the line, and FreeAiPathInfo above lets it go. On the failure
  // paths before this, the unique_ptr frees it.
  racingLine = info.release();
  std::memcpy(racingLineCar, car->shortName, sizeof racingLineCar);  // four bytes, as the code is kept
  return true;
}

// The cars are already drawn: the world goes in behind them without clearing.
void DrawTrackWorld(int sunShadowSlots, int firstNode, int lastNode) {
  if (!g_trackWorld || g_trackWorld->IsLoading()) return;
  g_worldLightLimit = sunShadowSlots;
  DrawWorld(*g_trackWorld, false);
  if (g_trackWorld->lappedPath && !g_noRubber) g_trackWorld->lappedPath->DrawRubber(firstNode, lastNode);
  if (IsEditingSession()) DrawEditorMarkers();
}

}  // namespace kvz
