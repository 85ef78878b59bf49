#include "display/car_wheels.h"

#include <algorithm>
#include <cmath>

#include "display/tyre_profile.h"
#include "platform/gl_device.h"
#include "render/batch.h"
#include "render/render_state.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/scene_node.h"
#include "render/shared_textures.h"
#include "render/transform.h"
#include "vehicle/car.h"

namespace kvz {

WheelDrawStats g_lastWheelDraw;

namespace {

constexpr int kSegmentTable[21] = {30, 27, 28, 30, 30, 28, 28, 27, 30, 30, 30, 26, 28, 30, 28, 30, 27, 30, 30, 30, 30};
constexpr int kMaxSegments = 32;
constexpr int kSpokes = 5;

struct V3 {
  float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }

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
  const float len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  if (len > 0.0f) u = u * (1.0f / len);
  M3 r;
  r.m[0] = t * u.x * u.x + c, r.m[1] = t * u.x * u.y - s * u.z, r.m[2] = t * u.x * u.z + s * u.y;
  r.m[3] = t * u.x * u.y + s * u.z, r.m[4] = t * u.y * u.y + c, r.m[5] = t * u.y * u.z - s * u.x;
  r.m[6] = t * u.x * u.z - s * u.y, r.m[7] = t * u.y * u.z + s * u.x, r.m[8] = t * u.z * u.z + c;
  return r;
}

LightVec ToLight(V3 n) { return LightVec{int32_t(n.x * 65536.0f), int32_t(n.y * 65536.0f), int32_t(n.z * 65536.0f)}; }

// One wheel as the view sees it: its axle a (pointing out of the car), the two axes of its plane (turning
// with the spin), its centre in view space and its size.
struct WheelView {
  V3 a, b, c, centre;
  float radius = 0, rimRadius = 0, width = 0;
  float row = 0;  // texture row of the tyre kind
  bool winding = true;
  const TyreProfile* profile = nullptr;
};

// The corners run as the tyre's cross-section and rings do; the device's front faces wind the other
// way round, so a wound quad goes in reversed.
void Quad(bool winding, int a, int b, int c, int d) {
  if (winding)
    Add3DQuad(a, b, c, d);
  else
    Add3DQuad(d, c, b, a);
}

// Far away: an eight-sided black drum closed at both ends.
int DrawDrum(const WheelView& w) {
  const ColourBytes grey{32, 32, 32, 0};
  const V3 ci = w.centre + w.a * (-w.width / 2), co = w.centre + w.a * (w.width / 2);
  const int inner = Add3DVertex(ci.x, ci.y, ci.z, 0.5f, w.row, 0xFF000000u);
  const int outer = Add3DVertex(co.x, co.y, co.z, 0.5f, w.row + 0.125f, 0xFF000000u);
  int pa = -1, pb = -1;
  for (int k = 0; k <= 8; ++k) {
    const float t = -float(k) * 3.14159265f / 4.0f;
    const V3 q = w.b * std::cos(t) + w.c * std::sin(t);
    const uint32_t colour = LightVertexShiny(ToLight(q), grey);
    const V3 A = ci + q * w.radius, B = co + q * w.radius;
    const int ia = Add3DVertex(A.x, A.y, A.z, float(k) / 8.0f, w.row, colour);
    const int ib = Add3DVertex(B.x, B.y, B.z, float(k) / 8.0f, w.row + 0.125f, colour);
    if (k > 0) {
      Quad(w.winding, ia, ib, pb, pa);
      if (w.winding) {
        Add3DTriangle(inner, pa, ia);
        Add3DTriangle(outer, ib, pb);
      } else {
        Add3DTriangle(inner, ia, pa);
        Add3DTriangle(outer, pb, ib);
      }
    }
    pa = ia, pb = ib;
  }
  return 20;
}
constexpr int kDrumVertices = 20, kDrumTriangles = 32;

// Near: the tyre part of the axle's cross-section revolved over n segments. An edge whose line the
// camera sees from behind (the far sidewall) is left out.
constexpr int kTyrePointsMax = 12;
int DrawRevolved(const WheelView& w, const TyreProfile& profile, int n) {
  bool pointVisible[kProfilePoints] = {};
  bool edgeVisible[kTyreEdges] = {};
  // The camera's distance from the wheel plane along the axle and from the axle line.
  const float d = -(w.a.x * w.centre.x + w.a.y * w.centre.y + w.a.z * w.centre.z);
  const V3 off = w.centre * -1.0f + w.a * -d;
  const float r = std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z);
  const bool ortho = OrthoScale != 0;
  for (int e = 0; e < kTyreEdges && e < profile.edgeCount; ++e) {
    const TyreProfileEdge& ed = profile.edges[e];
    edgeVisible[e] = ortho || (d - ed.intercept) * ed.slope < r;
    if (edgeVisible[e]) pointVisible[ed.a] = pointVisible[ed.b] = true;
  }
  int index[kProfilePoints][kMaxSegments + 1];
  int vertices = 0;
  for (int k = 0; k <= n; ++k) {
    const float t = -2.0f * 3.14159265f * float(k) / float(n);
    const V3 q = w.b * std::cos(t) + w.c * std::sin(t);
    for (int i = 0; i < profile.pointCount; ++i) {
      if (!pointVisible[i]) continue;
      const TyreProfilePoint& p = profile.points[i];
      const V3 pos = w.centre + w.a * p.x + q * p.y;
      const ColourBytes c{p.colour[0], p.colour[1], p.colour[2], 0};
      const uint32_t colour = LightVertexShiny(ToLight(w.a * p.normal[0] + q * p.normal[1]), c);
      index[i][k] = Add3DVertex(pos.x, pos.y, pos.z, float(k) / float(n), p.v, colour);
      ++vertices;
    }
  }
  for (int k = 0; k < n; ++k)
    for (int e = 0; e < kTyreEdges && e < profile.edgeCount; ++e) {
      if (!edgeVisible[e]) continue;
      const int a = profile.edges[e].a, b = profile.edges[e].b;
      Quad(w.winding, index[a][k], index[a][k + 1], index[b][k + 1], index[b][k]);
    }
  return vertices;
}
int RevolvedVertices(int n) { return (n + 1) * kTyrePointsMax; }
int RevolvedTriangles(int n) { return n * kTyreEdges * 2; }

