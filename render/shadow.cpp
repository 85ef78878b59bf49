/*
 * Draws casters as flat silhouettes into cells of one atlas, shrinks the atlas and copies the
 * cells into separate textures that the projector records then refer to. RenderShadowTextures
 * drives this: it allocates a cell, fits the projection, draws, and later allocates again at the
 * final size, relying on the same record order to find the same cells. Records of non-zero kind
 * skip the drawing and only get matrices. A failure is remembered in g_shadowFailure and stops
 * later passes until FreeShadowTextures clears it.
 */
#include "render/shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/config.h"
#include "platform/gl_device.h"
#include "render/batch.h"
#include "render/device.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/projector.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "render/transform.h"
#include "render/vertex_shader.h"

namespace kvz {

int g_shadowFailure = kShadowFine;
int g_exactShadowBounds = 0;

namespace {

// Resolution 64 uses 1024, 512 and 256 as the atlas and its two halvings; resolution 32 uses 512,
// 256 and 128.
constexpr int kSharedSizes[4] = {1024, 512, 256, 128};
Texture* g_sharedShadow[4] = {};
Texture* g_casterShadow[64] = {};  // 0-7 64 px, 8-31 32 px, 32-63 16 px

int SharedIndex(int size) {
  for (int i = 0; i < 4; ++i)
    if (kSharedSizes[i] == size) return i;
  return -1;
}

// Returns null for a size outside the table or when creation fails. A failed slot stays null, so a
// later call tries again.
Texture* SharedShadowTexture(int size) {
  const int i = SharedIndex(size);
  if (i < 0) return nullptr;
  // The texture set drops render textures on a device reset: ours are made again on first use.
  g_freeShadowTexturesHook = FreeShadowTextures;
  if (!g_sharedShadow[i]) {
    char name[24];
    std::snprintf(name, sizeof name, "0~SHTX%d", i);
    Texture* t = nullptr;
    if (CreateNamedTexture(name, size, size, gl::kFmtA8R8G8B8, &t, true, 0, 1, 0) == 0) g_sharedShadow[i] = t;
  }
  return g_sharedShadow[i];
}

// The n-th cell of a size uses slot n of that size's range.
Texture* CasterTexture(const ShadowCell& cell, int nth) {
  int first, count;
  if (cell.size >= 64) first = 0, count = 8;
  else if (cell.size >= 32) first = 8, count = 24;
  else first = 32, count = 32;
  // Running out of slots for a size gives null, which the caller turns into a failure of the whole
  // pass.
  if (nth < 0 || nth >= count) return nullptr;
  Texture*& slot = g_casterShadow[first + nth];
  if (!slot) {
    char name[32];
    std::snprintf(name, sizeof name, "X%dY%d~%d", cell.x / std::max(1, cell.size), cell.y / std::max(1, cell.size),
                  cell.size);
    Texture* t = nullptr;
    if (CreateNamedTexture(name, cell.size, cell.size, gl::kFmtA8R8G8B8, &t, true, 0, 1, 0) != 0) return nullptr;
    if (BeginRenderToTexture(t, false)) {
      // White means no shadow. This clear happens once per texture, and a copy that leaves out the
      // outer ring depends on it.
      ClearScreen(0xFFFFFFFFu, 1);
      EndRenderToTexture();
    }
    slot = t;
  }
  return slot;
}

Matrix Inverse(const Matrix& m) {
  // Rigid-with-scale frames only: invert the 3x3 by cofactors, then the translation.
  const float* a = m.m;
  const float det = a[0] * (a[5] * a[10] - a[6] * a[9]) - a[1] * (a[4] * a[10] - a[6] * a[8]) +
                    a[2] * (a[4] * a[9] - a[5] * a[8]);
  Matrix r = gl::IdentityMatrix();
  // A flattened frame has no inverse; the identity avoids dividing by zero.
  if (std::fabs(det) < 1e-12f) return r;
  const float k = 1.0f / det;
  r.m[0] = (a[5] * a[10] - a[6] * a[9]) * k;
  r.m[1] = (a[2] * a[9] - a[1] * a[10]) * k;
  r.m[2] = (a[1] * a[6] - a[2] * a[5]) * k;
  r.m[4] = (a[6] * a[8] - a[4] * a[10]) * k;
  r.m[5] = (a[0] * a[10] - a[2] * a[8]) * k;
  r.m[6] = (a[2] * a[4] - a[0] * a[6]) * k;
  r.m[8] = (a[4] * a[9] - a[5] * a[8]) * k;
  r.m[9] = (a[1] * a[8] - a[0] * a[9]) * k;
  r.m[10] = (a[0] * a[5] - a[1] * a[4]) * k;
  // Points are row vectors with the translation in elements 12 to 14, so the inverse translation
  // is the negated old one taken through the inverted 3x3.
  for (int c = 0; c < 3; ++c) r.m[12 + c] = -(a[12] * r.m[c] + a[13] * r.m[4 + c] + a[14] * r.m[8 + c]);
  return r;
}

// From projected -1..1 to texture 0..1 (u = 0.5 + x / 2, v = 0.5 -+ y / 2), kept before the division by w.
Matrix TextureMatrixOf(const Matrix& projection, bool flipV) {
  Matrix t = projection;
  for (int row = 0; row < 4; ++row) {
    // Column 3 of each row feeds w. Adding half of it here becomes the constant 0.5 after the
    // division, so x / w = -1 gives u = 0 and x / w = 1 gives u = 1.
    const float w = t.m[row * 4 + 3];
    t.m[row * 4 + 0] = 0.5f * t.m[row * 4 + 0] + 0.5f * w;
    t.m[row * 4 + 1] = (flipV ? -0.5f : 0.5f) * t.m[row * 4 + 1] + 0.5f * w;
  }
  return t;
}

void DrawShadowCaster(const ProjectorRecord& r) {
  const float colour[4] = {r.shadowColour[0] / 255.0f, r.shadowColour[1] / 255.0f, r.shadowColour[2] / 255.0f, 1.0f};
  gl::SetVertexShaderConstant(84, colour, 1);
  MakeMaterialCurrent(GetDefaultMaterial(), 10);
  for (int i = 0; i < r.itemCount && i < kProjectorItems; ++i) {
    RenderMesh* mesh = r.itemMeshes[i];
    if (!mesh) continue;
    // Uses the same lastWorld as FitShadowProjection, so the mesh must not move between the fit
    // and this draw. The transpose puts one output component in each of the four constants.
    const Matrix t = MatrixTranspose(MatrixMultiply(mesh->lastWorld, r.projection));
    gl::SetVertexShaderConstant(80, t.m, 4);
    for (SubMesh& sub : mesh->subMeshes) {
      // An item's element number is tried on every submesh, and those without such an element are
      // passed over.
      if (r.itemElements[i] < 0 || r.itemElements[i] >= sub.elementCount) continue;
      UseVertexShader(14, 1, 0);
      FlushRenderStates();
      DrawElement(sub, r.itemElements[i], false, 0, 0, 0);
    }
  }
}

// A textured quad over the whole current target, from the source's texture coordinates.
void CopyQuad(Texture* source, int size, float u0, float v0, float u1, float v1) {
  Material* m = GetDefaultMaterial();
  // The shared default material is borrowed. The batch must be flushed before its own texture goes
  // back, or the quad would no longer refer to source.
  Texture* saved = m->texture;
  m->texture = source;
  Begin2DBatch(m);
  const float s = float(size);
  const int a = Add2DVertexPixels(0.0f, 0.0f, u0, v0, 0xFFFFFFFFu);
  const int b = Add2DVertexPixels(s, 0.0f, u1, v0, 0xFFFFFFFFu);
  const int c = Add2DVertexPixels(s, s, u1, v1, 0xFFFFFFFFu);
  const int d = Add2DVertexPixels(0.0f, s, u0, v1, 0xFFFFFFFFu);
  Add2DQuad(a, b, c, d);
  Flush2DBatch();
  m->texture = saved;
}

}  // namespace

void AddShadowItem(ProjectorRecord& record, RenderMesh* mesh, int element) {
  // Items beyond the record's capacity are dropped without notice. The first item added also gives
  // the fit its origin.
  if (record.itemCount >= kProjectorItems) return;
  record.itemMeshes[record.itemCount] = mesh;
  record.itemElements[record.itemCount] = element;
  ++record.itemCount;
}

// Cells of different sizes share one square without overlapping because each size's numbering
// starts at its own row. In the high mode with s = 256, large cells fill y 0 to 511, medium ones
// start at number 32 (32 / 8 * 128 = 512) and small ones at 224 (224 / 16 * 64 = 896). In the low
// mode with s = 128, small cells start at 32 / 8 * 64 = 256. Casters that find the first eight
// places taken move down one size.
ShadowCell AllocateShadowCell(ShadowCellCounters& n, bool small, int s, bool big) {
  ShadowCell c;
  if (!big) {
    if (!small && n.medium < 8) {
      c.number = n.medium++, c.size = s, c.perRow = 4;
    } else {
      c.number = n.small++ + 32, c.size = s / 2, c.perRow = 8;
    }
  } else if (small) {
    c.number = n.small++ + 224, c.size = s / 4, c.perRow = 16;
  } else if (n.large < 8) {
    c.number = n.large++, c.size = s, c.perRow = 4;
  } else {
    c.number = n.medium++ + 32, c.size = s / 2, c.perRow = 8;
  }
  c.x = (c.number % c.perRow) * c.size;
  c.y = (c.number / c.perRow) * c.size;
  return c;
}

void FitShadowProjection(ProjectorRecord& r, int finalSize) {
  float dx = r.lightDirX, dy = r.lightDirY;
  const float len2 = dx * dx + dy * dy;
  // A light straight overhead has no horizontal direction, so a fixed one is used instead of
  // dividing by almost zero.
  if (len2 <= 0.0001f) {
    dx = 0.0f, dy = 1.0f;
  } else {
    const float k = 1.0f / std::sqrt(len2);
    dx *= k, dy *= k;
  }
  r.lightDirX = dx, r.lightDirY = dy;
  const float g = r.groundHeight;
  const float h = r.lightZ - g;
  Matrix frame = gl::IdentityMatrix();
  frame.m[0] = dx, frame.m[1] = dy, frame.m[2] = 0.0f;
  frame.m[4] = dy, frame.m[5] = -dx, frame.m[6] = 0.0f;
  // The third axis is as long as the light's height above the ground, so in this frame the ground
  // is at 0 and the light at 1. The formulas below depend on that.
  frame.m[8] = 0.0f, frame.m[9] = 0.0f, frame.m[10] = h != 0.0f ? h : 1.0f;
  if (r.itemCount > 0 && r.itemMeshes[0]) {
    frame.m[12] = r.itemMeshes[0]->lastWorld.m[12];
    frame.m[13] = r.itemMeshes[0]->lastWorld.m[13];
  }
  frame.m[14] = g;
  const Matrix inverse = Inverse(frame);
  float light[3];
  const float lp[3] = {r.lightX, r.lightY, r.lightZ};
  MatrixTransformPoint(inverse, lp, light);
  const float lx = light[0], ly = light[1];
  // Starting from 0 keeps the frame's origin, the first mesh's position, inside the fitted range.
  float minU = 0.0f, maxU = 0.0f, minV = 0.0f, maxV = 0.0f;
  const auto take = [&](const Matrix& toFrame, const float* p) {
    float q[3];
    MatrixTransformPoint(toFrame, p, q);
    const float w = 1.0f - q[2];
    if (w <= 1e-4f) return;  // at or above the light: no shadow on the ground
    // Follows the ray from the light through the point down to height 0. With lx = -2, a point at
    // 1 and height 0.5 lands at (1 + 1) / 0.5 = 4.
    const float u = (q[0] - q[2] * lx) / w, v = (q[1] - q[2] * ly) / w;
    minU = std::min(minU, u), maxU = std::max(maxU, u);
    minV = std::min(minV, v), maxV = std::max(maxV, v);
  };
  for (int i = 0; i < r.itemCount && i < kProjectorItems; ++i) {
    RenderMesh* mesh = r.itemMeshes[i];
    if (!mesh) continue;
    const Matrix toFrame = MatrixMultiply(mesh->lastWorld, inverse);
    const bool exact = (r.exactBounds || g_exactShadowBounds) && mesh->boundsPositionCount > 0;
    // bounds holds the 8 box corners first and the mesh positions after them, three floats per
    // point.
    const int first = exact ? 8 : 0, count = exact ? mesh->boundsPositionCount : 8;
    for (int k = 0; k < count; ++k) {
      const size_t at = size_t(first + k) * 3;
      if (at + 3 > mesh->bounds.size()) break;
      take(toFrame, &mesh->bounds[at]);
    }
  }
  // One texel of margin in the final texture, which spans -1..1.
  const float e = 2.0f / float(std::max(finalSize, 4));
  const float span = 1.0f - e;
  const float su = maxU > minU ? 2.0f * span / (maxU - minU) : 1.0f;
  const float sv = maxV > minV ? 2.0f * span / (maxV - minV) : 1.0f;
  Matrix fit = gl::IdentityMatrix();
  fit.m[0] = su, fit.m[5] = sv;
  fit.m[12] = -1.0f + e - minU * su;
  fit.m[13] = -1.0f + e - minV * sv;
  Matrix project = gl::IdentityMatrix();
  // Gives w = 1 - z and depth 0.5 * (1 - z), so after the division every point has depth 0.5. The
  // caster is flattened and its parts cannot be sorted by depth.
  project.m[8] = -lx, project.m[9] = -ly, project.m[10] = -0.5f, project.m[11] = -1.0f;
  project.m[12] = 0.0f, project.m[13] = 0.0f, project.m[14] = 0.5f, project.m[15] = 1.0f;
  // The fit acts on x / w and y / w alike, so it goes after the division's matrix.
  r.projection = MatrixMultiply(MatrixMultiply(inverse, project), fit);
  r.textureMatrix = TextureMatrixOf(r.projection, true);
}

void ComputeLightProjection(ProjectorRecord& r) {
  const float t = std::tan(r.angle);
  Matrix persp = gl::IdentityMatrix();
  // w grows with distance along the placement's third axis, so the projected picture widens as it
  // goes. A tangent near zero falls back to 1 instead of dividing by it.
  persp.m[11] = std::fabs(t) > 1e-6f ? 1.0f / t : 1.0f;
  persp.m[15] = 0.0f;
  r.projection = MatrixMultiply(Inverse(r.placement), persp);
  r.textureMatrix = TextureMatrixOf(r.projection, false);
  r.textureInUse = r.texture;
}

void RenderShadowTextures(int count, int a) {
  g_activeProjectorCount = 0;
  // Returns before touching the records; the active count of 0 set above is what turns shadows
  // off.
  if (g_shadowFailure) return;
  count = std::clamp(count, 0, kProjectorCount);
  for (int i = 0; i < count; ++i) {
    ProjectorRecord& r = g_projectors[i];
    r.textureInUse = nullptr;
    if (r.kind != 0) ComputeLightProjection(r);
  }
  int failure = kShadowFine;
  // Resolutions 32 and 64 give 512 and 1024. A size missing from the table ends in kShadowNoAtlas.
  Texture* atlas = SharedShadowTexture(16 * a);
  int vx = 0, vy = 0, vw = 0, vh = 0;
  gl::GetViewport(&vx, &vy, &vw, &vh);
  const bool big = a >= 64;
  if (!atlas) {
    failure = kShadowNoAtlas;
  } else if (!BeginRenderToTexture(atlas, false)) {
    failure = kShadowAtlasTarget;
  } else {
    g_activeProjectorCount = count;
    // Only fog is saved for later. Culling and depth testing are put back to fixed values, so
    // callers cannot rely on their own settings surviving.
    const uint32_t fog = GetQueuedRenderState(gl::kRsFogEnable);
    QueueRenderState(gl::kRsFogEnable, 0);
    ClearScreen(0xFFFFFFFFu, 1);
    QueueRenderState(gl::kRsZEnable, 0);
    QueueRenderState(gl::kRsCullMode, gl::kCullNone);
    ShadowCellCounters n;
    for (int i = 0; i < count; ++i) {
      ProjectorRecord& r = g_projectors[i];
      if (r.kind != 0) continue;
      const ShadowCell cell = AllocateShadowCell(n, r.small != 0, 4 * a, big);
      gl::SetViewport(cell.x, cell.y, cell.size, cell.size, 0.0f, 1.0f);
      // The cell is four times as wide as the caster's final texture, and the margin must be one
      // texel of the final size, which is four here.
      FitShadowProjection(r, cell.size / 4);
      DrawShadowCaster(r);
    }
    QueueRenderState(gl::kRsCullMode, gl::kCullCCW);
    // Each halving averages four texels into one: the silhouette's edge softens.
    int size = 16 * a;
    Texture* last = atlas;
    for (int pass = 0; pass < (g_testShadows ? 1 : 2) && !failure; ++pass) {
      Texture* next = SharedShadowTexture(size / 2);
      if (!next) {
        failure = kShadowNoShrink;
      } else if (!BeginRenderToTexture(next, false)) {
        failure = kShadowShrinkTarget;
      } else {
        // One texel of the source, such as 1 / 1024 for the first halving in the high mode.
        const float t = 1.0f / float(size);
        CopyQuad(last, size / 2, t, t, 1.0f + t, 1.0f + t);
        last = next;
        size /= 2;
      }
    }
    // Every caster's final cell into its own texture; the white edge around it stays.
    ShadowCellCounters m;
    int nth[3] = {};
    for (int i = 0; i < count && !failure; ++i) {
      ProjectorRecord& r = g_projectors[i];
      if (r.kind != 0) continue;
      // Fresh counters, the same records and the same flags repeat the cell numbers of the drawing
      // loop, now at a quarter of the size: a cell at x = 256 is found at 64. Changing the order
      // or the skip test in one loop only would mix up the shadows.
      const ShadowCell cell = AllocateShadowCell(m, r.small != 0, a, big);
      int& k = nth[cell.size >= 64 ? 0 : cell.size >= 32 ? 1 : 2];
      Texture* own = CasterTexture(cell, k++);
      if (!own) {
        failure = kShadowNoCasterTexture;
        break;
      }
      if (!g_testShadows) {
        // A plain copy: without border addressing the cell's outer ring stays the texture's own white.
        const int ring = g_engine.caps.borderAddressing ? 0 : 1;
        if (gl::CopyTextureRect(last->image, cell.x + ring, cell.y + ring, cell.size - 2 * ring, cell.size - 2 * ring,
                                own->image, ring, ring) != gl::kOk) {
          failure = kShadowNoCasterTexture;
          break;
        }
      } else {
        if (!BeginRenderToTexture(own, false)) {
          failure = kShadowNoCasterTexture;
          break;
        }
        const float s = float(size);
        CopyQuad(last, cell.size, float(cell.x) / s, float(cell.y) / s, float(cell.x + cell.size) / s,
                 float(cell.y + cell.size) / s);
      }
      r.textureInUse = own;
    }
    // Also reached after a failure inside the loops, since they end early instead of returning.
    QueueRenderState(gl::kRsFogEnable, fog);
    QueueRenderState(gl::kRsZEnable, 1);
  }
  // From here on the frame's target, viewport and scene are taken up again, whether or not the
  // pass succeeded.
  EndRenderToTexture();
  gl::SetViewport(vx, vy, vw, vh, 0.0f, 1.0f);
  BeginDeviceScene();
  FlushRenderStates();
  // Records handled before the failure may already hold a texture, so the count is cleared to keep
  // them out of use.
  if (failure) {
    g_shadowFailure = failure;
    g_activeProjectorCount = 0;
  }
}

// Clearing the failure lets the next pass try again, and the null slots make it create its
// textures anew. Also installed as the hook for dropped render textures.
void FreeShadowTextures() {
  g_shadowFailure = kShadowFine;
  for (Texture*& t : g_sharedShadow) {
    if (t) DeleteTexture(t);
    t = nullptr;
  }
  for (Texture*& t : g_casterShadow) {
    if (t) DeleteTexture(t);
    t = nullptr;
  }
}

}  // namespace kvz
