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
#include "render/batch.h"
#include "render/model_build.h"
#include "render/object_file.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/sites.h"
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
enum Mat { kAsphalt, kPitAsphalt, kKerb, kGrass, kGravel, kDirt, kConcrete, kTyreWall, kWhiteLine, kPitMerge, kFlagCloth };
struct MatSpec {
  const char* name;
  const char* texture;
  int kind;
  uint8_t r, g, b;
  int32_t bumps = 0;  // TrackMaterial::BumpValue
};
// The kerbs rumble: ridges about a metre apart and 2.3 cm high along their sections. The gravel is
// uneven by up to 6 mm over a pattern 8 m across.
const MatSpec kMaterials[] = {
    {"asphalt", "DOASPH", 0, 90, 90, 95},     {"pit_asphalt", "PITASPH", 1, 100, 100, 104},
    {"kerb", "KERBRW", 12, 200, 60, 50, TrackMaterial::BumpValue(1, 12, 16)},
    {"grass", "GRASS", 2, 60, 130, 50},
    {"gravel", "GRAVEL", 4, 170, 160, 130, TrackMaterial::BumpValue(0, 12, 19)},
    {"dirt", "DIRT", 5, 130, 95, 60},
    {"concrete", "CONCRETE", 6, 180, 180, 175}, {"tyre_wall", "TYREWALL", 11, 30, 30, 30},
    {"white_line", "LINEATEST", 12, 240, 240, 240}, {"pit_merge", "PITMERGE", 12, 205, 205, 195},
    {"flag", "DOFLAG", 6, 230, 230, 230},
};

// The model table, in order: four outlines turned about the axis, then three box models, then the land
// round each configuration (a ground plane shared by all three, tree clumps, each configuration's banks).
enum ModelIndex {
  kModelCone, kModelTallCone, kModelTyreStack, kModelPost, kModelChalk, kModelShed, kModelGantry,
  kModelGround, kModelTrees, kModelBanks1, kModelBanks2, kModelLotSkirt, kModelFlagPole, kModelCount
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

// Beside the start straight the right side opens onto the pit lane: grass, the pit wall (0.9 m, two
// faces), the lane and its box apron, then the garage wall. Where the wall ends the same points lie
// flat and painted, so that cars cross from the track into the lane.
enum CrossKind { kNarrow, kMerge, kWide };
constexpr double kPitWallOuter = 28.5;    // the garage wall's face
std::vector<CrossPoint> PitProfile(bool wall) {
  int side = wall ? kGrass : kPitMerge, face = wall ? kConcrete : kPitMerge;
  double top = wall ? 0.9 : 0.0;
  return {{-18.0, 1.0, kConcrete}, {-18.0, 0.0, kGrass},      {-7.2, 0.0, kKerb},      {-6.0, 0.0, kAsphalt},
          {6.0, 0.0, kKerb},       {7.2, 0.0, side},          {10.2, 0.0, face},       {wall ? 10.2 : 10.3, top, face},
          {wall ? 10.5 : 10.4, top, face}, {10.5, 0.0, kPitAsphalt}, {kPitWallOuter, 0.0, kConcrete},
          {kPitWallOuter, 3.0, -1}};
}
constexpr double kPitLaneCentre = 15.5;   // metres right of the centreline
constexpr double kPitBoxOffset = 24.5;    // on the apron
constexpr double kGarageOffset = 33.6;    // sheds behind the garage wall
// Where a narrow profile meets a pit profile, the narrow wall foot fans out to the pit side's points.
const int kNarrowOfPit[12] = {0, 1, 2, 3, 4, 5, 6, 6, 6, 6, 6, 7};

struct Builder {
  World& w;
  uint32_t mask;  // configuration bits of everything this loop places

  void Add(std::unique_ptr<WorldObject> o) {
    o->configMask = mask;
    w.objects.push_back(std::move(o));
    w.objectCount = static_cast<int32_t>(w.objects.size());
  }

  // grade: the rise per metre of the road running away from the profile's side (ahead for a profile
  // facing forward, behind for one facing back), so that the sections follow the ramps.
  ProfileObject* Profile(const Sample& s, const std::vector<CrossPoint>& cross, bool facingBack, double grade = 0.0) {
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
      pt.slope = static_cast<float>(facingBack ? -grade : grade);
      pt.edgeKind = static_cast<uint8_t>(i == 0 ? 1 : (i == n - 1 ? 2 : 0));
    }
    ProfileObject* raw = p.get();
    Add(std::move(p));
    return raw;
  }

  // A section from the profile at index a (facing forward, na points) to the one at index b (facing
  // back, nb points): curve i joins point from[i] of the first to point to[i] of the second, both counted
  // left to right; the part between curves i and i + 1 is of material[i]. Curves between edge points
  // are straight edges.
  void Section(int a, int na, int b, int nb, const std::vector<int>& from, const std::vector<int>& to,
               const std::vector<int>& material, int checkpoint, uint32_t checkpointMask) {
    auto c = std::make_unique<CurveObject>();
    c->sectionFlags = 1;
    c->endSide[0] = c->endSide[1] = 1;
    c->endIndex[0] = static_cast<uint16_t>(a);
    c->endIndex[1] = static_cast<uint16_t>(b);
    c->checkpoint = static_cast<uint8_t>(checkpoint);
    c->configMaskCheckpoint = checkpoint ? static_cast<int32_t>(checkpointMask) : -1;
    int n = static_cast<int>(from.size());
    c->curveCount = static_cast<uint8_t>(n);
    c->curves.reset(new SectionCurve[n]);
    for (int i = 0; i < n; ++i) {
      SectionCurve& k = c->curves[i];
      k.endPoint[0] = static_cast<uint8_t>(from[i]);
      k.endPoint[1] = static_cast<uint8_t>(nb - 1 - to[i]);
      bool edge0 = from[i] == 0 || from[i] == na - 1, edge1 = to[i] == 0 || to[i] == nb - 1;
      k.kind = edge0 && edge1 ? 2 : 0;
    }
    c->partCount = static_cast<uint8_t>(n - 1);
    c->parts.reset(new SurfacePart[n - 1]);
    for (int i = 0; i < n - 1; ++i) {
      SurfacePart& p = c->parts[i];
      p.material = static_cast<uint16_t>(material[i]);
      p.collide = 1;
      p.curveA = static_cast<uint8_t>(i);
      p.curveB = static_cast<uint8_t>(i + 1);
    }
    c->segmentLength = 4.0f;
    Add(std::move(c));
  }

  // A section between two profiles of the same cross-section.
  void Section(int a, int b, const std::vector<CrossPoint>& cross, int checkpoint, uint32_t checkpointMask) {
    int n = static_cast<int>(cross.size());
    std::vector<int> same(n), material(n - 1);
    for (int i = 0; i < n; ++i) same[i] = i;
    for (int i = 0; i < n - 1; ++i) material[i] = cross[i].part;
    Section(a, n, b, n, same, same, material, checkpoint, checkpointMask);
  }
};

