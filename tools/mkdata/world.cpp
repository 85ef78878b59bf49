// The Dozezedov world: a grand circuit (reversible), a rallycross loop and a paddock lot, written through
// the world file writer, then loaded back stage by stage and checked (lap length, checkpoints in order).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#include "core/dmath.h"
#include "core/textutil.h"
#include "tools/mkdata/mkdata.h"
#include "world/model_instance.h"
#include "world/path_follower.h"
#include "world/road_section.h"
#include "world/scenery.h"
#include "world/world.h"

namespace kvz::mkdata {
namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t Fix(double metres) { return static_cast<int32_t>(std::lround(metres * 65536.0)); }

// Surface materials, in list order.
enum Mat { kAsphalt, kPitAsphalt, kKerb, kGrass, kGravel, kDirt, kConcrete, kTyreWall, kWhiteLine };
struct MatSpec {
  const char* name;
  const char* texture;
  int kind;
  uint8_t r, g, b;
};
const MatSpec kMaterials[] = {
    {"asphalt", "DOASPH", 0, 90, 90, 95},     {"pit_asphalt", "PITASPH", 1, 100, 100, 104},
    {"kerb", "KERBRW", 12, 200, 60, 50},      {"grass", "GRASS", 2, 60, 130, 50},
    {"gravel", "GRAVEL", 4, 170, 160, 130},   {"dirt", "DIRT", 5, 130, 95, 60},
    {"concrete", "CONCRETE", 6, 180, 180, 175}, {"tyre_wall", "TYREWALL", 11, 30, 30, 30},
    {"white_line", "LINEATEST", 12, 240, 240, 240},
};

// A dense centreline: points 1 m apart with their unit direction and curvature radius.
struct Sample {
  double x, y, z, dx, dy, radius;
};

struct Corner {
  double x, y, r;
};

// The loop through the corners, each corner rounded by its radius; samples about every metre.
std::vector<Sample> BuildLoop(const std::vector<Corner>& c) {
  size_t n = c.size();
  struct Fillet {
    double ax, ay, bx, by, cx, cy, r, a0, sweep;
  };
  std::vector<Fillet> f(n);
  for (size_t i = 0; i < n; ++i) {
    const Corner& p = c[(i + n - 1) % n];
    const Corner& v = c[i];
    const Corner& q = c[(i + 1) % n];
    double d1x = v.x - p.x, d1y = v.y - p.y, l1 = std::sqrt(d1x * d1x + d1y * d1y);
    double d2x = q.x - v.x, d2y = q.y - v.y, l2 = std::sqrt(d2x * d2x + d2y * d2y);
    d1x /= l1, d1y /= l1, d2x /= l2, d2y /= l2;
    double turn = DAtan2(d1x * d2y - d1y * d2x, d1x * d2x + d1y * d2y);
    double t = v.r * DTan(std::fabs(turn) / 2.0);
    Fillet& F = f[i];
    F.ax = v.x - d1x * t, F.ay = v.y - d1y * t;
    F.bx = v.x + d2x * t, F.by = v.y + d2y * t;
    double side = turn > 0 ? 1.0 : -1.0;  // left turn: centre on the left
    F.cx = F.ax - side * d1y * v.r, F.cy = F.ay + side * d1x * v.r;
    F.r = v.r;
    F.a0 = DAtan2(F.ay - F.cy, F.ax - F.cx);
    F.sweep = turn;
  }
  std::vector<Sample> out;
  for (size_t i = 0; i < n; ++i) {
    const Fillet& F = f[i];
    int steps = std::max(1, static_cast<int>(std::ceil(F.r * std::fabs(F.sweep))));
    for (int k = 0; k < steps; ++k) {
      double a = F.a0 + F.sweep * k / steps;
      double side = F.sweep > 0 ? 1.0 : -1.0;
      out.push_back({F.cx + F.r * DCos(a), F.cy + F.r * DSin(a), 0.0, -side * DSin(a), side * DCos(a), F.r});
    }
    const Fillet& G = f[(i + 1) % n];
    double lx = G.ax - F.bx, ly = G.ay - F.by, len = std::sqrt(lx * lx + ly * ly);
    int steps2 = std::max(1, static_cast<int>(std::ceil(len)));
    for (int k = 0; k < steps2; ++k) {
      double t = static_cast<double>(k) / steps2;
      out.push_back({F.bx + lx * t, F.by + ly * t, 0.0, lx / len, ly / len, 1e9});
    }
  }
  return out;
}

// Positions along a closed polyline of samples by distance.
struct Loop {
  std::vector<Sample> s;
  std::vector<double> at;  // distance of each sample
  double length = 0.0;