// The rim face, sectors alternately light and dark: both sides, so it shows from inside the arch too.
constexpr int kSectors = kSpokes * 2;
constexpr int kRimVertices = 1 + (kSectors + 1) * 2, kRimTriangles = kSectors * 2;
void DrawRim(const WheelView& w) {
  const ColourBytes light{200, 200, 205, 0}, dark{70, 70, 75, 0};
  const int sectors = kSectors;
  const V3 face = w.centre + w.a * (0.9f * w.width / 2);
  const int hub = Add3DVertex(face.x, face.y, face.z, 0, 0, 0xFF000000u | LightVertexShiny(ToLight(w.a), light));
  int prevLight = -1, prevDark = -1;
  for (int k = 0; k <= sectors; ++k) {
    const float t = -2.0f * 3.14159265f * float(k) / float(sectors);
    const V3 pos = face + (w.b * std::cos(t) + w.c * std::sin(t)) * w.rimRadius;
    const int il = Add3DVertex(pos.x, pos.y, pos.z, 0, 0, 0xFF000000u | LightVertexShiny(ToLight(w.a), light));
    const int id = Add3DVertex(pos.x, pos.y, pos.z, 0, 0, 0xFF000000u | LightVertexShiny(ToLight(w.a), dark));
    if (k > 0) {
      const int a = (k % 2) ? prevLight : prevDark, b = (k % 2) ? il : id;
      Add3DTriangle(hub, b, a);
      Add3DTriangle(hub, a, b);
    }
    prevLight = il, prevDark = id;
  }
}

}  // namespace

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