// A box of a model: its 8 corners and 12 triangles, facing out, all of one part.
void AddBox(ObjectModel& m, uint8_t part, float x0, float y0, float z0, float x1, float y1, float z1) {
  const uint16_t base = static_cast<uint16_t>(m.points.size());
  for (int k = 0; k < 8; ++k) {
    ModelPoint q{};
    q.x = Fix(k & 1 ? x1 : x0), q.y = Fix(k & 2 ? y1 : y0), q.z = Fix(k & 4 ? z1 : z0);
    m.points.push_back(q);
  }
  const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto& q : quads)
    for (int half = 0; half < 2; ++half) {
      ModelTriangle t{};
      t.part = part;
      t.weight = 1;
      // Stored clockwise seen from outside, the way the world's models are drawn.
      const int c[3] = {q[0], q[half ? 3 : 2], q[half ? 2 : 1]};
      for (int k = 0; k < 3; ++k) t.corners[k] = static_cast<uint16_t>(base + c[k]);
      m.triangles.push_back(t);
    }
}

struct PartSpec {
  const char* name;
  uint8_t r, g, b;
};

// An empty model of one level, drawn up to reach metres away.
std::unique_ptr<ObjectModel> NewModel(const char* name, double reach) {
  auto m = std::make_unique<ObjectModel>();
  InitObjectModel(*m);
  CopyText(m->name, name, sizeof m->name);
  m->flags = 0x40 | 0x80;
  m->groupCount = 1;  // one smoothing group: a model without any builds no triangles
  m->lodCount = 1;
  m->lodDistance[0] = Fix(reach);
  m->partWidth = 1;
  return m;
}

// A model of boxes with one texture, material and mapping, and a part per name.
std::unique_ptr<ObjectModel> BoxModel(const char* name, const char* texture, const std::vector<PartSpec>& parts) {
  auto m = NewModel(name, 800.0);
  m->partHeight = static_cast<uint16_t>(parts.size());
  for (const PartSpec& s : parts) {
    ModelPart p{};
    p.red = s.r, p.green = s.g, p.blue = s.b;
    p.flags = 4;  // evenly lit: the faces are stored clockwise, so their own normals point inwards
    CopyText(p.name, s.name, sizeof p.name);
    m->parts.push_back(p);
  }
  ModelTexture t{};
  CopyText(t.name, texture, sizeof t.name);
  m->textures.push_back(t);
  ModelMaterial mat{};
  CopyText(mat.name, texture, sizeof mat.name);
  mat.scaleU = mat.scaleV = 64;
  m->materials.push_back(mat);
  TextureMapping map{};
  CopyText(map.name, "box", sizeof map.name);
  map.type = 2;
  map.sLow = Fix(-1.0), map.sHigh = Fix(1.0), map.tLow = Fix(0.0), map.tHigh = Fix(1.0);
  m->mappings.push_back(map);
  return m;
}

// The land beyond the walls: a ground plane two metres below the road round each configuration, earth banks
// from the wall tops down into it, and tree clumps further out. None of it collides: cars meet the walls
// first, and under the road the ground lies deep enough that it never shows through.
constexpr double kGroundLevel = -2.0;
constexpr double kBankFoot = -2.5;       // under the ground, so that bank and ground cross at an angle
constexpr double kBankRun = 3.0;         // metres out per metre down
constexpr double kGroundHalf = 4096.0;   // beyond the farthest fog, from the configuration's centre
constexpr int kGroundCells = 48;
constexpr double kWallTopWidth = 0.4;
constexpr double kPitApron = 46.0;       // flat behind the garage wall, past the sheds
enum LandPart : uint8_t { kLandGrass, kLandConcrete };

// A model in world metres with the track's grass and concrete mapped flat from above, so that the land
// repeats the textures at the size the track shows them.
std::unique_ptr<ObjectModel> LandModel(const char* name) {
  auto m = NewModel(name, 16384.0);
  m->partHeight = 2;
  const struct {
    const char* part;
    const char* texture;
    double repeat;
    uint8_t r, g, b;
  } kinds[] = {{"grass", "GRASS", 16.0, 150, 200, 140}, {"concrete", "CONCRETE", 4.0, 200, 200, 195}};
  for (int i = 0; i < 2; ++i) {
    ModelPart p{};
    p.red = kinds[i].r, p.green = kinds[i].g, p.blue = kinds[i].b;
    CopyText(p.name, kinds[i].part, sizeof p.name);
    p.mapping = static_cast<uint16_t>(i);
    p.flags = 4;  // lit as level ground: the banks are gentle and the sun should not pick out the cells
    m->parts.push_back(p);
    ModelTexture t{};
    CopyText(t.name, kinds[i].texture, sizeof t.name);
    m->textures.push_back(t);
    ModelMaterial mat{};
    CopyText(mat.name, kinds[i].texture, sizeof mat.name);
    mat.texture = static_cast<uint8_t>(i);
    mat.scaleU = mat.scaleV = 64;
    m->materials.push_back(mat);
    // Limits either side of zero: a mapping with both on one side mirrors its halves.
    TextureMapping map{};
    CopyText(map.name, kinds[i].part, sizeof map.name);
    map.type = 5;
    map.sLow = map.tLow = Fix(-kinds[i].repeat / 2.0);
    map.sHigh = map.tHigh = Fix(kinds[i].repeat / 2.0);
    map.material = map.mirrorMaterial = i;
    m->mappings.push_back(map);
  }
  return m;
}

// Points and faces of a land model given in world metres. Its instance stands at the south edge of the
// ground, where no car comes: a car's shadow falls on the models whose place is near the car.
struct LandMesh {
  ObjectModel& m;
  double originX = 0.0, originY = 0.0;  // where the model's instance stands, in world metres

  uint16_t Point(double x, double y, double z) {
    ModelPoint q{};
    q.x = Fix(x - originX), q.y = Fix(y - originY), q.z = Fix(z);
    m.points.push_back(q);
    return static_cast<uint16_t>(m.points.size() - 1);
  }
  // Corners given counter-clockwise seen from the side that shows, stored the other way round as the
  // world's models are drawn; slivers without area are left out.
  void Triangle(uint8_t part, uint16_t a, uint16_t b, uint16_t c) {
    const ModelPoint &A = m.points[a], &B = m.points[b], &C = m.points[c];
    const double ux = (B.x - A.x) / 65536.0, uy = (B.y - A.y) / 65536.0, uz = (B.z - A.z) / 65536.0;
    const double vx = (C.x - A.x) / 65536.0, vy = (C.y - A.y) / 65536.0, vz = (C.z - A.z) / 65536.0;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    if (nx * nx + ny * ny + nz * nz < 1e-6) return;
    ModelTriangle t{};
    t.part = part;
    t.weight = 1;
    t.corners[0] = a, t.corners[1] = c, t.corners[2] = b;
    m.triangles.push_back(t);
  }
  void Quad(uint8_t part, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    Triangle(part, a, b, c);
    Triangle(part, a, c, d);
  }
};

// The ground: a square of flat cells north of the model's origin (the middle of its south edge), small
// enough that fog and light vary across it as they do across the track.
std::unique_ptr<ObjectModel> GroundModel() {
  auto m = LandModel("ground");
  LandMesh g{*m};
  const int n = kGroundCells;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) g.Point(-kGroundHalf + 2.0 * kGroundHalf * i / n, 2.0 * kGroundHalf * j / n, 0.0);
  auto at = [n](int i, int j) { return static_cast<uint16_t>(j * (n + 1) + i); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) g.Quad(kLandGrass, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  return m;
}