  explicit Loop(std::vector<Sample> samples) : s(std::move(samples)) {
    at.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      at[i] = length;
      const Sample& a = s[i];
      const Sample& b = s[(i + 1) % s.size()];
      length += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    }
  }
  Sample At(double d) const {
    d = std::fmod(d, length);
    if (d < 0) d += length;
    size_t i = static_cast<size_t>(std::upper_bound(at.begin(), at.end(), d) - at.begin()) - 1;
    const Sample& a = s[i];
    const Sample& b = s[(i + 1) % s.size()];
    double seg = (i + 1 < s.size() ? at[i + 1] : length) - at[i];
    double t = seg > 0 ? (d - at[i]) / seg : 0.0;
    Sample r = a;
    r.x = a.x + (b.x - a.x) * t, r.y = a.y + (b.y - a.y) * t, r.z = a.z + (b.z - a.z) * t;
    double dx = a.dx + (b.dx - a.dx) * t, dy = a.dy + (b.dy - a.dy) * t, l = std::sqrt(dx * dx + dy * dy);
    r.dx = dx / l, r.dy = dy / l;
    r.radius = std::min(a.radius, b.radius);
    return r;
  }
};

// One cross-section: points left to right as (offset, height, material of the part to the right).
struct CrossPoint {
  double offset, height;
  int part;  // material of the part from this point to the next; -1 for the last point
};

std::vector<CrossPoint> CircuitProfile(int roadMat, bool gravel) {
  int runOff = gravel ? kGravel : kGrass;
  return {{-18.0, 1.0, kConcrete}, {-18.0, 0.0, runOff}, {-7.2, 0.0, kKerb}, {-6.0, 0.0, roadMat},
          {6.0, 0.0, kKerb},      {7.2, 0.0, runOff},   {18.0, 0.0, kConcrete}, {18.0, 1.0, -1}};
}

struct Builder {
  World& w;
  uint32_t mask;  // configuration bits of everything this loop places

  void Add(std::unique_ptr<WorldObject> o) {
    o->configMask = mask;
    w.objects.push_back(std::move(o));
    w.objectCount = static_cast<int32_t>(w.objects.size());
  }

  ProfileObject* Profile(const Sample& s, const std::vector<CrossPoint>& cross, bool facingBack) {
    auto p = std::make_unique<ProfileObject>();
    p->x = Fix(s.x), p->y = Fix(s.y);
    // The lateral axis is the right-hand vector (dy, -dx); a profile seen from the section behind it
    // faces back, its points in the other order.
    double dx = facingBack ? -s.dx : s.dx, dy = facingBack ? -s.dy : s.dy;
    p->heading = static_cast<float>(DAtan2(-dx, dy));
    int n = static_cast<int>(cross.size());
    p->pointCount = static_cast<uint8_t>(n);
    p->points.reset(new ProfilePoint[n]);
    for (int i = 0; i < n; ++i) {
      const CrossPoint& c = cross[facingBack ? n - 1 - i : i];
      ProfilePoint& pt = p->points[i];
      pt.lateralOffset = Fix(facingBack ? -c.offset : c.offset);
      pt.height = Fix(s.z + c.height);
      pt.edgeKind = static_cast<uint8_t>(i == 0 ? 1 : (i == n - 1 ? 2 : 0));
    }
    ProfileObject* raw = p.get();
    Add(std::move(p));
    return raw;
  }

