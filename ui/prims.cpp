#include "ui/prims.h"

#include <cmath>

#include "ui/font.h"
#include "ui/text.h"

namespace kvz {

std::vector<UiRecordedShape>* g_uiRecord = nullptr;
float g_screenAspect = 0.75f;

namespace {
uint32_t g_boundTexture = 0;
int g_pending = 0;
int g_glyphTexture = -1;
}  // namespace

void UiBindTexture(uint32_t texture) {
  if (texture != g_boundTexture) UiFlush();
  g_boundTexture = texture;
}

void UiAddQuad(const UiVertex v[4]) {
  if (g_uiRecord) {
    UiRecordedShape s;
    s.texture = g_boundTexture;
    s.count = 4;
    for (int i = 0; i < 4; ++i) s.v[i] = v[i];
    g_uiRecord->push_back(s);
  }
  g_pending += 4;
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
  g_pending += 3;
  if (g_pending > 5119) UiFlush();
}

void UiFlush() { g_pending = 0; }

int UiPendingVertices() { return g_pending; }

void UiSetBlend(bool) {}

bool TextDeviceReady() { return false; }
uint32_t CreateAlphaTexture(const char*, int, int, const uint8_t*) { return 0; }
void UpdateAlphaTexture(uint32_t, int, int, int, int, const uint8_t*) {}
void ReleaseAlphaTexture(uint32_t) {}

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
    UiVertex next = k == segments ? first : UiVertex{x + r * std::cos(a), y - ry * std::sin(a), 0, 0, colour};
    UiAddTriangle(centre, next, prev);
    prev = next;
  }
}

void DrawCentredSquare(float x, float y, float r, uint32_t colour, bool keepRound) {
  float ry = keepRound ? r * g_screenAspect : r;
  UiVertex v[4] = {{x - r, y - ry, 0, 0, colour}, {x - r, y + ry, 0, 1, colour}, {x + r, y - ry, 1, 0, colour},
                   {x + r, y + ry, 1, 1, colour}};
  UiAddQuad(v);
}

void BeginGlyphQuads(int glyph, bool blend) {
  if (blend) UiSetBlend(true);
  g_glyphTexture = (glyph >= 0 && glyph < kGlyphCount) ? g_glyphs[glyph].texture : -1;
  UiBindTexture(FontTexture(g_glyphTexture));
}

void DrawRotatedGlyph(int glyph, float x, float y, float g, uint32_t colour, float angle, bool keepRound) {
  if (glyph < 0 || glyph >= kGlyphCount) return;
  const GlyphShape& gl = g_glyphs[glyph];
  float dy = keepRound ? g * g_screenAspect : g;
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