// A clump of three trees: trunks and six-sided crowns, about 8 m tall, standing on the model's origin.
std::unique_ptr<ObjectModel> TreeClumpModel() {
  auto m = BoxModel("tree_clump", "GRASS", {{"trunk", 110, 80, 55}, {"leaves", 60, 120, 50}});
  const double trees[3][3] = {{0.0, 0.0, 1.0}, {4.5, 2.0, 0.8}, {1.5, -4.0, 1.15}};  // x, y, size
  for (const auto& t : trees) {
    const float s = static_cast<float>(t[2]), x = static_cast<float>(t[0]), y = static_cast<float>(t[1]);
    AddBox(*m, 0, x - 0.2f * s, y - 0.2f * s, 0.0f, x + 0.2f * s, y + 0.2f * s, 3.0f * s);
    LandMesh g{*m};
    const uint16_t top = g.Point(t[0], t[1], 8.0 * t[2]), bottom = g.Point(t[0], t[1], 2.2 * t[2]);
    uint16_t ring[6];
    for (int k = 0; k < 6; ++k) {
      const double a = kPi * k / 3.0;
      ring[k] = g.Point(t[0] + 2.4 * t[2] * DCos(a), t[1] + 2.4 * t[2] * DSin(a), 4.0 * t[2]);
    }
    for (int k = 0; k < 6; ++k) {
      g.Triangle(1, top, ring[k], ring[(k + 1) % 6]);
      g.Triangle(1, bottom, ring[(k + 1) % 6], ring[k]);
    }
  }
  return m;
}

// One station of a bank: points outward from the wall top, as distances from the centreline and heights.
constexpr int kBankPoints = 6;
struct BankCross {
  double x, y;    // centreline
  double rx, ry;  // unit vector to the side the bank is on
  double out[kBankPoints], z[kBankPoints];
};

// Parts between the bank's points: the wall's top and its back face, the apron, the slope and, where the
// slope had to stop short, a drop to the foot.
const uint8_t kBankParts[kBankPoints - 1] = {kLandConcrete, kLandConcrete, kLandGrass, kLandGrass, kLandGrass};

// wallOut, wallTop: the wall's face and top; apron: how far the flat ground behind it reaches (0: none);
// reach: how far out the bank may go before it meets other ground.
BankCross MakeBank(double x, double y, double rx, double ry, double road, double wallOut, double wallTop,
                   double apron, double reach) {
  BankCross b{x, y, rx, ry, {}, {}};
  const double back = wallOut + kWallTopWidth;
  const double flat = std::max(back, apron), flatZ = apron > 0.0 ? road : road + wallTop;
  double run = kBankRun * (flatZ - kBankFoot);
  double endZ = kBankFoot;
  if (flat + run > reach) {
    run = std::max(0.0, reach - flat);
    endZ = flatZ - run / kBankRun;
  }
  const double out[kBankPoints] = {wallOut, back, back, flat, flat + run, flat + run};
  const double z[kBankPoints] = {road + wallTop, road + wallTop, flatZ, flatZ, endZ, kBankFoot};
  std::copy(out, out + kBankPoints, b.out);
  std::copy(z, z + kBankPoints, b.z);
  return b;
}

// Joins consecutive stations of one bank (the last back to the first when closed), seen from above and
// from outside.
void AddBank(LandMesh& g, const std::vector<BankCross>& bank, bool closed) {
  if (bank.size() < 2) return;
  std::vector<uint16_t> first(kBankPoints), prev(kBankPoints), cur(kBankPoints);
  auto points = [&](const BankCross& b, std::vector<uint16_t>& into) {
    for (int k = 0; k < kBankPoints; ++k) into[k] = g.Point(b.x + b.rx * b.out[k], b.y + b.ry * b.out[k], b.z[k]);
  };
  // With the side vector to the right of the direction of travel the points run clockwise seen from
  // above; to the left, counter-clockwise.
  auto join = [&](const BankCross& b, const std::vector<uint16_t>& p, const std::vector<uint16_t>& q) {
    const bool right = b.rx * (bank[1].y - bank[0].y) - b.ry * (bank[1].x - bank[0].x) > 0.0;
    for (int k = 0; k + 1 < kBankPoints; ++k)
      if (right)
        g.Quad(kBankParts[k], p[k], p[k + 1], q[k + 1], q[k]);
      else
        g.Quad(kBankParts[k], p[k], q[k], q[k + 1], p[k + 1]);
  };
  points(bank[0], first);
  prev = first;
  for (size_t i = 1; i < bank.size(); ++i) {
    points(bank[i], cur);
    join(bank[i], prev, cur);
    prev = cur;
  }
  if (closed) join(bank[0], prev, first);
}

// Model instances of the land, placed once every configuration is built so that the track's own objects
// keep their places in the list.
struct LandInstance {
  int model;
  double x, y, height, heading;
  uint32_t mask;
};
struct Land {
  std::vector<LandInstance> instances;
  Rng rng{0x6c616e64u};
  // Figures, crowds, trees, flags and their poles: placed after everything else in the object list.
  std::vector<LandInstance> poles;
  std::vector<std::unique_ptr<WorldObject>> scenery;
};

// Tree clumps every 60 to 90 m along a closed centreline, 60 to 110 m to either side, where nothing of
// the track lies within 50 m.
void PlantTrees(Land& land, const std::vector<std::pair<double, double>>& line, uint32_t mask) {
  auto clear = [&](double x, double y) {
    for (const auto& p : line)
      if ((p.first - x) * (p.first - x) + (p.second - y) * (p.second - y) < 50.0 * 50.0) return false;
    return true;
  };
  double walked = 0.0, next = 40.0;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto& a = line[i];
    const auto& b = line[(i + 1) % line.size()];
    const double dx = b.first - a.first, dy = b.second - a.second, len = std::sqrt(dx * dx + dy * dy);
    walked += len;
    if (walked < next || len <= 0.0) continue;
    next = walked + 60.0 + 30.0 * land.rng.Unit();
    const double side = land.rng.Unit() < 0.5 ? -1.0 : 1.0, off = 60.0 + 50.0 * land.rng.Unit();
    const double x = a.first + side * dy / len * off, y = a.second - side * dx / len * off;
    if (clear(x, y)) land.instances.push_back({kModelTrees, x, y, kGroundLevel, 2.0 * kPi * land.rng.Unit(), mask});
  }
}

struct LoopSpec {
  const char* name;
  std::vector<Corner> corners;
  uint32_t pathFlags;
  double climbFrom, climbTo, climbHeight, fallFrom, fallTo;  // lap fractions of the rise and fall
  double dirtFrom, dirtTo;                                    // lap fractions on dirt
  bool startRows;
  bool scenery = false;  // spectators, marshals, trees and flags along the start straight
};

