#pragma once
// The vector font: 544 glyph shapes in a design cell 7 units wide and 9 high, read from
// "data/abc/kvz.abc" together with the code-page tables; rasterised into up to four alpha textures.
#include <cstdint>
#include <string>
#include <vector>

namespace kvz {

constexpr int kGlyphCount = 544;
constexpr int kPlaceholderGlyph = 95;
constexpr int kCursorGlyph = 92;
constexpr int kMarkGlyph = 117;
constexpr int kNotAvailableGlyph = 175;
constexpr int kBlockGlyph = 411;
constexpr int kFontVersion = 251;
constexpr const char* kFontMagic = "QJCHAR";
constexpr const char* kFontFile = "data/abc/kvz.abc";
constexpr int kGlyphBitmapBytes = 100;
constexpr int kGlyphBitmapRows = 11;
constexpr int kFontTextureCount = 4;

struct GlyphSegment {
  uint8_t a = 0, b = 0;
  float angle = 0;  // atan2 of b - a
};
struct GlyphTriangle {
  uint8_t p[3] = {0, 0, 0};
  uint8_t spare = 0;
};
struct GlyphDot {
  uint8_t point = 0, spare = 0;
  uint8_t rx = 0, ry = 0;  // tenths of a design unit
};
// a*u^3 + b*u^2 + c*u + d on 0..1.
struct GlyphCubic {
  float a = 0, b = 0, c = 0, d = 0;
  void SetHermite(float p0, float p1, float t0, float t1);
  float Eval(float u) const { return ((a * u + b) * u + c) * u + d; }
};
struct GlyphCurve {
  uint8_t segA = 0, segB = 0, endA = 0, endB = 0;
  float start[2] = {}, end[2] = {}, dirA[2] = {}, dirB[2] = {};
  float edge1Angles[2] = {};
  GlyphCubic edge1;
  float edge2Angles[2] = {};
  GlyphCubic edge2;
};

struct GlyphShape {
  // Outline: design-unit points, x 0..7, y 0..9 upward.
  std::vector<float> points;  // x, y pairs
  int PointCount() const { return int(points.size() / 2); }
  float X(int i) const { return points[size_t(i) * 2]; }
  float Y(int i) const { return points[size_t(i) * 2 + 1]; }
  std::vector<GlyphSegment> segments;
  std::vector<GlyphTriangle> triangles;
  std::vector<GlyphDot> dots;
  std::vector<GlyphCurve> curves;
  int bitmapWidth = 0;
  float advance = 1.0f;
  int texture = -1;
  float u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  uint8_t bitmap[kGlyphBitmapBytes] = {};
  void Reset() { *this = GlyphShape(); }
};

extern GlyphShape g_glyphs[kGlyphCount];
extern float g_glyphSpacing;  // 0.1 of the text size after every glyph
extern int g_curveSteps;

// Reads the font file; 1 on success, 0 when it is missing, fails its header or any check.
// *error (when given) receives the reason.
int LoadFont(const char* fileName, std::string* error = nullptr);
void FreeFont();
bool FontLoaded();

void MeasureGlyphShape(GlyphShape& g, int index);
// Draws the glyph into the current software image with its cell's top-left at (x, y) in -1..1.
void RasterizeGlyph(const GlyphShape& g, float x, float y, float cellWidth, float cellHeight, uint16_t value);
// Lays out all glyphs into the font textures and draws the first texture. Returns false when it could
// not be made. The other textures are drawn when first asked for (FontTexture) or by
// BuildPendingFontTextures.
bool BuildFontTextures();
void BuildPendingFontTextures();
void ResetFontTextures();
// Texture handle of a font texture (0 when it does not exist), drawn now when it is still to be drawn.
uint32_t FontTexture(int index);
// The alpha image (1024 x 1024) of a font texture that no texture could take.
extern std::vector<uint8_t> g_fontImages[kFontTextureCount];

// A plain 32-bit image (0x00RRGGBB) that text is drawn into pixel by pixel from the glyph bitmaps:
// the console window of the dedicated host.
struct TextBitmap {
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
};
// Returns x after the text.
int DrawTextToBitmap(TextBitmap& bitmap, const char* text, int x, int y, uint32_t colour, int codePage);

// Raw font contents, as written by the generator (font_writer.cpp) and read by LoadFont.
struct FontCharEntry {
  uint16_t glyph = 0;
  uint8_t accent = 0;
  uint8_t flags = 0;
};
struct FontCodePageData {
  int32_t id = 0;
  FontCharEntry entries[224];
};
struct FontData {
  std::vector<GlyphShape> glyphs;  // at most 544
  std::vector<FontCodePageData> pages;
  std::vector<std::vector<char16_t>> extended;  // 192 characters each
};
// Serialises a font file body with its header; false with a reason when a count does not fit.
bool EncodeFont(const FontData& font, std::vector<uint8_t>* bytes, std::string* error);
bool WriteFontFile(const FontData& font, const std::string& path, std::string* error);
// Parses a whole font file; every count and index is checked.
bool DecodeFont(const uint8_t* data, size_t size, FontData* out, std::string* error);

}  // namespace kvz
