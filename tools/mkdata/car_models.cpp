// The 13 car body models: box-like bodies whose lowest level is a chamfered hull that also serves as
// the physics shape, with the marker children the car code reads (lamps, exhaust, wings, body aero).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "render/object_file.h"
#include "core/fixed.h"
#include "render/physics_shape.h"
#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/vehicle_specs.h"

namespace kvz::mkdata {

int32_t Fixed(float metres) { return int32_t(std::lround(double(metres) * 65536.0)); }

void AddPlainMaterial(ObjectModel& m, const char* material, const char* mapping, int32_t sLow, int32_t sHigh,
                      int32_t tLow, int32_t tHigh) {
  m.textures.push_back(ModelTexture{});
  ModelMaterial mat{};
  std::snprintf(mat.name, sizeof mat.name, "%s", material);
  mat.flags = 1;
  mat.scaleU = mat.scaleV = 64;
  m.materials.push_back(mat);
  TextureMapping map{};
  std::snprintf(map.name, sizeof map.name, "%s", mapping);
  map.type = 5;
  map.sLow = sLow, map.sHigh = sHigh, map.tLow = tLow, map.tHigh = tHigh;
  m.mappings.push_back(map);
}

void AddBoxTriangles(ObjectModel& m, uint16_t first, uint8_t part, int8_t lod, uint8_t smooth, uint8_t flags) {
  // Each face holds the corners with one bit fixed.
  static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto& f : kFaces) {
    const int order[2][3] = {{f[0], f[1], f[2]}, {f[0], f[2], f[3]}};
    for (const auto& o : order) {
      ModelTriangle t{};
      t.flags = flags;
      t.part = part;
      t.weight = 1;
      t.lod = lod;
      t.group = 0;
      t.smooth = smooth;
      for (int k = 0; k < 3; ++k) t.corners[k] = uint16_t(first + o[k]);
      m.triangles.push_back(t);
    }
  }
}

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

