/*
 * Loads, saves and averages a track's materials. MaterialList::Read takes a header that picks the
 * plain or the extended record layout for the whole list, has each TrackMaterial read itself and
 * then fills its physics record. Write gives the records back in the same layout.
 * ComputeAverageColours is a separate step after loading: it blends palette, column widths and
 * cells into one colour, from which the dust colour and the lit colour follow.
 */
#include "world/material.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/datafile.h"
#include "core/textutil.h"
#include "world/world.h"

namespace kvz {

namespace {
// Entries 0 to 3 are the quarter turns and 4 to 7 the mirrored ones; the offsets bring the unit
// square back onto itself. Entry 1 gives u' = v and v' = 1 - u, so (1, 0) goes to (0, 0).
constexpr float kTextureOrientation[8][6] = {
    {1, 0, 0, 1, 0, 0},  {0, 1, -1, 0, 0, 1}, {-1, 0, 0, -1, 1, 1}, {0, -1, 1, 0, 1, 0},
    {-1, 0, 0, 1, 1, 0}, {0, 1, 1, 0, 0, 0},  {1, 0, 0, -1, 0, 1},  {0, -1, -1, 0, 1, 1},
};
}  // namespace

const float* TextureOrientation(int orientation) {
  return kTextureOrientation[orientation >= 0 && orientation < 8 ? orientation : 0];
}

namespace {

// Replaces an advertising panel texture of a site by the site's own picture.
void SubstituteAdvertTexture(char name[16]) {
  if (!g_trackWorld) return;
  struct Advert {
    const char* code;
    const char* texture;
    const char* picture;
  };
  static const Advert kAdverts[] = {
      {"HO", "HOV_PANEL1", "HO_ADS1.jpg"},   {"HO", "HOV_PANEL2", "HO_ADS2.jpg"},
      {"ZA", "ZAM_PANEL1", "ZA_ADS1.jpg"},   {"ZA", "ZAM_PANEL2", "ZA_ADS2.jpg"},
      {"ZA", "ZAM_BARRIER1", "ZA_ADS3.jpg"}, {"ZA", "ZAM_PANEL4", "ZA_ADS4.jpg"},
      {"ZA", "ZAM_backing", "ZA_ADS5.jpg"},  {"DE", "DEV_PANEL_1", "DE_ADS1.jpg"},
      {"DE", "DEV_PANEL_2", "DE_ADS2.jpg"},  {"DE", "DEV_PANELA", "DE_ADS3.jpg"},
      {"DE", "Trackside2", "DE_ADS4.jpg"},
  };
  // The track code and the texture name must both match, in upper or lower case; otherwise the
  // name stays.
  for (const Advert& a : kAdverts)
    if (strcasecmp(g_trackWorld->trackCode, a.code) == 0 && strcasecmp(name, a.texture) == 0) {
      CopyText(name, a.picture, 16);
      return;
    }
}

void ReadName(DataFile& f, char out[16]) {
  f.ReadBytes(out, 16);
  // The 16 bytes from the file need not end in 0, so the last one is overwritten and at most 15
  // characters remain.
  out[15] = 0;
}

}  // namespace

bool TrackMaterial::Read(DataFile& f, int, bool extendedLayout) {
  // Reads palette, column edges and cells; rowCount and paletteCount must be known by then. A
  // count is checked against the bytes left before memory is taken for it, and the least size of 1
  // avoids arrays of length zero.
  auto readGrid = [&]() {
    if (!f.HasRoom(paletteCount, 4)) return false;
    palette.reset(new uint8_t[std::max<int>(paletteCount, 1) * 4]);
    f.ReadBytes(palette.get(), paletteCount * 4u);
    // The plain layout holds the column count here, after the palette; in the extended one it has
    // been read already.
    if (!extendedLayout) columnCount = static_cast<uint8_t>(f.ReadInt());
    if (!f.HasRoom(columnCount, 4)) return false;
    columns.reset(new int32_t[std::max<int>(columnCount, 1)]);
    for (int i = 0; i < columnCount; ++i) columns[i] = f.ReadInt();
    int cellCount = rowCount * columnCount;
    if (!f.HasRoom(cellCount, 4)) return false;
    cells.reset(new uint8_t[std::max(cellCount, 1) * 4]);
    f.ReadBytes(cells.get(), cellCount * 4u);
    return true;
  };
  if (!extendedLayout) {
    ReadName(f, name);
    ReadName(f, textureName);
    f.ReadBytes(baseColour, 4);
    rowCount = static_cast<uint8_t>(f.ReadInt());
    rowByte = static_cast<uint8_t>(f.ReadInt());
    f.ReadBytes(bandValues, 4);
    paletteCount = static_cast<uint8_t>(f.ReadInt());
    if (!readGrid()) return false;
    int32_t kindValue = f.ReadInt();
    kindBytes[0] = static_cast<uint8_t>(f.ReadInt());
    flags = static_cast<uint16_t>(f.ReadInt());
    value = f.ReadInt();
    // Tested before it is narrowed to a byte, where 256 would pass as 0.
    if (kindValue < 0 || kindValue >= kSurfaceKinds) return false;
    surfaceKind = static_cast<uint8_t>(kindValue);
    if (surfaceKind != 9 && (strncasecmp(name, "fence", 5) == 0 || strcasecmp(name, "BIN_L_A") == 0)) surfaceKind = 9;
    SubstituteAdvertTexture(textureName);
    mapping[1] = mapping[2] = 2.0f;
  } else {
    flags = static_cast<uint16_t>(f.ReadShort());
    kind = static_cast<uint8_t>(f.ReadByte());
    f.ReadByte();
    ReadName(f, name);
    ReadName(f, textureName);
    f.ReadBytes(baseColour, 4);
    f.ReadBytes(bandValues, 4);
    rowCount = static_cast<uint8_t>(f.ReadByte());
    rowByte = static_cast<uint8_t>(f.ReadByte());
    paletteCount = static_cast<uint8_t>(f.ReadByte());
    columnCount = static_cast<uint8_t>(f.ReadByte());
    surfaceKind = static_cast<uint8_t>(f.ReadByte());
    f.ReadBytes(kindBytes, 3);
    value = f.ReadInt();
    if (kind == 1) {
      values[0] = f.ReadInt();
      values[1] = f.ReadInt();
      for (float& m : mapping) m = f.ReadFloat();
    }
    // The surface kind indexes the grip table's 17 columns.
    if (surfaceKind >= kSurfaceKinds) return false;
    if (!readGrid()) return false;
  }
  return !f.Failed();
}

// Must mirror Read field for field. Changes made while reading, such as a replaced texture name,
// are written as they now stand.
void TrackMaterial::Write(DataFile& f, bool extendedLayout) const {
  auto writeGrid = [&](bool withColumnCount) {
    f.WriteBytes(palette.get(), paletteCount * 4u);
    if (withColumnCount) f.WriteInt(columnCount);
    for (int i = 0; i < columnCount; ++i) f.WriteInt(columns[i]);
    f.WriteBytes(cells.get(), rowCount * columnCount * 4u);
  };
  if (!extendedLayout) {
    f.WriteBytes(name, 16);
    f.WriteBytes(textureName, 16);
    f.WriteBytes(baseColour, 4);
    f.WriteInt(rowCount);
    f.WriteInt(rowByte);
    f.WriteBytes(bandValues, 4);
    f.WriteInt(paletteCount);
    writeGrid(true);
    f.WriteInt(surfaceKind);
    f.WriteInt(kindBytes[0]);
    f.WriteInt(flags);
    f.WriteInt(value);
  } else {
    f.WriteShort(flags);
    f.WriteByte(kind);
    f.WriteByte(0);
    f.WriteBytes(name, 16);
    f.WriteBytes(textureName, 16);
    f.WriteBytes(baseColour, 4);
    f.WriteBytes(bandValues, 4);
    for (uint8_t b : {rowCount, rowByte, paletteCount, columnCount, surfaceKind}) f.WriteByte(b);
    f.WriteBytes(kindBytes, 3);
    f.WriteInt(value);
    if (kind == 1) {
      f.WriteInt(values[0]);
      f.WriteInt(values[1]);
      for (float m : mapping) f.WriteFloat(m);
    }
    writeGrid(false);
  }
}

void TrackMaterial::ComputeAverageColour(bool colourIndexMode) {
  int transparent = 0;
  for (int i = 0; i < paletteCount; ++i) transparent |= palette[i * 4 + 3] & 1;
  int64_t sum[3] = {};
  bool found = false;
  for (int r = 0; r < rowCount; ++r) {
    int32_t left = 0;
    for (int c = 0; c < columnCount; ++c) {
      // The columns hold the right edges of the bands in 16.16, so a band's weight is its edge
      // less the previous one. Edges 16384 and 65536 weigh 0.25 and 0.75: with one index per cell,
      // values 200 and 100 give 50 + 75 = 125 for one row.
      int32_t w = columns[c] - left;
      const uint8_t* cell = &cells[(r * columnCount + c) * 4];
      for (int k = 0; k < (colourIndexMode ? 4 : 1); ++k) {
        uint8_t p = cell[k];
        // An index beyond the palette counts as none.
        if (p == 255 || p >= paletteCount) continue;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += (static_cast<int64_t>(palette[p * 4 + ch]) * w) >> 16;
        found = true;
      }
      left = columns[c];
    }
  }
  // The flag of value 2 records that some cell had a usable colour; without one, only the flags 1
  // and 8 survive.
  flags = found ? static_cast<uint16_t>(flags | 2) : static_cast<uint16_t>(flags & 9);
  int d = rowCount * (colourIndexMode ? 2 : 1);
  for (int ch = 0; ch < 3; ++ch) averageColour[ch] = d ? static_cast<uint8_t>(std::clamp<int64_t>(sum[ch] / d, 0, 255)) : 0;
  averageColour[3] = static_cast<uint8_t>(transparent);
  // MaterialList::Read calls UpdateSurface before the average is known, so the dust colour is set
  // again here.
  for (int ch = 0; ch < 3; ++ch) surface.dustColour[ch] = averageColour[ch];
  UpdateColour();
}

void TrackMaterial::UpdateColour() {
  // Base 255 with average 200 gives 51000 >> 8 = 199. Of the fourth byte only the lowest bit
  // changes.
  for (int ch = 0; ch < 3; ++ch) litColour[ch] = static_cast<uint8_t>((baseColour[ch] * averageColour[ch]) >> 8);
  litColour[3] = static_cast<uint8_t>((litColour[3] & ~1) | (averageColour[3] & 1));
}

bool MaterialList::Read(DataFile& f, int version) {
  Free();
  int n = f.ReadShort();
  int layout = f.ReadByte();
  f.ReadByte();
  // A plain record takes at least 72 bytes, an extended one 52.
  if (n < 0 || !f.HasRoom(n, layout ? 52 : 72)) return false;
  // The records go into a separate list that is taken over only when all of them have been read,
  // so a failure halfway leaves no partly filled list.
  std::unique_ptr<TrackMaterial[]> list(new TrackMaterial[std::max(n, 1)]);
  for (int i = 0; i < n; ++i) {
    if (!list[i].Read(f, version, layout != 0)) return false;
    list[i].UpdateSurface();
  }
  materials = std::move(list);
  count = n;
  extended = layout != 0;
  return true;
}

void MaterialList::Write(DataFile& f) const {
  f.WriteShort(count);
  f.WriteByte(extended ? 1 : 0);
  f.WriteByte(0);
  for (int i = 0; i < count; ++i) materials[i].Write(f, extended);
}

void MaterialList::ComputeAverageColours(bool colourIndexMode) {
  for (int i = 0; i < count; ++i) materials[i].ComputeAverageColour(colourIndexMode);
}

}  // namespace kvz
