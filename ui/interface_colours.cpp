/*
 * Keeps the interface colours as editable records, reads and writes them as keyed lines of text,
 * and packs some of them into 32-bit words. One table, kKeys, drives both the reader and the
 * writer, so the two agree on names and order. Code that uses g_uiColours directly sees a change
 * at once, but g_packedColours changes only when ApplyInterfaceColours runs, so that must follow
 * any edit or read of the records.
 */
#include "ui/interface_colours.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/services.h"

namespace kvz {

InterfaceColours g_uiColours;

namespace {

// Key order is the order of the written file.
struct ColourKey {
  const char* key;
  // Exactly one of the two member pointers is set in each row; reader and writer test opacity
  // first and otherwise use colour without a check.
  float InterfaceColours::*opacity;
  ColourBytes InterfaceColours::*colour;
};
// Each key ends in a space because the writer puts the value straight after it, as in "Big Col 5 0
// 0".
const ColourKey kKeys[] = {
    {"Big Opacity ", &InterfaceColours::bigOpacity, nullptr},
    {"Big Col ", nullptr, &InterfaceColours::bigCol},
    {"Button Opacity ", &InterfaceColours::buttonOpacity, nullptr},
    {"Button Col ", nullptr, &InterfaceColours::buttonCol},
    {"Title Grey ", nullptr, &InterfaceColours::titleGrey},
    {"Big Text ", nullptr, &InterfaceColours::bigText},
    {"Text Unselected ", nullptr, &InterfaceColours::textUnselected},
    {"Text Selected ", nullptr, &InterfaceColours::textSelected},
    {"Text Unavailable ", nullptr, &InterfaceColours::textUnavailable},
    {"Text String ", nullptr, &InterfaceColours::textString},
    {"Button Green ", nullptr, &InterfaceColours::buttonGreen},
    {"Button Red ", nullptr, &InterfaceColours::buttonRed},
    {"Button Alt ", nullptr, &InterfaceColours::buttonAlt},
    {"Small Map Light ", nullptr, &InterfaceColours::smallMapLight},
    {"Small Map Dark ", nullptr, &InterfaceColours::smallMapDark},
    {"Car Lap Ahead ", nullptr, &InterfaceColours::carLapAhead},
    {"Car Ahead ", nullptr, &InterfaceColours::carAhead},
    {"AI Ahead ", nullptr, &InterfaceColours::aiAhead},
    {"Own Car ", nullptr, &InterfaceColours::ownCar},
    {"AI Behind ", nullptr, &InterfaceColours::aiBehind},
    {"Car Behind ", nullptr, &InterfaceColours::carBehind},
    {"Car Lap Behind ", nullptr, &InterfaceColours::carLapBehind},
};
constexpr int kKeyCount = int(sizeof kKeys / sizeof kKeys[0]);
// Two opacities and 20 colours; a row added or removed must be matched here.
static_assert(kKeyCount == 22);

}  // namespace

// Keys that the file lacks keep their current values. A damaged colour still gives true, as false
// means only that the file could not be opened.
bool ReadInterfaceColourFile(const char* fileName) {
  FILE* f = std::fopen(ResolvePath(fileName).c_str(), "r");
  if (!f) return false;
  static const char* keys[kKeyCount];
  for (int i = 0; i < kKeyCount; ++i) keys[i] = kKeys[i].key;
  int k;
  const char* damaged = nullptr;
  KeyScan scan;
  while ((k = ReadNextKey(f, keys, kKeyCount, scan)) >= 0) {
    if (kKeys[k].opacity) {
      ReadClampedFloat(f, &(g_uiColours.*kKeys[k].opacity), 0.0f, 1.0f);
    } else {
      // Three whole numbers, each kept modulo 256; anything less leaves the colour as it was.
      int r, g, b;
      if (std::fscanf(f, "%d%d%d", &r, &g, &b) == 3)
        g_uiColours.*kKeys[k].colour = ColourBytes{uint8_t(r & 255), uint8_t(g & 255), uint8_t(b & 255), 0};
      else if (!damaged)
        damaged = kKeys[k].key;
    }
  }
  std::fclose(f);
  // Only the first damaged colour is named, so a badly broken file gives one message. The key
  // brings its own space before "kept".
  if (damaged) {
    char line[128];
    std::snprintf(line, sizeof line, "%s : %skept its old value", fileName, damaged);
    AddMessage(line, kColError);
  }
  return true;
}

bool WriteInterfaceColourFile(const char* fileName) {
  // The whole text is built in memory first, so the file is handed over in a single write.
  std::string text;
  char line[64];
  for (const ColourKey& k : kKeys) {
    if (k.opacity) {
      std::snprintf(line, sizeof line, "%s%.2f\n", k.key, double(g_uiColours.*k.opacity));
    } else {
      const ColourBytes& c = g_uiColours.*k.colour;
      std::snprintf(line, sizeof line, "%s%d %d %d\n", k.key, c.r, c.g, c.b);
    }
    text += line;
  }
  return WriteFileAtomic(fileName, text.data(), text.size());
}

void LoadInterfaceColours() {
  // Resetting first makes keys missing from the file fall back to the defaults rather than to
  // values from an earlier load.
  g_uiColours = InterfaceColours{};
  ReadInterfaceColourFile(kInterfaceColourFile);
  ApplyInterfaceColours();
}

int SaveInterfaceColours() { return WriteInterfaceColourFile(kInterfaceColourFile) ? 1 : 0; }

PackedInterfaceColours g_packedColours;

uint32_t PackInterfaceColour(const ColourBytes& c) {
  // The colour 32, 224, 32 packs to 0xFF20E020.
  return 0xFF000000u + uint32_t(c.r) * 65536u + uint32_t(c.g) * 256u + uint32_t(c.b);
}

void ApplyInterfaceColours() {
  InterfaceColours& u = g_uiColours;
  // Clamping keeps the rounded value within one byte before the shift: 0.4 gives 102, so
  // 0x66000000, and 1.5 counts as 1.
  auto alpha = [](float opacity) {
    const float o = opacity < 0.0f ? 0.0f : opacity > 1.0f ? 1.0f : opacity;
    return uint32_t(std::lround(o * 255.0f)) << 24;
  };
  PackedInterfaceColours& p = g_packedColours;
  p.bigAlpha = alpha(u.bigOpacity);
  p.buttonAlpha = alpha(u.buttonOpacity);
  p.mapLight = PackInterfaceColour(u.smallMapLight);
  p.mapDark = PackInterfaceColour(u.smallMapDark);
  // This order fixes the meaning of each index in position, so it must stay in step with the list
  // in the header.
  const ColourBytes* order[7] = {&u.carLapAhead, &u.carAhead, &u.aiAhead, &u.ownCar,
                                 &u.aiBehind, &u.carBehind, &u.carLapBehind};
  for (int i = 0; i < 7; ++i) p.position[i] = PackInterfaceColour(*order[i]);
}

}  // namespace kvz
