// Writer of the font file, used by the data generator and by tests to build fixtures.
#include <cstring>

#include "core/fileutil.h"
#include "ui/font.h"

namespace kvz {
namespace {
// Appends values to the caller's vector, which it does not own. Multi-byte numbers go out lowest
// byte first whatever the host's byte order, so Int(544) gives the bytes 32, 2, 0, 0.
struct Out {
  std::vector<uint8_t>* b;
  void Byte(int v) { b->push_back(uint8_t(v)); }
  void Int(int32_t v) {
    for (int i = 0; i < 4; ++i) Byte((uint32_t(v) >> (8 * i)) & 255);
  }
  void Short(int v) {
    Byte(v & 255);
    Byte((v >> 8) & 255);
  }
  void Float(float f) {
    uint32_t u;
    // Writes the float's bit pattern unchanged, copied with memcpy because a pointer cast would
    // break the aliasing rules.
    std::memcpy(&u, &f, 4);
    Int(int32_t(u));
  }
};
}  // namespace

bool EncodeFont(const FontData& font, std::vector<uint8_t>* bytes, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (font.glyphs.size() > size_t(kGlyphCount)) return fail("more than 544 glyphs");
  // Cleared only after the glyph count passes. A later failure leaves a partial file in the
  // vector, so use the bytes only when the result is true.
  bytes->clear();
  Out o{bytes};
  for (int i = 0; i < 6; ++i) o.Byte(kFontMagic[i]);
  // The version is stored high byte first, unlike Short: 251 becomes 0, 251.
  o.Byte(kFontVersion >> 8);
  o.Byte(kFontVersion & 255);
  o.Int(int32_t(font.glyphs.size()));
  for (size_t gi = 0; gi < font.glyphs.size(); ++gi) {
    const GlyphShape& g = font.glyphs[gi];
    // These four counts are stored in one byte each, where 256 would wrap to 0.
    if (g.segments.size() > 255 || g.triangles.size() > 255 || g.dots.size() > 255 || g.curves.size() > 255)
      return fail("glyph " + std::to_string(gi) + ": a count does not fit its byte");
    int n = g.PointCount();
    o.Int(n);
    for (int i = 0; i < n; ++i) {
      o.Float(g.X(i));
      o.Float(g.Y(i));
    }
    o.Byte(int(g.segments.size()));
    o.Byte(int(g.triangles.size()));
    o.Byte(int(g.dots.size()));
    o.Byte(int(g.curves.size()));
    for (const auto& s : g.segments) {
      o.Byte(s.a);
      o.Byte(s.b);
      // Two zero bytes pad the segment record to four bytes; the segment's angle is not stored.
      o.Short(0);
    }
    for (const auto& t : g.triangles) {
      for (int k = 0; k < 3; ++k) {
        if (t.p[k] >= n) return fail("glyph " + std::to_string(gi) + ": triangle index out of range");
        o.Byte(t.p[k]);
      }
      o.Byte(0);
    }
    for (const auto& d : g.dots) {
      o.Byte(d.point);
      o.Byte(0);
      o.Byte(d.rx);
      o.Byte(d.ry);
    }
    for (const auto& c : g.curves) {
      o.Byte(c.segA);
      o.Byte(c.segB);
      o.Byte(c.endA);
      o.Byte(c.endB);
      // Of each curve only the indices and edge angles are stored, not its points, directions or
      // cubics.
      o.Float(c.edge1Angles[0]);
      o.Float(c.edge1Angles[1]);
      o.Float(c.edge2Angles[0]);
      o.Float(c.edge2Angles[1]);
    }
    for (int i = 0; i < kGlyphBitmapBytes; ++i) o.Byte(g.bitmap[i]);
  }
  o.Int(int32_t(font.pages.size()));
  for (const auto& p : font.pages) {
    o.Int(p.id);
    for (const auto& e : p.entries) {
      o.Short(e.glyph);
      o.Byte(e.accent);
      o.Byte(e.flags);
    }
  }
  o.Int(int32_t(font.extended.size()));
  for (const auto& e : font.extended) {
    // No length is written per page, so every page must have exactly 192 characters.
    if (e.size() != 192) return fail("an extended page has not 192 characters");
    for (char16_t c : e) o.Short(c);
  }
  return true;
}

bool WriteFontFile(const FontData& font, const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  // Encoding finishes in memory first, so a font that is refused never reaches the disk.
  if (!EncodeFont(font, &bytes, error)) return false;
  if (!WriteFileAtomic(path, bytes.data(), bytes.size())) {
    if (error) *error = "Could not save file : " + path;
    return false;
  }
  return true;
}

}  // namespace kvz