// The hull of a body of half width hw.
Hull MakeHull(const BodySpec& b, float hw) {
  const float R = DesignWheelRadius(b);
  const float zb = (b.bike ? 0.2f : b.singleSeater ? 0.08f : 0.12f) - R;  // clearance above the smallest tyre
  const float zt = b.height - R;
  const float zm = zb + (b.singleSeater ? 0.5f : 0.55f) * (zt - zb);
  const float hl = b.length / 2.0f;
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

// Stores the hull's faces as triangles of one level, each facing outwards; its points start at base.
void AddHullTriangles(ObjectModel& m, const Hull& h, int8_t lod, uint8_t group, uint16_t base = 0) {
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
      t.corners[k] = uint16_t((base + f[size_t(k)] % 6) | (f[size_t(k)] >= 6 ? 0x8000 : 0));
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
void AddLamps(ObjectModel& m, const BodySpec& b, const Hull& h, float hw) {
  const float hl = b.length / 2.0f;
  const float zb = h.points[0][2], zm = h.points[2][2];
  const float lo = zb + 0.55f * (zm - zb), hi = zb + 0.9f * (zm - zb);
  const float out = 0.01f;
  AddLamp(m, 5, -hl - out, hw * 0.45f, hw * 0.78f, lo, hi);
  AddLamp(m, 6, -hl - out, hw * 0.8f, hw * 0.94f, lo, hi);
  AddLamp(m, 7, hl + out, hw * 0.5f, hw * 0.85f, lo, hi);
}

// A quad of the part at y across x0..x1 and up z0..z1, facing the driver, showing a picture texture
// through its own mapping (across by x, up by z; sLow/sHigh give the picture's left and right) and a
// material that takes scaleV/offsetV (64ths) of the picture's height.
void AddPictureQuad(ObjectModel& m, uint8_t part, float y, float x0, float x1, float z0, float z1, const char* mapping,
                    const char* texture, const char* material, float sLow, float sHigh, uint8_t scaleV,
                    uint8_t offsetV) {
  const uint16_t first = uint16_t(m.points.size());
  for (auto [x, z] : {std::pair{x0, z0}, std::pair{x1, z0}, std::pair{x1, z1}, std::pair{x0, z1}}) {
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
  SetText(map.name, sizeof map.name, mapping);
  map.type = 2;  // across by x, up by z
  map.sLow = Fixed(sLow);
  map.sHigh = Fixed(sHigh);
  map.tLow = Fixed(z0);
  map.tHigh = Fixed(z1);
  map.material = map.mirrorMaterial = int32_t(m.materials.size());
  m.parts[part].mapping = uint16_t(m.mappings.size());
  m.mappings.push_back(map);
  ModelTexture t{};
  SetText(t.name, sizeof t.name, texture);
  ModelMaterial mat{};
  SetText(mat.name, sizeof mat.name, material);
  mat.flags = 1;  // no reflection over the picture
  mat.texture = uint8_t(m.textures.size());
  mat.scaleU = 64;
  mat.scaleV = scaleV;
  mat.offsetV = offsetV;
  m.textures.push_back(t);
  m.materials.push_back(mat);
}

// The inside mirror: a quad under the roof's front edge across the centre, facing the driver, that shows
// the band of the mirror picture around the horizon (the picture is rows 128..512 of its texture,
// centred on row 320), left and right swapped. Bikes and single-seaters have none.
void AddInsideMirror(ObjectModel& m, const BodySpec& b, const Hull& h, uint8_t part) {
  if (b.bike || b.singleSeater) return;
  const float y = h.points[5][1] - 0.12f, top = h.points[5][2] - 0.1f;
  const float w = 0.3f, height = 0.09f;
  // The view behind has the car's right on its left; as wide as the picture and as high as the
  // mirror's shape allows: rows 248..400 of the 512.
  AddPictureQuad(m, part, y, -w / 2, w / 2, top - height, top, "mirror", "s_mirr", "MIRROR", w / 2, -w / 2, 19, 14);
}

// The instrument face of a dashboard: a quad at y across x +-halfWidth and z +-halfHeight, facing the
// driver, that shows the upper half of the dashboard picture (its top edge at row 0, its bottom at the
// middle).
void AddInstrumentFace(ObjectModel& m, uint8_t part, float x, float y, float halfWidth, float halfHeight) {
  AddPictureQuad(m, part, y, x - halfWidth, x + halfWidth, -halfHeight, halfHeight, "clocks", "s_clock", "CLOCKS",
                 x - halfWidth, x + halfWidth, 32, 32);
}

// A child object of one level holding boxes: its parts (colours) in order, plain and matt.
ObjectModel PartObject(const char* name, uint8_t type, const std::vector<std::array<uint8_t, 3>>& colours) {
  ObjectModel m;
  InitObjectModel(m);
  SetText(m.name, sizeof m.name, name);
  m.type = type;
  m.flags = 0x40 | 0x80;
  m.lodCount = 1;
  m.lodDistance[0] = Fixed(60.0f);
  m.groupCount = 1;
  m.partWidth = 1;
  m.partHeight = uint16_t(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    ModelPart p{};
    p.red = colours[i][0], p.green = colours[i][1], p.blue = colours[i][2];
    SetText(p.name, sizeof p.name, "part");
    m.parts.push_back(p);
  }
  AddPlainMaterial(m, "PLAIN", "plain", -Fixed(0.5f), Fixed(0.5f), -Fixed(0.5f), Fixed(0.5f));
  SetText(m.groupNames[0], 9, "main");
  return m;
}

// A box of the given part: centre, its own axes u, v and w (unit, right-handed) and half sizes.
void AddBox(ObjectModel& m, uint8_t part, const std::array<float, 3>& centre, const std::array<float, 3>& u,
            const std::array<float, 3>& v, const std::array<float, 3>& w, float hu, float hv, float hw) {
  const uint16_t first = uint16_t(m.points.size());
  for (int c = 0; c < 8; ++c) {
    const float a = (c & 1) ? -hu : hu, b = (c & 2) ? -hv : hv, d = (c & 4) ? -hw : hw;
    ModelPoint q{};
    q.x = Fixed(centre[0] + a * u[0] + b * v[0] + d * w[0]);
    q.y = Fixed(centre[1] + a * u[1] + b * v[1] + d * w[1]);
    q.z = Fixed(centre[2] + a * u[2] + b * v[2] + d * w[2]);
    m.points.push_back(q);
  }
  AddBoxTriangles(m, first, part, 0, 0, 0);
}

// The seat of the first car of a body.
std::array<float, 3> SeatOf(const BodySpec& b) {
  for (const CarSpec& c : kCarSpecs)
    if (c.model[0] == b.code[0] && c.model[1] == b.code[1]) {
      const Seat s = mkdata::SeatOf(c, b);
      return {s.x, s.y, s.z};
    }
  return {0.0f, 0.0f, 0.0f};
}

// The parts the car drawing moves or shows by view: the steering wheel (it turns about its own z axis;
// its column tilts it upright), the dashboard (hidden in the suspension view) and the inner mirror of a
// closed car (it follows the view's mirror offsets).
void AddAnimatedParts(ObjectModel& root, const BodySpec& b) {
  if (b.bike) return;
  const std::array<float, 3> seat = SeatOf(b);
  const std::array<float, 3> X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
  {
    const float r = b.singleSeater ? 0.15f : 0.17f, t = 0.014f;
    ObjectModel w = PartObject("steer", 2, {{35, 35, 38}, {150, 150, 155}, {235, 200, 30}});
    w.position[0] = Fixed(seat[0]);
    w.position[1] = Fixed(seat[1] + 0.46f);
    w.position[2] = Fixed(seat[2] + 0.46f);
    w.pitch = int16_t(AngleWord(SteeringColumnTilt(b.singleSeater)));
    constexpr int kSegments = 16;
    for (int i = 0; i < kSegments; ++i) {
      const float a = (float(i) + 0.5f) * 2.0f * 3.14159265f / kSegments;
      const std::array<float, 3> radial{std::cos(a), std::sin(a), 0.0f}, along{-std::sin(a), std::cos(a), 0.0f};
      // The rim's top (local +y) is marked so that its turn shows.
      const bool top = i == kSegments / 4 - 1 || i == kSegments / 4;
      AddBox(w, top ? 2 : 0, {r * radial[0], r * radial[1], 0.0f}, along, radial, Z,
             r * 3.14159265f / kSegments + 0.004f, t * (top ? 1.2f : 1.0f), t * (top ? 1.2f : 1.0f));
    }
    AddBox(w, 1, {0.0f, 0.0f, 0.0f}, X, Y, Z, 0.04f, 0.04f, 0.025f);
    for (const std::array<float, 3>& d : {X, std::array<float, 3>{-1, 0, 0}, std::array<float, 3>{0, -1, 0}}) {
      const std::array<float, 3> side{-d[1], d[0], 0.0f};
      AddBox(w, 1, {d[0] * r / 2.0f, d[1] * r / 2.0f, 0.0f}, d, side, Z, r / 2.0f - 0.01f, 0.012f, 0.008f);
    }
    root.children.push_back(w);
  }
  const float R = DesignWheelRadius(b);
  if (!b.singleSeater) {
    // The dashboard across the cabin ahead of the wheel, below the driver's line of sight, with the
    // instruments facing the driver.
    ObjectModel dash = PartObject("dash", 3, {{45, 45, 50}, {255, 255, 255}});
    dash.position[1] = Fixed(seat[1] + 0.72f);
    dash.position[2] = Fixed(seat[2] + 0.36f);
    AddBox(dash, 0, {0.0f, 0.0f, 0.0f}, X, Y, Z, b.width / 2.0f - 0.12f, 0.12f, 0.07f);
    AddInstrumentFace(dash, 1, seat[0], -0.121f, 0.13f, 0.06f);
    root.children.push_back(dash);
  }
  if (!b.open && !b.singleSeater) {
    // The inner mirror under the roof's front edge.
    ObjectModel mirror = PartObject("mirror", 10, {{30, 30, 30}, {170, 180, 190}});
    mirror.position[1] = Fixed(b.length / 2.0f * 0.3f - 0.12f);
    mirror.position[2] = Fixed(b.height - R - 0.1f);
    AddBox(mirror, 0, {0.0f, 0.0f, 0.0f}, X, Y, Z, 0.11f, 0.015f, 0.032f);
    AddBox(mirror, 1, {0.0f, -0.016f, 0.0f}, X, Y, Z, 0.1f, 0.002f, 0.026f);
    root.children.push_back(mirror);
  }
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
  const Hull h = MakeHull(b, b.width / 2.0f);
  // A single-seater's detailed levels are a narrow tub between its wheels, so that the wheels and the
  // links that hold them stand clear; the lowest level (the physics shape) keeps the full width.
  const float tub = b.singleSeater ? SingleSeaterHalfWidth(b) : b.width / 2.0f;
  const Hull narrow = MakeHull(b, tub);
  const auto addPoints = [&](const Hull& hull) {
    for (const auto& p : hull.points) {
      ModelPoint q{};
      q.flags = 1;  // every hull point has its twin across the centre plane
      q.x = Fixed(p[0]);
      q.y = Fixed(p[1]);
      q.z = Fixed(p[2]);
      m.points.push_back(q);
    }
  };
  addPoints(h);
  const uint16_t detailed = b.singleSeater ? uint16_t(m.points.size()) : 0;
  if (b.singleSeater) addPoints(narrow);
  AddHullTriangles(m, b.singleSeater ? narrow : h, 0, 0, detailed);
  AddLamps(m, b, h, tub);
  AddHullTriangles(m, b.singleSeater ? narrow : h, 1, 0, detailed);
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
  AddAnimatedParts(m, b);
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
