// The outlines of the generated tracks' routes (data/smx), for the site map of the track choice: each
// configuration that has one is loaded through the program's world loader and its driving line written
// through the outline writer, then read back and checked against the line it came from.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/track_outline.h"
#include "tools/mkdata/mkdata.h"
#include "world/path.h"
#include "world/world.h"

namespace kvz::mkdata {
namespace {

// The generator writes this site's world.
constexpr char kGeneratedSite[] = "Dozezedov";

// The configuration's driving line, forwards, as loaded by the program; null when it does not load.
const TrackPath* LoadLine(World& w, int site, int configuration) {
  const TrackSite& s = g_trackSites[site];
  int r = w.Open(s.name, s.code, 0, 0, configuration, 0, 0) ? kLoadWorking : kLoadFailed;
  while (r == kLoadWorking) r = w.LoadStep();
  const TrackPath* p = r == kLoadFinished ? w.currentPath : nullptr;
  return p && p->IsClosed() && p->nodeCount > 0 ? p : nullptr;
}

TrackOutline OutlineOf(const TrackPath& p) {
  TrackOutline o;
  o.pointCount = p.nodeCount;
  o.startIndex = std::max(p.checkpointNode[0], 0);
  o.points.reset(new OutlinePoint[size_t(p.nodeCount)]);
  for (int i = 0; i < p.nodeCount; ++i) {
    const PathNode& n = p.nodes[i];
    OutlinePoint& q = o.points[size_t(i)];
    q.x = n.position.x;
    q.y = n.position.y;
    q.z = n.position.z;
    const double dx = n.dir[0], dy = n.dir[1], d = std::sqrt(dx * dx + dy * dy);
    q.dirX = d > 0 ? float(dx / d) : 0.0f;
    q.dirY = d > 0 ? float(dy / d) : 1.0f;
    q.spare[0] = n.dir[2];
    q.left = n.driveLeft;
    q.right = n.driveRight;
  }
  return o;
}

bool WriteOutlines(Context& ctx, std::string* error) {
  if (!MakeFolders(ctx.Path("data/smx"), error)) return false;
  const int site = FindTrackSite(kGeneratedSite);
  return InRoot(ctx, error, [&] {
    for (int c = 1; c <= g_trackSites[site].configurationCount; ++c) {
      if (!g_trackSites[site].hasOutline[c - 1]) continue;
      World w;
      const TrackPath* p = LoadLine(w, site, c);
      const std::string path = OutlinePath(site, c);
      if (!p) {
        if (error) *error = path + ": the configuration has no closed driving line";
        return false;
      }
      if (!SaveTrackOutline(path, OutlineOf(*p))) {
        if (error) *error = "write failed: " + path;
        return false;
      }
      std::printf("outline: %s, %d points, %.0f m\n", path.c_str(), p->nodeCount, double(p->LineLength()));
    }
    return true;
  });
}

// Every outline the site table promises loads, round the same line as the world's.
bool CheckOutlines(Context& ctx, std::string* error) {
  const int site = FindTrackSite(kGeneratedSite);
  return InRoot(ctx, error, [&] {
    TrackOutline outlines[kMaxSiteConfigurations];
    OutlineBox box;
    LoadSiteOutlines(site, outlines, &box);
    for (int c = 1; c <= g_trackSites[site].configurationCount; ++c) {
      if (!g_trackSites[site].hasOutline[c - 1]) continue;
      World w;
      const TrackPath* p = LoadLine(w, site, c);
      const TrackOutline& o = outlines[c - 1];
      if (!p || o.pointCount != p->nodeCount || o.length != p->LineLength()) {
        if (error) *error = OutlinePath(site, c) + ": does not follow the driving line";
        return false;
      }
    }
    return true;
  });
}

}  // namespace

KVZ_MKDATA_FAMILY("outlines", 61, WriteOutlines, CheckOutlines);

}  // namespace kvz::mkdata
