#include "display/car_wheels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/car_draw.h"
#include "display/tyre_profile.h"
#include "display/wheel_shape.h"
#include "platform/gl_device.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/device.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/model_build.h"
#include "render/model_edit.h"
#include "render/render_state.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "render/transform.h"
#include "vehicle/car.h"
#include "vehicle/rim.h"
#include "vehicle/setup.h"
#include "core/fixed.h"

namespace kvz {

WheelDrawStats g_lastWheelDraw;

namespace {

constexpr int kSegmentTable[21] = {30, 27, 28, 30, 30, 28, 28, 27, 30, 30, 30, 26, 28, 30, 28, 30, 27, 30, 30, 30, 30};
constexpr int kMaxSegments = 32;
int g_wheelMeshNumber = 0;

struct V3 {
  float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(V3 a) { return std::sqrt(Dot(a, a)); }

// Row-major 3x3 floats.
struct M3 {
  float m[9] = {};
  V3 Column(int c) const { return {m[c], m[3 + c], m[6 + c]}; }
};
M3 Mul(const M3& a, const M3& b) {
  M3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i * 3 + j] += a.m[i * 3 + k] * b.m[k * 3 + j];
  return r;
}

// Rotation by angle about a unit axis.
M3 AxisRotation(V3 u, float angle) {
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  const float len = Length(u);
  if (len > 0.0f) u = u * (1.0f / len);
  M3 r;
  r.m[0] = t * u.x * u.x + c, r.m[1] = t * u.x * u.y - s * u.z, r.m[2] = t * u.x * u.z + s * u.y;
  r.m[3] = t * u.x * u.y + s * u.z, r.m[4] = t * u.y * u.y + c, r.m[5] = t * u.y * u.z - s * u.x;
  r.m[6] = t * u.x * u.z - s * u.y, r.m[7] = t * u.y * u.z + s * u.x, r.m[8] = t * u.z * u.z + c;
  return r;
}

LightVec ToLight(V3 n) { return LightVec{int32_t(n.x * 65536.0f), int32_t(n.y * 65536.0f), int32_t(n.z * 65536.0f)}; }
int32_t Fixed(float metres) { return int32_t(std::lround(double(metres) * 65536.0)); }
V3 FromFixed(const FixedVec3& p) { return {float(p.x) / 65536.0f, float(p.y) / 65536.0f, float(p.z) / 65536.0f}; }

// The cross-section an axle's wheels are drawn with: its tyre from the definition, its rim faces in the
// wheel model's colour and the rim design's outline.
bool AxleProfile(const Car& car, int axle, TyreProfile& out) {
  uint8_t colour[4] = {190, 190, 195, 0};
  if (!car.wheelModel.parts.empty()) {
    const ModelPart& p = car.wheelModel.parts[0];
    colour[0] = p.red, colour[1] = p.green, colour[2] = p.blue;
  }
  return BuildTyreProfile(car.axles[axle], colour, car.wheelModel.flags & 1, car.typeIndex == 0, car.typeIndex == 10,
                          (car.vehicleFlags & 0x20) != 0, out, car.rimDesign.get());
}

// One wheel as the tyre drawing takes it: the view rotation's columns (a the axle, pointing out of the
// car; b and c the wheel plane, turned by the spin), the hub in view space, the tyre's lateral offset.
struct WheelDraw {
  const Wheel* wheel = nullptr;
  int slot = 0;  // disc slot: the wheel's index, or the spare's
  V3 a, b, c, P;
  float o = 0.0f;
  const WheelDef* def = nullptr;
  const TyreProfile* profile = nullptr;
  bool deform = false, oneSided = false, winding = true, cull = true, left = false, noDisc = false;
  int logo = 0, n = 0, axle = 0;
  float lateral = 0.0f;  // the tyre's sideways deflection as drawn
  Matrix shared{};       // the wheel's world matrix with its spin, for the wheel list
};

// Tyre quads run as the cross-section and rings do; the device's front faces wind the other way round,
// so a wound quad goes in reversed.
void TyreQuad(bool winding, int a, int b, int c, int d, bool logo = false) {
  const auto add = logo ? AddBlendedQuad : AddOpaqueQuad;
  if (winding)
    add(a, b, c, d);
  else
    add(d, c, b, a);
}

float TextureRow(const Car& car, const WheelDef& d) {
  return d.tyreType > 3 ? 0.125f * float(d.tyreType) : (car.typeIndex == 10 ? 0.125f : 0.0f);
}

// Far away: an eight-sided black drum closed at both ends.
int DrawDrum(const Car& car, const WheelDraw& w) {
  const ColourBytes grey{32, 32, 32, 0};
  const float e = TextureRow(car, *w.def), W = w.def->tyreWidth, R = w.def->tyreRadius;
  const V3 ci = w.P + w.a * (w.o - W / 2), co = w.P + w.a * (w.o + W / 2);
  const int inner = AddOpaqueVertex(ci.x, ci.y, ci.z, 0.5f, e, 0xFF000000u);
  const int outer = AddOpaqueVertex(co.x, co.y, co.z, 0.5f, e + 0.125f, 0xFF000000u);
  int pa = -1, pb = -1;
  for (int k = 0; k <= 8; ++k) {
    const float t = -float(k) * kPi / 4.0f;
    const V3 q = w.b * std::cos(t) + w.c * std::sin(t);
    const uint32_t colour = LightVertexShiny(ToLight(q), grey);
    const V3 A = ci + q * R, B = co + q * R;
    const int ia = AddOpaqueVertex(A.x, A.y, A.z, float(k) / 8.0f, e, colour);
    const int ib = AddOpaqueVertex(B.x, B.y, B.z, float(k) / 8.0f, e + 0.125f, colour);
    if (k > 0) {
      TyreQuad(w.winding, ia, ib, pb, pa);
      if (w.winding) {
        AddOpaqueTriangle(inner, pa, ia);
        AddOpaqueTriangle(outer, ib, pb);
      } else {
        AddOpaqueTriangle(inner, ia, pa);
        AddOpaqueTriangle(outer, pb, ib);
      }
    }
    pa = ia, pb = ib;
  }
  return 20;
}

// The brake disc square on the face the camera sees, kept for the transparent pass.
void PlaceBrakeDisc(const WheelDraw& w, float d, CarWheelMeshes& meshes) {
  const WheelDef& def = *w.def;
  if (def.rimBytes[6] == 0 || w.slot > kMaxDrawnWheels) return;
  const int position = int8_t(def.rimBytes[7]);
  int side = 0, face = 0;
  V3 normal;
  if (float(position + 10) / 1000.0f < d) {
    side = w.left ? 2 : 1, face = position + 10, normal = w.a;
  } else if (!w.oneSided && d < float(position - 10) / 1000.0f) {
    side = w.left ? 1 : 2, face = position - 10, normal = w.a * -1.0f;
  }
  if (!side) return;
  meshes.discFlags[w.slot] = uint8_t(side);
  meshes.discColour[w.slot] = 0xFF000000u | LightVertexColour(ToLight(normal), ColourBytes{128, 128, 128, 0});
  const float h = float(def.rimBytes[6]) * 66.0f / 65536.0f, x = float(face) * 66.0f / 65536.0f;
  const V3 T = w.P + w.a * w.o;
  const float corners[4][2] = {{h, h}, {-h, h}, {-h, -h}, {h, -h}};
  for (int k = 0; k < 4; ++k) {
    const V3 p = T + w.a * x + w.b * corners[k][0] + w.c * corners[k][1];
    meshes.discCorners[w.slot][k] = FixedVec3{Fixed(p.x), Fixed(p.y), Fixed(p.z)};
  }
}

// The ring records of one drawn tyre.
struct Ring {
  float lateral[kProfilePoints], radius[kProfilePoints];
  int index[kProfilePoints];
  int logo[4];  // the logo band's vertices at points 1, 8, 6 and 9
};
int LogoSlot(int point) { return point == 1 ? 0 : point == 8 ? 1 : point == 6 ? 2 : point == 9 ? 3 : -1; }

// Near: the tyre part of the cross-section revolved over n segments, pressed against the ground, with
// its sidewall logo; then the brake disc and the rim meshes. Returns 1 when the rim went to the list
// with more than eight segments (the wheel's part meshes may follow).
int DrawFullWheel(Car& car, const WheelDraw& w, CarWheelMeshes& meshes) {
  const TyreProfile& profile = *w.profile;
  const int n = std::min(w.n, kMaxSegments);
  const float R = w.def->tyreRadius;
  const bool ortho = OrthoScale != 0;
  // The camera's distance from the wheel's centre plane along the axle and from the axle line.
  const float d = -Dot(w.a, w.P) - w.o;
  const float r = Length(w.P * -1.0f - w.a * d);
  bool pointVisible[kProfilePoints] = {};
  bool edgeVisible[kTyreEdges] = {};
  for (int e = 0; e < kTyreEdges && e < profile.edgeCount; ++e) {
    const TyreProfileEdge& ed = profile.edges[e];
    edgeVisible[e] = ortho || (d - ed.intercept) * ed.slope < r;
    if (edgeVisible[e]) pointVisible[ed.a] = pointVisible[ed.b] = true;
  }
  // The ground under the wheel in view space: its contact point and normal.
  V3 C, N;
  if (w.deform) {
    // The patch point is the contact's offset from the car in world axes.
    const Wheel& wh = *w.wheel;
    const Camera* cam = CurrentCamera;
    const FixedVec3 camera = cam ? cam->position : FixedVec3{};
    const FixedVec3 rel{car.position.x + Fixed(wh.patchPoint.x) - camera.x, car.position.y + Fixed(wh.patchPoint.y) - camera.y,
                        car.position.z + Fixed(wh.patchPoint.z) - camera.z};
    FixedVec3 c;
    FixedMat3::Transform(ViewMatrixFixed.rotation, rel, c);
    C = FromFixed(c);
    if (ortho) C.z += 1000.0f;
    FixedVec3 nv;
    FixedMat3::Transform(ViewMatrixFixed.rotation, FixedVec3{Fixed(wh.patchNormal.x), Fixed(wh.patchNormal.y), Fixed(wh.patchNormal.z)}, nv);
    N = FromFixed(nv);
  }
  const float vb = float(w.logo - 1) / 16.0f, vt = vb + 1.0f / 16.0f;
  static Ring rings[kMaxSegments + 1];
  int vertices = 0, logos = 0;
  for (int k = 0; k <= n; ++k) {
    const float t = -2.0f * kPi * float(k) / float(n), u = float(k) / float(n);
    const V3 q = w.b * std::cos(t) + w.c * std::sin(t);
    Ring& ring = rings[k];
    float squashIn = 0.0f, squashOut = 0.0f;
    for (int i = 0; i < profile.pointCount && i < kProfilePoints; ++i) {
      const TyreProfilePoint& p = profile.points[i];
      const bool tyre = p.kind == kProfileSidewall || p.kind == kProfileTread;
      if (!(w.deform && tyre) && !pointVisible[i]) continue;
      float lateral = w.o + p.x, radius = p.y;
      if (w.deform && tyre) {
        const V3 pos = w.P + w.a * lateral + q * radius;
        const float pen = Dot(pos - C, N);
        const float b = (2.0f * R - pen) / (2.0f * R) * w.lateral;
        if (i == 1 || i == 6) lateral += 0.3f * b;
        else if (i == 8 || i == 9 || i == 14 || i == 15) lateral += 0.7f * b;
        else if (i >= 2 && i <= 5) {
          lateral += b;
          if (pen < 0.0f) {
            radius += pen;
            if (i <= 4) squashIn = std::max(squashIn, -pen);
            if (i >= 3) squashOut = std::max(squashOut, -pen);
          }
        }
      }
      ring.lateral[i] = lateral, ring.radius[i] = radius;
    }
    // The squashed tread bulges the sidewalls out.
    if (squashIn != 0.0f) {
      ring.lateral[1] -= squashIn / 2, ring.lateral[8] -= squashIn / 2;
      ring.radius[1] -= 0.3f * squashIn, ring.radius[8] -= 0.7f * squashIn;
      ring.lateral[14] = ring.lateral[8], ring.radius[14] = ring.radius[8];
    }
    if (squashOut != 0.0f) {
      ring.lateral[6] += squashOut / 2, ring.lateral[9] += squashOut / 2;
      ring.radius[6] -= 0.3f * squashOut, ring.radius[9] -= 0.7f * squashOut;
      ring.lateral[15] = ring.lateral[9], ring.radius[15] = ring.radius[9];
    }
    for (int i = 0; i < profile.pointCount && i < kProfilePoints; ++i) {
      if (!pointVisible[i]) continue;
      const TyreProfilePoint& p = profile.points[i];
      const V3 pos = w.P + w.a * ring.lateral[i] + q * ring.radius[i];
      V3 normal = w.a * p.normal[0] + q * p.normal[1];
      if (w.deform && p.kind == kProfileSidewall) {
        const float dr = ring.radius[p.neighbourB] - ring.radius[p.neighbourA];
        const float dl = ring.lateral[p.neighbourB] - ring.lateral[p.neighbourA];
        const float l = std::sqrt(dr * dr + dl * dl);
        if (l > 0.0f) normal = w.a * (-dr / l) + q * (dl / l);
      }
      const ColourBytes c{p.colour[0], p.colour[1], p.colour[2], 0};
      ring.index[i] = AddOpaqueVertex(pos.x, pos.y, pos.z, u, p.v, LightVertexShiny(ToLight(normal), c));
      ++vertices;
      // The sidewall logo over the tyre, u running round it the way the wheel's outer face reads.
      if (w.logo > 0 && (i == 6 || i == 9 || (!w.oneSided && (i == 1 || i == 8)))) {
        uint32_t lit = LightVertexColour(ToLight(normal), ColourBytes{255, 255, 255, 0});
        uint32_t out = 0xFF000000u;
        for (int s = 0; s < 3; ++s) out |= uint32_t(std::min(255u, ((lit >> (8 * s)) & 255u) * 180u / 256u)) << (8 * s);
        float lu = (i == 1 || i == 8) ? -u : u;
        if (w.deform && w.left) lu = -lu;
        ring.logo[LogoSlot(i)] = AddBlendedVertex(pos.x, pos.y, pos.z, lu, (i == 1 || i == 6) ? vt : vb, out);
        ++logos;
      }
    }
  }
  for (int k = 0; k < n; ++k)
    for (int e = 0; e < kTyreEdges && e < profile.edgeCount; ++e) {
      if (!edgeVisible[e]) continue;
      const int a = profile.edges[e].a, b = profile.edges[e].b;
      TyreQuad(w.winding, rings[k].index[a], rings[k + 1].index[a], rings[k + 1].index[b], rings[k].index[b]);
    }
  if (w.logo > 0) {
    // Logo bands on edge 1 (points 1-8) unless one-sided, and on edge 7 (points 9-6).
    for (int k = 0; k < n; ++k) {
      if (!w.oneSided && edgeVisible[1])
        TyreQuad(w.winding, rings[k].logo[0], rings[k + 1].logo[0], rings[k + 1].logo[1], rings[k].logo[1], true);
      if (edgeVisible[7])
        TyreQuad(w.winding, rings[k].logo[3], rings[k + 1].logo[3], rings[k + 1].logo[2], rings[k].logo[2], true);
    }
  }
  g_lastWheelDraw.tyreVertices += vertices;
  g_lastWheelDraw.logoVertices += logos;
  if (!w.noDisc) PlaceBrakeDisc(w, d, meshes);
  // The rim: the revolved mesh, then the wheel model's spokes when the camera is outside the wheel's
  // outer face (or the tyre is round, as a bike's, and never hides them).
  RenderMesh* revolved = meshes.revolved[w.axle];
  int listed = 0;
  if (AddToWheelList(w.shared, revolved, 0, w.cull ? 0 : 1)) ++listed;
  bool spokes = false;
  if (w.def->roundProfile || -w.o > Dot(w.a, w.P)) {
    MeshNode* node = meshes.spokes[w.axle];
    if (node && AddToWheelList(w.shared, node->GetRenderMesh(), 0, w.cull ? 0 : 1)) ++listed, spokes = true;
  }
  g_lastWheelDraw.listed += listed;
  if (spokes) return n > 8 ? 1 : 0;
  return !w.oneSided && n > 8 ? 1 : 0;
}

// One wheel or the spare: the eight-sided drum far away, else the full tyre and its rim. 1 when drawn
// at full detail with more than eight segments (its part meshes may follow).
int DrawWheels(Car& car, const WheelDraw& w, CarWheelMeshes& meshes) {
  if (w.n == 0 || !w.profile) {
    g_lastWheelDraw.tyreVertices += DrawDrum(car, w);
    return 0;
  }
  return DrawFullWheel(car, w, meshes);
}

// The device's world matrix (row-vector) of a wheel: rows the wheel's x, y and z axes in world space,
// then its centre.
Matrix WheelMatrix(const M3& world, V3 centre) {
  Matrix m{};
  for (int r = 0; r < 3; ++r) {
    const V3 axis = world.Column(r);
    m.m[r * 4] = axis.x, m.m[r * 4 + 1] = axis.y, m.m[r * 4 + 2] = axis.z, m.m[r * 4 + 3] = 0.0f;
  }
  m.m[12] = centre.x, m.m[13] = centre.y, m.m[14] = centre.z, m.m[15] = 1.0f;
  return m;
}

}  // namespace

CarWheelMeshes::~CarWheelMeshes() { Free(); }

void CarWheelMeshes::Free() {
  // Meshes made on a device that has gone since went with it.
  const bool live = built && generation == RenderMeshGeneration();
  for (int a = 0; a < 2; ++a) {
    if (live) DeleteRenderMesh(&revolved[a]);
    revolved[a] = nullptr;
    if (spokes[a]) {
      if (!live) spokes[a]->ClearRenderMesh();
      spokes[a]->DestroyTree();
      delete spokes[a];
      spokes[a] = nullptr;
    }
  }
  built = false;
}

bool BuildWheelMeshes(Car& car, CarWheelMeshes& m) {
  if (m.built && m.generation == RenderMeshGeneration()) return true;
  m.Free();
  if (g_engine.state != 2) return false;
  m.built = true;
  m.generation = RenderMeshGeneration();
  car.wheelMeshesBuilt = 1;
  const int segments = MaxTyreSegments(car.wheelStyle[0]);
  ObjectModel& model = car.wheelModel;
  const TextureMapping* mapping = model.mappings.empty() ? nullptr : &model.mappings[0];
  const ModelMaterial* material = model.materials.empty() ? nullptr : &model.materials[0];
  WheelTextureRegion region;
  if (mapping) region.yLow = mapping->sLow, region.yHigh = mapping->sHigh, region.zLow = mapping->tLow, region.zHigh = mapping->tHigh;
  if (material) region.du = material->scaleU, region.dv = material->scaleV, region.us = material->offsetU, region.vs = material->offsetV;
  const int copies = std::clamp<int>(car.wheelStyle[0], 1, 32);
  const bool replicated = model.PointCount() > 0 && model.TriangleCount() > 0 && ReplicateAroundAxis(model, copies);
  if (model.PointCount() > 0) LoadModelMaterials(model, false, false, 0, kAllPartGroups);
  for (int a = 0; a < 2; ++a) {
    TyreProfile profile;
    if (!AxleProfile(car, a, profile)) continue;
    WheelMesh mesh;
    BuildWheelMesh(profile, segments, region, mesh);
    if (!mesh.vertices.empty()) {
      char name[16];
      std::snprintf(name, sizeof name, "RIM%d", g_wheelMeshNumber++);
      RenderMesh* r = CreateRenderMesh(name);
      r->CreateSubMeshes(1, 1);
      r->SetSubMeshMaterial(0, g_shared.plainWhite ? g_shared.plainWhite : GetDefaultMaterial());
      r->BeginElement();
      SubMesh& sub = r->subMeshes[0];
      sub.Reserve(int(mesh.triangles.size() / 3), int(mesh.vertices.size()));
      for (const WheelMeshVertex& v : mesh.vertices) {
        MeshVertex x;
        x.x = float(v.position[0]) / 65536.0f, x.y = float(v.position[1]) / 65536.0f, x.z = float(v.position[2]) / 65536.0f;
        x.nx = float(v.normal[0]) / 65536.0f, x.ny = float(v.normal[1]) / 65536.0f, x.nz = float(v.normal[2]) / 65536.0f;
        x.u = v.u, x.v = v.v;
        x.diffuse = PackColour(v.colour[0], v.colour[1], v.colour[2]);
        sub.AddVertex(x);
      }
      for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) sub.AddTriangle(mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]);
      r->EndElement();
      r->Finish(false);
      m.revolved[a] = r;
    }
    if (replicated) {
      // The wheel model is made for the front axle; the rear's rim may be wider and larger.
      int32_t xs = kFixedOne, yzs = kFixedOne;
      const WheelDef &f = car.axles[1], &r = car.axles[0];
      if (a == 0 && !(car.vehicleFlags & 0x10)) {
        const float wf = f.rimRadius - float(f.rimBytes[4]) * 0.001f;
        if (f.rimWidth > 0.0f && wf > 0.0f) {
          xs = Fixed((r.rimWidth / 2.0f + 0.005f) / (f.rimWidth / 2.0f + 0.005f));
          yzs = Fixed((r.rimRadius - float(r.rimBytes[4]) * 0.001f) / wf);
        }
      }
      auto* node = new MeshNode();
      node->Init();
      BuildSceneNodes(model, *node, nullptr, 0, 0, 0, nullptr, xs, yzs, kAllPartGroups);
      node->local.rotation.SetScaledIdentity(kFixedOne);
      node->local.position = FixedVec3{};
      m.spokes[a] = node;
    }
  }
  if (replicated) RestoreReplicatedModel(model, copies);
  return true;
}

