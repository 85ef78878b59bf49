#pragma once
// Colour conventions of the whole program: packed 32-bit and 16-bit pixels, the named message colours,
// fixed-point vertex lighting and the car colour record with its file.
#include <cstdint>

namespace kvz {

class DataFile;

// Four colour bytes in memory order red, green, blue, fourth byte. For world-object and mesh colours
// bit 0 of the fourth byte marks a fixed colour that is not lit.
struct ColourBytes {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};
static_assert(sizeof(ColourBytes) == 4);

constexpr int kNamedColourCount = 24;
extern ColourBytes MessageColours[kNamedColourCount];
// Indices into MessageColours by the program's use of them.
enum NamedColour : int {
  kColBlack = 0, kColRed, kColGreen, kColYellow, kColBlue, kColMagenta, kColCyan, kColWhite,
  kColGrey, kColError, kColLightGreen, kColLightYellow, kColLightBlue, kColPink, kColLightCyan,
  kColOrange, kColPeach, kColGold, kColInfo, kColDark32, kColDark16, kColRust, kColLeaf, kColSky
};
void InitNamedColours();

uint32_t PackColour(int r, int g, int b);
uint32_t PackColourNoAlpha(int r, int g, int b);
uint32_t PackColour565(int r, int g, int b);
uint32_t PackColour555(int r, int g, int b);
void UnpackColour565(uint32_t v, int* r, int* g, int* b);
void UnpackColour555(uint32_t v, int* r, int* g, int* b);

void SetColourBytes(ColourBytes* c, int r, int g, int b);
void ReadColourBytes(ColourBytes* c, DataFile& f);
void WriteColourBytes(const ColourBytes& c, DataFile& f);

using ColourPacker = uint32_t (*)(int r, int g, int b);

// 16.16 vector of the lighting state.
struct LightVec {
  int32_t x = 0, y = 0, z = 0;
};

// Lighting inputs taken from the current camera each frame; channels on the 0..255 scale.
struct LightingState {
  uint8_t ambientBase[3] = {64, 64, 64};
  int32_t ambientRange[3] = {64, 64, 64};  // ambient top minus base
  int32_t sun[3] = {255, 255, 255};        // light colour
  int32_t ambientTop[3] = {128, 128, 128};
  LightVec viewUp{0, 0x10000, 0};          // world up in view space
  LightVec viewLight{0, 0x10000, 0};       // light direction in view space
  LightVec worldLight{0, 0, 0x10000};      // light direction in world space
  LightVec highlight1{0, 0, 0x10000};
  LightVec highlight2{0, 0, 0x10000};
  bool overbright = false;
  ColourPacker packer = PackColourNoAlpha;
};
extern LightingState g_vertexLighting;

uint32_t LightVertexColour(const LightVec& n, const ColourBytes& m);
uint32_t LightMeshVertex(const LightVec& n, const ColourBytes& c, int extraShift);
uint32_t LightVertexShiny(const LightVec& n, const ColourBytes& m);
uint32_t ComputeHighlightColour(const LightVec& n);
uint32_t LightVertexOrFixed(const LightVec& worldNormal, const ColourBytes& c);

// The colour scheme of one car: a name and two groups of four colours.
struct ColourConfig {
  char name[16] = {};
  ColourBytes colours[8];
};
static_assert(sizeof(ColourConfig) == 48);

int ColourConfigDiffers(const ColourConfig& a, const ColourConfig& b);
void WriteColourConfig(const ColourConfig& c, DataFile& f);
void ReadColourConfig(ColourConfig* c, DataFile& f);
int SaveColourConfig(const ColourConfig& c, const char* fileName);
int LoadColourConfig(ColourConfig* c, const char* fileName);

}  // namespace kvz
