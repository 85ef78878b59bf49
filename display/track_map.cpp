/*
 * Draws the closed driving line as a ribbon of textured quads, then a turned glyph for each car,
 * coloured by its standing against the viewed one. DrawTrackMap fills a MapFrame, and strip and
 * markers both go through MapPoint with it, which keeps them aligned. DrawCarMarker leaves the
 * nearest car under the mouse in two shared variables; DrawTrackMap clears them before its markers
 * and acts on them after the last.
 */
#include "display/track_map.h"

#include <cmath>

#include "core/frame.h"
#include "core/input.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/colour.h"
#include "ui/font.h"
#include "ui/interface_colours.h"
#include "ui/prims.h"
#include "vehicle/car.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"

namespace kvz {

namespace {

constexpr int kStripGlyph = 411;
constexpr int kMarkerGlyph = 415;
constexpr float kMarkerSize = 0.012f;
// The square of 0.012, the same length as kMarkerSize, so picking compares squared distances
// without a root.
constexpr float kPickRadiusSquared = 0.000144f;

// The marker pass of one draw: the car under the mouse nearest to it.
const Car* g_pickedCar = nullptr;
float g_pickedDistance = 0.0f;

struct StripRow {
  UiVertex edge[2];
};

// Sets two points halfWidth either side of the lateral offset, along the normal (y, -x) of the
// node's direction. The products need 64 bits, since 65536 times 1310720 overflows 32; the shift
// by 16 returns them to 16.16.
StripRow NodeRow(const PathNode& node, const MapFrame& f, int32_t halfWidth, uint32_t colour) {
  const GlyphShape& g = g_glyphs[kStripGlyph];
  const int64_t rx = std::lround(65536.0 * double(node.dir[1]));
  const int64_t ry = std::lround(-65536.0 * double(node.dir[0]));
  const int64_t o = std::lround(double(node.driveLeft + node.driveRight) * 21823.0);
  StripRow row;
  for (int e = 0; e < 2; ++e) {
    const int64_t t = e == 0 ? o - halfWidth : o + halfWidth;
    const int32_t px = int32_t(int64_t(node.position.x) + ((rx * t) >> 16));
    const int32_t py = int32_t(int64_t(node.position.y) + ((ry * t) >> 16));
    float sx, sy;
    MapPoint(f, px, py, &sx, &sy);
    row.edge[e] = UiVertex{sx, sy, e == 0 ? g.u0 : g.u1, (g.v0 + g.v1) * 0.5f, colour};
  }
  return row;
}

void JoinRows(const StripRow& previous, const StripRow& current) {
  const UiVertex v[4] = {previous.edge[0], previous.edge[1], current.edge[0], current.edge[1]};
  UiAddQuad(v);
}

// Laps and node offset from the finish line: a car that counted its lap but is still in the second half
// of the loop has not yet crossed the line.
struct MapProgress {
  int laps = 0, offset = 0;
};
// With 100 nodes, the line at 10 and the second checkpoint at 40, half is (30 + 100) / 2 = 65. A
// car at node 5 has offset 95, so while its next checkpoint is 2 it loses the lap already counted.
// Needs a node count above 0.
MapProgress ProgressOf(const Car& car, const TrackPath& path) {
  const int n = path.nodeCount, f = path.checkpointNode[0];
  const int second = path.checkpointNode[1] >= 0 ? path.checkpointNode[1] : f;
  const int node = car.pathFollower && car.pathFollower->currentNode >= 0 ? car.pathFollower->currentNode : f;
  MapProgress p;
  p.offset = ((node - f) % n + n) % n;
  p.laps = car.timingLaps;
  const int half = ((((second - f) % n + n) % n) + n) / 2;
  if (car.timing.nextCheckpoint == 2 && p.offset > half) --p.laps;
  return p;
}

bool IsAi(const RaceEntry& e) { return e.driver.playerType == kLocalAi || e.driver.playerType == kRemoteAi; }

}  // namespace

// The table follows the order of MapMarkerClass, so change both together. A class out of range
// gets the own-car colour.
uint32_t MapMarkerColour(int markerClass) {
  const InterfaceColours& c = g_uiColours;
  const ColourBytes* table[7] = {&c.ownCar, &c.carAhead, &c.carBehind, &c.aiAhead, &c.aiBehind, &c.carLapBehind,
                                 &c.carLapAhead};
  const ColourBytes& b = *table[markerClass >= 0 && markerClass < 7 ? markerClass : 0];
  return PackColour(b.r, b.g, b.b);
}

uint32_t MapNodeColour(uint32_t colour, const int32_t checkpoints[4], int node) {
  if (node == checkpoints[0]) return 0xFFFFFF80u;
  for (int i = 1; i < 4; ++i)
    if (node == checkpoints[i]) return 0xFFE0E0E0u;
  return colour;
}

// Widening before the subtraction keeps distant coordinates from overflowing. With the map
// direction (0, 1), x goes right and y goes up, because ky is negative.
void MapPoint(const MapFrame& f, int32_t x, int32_t y, float* sx, float* sy) {
  const float dx = float(int64_t(x) - f.originX), dy = float(int64_t(y) - f.originY);
  *sx = f.cx + (dx * f.ay - dy * f.ax) * f.kx;
  *sy = f.cy + (dx * f.ax + dy * f.ay) * f.ky;
}

void DrawCarMarker(const MapFrame& f, const Car& car, uint32_t colour, bool click) {
  float sx, sy;
  MapPoint(f, car.position.x, car.position.y, &sx, &sy);
  const float angle = std::atan2(-car.rotation.m[1], car.rotation.m[4]) - std::atan2(-f.ax, f.ay);
  DrawRotatedGlyph(kMarkerGlyph, sx, sy, kMarkerSize, colour, angle, true);
  if (!click) return;
  // Dividing by the aspect undoes the map's vertical scaling, so both distances are in horizontal
  // screen units.
  const float ex = g_mouseX - sx, ey = (g_mouseY - sy) / g_viewAspect;
  const float d = ex * ex + ey * ey;
  if (d < kPickRadiusSquared && (!g_pickedCar || d < g_pickedDistance)) {
    g_pickedCar = &car;
    g_pickedDistance = d;
  }
}

void DrawTrackMap(const TrackPath& path, const float* orientation, float x, float y, float size, uint32_t colour,
                  int step, const Car* viewed, int viewedRow, bool click) {
  const int n = path.nodeCount;
  if (n <= 0 || !path.nodes || (path.flags & (kPathClosed | kPathTimingLine)) != (kPathClosed | kPathTimingLine))
    return;
  if (step < 1) step = 1;
  MapFrame f;
  float ax = orientation ? orientation[1] : 0.0f, ay = orientation ? orientation[4] : 1.0f;
  const float length = std::sqrt(ax * ax + ay * ay);
  if (!(length >= 0.0001f)) return;
  f.ax = ax / length;
  f.ay = ay / length;
  const float aspect = g_viewAspect;
  f.cx = x + size;
  f.cy = y + size * aspect;
  // A path without a radius has nothing to scale the turned map by.
  if (orientation && path.radius <= 0) return;
  const float divisor = orientation ? float(path.radius) : aspect * 18874368.0f;
  f.kx = size / divisor;
  f.ky = -size * aspect / divisor;
  if (orientation) f.originX = path.centre.x, f.originY = path.centre.y;
  // The half width grows with the root of the radius, so the strip thins more slowly on large
  // tracks: a radius of 1024 units gives 20 units, 256 gives 10.
  const int32_t halfWidth =
      orientation ? int32_t(std::lround(std::sqrt(double(path.radius) / 67108864.0) * 1310720.0)) : 1310720;
  const bool checkpoints = orientation && g_trackWorld && g_trackWorld->timingPath && step == 1;

  BeginGlyphQuads(kStripGlyph, true);
  auto nodeColour = [&](int node) { return checkpoints ? MapNodeColour(colour, path.checkpointNode, node) : colour; };
  const StripRow first = NodeRow(path.nodes[0], f, halfWidth, nodeColour(0));
  StripRow previous = first;
  for (int k = 0; k < n; k += step) {
    // The last quad returns to the first row even when step does not divide n: 10 nodes by 4 join
    // 0 to 4, 4 to 8 and 8 to 0. Index k + 1 suits the colour because checkpoints are coloured
    // only at step 1.
    const StripRow current = k < n - step ? NodeRow(path.nodes[k + step], f, halfWidth, nodeColour(k + 1)) : first;
    JoinRows(previous, current);
    previous = current;
  }

  RaceState* rs = g_raceState;
  if (!rs || !viewed) {
    EndGlyphQuads(true);
    return;
  }
  EndGlyphQuads(false);
  BeginGlyphQuads(kMarkerGlyph, false);
  g_pickedCar = nullptr;
  g_pickedDistance = 0.0f;
  if (rs->orderLength != 0 && path.checkpointNode[0] >= 0 && path.checkpointNode[0] < n) {
    const MapProgress own = ProgressOf(*viewed, path);
    for (int i = rs->orderLength - 1; i >= 0; --i) {
      const int index = rs->runningOrder[i];
      if (index >= rs->entrantCount) continue;
      const RaceEntry& e = rs->entrants[index];
      if (!e.car || e.car == viewed) continue;
      // Adding 1 to base must give the matching behind class, so the enum has to keep each such
      // pair adjacent.
      const int base = IsAi(e) ? kMarkerAiAhead : kMarkerCarAhead;
      const MapProgress p = ProgressOf(*e.car, path);
      int markerClass;
      if (i < viewedRow || e.progress.raceOver) {
        // Offsets settle a difference of one lap. With the viewed car on lap 3 at offset 40, a car
        // on lap 4 at offset 30 keeps the base class, while at offset 50 it is a lap ahead.
        const bool lapAhead = p.laps > own.laps + 1 || (p.laps == own.laps + 1 && p.offset > own.offset);
        markerClass = lapAhead ? kMarkerLapAhead : base;
      } else {
        const bool lapBehind = own.laps > p.laps + 1 || (own.laps == p.laps + 1 && own.offset > p.offset);
        markerClass = lapBehind ? kMarkerLapBehind : base + 1;
      }
      DrawCarMarker(f, *e.car, MapMarkerColour(markerClass), click);
    }
  } else {
    // Without an order or a usable finish node, cars with no timed laps take the behind colour and
    // others the ahead colour.
    for (int i = 0; i < rs->entrantCount; ++i) {
      const RaceEntry& e = rs->entrants[i];
      if (!e.car || e.car == viewed) continue;
      const int base = IsAi(e) ? kMarkerAiAhead : kMarkerCarAhead;
      DrawCarMarker(f, *e.car, MapMarkerColour(base + (e.car->timingLaps == 0 ? 1 : 0)), click);
    }
  }
  DrawCarMarker(f, *viewed, MapMarkerColour(kMarkerOwn), false);
  EndGlyphQuads(true);
  // Waits until the markers have all been compared, so the nearest wins; the viewed car was drawn
  // with click off and cannot be picked.
  if (g_pickedCar && g_gameSession) g_gameSession->SetViewedCar(const_cast<Car*>(g_pickedCar));
}

}  // namespace kvz