// The land round a loop: banks on both sides from the wall tops (beside the pit lane from the garage wall,
// past the sheds), the ground under the whole site and tree clumps. On the inside of a bend a bank goes no
// further than the bend's centre, and nowhere onto another part of the track.
template <typename Height>
void AddLoopLand(World& w, const Loop& loop, const std::vector<double>& stations, const std::vector<CrossKind>& kind,
                 const Height& height, uint32_t mask, Land& land, int banksModel) {
  const double L = loop.length;
  std::vector<std::pair<double, double>> line;
  std::vector<double> lineAt;
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (double d = 0.0; d < L; d += 4.0) {
    const Sample s = loop.At(d);
    line.push_back({s.x, s.y});
    lineAt.push_back(d);
    minX = std::min(minX, s.x), maxX = std::max(maxX, s.x), minY = std::min(minY, s.y), maxY = std::max(maxY, s.y);
  }
  // How far out from the centreline the land of a station may reach: up to 2 m short of another part's
  // wall, taking parts more than 80 m away along the loop.
  auto reachAt = [&](double at, double px, double py, double rx, double ry, double from, double to) {
    for (double o = from; o <= to; o += 1.0) {
      const double x = px + rx * o, y = py + ry * o;
      for (size_t j = 0; j < line.size(); ++j) {
        double along = std::fabs(lineAt[j] - at);
        along = std::min(along, L - along);
        if (along < 80.0) continue;
        const double dx = line[j].first - x, dy = line[j].second - y;
        if (dx * dx + dy * dy < 20.0 * 20.0) return o - 1.0;
      }
    }
    return to;
  };
  std::vector<BankCross> banks[2];
  for (size_t i = 0; i < stations.size(); ++i) {
    const double at = std::fmod(stations[i] + L, L);
    const Sample s = loop.At(at);
    const double h = height(at);
    const Sample before = loop.At(at - 3.0), after = loop.At(at + 3.0);
    const double turn = before.dx * after.dy - before.dy * after.dx;  // above 0: a left bend
    for (int side = 0; side < 2; ++side) {
      const double sign = side ? 1.0 : -1.0;  // left, right
      const double rx = sign * s.dy, ry = -sign * s.dx;
      const bool pitSide = side == 1 && kind[i] != kNarrow;
      const double wallOut = pitSide ? kPitWallOuter : 18.0, wallTop = pitSide ? 3.0 : 1.0;
      const double apron = pitSide ? kPitApron : 0.0;
      double limit = std::max(apron, wallOut + kWallTopWidth) + kBankRun * (h + wallTop - kBankFoot);
      const bool inside = (turn > 1e-6 && side == 0) || (turn < -1e-6 && side == 1);
      if (inside && s.radius < 1e8) limit = std::min(limit, s.radius);
      limit = std::max(wallOut + kWallTopWidth, reachAt(at, s.x, s.y, rx, ry, wallOut + kWallTopWidth, limit));
      banks[side].push_back(MakeBank(s.x, s.y, rx, ry, h, wallOut, wallTop, apron, limit));
    }
  }
  const double x = (minX + maxX) / 2.0, y = (minY + maxY) / 2.0 - kGroundHalf;
  if (banksModel >= 0) {
    w.models[banksModel].model = LandModel(banksModel == kModelBanks1 ? "banks_1" : "banks_2");
    LandMesh g{*w.models[banksModel].model, x, y};
    for (const auto& bank : banks) AddBank(g, bank, true);
    land.instances.push_back({banksModel, x, y, 0.0, 0.0, mask});
  }
  land.instances.push_back({kModelGround, x, y, kGroundLevel, 0.0, mask});
  PlantTrees(land, line, mask);
}

// What stands beside the start straight and round the lap, on the left (outside the loop, away from the
// pit lane): marshals on the grass, spectators on and behind the wall, flags on poles, and procedural
// trees on the ground beyond the banks. None of it collides.
template <typename Height>
void PlaceScenery(Land& land, const Loop& loop, const Height& height, uint32_t mask) {
  const double L = loop.length;
  struct Place {
    double x, y, z;
    float facing;  // heading that turns a figure's front (and a row's people) toward the track
  };
  auto at = [&](double d, double lateral) {
    const double q = std::fmod(d + L, L);
    const Sample s = loop.At(q);
    return Place{s.x + s.dy * lateral, s.y - s.dx * lateral, height(q), static_cast<float>(DAtan2(-s.dy, -s.dx))};
  };
  auto add = [&](std::unique_ptr<WorldObject> o, const Place& p) {
    o->x = Fix(p.x), o->y = Fix(p.y);
    o->configMask = mask;
    land.scenery.push_back(std::move(o));
  };
  // Marshals at the line and every 300 m round the lap.
  for (double d = 3.0; d < L - 150.0; d += 300.0) {
    const Place p = at(d, -12.5);
    auto f = std::make_unique<FigureObject>();
    f->heading = p.facing;
    f->height = static_cast<float>(p.z);
    add(std::move(f), p);
  }
  // Spectators round the line and the outside of the first corner: a row on the wall top and one on the
  // bank behind it, 30 m long each.
  for (double d : {-28.0, 4.0, 36.0}) {
    for (int back = 0; back < 2; ++back) {
      const Place p = at(d, back ? -20.5 : -18.2);
      auto row = std::make_unique<CrowdObject>();
      row->heading = p.facing;
      row->rowLength = 30.0f;
      row->heightStart = row->heightEnd = static_cast<float>(p.z + (back ? 0.3 : 1.0));
      row->sizeStart = 0.45f, row->sizeEnd = 0.55f;
      add(std::move(row), p);
    }
  }
  // Flags on poles on the grass inside the wall.
  for (double d : {-9.0, 12.0, 33.0}) {
    const Place p = at(d, -16.0);
    land.poles.push_back({kModelFlagPole, p.x, p.y, p.z, 0.0, mask});
    auto flag = std::make_unique<ClothObject>();
    flag->poleHeight = static_cast<float>(p.z + 4.1);
    flag->width = 1.6f, flag->height = 1.0f;
    flag->material = kFlagCloth;
    add(std::move(flag), p);
  }
  // Trees on the ground beyond the left bank.
  for (int k = 0; k < 9; ++k) {
    const Place p = at(60.0 - 25.0 * k, -34.0 - 4.0 * (k % 3));
    auto t = std::make_unique<TreeObject>();
    t->seed = (k * 23 + 5) & 63;
    t->leafTexture = k % 4;
    t->leafCount = 24 + 4 * (k % 5);
    t->trunkHeight = 2.6f + 0.2f * float(k % 4);
    t->trunkRadius = 0.3f;
    t->branchFactor = 0.78f;
    t->leafLength = t->leafWidth = 2.2f;
    t->baseHeight = static_cast<float>(kGroundLevel);
    t->treeFlags = 2;
    t->leafColour[1] = static_cast<uint8_t>(100 + 10 * (k % 3));
    add(std::move(t), p);
  }
}

// Builds one configuration's loop: surface, checkpoints, start rows, path. Returns the lap length.
// One light grid of a scheme: `rows` along the lap by `columns` across; the last column of a covered
// row is shaded (a garage), every other cell lit by the scheme's sun and sky.
template <typename Covered>
void FillLightGrid(LightGrid& grid, const LightScheme& scheme, int rows, int columns, Covered covered) {
  grid.columns = columns;
  grid.rows = rows;
  grid.samples4.reset(new uint8_t[size_t(rows) * size_t(columns) * 4]);
  grid.samples8.reset(new uint8_t[size_t(rows) * size_t(columns) * 8]);
  const double h = scheme.sunHeading, e = scheme.sunElevation;
  const double sun[3] = {-std::sin(h) * std::cos(e), std::cos(h) * std::cos(e), std::sin(e)};
  for (int y = 0; y < rows; ++y) {
    const bool cover = covered(y);
    for (int x = 0; x < columns; ++x) {
      const bool shade = cover && x == columns - 1;
      uint8_t* s4 = &grid.samples4[(size_t(y) * columns + x) * 4];
      uint8_t* s8 = &grid.samples8[(size_t(y) * columns + x) * 8];
      for (int c = 0; c < 3; ++c) {
        const double sky = scheme.skyColour[c] * scheme.skyStrength * 0.5 * (shade ? 0.3 : 1.0);
        const double light = scheme.sunColour[c] * scheme.sunStrength * 0.5 * (shade ? 0.08 : 1.0);
        s4[c] = static_cast<uint8_t>(std::clamp(std::lround(sky), 0L, 255L));
        s8[c] = static_cast<uint8_t>(std::lround(127.0 + 127.0 * (shade ? (c == 2 ? 1.0 : 0.0) : sun[c])));
        s8[4 + c] = static_cast<uint8_t>(std::clamp(std::lround(light), 0L, 255L));
      }
      s4[3] = s8[3] = s8[7] = 0;
    }
  }
}