  // A section from the profile at index a (facing forward) to the one at index b (facing back).
  void Section(int a, int b, const std::vector<CrossPoint>& cross, int checkpoint, uint32_t checkpointMask) {
    auto c = std::make_unique<CurveObject>();
    c->sectionFlags = 1;
    c->endSide[0] = c->endSide[1] = 1;
    c->endIndex[0] = static_cast<uint16_t>(a);
    c->endIndex[1] = static_cast<uint16_t>(b);
    c->checkpoint = static_cast<uint8_t>(checkpoint);
    c->configMaskCheckpoint = checkpoint ? static_cast<int32_t>(checkpointMask) : -1;
    int n = static_cast<int>(cross.size());
    c->curveCount = static_cast<uint8_t>(n);
    c->curves.reset(new SectionCurve[n]);
    for (int i = 0; i < n; ++i) {
      c->curves[i].endPoint[0] = static_cast<uint8_t>(i);
      c->curves[i].endPoint[1] = static_cast<uint8_t>(n - 1 - i);
    }
    c->partCount = static_cast<uint8_t>(n - 1);
    c->parts.reset(new SurfacePart[n - 1]);
    for (int i = 0; i < n - 1; ++i) {
      SurfacePart& p = c->parts[i];
      p.material = static_cast<uint16_t>(cross[i].part);
      p.collide = 1;
      p.curveA = static_cast<uint8_t>(i);
      p.curveB = static_cast<uint8_t>(i + 1);
    }
    c->segmentLength = 4.0f;
    Add(std::move(c));
  }
};

struct LoopSpec {
  const char* name;
  std::vector<Corner> corners;
  uint32_t pathFlags;
  double climbFrom, climbTo, climbHeight, fallFrom, fallTo;  // lap fractions of the rise and fall
  double dirtFrom, dirtTo;                                    // lap fractions on dirt
  bool startRows;
};

