// The end caps of section profiles: triangles in the profile's upright plane, textured across the
// cap's box, drawn from the side they face.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/dmath.h"
#include "core/fixed.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/material.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "render/transform.h"
#include "world/material.h"
#include "world/road_section.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {

namespace {

// Compares the last five characters without regard to case. A name that is only the suffix does
// not count: "ROADALPHA" matches, "ALPHA" does not.
bool HasAlphaSuffix(const char* name) {
  const size_t n = strnlen(name, 16);
  if (n <= 5) return false;
  for (const char* tail : {"ALPHA", "ALP15", "ALP24", "ATEST"})
    if (strncasecmp(name + n - 5, tail, 5) == 0) return true;
  return false;
}

}  // namespace

void ProfileObject::MapCapTexture(int32_t latMin, int32_t latMax, int32_t hMin, int32_t hMax) {
  const World* w = g_trackWorld;
  const TrackMaterial* m = w ? w->materials.Get(capMaterial) : nullptr;
  // A box without width or height would divide by zero below, so the points keep the texture
  // coordinates they have.
  if (!(profileFlags & 8) || !m || latMax == latMin || hMax == hMin) return;
  // The stored name may fill all 16 bytes without a terminator; the 17th byte supplies it.
  char name[17] = {};
  std::memcpy(name, m->textureName, 16);
  if (HasAlphaSuffix(name)) profileFlags |= 0x20;
  // The material's texture rectangle (band values, 1/64 units) and orientation byte.
  const float rw = m->bandValues[0] / 64.0f, rh = m->bandValues[1] / 64.0f;
  const float uOff = m->bandValues[2] / 64.0f, vOff = m->bandValues[3] / 64.0f;
  const float* o = TextureOrientation(m->kindBytes[0]);
  const float latRange = float(int64_t(latMax) - latMin), hRange = float(int64_t(hMax) - hMin);
  for (int i = 0; i < pointCount; ++i) {
    ProfilePoint& p = points[i];
    const float fu = float(int64_t(p.lateralOffset) - latMin) * rw / latRange + uOff;
    // v runs downwards: with a rectangle height of 1 and no offset, the lowest point gets 1 and
    // the highest 0.
    const float fv = (1.0f - vOff) - float(int64_t(p.height) - hMin) * rh / hRange;
    // Stored as 16-bit fractions of one texture. Values outside 0 to 1 are clamped, not repeated,
    // so 1.5 is stored as 65535.
    p.texU = static_cast<uint16_t>(std::clamp(RoundEven((fu * o[0] + fv * o[1] + o[4]) * 65535.0f), 0, 65535));
    p.texV = static_cast<uint16_t>(std::clamp(RoundEven((fv * o[3] + fu * o[2] + o[5]) * 65535.0f), 0, 65535));
  }
}

void ProfileObject::Draw() {
  const Camera* cam = CurrentCamera;
  World* w = g_trackWorld;
  if (capCount == 0 || !cam || !w) return;
  const FixedMat3& view = ViewMatrixFixed.rotation;
  const FixedVec3 rel{Low32(int64_t(centre.x) - cam->position.x), Low32(int64_t(centre.y) - cam->position.y),
                      Low32(int64_t(centre.z) - cam->position.z)};
  FixedVec3 inView;
  FixedMat3::Transform(view, rel, inView);
  if (TestSphereInFrustum(inView, boundingRadius) == kSphereOutside) return;
  const float c = DCos(heading), s = DSin(heading);
  // The sign tells which side of the profile plane the camera is on. At heading 0 a centre at
  // greater y than the camera gives 128, a smaller y gives 64; the bits match those Init puts on
  // the triangles.
  const uint8_t side = c * float(rel.y) - s * float(rel.x) >= 0.0f ? 128 : 64;
  if (!(profileFlags & side)) return;

  FixedVec3 origin, lateral;
  // Point heights are absolute, so the origin is taken at z 0 and only the camera's height is
  // subtracted.
  FixedMat3::Transform(view, {Low32(int64_t(x) - cam->position.x), Low32(int64_t(y) - cam->position.y),
                              Low32(-int64_t(cam->position.z))},
                       origin);
  FixedMat3::Transform(view, {RoundEven(c * 65536.0f), RoundEven(s * 65536.0f), 0}, lateral);
  // This is the world's z axis after the view rotation, read straight from the matrix.
  const FixedVec3 up{view.At(0, 2), view.At(1, 2), view.At(2, 2)};

  const TrackMaterial* m = w->materials.Get(capMaterial);
  const bool textured = (profileFlags & 8) && m;
  Material* material = g_shared.plainWhite;
  if (textured && w->drawing && size_t(capMaterial) < w->drawing->materials.size() &&
      w->drawing->materials[capMaterial])
    material = w->drawing->materials[capMaterial];
  ColourBytes colour{255, 255, 255, 0};
  if (m) {
    const uint8_t* b = textured ? m->litColour : m->baseColour;
    colour = {b[0], b[1], b[2], b[3]};
  }
  // The normal is turned towards the camera's side. The cap is flat, so one lit colour serves all
  // its vertices.
  const LightVec normal = side == 64 ? LightVec{RoundEven(-s * 65536.0f), RoundEven(c * 65536.0f), 0}
                                     : LightVec{RoundEven(s * 65536.0f), RoundEven(-c * 65536.0f), 0};
  const uint32_t lit = LightVertexOrFixed(normal, colour);

  // The vertices are already computed in view space, so the view matrix must be neutral while they
  // are drawn and is put back after the flush.
  ResetViewMatrix();
  Begin3DBatch(material, pointCount, capCount);
  // All points are added in order, used by a cap or not, because the triangles below pass point
  // numbers as vertex numbers.
  for (int i = 0; i < pointCount; ++i) {
    const ProfilePoint& p = points[i];
    auto axis = [&](int32_t o, int32_t a, int32_t u) {
      return float(int64_t(o) + ((int64_t(p.lateralOffset) * a) >> 16) + ((int64_t(p.height) * u) >> 16)) *
             kFixedToFloat;
    };
    const float u = textured ? p.texU / 65535.0f : 0.0f, v = textured ? p.texV / 65535.0f : 0.0f;
    Add3DVertex(axis(origin.x, lateral.x, up.x), axis(origin.y, lateral.y, up.y), axis(origin.z, lateral.z, up.z), u, v,
                lit);
  }
  for (int i = 0; i < capCount; ++i) {
    const CapTriangle& t = caps[i];
    // A triangle carrying both side bits is drawn from either side.
    if (t.side & side) Add3DTriangle(t.point[2], t.point[1], t.point[0]);
  }
  Flush3DBatch();
  SetViewMatrix(ViewMatrixFloat);
}

}  // namespace kvz
