/*
 * Finds fonts with fontconfig, loads them with FreeType, and gives glyphs either as polygons in em
 * units or as coverage bitmaps at a pixel size. The open functions turn a pattern into a file,
 * load a face from it and wrap that in a handle, which stays in use until the matching close
 * function. One FreeType library object serves both kinds of handle, and g_ftLock is held around
 * the FreeType and fontconfig work. The helpers take no lock themselves and rely on their caller
 * holding it.
 */
#include "platform/glyphs.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kvz::platform {
namespace {

// Also covers the glyph slot of a face: each load overwrites it, so loading and reading must
// happen under one lock.
std::mutex g_ftLock;
FT_Library g_ft = nullptr;

bool InitFreeType() {
  if (g_ft) return true;
  return FT_Init_FreeType(&g_ft) == 0;
}

// Resolves a fontconfig pattern to a font file; only accepts a match of the requested family.
std::string FindFontFile(const std::string& pattern, const char* lang, int* index) {
  // Set only after FcInit succeeds, so a failed start is tried again and FcFini is registered
  // once.
  static bool initialised = false;
  if (!initialised) {
    if (!FcInit()) return {};
    std::atexit(FcFini);  // the configuration is released at exit: no patterns outlive a lookup
    initialised = true;
  }
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (!pat) return {};
  if (lang) FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  // Both substitutions must come before the match, which expects a completed pattern.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  // Returns the closest font whatever its family; OpenOutlineFont compares the family afterwards.
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  std::string file;
  if (match) {
    FcChar8* f = nullptr;
    // The string belongs to the match, so it is copied before the pattern is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &f) == FcResultMatch && f) file = reinterpret_cast<char*>(f);
    // A collection file holds several faces; the index picks the matched one.
    int idx = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &idx) == FcResultMatch && index) *index = idx;
    if (lang) {
      // The match must cover the language, or it cannot draw the page.
      FcLangSet* ls = nullptr;
      if (FcPatternGetLangSet(match, FC_LANG, 0, &ls) != FcResultMatch ||
          FcLangSetHasLang(ls, reinterpret_cast<const FcChar8*>(lang)) == FcLangDifferentLang)
        file.clear();
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return file;
}

// State handed to the outline callbacks through their user pointer. Points go to the newest
// contour, so MoveTo has to run before the others, as FreeType does for each contour.
struct Flattener {
  std::vector<std::vector<OutlinePoint>>* out;
  float scale;  // font units to em
  float tol;
  // Curve callbacks receive no start point; it is taken from here.
  OutlinePoint last;
  void Add(OutlinePoint p) {
    out->back().push_back(p);
    last = p;
  }
  OutlinePoint P(const FT_Vector* v) const { return {float(v->x) * scale, float(v->y) * scale}; }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* f = static_cast<Flattener*>(user);
  f->out->emplace_back();
  f->Add(f->P(to));
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  auto* f = static_cast<Flattener*>(user);
  f->Add(f->P(to));
  return 0;
}
// The error of a curve cut into n equal steps shrinks with n squared, hence the root: a distance
// of 0.5 at tolerance 0.125 needs 2 steps. The lower bound on tol avoids dividing by zero, and the
// cap of 64 wins over the tolerance.
int Steps(float dist, float tol) {
  int n = int(std::ceil(std::sqrt(dist / (tol > 1e-6f ? tol : 1e-6f))));
  return n < 1 ? 1 : (n > 64 ? 64 : n);
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* f = static_cast<Flattener*>(user);
  OutlinePoint p0 = f->last, p1 = f->P(c), p2 = f->P(to);
  float dx = p0.x - 2 * p1.x + p2.x, dy = p0.y - 2 * p1.y + p2.y;
  // A quadratic strays from its chord by a quarter of this second difference: (0,0), (0.5,1),
  // (1,0) gives 2 / 4 = 0.5, the curve's height at its middle.
  int n = Steps(std::sqrt(dx * dx + dy * dy) / 4.0f, f->tol);
  // Starts at 1 because the start point is already stored; at i == n the weights give exactly the
  // end point.
  for (int i = 1; i <= n; ++i) {
    float t = float(i) / float(n), u = 1 - t;
    f->Add({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
  }
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* f = static_cast<Flattener*>(user);
  OutlinePoint p0 = f->last, p1 = f->P(c1), p2 = f->P(c2), p3 = f->P(to);
  float ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
  float bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
  // Upper bound for a cubic: its second derivative is at most 6 times the larger difference, and
  // the chord error at most an eighth of that, so 6 / 8.
  float d = std::max(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + by * by)) * 0.75f;
  int n = Steps(d, f->tol);
  for (int i = 1; i <= n; ++i) {
    float t = float(i) / float(n), u = 1 - t;
    float a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, e = t * t * t;
    f->Add({a * p0.x + b * p1.x + cc * p2.x + e * p3.x, a * p0.y + b * p1.y + cc * p2.y + e * p3.y});
  }
  return 0;
}

}  // namespace

struct OutlineFont {
  FT_Face face = nullptr;
};

OutlineFont* OpenOutlineFont(const std::string& pattern, std::string* path) {
  std::lock_guard<std::mutex> l(g_ftLock);
  if (!InitFreeType()) return nullptr;
  int index = 0;
  std::string file = FindFontFile(pattern, nullptr, &index);
  if (file.empty()) return nullptr;
  // fontconfig falls back to any font: insist on the family asked for.
  std::string family = pattern.substr(0, pattern.find(':'));
  FT_Face face = nullptr;
  if (FT_New_Face(g_ft, file.c_str(), index, &face) != 0) return nullptr;
  // "DejaVu Sans:style=Bold" asks for "DejaVu Sans"; the face's name has to begin with that, in
  // the same case.
  if (!face->family_name || family.compare(0, family.size(), face->family_name, 0, family.size()) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  if (path) *path = file;
  auto* f = new OutlineFont;
  f->face = face;
  return f;
}

void CloseOutlineFont(OutlineFont* font) {
  if (!font) return;
  std::lock_guard<std::mutex> l(g_ftLock);
  FT_Done_Face(font->face);
  delete font;
}

// A character the font lacks is a success with found left false; a false return means the glyph
// could not be loaded or walked.
bool GetGlyphContours(OutlineFont* font, char32_t c, float tolerance, GlyphContours* out) {
  std::lock_guard<std::mutex> l(g_ftLock);
  *out = GlyphContours{};
  if (!font) return false;
  FT_UInt gi = FT_Get_Char_Index(font->face, FT_ULong(c));
  if (gi == 0) return true;
  // Unscaled loading gives font units, so no pixel size is needed and dividing by units_per_EM
  // yields em units.
  if (FT_Load_Glyph(font->face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
  FT_GlyphSlot slot = font->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  Flattener fl{&out->contours, 1.0f / float(font->face->units_per_EM), tolerance, {0, 0}};
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  if (FT_Outline_Decompose(&slot->outline, &funcs, &fl) != 0) return false;
  // The polygons close implicitly, so end points equal to the first are dropped; one point is
  // always kept.
  for (auto& ct : out->contours) {
    while (ct.size() > 1 && ct.back().x == ct.front().x && ct.back().y == ct.front().y) ct.pop_back();
  }
  out->advance = float(slot->advance.x) * fl.scale;
  out->found = true;
  return true;
}

struct CharFont {
  FT_Face face = nullptr;
  int pixelHeight = 64;
  bool emboldenWeight = false;
};

// Tries the preferred face first, then any sans-serif font covering the language. The face used
// may differ from the one asked for, which is why its name is reported.
CharFont* OpenCharFont(const char* lang, const char* preferredFace, int weight, int pixelHeight,
                       std::string* faceName) {
  std::lock_guard<std::mutex> l(g_ftLock);
  if (!InitFreeType()) return nullptr;
  std::string file;
  int index = 0;
  if (preferredFace && *preferredFace) file = FindFontFile(preferredFace, lang, &index);
  if (file.empty()) file = FindFontFile("sans-serif", lang, &index);
  if (file.empty()) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(g_ft, file.c_str(), index, &face) != 0) return nullptr;
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight)) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto* f = new CharFont;
  f->face = face;
  f->pixelHeight = pixelHeight;
  // Weight 700 on a regular face sets this; on a face that is already bold it stays false, so the
  // strokes are not thickened twice.
  f->emboldenWeight = weight >= 600 && !(face->style_flags & FT_STYLE_FLAG_BOLD);
  if (faceName) *faceName = face->family_name ? face->family_name : "";
  return f;
}

void CloseCharFont(CharFont* font) {
  if (!font) return;
  std::lock_guard<std::mutex> l(g_ftLock);
  FT_Done_Face(font->face);
  delete font;
}

int CharFontWidth(CharFont* font, char16_t c) {
  std::lock_guard<std::mutex> l(g_ftLock);
  if (!font) return 0;
  FT_UInt gi = FT_Get_Char_Index(font->face, FT_ULong(c));
  if (gi == 0) return 0;
  if (FT_Load_Glyph(font->face, gi, FT_LOAD_DEFAULT) != 0) return 0;
  // Advances are in 1/64 pixel; adding 32 rounds to nearest, so 1000 (15.6 pixels) becomes 16.
  return int((font->face->glyph->advance.x + 32) >> 6);
}

bool DrawCharBitmap(CharFont* font, char16_t c, uint8_t* image, int width, int height, int pitch) {
  std::lock_guard<std::mutex> l(g_ftLock);
  if (!font) return false;
  // Cleared before the lookup, so a missing glyph leaves an empty cell. Bytes between width and
  // pitch are not touched.
  for (int y = 0; y < height; ++y) std::memset(image + size_t(y) * pitch, 0, size_t(width));
  FT_UInt gi = FT_Get_Char_Index(font->face, FT_ULong(c));
  if (gi == 0) return false;
  if (FT_Load_Glyph(font->face, gi, FT_LOAD_DEFAULT) != 0) return false;
  FT_GlyphSlot slot = font->face->glyph;
  // One pixel in 1/64 units; it changes the outline, so it must precede rendering.
  if (font->emboldenWeight && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Embolden(&slot->outline, 1 << 6);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  // Baseline of a line whose top is the image's top: the ascender scaled to the line height.
  FT_Size_Metrics& m = font->face->size->metrics;
  int lineHeight = int((m.ascender - m.descender) >> 6);
  int ascender = int(m.ascender >> 6);
  // With ascender 56, line height 70 and pixel height 64 the baseline lies at 56 * 64 / 70 = 51.
  if (lineHeight > 0) ascender = ascender * font->pixelHeight / lineHeight;
  const FT_Bitmap& bm = slot->bitmap;
  // bitmap_top counts upwards from the baseline while image rows count down: baseline 51 and top
  // 48 start at row 3. Parts outside the image are clipped below.
  int ox = slot->bitmap_left, oy = ascender - slot->bitmap_top;
  for (unsigned r = 0; r < bm.rows; ++r) {
    int y = oy + int(r);
    if (y < 0 || y >= height) continue;
    for (unsigned col = 0; col < bm.width; ++col) {
      int x = ox + int(col);
      if (x < 0 || x >= width) continue;
      image[size_t(y) * pitch + x] = bm.buffer[r * size_t(bm.pitch >= 0 ? bm.pitch : -bm.pitch) + col];
    }
  }
  return true;
}

}  // namespace kvz::platform
