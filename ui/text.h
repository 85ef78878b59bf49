#pragma once
// Text layout into text batches (one textured quad per glyph) and their drawing in two passes.
#include <cstdint>
#include <vector>

namespace kvz {

constexpr int kGlyphQuadCapacity = 4096;
constexpr int kFlatQuadCapacity = 256;
constexpr int kRectCapacity = 8;
constexpr uint8_t kWaitingForCache = 255;

struct GlyphQuad {
  uint8_t texture = 0;  // 0..3 font texture, 4 + page for a cache page, 255 waiting for the cache
  int8_t slide = 0;
  int16_t glyph = 0;    // glyph index or cache slot (-1 while waiting)
  int16_t extPage = 0;
  uint8_t trail = 0;    // trail - 64
  uint8_t width = 0;    // pixels
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t top = 0, bottom = 0;
};
struct FlatQuad {
  uint32_t colour = 0;
  float x[4] = {}, y[4] = {};  // strip order
};
struct BatchRect {
  uint32_t colour = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct TextBatch {
  int capacity = kGlyphQuadCapacity;
  int count = 0;
  int missing = 0;
  std::vector<GlyphQuad> quads = std::vector<GlyphQuad>(kGlyphQuadCapacity);
  int flatCount = 0;
  FlatQuad flats[kFlatQuadCapacity];
  int rectCount = 0;
  BatchRect rects[kRectCapacity];
  int split = 0;
};

extern TextBatch g_textBatches[3];
extern TextBatch* g_textBatch;  // current
extern float g_textScale;       // aspect correction of text sizes
extern float g_slideOffset;     // x shift of quads with slide value 127
extern float g_uiPixelX, g_uiPixelY;  // one pixel in interface units

void ResetTextBatches();
// Makes text pages (help, welcome and lesson texts) measure with the loaded font and find its lead
// bytes; without a font they fall back to the plain measure.
void InstallTextMeasures(bool fontLoaded);
void SelectTextBatch(int n);
void SplitTextBatch();

float GetTextWidth(const char* text, float size, int codePage);
float DrawText(const char* text, float x, float y, float size, float height, int slide, uint32_t top,
               uint32_t bottom, int cursor, int codePage);
float DrawTextColour(const char* text, float x, float y, float size, float height, uint32_t colour, int cursor,
                     int codePage);
void DrawTextShadowed(const char* text, float x, float y, float size, float height, uint32_t colour, int codePage);
void DrawTextRightAligned(const char* text, float rightX, float y, float size, float height, uint32_t colour,
                          int codePage);
void DrawBigCentredText(const char* text, uint32_t colour, bool layoutFlag = false);
void DrawBigCentredTextPlain(const char* text, uint32_t colour, bool layoutFlag = false);
void DrawSmallCentredText(const char* text, uint32_t colour);
float DrawLineEditCursor(float x, float y, float size, float height);
// Width the blinking cursor takes in a text of that size at this moment (0 while it is hidden).
float CursorWidth(float size);
float GetPlateTextWidth(const char* text, float size, int codePage);
void AddGlyphQuad(int glyph, float x, float y, float size, float height, int slide, uint32_t top, uint32_t bottom);
void AddBatchQuad(const float x[4], const float y[4], uint32_t colour);
void AddBatchRect(float x0, float y0, float x1, float y1, uint32_t colour);
void DrawTextBatch(int textureCount, int pass);
// Names over cars in the 3D view: one ARGB colour, laid out in view space at a depth.
constexpr int kLabelCapacity = 96;
struct LabelList {
  int count = 0;
  GlyphQuad quads[kLabelCapacity];
};
extern LabelList g_labelLists[2];
float DrawTextArgb(const char* text, float x, float y, float depth, float size, float height, uint32_t colour,
                   bool leftward, int codePage);
void AddGlyphQuad3D(LabelList& list, int glyph, float x, float y, float size, float height, uint32_t colour);
void DrawTextBatch3D(LabelList& list, float depth, bool mirrored);

void DrawGlyphPassOne();
void DrawGlyphPassTwo();

// Device side: alpha textures of the font and the character cache. Without a device these make
// nothing and return 0.
bool TextDeviceReady();
uint32_t CreateAlphaTexture(const char* name, int width, int height, const uint8_t* alpha);
void UpdateAlphaTexture(uint32_t texture, int x, int y, int width, int height, const uint8_t* alpha);
void ReleaseAlphaTexture(uint32_t texture);

}  // namespace kvz