double BuildLoopConfiguration(World& w, int config, const LoopSpec& spec, int pitBoxes, Land& land, int banksModel) {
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
  // The pit lane beside the start straight (distances before the line are negative): a painted merge
  // from the track, the lane behind its wall along the boxes, and a merge back before the line.
  struct PitPlan {
    double entryNarrow, entryMerge, wallUp0, wallUp1, wallDown0, wallDown1, exitMerge, exitNarrow;
  } pit{};
  const bool hasPit = pitBoxes > 0;
  if (hasPit) {
    double start = -1.0;
    while (start > -L / 2.0 && loop.At(start - 1.0).radius > 1e8) start -= 1.0;
    double step = -start * 0.07;
    pit.entryNarrow = start + step, pit.entryMerge = pit.entryNarrow + step;
    pit.wallUp0 = pit.entryMerge + step, pit.wallUp1 = pit.wallUp0 + 4.0;
    pit.exitNarrow = -10.0, pit.exitMerge = pit.exitNarrow - step;
    pit.wallDown1 = pit.exitMerge - step, pit.wallDown0 = pit.wallDown1 - 4.0;
  }
  auto kindAt = [&](double at) {
    // Stations are kept as distances from the line, the forced ones as the lap less their place: a
    // centimetre of slack absorbs the rounding.
    double q = at > L / 2.0 ? at - L : at;
    auto within = [q](double from, double to) { return q > from - 0.01 && q < to + 0.01; };
    if (!hasPit) return kNarrow;
    if (within(pit.entryMerge, pit.wallUp0) || within(pit.wallDown1, pit.exitMerge)) return kMerge;
    if (within(pit.wallUp1, pit.wallDown0)) return kWide;
    return kNarrow;
  };
  // Profile stations: close enough that a chord leaves the arc by under 5 cm, at most 20 m apart; the
  // first lies just behind the line so that the finish section starts there. The pit lane's ends and its
  // wall's ends are stations of their own, and the merges' transitions are single sections.
  std::vector<double> stations;
  double d = -1.3;
  while (d < L - 1.3 - 1.0) {
    stations.push_back(d);
    double r = loop.At(d).radius;
    double step = r < 1e8 ? 2.0 * r * DAcos(1.0 - 0.05 / r) : 20.0;
    d += std::clamp(step, 2.5, 20.0);
  }
  // Stations of their own: where the grade changes, so that every section lies on one ramp, and the
  // pit lane's ends and its wall's ends (given before the line, as negative distances).
  std::vector<double> forced;
  if (spec.climbHeight != 0.0)
    for (double f : {spec.climbFrom, spec.climbTo, spec.fallFrom, spec.fallTo}) forced.push_back(f * L - L);
  if (hasPit)
    for (double f : {pit.entryNarrow, pit.entryMerge, pit.wallUp0, pit.wallUp1, pit.wallDown0, pit.wallDown1,
                     pit.exitMerge, pit.exitNarrow})
      forced.push_back(f);
  if (!forced.empty()) {
    auto inside = [](double q, double from, double to) { return q > from && q < to; };
    std::vector<double> kept;
    for (double at : stations) {
      double q = at > L / 2.0 ? at - L : at;
      bool drop = hasPit && (inside(q, pit.entryNarrow, pit.entryMerge) || inside(q, pit.wallUp0, pit.wallUp1) ||
                             inside(q, pit.wallDown0, pit.wallDown1) || inside(q, pit.exitMerge, pit.exitNarrow));
      for (double f : forced) drop = drop || std::fabs(q - f) < 2.5;
      if (!drop) kept.push_back(at);
    }
    for (double f : forced) kept.push_back(L + f);
    std::sort(kept.begin(), kept.end());
    stations = kept;
  }
  int n = static_cast<int>(stations.size());
  std::vector<int> forward(n), back(n);
  std::vector<CrossKind> kind(n);
  auto crossOf = [&](CrossKind k, bool dirt) {
    return k == kNarrow ? CircuitProfile(dirt ? kDirt : kAsphalt, false) : PitProfile(k == kWide);
  };
  for (int i = 0; i < n; ++i) {
    Sample s = loop.At(stations[i]);
    s.z = height(std::fmod(stations[i] + L, L));
    double f = std::fmod(stations[i] + L, L) / L;
    bool dirt = f >= spec.dirtFrom && f < spec.dirtTo;
    kind[i] = kindAt(stations[i]);
    std::vector<CrossPoint> cross = crossOf(kind[i], dirt);
    double at = std::fmod(stations[i] + L, L);
    forward[i] = w.objectCount;
    b.Profile(s, cross, false, (height(at + 0.5) - height(at)) / 0.5);
    back[i] = w.objectCount;
    b.Profile(s, cross, true, (height(at) - height(at - 0.5 < 0.0 ? at - 0.5 + L : at - 0.5)) / 0.5);
  }
  AddLoopLand(w, loop, stations, kind, height, mask, land, banksModel);
  if (spec.scenery) PlaceScenery(land, loop, height, mask);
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
    int j = (i + 1) % n;
    CrossKind from = kind[i], to = kind[j];
    if (from == to || (from != kNarrow && to != kNarrow)) {
      // The wall rises or falls between the same points; its faces are the wide profile's.
      b.Section(forward[i], back[j], crossOf(from == kWide || to == kWide ? kWide : from, dirt), cp, cpMask);
      continue;
    }
    // A merge's transition: the narrow wall foot fans out to the lane's points.
    std::vector<int> narrowSide(kNarrowOfPit, kNarrowOfPit + 12), pitSide(12), material(11);
    for (int k = 0; k < 12; ++k) pitSide[k] = k;
    std::vector<CrossPoint> merge = PitProfile(false);
    for (int k = 0; k < 11; ++k) material[k] = merge[k].part;
    if (from == kNarrow)
      b.Section(forward[i], 8, back[j], 12, narrowSide, pitSide, material, cp, cpMask);
    else
      b.Section(forward[i], 12, back[j], 8, pitSide, narrowSide, material, cp, cpMask);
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
  // Pit boxes 14 m apart on the apron, back from the lane's far end, with a shed for every two; the
  // zone over the lane, the apron and the sheds; the start lights' gantry over the line.
  auto place = [&](double at, double offset, int model, uint32_t flags) {
    Sample s = loop.At(at);
    auto m = std::make_unique<ModelInstance>();
    m->x = Fix(s.x + s.dy * offset), m->y = Fix(s.y - s.dx * offset);
    m->heading = static_cast<float>(DAtan2(-s.dx, s.dy));
    m->instanceFlags = flags;
    m->model = static_cast<int16_t>(model);
    m->configMask = mask;
    ModelInstance* raw = m.get();
    w.objects.push_back(std::move(m));
    w.objectCount = static_cast<int32_t>(w.objects.size());
    return raw;
  };
  for (int i = 0; i < pitBoxes; ++i) {
    ModelInstance* box = place(pit.wallDown0 - 16.0 - 14.0 * i, kPitBoxOffset, -1,
                               kInstanceSpecial | kInstanceNumbered | kInstancePitBox);
    box->routeIndex = static_cast<uint8_t>(i + 1);
  }
  for (int i = 0; i + 1 < pitBoxes; i += 2) place(pit.wallDown0 - 23.0 - 14.0 * i, kGarageOffset, kModelShed, 0);
  if (hasPit) {
    place(0.0, 0.0, kModelGantry, kInstanceSpecial);
    double along = (pit.wallUp1 + pit.wallDown0) / 2.0;
    Sample s = loop.At(along);
    auto zone = std::make_unique<ZoneObject>();
    double across = (10.5 + kGarageOffset + 5.5) / 2.0;
    zone->x = Fix(s.x + s.dy * across), zone->y = Fix(s.y - s.dx * across);
    zone->heading = static_cast<float>(DAtan2(s.dy, s.dx));
    zone->speedLimit = 80;
    zone->halfAlong = static_cast<float>((pit.wallDown0 - pit.wallUp1) / 2.0);
    zone->halfAcross = static_cast<float>(kGarageOffset + 5.5 - across);
    zone->configMask = mask;
    w.objects.push_back(std::move(zone));
    w.objectCount = static_cast<int32_t>(w.objects.size());
  }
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
    // Beside the pit lane the right wall is the garage wall, so cars in the lane and boxes stay found.
    node.outerLeft = -18.0f;
    node.outerRight = kindAt(dist) == kNarrow ? 18.0f : static_cast<float>(kPitWallOuter);
    node.driveLeft = -7.2f, node.driveRight = 7.2f;
  }
  // The pit chain: every 4 m along the lane centre from merge to merge, the limit line at its first node
  // in the lane proper.
  if (hasPit) {
    int count = static_cast<int>((pit.exitMerge - pit.entryMerge) / 4.0) + 1;
    p.pitNodeCount = count;
    p.pitNodes.reset(new PathNode[count]);
    bool limit = false;
    for (int i = 0; i < count; ++i) {
      double at = pit.entryMerge + 4.0 * i;
      Sample s = loop.At(at);
      PathNode& node = p.pitNodes[i];
      node.flags = !limit && at >= pit.wallUp1 ? kPitLaneStartFlag : 0;
      limit = limit || at >= pit.wallUp1;
      node.position = {Fix(s.x + s.dy * kPitLaneCentre), Fix(s.y - s.dx * kPitLaneCentre), 0};
      node.dir[0] = static_cast<float>(s.dx), node.dir[1] = static_cast<float>(s.dy);
      node.outerLeft = -5.0f, node.outerRight = 5.0f, node.driveLeft = -4.0f, node.driveRight = 4.0f;
    }
  }
  p.lightGridCount = w.lightSchemeCount;
  p.lightGrids.reset(new LightGrid[std::max(w.lightSchemeCount, 1)]);
  if (hasPit) {
    // The light on the road for each scheme: the sun and sky in the open, dim inside the garages (the
    // last column across, beyond the garage wall, along the sheds).
    auto inGarage = [&](double dist) {
      for (int i = 0; i + 1 < pitBoxes; i += 2) {
        const double c = pit.wallDown0 - 23.0 - 14.0 * i;
        if (std::fabs(dist - c) < 13.5 || std::fabs(dist - L - c) < 13.5) return true;
      }
      return false;
    };
    for (int g = 0; g < w.lightSchemeCount; ++g) FillLightGrid(p.lightGrids[g], w.lightSchemes[g], nodes, 32, [&](int row) {
      return inGarage(L * row / nodes);
    });
  }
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
    m.value = s.bumps;
    m.rowCount = 1, m.columnCount = 1, m.paletteCount = 1;
    m.palette.reset(new uint8_t[4]{s.r, s.g, s.b, 0});
    m.columns.reset(new int32_t[1]{65536});
    m.cells.reset(new uint8_t[4]{0, 255, 255, 255});
  }
  // The flag takes its whole picture (64 sixty-fourths each way, no offset).
  std::memcpy(w.materials.materials[kFlagCloth].bandValues, "\x40\x40\0\0", 4);
}

