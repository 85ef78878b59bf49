#pragma once
// Number plates: 32 plate texts drawn four to a texture page (a colour texture and an alpha-tested
// mask per page), which object models reach through the "s_plate" and "s_plate_atest" textures.
#include <cstdint>

namespace kvz {

struct Material;

constexpr int kPlateSlots = 32;
constexpr int kPlatePages = 8;
constexpr int kPlatesPerPage = 4;
constexpr int kPlateTextBytes = 8;
constexpr int kPlateImageSize = 512;
constexpr int kPlateRowHeight = kPlateImageSize / kPlatesPerPage;

struct PlateSlot {
  int32_t references = 0;
  char text[kPlateTextBytes] = {};  // not terminated
};

struct PlatePage {
  Material* colour = nullptr;
  Material* alphaTest = nullptr;
  uint8_t redraw = 0;
};

extern PlateSlot g_plateSlots[kPlateSlots];
extern PlatePage g_platePages[kPlatePages];

// The slot of the text (8 bytes), with one more reference; slot 0 and a message when all are taken.
int GetNumberPlate(const char* text);
void ReleaseNumberPlate(int slot);
int FindNumberPlate(const char* text);
void EnsurePlatePage(int page);
// Redraws the marked pages; once per frame.
void UpdateNumberPlateTextures();
// Forgets every page's materials (their textures went with the texture set); slots stay.
void ForgetPlatePages();

// Drawn by the interface's vector font into the current software image: one plate text (8 bytes,
// with colour and code-page escapes) centred on its row of the page.
void DrawPlateText(const char* text, int row);

}  // namespace kvz
