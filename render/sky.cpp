/*
 * Builds a sky dome and a thin horizon band as meshes and draws them around the camera. SetUpSky
 * can begin the frame, clears the screen and builds the meshes if there are none; DrawSky then
 * draws them. They are kept until ClearSkyMeshes, so a new material, heading, size or colour has
 * no effect before that. Angles count 65536 to a turn, and lengths and table values are 16.16
 * fixed point.
 */
#include "render/sky.h"

#include <cstdio>

#include "core/config.h"
#include "core/fixed.h"
#include "platform/gl_device.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/render_state.h"
#include "render/shared_textures.h"
#include "render/transform.h"

namespace kvz {

SkyMeshes g_sky;

namespace {

constexpr float kFixedToFloatSky = 1.0f / 65536.0f;

// The product needs 64 bits before the shift: 2.0 times 0.5 is 0x20000 * 0x8000 >> 16 = 0x10000,
// or 1.0.
int32_t Scale(int32_t value, int32_t fixed) { return int32_t((int64_t(value) * fixed) >> 16); }

// Polar 0 is the top of the dome and 16384 the horizon, where the ring has its full radius and z
// is 0.
MeshVertex Point(int32_t radius, int32_t height, int polar, int azimuth) {
  const int32_t r = Scale(radius, SinTable[polar & 0xFFFF]);
  MeshVertex v;
  v.x = float(Scale(r, CosTable[azimuth & 0xFFFF])) * kFixedToFloatSky;
  v.y = float(Scale(r, SinTable[azimuth & 0xFFFF])) * kFixedToFloatSky;
  v.z = float(Scale(height, CosTable[polar & 0xFFFF])) * kFixedToFloatSky;
  return v;
}

// Two triangles per step between two rings of 64 points, the half step of the offset ring followed.
void JoinRings(SubMesh& s, int prev, int cur, bool prevOffset) {
  for (int k = 0; k < kSkyRingPoints; ++k) {
    const int k1 = (k + 1) % kSkyRingPoints;
    if (prevOffset) {
      s.AddTriangle(prev + k, cur + k1, cur + k);
      s.AddTriangle(prev + k, prev + k1, cur + k1);
    } else {
      s.AddTriangle(prev + k, prev + k1, cur + k);
      s.AddTriangle(prev + k1, cur + k1, cur + k);
    }
  }
}

}  // namespace

// Only the pointers are dropped; the next SetUpSky that reaches the build makes new meshes under
// the next number.
void ClearSkyMeshes() {
  g_sky.sky = nullptr;
  g_sky.horizon = nullptr;
}

void BuildSky(Material* material, int heading, int32_t radius, int32_t height, uint32_t horizonColour) {
  char name[16];
  std::snprintf(name, sizeof name, "SKY%d", g_sky.number);
  RenderMesh* sky = CreateRenderMesh(name);
  sky->CreateSubMeshes(1, 1);
  sky->SetSubMeshMaterial(0, material);
  sky->BeginElement();
  SubMesh& s = sky->subMeshes[0];
  MeshVertex top;
  top.z = float(height) * kFixedToFloatSky;
  top.u = top.v = 0.5f;
  s.AddVertex(top);
  for (int r = 0; r < kSkyRings; ++r) {
    const bool offset = r % 2 == 0;
    // At the horizon d is 16384, and d / 32768 gives 0.5, the edge circle of the picture.
    const int d = (r + 1) * 1024;
    for (int k = 0; k < kSkyRingPoints; ++k) {
      const int step = k * 1024 + (offset ? 512 : 0);
      // The heading turns the point but not the texture angle below, and so rotates the picture
      // around the dome.
      MeshVertex v = Point(radius, height, d, heading + step);
      // The picture is polar: zenith at its centre, the horizon on the circle of radius 0.5.
      const int phi = -step;
      v.u = 0.5f - float(CosTable[phi & 0xFFFF]) * kFixedToFloatSky * float(d) / 32768.0f;
      v.v = 0.5f - float(SinTable[phi & 0xFFFF]) * kFixedToFloatSky * float(d) / 32768.0f;
      s.AddVertex(v);
    }
  }
  // A fan around vertex 0, the top. The remainder closes the ring, so the last triangle joins
  // points 64 and 1.
  for (int k = 0; k < kSkyRingPoints; ++k) s.AddTriangle(0, 1 + (k + 1) % kSkyRingPoints, 1 + k);
  for (int r = 1; r < kSkyRings; ++r) JoinRings(s, 1 + (r - 1) * kSkyRingPoints, 1 + r * kSkyRingPoints, (r - 1) % 2 == 0);
  sky->EndElement();

  std::snprintf(name, sizeof name, "HOR%d", g_sky.number);
  RenderMesh* horizon = CreateRenderMesh(name);
  horizon->CreateSubMeshes(1, 1);
  horizon->SetSubMeshMaterial(0, g_shared.plainWhite);
  horizon->BeginElement();
  SubMesh& h = horizon->subMeshes[0];
  uint32_t c = horizonColour;
  // Halves the colour channels; the mask removes the bit that the shift carries from one channel
  // into the next.
  if (g_vertexLighting.overbright) c = (c >> 1) & 0xFF7F7F7Fu;
  // 16 units either side of the horizon are about 0.09 degrees, which keeps the band thin.
  const int polar[3] = {16368, 16384, 16400};
  for (int ring = 0; ring < 3; ++ring) {
    for (int k = 0; k < kSkyRingPoints; ++k) {
      MeshVertex v = Point(radius / 2, height, polar[ring], k * 1024);
      // Opaque along the middle ring only; the edges fade out.
      v.diffuse = ring == 1 ? c : (c & 0x00FFFFFFu);
      h.AddVertex(v);
    }
  }
  JoinRings(h, 0, kSkyRingPoints, false);
  JoinRings(h, kSkyRingPoints, 2 * kSkyRingPoints, false);
  horizon->EndElement();

  sky->Finish(false);
  horizon->Finish(false);
  g_sky.sky = sky;
  g_sky.horizon = horizon;
  ++g_sky.number;
}

int SetUpSky(Material* material, float heading, int32_t radius, int32_t height, uint32_t clearColour,
             uint32_t horizonColour, bool startFrame) {
  if (startFrame && g_display.frameBegun) return 0;
  if (!material) material = GetDefaultMaterial();
  if (startFrame) {
    WaitForGraphicsCard();
    // A non-zero result is added to noDraw, which then stops the drawing here.
    g_display.noDraw += BeginDeviceFrame();
    if (g_display.noDraw) return 0;
  }
  // With the sky switched off the fog colour fills the screen, and 0 tells the caller that no sky
  // was set up.
  if (g_skyRes == 0) {
    ClearScreen(CameraFogColour(), 3);
    return 0;
  }
  ClearScreen(clearColour, startFrame ? 3 : 1);
  // 10430 is about 65536 / (2 * pi), so the heading is in radians: 1.5708 becomes 16383, a quarter
  // turn.
  if (!g_sky.sky) BuildSky(material, int(heading * 10430.0f), radius, height, horizonColour);
  return 1;
}

void DrawSky() {
  if (!g_sky.sky || !CurrentCamera) return;
  // Without depth test or depth writes the sky covers whatever is already drawn and hides nothing
  // drawn later, so it must come before the scene.
  QueueRenderState(gl::kRsZWriteEnable, 0);
  QueueRenderState(gl::kRsZFunc, gl::kCmpAlways);
  // Seen from inside: either face of the dome is the sky.
  const uint32_t cull = GetQueuedRenderState(gl::kRsCullMode);
  QueueRenderState(gl::kRsCullMode, gl::kCullNone);
  const FixedVec3& p = CurrentCamera->position;
  // Only the camera's position goes in, so the dome moves along with it and never gets nearer, but
  // does not turn with it.
  Matrix world = gl::IdentityMatrix();
  world.m[12] = float(p.x) * kFixedToFloatSky;
  world.m[13] = float(p.y) * kFixedToFloatSky;
  world.m[14] = float(p.z) * kFixedToFloatSky;
  SetWorldMatrix(world);
  g_sky.sky->MarkElement(0, 0);
  g_sky.sky->DrawElements();
  if (g_sky.horizon) {
    QueueRenderState(gl::kRsAlphaBlendEnable, 1);
    g_sky.horizon->MarkElement(0, 0);
    g_sky.horizon->DrawElements();
    QueueRenderState(gl::kRsAlphaBlendEnable, 0);
  }
  SetWorldMatrix(gl::IdentityMatrix());
  // The cull mode returns to its saved value, while depth and blending get fixed values, whatever
  // was set before the call.
  QueueRenderState(gl::kRsCullMode, cull);
  QueueRenderState(gl::kRsZFunc, gl::kCmpLessEqual);
  QueueRenderState(gl::kRsZWriteEnable, 1);
}

}  // namespace kvz
