#pragma once
// The interface colours and their two opacities: the 20 colour records that buttons, titles, texts and
// the track map are drawn in, read from "interface_cfg.txt" at start and written back at shutdown.
#include "render/colour.h"

namespace kvz {

struct InterfaceColours {
  float bigOpacity = 0.3f;
  ColourBytes bigCol{5, 0, 0, 0};
  float buttonOpacity = 0.4f;
  ColourBytes buttonCol{200, 200, 200, 0};
  ColourBytes titleGrey{218, 255, 87, 0};
  ColourBytes bigText{186, 200, 204, 0};
  ColourBytes textUnselected{0, 0, 0, 0};
  ColourBytes textSelected{255, 255, 255, 0};
  ColourBytes textUnavailable{114, 114, 111, 0};
  ColourBytes textString{48, 166, 236, 0};
  ColourBytes buttonGreen{117, 179, 77, 0};
  ColourBytes buttonRed{210, 98, 32, 0};
  ColourBytes buttonAlt{180, 180, 30, 0};
  // The track map's.
  ColourBytes smallMapLight{208, 208, 208, 0};
  ColourBytes smallMapDark{48, 48, 48, 0};
  ColourBytes carLapAhead{255, 255, 192, 0};
  ColourBytes carAhead{224, 224, 32, 0};
  ColourBytes aiAhead{32, 176, 240, 0};
  ColourBytes ownCar{32, 224, 32, 0};
  ColourBytes aiBehind{48, 48, 240, 0};
  ColourBytes carBehind{255, 160, 0, 0};
  ColourBytes carLapBehind{208, 96, 0, 0};
};
extern InterfaceColours g_uiColours;

// The packed forms the track map and the position list draw with (0xFFRRGGBB), and the two alphas in
// the top byte; ApplyInterfaceColours makes them from the records above.
struct PackedInterfaceColours {
  uint32_t bigAlpha = 0, buttonAlpha = 0;
  uint32_t mapLight = 0, mapDark = 0;
  uint32_t position[7] = {};  // lap ahead, ahead, AI ahead, own car, AI behind, behind, lap behind
};
extern PackedInterfaceColours g_packedColours;
uint32_t PackInterfaceColour(const ColourBytes& c);
void ApplyInterfaceColours();

inline constexpr char kInterfaceColourFile[] = "interface_cfg.txt";

// Defaults, then the file when it exists, then ApplyInterfaceColours.
void LoadInterfaceColours();
// 1 when the file was written whole, 0 when it could not be (the old file is kept).
int SaveInterfaceColours();
// The file's keys over the current values; false when the file cannot be opened.
bool ReadInterfaceColourFile(const char* fileName);
bool WriteInterfaceColourFile(const char* fileName);

}  // namespace kvz
