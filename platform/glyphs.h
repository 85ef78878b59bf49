#pragma once
// System font access through FreeType and fontconfig: outlines for the data generator and bitmaps of
// two-byte characters for the character cache.
#include <cstdint>
#include <string>
#include <vector>

namespace kvz::platform {

struct OutlinePoint {
  float x, y;  // em units, y up, origin on the baseline at the pen position
};
struct GlyphContours {
  std::vector<std::vector<OutlinePoint>> contours;  // closed polygons, last point != first
  float advance = 0;                                // em units
  bool found = false;                               // the font has a glyph for the character
};

struct OutlineFont;
// Opens a font file by a fontconfig pattern such as "DejaVu Sans:style=Condensed Bold"; the file found
// goes to *path. Null when nothing matches the family.
OutlineFont* OpenOutlineFont(const std::string& pattern, std::string* path);
void CloseOutlineFont(OutlineFont* font);
// Flattens the glyph of a character: curves become lines within tolerance (em units).
bool GetGlyphContours(OutlineFont* font, char32_t c, float tolerance, GlyphContours* out);

struct CharFont;
// A font for two-byte characters of a language ("ja", "zh-tw", "zh-cn", "ko"), preferring a face name;
// rendered at the given pixel height. *faceName receives the face used. Null when none exists.
CharFont* OpenCharFont(const char* lang, const char* preferredFace, int weight, int pixelHeight,
                       std::string* faceName);
void CloseCharFont(CharFont* font);
// Advance width in pixels of a character; 0 when the font has no glyph for it.
int CharFontWidth(CharFont* font, char16_t c);
// Draws a character into a greyscale coverage image (0 = empty, 255 = ink) with its cell's top-left
// at the image's top-left, as a text line of the font's pixel height would place it.
bool DrawCharBitmap(CharFont* font, char16_t c, uint8_t* image, int width, int height, int pitch);

}  // namespace kvz::platform