struct SchemeSpec {
  uint8_t time, weather;
  const char* picture;
  float heading, elevation;
  uint8_t sun[3];
  float fog;
};
// Dozezedov's schemes, the last one at night; the Autocross site names its own times and weather under
// the same skies.
const SchemeSpec kDozezedovSchemes[] = {{3, 0, "DOSKY0", 2.4f, 0.95f, {255, 245, 225}, 1500.0f},
                                        {4, 1, "DOSKY1", 3.4f, 0.60f, {250, 235, 210}, 1000.0f},
                                        {5, 1, "DOSKY2", 4.5f, 0.12f, {255, 170, 110}, 800.0f},
                                        {7, 0, "DOSKY3", 1.0f, 0.60f, {70, 80, 110}, 600.0f}};
const SchemeSpec kAutocrossSchemes[] = {{4, 2, "DOSKY1", 3.4f, 0.60f, {250, 235, 210}, 1000.0f},
                                        {2, 0, "DOSKY0", 2.4f, 0.95f, {255, 245, 225}, 1500.0f},
                                        {5, 1, "DOSKY2", 4.5f, 0.12f, {255, 170, 110}, 800.0f}};

template <size_t N>
void AddSchemes(World& w, const SchemeSpec (&specs)[N]) {
  w.lightSchemeCount = int(N);
  w.lightSchemes.reset(new LightScheme[N]);
  for (size_t i = 0; i < N; ++i) {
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
    if (s.time == 7) {
      // Night: moonlight and a dark sky; the cars' headlamps light the road.
      l.skyColour[0] = 30, l.skyColour[1] = 35, l.skyColour[2] = 60;
      l.sunStrength = 0.5f;
      l.skyStrength = 0.5f;
      l.fogColour[0] = 10, l.fogColour[1] = 12, l.fogColour[2] = 20;
    }
  }
}

