/*
 * Reads a font of vector glyphs from a binary file and turns it into alpha textures and small
 * bitmap text. LoadFont decodes and checks the whole file into a FontData before any of it reaches
 * g_glyphs, then measures the glyphs. BuildFontTextures needs those measurements: it places glyphs
 * in texture rows, draws the first texture and leaves the others pending until FontTexture or
 * BuildPendingFontTextures asks for them. g_glyphs, g_places and g_firstGlyph carry the state
 * between these steps, so a newly loaded font needs a new layout.
 */
#include "ui/font.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "render/softfill.h"
#include "ui/codepage.h"
#include "ui/message.h"
#include "ui/text.h"

namespace kvz {

GlyphShape g_glyphs[kGlyphCount];
float g_glyphSpacing = 0.1f;
// Quads per curve in RasterizeGlyph: 1 gives a single straight-sided piece, and MakeFontTexture
// raises it to 7 while it draws.
int g_curveSteps = 1;

namespace {
bool g_fontLoaded = false;

// Bounded little-endian reader over a file held in memory: a read past the end fails the whole read.
struct In {
  const uint8_t* p;
  size_t left;
  // Stays set once a read fails, and later reads then give 0, so a caller can read a group of
  // values and test once afterwards.
  bool bad = false;
  bool Need(size_t n) {
    if (bad || left < n) {
      bad = true;
      return false;
    }
    return true;
  }
  int Byte() {
    if (!Need(1)) return 0;
    --left;
    return *p++;
  }
  int Short() {
    if (!Need(2)) return 0;
    int v = p[0] | (p[1] << 8);
    p += 2;
    left -= 2;
    return v;
  }
  int32_t Int() {
    if (!Need(4)) return 0;
    uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    p += 4;
    left -= 4;
    return int32_t(v);
  }
  float Float() {
    uint32_t u = uint32_t(Int());
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
};

// Edge angles bend a curve's tangent by tan(angle): beyond this they stand for no drawable curve.
constexpr float kMaxCurveAngle = 1.5f;

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool ReadGlyphShape(In& in, GlyphShape& g, int index, std::string* error) {
  std::string at = "glyph " + std::to_string(index) + ": ";
  int32_t n = in.Int();
  // Refuse a hostile count before allocating anything for it.
  if (in.bad || n < 0 || size_t(n) > in.left / 8) return Fail(error, at + "bad point count");
  g.points.resize(size_t(n) * 2);
  for (int i = 0; i < n * 2; ++i) {
    float v = in.Float();
    if (!std::isfinite(v) || v < -64.0f || v > 64.0f) return Fail(error, at + "point out of range");
    g.points[size_t(i)] = v;
  }
  int sc = in.Byte(), tc = in.Byte(), dc = in.Byte(), cc = in.Byte();
  // Segments, triangles and dots take 4 bytes each and curves 20: two segments, a triangle and a
  // curve need 3 x 4 + 20 = 32 bytes.
  if (in.bad || size_t(sc + tc + dc) * 4 + size_t(cc) * 20 > in.left) return Fail(error, at + "truncated");
  g.segments.resize(size_t(sc));
  for (auto& s : g.segments) {
    s.a = uint8_t(in.Byte());
    s.b = uint8_t(in.Byte());
    in.Short();
    if (s.a >= n || s.b >= n) return Fail(error, at + "segment index out of range");
  }
  g.triangles.resize(size_t(tc));
  for (auto& t : g.triangles) {
    for (auto& k : t.p) {
      k = uint8_t(in.Byte());
      if (k >= n) return Fail(error, at + "triangle index out of range");
    }
    t.spare = uint8_t(in.Byte());
  }
  g.dots.resize(size_t(dc));
  for (auto& d : g.dots) {
    d.point = uint8_t(in.Byte());
    d.spare = uint8_t(in.Byte());
    d.rx = uint8_t(in.Byte());
    d.ry = uint8_t(in.Byte());
    if (d.point >= n) return Fail(error, at + "dot index out of range");
  }
  g.curves.resize(size_t(cc));
  for (auto& c : g.curves) {
    c.segA = uint8_t(in.Byte());
    c.segB = uint8_t(in.Byte());
    c.endA = uint8_t(in.Byte());
    c.endB = uint8_t(in.Byte());
    c.edge1Angles[0] = in.Float();
    c.edge1Angles[1] = in.Float();
    c.edge2Angles[0] = in.Float();
    c.edge2Angles[1] = in.Float();
    if (c.segA >= sc || c.segB >= sc) return Fail(error, at + "curve segment index out of range");
    // Testing for not <= also refuses NaN, which compares false with everything. At the limit the
    // tangent is about 14.1.
    for (float a : {c.edge1Angles[0], c.edge1Angles[1], c.edge2Angles[0], c.edge2Angles[1]}) {
      if (!(std::fabs(a) <= kMaxCurveAngle)) return Fail(error, at + "curve angle out of range");
    }
  }
  if (!in.Need(kGlyphBitmapBytes)) return Fail(error, at + "truncated");
  for (auto& b : g.bitmap) b = uint8_t(in.Byte());
  return !in.bad || Fail(error, at + "truncated");
}

float Len(float x, float y) { return std::sqrt(x * x + y * y); }

// Prepares the ribbon between segments A and B. A straight base line runs between the ends of one
// edge, a cross direction turns from dirA to dirB, and each edge is a cubic giving its offset
// along that direction; RasterizeGlyph adds base + direction x offset at each step. The segment
// angles must be set beforehand.
void BuildCurve(GlyphShape& g, GlyphCurve& c) {
  const GlyphSegment& A = g.segments[c.segA];
  const GlyphSegment& B = g.segments[c.segB];
  float ax = g.X(A.b) - g.X(A.a), ay = g.Y(A.b) - g.Y(A.a);
  float bx = g.X(B.b) - g.X(B.a), by = g.Y(B.b) - g.Y(B.a);
  float LA = Len(ax, ay), LB = Len(bx, by);
  if (LA < 1e-6f || LB < 1e-6f) {  // a zero-length segment has no direction: the curve is left out
    c.edge1 = c.edge2 = GlyphCubic{};
    c.dirA[0] = c.dirA[1] = c.dirB[0] = c.dirB[1] = 0;
    return;
  }
  float mAx = (g.X(A.a) + g.X(A.b)) / 2, mAy = (g.Y(A.a) + g.Y(A.b)) / 2;
  float mBx = (g.X(B.a) + g.X(B.b)) / 2, mBy = (g.Y(B.a) + g.Y(B.b)) / 2;
  float hA = LA / 2, hB = LB / 2;
  // endA and endB choose which end belongs to edge 1. For A from (0,0) to (2,0) with endA set, dA
  // is (1,0), the midpoint (1,0) and hA 1, so edge 1 starts at (0,0) and edge 2 at (2,0); with
  // endA 0 they swap. dB is negated, so edge 1 meets B.b when endB is set.
  float phA = A.angle + (c.endA ? 0.0f : 3.14159265f);
  float phB = B.angle + (c.endB ? 0.0f : 3.14159265f);
  float dAx = std::cos(phA), dAy = std::sin(phA);
  float dBx = -std::cos(phB), dBy = -std::sin(phB);
  float p1s[2] = {mAx - hA * dAx, mAy - hA * dAy}, p1e[2] = {mBx - hB * dBx, mBy - hB * dBy};
  float p2s[2] = {mAx + hA * dAx, mAy + hA * dAy}, p2e[2] = {mBx + hB * dBx, mBy + hB * dBy};
  float l1 = Len(p1e[0] - p1s[0], p1e[1] - p1s[1]), l2 = Len(p2e[0] - p2s[0], p2e[1] - p2s[1]);
  float tA, tB;
  // The shorter edge becomes the base line, so its offset is 0 at both ends and the other edge's
  // is 1 or -1. With edge 1 as base, tA = -hA gives edge 2 (hA + hA) / LA = 1.
  if (l1 < l2) {
    c.start[0] = p1s[0], c.start[1] = p1s[1], c.end[0] = p1e[0], c.end[1] = p1e[1];
    tA = -hA, tB = -hB;
  } else {
    c.start[0] = p2s[0], c.start[1] = p2s[1], c.end[0] = p2e[0], c.end[1] = p2e[1];
    tA = hA, tB = hB;
  }
  c.dirA[0] = LA * dAx, c.dirA[1] = LA * dAy;
  c.dirB[0] = LB * dBx, c.dirB[1] = LB * dBy;
  for (int e = 0; e < 2; ++e) {
    float a = e == 0 ? -hA : hA, b = e == 0 ? -hB : hB;
    const float* s = e == 0 ? p1s : p2s;
    const float* t = e == 0 ? p1e : p2e;
    float vx = t[0] - s[0], vy = t[1] - s[1], vl = Len(vx, vy);
    const float* ang = e == 0 ? c.edge1Angles : c.edge2Angles;
    // The slopes cancel the part of the chord that runs along the segment, so angle 0 leaves at a
    // right angle. With chord (3,4), dA (1,0) and LA 2, t0 = -3 / 2 = -1.5 and the tangent is
    // (3,4) - 1.5 x (2,0) = (0,4).
    float t0 = -((dAx * vx + dAy * vy) + std::tan(ang[0]) * vl) / LA;
    float t1 = -((dBx * vx + dBy * vy) + std::tan(ang[1]) * vl) / LB;
    (e == 0 ? c.edge1 : c.edge2).SetHermite((a - tA) / LA, (b - tB) / LB, t0, t1);
  }
}

// Maps glyph units, 7 across and 9 up, into a cell of an image spanning -1 to 1, giving vertices
// from 0 to 4 x size. Vy turns the axis over: dy 9 lands on the cell's y and dy 0 on y + h.
struct Cell {
  float x, y, w, h;
  int size;
  int Vx(float dx) const { return Vertex((x + dx * w / 7.0f + 1.0f) * 0.5f * float(size) * 4.0f); }
  int Vy(float dy) const { return Vertex((y + h * (1.0f - dy / 9.0f) + 1.0f) * 0.5f * float(size) * 4.0f); }
  // A curve between a long and a very short segment reaches far out of its cell: vertices are kept
  // within a few image sizes so that the fill's integer edge walk cannot overflow.
  int Vertex(float v) const {
    const float limit = float(size) * 64.0f;
    if (!(v > -limit)) return int(-limit);
    if (v > limit) return int(limit);
    return int(std::lround(v));
  }
};

// Curve quads come from two edges whose order is not known: fill either winding.
void FillEitherWinding(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t value) {
  int64_t cross = int64_t(x1 - x0) * (y2 - y0) - int64_t(y1 - y0) * (x2 - x0);
  if (cross > 0) std::swap(x1, x2), std::swap(y1, y2);
  SetTriangle(x0, y0, x1, y1, x2, y2);
  FillTriangle(value);
}

}  // namespace

// Finds the cubic with values p0, p1 and slopes t0, t1 at u = 0 and 1. Going from 0 to 1 with flat
// ends gives a = -2 and b = 3, which is 0.5 halfway.
void GlyphCubic::SetHermite(float p0, float p1, float t0, float t1) {
  a = 2 * p0 - 2 * p1 + t0 + t1;
  b = -3 * p0 + 3 * p1 - 2 * t0 - t1;
  c = t0;
  d = p0;
}

// On failure *out may hold part of a font, so use it only when this returns true. The size test
// comes before the data is touched, which also covers an empty file.
bool DecodeFont(const uint8_t* data, size_t size, FontData* out, std::string* error) {
  *out = FontData{};
  if (size < 8 || std::memcmp(data, kFontMagic, 6) != 0) return Fail(error, "File failed header check :");
  // The version is stored high byte first, unlike the numbers after it.
  int version = (data[6] << 8) | data[7];
  if (version > kFontVersion) return Fail(error, "File was created by a later version :");
  if (version < kFontVersion) return Fail(error, "old font version");
  In in{data + 8, size - 8};
  int32_t n = in.Int();
  if (in.bad || n < 0 || n > kGlyphCount) return Fail(error, "bad glyph count");
  out->glyphs.resize(size_t(n));
  for (int i = 0; i < n; ++i)
    if (!ReadGlyphShape(in, out->glyphs[size_t(i)], i, error)) return false;
  int32_t p = in.Int();
  // A page is a 4-byte id and 224 entries of 4 bytes, 900 in all. The extended pages further down
  // are 192 two-byte characters, 384 bytes.
  if (in.bad || p < 0 || size_t(p) > in.left / 900) return Fail(error, "bad code page count");
  out->pages.resize(size_t(p));
  for (auto& page : out->pages) {
    page.id = in.Int() & 0xFFFF;
    for (auto& e : page.entries) {
      e.glyph = uint16_t(in.Short());
      e.accent = uint8_t(in.Byte());
      e.flags = uint8_t(in.Byte());
    }
  }
  int32_t e = in.Int();
  if (in.bad || e < 0 || size_t(e) > in.left / 384) return Fail(error, "bad extended page count");
  out->extended.resize(size_t(e));
  for (auto& ep : out->extended) {
    ep.resize(192);
    for (auto& c : ep) c = char16_t(in.Short());
  }
  if (in.bad) return Fail(error, "truncated");
  // Every table entry must name a glyph or an extended page that exists.
  for (size_t pi = 0; pi < out->pages.size(); ++pi) {
    for (int c = 0; c < 224; ++c) {
      const FontCharEntry& en = out->pages[pi].entries[c];
      // With kLeadWithPage set, glyph is the number of an extended page instead of a glyph. Other
      // entries may name a glyph the file leaves out, because g_glyphs has a place for it.
      bool ok = (en.flags & kLeadWithPage) ? en.glyph < out->extended.size() : en.glyph < kGlyphCount;
      if (!ok) return Fail(error, "code page " + std::to_string(pi) + ": index out of range");
    }
  }
  return true;
}

// The advance is the rightmost reach of points and dots, dot radii being in tenths, and at least
// 1. Empty glyphs from 96 on borrow the placeholder's, which has to be measured before them.
void MeasureGlyphShape(GlyphShape& g, int index) {
  float adv = 1.0f;
  for (int i = 0; i < g.PointCount(); ++i) adv = std::max(adv, g.X(i));
  for (const auto& d : g.dots) adv = std::max(adv, g.X(d.point) + float(d.rx) / 10.0f);
  if (index >= 96 && g.PointCount() == 0) adv = g_glyphs[kPlaceholderGlyph].advance;
  g.advance = adv;
  // Scales 7 glyph units to 9 pixels: an advance of 4 gives 5.14, so 5 columns. PutGlyphBitmap
  // also uses this width as the row stride of the bitmap.
  g.bitmapWidth = std::min(9, int(std::lround(9.0f * adv / 7.0f)));
  for (auto& s : g.segments) s.angle = std::atan2(g.Y(s.b) - g.Y(s.a), g.X(s.b) - g.X(s.a));
  for (auto& c : g.curves) BuildCurve(g, c);
}

int LoadFont(const char* fileName, std::string* error) {
  // The old font goes first, so a file that can't be opened or decoded leaves no font loaded.
  FreeFont();
  FILE* f = std::fopen(fileName, "rb");
  if (!f) {
    Fail(error, std::string("Could not open file : ") + fileName);
    return 0;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
  std::fclose(f);
  FontData data;
  std::string why;
  if (!DecodeFont(bytes.data(), bytes.size(), &data, &why)) {
    WriteLogFormat("%s %s", fileName, why.c_str());
    if (error) *error = why;
    return 0;
  }
  for (int i = 0; i < kGlyphCount; ++i) {
    if (size_t(i) < data.glyphs.size()) g_glyphs[i] = std::move(data.glyphs[size_t(i)]);
    MeasureGlyphShape(g_glyphs[i], i);
  }
  InstallCodePages(data.pages, data.extended);
  ResetTextBatches();
  InstallTextMeasures(true);
  CreateCharsetFonts();
  g_fontLoaded = true;
  return 1;
}

void FreeFont() {
  InstallTextMeasures(false);
  FreeCharsetFonts();
  ClearGlyphCache();
  FreeCodePages();
  for (auto& g : g_glyphs) g.Reset();
  g_fontLoaded = false;
}

bool FontLoaded() { return g_fontLoaded; }

void RasterizeGlyph(const GlyphShape& g, float x, float y, float cellWidth, float cellHeight, uint16_t value) {
  Cell cell{x, y, cellWidth, cellHeight, g_softTarget.width};
  for (const auto& t : g.triangles) {
    SetTriangle(cell.Vx(g.X(t.p[0])), cell.Vy(g.Y(t.p[0])), cell.Vx(g.X(t.p[1])), cell.Vy(g.Y(t.p[1])),
                cell.Vx(g.X(t.p[2])), cell.Vy(g.Y(t.p[2])));
    FillTriangle(value);
  }
  for (const auto& d : g.dots) {
    int cx = cell.Vx(g.X(d.point)), cy = cell.Vy(g.Y(d.point));
    int rx = cell.Vx(float(d.rx) / 10.0f) - cell.Vx(0), ry = cell.Vy(0) - cell.Vy(float(d.ry) / 10.0f);
    FillEllipse(cx, cy, rx, ry, value, 24);
  }
  int k = std::max(1, g_curveSteps);
  for (const auto& c : g.curves) {
    if (c.dirA[0] == 0 && c.dirA[1] == 0) continue;
    const GlyphSegment& A = g.segments[c.segA];
    const GlyphSegment& B = g.segments[c.segB];
    int e1a = c.endA ? A.a : A.b, e2a = c.endA ? A.b : A.a;
    int e1b = c.endB ? B.b : B.a, e2b = c.endB ? B.a : B.b;
    float p1x = g.X(e1a), p1y = g.Y(e1a), p2x = g.X(e2a), p2y = g.Y(e2a);
    for (int i = 1; i <= k; ++i) {
      float u = float(i) / float(k);
      float n1x, n1y, n2x, n2y;
      // The last step takes B's own end points instead of evaluating the cubics, so rounding can't
      // leave a gap against shapes that share those points.
      if (i == k) {
        n1x = g.X(e1b), n1y = g.Y(e1b), n2x = g.X(e2b), n2y = g.Y(e2b);
      } else {
        float bx = c.start[0] + u * (c.end[0] - c.start[0]), by = c.start[1] + u * (c.end[1] - c.start[1]);
        float dx = c.dirA[0] + u * (c.dirB[0] - c.dirA[0]), dy = c.dirA[1] + u * (c.dirB[1] - c.dirA[1]);
        float c1 = c.edge1.Eval(u), c2 = c.edge2.Eval(u);
        n1x = bx + dx * c1, n1y = by + dy * c1, n2x = bx + dx * c2, n2y = by + dy * c2;
      }
      FillEitherWinding(cell.Vx(p1x), cell.Vy(p1y), cell.Vx(p2x), cell.Vy(p2y), cell.Vx(n2x), cell.Vy(n2y), value);
      FillEitherWinding(cell.Vx(p1x), cell.Vy(p1y), cell.Vx(n2x), cell.Vy(n2y), cell.Vx(n1x), cell.Vy(n1y), value);
      p1x = n1x, p1y = n1y, p2x = n2x, p2y = n2y;
    }
  }
}

namespace {
uint32_t g_fontTextures[kFontTextureCount];

void PutGlyphBitmap(TextBitmap& bm, const GlyphShape& g, int x, int y, uint32_t colour) {
  for (int row = 0; row < kGlyphBitmapRows; ++row)
    for (int col = 0; col < g.bitmapWidth; ++col) {
      int v = g.bitmap[row * g.bitmapWidth + col];
      int px = x + col, py = y + row;
      // Weak pixels are skipped, so the background stays; the others are overwritten with the
      // colour scaled by v / 256, a channel of 200 at v = 128 giving 100.
      if (v < 128 || px < 0 || py < 0 || px >= bm.width || py >= bm.height) continue;
      uint32_t r = ((colour >> 16) & 255) * uint32_t(v) / 256, gr = ((colour >> 8) & 255) * uint32_t(v) / 256,
               b = (colour & 255) * uint32_t(v) / 256;
      bm.pixels[size_t(py) * size_t(bm.width) + size_t(px)] = (r << 16) | (gr << 8) | b;
    }
}
}  // namespace

int DrawTextToBitmap(TextBitmap& bm, const char* text, int x, int y, uint32_t colour, int codePage) {
  if (!text || !bm.pixels || g_codePages.empty()) return x;
  uint32_t cur = colour;
  SelectCodePage(codePage);
  for (size_t i = 0; text[i]; ++i) {
    int c = NextTextCharacter(text, i, cur, colour, codePage);
    // Drops escapes, which give 0, and control characters; Entry subtracts 32, so smaller values
    // would index before its table.
    if (c < 32) continue;
    const FontCharEntry& e = g_codePages[size_t(g_currentCodePage)].Entry(uint8_t(c));
    int glyph = e.glyph;
    if (e.flags & (kLeadWithPage | kLeadWithoutPage)) {
      glyph = kPlaceholderGlyph;
      if (text[i + 1]) ++i;  // the trail byte, never the terminator
    }
    if (glyph < 0 || glyph >= kGlyphCount) continue;
    PutGlyphBitmap(bm, g_glyphs[glyph], x, y, cur);
    x += g_glyphs[glyph].bitmapWidth + 1;
  }
  return x;
}

namespace {
constexpr int kFontImageSize = 1024;
// In the 1024-pixel image, which spans -1 to 1, these are 80 by 120 pixels.
constexpr float kCellW = 0.15625f, kCellH = 0.234375f;

// Where the layout put a glyph: its pen, its row and the clipping rows of that row.
struct GlyphPlace {
  float penX = 0.0f, rowTop = 0.0f;
  int clipTop = 0, clipBottom = 0;
  bool drawn = false;  // rasterised (below index 96 or with points)
};
GlyphPlace g_places[kGlyphCount];
// Texture t holds the glyphs from [t] up to but not including [t + 1], hence the extra entry.
int g_firstGlyph[kFontTextureCount + 1] = {};  // each texture's glyphs, index order
bool g_fontTexturePending[kFontTextureCount] = {};

// Rasterises one font texture's glyphs where the layout put them and gives the texture its alpha.
void MakeFontTexture(int tex) {
  // Cleared before the attempt, so a texture that can't be created isn't tried again on each
  // FontTexture call.
  g_fontTexturePending[tex] = false;
  const int savedSteps = g_curveSteps;
  g_curveSteps = 7;
  BeginSoftwareImage(kFontImageSize);
  ClearImage(0);
  for (int glyph = g_firstGlyph[tex]; glyph < g_firstGlyph[tex + 1]; ++glyph) {
    const GlyphPlace& p = g_places[glyph];
    if (!p.drawn) continue;
    // Clipping to the row keeps a curve that swings out of its cell from marking the rows above
    // and below.
    g_softTarget.clipTop = p.clipTop;
    g_softTarget.clipBottom = p.clipBottom;
    RasterizeGlyph(g_glyphs[glyph], p.penX, p.rowTop, kCellW, kCellH, 255);
  }
  const uint16_t* px = reinterpret_cast<const uint16_t*>(g_softTarget.pixels);
  std::vector<uint8_t>& img = g_fontImages[tex];
  img.assign(size_t(kFontImageSize) * kFontImageSize, 0);
  for (size_t i = 0; i < img.size(); ++i) img[i] = px[i] ? 255 : 0;
  EndSoftwareImage();
  g_curveSteps = savedSteps;
  char name[32];
  std::snprintf(name, sizeof name, "FONT%dAONLY", tex);
  g_fontTextures[tex] = CreateAlphaTexture(name, kFontImageSize, kFontImageSize, img.data());
  // The texture holds the alpha now; the image is kept only where no texture could take it.
  if (g_fontTextures[tex]) std::vector<uint8_t>().swap(img);
  if (!g_fontTextures[tex] && TextDeviceReady()) AddErrorMessage((std::string("Can't create : ") + name).c_str());
}
}  // namespace

std::vector<uint8_t> g_fontImages[kFontTextureCount];

bool BuildFontTextures() {
  ResetFontTextures();
  g_glyphSpacing = 0.1f;
  // The pen starts at pixel 8 of each row, and a texture has eight rows 128 pixels apart. A glyph
  // of advance 7 takes 80 pixels and an 8-pixel gap, so eleven of them fit in a row.
  const float kStartX = -0.984375f;
  int glyph = 0;
  for (int tex = 0; tex < kFontTextureCount; ++tex) {
    g_firstGlyph[tex] = glyph;
    float penX = kStartX, rowTop = -0.9921875f, rowBase = -1.0f;
    int clipTop = 0, clipBottom = 120;
    bool full = false;
    for (; glyph < kGlyphCount && !full; ++glyph) {
      GlyphShape& g = g_glyphs[glyph];
      float w = g.advance * kCellW / 7.0f;
      if (penX + w + 1.0f / 64.0f > 1.0f) {
        penX = kStartX;
        rowTop += 0.25f;
        rowBase += 0.25f;
        clipTop += 128;
        clipBottom += 128;
        // Leaving by break skips the loop's ++glyph, so the glyph that didn't fit opens the next
        // texture.
        if (rowTop > 0.99f) {
          full = true;
          break;
        }
      }
      GlyphPlace& p = g_places[glyph];
      p = GlyphPlace{};
      // Glyphs below 96 get a place even when empty, so a blank among them stays blank instead of
      // showing the placeholder.
      if (glyph < 96 || g.PointCount() > 0) {
        p = GlyphPlace{penX, rowTop, clipTop, clipBottom, true};
        g.texture = tex;
        // The rectangle reaches 4 pixels past the glyph on both sides, half the gap to its
        // neighbour: the first glyph has its pen at pixel 8 and u0 = 4 / 1024.
        g.u0 = (penX - 1.0f / 128.0f + 1.0f) / 2.0f;
        g.u1 = (penX + w) / 2.0f + 0.50390625f;
        g.v0 = (rowBase + 1.0f) / 2.0f;
        g.v1 = rowBase / 2.0f + 0.615f;
        penX += w + 1.0f / 64.0f;
      } else {
        // This copies the values the placeholder has now, so it must be placed before the glyphs
        // that borrow from it.
        const GlyphShape& ph = g_glyphs[kPlaceholderGlyph];
        g.texture = ph.texture, g.u0 = ph.u0, g.u1 = ph.u1, g.v0 = ph.v0, g.v1 = ph.v1;
      }
    }
    g_fontTexturePending[tex] = glyph > g_firstGlyph[tex];
  }
  g_firstGlyph[kFontTextureCount] = glyph;
  // Glyphs that found no room keep no texture and are not drawn.
  for (; glyph < kGlyphCount; ++glyph) g_glyphs[glyph].texture = -1;
  // The first texture (the plain Latin letters, digits and signs) is drawn now; the others when a
  // glyph of theirs is first drawn, or once the first frame is up.
  if (g_fontTexturePending[0]) MakeFontTexture(0);
  g_curveSteps = 1;
  return g_fontTextures[0] != 0;
}

void BuildPendingFontTextures() {
  for (int tex = 0; tex < kFontTextureCount; ++tex)
    if (g_fontTexturePending[tex]) MakeFontTexture(tex);
}

void ResetFontTextures() {
  for (int tex = 0; tex < kFontTextureCount; ++tex) {
    if (g_fontTextures[tex]) ReleaseAlphaTexture(g_fontTextures[tex]);
    g_fontTextures[tex] = 0;
    g_fontTexturePending[tex] = false;
  }
}

// The index -1 that BuildFontTextures gives glyphs without room yields 0, as does a texture that
// couldn't be created.
uint32_t FontTexture(int index) {
  if (index < 0 || index >= kFontTextureCount) return 0;
  if (g_fontTexturePending[index]) MakeFontTexture(index);
  return g_fontTextures[index];
}

}  // namespace kvz
