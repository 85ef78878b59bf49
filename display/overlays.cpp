/*
 * Draws the mirror strip and the dashboard picture as framed 2D quads, prepares and draws the name
 * tags over cars, and switches the custom panel mode. A name tag takes two steps: PrepareNameTag
 * projects the car, builds the text and stores place, colour and depth in the car's tag, and
 * DrawNameTag draws and empties it. An empty text is the mark for nothing to draw. Preparing
 * depends on the current camera and fixed view matrix, so these must already belong to the view
 * being drawn.
 */
#include "display/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/frame.h"
#include "core/services.h"
#include "core/input.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "display/hud.h"
#include "display/hud_state.h"
#include "net/players.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "ui/codepage.h"
#include "ui/text.h"
#include "vehicle/car.h"

namespace kvz {

// While this is null, no dashboard picture is drawn.
Material* g_dashPicture = nullptr;

namespace {

constexpr float kTagSize = 0.3f;
constexpr uint32_t kTagRgb = 0xA0F050u;

// A textured picture from (x0, y0) to (x1, y1) with its frame of at least one pixel around it.
void FramedPicture(Material* m, float x0, float y0, float x1, float y1, float u0, float u1, float v0, float v1,
                   uint32_t frame) {
  Begin2DBatch(m);
  const int a = Add2DVertex(x0, y0, u0, v0, 0xFFFFFFFFu), b = Add2DVertex(x1, y0, u1, v0, 0xFFFFFFFFu);
  const int c = Add2DVertex(x1, y1, u1, v1, 0xFFFFFFFFu), d = Add2DVertex(x0, y1, u0, v1, 0xFFFFFFFFu);
  if (a >= 0 && b >= 0 && c >= 0 && d >= 0) Add2DQuad(a, b, c, d);
  Flush2DBatch();
  const float pw = g_pixelScaleX, ph = g_pixelScaleY;
  // This rounds 0.006 down to whole pixels and adds one, so the frame never vanishes. A pixel
  // height of 0.0025 gives 2.4, hence 3 pixels or 0.0075.
  const float tx = pw * (std::round(0.006f * g_inverseViewAspect / pw - 0.499999f) + 1.0f);
  const float ty = ph * (std::round(0.006f / ph - 0.499999f) + 1.0f);
  Begin2DBatch(nullptr);
  auto quad = [&](float l, float t, float r, float btm) {
    const int i = Add2DVertex(l, t, 0, 0, frame), j = Add2DVertex(r, t, 0, 0, frame);
    const int k = Add2DVertex(r, btm, 0, 0, frame), n = Add2DVertex(l, btm, 0, 0, frame);
    if (i >= 0 && j >= 0 && k >= 0 && n >= 0) Add2DQuad(i, j, k, n);
  };
  // The top and bottom bars include the corners and the side bars stop between them, so a
  // translucent frame would not overlap itself.
  quad(x0 - tx, y0 - ty, x1 + tx, y0);
  quad(x0 - tx, y1, x1 + tx, y1 + ty);
  quad(x0 - tx, y0, x0, y1);
  quad(x1, y0, x1 + tx, y1);
  Flush2DBatch();
}

}  // namespace

void MirrorStripPlace(float pitch, float* centreY, float* halfHeight) {
  if (g_wideScreenEffect) {
    *centreY = -0.65f;
    *halfHeight = 0.075f;
    return;
  }
  // The strip slides up as the head pitches down, by at most 0.0666 at -0.3927 radians (22.5
  // degrees). Positive pitch leaves it at -0.8333.
  const float c = std::clamp(pitch / -0.3926991f, 0.0f, 1.0f);
  *centreY = -0.8333f - 0.0666f * c;
  *halfHeight = 0.08333f;
}

void DrawMirrorOverlay(Material* mirror, float pitch) {
  if (!mirror) return;
  float cy, half;
  MirrorStripPlace(pitch, &cy, &half);
  // The strip is 0.6 wide and shows nearly the full texture width, so 1 / 0.6 = 1.6667 scales its
  // height to match and the picture is not stretched. u runs from right to left, which turns the
  // picture round as a mirror does.
  const float e = half * g_inverseViewAspect * 1.6666666f;
  FramedPicture(mirror, -0.3f, cy - half, 0.3f, cy + half, 0.99902344f, 0.0009765625f, 0.5f - e, 0.5f + e,
                0xFF000000u);
}

void DrawDashOverlay(Material* dashboard) {
  if (!dashboard) return;
  FramedPicture(dashboard, -0.2f, 0.38f, 0.2f, 0.62f, 0.0f, 1.0f, 0.0f, 0.5f, 0xFF808080u);
}

void FormatNameTag(const RaceEntry& entry, char* text, int size, int* codePage) {
  const Car* car = entry.car;
  *codePage = 0;
  char name[32];
  CopyText(name, entry.driver.name, sizeof name);
  const int connection = entry.driver.connection;
  // Holding Ctrl and Shift shows the user name in place of the driver name, but only when the
  // connection is a valid player index.
  if (g_control && g_shift && connection >= 0 && connection < PlayerCount()) CopyText(name, PlayerAt(connection).userName, sizeof name);
  // Lag comes first: a remote car with stale data shows the lag time without name or status.
  const int lag = car && car->isRemote ? car->remote.stale : 0;
  if (lag > 0) {
    std::snprintf(text, size_t(size), TranslateMessageText("LAG (%.2f)"), double(car->remote.staleTime));
    *codePage = g_translationCodePage;
  } else if (car && car->statusText[0]) {
    char final[72];
    CopyText(final, car->statusText, 64);
    std::snprintf(text, size_t(size), "%s^8 (%s)", name, final);
  } else {
    std::snprintf(text, size_t(size), "%s", name);
  }
  // Cut at a whole character: never inside an escape pair or a two-byte character.
  const int n = int(std::strlen(text));
  // A text that fills the buffer may have been cut by snprintf. With size 8 and "abcdef^", the
  // caret would need two bytes from index 6, so keep stays 6 and the caret is dropped.
  if (n >= size - 1) {
    int keep = 0;
    for (int i = 0; i < n && i < size - 1;) {
      const int step = (text[i] == '^' || uint8_t(text[i]) >= 0x80) ? 2 : 1;
      if (i + step > size - 1) break;
      i += step;
      keep = i;
    }
    text[keep] = 0;
  }
}

void PrepareNameTag(const RaceEntry& entry, bool mirrorView) {
  Car* car = entry.car;
  const Camera* cam = CurrentCamera;
  if (!car || !cam) return;
  NameTag& tag = NameTagOf(*car);
  // The tag point 1.5 m over the car, in view space.
  const double rel[3] = {double(car->position.x - cam->position.x), double(car->position.y - cam->position.y),
                         double(car->position.z + 98304 - cam->position.z)};
  const FixedMat3& r = ViewMatrixFixed.rotation;
  double view[3];
  for (int i = 0; i < 3; ++i)
    view[i] = (double(r.At(i, 0)) * rel[0] + double(r.At(i, 1)) * rel[1] + double(r.At(i, 2)) * rel[2]) / 65536.0;
  // 16384 is 0.25 m in 16.16; nearer points and those behind the camera are not placed.
  if (view[2] <= 16384.0) return;
  // A zoom between 0 and 1 shortens the distance used for range and fading: at 0.5 a car 100 m
  // away counts as 50 and keeps its tag.
  const float zoom = g_gameSession && g_gameSession->zoom > 0.0f && g_gameSession->zoom < 1.0f ? g_gameSession->zoom : 1.0f;
  const float f = float(view[2]) * zoom / 65536.0f;
  const float g = mirrorView ? 12.0f : 60.0f;
  if (f >= g) {
    tag.text[0] = 0;
    return;
  }
  int page = 0;
  FormatNameTag(entry, tag.text, sizeof tag.text, &page);
  // The text is measured at scale 1 so that the user's text scale does not shift the tag off
  // centre; the old scale is put back at once.
  const float savedScale = g_textScale;
  g_textScale = 1.0f;
  const float h = GetTextWidth(tag.text, kTagSize, page) / 2.0f;
  g_textScale = savedScale;
  const FixedVec3 centre{int32_t(view[0]), int32_t(view[1]), int32_t(view[2])};
  // The sphere covers half the text width plus 0.225 m, so a tag partly in view is kept.
  if (TestSphereInFrustum(centre, int32_t(h * 65536.0f + 14745.6f)) == kSphereOutside) {
    tag.text[0] = 0;
    return;
  }
  uint32_t alpha = 255;
  // The tag fades over the last fifth of its range. At f = 57 of 60, 9 * 255 / 12 rounds to 191
  // and alpha is 64.
  if (f > 0.8f * g) alpha = uint32_t(std::clamp(255L - std::lround((f - 0.8f * g) * 255.0f / (0.2f * g)), 0L, 255L));
  tag.codePage = page;
  tag.colour = kTagRgb | alpha << 24;
  tag.mirrored = mirrorView ? 1 : 0;
  // Mirrored text runs the other way, so it starts half a width to the right of the point instead
  // of the left.
  tag.x = float(view[0]) / 65536.0f + (mirrorView ? h : -h);
  tag.y = float(view[1]) / 65536.0f;
  tag.depth = float(view[2]) / 65536.0f;
}

void DrawNameTag(Car& car) {
  NameTag& tag = NameTagOf(car);
  if (!tag.text[0]) return;
  // The text's top is above the point: layout y runs down from it.
  DrawTextArgb(tag.text, tag.x, -tag.y - kTagSize, tag.depth, kTagSize, 2.0f * kTagSize, tag.colour, false,
               tag.codePage);
  DrawTextBatch3D(g_labelLists[0], tag.depth, tag.mirrored != 0);
  // Emptying the text means a tag is drawn once for each preparation and cannot reappear at an old
  // place.
  tag.text[0] = 0;
}

}  // namespace kvz

namespace kvz {

float g_overlayFade = 1.0f;

void DrawOverlays() {
  GameSession* s = g_gameSession;
  // The mirror needs the straight-ahead look state, a mirror setting of 2 or more and a material
  // that already has its texture.
  if (s && s->lookState == 0 && s->MirrorValue() >= 2 && g_shared.mirror && g_shared.mirror->texture)
    DrawMirrorOverlay(g_shared.mirror, s->headAngles[1]);
  if (g_dashPicture) DrawDashOverlay(g_dashPicture);
}

void TogglePanelMode(int mode) {
  if (g_gameSession && g_gameSession->editing) return;
  // Asking again for the mode closes it only if the panel is really showing; if something else
  // covers it, the same call brings it to the front instead.
  if (g_customPanelMode == mode && g_interfaceLevel == 1 && g_hudPanel == 0 && g_showNames != 1) {
    g_customPanelMode = 0;
    return;
  }
  if (g_showNames == 1) g_showNames = 2;
  g_interfaceLevel = 1;
  g_hudPanel = 0;
  g_customPanelMode = mode;
}

}  // namespace kvz