// Outline models turned about the axis: a cone, a tall cone, a tyre stack and a post; the cones and the
// tyre stack are knocked about by cars. Box models: a chalk line for layouts, the pit garage shed and
// the start-light gantry with its lamp parts.
void AddModels(World& w) {
  struct OutlineSpec {
    const char* name;
    std::vector<float> points;  // radius, height pairs from the top
    uint8_t movable;
    uint8_t layout;
    int material;
    float density;         // kg per square metre of surface
    float stiffness, friction, damping;
  };
  const OutlineSpec specs[] = {
      {"cone", {0.0f, 0.5f, 0.15f, 0.0f}, 2, 1, kKerb, 6.0f, 5000.0f, 0.6f, 50.0f},
      {"cone_tall", {0.0f, 0.9f, 0.18f, 0.0f}, 2, 1, kKerb, 6.0f, 5000.0f, 0.6f, 50.0f},
      {"tyre_stack", {0.3f, 0.8f, 0.3f, 0.0f}, 2, 1, kTyreWall, 25.0f, 20000.0f, 0.8f, 800.0f},
      {"post", {0.05f, 1.2f, 0.05f, 0.0f}, 0, 0, kConcrete, 2.0f, 0.0f, 0.0f, 0.0f},
  };
  const int outlines = static_cast<int>(std::size(specs));
  w.modelCount = kModelCount;
  w.models.reset(new WorldModel[w.modelCount]);
  for (int i = 0; i < outlines; ++i) {
    const OutlineSpec& s = specs[i];
    WorldModel& m = w.models[i];
    m.kind = 1;
    m.scale = 1.0f;
    m.density = s.density;
    m.bodyParams[0] = s.stiffness, m.bodyParams[1] = s.friction, m.bodyParams[2] = s.damping;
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
  for (int i = kModelChalk; i < kModelCount; ++i) {
    WorldModel& m = w.models[i];
    m.kind = 0;
    m.scale = 1.0f;
    m.density = 2.0f;
  }
  // A painted line 4 m long and 10 cm wide, lying on the ground.
  w.models[kModelChalk].layoutFlag = 1;
  w.models[kModelChalk].model = BoxModel("chalk_line", "CHALK", {{"chalk", 240, 240, 240}});
  AddBox(*w.models[kModelChalk].model, 0, -0.05f, -2.0f, 0.0f, 0.05f, 2.0f, 0.005f);
  // A garage for two boxes, 27 m along the lane, 10 m deep and 5 m high, its front on the garage wall.
  w.models[kModelShed].garageFlag = 1;
  w.models[kModelShed].model = BoxModel("pit_shed", "SHED", {{"walls", 200, 200, 195}, {"roof", 120, 120, 130}});
  AddBox(*w.models[kModelShed].model, 0, -5.0f, -13.5f, 0.0f, 5.0f, 13.5f, 4.6f);
  AddBox(*w.models[kModelShed].model, 1, -5.2f, -13.7f, 4.6f, 5.2f, 13.7f, 5.0f);
  // Two posts beyond the kerbs and a beam over the track, the lamps on its face towards the grid.
  w.models[kModelGantry].model = BoxModel("gantry", "GANTRY",
                                          {{"frame", 60, 60, 65}, {"l_red1", 90, 10, 10}, {"l_red2", 90, 10, 10},
                                           {"l_red3", 90, 10, 10}, {"l_green", 10, 90, 10}});
  // A flag pole: a thin grey post 4.2 m high.
  w.models[kModelFlagPole].model = BoxModel("flag_pole", "GANTRY", {{"pole", 200, 200, 205}});
  AddBox(*w.models[kModelFlagPole].model, 0, -0.05f, -0.05f, 0.0f, 0.05f, 0.05f, 4.2f);
  w.models[kModelGround].model = GroundModel();
  w.models[kModelTrees].model = TreeClumpModel();
  ObjectModel& g = *w.models[kModelGantry].model;
  AddBox(g, 0, -10.2f, -0.2f, 0.0f, -9.8f, 0.2f, 6.2f);
  AddBox(g, 0, 9.8f, -0.2f, 0.0f, 10.2f, 0.2f, 6.2f);
  AddBox(g, 0, -10.2f, -0.4f, 5.4f, 10.2f, 0.4f, 6.2f);
  for (int lamp = 0; lamp < 4; ++lamp) {
    float x = -1.5f + static_cast<float>(lamp);
    AddBox(g, static_cast<uint8_t>(1 + lamp), x - 0.3f, -0.55f, 5.5f, x + 0.3f, -0.4f, 6.1f);
  }
}

// Name, materials, light schemes and model table of a site's world.
template <size_t N>
void StartSite(World& w, const char* site, const char* code, const SchemeSpec (&schemes)[N]) {
  CopyText(w.siteName, site, sizeof w.siteName);
  CopyText(w.trackCode, code, sizeof w.trackCode);
  w.worldFlags = kWorldFlagsColourBands;
  AddMaterials(w);
  AddSchemes(w, schemes);
  AddModels(w);
}

std::vector<Corner> Scaled(std::vector<Corner> c, double k, double dx) {
  for (Corner& p : c) p.x = p.x * k + dx, p.y *= k, p.r *= k;
  return c;
}

// A flat asphalt lot of 2 x halfX by 2 x halfY metres centred on (centreX, 0), running north, with cones to
// knock over; its edge falls away into the ground all round, trees beyond.
void AddLot(World& w, Land& land, double centreX, double halfX, double halfY, uint32_t mask, int cones) {
  Builder b{w, mask};
  std::vector<CrossPoint> lot = {{-halfX, 0.0, kAsphalt}, {halfX, 0.0, -1}};
  Sample s0{centreX, -halfY, 0.0, 0.0, 1.0, 1e9}, s1{centreX, halfY, 0.0, 0.0, 1.0, 1e9};
  int a = w.objectCount;
  b.Profile(s0, lot, false);
  int back = w.objectCount;
  b.Profile(s1, lot, true);
  b.Section(a, back, lot, 0, 0);
  for (int k = 0; k < cones; ++k) {
    auto cone = std::make_unique<ModelInstance>();
    cone->x = Fix(centreX + 4.0 * (k % 3 - 1)), cone->y = Fix(-20.0 + 10.0 * (k / 3));
    cone->model = kModelCone;
    cone->instanceFlags = 0;
    cone->configMask = mask;
    w.objects.push_back(std::move(cone));
    w.objectCount = static_cast<int32_t>(w.objects.size());
  }
  if (!w.models[kModelLotSkirt].model) w.models[kModelLotSkirt].model = LandModel("lot_skirt");
  LandMesh g{*w.models[kModelLotSkirt].model, centreX, -kGroundHalf};
  const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};  // counter-clockwise from above
  std::vector<BankCross> skirt;
  for (const auto& c : corners) {
    // The cross starts at the lot's corner, so the centre is moved in by the wall's width.
    const double rx = c[0] * std::sqrt(2.0), ry = c[1] * std::sqrt(2.0);
    skirt.push_back(MakeBank(centreX + halfX * c[0], halfY * c[1], rx, ry, 0.0, 0.0, 0.0, 0.0, 1e9));
  }
  AddBank(g, skirt, true);
  land.instances.push_back({kModelLotSkirt, centreX, -kGroundHalf, 0.0, 0.0, mask});
  land.instances.push_back({kModelGround, centreX, -kGroundHalf, kGroundLevel, 0.0, mask});
  std::vector<std::pair<double, double>> edge;
  for (int k = 0; k < 4; ++k) {
    const auto& p = corners[k];
    const auto& q = corners[(k + 1) % 4];
    for (int step = 0; step < 20; ++step) {
      const double t = step / 20.0;
      edge.push_back({centreX + halfX * (p[0] + (q[0] - p[0]) * t), halfY * (p[1] + (q[1] - p[1]) * t)});
    }
  }
  PlantTrees(land, edge, mask);
}

