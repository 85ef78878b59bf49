/*
 * Lights mesh vertices into packed colours and draws a level range by range through the 3D batch.
 * LightLevelVertex stores a colour with the sun and one without; LitMeshLevel::Draw uses the first
 * and does no lighting itself. Ranges have no start index: each begins where the one before it
 * ended, so their order must match the vertex and triangle arrays.
 */
#include "render/lod.h"

#include <algorithm>
#include <cmath>

#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"

namespace kvz {

namespace {

// Maps a level vertex to its index in the current batch; shared by all levels, and valid only for
// the range being drawn.
int32_t g_batchIndex[kMaxLevelVertices];

int32_t Mul16(int64_t a, int64_t b) { return static_cast<int32_t>((a * b) >> 16); }

uint32_t PackLit(const int32_t light[3], const uint8_t colour[4], int shift) {
  int ch[3];
  for (int c = 0; c < 3; ++c) {
    // Light is capped before the product and the channel after it. With shift 7, light 128 leaves
    // a colour unchanged and 255 nearly doubles it; shift 8 halves both results.
    const int64_t l = std::min<int32_t>(light[c], 255);
    ch[c] = static_cast<int>(std::min<int64_t>((l * colour[c]) >> shift, 255));
  }
  return g_vertexLighting.packer(ch[0], ch[1], ch[2]);
}

}  // namespace

void LightLevelVertex(LitVertex& vertex, const uint8_t colour[4], const FixedVec3& n, int lightShift) {
  const LightingState& L = g_vertexLighting;
  // Bit 0 of the fourth byte marks a vertex that takes its colour unlit.
  if (colour[3] & 1) {
    vertex.colour = vertex.colourNoSun = L.packer(colour[0], colour[1], colour[2]);
    return;
  }
  // The normal's z becomes a sky share from 0 facing down to 1 facing up. With base 100 and range
  // 100, the ambient light is 100 facing up, 75 on a wall and 50 facing down.
  const int32_t sky = (n.z + 0x10000) >> 1;
  int32_t ambient[3];
  for (int c = 0; c < 3; ++c) ambient[c] = (L.ambientBase[c] + Mul16(L.ambientRange[c], sky)) >> 1;
  const int shift = 7 + (L.overbright ? 1 : 0) + lightShift;
  const int64_t s = (int64_t(n.x) * L.worldLight.x + int64_t(n.y) * L.worldLight.y + int64_t(n.z) * L.worldLight.z) >> 16;
  vertex.colourNoSun = PackLit(ambient, colour, shift);
  // Turned away from the sun, so both colours are the same.
  if (s <= 0) {
    vertex.colour = vertex.colourNoSun;
    return;
  }
  int32_t lit[3];
  for (int c = 0; c < 3; ++c) lit[c] = ambient[c] + Mul16(s, L.sun[c]);
  vertex.colour = PackLit(lit, colour, shift);
}

void LitMeshLevel::Reset() {
  LodLevel::Reset();
  vertices = {};
  triangles = {};
  ranges = {};
}

void LitMeshLevel::Draw() {
  const Camera* cam = CurrentCamera;
  size_t firstVertex = 0, firstTriangle = 0;
  for (const MaterialRange& r : ranges) {
    const size_t v0 = firstVertex, t0 = firstTriangle;
    // Ranges of 100 and 50 points cover vertices 0 to 99 and 100 to 149; a negative count moves
    // nothing on.
    firstVertex += size_t(std::max(0, r.pointCount));
    firstTriangle += size_t(std::max(0, r.triangleCount));
    // A level past the batch-index table, or ranges that overrun their arrays, draw no further.
    if (firstVertex > vertices.size() || firstVertex > size_t(kMaxLevelVertices) || firstTriangle > triangles.size())
      break;
    Begin3DBatch(r.material, r.pointCount, r.triangleCount);
    // Without a camera the range falls back to its stored texture coordinates.
    const bool env = (r.flags & kRangeEnvMapped) && cam;
    for (size_t i = v0; i < firstVertex; ++i) {
      const LitVertex& lv = vertices[i];
      float u = lv.u, v = lv.v;
      if (env) {
        float d[3] = {float(int64_t(lv.position.x) - cam->position.x), float(int64_t(lv.position.y) - cam->position.y),
                      float(int64_t(lv.position.z) - cam->position.z) * cam->envZScale};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A vertex exactly at the camera has no direction, and dividing would give invalid
        // coordinates.
        if (len > 0.0f)
          for (float& x : d) x /= len;
        const float* N = lv.normal;
        const float vn = d[0] * N[0] + d[1] * N[1] + d[2] * N[2];
        // The view direction mirrored at the normal: (0, 1, 0) on a normal of (0, -1, 0) comes
        // straight back as (0, -1, 0), and with sine 0 and cosine 1 gives u 0.5 and v 0.
        const float R[3] = {d[0] - 2.0f * vn * N[0], d[1] - 2.0f * vn * N[1], d[2] - 2.0f * vn * N[2]};
        const float sinH = cam->envHeadingSine, cosH = cam->envHeadingCosine;
        u = (R[1] * sinH + R[0] * cosH + 1.0f) / 2.0f;
        v = (R[1] * cosH - R[0] * sinH + 1.0f) / 2.0f;
      }
      g_batchIndex[i] = Add3DVertex(float(lv.position.x) * kFixedToFloat, float(lv.position.y) * kFixedToFloat,
                                    float(lv.position.z) * kFixedToFloat, u, v, lv.colour);
    }
    // Triangle indices count over the whole level, but only this range's vertices are in the
    // batch; any other index would pick up a stale table entry.
    const auto inRange = [&](int32_t i) { return i >= int64_t(v0) && i < int64_t(firstVertex); };
    for (size_t t = t0; t < firstTriangle; ++t) {
      const int32_t* x = triangles[t].index;
      if (!inRange(x[0]) || !inRange(x[1]) || !inRange(x[2])) continue;
      Add3DTriangle(g_batchIndex[x[0]], g_batchIndex[x[2]], g_batchIndex[x[1]]);
    }
    Flush3DBatch();
  }
}

}  // namespace kvz