int MaxTyreSegments(int wheelModel) { return wheelModel >= 2 && wheelModel <= 22 ? kSegmentTable[wheelModel - 2] : 30; }

int TyreSegmentsAt(int tableValue, int32_t L, int32_t cosine, bool orthographic) {
  int n = tableValue;
  const int64_t near = 8 * (int64_t(65536) + cosine);
  if (!orthographic && near < L) {
    n = int((near * 24 / L) & ~int64_t(3));
    if (n < 8) n = 0;
    n = std::min(n, tableValue);
  }
  return std::min(n, kMaxSegments);
}

int DrawCarWheels(Car& car, const FixedTransform& view, int32_t L, bool, int32_t cx, int32_t cy) {
  g_lastWheelDraw = WheelDrawStats{};
  CarWheelMeshes& meshes = WheelMeshesOf(car);
  std::fill(std::begin(meshes.discFlags), std::end(meshes.discFlags), uint8_t(0));
  if (car.wheels.empty()) return 0;
  BuildWheelMeshes(car, meshes);
  const bool ortho = OrthoScale != 0;
  const int table = MaxTyreSegments(car.wheelStyle[0]);
  const int n = TyreSegmentsAt(table, L, cx, ortho);
  const bool spare = (car.vehicleFlags & 0x08) && meshes.revolved[1];
  const int nSpare = spare ? TyreSegmentsAt(table, L, cy, ortho) : 0;
  g_lastWheelDraw.segments = n;
  const int logo = car.activeSetup ? car.activeSetup->tyreMaker : 0;
  const bool oneSided = (car.vehicleFlags & 0x20) != 0;
  M3 V, R;
  for (int i = 0; i < 9; ++i) V.m[i] = float(view.rotation.m[i]) / 65536.0f, R.m[i] = car.rotation.m[i];
  const V3 carPosition{float(car.position.x) / 65536.0f, float(car.position.y) / 65536.0f, float(car.position.z) / 65536.0f};
  TyreProfile profiles[2];
  bool hasProfile[2];
  for (int a = 0; a < 2; ++a) hasProfile[a] = AxleProfile(car, a, profiles[a]);

  // The specular half-vector of the camera for these wheels, put back afterwards.
  const LightVec savedHighlight = g_vertexLighting.highlight1;
  WheelDraw draws[kMaxDrawnWheels + 1];
  int count = 0;
  for (size_t index = 0; index < car.wheels.size() && count < kMaxDrawnWheels; ++index) {
    const Wheel& wh = car.wheels[index];
    const int axle = wh.axle == 1 ? 1 : 0;
    const WheelDef& def = car.axles[axle];
    if (!(def.tyreRadius > 0.0f) || !(def.tyreWidth > 0.0f)) continue;
    FixedVec3 p;
    FixedTransform::ToWorld(view, FixedVec3{Fixed(wh.centre.x), Fixed(wh.centre.y), Fixed(wh.centre.z)}, p);
    if (!ortho && TestSphereInFrustum(p, def.boundingRadius > 0 ? def.boundingRadius : Fixed(def.tyreRadius) + 1) == kSphereOutside)
      continue;
    // Steering about the steering axis, then camber about the forward axis, then the spin about the axle.
    const float s = wh.camberSine, c = std::sqrt(std::max(0.0f, 1.0f - s * s));
    M3 camber;
    camber.m[0] = c, camber.m[2] = -s, camber.m[4] = 1, camber.m[6] = s, camber.m[8] = c;
    const M3 W = Mul(AxisRotation(V3{wh.steeringAxis.x, wh.steeringAxis.y, wh.steeringAxis.z}, wh.steerAngle), camber);
    const M3 spin = AxisRotation(V3{1, 0, 0}, kPi - wh.rotationAngle);
    const M3 Rv = Mul(Mul(V, W), spin);
    WheelDraw& w = draws[count++];
    w.wheel = &wh;
    w.slot = int(index);
    w.axle = axle;
    w.def = &def;
    w.profile = hasProfile[axle] ? &profiles[axle] : nullptr;
    w.a = Rv.Column(0), w.b = Rv.Column(1), w.c = Rv.Column(2);
    w.P = FromFixed(p);
    if (ortho) w.P.z += 1000.0f;
    if (axle == 1 && car.frontAxleOffset != 0.0f) w.P = w.P + w.b * car.frontAxleOffset;
    w.left = wh.sideSign == -1.0f;
    w.o = wh.sideSign == 0.0f ? 0.0f : def.rimOffset;
    w.lateral = w.left ? -wh.latDeflection : wh.latDeflection;
    w.logo = logo;
    w.oneSided = oneSided;
    w.n = n;
    w.deform = (wh.contactFlags & kGroundContact) && n >= 12;
    // The wheel in the world: the car's orientation by the steering and camber, turned by the spin.
    M3 world = Mul(Mul(R, W), spin);
    const V3 hub = carPosition + R.Column(0) * wh.centre.x + R.Column(1) * wh.centre.y + R.Column(2) * wh.centre.z;
    if (w.left) {
      // A left wheel is its right twin mirrored: a true mirror with flag 0x8000000, else a half turn.
      w.a = w.a * -1.0f;
      w.winding = false;
      const bool mirror = (car.vehicleFlags & 0x8000000) != 0;
      for (int r = 0; r < 3; ++r) {
        world.m[r * 3] = -world.m[r * 3];
        if (!mirror) world.m[r * 3 + 2] = -world.m[r * 3 + 2];
      }
      w.cull = !mirror;
    }
    w.shared = WheelMatrix(world, hub + world.Column(0) * w.o);
    g_lastWheelDraw.deformed += w.deform;
  }
  // The spare lies flat in the car, turned by its angle, on the front axle's definition.
  if (spare) {
    FixedVec3 p;
    const float* s = car.spareWheelPosition;
    FixedTransform::ToWorld(view, FixedVec3{Fixed(s[0]), Fixed(s[1]), Fixed(s[2])}, p);
    if (ortho || TestSphereInFrustum(p, Fixed(car.axles[1].tyreRadius) + 1) != kSphereOutside) {
      const float angle = 0.0f;
      M3 S;
      S.m[0] = 0, S.m[1] = 0, S.m[2] = -1;
      S.m[3] = -std::sin(angle), S.m[4] = std::cos(angle), S.m[5] = 0;
      S.m[6] = std::cos(angle), S.m[7] = std::sin(angle), S.m[8] = 0;
      const M3 Rv = Mul(V, S), world = Mul(R, S);
      WheelDraw& w = draws[count++];
      w.slot = kMaxDrawnWheels;
      w.axle = 1;
      w.def = &car.axles[1];
      w.profile = hasProfile[1] ? &profiles[1] : nullptr;
      w.a = Rv.Column(0), w.b = Rv.Column(1), w.c = Rv.Column(2);
      w.P = FromFixed(p);
      if (ortho) w.P.z += 1000.0f;
      w.logo = logo;
      w.oneSided = true;
      w.noDisc = true;  // a spare has no brake
      w.n = nSpare;
      w.shared = WheelMatrix(world, carPosition + R.Column(0) * s[0] + R.Column(1) * s[1] + R.Column(2) * s[2]);
      g_lastWheelDraw.spare = 1;
    }
  }
  const int wheels = count - g_lastWheelDraw.spare;
  g_lastWheelDraw.wheels = wheels;
  if (count == 0) return 0;
  ResetWorldMatrix();
  ResetViewMatrix();
  BeginOpaqueBatch(g_shared.tyre, 0, 0);
  if (logo > 0) BeginBlendedBatch(g_shared.logo, 0, 0);
  for (int i = 0; i < count; ++i) {
    WheelDraw& w = draws[i];
    const float len = Length(w.P);
    if (!ortho && len > 0.1f && CurrentCamera) {
      const V3 light = FromFixed(CurrentCamera->lightInCamera), h = light - w.P * (1.0f / len);
      const float hl = Length(h);
      g_vertexLighting.highlight1 = hl > 0.0f ? ToLight(h * (1.0f / hl)) : LightVec{0, 0, 0};
    } else {
      g_vertexLighting.highlight1 = LightVec{0, 0, 0};
    }
    DrawWheels(car, w, meshes);
  }
  FlushPairedBatches();
  g_vertexLighting.highlight1 = savedHighlight;
  SetViewMatrix(ViewMatrixFloat);
  return wheels;
}