// The land's model instances go last, so that the track's own objects keep their places; every land
// model must fit the batches its levels are drawn in.
bool FinishLand(World& w, Land& land, std::string* error) {
  for (const LandInstance& l : land.instances) {
    auto m = std::make_unique<ModelInstance>();
    m->x = Fix(l.x), m->y = Fix(l.y);
    m->height = static_cast<float>(l.height);
    m->heading = static_cast<float>(l.heading);
    m->model = static_cast<int16_t>(l.model);
    m->instanceFlags = 0;
    m->configMask = l.mask;
    w.objects.push_back(std::move(m));
  }
  for (const LandInstance& l : land.poles) {
    auto m = std::make_unique<ModelInstance>();
    m->x = Fix(l.x), m->y = Fix(l.y);
    m->height = static_cast<float>(l.height);
    m->model = static_cast<int16_t>(l.model);
    m->instanceFlags = 0;
    m->configMask = l.mask;
    w.objects.push_back(std::move(m));
  }
  for (auto& o : land.scenery) w.objects.push_back(std::move(o));
  w.objectCount = static_cast<int32_t>(w.objects.size());
  // A model's level draws each texture as one batch: no more triangles of one part than a batch holds.
  for (int i = kModelGround; i < kModelCount; ++i) {
    const ObjectModel* m = w.models[i].model.get();
    if (!m) continue;
    int perPart[2] = {};
    for (const ModelTriangle& t : m->triangles) ++perPart[t.part & 1];
    if (m->points.size() > kMaxModelPoints || m->triangles.size() > kBuildPoolTriangles - 2 ||
        std::max(perPart[0], perPart[1]) > kBatchIndices / 3) {
      if (error) *error = std::string("land model too large: ") + m->name;
      return false;
    }
  }
  return true;
}

bool WriteWorld(Context& ctx, std::string* error) {
  World w;
  StartSite(w, "Dozezedov", "DO", kDozezedovSchemes);
  w.configurationCount = 3;
  w.configurations.reset(new WorldConfiguration[3]);
  // DO1, driven clockwise: start straight north, T1 right, chicane, left sweeper climbing, hairpin,
  // back straight down, double-apex left, final right.
  std::vector<Corner> grand = {{0, 650, 45},   {280, 650, 30}, {330, 692, 30}, {600, 692, 220}, {650, 1000, 20},
                               {700, 1000, 20}, {700, 330, 60}, {760, 250, 60}, {800, -100, 80}, {0, -100, 80}};
  std::vector<Corner> smallLoop = {{0, 150, 40}, {95, 150, 40}, {95, -150, 40}, {0, -150, 40}};
  LoopSpec grandSpec{"Grand Circuit", ctx.small ? smallLoop : Scaled(grand, 0.95, 0.0), kPathClosed | kPathTimingLine | kPathReversible,
                     0.30, 0.42, 5.0, 0.55, 0.72, 2.0, 2.0, true, true};
  Land land;
  double lap = BuildLoopConfiguration(w, 1, grandSpec, ctx.small ? 4 : 24, land, kModelBanks1);
  std::vector<Corner> rally = {{0, 200, 30}, {120, 200, 30}, {160, 120, 25}, {120, 40, 25}, {200, -60, 30}, {0, -60, 30}};
  LoopSpec rallySpec{"Rallycross", ctx.small ? Scaled(smallLoop, 1.0, 3000.0) : Scaled(rally, 1.4, 3000.0),
                     kPathClosed | kPathTimingLine | kPathReversible, 0, 0, 0.0, 0, 0, 0.45, 1.0, true};
  BuildLoopConfiguration(w, 2, rallySpec, 0, land, kModelBanks2);
  // DO3: an asphalt lot without a driving line.
  {
    WorldConfiguration& c = w.configurations[2];
    CopyText(c.name, "Paddock Lot", sizeof c.name);
    c.path.flags = 0;
    c.path.lightGridCount = w.lightSchemeCount;
    c.path.lightGrids.reset(new LightGrid[w.lightSchemeCount]);
    AddLot(w, land, -3000.0, 75.0, 100.0, 1u << 3, 6);
    auto row = std::make_unique<StartRowObject>();
    row->x = Fix(-3000.0), row->y = Fix(60.0);
    row->columns = 2, row->rows = 8, row->columnSpacing = 6.0f, row->rowSpacing = 8.0f, row->stagger = 4.0f;
    row->configMask = 1u << 3;
    w.objects.push_back(std::move(row));
    w.objectCount = static_cast<int32_t>(w.objects.size());
  }
  if (!FinishLand(w, land, error)) return false;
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
      // Every node of the driving line and of the pit chain stands on the surface.
      for (int chain = 0; chain < 2 && p && ok; ++chain) {
        const PathNode* nodes = chain ? p->pitNodes.get() : p->nodes.get();
        int count = chain ? p->pitNodeCount : p->nodeCount;
        for (int i = 0; i < count && ok; ++i) {
          const FixedVec3& at = nodes[i].position;
          WorldContact c;
          bool ground = w.FindContactAt({at.x, at.y, at.z - kFixedOne}, {0, 0, -2 * kFixedOne}, c);
          bool expected = chain ? (c.SurfaceKind() == 1 || c.SurfaceKind() == 12) : c.SurfaceKind() != 13;
          if (!ground || !expected || std::abs(c.position.z - at.z) > kFixedOne / 8) {
            ok = false;
            char where[96];
            std::snprintf(where, sizeof where, " %d at (%.1f, %.1f, %.2f) has no surface under it", i, at.x / 65536.0,
                          at.y / 65536.0, at.z / 65536.0);
            if (error) *error = std::string(what) + (chain ? ": pit node" : ": path node") + where;
          }
        }
      }
      if (config == 1 && ok && (w.startLightObjectCount != 1 || !w.startLights[0].lamps[0] || !w.startLights[3].lamps[0] ||
                                w.garageCount != (ctx.small ? 2 : 12) || w.pitBoxCount != (ctx.small ? 4 : 24))) {
        ok = false;
        if (error) *error = std::string(what) + ": start lights, pit boxes or garages not found";
      }
    }
  if (chdir(cwd) != 0) ok = false;
  return ok;
}

}  // namespace

bool BuildAutocrossWorld(World& w, std::string* error) {
  StartSite(w, "Autocross", "AU", kAutocrossSchemes);
  static const char* const kNames[kAutocrossConfigurations] = {"Autocross", "Skid Pad", "Drag Strip", "8 Lane Drag"};
  w.configurationCount = kAutocrossConfigurations;
  w.configurations.reset(new WorldConfiguration[kAutocrossConfigurations]);
  for (int c = 0; c < kAutocrossConfigurations; ++c) {
    WorldConfiguration& config = w.configurations[c];
    CopyText(config.name, kNames[c], sizeof config.name);
    // No driving line: the layouts bring the routes.
    config.path.flags = 0;
    config.path.lightGridCount = w.lightSchemeCount;
    config.path.lightGrids.reset(new LightGrid[w.lightSchemeCount]);
  }
  const uint32_t every = ((1u << kAutocrossConfigurations) - 1) << 1;
  Land land;
  AddLot(w, land, 0.0, kAutocrossHalfX, kAutocrossHalfY, every, 0);
  // The table keeps Dozezedov's order; the loops' banks are empty here.
  for (int i : {kModelBanks1, kModelBanks2}) w.models[i].model = LandModel("no_banks");
  // A grid on the west side, facing north, clear of the middle where layouts go.
  auto row = std::make_unique<StartRowObject>();
  row->x = Fix(-kAutocrossHalfX + 30.0), row->y = Fix(60.0);
  row->columns = 2, row->rows = 8, row->columnSpacing = 6.0f, row->rowSpacing = 8.0f, row->stagger = 4.0f;
  row->configMask = every;
  w.objects.push_back(std::move(row));
  w.objectCount = static_cast<int32_t>(w.objects.size());
  return FinishLand(w, land, error);
}

KVZ_MKDATA_FAMILY("world", 60, WriteWorld, CheckWorld);

}  // namespace kvz::mkdata
