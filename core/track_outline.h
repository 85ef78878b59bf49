#pragma once
// Outline files "data/smx/<code><configuration>.pth": the route of one configuration of a site as a
// closed line of points, for the site map of the track choice. Reader and writer side by side.
#include <cstdint>
#include <memory>
#include <string>

#include "core/track_sites.h"

namespace kvz {

inline constexpr char kOutlineMagic[] = "KVZPTH";
inline constexpr int kOutlineVersion = 0;
// The longest generated route has a few thousand points; a file that claims more is not an outline.
inline constexpr int kMaxRouteOutlinePoints = 1 << 16;

struct OutlinePoint {
  int32_t x = 0, y = 0, z = 0;  // 16.16 metres
  float dirX = 0, dirY = 0;     // unit vector along the route
  float spare[3] = {};          // not used by the map
  float left = 0, right = 0;    // side offsets (metres, left negative) of the map ribbon
};
static_assert(sizeof(OutlinePoint) == 40);

struct TrackOutline {
  int32_t pointCount = 0;
  int32_t startIndex = 0;  // the point on the start line
  float length = 0;        // metres, round the closed line
  std::unique_ptr<OutlinePoint[]> points;
};

// Bounding box of outlines' X and Y (16.16), starting from the origin.
struct OutlineBox {
  int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// "data/smx/DO1.pth" for site 0, configuration 1.
std::string OutlinePath(int site, int configuration);
// Reads one file without a message: false (outline left empty, box unchanged) for a missing, damaged or
// foreign file. The box grows to hold the points.
bool LoadTrackOutline(const std::string& path, TrackOutline* outline, OutlineBox* box);
bool SaveTrackOutline(const std::string& path, const TrackOutline& outline);
// Every configuration of the site that has an outline, into slot configuration - 1; the box is reset
// first. Returns how many were read.
int LoadSiteOutlines(int site, TrackOutline outlines[kMaxSiteConfigurations], OutlineBox* box);

}  // namespace kvz