void DrawBrakeDiscs(Car& car) {
  CarWheelMeshes& m = WheelMeshesOf(car);
  bool any = false;
  for (uint8_t f : m.discFlags) any = any || f != 0;
  Material* material = g_shared.discSolid;
  if (any && material) {
    // The square faces the camera whichever wheel it is on: both its sides are drawn.
    QueueRenderState(gl::kRsZFunc, gl::kCmpLess);
    QueueRenderState(gl::kRsCullMode, gl::kCullNone);
    ResetViewMatrix();
    Begin3DBatch(material, 0, 0);
    for (int i = 0; i <= kMaxDrawnWheels; ++i) {
      if (!m.discFlags[i]) continue;
      const float uv[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
      int v[4];
      for (int k = 0; k < 4; ++k) {
        const FixedVec3& p = m.discCorners[i][k];
        v[k] = Add3DVertex(float(p.x) / 65536.0f, float(p.y) / 65536.0f, float(p.z) / 65536.0f, uv[k][0], uv[k][1], m.discColour[i]);
      }
      if (m.discFlags[i] == 1)
        Add3DQuad(v[3], v[2], v[1], v[0]);
      else
        Add3DQuad(v[0], v[1], v[2], v[3]);
    }
    Flush3DBatch();
    SetViewMatrix(ViewMatrixFloat);
    QueueRenderState(gl::kRsCullMode, gl::kCullCCW);
    QueueRenderState(gl::kRsZFunc, gl::kCmpLessEqual);
  }
  std::fill(std::begin(m.discFlags), std::end(m.discFlags), uint8_t(0));
}

}  // namespace kvz