int DrawCarWheels(Car& car, const FixedTransform& view, int32_t L, bool, int32_t cx, int32_t) {
  g_lastWheelDraw = WheelDrawStats{};
  if (car.wheels.empty()) return 0;
  const bool ortho = OrthoScale != 0;
  const int n = TyreSegmentsAt(MaxTyreSegments(car.wheelStyle[0]), L, cx, ortho);
  g_lastWheelDraw.segments = n;
  M3 V;
  for (int i = 0; i < 9; ++i) V.m[i] = float(view.rotation.m[i]) / 65536.0f;
  WheelView views[kMaxCarWheels];
  // The cross-sections of the two axles, in the wheel model's colour.
  TyreProfile profiles[2];
  bool hasProfile[2];
  {
    const uint8_t* colour = car.wheelModel.parts.empty() ? nullptr : reinterpret_cast<const uint8_t*>(&car.wheelModel.parts[0]);
    const uint8_t silver[4] = {190, 190, 195, 0};
    for (int a = 0; a < 2; ++a)
      hasProfile[a] = BuildTyreProfile(car.axles[a], colour ? colour : silver, car.wheelModel.flags & 1,
                                       car.typeIndex == 0, car.typeIndex == 10, false, profiles[a]);
  }
  int drawn = 0;
  for (const Wheel& wh : car.wheels) {
    if (drawn >= kMaxCarWheels) break;
    const WheelDef& def = car.axles[wh.axle == 1 ? 1 : 0];
    if (!(def.tyreRadius > 0.0f) || !(def.tyreWidth > 0.0f)) continue;
    const FixedVec3 hub{int32_t(std::lround(wh.centre.x * 65536.0f)), int32_t(std::lround(wh.centre.y * 65536.0f)),
                        int32_t(std::lround(wh.centre.z * 65536.0f))};
    FixedVec3 p;
    FixedTransform::ToWorld(view, hub, p);
    if (!ortho && TestSphereInFrustum(p, int32_t(def.tyreRadius * 65536.0f) + 1) == kSphereOutside) continue;
    // Steering about the steering axis, then camber about the forward axis, then the spin about the axle.
    const float s = wh.camberSine, c = std::sqrt(std::max(0.0f, 1.0f - s * s));
    M3 camber;
    camber.m[0] = c, camber.m[1] = 0, camber.m[2] = -s;
    camber.m[3] = 0, camber.m[4] = 1, camber.m[5] = 0;
    camber.m[6] = s, camber.m[7] = 0, camber.m[8] = c;
    const M3 W = Mul(AxisRotation(V3{wh.steeringAxis.x, wh.steeringAxis.y, wh.steeringAxis.z}, wh.steerAngle), camber);
    const M3 R = Mul(Mul(V, W), AxisRotation(V3{1, 0, 0}, 3.14159265f - wh.rotationAngle));
    WheelView& w = views[drawn++];
    w.a = R.Column(0), w.b = R.Column(1), w.c = R.Column(2);
    w.winding = true;
    if (wh.sideSign < 0.0f) {
      w.a = w.a * -1.0f;  // the outer face of a left wheel looks to the car's left
      w.winding = false;
    }
    w.centre = V3{float(p.x) / 65536.0f, float(p.y) / 65536.0f, float(p.z) / 65536.0f};
    if (wh.axle == 1 && car.frontAxleOffset != 0.0f) w.centre = w.centre + w.b * car.frontAxleOffset;
    w.radius = def.tyreRadius;
    w.width = def.tyreWidth;
    w.rimRadius = std::clamp(def.rimRadius, 0.2f * def.tyreRadius, 0.95f * def.tyreRadius);
    w.row = def.tyreType > 3 ? 0.125f * float(def.tyreType) : (car.typeIndex == 10 ? 0.125f : 0.0f);
    w.profile = hasProfile[wh.axle == 1 ? 1 : 0] ? &profiles[wh.axle == 1 ? 1 : 0] : nullptr;
  }
  g_lastWheelDraw.wheels = drawn;
  if (drawn == 0) return 0;
  // The car's tyres go to the device in one batch and its rims in another.
  ResetWorldMatrix();
  ResetViewMatrix();
  Begin3DBatch(g_shared.tyre, drawn * (n ? RevolvedVertices(n) : kDrumVertices),
               drawn * (n ? RevolvedTriangles(n) : kDrumTriangles));
  for (int i = 0; i < drawn; ++i) g_lastWheelDraw.tyreVertices += n == 0 || !views[i].profile ? DrawDrum(views[i]) : DrawRevolved(views[i], *views[i].profile, n);
  Flush3DBatch();
  if (n > 0) {
    Begin3DBatch(g_shared.plainWhite, drawn * kRimVertices, drawn * kRimTriangles);
    for (int i = 0; i < drawn; ++i) DrawRim(views[i]);
    Flush3DBatch();
  }
  SetViewMatrix(ViewMatrixFloat);
  return drawn;
}

}  // namespace kvz