// Builds one configuration's loop: surface, checkpoints, start rows, path. Returns the lap length.
double BuildLoopConfiguration(World& w, int config, const LoopSpec& spec, int pitBoxes) {
  Loop loop(BuildLoop(spec.corners));
  double L = loop.length;
  auto height = [&](double d) {
    double f = d / L;
    if (f < spec.climbFrom || spec.climbHeight == 0.0) return 0.0;
    if (f < spec.climbTo) return spec.climbHeight * (f - spec.climbFrom) / (spec.climbTo - spec.climbFrom);
    if (f < spec.fallFrom) return spec.climbHeight;
    if (f < spec.fallTo) return spec.climbHeight * (1.0 - (f - spec.fallFrom) / (spec.fallTo - spec.fallFrom));
    return 0.0;
  };
  for (Sample& s : loop.s) s.z = 0.0;
  bool reversible = spec.pathFlags & kPathReversible;
  uint32_t mask = (1u << config) | (reversible ? 1u << (config + 16) : 0u);
  Builder b{w, mask};
  // Profile stations: close enough that a chord leaves the arc by under 5 cm, at most 20 m apart; the
  // first lies just behind the line so that the finish section starts there.
  std::vector<double> stations;
  double d = -1.3;
  while (d < L - 1.3 - 1.0) {
    stations.push_back(d);
    double r = loop.At(d).radius;
    double step = r < 1e8 ? 2.0 * r * DAcos(1.0 - 0.05 / r) : 20.0;
    d += std::clamp(step, 2.5, 20.0);
  }
  int n = static_cast<int>(stations.size());
  std::vector<int> forward(n), back(n);
  for (int i = 0; i < n; ++i) {
    Sample s = loop.At(stations[i]);
    s.z = height(std::fmod(stations[i] + L, L));
    double f = std::fmod(stations[i] + L, L) / L;
    bool dirt = f >= spec.dirtFrom && f < spec.dirtTo;
    std::vector<CrossPoint> cross = CircuitProfile(dirt ? kDirt : kAsphalt, false);
    forward[i] = w.objectCount;
    b.Profile(s, cross, false);
    back[i] = w.objectCount;
    b.Profile(s, cross, true);
  }
  uint32_t cpMask = mask;
  for (int i = 0; i < n; ++i) {
    double mid = std::fmod(stations[i] + L, L) / L;
    double next = (i + 1 < n ? stations[i + 1] : stations[0] + L);
    int cp = 0;
    auto holds = [&](double target) { return stations[i] <= target && target < next; };
    if (i == 0) cp = 1;
    else if (holds(L / 3.0)) cp = 2;
    else if (holds(2.0 * L / 3.0)) cp = 3;
    bool dirt = mid >= spec.dirtFrom && mid < spec.dirtTo;
    b.Section(forward[i], back[(i + 1) % n], CircuitProfile(dirt ? kDirt : kAsphalt, false), cp, cpMask);
  }
  // Start rows: forward 12 m behind the line, reversed on the same straight facing the other way.
  if (spec.startRows) {
    for (int dir = 0; dir < (reversible ? 2 : 1); ++dir) {
      Sample s = loop.At(dir == 0 ? -12.0 : 12.0);
      auto row = std::make_unique<StartRowObject>();
      row->x = Fix(s.x), row->y = Fix(s.y);
      double dx = dir == 0 ? s.dx : -s.dx, dy = dir == 0 ? s.dy : -s.dy;
      row->heading = static_cast<float>(DAtan2(-dx, dy));
      row->columns = 2, row->rows = 16;
      row->columnSpacing = 6.0f, row->rowSpacing = 8.0f, row->stagger = 4.0f;
      if (dir == 1) {
        // It runs into the corner after the line: four abreast, closer rows, turning with the road.
        row->columns = 4, row->rows = 8;
        row->columnSpacing = 8.5f, row->rowSpacing = 7.0f, row->stagger = 1.5f;
        Sample e = loop.At(12.0 + 68.0);
        row->rowFlags = 2;
        row->straightRows = 0;
        row->curveEndX = Fix(e.x), row->curveEndY = Fix(e.y);
        row->curveEndHeading = static_cast<float>(DAtan2(e.dx, -e.dy));
      }
      row->configMask = 1u << (config + (dir ? 16 : 0));
      w.objects.push_back(std::move(row));
      w.objectCount = static_cast<int32_t>(w.objects.size());
    }
  }
  // Pit boxes 14 m apart beside the start straight, and the zone over them.
  Sample line = loop.At(0.0);
  for (int i = 0; i < pitBoxes; ++i) {
    Sample s = loop.At(-60.0 - 14.0 * i);
    auto box = std::make_unique<ModelInstance>();
    box->x = Fix(s.x + s.dy * 28.0), box->y = Fix(s.y - s.dx * 28.0);
    box->heading = static_cast<float>(DAtan2(-s.dx, s.dy));
    box->instanceFlags = kInstanceSpecial | kInstanceNumbered | kInstancePitBox;
    box->model = -1;
    box->routeIndex = static_cast<uint8_t>(i + 1);
    box->configMask = mask;
    w.objects.push_back(std::move(box));
    w.objectCount = static_cast<int32_t>(w.objects.size());
  }
  if (pitBoxes > 0) {
    Sample s = loop.At(-60.0 - 7.0 * pitBoxes);
    auto zone = std::make_unique<ZoneObject>();
    zone->x = Fix(s.x + s.dy * 25.0), zone->y = Fix(s.y - s.dx * 25.0);
    zone->heading = static_cast<float>(DAtan2(s.dy, s.dx));
    zone->speedLimit = 80;
    zone->halfAlong = static_cast<float>(7.0 * pitBoxes + 40.0);
    zone->halfAcross = 8.0f;
    zone->configMask = mask;
    w.objects.push_back(std::move(zone));
    w.objectCount = static_cast<int32_t>(w.objects.size());
  }
  (void)line;
  // The path: nodes about every 4 m on the centreline, outer limits at the walls, drive limits at the
  // kerbs' outer edges; one empty light grid per scheme.
  WorldConfiguration& c = w.configurations[config - 1];
  CopyText(c.name, spec.name, sizeof c.name);
  TrackPath& p = c.path;
  p.flags = spec.pathFlags;
  int nodes = std::max(3, static_cast<int>(std::lround(L / 4.0)));
  p.nodeCount = nodes;
  p.nodes.reset(new PathNode[nodes]);
  for (int i = 0; i < nodes; ++i) {
    double dist = L * i / nodes;
    Sample s = loop.At(dist);
    PathNode& node = p.nodes[i];
    node.position = {Fix(s.x), Fix(s.y), Fix(height(dist))};
    node.dir[0] = static_cast<float>(s.dx), node.dir[1] = static_cast<float>(s.dy);
    node.outerLeft = -18.0f, node.outerRight = 18.0f;
    node.driveLeft = -7.2f, node.driveRight = 7.2f;
  }
  // The pit chain: every 4 m along the lane centre, the limit line at its first node past the merge.
  if (pitBoxes > 0) {
    double from = -60.0 - 14.0 * pitBoxes - 40.0, to = -20.0;
    int count = static_cast<int>((to - from) / 4.0);
    p.pitNodeCount = count;
    p.pitNodes.reset(new PathNode[count]);
    for (int i = 0; i < count; ++i) {
      Sample s = loop.At(from + 4.0 * i);
      PathNode& node = p.pitNodes[i];
      node.flags = i == 3 ? kPitLaneStartFlag : 0;
      node.position = {Fix(s.x + s.dy * 22.0), Fix(s.y - s.dx * 22.0), 0};
      node.dir[0] = static_cast<float>(s.dx), node.dir[1] = static_cast<float>(s.dy);
      node.outerLeft = -4.0f, node.outerRight = 4.0f, node.driveLeft = -3.0f, node.driveRight = 3.0f;
    }
  }
  p.lightGridCount = w.lightSchemeCount;
  p.lightGrids.reset(new LightGrid[std::max(w.lightSchemeCount, 1)]);
  return L;
}

