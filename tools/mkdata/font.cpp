// The vector font "data/abc/kvz.abc": glyph outlines of a free system font (DejaVu Sans Condensed
// Bold) read through FreeType, flattened, triangulated and laid into the 7 x 9 design cell; symbol
// glyphs drawn in code; code-page tables from iconv.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "platform/glyphs.h"
#include "platform/iconv.h"
#include "render/softfill.h"
#include "tools/mkdata/mkdata.h"
#include "ui/codepage.h"
#include "ui/font.h"

namespace kvz::mkdata {
namespace {

// A point in design units with y pointing up. The turn tests below depend on that: with y down,
// counter-clockwise and clockwise would swap.
struct P {
  float x, y;
};
using Poly = std::vector<P>;

// Twice the signed area of triangle o, a, b: positive when the path turns left
// (counter-clockwise), zero when the three points lie on a line.
float Cross(P o, P a, P b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }
// Signed shoelace area, positive for counter-clockwise outlines; callers use the sign to choose a
// winding. The square (0,0), (1,0), (1,1), (0,1) gives +1. An empty polygon gives 0 because the
// loop body does not run.
float Area(const Poly& p) {
  float a = 0;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) a += (p[j].x * p[i].y - p[i].x * p[j].y);
  return a / 2;
}
// Even-odd test: counts the edges crossed by a ray going right from pt. Comparing both ends with
// the same strict > counts a vertex lying on the ray once and skips horizontal edges, so the
// division never sees a zero height.
bool Inside(const Poly& poly, P pt) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    if ((poly[i].y > pt.y) != (poly[j].y > pt.y) &&
        pt.x < (poly[j].x - poly[i].x) * (pt.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
      in = !in;
  }
  return in;
}
// True only for a proper crossing, where each segment has its ends strictly on opposite sides of
// the other. Segments that merely touch or lie along each other do not count.
bool SegmentsCross(P a, P b, P c, P d) {
  float d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}
// Exact comparison is enough here, since bridges and triangles copy coordinates without
// recomputing them.
bool Same(P a, P b) { return a.x == b.x && a.y == b.y; }

// Drops repeated and collinear points.
Poly Clean(const Poly& in) {
  Poly p;
  for (const P& q : in)
    if (p.empty() || !Same(p.back(), q)) p.push_back(q);
  while (p.size() > 1 && Same(p.front(), p.back())) p.pop_back();
  // Removing one point can bring its neighbours into line, so passes repeat until one removes
  // nothing. At least three points are kept; a sliver that is left over is dropped by the caller's
  // area test.
  bool changed = true;
  while (changed && p.size() > 3) {
    changed = false;
    for (size_t i = 0; i < p.size() && p.size() > 3; ++i) {
      P a = p[(i + p.size() - 1) % p.size()], b = p[i], c = p[(i + 1) % p.size()];
      // A zero cross product also catches a spike, where the outline runs out to b and straight
      // back.
      if (std::fabs(Cross(a, b, c)) < 1e-6f) {
        p.erase(p.begin() + long(i));
        changed = true;
      }
    }
  }
  return p;
}

// Joins a hole to its outer polygon through a bridge to the nearest vertex it can see.
bool Bridge(Poly& outer, Poly hole, const std::vector<Poly>& others) {
  // The hole has to run clockwise, against the outer polygon, so that the joined outline keeps the
  // filled area on its left all the way round.
  if (Area(hole) > 0) std::reverse(hole.begin(), hole.end());
  // The bridge starts at M, the hole's rightmost vertex. The caller joins holes from right to left
  // by this same measure.
  size_t m = 0;
  for (size_t i = 1; i < hole.size(); ++i)
    if (hole[i].x > hole[m].x) m = i;
  P M = hole[m];
  long best = -1;
  float bestD = 1e30f;
  for (size_t i = 0; i < outer.size(); ++i) {
    P Q = outer[i];
    float d = (Q.x - M.x) * (Q.x - M.x) + (Q.y - M.y) * (Q.y - M.y);
    // Nearer candidates replace farther ones, so the costly crossing tests are skipped for a
    // vertex that could not win.
    if (d >= bestD) continue;
    bool ok = true;
    auto check = [&](const Poly& p) {
      for (size_t k = 0, j = p.size() - 1; k < p.size() && ok; j = k++) {
        // Edges that end at Q or M are left out by position, not by index: earlier bridges leave
        // several vertices at the same place, and their edges meet the new bridge at its end
        // without blocking it.
        if (Same(p[k], Q) || Same(p[j], Q) || Same(p[k], M) || Same(p[j], M)) continue;
        if (SegmentsCross(M, Q, p[j], p[k])) ok = false;
      }
    };
    check(outer);
    check(hole);
    // The holes still waiting to be joined must not be cut either; those already joined are part
    // of outer and were covered above.
    for (const Poly& o : others) check(o);
    // The bridge must leave Q into the polygon's inside.
    P prev = outer[(i + outer.size() - 1) % outer.size()], next = outer[(i + 1) % outer.size()];
    // At a convex corner M must lie left of both edges. At a reflex corner the inside is wider
    // than half a turn, so M is refused only when it is left of neither. This also tells apart
    // duplicate vertices that share a position but face different ways.
    bool convex = Cross(prev, Q, next) > 0;
    bool inCone = convex ? (Cross(prev, Q, M) > 0 && Cross(Q, next, M) > 0) : !(Cross(prev, Q, M) <= 0 && Cross(Q, next, M) <= 0);
    if (ok && inCone) {
      best = long(i);
      bestD = d;
    }
  }
  if (best < 0) return false;
  // The new order is outer up to Q, the whole hole from M back round to M, Q again, then the rest
  // of outer. Q and M thus occur twice and the bridge is walked once each way, enclosing no area.
  // An outer of 4 points and a hole of 4 give 10.
  Poly joined(outer.begin(), outer.begin() + best + 1);
  for (size_t k = 0; k <= hole.size(); ++k) joined.push_back(hole[(m + k) % hole.size()]);
  joined.push_back(outer[size_t(best)]);
  joined.insert(joined.end(), outer.begin() + best + 1, outer.end());
  outer.swap(joined);
  return true;
}

// Expects a counter-clockwise triangle. Points on an edge count as inside, so an ear is refused
// when another vertex touches its cut.
bool PointInTri(P p, P a, P b, P c) {
  return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// Ear clipping of a counter-clockwise polygon (y up); triangles come out counter-clockwise.
bool EarClip(const Poly& poly, std::vector<std::array<P, 3>>* tris) {
  // The ring of vertices still to be cut, as indices into poly. Each ear takes one out, so a clean
  // outline of n points yields n - 2 triangles: the 10 points of a square with a square hole give
  // 8.
  std::vector<size_t> idx(poly.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  // Counts corner tests, not clipped ears, and bounds the work on a stubborn outline. It is
  // compared between scans, so a scan under way runs to its end.
  size_t guard = 0;
  while (idx.size() > 3 && guard < 100000) {
    bool clipped = false;
    for (size_t k = 0; k < idx.size(); ++k) {
      ++guard;
      P a = poly[idx[(k + idx.size() - 1) % idx.size()]], b = poly[idx[k]], c = poly[idx[(k + 1) % idx.size()]];
      // Reflex and flat corners cannot be ears. The small threshold also keeps slivers of almost
      // no area out of the glyph.
      if (Cross(a, b, c) <= 1e-7f) continue;
      bool ear = true;
      for (size_t j = 0; j < idx.size() && ear; ++j) {
        P q = poly[idx[j]];
        // Vertices at the position of a corner are ignored, because the doubled ends of a bridge
        // would otherwise block the ears beside it.
        if (Same(q, a) || Same(q, b) || Same(q, c)) continue;
        if (PointInTri(q, a, b, c)) ear = false;
      }
      if (!ear) continue;
      tris->push_back({a, b, c});
      idx.erase(idx.begin() + long(k));
      clipped = true;
      break;
    }
    if (!clipped) {
      // Degenerate rest (touching bridges): drop the flattest vertex and go on.
      size_t flat = 0;
      float best = 1e30f;
      for (size_t k = 0; k < idx.size(); ++k) {
        float cr = std::fabs(Cross(poly[idx[(k + idx.size() - 1) % idx.size()]], poly[idx[k]], poly[idx[(k + 1) % idx.size()]]));
        if (cr < best) best = cr, flat = k;
      }
      // No triangle is emitted for this vertex. Shortening the ring still guarantees progress, and
      // the next scan may find ears again.
      idx.erase(idx.begin() + long(flat));
    }
  }
  if (idx.size() == 3 && Cross(poly[idx[0]], poly[idx[1]], poly[idx[2]]) > 1e-7f)
    tris->push_back({poly[idx[0]], poly[idx[1]], poly[idx[2]]});
  return true;
}

// Fills a glyph from filled polygons (any orientation, holes given separately as polygons inside).
bool ShapeFromContours(const std::vector<Poly>& contoursIn, GlyphShape* g, std::string* why) {
  // Contours that collapse when cleaned, or cover next to no area, are dropped before the nesting
  // is worked out, so they can neither count as a level nor become a hole.
  std::vector<Poly> contours;
  for (const Poly& c : contoursIn) {
    Poly p = Clean(c);
    if (p.size() >= 3 && std::fabs(Area(p)) > 1e-5f) contours.push_back(p);
  }
  // Nesting depth decides outer (even) or hole (odd).
  std::vector<int> depth(contours.size(), 0);
  // One point stands for the whole contour, which holds as long as contours do not cross. In an O
  // the outer line has depth 0 and the inner one 1; a shape inside that hole would have depth 2
  // and be filled again.
  for (size_t i = 0; i < contours.size(); ++i)
    for (size_t j = 0; j < contours.size(); ++j)
      if (i != j && Inside(contours[j], contours[i][0])) ++depth[i];
  std::vector<std::array<P, 3>> tris;
  for (size_t i = 0; i < contours.size(); ++i) {
    if (depth[i] % 2) continue;
    Poly outer = contours[i];
    if (Area(outer) < 0) std::reverse(outer.begin(), outer.end());
    std::vector<Poly> holes;
    // Takes the direct children only: a contour two levels down is an outer polygon of its own and
    // gets its own turn in this loop.
    for (size_t j = 0; j < contours.size(); ++j)
      if (depth[j] == depth[i] + 1 && Inside(contours[i], contours[j][0])) holes.push_back(contours[j]);
    // Holes with the rightmost reach go first. Once joined, their vertices belong to outer, and
    // holes further left can bridge to them.
    std::sort(holes.begin(), holes.end(), [](const Poly& a, const Poly& b) {
      float ma = -1e9f, mb = -1e9f;
      for (auto& p : a) ma = std::max(ma, p.x);
      for (auto& p : b) mb = std::max(mb, p.x);
      return ma > mb;
    });
    for (size_t h = 0; h < holes.size(); ++h) {
      std::vector<Poly> rest(holes.begin() + long(h) + 1, holes.end());
      if (!Bridge(outer, holes[h], rest)) {
        if (why) *why = "a hole could not be bridged";
        return false;
      }
    }
    EarClip(outer, &tris);
  }
  // Triangles share points through this map, keyed by exact coordinates, so the doubled vertices
  // of a bridge become one point again. Points are stored as x, y pairs, hence the index is half
  // the array's length.
  std::map<std::pair<float, float>, int> index;
  g->points.clear();
  g->triangles.clear();
  for (const auto& t : tris) {
    GlyphTriangle gt;
    for (int k = 0; k < 3; ++k) {
      auto key = std::make_pair(t[size_t(k)].x, t[size_t(k)].y);
      auto it = index.find(key);
      if (it == index.end()) {
        it = index.emplace(key, int(g->points.size() / 2)).first;
        g->points.push_back(key.first);
        g->points.push_back(key.second);
      }
      // The clamp just keeps the index within a byte; a glyph with that many points is refused by
      // the limit below.
      gt.p[k] = uint8_t(std::min(it->second, 255));
    }
    g->triangles.push_back(gt);
  }
  if (g->PointCount() > 200 || g->triangles.size() > 255) {
    // OutlineGlyph compares this text to decide whether to retry with a coarser outline, so the
    // wording must stay the same in both places.
    if (why) *why = "too many points or triangles";
    return false;
  }
  return true;
}

// ---- Outline glyphs ----

struct Source {
  platform::OutlineFont* font = nullptr;
  float scale = 1;   // design units per em
  float xSqueeze = 1;
};

bool OutlineGlyph(Source& src, char32_t ch, float shrink, float yOffset, GlyphShape* g, std::string* why) {
  // The flattening tolerance starts at 0.03 design units and grows by half until the glyph fits
  // the point and triangle limits, in at most eleven tries. Dividing by the scale turns it into
  // the font's own units.
  for (float tol = 0.03f; tol < 2.0f; tol *= 1.5f) {
    platform::GlyphContours gc;
    if (!platform::GetGlyphContours(src.font, ch, tol / (src.scale * shrink), &gc) || !gc.found) {
      if (why) *why = "no outline";
      return false;
    }
    if (gc.contours.empty()) {  // a blank: advance only, kept by the reader's rule of at least 1.0
      g->points.clear();
      g->triangles.clear();
      return true;
    }
    float minX = 1e9f, maxX = -1e9f;
    for (auto& c : gc.contours)
      for (auto& p : c) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    float sx = src.scale * shrink * src.xSqueeze, sy = src.scale * shrink;
    float width = (maxX - minX) * sx;
    // The left margin of 0.2 leaves 6.8 units, so an outline 8 units wide has its horizontal scale
    // multiplied by 0.85. The height is unchanged.
    if (0.2f + width > 7.0f) sx *= (7.0f - 0.2f) / width;  // wider glyphs are squeezed to the cell
    std::vector<Poly> polys;
    for (auto& c : gc.contours) {
      Poly p;
      // The leftmost point goes to x = 0.2 and the baseline to y = 2.0. With the scale from
      // OpenSource, an unshrunk H therefore reaches from 2.0 to 7.5.
      for (auto& q : c) p.push_back({0.2f + (q.x - minX) * sx, 2.0f + yOffset + q.y * sy});
      polys.push_back(p);
    }
    std::string w;
    if (ShapeFromContours(polys, g, &w)) return true;
    // A coarser outline helps only against too much detail; other failures end the search at once.
    if (w != "too many points or triangles") {
      if (why) *why = w;
      return false;
    }
  }
  if (why) *why = "cannot simplify";
  return false;
}

// ---- Symbol glyphs ----

Poly Rect(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
// A regular polygon with n corners, counter-clockwise from the rightmost point; n decides how many
// points the glyph spends on it.
Poly Circle(float cx, float cy, float r, int n) {
  Poly p;
  for (int i = 0; i < n; ++i) {
    float a = 6.2831855f * float(i) / float(n);
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}
// A rectangle of width w around the line from a to b, with square ends at both points. The points
// must differ, since the normal is divided by the length.
Poly Bar(P a, P b, float w) {
  float dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
  float nx = -dy / l * w / 2, ny = dx / l * w / 2;
  return {{a.x - nx, a.y - ny}, {b.x - nx, b.y - ny}, {b.x + nx, b.y + ny}, {a.x + nx, a.y + ny}};
}

// Symbols are unions of separate filled pieces: each piece is triangulated alone.
bool Pieces(const std::vector<Poly>& pieces, GlyphShape* g) {
  // Giving overlapping pieces to ShapeFromContours together would make the nesting test turn
  // enclosed ones into holes. Built alone, they may overlap freely.
  GlyphShape all;
  for (const Poly& p : pieces) {
    GlyphShape one;
    if (!ShapeFromContours({p}, &one, nullptr)) return false;
    int base = all.PointCount();
    all.points.insert(all.points.end(), one.points.begin(), one.points.end());
    for (auto t : one.triangles) {
      // Each piece numbers its points from 0, so its indices move up by the points already
      // gathered. Should the sum pass a byte, the total is over 200 too and the glyph is refused
      // below.
      for (auto& k : t.p) k = uint8_t(k + base);
      all.triangles.push_back(t);
    }
  }
  if (all.PointCount() > 200) return false;
  g->points = all.points;
  g->triangles = all.triangles;
  return true;
}

// Bits 0 to 6 select the segments a to g, so a mask of 6 (2 + 4) gives the two right-hand bars.
// The bars overlap at their corners, which Pieces allows.
std::vector<Poly> SegmentPieces(uint8_t mask) {
  const float l = 0.6f, r = 5.2f, b = 2.0f, m = 4.75f, t = 7.5f, w = 0.8f;
  std::vector<Poly> out;
  if (mask & 1) out.push_back(Rect(l, t - w, r, t));           // a
  if (mask & 2) out.push_back(Rect(r - w, m, r, t));           // b
  if (mask & 4) out.push_back(Rect(r - w, b, r, m));           // c
  if (mask & 8) out.push_back(Rect(l, b, r, b + w));           // d
  if (mask & 16) out.push_back(Rect(l, b, l + w, m));          // e
  if (mask & 32) out.push_back(Rect(l, m, l + w, t));          // f
  if (mask & 64) out.push_back(Rect(l, m - w / 2, r, m + w / 2));  // g
  return out;
}

std::vector<Poly> Arrow(int dir, float cx, float cy, float s) {
  // Pointing up, then turned.
  std::vector<P> head = {{0, 1}, {-0.9f, 0.0f}, {0.9f, 0.0f}};
  Poly shaft = {{-0.3f, 0.0f}, {0.3f, 0.0f}, {0.3f, -1.0f}, {-0.3f, -1.0f}};
  std::vector<Poly> out = {Poly(head.begin(), head.end()), shaft};
  for (Poly& p : out)
    for (P& q : p) {
      // Direction 0 keeps the shape as drawn. The others are pure turns, which preserve the
      // winding: for direction 1 the tip (0, 1) moves to (1, 0). The arrow is 2s long and centred
      // on cx, cy.
      P r = q;
      if (dir == 1) r = {q.y, -q.x};        // right
      if (dir == 2) r = {-q.x, -q.y};       // down
      if (dir == 3) r = {-q.y, q.x};        // left
      q = {cx + r.x * s, cy + r.y * s};
    }
  return out;
}

// Lamp pictograms: a small set of distinct signs on the lamp disc's scale.
std::vector<Poly> Pictogram(int n) {
  std::vector<Poly> out;
  // The remainder picks the shape and, for arrows, the quotient picks the direction: n = 1 points
  // up, 7 right and 13 down. Other shapes look the same again six numbers later.
  switch (n % 6) {
    case 0: out.push_back(Circle(3.0f, 5.0f, 2.4f, 16)); break;
    case 1: out = Arrow(n / 6 % 4, 3.0f, 5.0f, 2.2f); break;
    case 2:  // a frame
      out = {Rect(0.8f, 2.8f, 5.2f, 3.6f), Rect(0.8f, 6.4f, 5.2f, 7.2f), Rect(0.8f, 2.8f, 1.6f, 7.2f), Rect(4.4f, 2.8f, 5.2f, 7.2f)};
      break;
    case 3: out.push_back({{3.0f, 7.6f}, {0.6f, 2.6f}, {5.4f, 2.6f}}); break;
    case 4: out.push_back(Bar({0.8f, 2.8f}, {5.2f, 7.2f}, 1.0f)); out.push_back(Bar({0.8f, 7.2f}, {5.2f, 2.8f}, 1.0f)); break;
    default: out.push_back({{3.0f, 7.6f}, {5.4f, 5.0f}, {3.0f, 2.4f}, {0.6f, 5.0f}}); break;
  }
  return out;
}

// The 11-row bitmap of a glyph through the software fill, 4 x 4 samples per pixel.
void MakeBitmap(GlyphShape& g) {
  std::memset(g.bitmap, 0, sizeof g.bitmap);
  g.advance = 1.0f;
  // The advance is the rightmost point of the outline, at least 1.0, which gives a blank such as
  // the space its width.
  for (int i = 0; i < g.PointCount(); ++i) g.advance = std::max(g.advance, g.X(i));
  // Nine pixels stand for the full 7 units, so an advance of 4.2 gives 5 columns. Rows are packed
  // at this width, which makes it the stride of the bitmap as well.
  int bw = std::min(9, int(std::lround(9.0f * g.advance / 7.0f)));
  const int size = 64, ss = 4;
  BeginSoftwareImage(size);
  ClearImage(0);
  // 7 units across 9 pixels and 9 units down 11 rows, each pixel ss x ss samples.
  float cw = 9.0f * ss * 2.0f / float(size), ch = 11.0f * ss * 2.0f / float(size);
  RasterizeGlyph(g, -1.0f, -1.0f, cw, ch, 0xFFFF);
  const uint16_t* px = reinterpret_cast<const uint16_t*>(g_softTarget.pixels);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < bw; ++x) {
      int sum = 0;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) sum += px[(y * ss + sy) * size + x * ss + sx] ? 1 : 0;
      // Coverage out of 16 samples, scaled to a byte: 8 lit samples give 127 and all 16 give 255.
      g.bitmap[y * bw + x] = uint8_t(sum * 255 / (ss * ss));
    }
  EndSoftwareImage();
}

// The position in this list is the page's index in the font file, and the order table in BuildFont
// refers to it, so both must change together.
const int kPageIds[10] = {1252, 1250, 1254, 1257, 932, 1251, 1253, 950, 936, 949};

// Cyrillic and Greek capitals drawn exactly like Latin letters reuse their glyphs.
char32_t LookAlike(char32_t c) {
  static const std::map<char32_t, char32_t> kMap = {
      {0x410, 'A'}, {0x412, 'B'}, {0x415, 'E'}, {0x41A, 'K'}, {0x41C, 'M'}, {0x41D, 'H'}, {0x41E, 'O'},
      {0x420, 'P'}, {0x421, 'C'}, {0x422, 'T'}, {0x425, 'X'}, {0x430, 'a'}, {0x435, 'e'}, {0x43E, 'o'},
      {0x440, 'p'}, {0x441, 'c'}, {0x443, 'y'}, {0x445, 'x'}, {0x405, 'S'}, {0x406, 'I'}, {0x408, 'J'},
      {0x455, 's'}, {0x456, 'i'}, {0x458, 'j'}, {0x391, 'A'}, {0x392, 'B'}, {0x395, 'E'}, {0x396, 'Z'},
      {0x397, 'H'}, {0x399, 'I'}, {0x39A, 'K'}, {0x39C, 'M'}, {0x39D, 'N'}, {0x39F, 'O'}, {0x3A1, 'P'},
      {0x3A4, 'T'}, {0x3A5, 'Y'}, {0x3A7, 'X'}, {0x3BF, 'o'}, {0xA0, ' '}, {0xAD, '-'}};
  // Characters without a twin come back unchanged.
  auto it = kMap.find(c);
  return it == kMap.end() ? c : it->second;
}

// Collects the font while the pages are filled: used and next hand out glyph slots, byChar keeps
// one glyph per character across pages, and error carries a failure to BuildFont, since the
// methods that return a glyph answer with the placeholder instead.
struct Builder {
  Source src;
  FontData font;
  std::map<char32_t, int> byChar;
  std::vector<bool> used = std::vector<bool>(kGlyphCount, false);
  // Slots 0 to 94 hold ASCII and 95 the placeholder, so free slots begin at 96.
  int next = 96;
  std::string error;

  // Slots are handed out in rising order and not given back; those reserved by number are stepped
  // over. Returns -1 when the table is full.
  int Alloc() {
    while (next < kGlyphCount && used[size_t(next)]) ++next;
    if (next >= kGlyphCount) return -1;
    used[size_t(next)] = true;
    return next++;
  }

  // Glyph of a Unicode character, made on first use; 95 when the font has none.
  int GlyphFor(char32_t c) {
    c = LookAlike(c);
    // ASCII needs no lookup, as its slot is the code minus 32. Since look-alikes are replaced
    // first, Cyrillic 0x410 becomes 'A' (65) and lands on glyph 33.
    if (c >= 32 && c < 127) return int(c - 32);
    auto it = byChar.find(c);
    if (it != byChar.end()) return it->second;
    GlyphShape g;
    std::string why;
    if (!OutlineGlyph(src, c, 1.0f, 0.0f, &g, &why)) {
      // The failure is remembered too, so a character the font lacks is looked up once even if
      // several pages contain it.
      byChar[c] = kPlaceholderGlyph;
      return kPlaceholderGlyph;
    }
    int idx = Alloc();
    if (idx < 0) {
      error = "more than 544 glyphs";
      return kPlaceholderGlyph;
    }
    font.glyphs[size_t(idx)] = g;
    byChar[c] = idx;
    return idx;
  }

  bool SetPieces(int idx, const std::vector<Poly>& pieces) {
    used[size_t(idx)] = true;
    if (!Pieces(pieces, &font.glyphs[size_t(idx)])) {
      error = "symbol glyph " + std::to_string(idx) + " does not fit";
      return false;
    }
    return true;
  }
  int NewPieces(const std::vector<Poly>& pieces) {
    int idx = Alloc();
    if (idx < 0 || !SetPieces(idx, pieces)) {
      // SetPieces may already have recorded a more exact reason, which is kept.
      if (error.empty()) error = "more than 544 glyphs";
      return kPlaceholderGlyph;
    }
    return idx;
  }
};

bool OpenSource(Source* s) {
  std::string path;
  s->font = platform::OpenOutlineFont("DejaVu Sans:style=Condensed Bold", &path);
  s->xSqueeze = 1.0f;
  // The font lookup can answer with another face than the one asked for, so the file's path is
  // checked. Failing that, the plain bold face is narrowed to 88 percent of its width.
  if (!s->font || path.find("Condensed") == std::string::npos) {
    platform::CloseOutlineFont(s->font);
    s->font = platform::OpenOutlineFont("DejaVu Sans:style=Bold", &path);
    s->xSqueeze = 0.88f;
  }
  if (!s->font) return false;
  platform::GlyphContours h;
  platform::GetGlyphContours(s->font, U'H', 0.001f, &h);
  // The height of H sets the scale, making capitals 5.5 units tall: a top of 0.6875 gives 8 design
  // units per font unit. Without an outline top stays 0, and the font is refused before the
  // division.
  float top = 0;
  for (auto& c : h.contours)
    for (auto& p : c) top = std::max(top, p.y);
  if (top <= 0) return false;
  s->scale = 5.5f / top;
  return true;
}

bool BuildFont(FontData* out, std::string* error) {
  Builder b;
  if (!OpenSource(&b.src)) {
    *error = "the DejaVu fonts are not installed (fonts-dejavu-core)";
    return false;
  }
  // All slots exist from the start because glyphs are stored by index, in no particular order; the
  // unused tail is cut off at the end.
  b.font.glyphs.resize(kGlyphCount);
  std::string why;
  // ASCII 32..126 at 0..94.
  for (char32_t c = 32; c < 127; ++c) {
    b.used[size_t(c - 32)] = true;
    // A missing ASCII glyph stops the build, whereas GlyphFor lets other characters fall back to
    // the placeholder.
    if (!OutlineGlyph(b.src, c, 1.0f, 0.0f, &b.font.glyphs[size_t(c - 32)], &why)) {
      *error = "glyph for character " + std::to_string(int(c)) + ": " + why;
      platform::CloseOutlineFont(b.src.font);
      return false;
    }
  }
  // Fixed symbols.
  b.SetPieces(kPlaceholderGlyph, {Rect(0.6f, 2.0f, 4.6f, 2.6f), Rect(0.6f, 6.9f, 4.6f, 7.5f), Rect(0.6f, 2.0f, 1.2f, 7.5f),
                                  Rect(4.0f, 2.0f, 4.6f, 7.5f)});
  b.SetPieces(kMarkGlyph, {Bar({0.8f, 5.0f}, {2.6f, 2.6f}, 1.1f), Bar({2.2f, 2.4f}, {6.2f, 7.6f}, 1.1f)});
  b.SetPieces(kNotAvailableGlyph, {Rect(0.6f, 2.0f, 5.6f, 2.6f), Rect(0.6f, 6.9f, 5.6f, 7.5f), Rect(0.6f, 2.0f, 1.2f, 7.5f),
                                   Rect(5.0f, 2.0f, 5.6f, 7.5f), Bar({1.0f, 2.4f}, {5.2f, 7.1f}, 0.6f),
                                   Bar({1.0f, 7.1f}, {5.2f, 2.4f}, 0.6f)});
  b.SetPieces(kBlockGlyph, {Rect(0.0f, 0.0f, 7.0f, 9.0f)});
  b.SetPieces(412, {Rect(0.0f, 0.0f, 2.0f, 9.0f)});
  b.SetPieces(415, Arrow(0, 3.5f, 4.5f, 3.0f));
  // Slots with a fixed number must be marked before the first Alloc, which could otherwise hand
  // them to a letter.
  b.used[kPlaceholderGlyph] = b.used[kMarkGlyph] = b.used[kNotAvailableGlyph] = true;
  b.used[kBlockGlyph] = b.used[412] = b.used[415] = true;
  // Accent-free: every letter is precomposed; pages in order of priority.
  FontData& f = b.font;
  f.pages.resize(11);
  std::vector<int> extOf;  // extended page per (page, lead)
  // This order settles which characters claim glyph slots first. It does not move the pages: each
  // is still stored at its index in kPageIds.
  int order[10] = {0, 1, 2, 3, 6, 5, 4, 7, 8, 9};  // Latin pages, then Greek and Cyrillic, then two-byte
  for (int oi = 0; oi < 10; ++oi) {
    int pi = order[oi];
    int id = kPageIds[pi];
    FontCodePageData& page = f.pages[size_t(pi)];
    page.id = id;
    for (int c = 32; c < 256; ++c) {
      FontCharEntry& e = page.entries[c - 32];
      uint8_t byte = uint8_t(c);
      if (platform::IsLeadByte(id, byte)) {
        // One table per lead byte holds Unicode values, not glyphs, for the trail bytes 64 to 255
        // at index t - 64. Zero marks a pair without a character.
        std::vector<char16_t> ext(192, 0);
        bool any = false;
        for (int t = 64; t < 256; ++t) {
          uint8_t two[2] = {byte, uint8_t(t)};
          ext[size_t(t - 64)] = platform::CodePageCharToUnicode(id, two, 2);
          any = any || ext[size_t(t - 64)] != 0;
        }
        if (any) {
          e.flags = kLeadWithPage;
          // For a lead byte with a page the glyph field holds an index into the extended tables,
          // so readers must look at the flags before treating it as a glyph.
          e.glyph = uint16_t(f.extended.size());
          f.extended.push_back(ext);
        } else {
          e.flags = kLeadWithoutPage;
          e.glyph = kPlaceholderGlyph;
        }
        continue;
      }
      char16_t u = platform::CodePageCharToUnicode(id, &byte, 1);
      e.glyph = uint16_t(u ? b.GlyphFor(u) : kPlaceholderGlyph);
      // This leaves the current page only; the recorded error makes the build fail after the font
      // is closed.
      if (!b.error.empty()) break;
    }
  }
  // The symbol page: ASCII, then the display glyphs.
  FontCodePageData& sym = f.pages[10];
  sym.id = 0;
  // Codes from 127 up begin as placeholders, and the assignments below replace some of them, along
  // with the ASCII codes 123 to 126.
  for (int c = 32; c < 256; ++c) sym.entries[c - 32].glyph = uint16_t(c < 127 ? c - 32 : kPlaceholderGlyph);
  sym.entries[123 - 32].glyph = uint16_t(b.NewPieces({Circle(2.0f, 4.5f, 1.2f, 12)}));
  for (int d = 0; d < 4; ++d) {
    static const int kDir[4] = {3, 1, 0, 2};  // 124 left, 125 right, 126 up, 127 down
    sym.entries[124 + d - 32].glyph = uint16_t(b.NewPieces(Arrow(kDir[d], 3.0f, 4.75f, 2.4f)));
  }
  static const uint8_t kSeg[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  // The segment digits sit 96 above their ASCII codes, at 144 to 153.
  for (int d = 0; d < 10; ++d) sym.entries['0' + d + 96 - 32].glyph = uint16_t(b.NewPieces(SegmentPieces(kSeg[d])));
  sym.entries[',' + 96 - 32].glyph = uint16_t(b.NewPieces({Rect(0.6f, 2.0f, 1.4f, 7.5f), Rect(0.6f, 6.7f, 4.6f, 7.5f),
                                                            Rect(4.0f, 4.9f, 4.8f, 7.5f), Rect(0.6f, 4.5f, 4.8f, 5.3f),
                                                            Bar({2.0f, 4.8f}, {4.8f, 2.0f}, 0.9f)}));  // R
  sym.entries['+' + 96 - 32].glyph = uint16_t(b.NewPieces({Rect(0.6f, 2.0f, 1.4f, 7.5f), Rect(4.0f, 2.0f, 4.8f, 7.5f),
                                                            Bar({1.0f, 7.3f}, {4.4f, 2.2f}, 1.0f)}));  // N
  const char* small = " .0123456789:";
  for (const char* p = small; *p; ++p) {
    // Small characters sit 112 above their ASCII codes: '.' at 158, '0' at 160 and ':' at 170. The
    // space would fall on 144, where the large zero already is.
    int slot = uint8_t(*p) + 112;
    if (*p == ' ') continue;  // shares its code with the large zero
    GlyphShape g;
    // A small character that cannot be drawn keeps the placeholder set above.
    if (!OutlineGlyph(b.src, char32_t(*p), 0.7f, 0.0f, &g, &why)) continue;
    int idx = b.Alloc();
    if (idx < 0) break;
    f.glyphs[size_t(idx)] = g;
    sym.entries[slot - 32].glyph = uint16_t(idx);
  }
  // These two codes share the up and down arrows' glyphs, so they must follow the loop that
  // creates those.
  sym.entries[0xB9 - 32].glyph = sym.entries[126 - 32].glyph;
  sym.entries[0xBA - 32].glyph = sym.entries[127 - 32].glyph;
  sym.entries[181 - 32].glyph = uint16_t(b.NewPieces({Circle(3.0f, 5.0f, 2.6f, 20)}));
  int picto = 0;
  for (int c : {189, 190, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207})
    sym.entries[c - 32].glyph = uint16_t(b.NewPieces(Pictogram(picto++)));
  // No outline is read after this point. Closing before the error test releases the font on both
  // ways out.
  platform::CloseOutlineFont(b.src.font);
  if (!b.error.empty()) {
    *error = b.error;
    return false;
  }
  // The glyphs actually used; unused slots stay empty (drawn as the placeholder).
  int last = 0;
  for (int i = 0; i < kGlyphCount; ++i)
    if (b.used[size_t(i)]) last = i;
  f.glyphs.resize(size_t(last + 1));
  // Bitmaps and advances come last, when all outlines are final. Empty slots get a blank bitmap
  // and an advance of 1.0.
  for (auto& g : f.glyphs) MakeBitmap(g);
  *out = std::move(f);
  return true;
}

bool WriteFont(Context& ctx, std::string* error) {
  FontData font;
  // The font is built completely before the folder is made, so a failed build leaves the disk
  // untouched.
  if (!BuildFont(&font, error)) return false;
  if (!MakeFolders(ctx.Path("data/abc"), error)) return false;
  return WriteFontFile(font, ctx.Path(kFontFile), error);
}

bool CheckFont(Context& ctx, std::string* error) {
  std::string why;
  // Reads the file back through the program's own loader, which fills the shared page and glyph
  // tables examined below.
  if (!LoadFont(ctx.Path(kFontFile).c_str(), &why)) {
    *error = "font does not load: " + why;
    return false;
  }
  bool ok = true;
  for (size_t p = 0; p < g_codePages.size() && ok; ++p)
    for (int c = 32; c < 256 && ok; ++c) {
      const FontCharEntry& e = g_codePages[p].entries[c - 32];
      // Entries with flags are lead bytes, whose glyph field may be a table index and not a glyph.
      if (e.flags) continue;
      // Looks for entries pointing at glyphs 1 to 95 that have no points. Glyph 0 is the space and
      // rightly empty, and the codes 32 and 160 are exempt as blanks.
      if (c != 32 && c != 160 && e.glyph != 0 && g_glyphs[e.glyph].PointCount() == 0 && e.glyph < 96 && e.glyph != 0) {
        *error = "page " + std::to_string(p) + " byte " + std::to_string(c) + " has an empty glyph";
        ok = false;
      }
    }
  // Reached whether or not an empty glyph was found, so the loaded tables do not outlive the
  // check.
  FreeFont();
  return ok;
}

}  // namespace

KVZ_MKDATA_FAMILY("font", 20, WriteFont, CheckFont);

}  // namespace kvz::mkdata
