#pragma once
// Immediate 2D drawing of the interface: the quad path shared by text and buttons, and the shapes of
// dials and maps (filled circles, centred squares, rotated glyphs). Coordinates are -1..1.
#include <cstdint>
#include <vector>

namespace kvz {

struct UiVertex {
  float x = 0, y = 0, u = 0, v = 0;
  uint32_t colour = 0;
};

// Texture of the following quads (0 = untextured); a change flushes what is pending.
void UiBindTexture(uint32_t texture);
uint32_t UiBoundTexture();
// Corners in strip order: two of one side, then the two of the opposite side in the same order.
void UiAddQuad(const UiVertex v[4]);
void UiAddTriangle(const UiVertex& a, const UiVertex& b, const UiVertex& c);
void UiFlush();
// A texture of the texture set by name as an interface texture handle (0 when it is not loaded).
uint32_t RegisterUiTexture(const char* name);
bool UiTextureAlive(uint32_t handle);
struct Material;
// The material that draws an interface texture (null: untextured).
Material* UiTextureMaterial(uint32_t handle);
int UiPendingVertices();
void UiSetBlend(bool on);

// Tests record what would be drawn: every quad or triangle as its texture and vertices.
struct UiRecordedShape {
  uint32_t texture = 0;
  int count = 0;  // 3 or 4
  UiVertex v[4];
};
extern std::vector<UiRecordedShape>* g_uiRecord;

extern float g_screenAspect;  // height over width, for shapes that keep round

void DrawFilledCircle(int segments, float x, float y, float r, uint32_t colour, bool keepRound);
void DrawCentredSquare(float x, float y, float r, uint32_t colour, bool keepRound);
void BeginGlyphQuads(int glyph, bool blend);
void DrawRotatedGlyph(int glyph, float x, float y, float g, uint32_t colour, float angle, bool keepRound);
void EndGlyphQuads(bool blend);

}  // namespace kvz
