/*
 * Turns quads and triangles in -1..1 coordinates into vertices of one 2D batch, opened by the
 * first shape after a flush and drawn by UiFlush. A batch has one material, so binding another
 * texture or changing the blend state flushes first. Textures are reached through handles that
 * index a table, and each lookup checks that the texture set still holds the entry. Circles,
 * squares and rotated glyphs are built from the same two add calls; rotated glyphs belong between
 * BeginGlyphQuads, which binds their font texture, and EndGlyphQuads, which flushes them.
 */
#include "ui/prims.h"

#include <cmath>
#include <cstring>
#include <string>

#include "render/batch.h"
#include "render/device.h"
#include "render/material.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "ui/font.h"
#include "ui/text.h"

namespace kvz {

// While this is set, shapes are copied into it before the device is asked for, so recording works
// without one. The vector is never freed here.
std::vector<UiRecordedShape>* g_uiRecord = nullptr;
float g_screenAspect = 0.75f;

namespace {
uint32_t g_boundTexture = 0;
// Vertices handed in since the last flush, counted even when no device took them.
int g_pending = 0;
int g_glyphTexture = -1;
bool g_begun = false;

// Textures of the interface by handle (index + 1) with the material that draws each.
// The texture set owns the records: an entry counts only while the set still holds it by its name.
struct UiTexture {
  std::string name;
  Texture* texture = nullptr;
};
std::vector<UiTexture> g_textures;

UiTexture* Lookup(uint32_t handle) {
  if (handle == 0 || handle > g_textures.size()) return nullptr;
  UiTexture& t = g_textures[handle - 1];
  if (!t.texture) return nullptr;
  // The texture may have been deleted elsewhere, so the stored pointer is compared but not
  // followed. A mismatch empties the slot, which CreateAlphaTexture can then reuse.
  if (FindTexture(t.name.c_str()) != t.texture) {
    t = UiTexture{};
    return nullptr;
  }
  return &t;
}

Material* MaterialOf(uint32_t handle) {
  UiTexture* t = Lookup(handle);
  if (!t) return nullptr;  // untextured: the default material
  Material* m = FindMaterial(t->texture, 0, 0, 0, 0, nullptr);
  return m ? m : CreateMaterial(t->texture, 0, 0, 0, 0, nullptr);
}

void EnsureBegun() {
  if (g_begun || !TextDeviceReady()) return;
  Begin2DBatch(MaterialOf(g_boundTexture));
  g_begun = true;
}

float Cross(const UiVertex& a, const UiVertex& b, const UiVertex& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

int Vertex(const UiVertex& v) { return Add2DVertex(v.x, v.y, v.u, v.v, v.colour); }

bool WriteAlpha(Texture* t, int x0, int y0, int w, int h, const uint8_t* alpha) {
  int pitch = 0;
  auto* dst = static_cast<uint8_t*>(gl::LockTextureLevel(t->image, 0, &pitch, 0));
  if (!dst) return false;
  for (int y = 0; y < h; ++y) {
    // Texels outside the texture are skipped, but the source index still counts them, so a block
    // that is partly outside keeps its alignment: 8 columns at x0 = -2 write source columns 2 to
    // 7.
    if (y0 + y < 0 || y0 + y >= t->height) continue;
    for (int x = 0; x < w; ++x) {
      if (x0 + x < 0 || x0 + x >= t->width) continue;
      dst[size_t(y0 + y) * size_t(pitch) + size_t(x0 + x)] = alpha[size_t(y) * size_t(w) + size_t(x)];
    }
  }
  gl::UnlockTextureLevel(t->image, 0);
  return true;
}
}  // namespace

void UiBindTexture(uint32_t texture) {
  // The flush comes before the change because the open batch took its material from the old
  // texture.
  if (texture != g_boundTexture) UiFlush();
  g_boundTexture = texture;
}

uint32_t UiBoundTexture() { return g_boundTexture; }

void UiAddQuad(const UiVertex v[4]) {
  if (g_uiRecord) {
    UiRecordedShape s;
    s.texture = g_boundTexture;
    s.count = 4;
    for (int i = 0; i < 4; ++i) s.v[i] = v[i];
    g_uiRecord->push_back(s);
  }
  EnsureBegun();
  if (g_begun) {
    // Strip order (A, B, C, D) goes round as A C D B; the device culls one winding, so every
    // quad is sent clockwise on screen (y grows downwards).
    const UiVertex* q[4] = {&v[0], &v[2], &v[3], &v[1]};
    // Corners (0,0), (0,1), (1,0), (1,1) give a cross product of 1 for A C D and stay as they are.
    // A mirrored quad gives a negative one, and swapping its second and fourth corners reverses
    // the direction.
    if (Cross(*q[0], *q[1], *q[2]) < 0) std::swap(q[1], q[3]);
    int a = Vertex(*q[0]), b = Vertex(*q[1]), c = Vertex(*q[2]), d = Vertex(*q[3]);
    // One negative vertex index drops the whole quad, so no partial shape is drawn.
    if (a >= 0 && b >= 0 && c >= 0 && d >= 0) Add2DQuad(a, b, c, d);
  }
  g_pending += 4;
  // The 1280th quad brings the count to 5120 and flushes; the next shape opens a new batch with
  // the same texture.
  if (g_pending > 5119) UiFlush();
}

void UiAddTriangle(const UiVertex& a, const UiVertex& b, const UiVertex& c) {
  if (g_uiRecord) {
    UiRecordedShape s;
    s.texture = g_boundTexture;
    s.count = 3;
    s.v[0] = a, s.v[1] = b, s.v[2] = c;
    g_uiRecord->push_back(s);
  }
  EnsureBegun();
  if (g_begun) {
    bool flip = Cross(a, b, c) < 0;
    int ia = Vertex(a), ib = Vertex(flip ? c : b), ic = Vertex(flip ? b : c);
    if (ia >= 0 && ib >= 0 && ic >= 0) Add2DTriangle(ia, ib, ic);
  }
  g_pending += 3;
  if (g_pending > 5119) UiFlush();
}

void UiFlush() {
  if (g_begun) Flush2DBatch();
  g_begun = false;
  g_pending = 0;
}

int UiPendingVertices() { return g_pending; }

void UiSetBlend(bool on) {
  if (!TextDeviceReady()) return;
  // Shapes still waiting must be drawn under the old state.
  UiFlush();
  QueueRenderState(gl::kRsAlphaBlendEnable, on ? 1 : 0);
  // Interface quads fade by their vertex alpha as well as by the texture's.
  QueueTextureStageState(0, gl::kTssAlphaOp, on ? gl::kTopModulate : gl::kTopSelectArg1);
  QueueTextureStageState(0, gl::kTssAlphaArg2, on ? gl::kTaDiffuse : gl::kTaCurrent);
}

bool TextDeviceReady() { return g_engine.state == 2; }

uint32_t CreateAlphaTexture(const char* name, int width, int height, const uint8_t* alpha) {
  if (!TextDeviceReady()) return 0;
  Texture* t = nullptr;
  // Alpha alone, sampled as white: a byte a texel.
  if (CreateNamedTexture(name, width, height, gl::kFmtA8, &t, false, 0, 1, 0) != 0 || !t) return 0;
  if (alpha && !WriteAlpha(t, 0, 0, width, height, alpha)) {
    DeleteTexture(t);
    return 0;
  }
  // A handle is a position in the table, so dead slots are refilled in place; removing them would
  // shift the handles after them.
  for (size_t i = 0; i < g_textures.size(); ++i)
    if (!Lookup(uint32_t(i + 1))) {
      g_textures[i] = {t->name, t};
      return uint32_t(i + 1);
    }
  g_textures.push_back({t->name, t});
  return uint32_t(g_textures.size());
}

bool UiTextureAlive(uint32_t handle) { return Lookup(handle) != nullptr; }
Material* UiTextureMaterial(uint32_t handle) { return MaterialOf(handle); }

uint32_t RegisterUiTexture(const char* name) {
  Texture* t = FindTexture(name);
  if (!t || !t->image) return 0;
  // Registering a texture that already has a live handle returns that handle again.
  for (size_t i = 0; i < g_textures.size(); ++i)
    if (Lookup(uint32_t(i + 1)) && g_textures[i].texture == t) return uint32_t(i + 1);
  g_textures.push_back({t->name, t});
  return uint32_t(g_textures.size());
}

void UpdateAlphaTexture(uint32_t handle, int x, int y, int width, int height, const uint8_t* alpha) {
  UiTexture* t = Lookup(handle);
  if (t) WriteAlpha(t->texture, x, y, width, height, alpha);
}

void ReleaseAlphaTexture(uint32_t handle) {
  UiTexture* t = Lookup(handle);
  if (!t) return;
  // Unbinding flushes the shapes that still use the texture. Its materials go next, until
  // DeleteMaterialOfTexture finds no more, and the texture itself last.
  if (g_boundTexture == handle) UiBindTexture(0);
  while (DeleteMaterialOfTexture(t->texture)) {
  }
  DeleteTexture(t->texture);
  *t = UiTexture{};
}

void DrawFilledCircle(int segments, float x, float y, float r, uint32_t colour, bool keepRound) {
  if (segments < 3) return;
  float ry = keepRound ? r * g_screenAspect : r;
  UiBindTexture(0);
  UiVertex centre{x, y, 0, 0, colour};
  UiVertex first{x + r, y, 0, 0, colour};
  UiVertex prev = first;
  float a = 0.0f;
  const float step = 6.2831855f / float(segments);
  for (int k = 1; k <= segments; ++k) {
    a += step;
    // The last point reuses the first instead of being computed, since the rounding in the summed
    // angle could leave a gap.
    UiVertex next = k == segments ? first : UiVertex{x + r * std::cos(a), y - ry * std::sin(a), 0, 0, colour};
    UiAddTriangle(centre, next, prev);
    prev = next;
  }
}

void DrawCentredSquare(float x, float y, float r, uint32_t colour, bool keepRound) {
  float ry = keepRound ? r * g_screenAspect : r;
  UiVertex v[4] = {{x - r, y - ry, 0, 0, colour}, {x - r, y + ry, 0, 1, colour}, {x + r, y - ry, 1, 0, colour},
                   {x + r, y + ry, 1, 1, colour}};
  // No texture is bound here: the square takes whichever one the caller bound last.
  UiAddQuad(v);
}

void BeginGlyphQuads(int glyph, bool blend) {
  if (blend) UiSetBlend(true);
  g_glyphTexture = (glyph >= 0 && glyph < kGlyphCount) ? g_glyphs[glyph].texture : -1;
  // This glyph chooses the texture for the whole run. DrawRotatedGlyph does not bind, so the
  // glyphs of one run must share a texture.
  UiBindTexture(FontTexture(g_glyphTexture));
}

void DrawRotatedGlyph(int glyph, float x, float y, float g, uint32_t colour, float angle, bool keepRound) {
  if (glyph < 0 || glyph >= kGlyphCount) return;
  const GlyphShape& gl = g_glyphs[glyph];
  float dy = keepRound ? g * g_screenAspect : g;
  // g is the distance from the centre to a corner, not half a side: at angle 0 with g = 0.1 and
  // keepRound off, the corners lie 0.0707 away on each axis.
  float s = std::sin(angle - 0.78539816f), c = std::cos(angle - 0.78539816f);
  UiVertex A{x - g * s, y - dy * c, gl.u0, gl.v0, colour};
  UiVertex B{x + g * c, y - dy * s, gl.u0, gl.v1, colour};
  UiVertex C{x - g * c, y + dy * s, gl.u1, gl.v0, colour};
  UiVertex D{x + g * s, y + dy * c, gl.u1, gl.v1, colour};
  // Strip order: A, B on one side, then C, D opposite.
  UiVertex v[4] = {A, B, C, D};
  UiAddQuad(v);
}

void EndGlyphQuads(bool blend) {
  UiFlush();
  if (blend) UiSetBlend(false);
}

}  // namespace kvz