void AddMaterials(World& w) {
  int n = static_cast<int>(std::size(kMaterials));
  w.materials.count = n;
  w.materials.materials.reset(new TrackMaterial[n]);
  for (int i = 0; i < n; ++i) {
    const MatSpec& s = kMaterials[i];
    TrackMaterial& m = w.materials.materials[i];
    CopyText(m.name, s.name, 16);
    CopyText(m.textureName, s.texture, 16);
    m.baseColour[0] = m.baseColour[1] = m.baseColour[2] = 255;
    m.surfaceKind = static_cast<uint8_t>(s.kind);
    m.rowCount = 1, m.columnCount = 1, m.paletteCount = 1;
    m.palette.reset(new uint8_t[4]{s.r, s.g, s.b, 0});
    m.columns.reset(new int32_t[1]{65536});
    m.cells.reset(new uint8_t[4]{0, 255, 255, 255});
  }
}

void AddSchemes(World& w) {
  struct SchemeSpec {
    uint8_t time, weather;
    const char* picture;
    float heading, elevation;
    uint8_t sun[3];
    float fog;
  };
  const SchemeSpec specs[] = {{3, 0, "DOSKY0", 2.4f, 0.95f, {255, 245, 225}, 1500.0f},
                              {4, 1, "DOSKY1", 3.4f, 0.60f, {250, 235, 210}, 1000.0f},
                              {5, 1, "DOSKY2", 4.5f, 0.12f, {255, 170, 110}, 800.0f}};
  w.lightSchemeCount = 3;
  w.lightSchemes.reset(new LightScheme[3]);
  for (int i = 0; i < 3; ++i) {
    const SchemeSpec& s = specs[i];
    LightScheme& l = w.lightSchemes[i];
    l.timeOfDay = s.time, l.weather = s.weather;
    CopyText(l.picture, s.picture, 16);
    l.sunHeading = WholeDegrees(s.heading), l.sunElevation = WholeDegrees(s.elevation);
    std::memcpy(l.sunColour, s.sun, 3);
    l.skyColour[0] = 140, l.skyColour[1] = 170, l.skyColour[2] = 210;
    l.skyStrength = 0.6f;
    l.fogEnd = s.fog;
    l.fogColour[0] = 200, l.fogColour[1] = 205, l.fogColour[2] = 215;
  }
}

