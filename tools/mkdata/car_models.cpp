// The 13 car body models: box-like bodies whose lowest level is a chamfered hull that also serves as
// the physics shape, with the marker children the car code reads (lamps, exhaust, wings, body aero).
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "render/object_file.h"
#include "render/physics_shape.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/vehicle_specs.h"

namespace kvz::mkdata {

int32_t Fixed(float metres) { return int32_t(std::lround(double(metres) * 65536.0)); }

namespace {

void SetText(char* dst, size_t size, const char* src) {
  std::memset(dst, 0, size);
  std::strncpy(dst, src, size - 1);
}

ObjectModel Marker(const char* name, uint8_t type, float x, float y, float z) {
  ObjectModel m;
  InitObjectModel(m);
  SetText(m.name, sizeof m.name, name);
  m.type = type;
  m.flags = 0x40 | 0x80;
  m.position[0] = Fixed(x);
  m.position[1] = Fixed(y);
  m.position[2] = Fixed(z);
  return m;
}

ObjectModel Part(const char* name) {
  ObjectModel m;
  InitObjectModel(m);
  SetText(m.name, sizeof m.name, name);
  m.flags = 0x40 | 0x80;
  return m;
}

struct Hull {
  std::vector<std::array<float, 3>> points;  // right side; index + 6 is the twin
  std::vector<std::array<int, 3>> faces;     // indices into the 12 points
};

Hull MakeHull(const BodySpec& b) {
  const float R = DesignWheelRadius(b);
  const float zb = (b.bike ? 0.2f : b.singleSeater ? 0.08f : 0.12f) - R;  // clearance above the smallest tyre
  const float zt = b.height - R;
  const float zm = zb + (b.singleSeater ? 0.5f : 0.55f) * (zt - zb);
  const float hw = b.width / 2.0f, hl = b.length / 2.0f;
  const float tw = b.singleSeater ? 0.3f : 0.75f;  // the top is narrower and shorter
  // A bike's keel is narrow, so that it can lean into a turn without touching the ground.
  const float bw = b.bike ? 0.15f : 0.95f;
  Hull h;
  h.points = {{hw * bw, -hl, zb}, {hw * bw, hl, zb},           {hw, -hl, zm},
              {hw, hl * 0.97f, zm},  {hw * tw, -hl * 0.55f, zt}, {hw * tw, hl * 0.3f, zt}};
  // Sides of the right half, then the faces that cross the centre plane (6..11 are the twins).
  h.faces = {{0, 1, 3}, {0, 3, 2}, {2, 3, 5}, {2, 5, 4},                     //
             {0, 6, 7}, {0, 7, 1}, {4, 5, 11}, {4, 11, 10},                  // bottom, top
             {1, 7, 9}, {1, 9, 3}, {0, 2, 8}, {0, 8, 6},                     // nose, tail
             {3, 9, 11}, {3, 11, 5}, {2, 4, 10}, {2, 10, 8}};                // slopes
  return h;
}

std::array<float, 3> HullPoint(const Hull& h, int i) {
  auto p = h.points[size_t(i % 6)];
  if (i >= 6) p[0] = -p[0];
  return p;
}

// Stores the hull's faces as triangles of one level, each facing outwards.
void AddHullTriangles(ObjectModel& m, const Hull& h, int8_t lod, uint8_t group) {
  float centre[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 12; ++i)
    for (int k = 0; k < 3; ++k) centre[k] += HullPoint(h, i)[size_t(k)] / 12.0f;
  for (auto f : h.faces) {
    const auto A = HullPoint(h, f[0]), B = HullPoint(h, f[1]), C = HullPoint(h, f[2]);
    const float u[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, v[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float out = 0.0f;
    for (int k = 0; k < 3; ++k) out += n[k] * ((A[size_t(k)] + B[size_t(k)] + C[size_t(k)]) / 3.0f - centre[k]);
    if (out < 0.0f) std::swap(f[1], f[2]);
    ModelTriangle t{};
    const bool crosses = f[0] >= 6 || f[1] >= 6 || f[2] >= 6;
    t.flags = crosses ? 0 : 1;  // a right-side face also makes its mirror image
    t.group = group;
    t.part = 0;
    t.weight = 1;
    t.lod = lod;
    for (int k = 0; k < 3; ++k)
      t.corners[k] = uint16_t((f[size_t(k)] % 6) | (f[size_t(k)] >= 6 ? 0x8000 : 0));
    m.triangles.push_back(t);
  }
}

// A lamp: a small quad just outside a face at y = face (x from x0 to x1, z from z0 to z1), mirrored
// to the other side, facing out along y.
void AddLamp(ObjectModel& m, uint8_t part, float y, float x0, float x1, float z0, float z1) {
  const uint16_t first = uint16_t(m.points.size());
  for (auto [x, z] : {std::pair{x0, z0}, std::pair{x1, z0}, std::pair{x1, z1}, std::pair{x0, z1}}) {
    ModelPoint q{};
    q.flags = 1;
    q.x = Fixed(x);
    q.y = Fixed(y);
    q.z = Fixed(z);
    m.points.push_back(q);
  }
  // Rear lamps face -y, front lamps +y; seen from outside the corners run counter-clockwise.
  const bool rear = y < 0.0f;
  const uint16_t quad[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (const auto& tri : quad) {
    ModelTriangle t{};
    t.flags = 1;
    t.part = part;
    t.weight = 1;
    t.lod = 0;
    t.group = 0;
    for (int k = 0; k < 3; ++k) t.corners[k] = uint16_t(first + tri[rear ? k : 2 - k]);
    m.triangles.push_back(t);
  }
}

// Brake lamps and indicators on the tail, headlamps on the nose, on the detailed level only (the
// physics shape comes from the lowest).
void AddLamps(ObjectModel& m, const BodySpec& b, const Hull& h) {
  const float hw = b.width / 2.0f, hl = b.length / 2.0f;
  const float zb = h.points[0][2], zm = h.points[2][2];
  const float lo = zb + 0.55f * (zm - zb), hi = zb + 0.9f * (zm - zb);
  const float out = 0.01f;
  AddLamp(m, 5, -hl - out, hw * 0.45f, hw * 0.78f, lo, hi);
  AddLamp(m, 6, -hl - out, hw * 0.8f, hw * 0.94f, lo, hi);
  AddLamp(m, 7, hl + out, hw * 0.5f, hw * 0.85f, lo, hi);
}

// The inside mirror: a quad under the roof's front edge across the centre, facing the driver, that shows
// the band of the mirror picture around the horizon (the picture is rows 128..512 of its texture,
// centred on row 320), left and right swapped. Bikes and single-seaters have none.
void AddInsideMirror(ObjectModel& m, const BodySpec& b, const Hull& h, uint8_t part) {
  if (b.bike || b.singleSeater) return;
  const float y = h.points[5][1] - 0.12f, top = h.points[5][2] - 0.1f;
  const float w = 0.3f, height = 0.09f;
  const uint16_t first = uint16_t(m.points.size());
  for (auto [x, z] : {std::pair{-w / 2, top - height}, std::pair{w / 2, top - height}, std::pair{w / 2, top},
                      std::pair{-w / 2, top}}) {
    ModelPoint q{};
    q.x = Fixed(x);
    q.y = Fixed(y);
    q.z = Fixed(z);
    m.points.push_back(q);
  }
  // Seen from behind the corners run counter-clockwise, as the rear lamps'.
  const uint16_t quad[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (const auto& tri : quad) {
    ModelTriangle t{};
    t.part = part;
    t.weight = 1;
    for (int k = 0; k < 3; ++k) t.corners[k] = uint16_t(first + tri[k]);
    m.triangles.push_back(t);
  }
  TextureMapping map{};
  SetText(map.name, sizeof map.name, "mirror");
  map.type = 2;  // across by x, up by z
  // The view behind has the car's right on its left.
  map.sLow = Fixed(w / 2);
  map.sHigh = Fixed(-w / 2);
  map.tLow = Fixed(top - height);
  map.tHigh = Fixed(top);
  map.material = map.mirrorMaterial = int32_t(m.materials.size());
  m.parts[part].mapping = uint16_t(m.mappings.size());
  m.mappings.push_back(map);
  ModelTexture t{};
  SetText(t.name, sizeof t.name, "s_mirr");
  ModelMaterial mat{};
  SetText(mat.name, sizeof mat.name, "MIRROR");
  mat.flags = 1;  // no reflection over the picture
  mat.texture = uint8_t(m.textures.size());
  // As wide as the picture and as high as the mirror's shape allows: rows 248..400 of the 512.
  mat.scaleU = 64;
  mat.scaleV = 19;
  mat.offsetV = 14;
  m.textures.push_back(t);
  m.materials.push_back(mat);
}

}  // namespace

// The body model of one code, as written to data/veh/<code>.vob.
ObjectModel BuildBodyModel(const BodySpec& b) {
  ObjectModel m;
  InitObjectModel(m);
  SetText(m.name, sizeof m.name, b.code);
  m.flags = 0x40 | 0x80;
  m.lodCount = 3;
  m.lodDistance[0] = Fixed(60.0f);
  m.lodDistance[1] = Fixed(200.0f);
  m.lodDistance[2] = Fixed(1000.0f);
  m.groupCount = 1;  // one smoothing group: the hull shares its vertices
  // The hull is white under its skin, so that the skin shows as painted; the colour entries follow.
  const char* partNames[9] = {"body", "C2", "D1", "E3", "M4", "l_brk", "l_rind", "l_head", "mirror"};
  // Unlit lamp glass: dark red brake lamps, dark amber indicators, grey headlamps.
  const uint8_t lampColours[3][3] = {{90, 10, 10}, {110, 60, 0}, {150, 150, 140}};
  m.partWidth = 1;
  m.partHeight = 9;
  m.parts.resize(9);
  for (int i = 0; i < 9; ++i) {
    ModelPart& p = m.parts[size_t(i)];
    p = ModelPart{};
    p.red = uint8_t(200 - 30 * i);
    p.green = uint8_t(60 + 20 * i);
    p.blue = uint8_t(40 + 30 * i);
    if (i == 0) p.red = p.green = p.blue = 255;
    if (i >= 5 && i < 8) p.red = lampColours[i - 5][0], p.green = lampColours[i - 5][1], p.blue = lampColours[i - 5][2];
    // The mirror shows its picture as it is, unlit.
    if (i == 8) p.red = p.green = p.blue = 255, p.flags = 1;
    SetText(p.name, sizeof p.name, partNames[i]);
    p.mapping = uint16_t(i >= 4 ? 1 : 0);
  }
  const Hull h = MakeHull(b);
  for (const auto& p : h.points) {
    ModelPoint q{};
    q.flags = 1;  // every hull point has its twin across the centre plane
    q.x = Fixed(p[0]);
    q.y = Fixed(p[1]);
    q.z = Fixed(p[2]);
    m.points.push_back(q);
  }
  AddHullTriangles(m, h, 0, 0);
  AddLamps(m, b, h);
  AddHullTriangles(m, h, 1, 0);
  AddHullTriangles(m, h, 2, 0);
  if (b.open) {
    // the hard top of the roof configurations, in part group 1 of the detailed level
    const size_t before = m.triangles.size();
    AddHullTriangles(m, h, 0, 1);
    m.triangles.resize(before + 4);
  }
  const char* tex[3] = {"DEFAULT", "CARPARTS", "CARGLASSALPHA"};
  for (int i = 0; i < 3; ++i) {
    ModelTexture t{};
    t.flags = i == 0 ? 1 : 0;
    SetText(t.name, sizeof t.name, tex[i]);
    m.textures.push_back(t);
  }
  const char* mats[3] = {"BODY", "PLAIN SHINY", "GLASS"};
  for (int i = 0; i < 3; ++i) {
    ModelMaterial mat{};
    SetText(mat.name, sizeof mat.name, mats[i]);
    mat.texture = uint8_t(i);
    mat.scaleU = mat.scaleV = 64;
    m.materials.push_back(mat);
  }
  const uint8_t types[2] = {2, 3};
  for (int i = 0; i < 2; ++i) {
    TextureMapping map{};
    SetText(map.name, sizeof map.name, i ? "cage" : "body");
    map.type = types[i];
    map.sLow = Fixed(-b.length / 2.0f);
    map.sHigh = Fixed(b.length / 2.0f);
    map.tLow = Fixed(-0.3f);
    map.tHigh = Fixed(b.height);
    map.material = map.mirrorMaterial = i;
    m.mappings.push_back(map);
  }
  AddInsideMirror(m, b, h, 8);
  SetText(m.groupNames[0], 9, "main");
  SetText(m.groupNames[1], 9, "roof");

  const float R = DesignWheelRadius(b);
  const float top = b.height - R, low = (b.singleSeater ? 0.05f : 0.12f) - R;
  const float hl = b.length / 2.0f;
  ObjectModel body = Part("body");
  body.children.push_back(Marker("l_head", 1, 0.5f * b.width / 2.0f, hl, low + 0.45f));
  body.children.push_back(Marker("exhaust", 5, 0.3f, -hl, low + 0.15f));
  if (b.wings) {
    body.children.push_back(Marker("rwing", 6, 0.0f, -hl + 0.25f, top + 0.1f));
    body.children.push_back(Marker("fwing", 7, 0.0f, hl - 0.15f, low + 0.1f));
  }
  body.children.push_back(Marker("aero1", 8, 0.0f, 0.0f, low + 0.3f));
  body.children.push_back(Marker("aero2", 9, 0.0f, 0.0f, top));
  m.children.push_back(body);
  m.children.push_back(Part("lower"));
  m.children.push_back(Part("cockpit"));
  m.children.push_back(Part("details"));
  return m;
}

namespace {

std::string ModelPath(const Context& ctx, const BodySpec& b) { return ctx.Path(std::string("data/veh/") + b.code + ".vob"); }

bool WriteModels(Context& ctx, std::string* error) {
  if (!MakeFolders(ctx.Path("data/veh"), error)) return false;
  for (const BodySpec& b : kBodySpecs) {
    if (!SaveObjectFile(BuildBodyModel(b), ModelPath(ctx, b).c_str())) {
      *error = "could not write " + ModelPath(ctx, b);
      return false;
    }
  }
  return true;
}

bool CheckModels(Context& ctx, std::string* error) {
  for (const BodySpec& b : kBodySpecs) {
    ObjectModel m;
    InitObjectModel(m);
    if (!LoadObjectFile(m, nullptr, ModelPath(ctx, b).c_str(), false, b.code)) {
      *error = "cannot load " + ModelPath(ctx, b);
      return false;
    }
    PhysicsShapeData shape;
    const char* text = BuildPhysicsShapeData(m, 1.0f, ~0u, shape);
    if (std::strcmp(text, ": OK") != 0) {
      *error = ModelPath(ctx, b) + text;
      return false;
    }
  }
  return true;
}

}  // namespace

KVZ_MKDATA_FAMILY("carmodels", 130, WriteModels, CheckModels);

}  // namespace kvz::mkdata
