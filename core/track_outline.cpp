/*
 * Loads and saves the route outlines of a site and works out their length and bounding box.
 * LoadSiteOutlines goes through the configurations, gets each file name from OutlinePath and
 * passes it to LoadTrackOutline, which grows one shared box. SaveTrackOutline writes the same
 * fields in the same order, so reader and writer must change together.
 */
#include "core/track_outline.h"

#include <algorithm>
#include <cstdio>

#include "core/datafile.h"
#include "core/fixed.h"

namespace kvz {

namespace {
// Ten four-byte fields per point in the file.
constexpr size_t kPointBytes = 40;

void Grow(OutlineBox& box, const OutlinePoint& p) {
  box.minX = std::min(box.minX, p.x);
  box.maxX = std::max(box.maxX, p.x);
  box.minY = std::min(box.minY, p.y);
  box.maxY = std::max(box.maxY, p.y);
}
}  // namespace

// An unknown site gives an empty path.
std::string OutlinePath(int site, int configuration) {
  if (site < 0 || site >= kTrackSiteCount) return {};
  char path[32];
  std::snprintf(path, sizeof path, "data/smx/%s%d.pth", g_trackSites[site].code, configuration);
  return path;
}

bool LoadTrackOutline(const std::string& path, TrackOutline* outline, OutlineBox* box) {
  *outline = TrackOutline{};
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, path, kOutlineMagic, &version, kOutlineVersion)) return false;
  // The count is read before the start index, matching the order in SaveTrackOutline.
  const int32_t count = f.ReadInt(), start = f.ReadInt();
  // The closing step reads the last point: an empty line has none.
  if (f.Failed() || count < 1 || count > kMaxRouteOutlinePoints || !f.HasRoom(count, kPointBytes)) return false;
  if (start < 0 || start >= count) return false;
  std::unique_ptr<OutlinePoint[]> points(new OutlinePoint[size_t(count)]);
  for (int32_t i = 0; i < count; ++i) {
    OutlinePoint& p = points[size_t(i)];
    p.x = f.ReadInt();
    p.y = f.ReadInt();
    p.z = f.ReadInt();
    p.dirX = f.ReadFloat();
    p.dirY = f.ReadFloat();
    for (float& s : p.spare) s = f.ReadFloat();
    p.left = f.ReadFloat();
    p.right = f.ReadFloat();
  }
  // One check covers all reads of the loop. Outline and box are filled only after it, so a file
  // cut short leaves no partial result.
  if (f.Failed()) return false;
  float length = 0;
  for (int32_t i = 0; i < count; ++i) {
    const OutlinePoint& a = points[size_t(i)];
    // The modulo closes the line: with 4 points, the last stretch runs from point 3 to point 0.
    const OutlinePoint& b = points[size_t((i + 1) % count)];
    length += FixedDistance(FixedVec3{a.x, a.y, a.z}, FixedVec3{b.x, b.y, b.z});
  }
  if (box) {
    for (int32_t i = 0; i < count; ++i) Grow(*box, points[size_t(i)]);
  }
  outline->pointCount = count;
  outline->startIndex = start;
  outline->length = length;
  outline->points = std::move(points);
  return true;
}

bool SaveTrackOutline(const std::string& path, const TrackOutline& outline) {
  // Applies the reader's limits on count and start index. The length is not stored, since loading
  // computes it again.
  if (outline.pointCount < 1 || outline.pointCount > kMaxRouteOutlinePoints || !outline.points) return false;
  if (outline.startIndex < 0 || outline.startIndex >= outline.pointCount) return false;
  DataFile f;
  if (!f.Create(nullptr, path, kOutlineMagic, kOutlineVersion)) return false;
  f.WriteInt(outline.pointCount);
  f.WriteInt(outline.startIndex);
  for (int32_t i = 0; i < outline.pointCount; ++i) {
    const OutlinePoint& p = outline.points[size_t(i)];
    f.WriteInt(p.x);
    f.WriteInt(p.y);
    f.WriteInt(p.z);
    f.WriteFloat(p.dirX);
    f.WriteFloat(p.dirY);
    for (float s : p.spare) f.WriteFloat(s);
    f.WriteFloat(p.left);
    f.WriteFloat(p.right);
  }
  return f.Close();
}

int LoadSiteOutlines(int site, TrackOutline outlines[kMaxSiteConfigurations], OutlineBox* box) {
  if (box) *box = OutlineBox{};
  // All slots are emptied before the site is checked, so an unknown site leaves no old outlines
  // behind.
  for (int i = 0; i < kMaxSiteConfigurations; ++i) outlines[i] = TrackOutline{};
  if (site < 0 || site >= kTrackSiteCount) return 0;
  const TrackSite& s = g_trackSites[site];
  int read = 0;
  for (int i = 0; i < s.configurationCount; ++i) {
    // A file that fails leaves its slot empty and later ones keep their place, so the returned
    // count does not tell which slots are filled.
    if (s.hasOutline[i] && LoadTrackOutline(OutlinePath(site, i + 1), &outlines[i], box)) ++read;
  }
  return read;
}

}  // namespace kvz