// Outline models turned about the axis: a cone, a tall cone, a tyre stack and a post.
void AddModels(World& w) {
  struct OutlineSpec {
    const char* name;
    std::vector<float> points;  // radius, height pairs from the top
    uint8_t movable;
    uint8_t layout;
    int material;
  };
  const OutlineSpec specs[] = {
      {"cone", {0.0f, 0.5f, 0.15f, 0.0f}, 1, 1, kKerb},
      {"cone_tall", {0.0f, 0.9f, 0.18f, 0.0f}, 1, 1, kKerb},
      {"tyre_stack", {0.3f, 0.8f, 0.3f, 0.0f}, 1, 1, kTyreWall},
      {"post", {0.05f, 1.2f, 0.05f, 0.0f}, 0, 0, kConcrete},
  };
  int n = static_cast<int>(std::size(specs));
  w.modelCount = n;
  w.models.reset(new WorldModel[n]);
  for (int i = 0; i < n; ++i) {
    const OutlineSpec& s = specs[i];
    WorldModel& m = w.models[i];
    m.kind = 1;
    m.scale = 1.0f;
    m.density = 2.0f;
    m.movable = s.movable;
    m.layoutFlag = s.layout;
    m.outline = std::make_unique<OutlineObject>();
    OutlineObject& o = *m.outline;
    CopyText(o.name, s.name, 16);
    o.segmentCount = 8;
    o.pointCount = static_cast<int32_t>(s.points.size() / 2);
    o.points.reset(new float[s.points.size()]);
    std::copy(s.points.begin(), s.points.end(), o.points.get());
    o.edgeCount = o.pointCount - 1;
    o.edges.reset(new SurfacePart[o.edgeCount]);
    for (int e = 0; e < o.edgeCount; ++e) {
      o.edges[e].material = static_cast<uint16_t>(s.material);
      o.edges[e].collide = 1;
      o.edges[e].curveA = static_cast<uint8_t>(e);
      o.edges[e].curveB = static_cast<uint8_t>(e + 1);
    }
  }
}

std::vector<Corner> Scaled(std::vector<Corner> c, double k, double dx) {
  for (Corner& p : c) p.x = p.x * k + dx, p.y *= k, p.r *= k;
  return c;
}

