#pragma once
// Shared set-up of the 3D view tests: a camera looking north at a wall of quads in the plane y = 0.
#include <cstdint>
#include <string>
#include <vector>

#include "core/fixed.h"
#include "core/vecmath.h"
#include "gfx_test_util.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/projector.h"
#include "render/render_state.h"
#include "render/screen_layout.h"
#include "render/texture.h"
#include "render/transform.h"

namespace kvz::test {

// The camera 10 m south of the origin looking north, a 90 degree view over the whole target.
inline void LookNorth(Camera* camera, int width = 320, int height = 240) {
  BuildTrigTables();
  InitCamera(camera, FixedVec3{0, -10 * kFixedOne, 0}, FixedVec3{0, -kFixedOne, 0}, 2.0f,
             FixedVec3{0, -kFixedOne, 0});
  OrthoScale = 0;
  BuildViewMatrix();
  SetCameraViewport(0, 0, width, height, 0.0f, 0.0f, 2.0f, 1.0f);
}

// The camera at eye looking at the target, 90 degrees across the whole target of width x height.
inline void LookAt(Camera* camera, const Vec3& eye, const Vec3& target, int width = 320, int height = 240) {
  BuildTrigTables();
  Vec3 back = eye - target;
  Vec3Normalize(back);
  InitCamera(camera, Vec3ToFixed(eye), Vec3ToFixed(back), 2.0f, FixedVec3{0, 0, kFixedOne});
  OrthoScale = 0;
  BuildViewMatrix();
  SetCameraViewport(0, 0, width, height, 0.0f, 0.0f, 2.0f, 1.0f);
}

// Pixel of a world point through the camera (x right, y down), or false behind the eye.
inline bool ToPixel(const FixedVec3& world, float* px, float* py, int width = 320, int height = 240) {
  FixedVec3 c;
  FixedTransform::ToWorld(ViewMatrixFixed, world, c);
  if (c.z <= 0) return false;
  const float x = float(c.x) / float(c.z), y = float(c.y) / float(c.z) * float(width) / float(height);
  *px = (x + 1.0f) * 0.5f * float(width);
  *py = (1.0f - y) * 0.5f * float(height);
  return true;
}

// A quad facing the camera (normal toward -y) from (x0, z0) to (x1, z1) in the plane y = 0; the
// texture coordinates span 0..1 left to right and top to bottom.
inline void AddWallQuad(SubMesh& s, float x0, float z0, float x1, float z1, uint32_t colour = 0xFFFFFFFFu) {
  auto v = [&](float x, float z, float u, float t) {
    MeshVertex m;
    m.x = x;
    m.y = 0.0f;
    m.z = z;
    m.ny = -1.0f;
    m.u = u;
    m.v = t;
    m.diffuse = colour;
    return s.AddVertex(m);
  };
  const int a = v(x0, z1, 0.0f, 0.0f), b = v(x1, z1, 1.0f, 0.0f), c = v(x1, z0, 1.0f, 1.0f), d = v(x0, z0, 0.0f, 1.0f);
  s.AddTriangle(a, b, c);
  s.AddTriangle(a, c, d);
}

// A square picture of one colour per quadrant (top-left, top-right, bottom-left, bottom-right), made
// in memory as the texture set makes its plain pictures.
inline Texture* QuadrantTexture(const char* name, const uint32_t colours[4]) {
  std::vector<uint8_t> px(16 * 16 * 4);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint32_t c = colours[(y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)];
      uint8_t* p = &px[(static_cast<size_t>(y) * 16 + x) * 4];
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      p[3] = 255;
    }
  }
  const TextureLoader saved = g_textureLoader;
  g_textureLoader.memPicture = px.data();
  g_textureLoader.memPictureSize = 16;
  g_textureLoader.memPictureGiven = true;
  Texture* t = nullptr;
  LoadNamedTexture(name, &t, 0);
  g_textureLoader = saved;
  return t;
}

// Texture matrix that spreads a projector over the wall x -2..2, z 2..-2 (u across, v down).
inline Matrix WallProjection() {
  Matrix m{};
  m.m[0] = 0.25f;
  m.m[9] = -0.25f;
  m.m[12] = 0.5f;
  m.m[13] = 0.5f;
  m.m[15] = 1.0f;
  return m;
}

// 0..255 of a 0..1 light value.
inline uint32_t Rgb(float r, float g, float b) {
  auto c = [](float v) { return static_cast<uint32_t>(v >= 1.0f ? 255 : v <= 0.0f ? 0 : v * 255.0f + 0.5f); };
  return (c(r) << 16) | (c(g) << 8) | c(b);
}

}  // namespace kvz::test