bool WriteWorld(Context& ctx, std::string* error) {
  World w;
  CopyText(w.siteName, "Dozezedov", sizeof w.siteName);
  CopyText(w.trackCode, "DO", sizeof w.trackCode);
  w.worldFlags = kWorldFlagsColourBands;
  AddMaterials(w);
  AddSchemes(w);
  AddModels(w);
  w.configurationCount = 3;
  w.configurations.reset(new WorldConfiguration[3]);
  // DO1, driven clockwise: start straight north, T1 right, chicane, left sweeper climbing, hairpin,
  // back straight down, double-apex left, final right.
  std::vector<Corner> grand = {{0, 650, 45},   {280, 650, 30}, {330, 692, 30}, {600, 692, 220}, {650, 1000, 20},
                               {700, 1000, 20}, {700, 330, 60}, {760, 250, 60}, {800, -100, 80}, {0, -100, 80}};
  std::vector<Corner> smallLoop = {{0, 150, 40}, {95, 150, 40}, {95, -150, 40}, {0, -150, 40}};
  LoopSpec grandSpec{"Grand Circuit", ctx.small ? smallLoop : Scaled(grand, 0.95, 0.0), kPathClosed | kPathTimingLine | kPathReversible,
                     0.30, 0.42, 5.0, 0.55, 0.72, 2.0, 2.0, true};
  double lap = BuildLoopConfiguration(w, 1, grandSpec, ctx.small ? 4 : 24);
  std::vector<Corner> rally = {{0, 200, 30}, {120, 200, 30}, {160, 120, 25}, {120, 40, 25}, {200, -60, 30}, {0, -60, 30}};
  LoopSpec rallySpec{"Rallycross", ctx.small ? Scaled(smallLoop, 1.0, 3000.0) : Scaled(rally, 1.4, 3000.0),
                     kPathClosed | kPathTimingLine | kPathReversible, 0, 0, 0.0, 0, 0, 0.45, 1.0, true};
  BuildLoopConfiguration(w, 2, rallySpec, 0);
  // DO3: an asphalt lot without a driving line.
  {
    WorldConfiguration& c = w.configurations[2];
    CopyText(c.name, "Paddock Lot", sizeof c.name);
    c.path.flags = 0;
    c.path.lightGridCount = 3;
    c.path.lightGrids.reset(new LightGrid[3]);
    Builder b{w, (1u << 3)};
    std::vector<CrossPoint> lot = {{-75.0, 0.0, kAsphalt}, {75.0, 0.0, -1}};
    Sample s0{-3000.0, -100.0, 0.0, 0.0, 1.0, 1e9}, s1{-3000.0, 100.0, 0.0, 0.0, 1.0, 1e9};
    int a = w.objectCount;
    b.Profile(s0, lot, false);
    int back = w.objectCount;
    b.Profile(s1, lot, true);
    b.Section(a, back, lot, 0, 0);
    auto row = std::make_unique<StartRowObject>();
    row->x = Fix(-3000.0), row->y = Fix(60.0);
    row->columns = 2, row->rows = 8, row->columnSpacing = 6.0f, row->rowSpacing = 8.0f, row->stagger = 4.0f;
    row->configMask = 1u << 3;
    w.objects.push_back(std::move(row));
    w.objectCount = static_cast<int32_t>(w.objects.size());
  }
  for (uint32_t& c : w.startLightRecords) c = 0;
  std::string name = ctx.Path("data/wld/Dozezedov.wld");
  if (!MakeFolders(ctx.Path("data/wld"), error)) return false;
  if (!SaveWorldFile(name, w)) {
    if (error) *error = "write failed: " + name;
    return false;
  }
  std::printf("world: Dozezedov, %d objects, lap %.0f m\n", w.objectCount, lap);
  return true;
}

// Loads every configuration back through the program's loader and checks what it works out from it.
bool CheckWorld(Context& ctx, std::string* error) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd) || chdir(ctx.root.c_str()) != 0) {
    if (error) *error = "cannot enter " + ctx.root;
    return false;
  }
  bool ok = true;
  for (int config = 1; config <= 3 && ok; ++config)
    for (int reversed = 0; reversed < (config < 3 ? 2 : 1) && ok; ++reversed) {
      World w;
      int r = w.Open("Dozezedov", "DO", 0, 0, config, reversed, 0) ? kLoadWorking : kLoadFailed;
      while (r == kLoadWorking) r = w.LoadStep();
      char what[96];
      std::snprintf(what, sizeof what, "Dozezedov configuration %d%s", config, reversed ? " reversed" : "");
      if (r != kLoadFinished) {
        ok = false;
        if (error) *error = std::string(what) + ": did not load";
        break;
      }
      const TrackPath* p = w.currentPath;
      if (config < 3 && (!p || !w.timingPath || p->checkpointNode[0] < 0 || p->checkpointNode[1] < 0 ||
                         p->checkpointNode[2] < 0 || w.checkpointCount != 3)) {
        ok = false;
        if (error) *error = std::string(what) + ": lap checkpoints not found";
      }
      if (config == 2 && !w.CheckRallycross()) {
        ok = false;
        if (error) *error = std::string(what) + ": not a rallycross configuration";
      }
    }
  if (chdir(cwd) != 0) ok = false;
  return ok;
}

}  // namespace

KVZ_MKDATA_FAMILY("world", 60, WriteWorld, CheckWorld);

}  // namespace kvz::mkdata
