/*
 * Turns a car's frame tubes into bars between body points and wheel uprights, and supplies the bar
 * and disc primitives. DrawSuspensionLinks gathers the upright points, resolves the two ends of a
 * tube, tests its size against the detail distance and passes it to DrawBeam3D with its mirror
 * twin. Geometry is in 16.16 fixed point and becomes float only when a vertex is added. The sine
 * and cosine tables are shared by both primitives, so InitConeTables must run before either draws.
 * Bars are lit through the shared highlight directions, which are aimed for the car and restored
 * afterwards.
 */
#include "display/links.h"

#include <cmath>
#include <cstdlib>

#include "core/services.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"
#include "render/shared_textures.h"
#include "render/transform.h"
#include "vehicle/car.h"

namespace kvz {

int32_t g_coneSin[8], g_coneCos[8], g_coneNormalCos[8], g_coneNormalSin[8];

void InitConeTables() {
  for (int i = 0; i < 8; ++i) {
    // Entry 0 is 45 degrees and entry 7 is 360, so the full turn is found at index 7, not 0.
    const double t = double(i + 1) * 2.0 * 3.14159265358979 * 0.125;
    const double s = std::sin(t), c = std::cos(t);
    g_coneSin[i] = int32_t(std::lround(s * 65536.0));
    g_coneCos[i] = int32_t(std::lround(c * 65536.0));
    // The flat section has half axes of 0.5 and 2 widths, and the normal of an ellipse scales with
    // the inverse of each: 2 for the cosine and 0.5 for the sine. n brings it to unit length; at
    // 45 degrees the normal is about (0.970, 0.243).
    const double n = 65536.0 / std::sqrt((0.5 * s) * (0.5 * s) + (2.0 * c) * (2.0 * c));
    g_coneNormalCos[i] = int32_t(std::lround(n * 2.0 * c));
    g_coneNormalSin[i] = int32_t(std::lround(n * 0.5 * s));
  }
}

namespace {

constexpr int32_t kSteepUp = 46431;  // |d z| from which a bar takes the y axis as its up

FixedVec3 Scaled(const FixedVec3& v, int32_t k) { return FixedVec3{FixMul(v.x, k), FixMul(v.y, k), FixMul(v.z, k)}; }
FixedVec3 Sum(const FixedVec3& a, const FixedVec3& b) { return FixedVec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
FixedVec3 Cross(const FixedVec3& a, const FixedVec3& b) {
  return FixedVec3{FixDot3(a.y, b.z, -a.z, b.y, 0, 0), FixDot3(a.z, b.x, -a.x, b.z, 0, 0),
                   FixDot3(a.x, b.y, -a.y, b.x, 0, 0)};
}
FixedVec3 Mirrored(const FixedVec3& v) { return FixedVec3{-v.x, v.y, v.z}; }

int32_t RoundFixed(float metres) { return int32_t(std::lround(double(metres) * 65536.0)); }

// The upright points of the wheels, by the slots the link codes name: rear left lower, left upper,
// right lower, right upper (0..3), front likewise (4..7), then the rear and front centres, left and
// right (8..11).
struct UprightSlots {
  FixedVec3 p[12];
};

void FillUprightSlots(const Car& car, UprightSlots& s) {
  for (const Wheel& w : car.wheels) {
    const bool front = w.axle == 1;
    // Bit 0x800 enables the front uprights and 0x1000 the rear ones; a wheel on an axle without
    // its bit fills no slots.
    if (!(car.vehicleFlags & (front ? 0x800 : 0x1000))) continue;
    const bool right = w.sideSign == 1.0f;
    FixedVec3 lower, upper, centre;
    GetWheelHubPoints(car, w, &lower, &upper, &centre);
    // A front right wheel gets base 6, so its lower point goes to slot 6, its upper to 7 and its
    // centre to 11.
    const int base = (front ? 4 : 0) + (right ? 2 : 0);
    s.p[base] = lower;
    s.p[base + 1] = upper;
    s.p[(front ? 10 : 8) + (right ? 1 : 0)] = centre;
  }
}

// A link end: the point and its counterpart on the other side; codes -5 and -6 force a round bar.
bool LinkEnd(const Car& car, const UprightSlots& s, int code, FixedVec3* point, FixedVec3* counterpart, bool* round) {
  // Codes from 0 up index the body's frame points, whose counterpart is the same point with x
  // negated. A code past the end makes the link fail and the tube is skipped.
  if (code >= 0) {
    if (size_t(code) >= car.framePoints.size()) return false;
    const FramePoint& f = car.framePoints[size_t(code)];
    *point = FixedVec3{f.pos[0], f.pos[1], f.pos[2]};
    *counterpart = Mirrored(*point);
    return true;
  }
  // Row -code - 1 holds the right slot and then the left one. Code -1 gives 7 and 5, the front
  // upper points; code -6 gives 9 and 8, the rear centres.
  static const int kSlots[6][2] = {{7, 5}, {6, 4}, {3, 1}, {2, 0}, {11, 10}, {9, 8}};
  if (code < -6) return false;
  *point = s.p[kSlots[-code - 1][0]];
  *counterpart = s.p[kSlots[-code - 1][1]];
  // round is only ever set, not cleared, so the caller chooses its start value and one call can
  // serve each end in turn.
  if (code <= -5) *round = true;
  return true;
}

// The two highlight directions of the camera for a car seen along u (view space): the sun and the sky
// less the view direction.
void AimHighlights(const FixedTransform& view) {
  // This writes the shared lighting state, so the caller has to save and restore it. Without a
  // perspective camera there is no single view direction, and the highlights are set to zero.
  LightingState& l = g_vertexLighting;
  if (OrthoScale != 0 || !CurrentCamera) {
    l.highlight1 = l.highlight2 = LightVec{0, 0, 0};
    return;
  }
  FixedVec3 u;
  FixedVec3::UnitOrUp(view.position, u);
  const Camera& c = *CurrentCamera;
  // Light direction less view direction, normalised, is the half vector: a surface whose normal
  // points along it reflects the light to the viewer.
  FixedVec3 h1{c.lightInCamera.x - u.x, c.lightInCamera.y - u.y, c.lightInCamera.z - u.z};
  FixedVec3 h2{c.skyInCamera.x - u.x, c.skyInCamera.y - u.y, c.skyInCamera.z - u.z};
  h1.Normalise();
  h2.Normalise();
  l.highlight1 = LightVec{h1.x, h1.y, h1.z};
  l.highlight2 = LightVec{h2.x, h2.y, h2.z};
}

}  // namespace

void GetWheelHubPoints(const Car& car, const Wheel& w, FixedVec3* lower, FixedVec3* upper, FixedVec3* centre) {
  const WheelDef& d = car.axles[w.axle == 1 ? 1 : 0];
  // A definition without an upright length (the straight-travel suspensions) still shows one, sized by
  // its rim.
  const float e = d.uprightOffset > 0.0f ? d.uprightOffset : 0.45f * d.rimRadius;
  const float c[3] = {w.centre.x, w.centre.y, w.centre.z};
  const float a[3] = {w.steeringAxis.x, w.steeringAxis.y, w.steeringAxis.z};
  *centre = FixedVec3{RoundFixed(c[0]), RoundFixed(c[1]), RoundFixed(c[2])};
  *lower = FixedVec3{RoundFixed(c[0] - e * a[0]), RoundFixed(c[1] - e * a[1]), RoundFixed(c[2] - e * a[2])};
  *upper = FixedVec3{RoundFixed(c[0] + e * a[0]), RoundFixed(c[1] + e * a[1]), RoundFixed(c[2] + e * a[2])};
}

void BeginLinkBatch() {
  ResetViewMatrix();
  Begin3DBatch(g_shared.plainWhite, 0, 0);
}

int DrawSuspensionLinks(const Car& car, const FixedTransform& view, bool all, int32_t L, int32_t cz) {
  const LightVec saved1 = g_vertexLighting.highlight1, saved2 = g_vertexLighting.highlight2;
  AimHighlights(view);
  UprightSlots slots;
  if (car.vehicleFlags & 0x1800) FillUprightSlots(car, slots);
  const bool flatModel = car.typeIndex == 4 || car.typeIndex == 10;
  const float Ld = float(L) / 65536.0f;
  int drawn = 0;
  const auto bar = [&](const FixedVec3& a, const FixedVec3& b, float width, bool flat, bool detailed) {
    if (drawn == 0) BeginLinkBatch();
    // Only bars that DrawBeam3D reports as drawn are counted.
    drawn += DrawBeam3D(view, a, b, width, flat, detailed) ? 1 : 0;
  };
  for (const FrameTube& t : car.frameTubes) {
    if (!all && !(t.flags & 1)) continue;
    const float width = t.thickness;
    if (t.from >= 0 && t.from == t.to) {
      // A cross bar from the point to its mirror image.
      FixedVec3 p, q;
      bool round = true;
      // Range grows with thickness: a bar of 0.02 m is dropped from a detail distance of 36 and
      // has eight faces only below 6.
      if (!LinkEnd(car, slots, t.from, &p, &q, &round) || !(Ld < width * 1800.0f)) continue;
      bar(p, q, width, false, Ld < width * 300.0f);
    } else if (t.from < 0 || t.to < 0) {
      FixedVec3 a, ca, b, cb;
      bool round = false;
      if (!LinkEnd(car, slots, t.from, &a, &ca, &round) || !LinkEnd(car, slots, t.to, &b, &cb, &round)) continue;
      const bool flat = flatModel && !round;
      // A plate shows more of its broad side the more squarely it is seen, so its range factor
      // runs from 0.5 at cz 0 to 2 at cz 1. This affects the distance tests only; the bar is drawn
      // with the plain width.
      const float w = flat ? (float(cz) / 65536.0f * 1.5f + 0.5f) * width : width;
      if (!(Ld < w * 1800.0f)) continue;
      const bool detailed = Ld < w * 300.0f;
      bar(a, b, width, flat, detailed);
      // The tube is defined for one side; joining the two counterparts gives its twin on the
      // other.
      bar(ca, cb, width, flat, detailed);
    } else {
      FixedVec3 a, ca, b, cb;
      bool round = true;
      if (!LinkEnd(car, slots, t.from, &a, &ca, &round) || !LinkEnd(car, slots, t.to, &b, &cb, &round) ||
          !(Ld < width * 1800.0f))
        continue;
      const bool detailed = Ld < width * 300.0f;
      bar(a, b, width, false, detailed);
      bar(ca, cb, width, false, detailed);
    }
  }
  if (drawn) {
    Flush3DBatch();
    SetViewMatrix(ViewMatrixFloat);
  }
  g_vertexLighting.highlight1 = saved1, g_vertexLighting.highlight2 = saved2;
  return drawn;
}

bool DrawBeam3D(const FixedTransform& placement, const FixedVec3& a, const FixedVec3& b, float width, bool flat,
                bool detailed) {
  FixedTransform P = placement;
  // In an orthographic view depth does not change the size, so the bar can be moved 1000 m deeper
  // without altering its outline.
  if (OrthoScale != 0) P.position.z += 1000 * 65536;
  FixedVec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
  d.Normalise();
  // The up vector must not run along the bar, or the cross product below would vanish. For a steep
  // bar the y axis is far enough from its direction.
  const FixedVec3 up = std::abs(d.z) < kSteepUp ? FixedVec3{0, 0, kFixedOne} : FixedVec3{0, kFixedOne, 0};
  FixedVec3 s = Cross(d, up);
  s.Normalise();
  const FixedVec3 t = Cross(d, s);
  FixedVec3 T, S;
  const int32_t *normalCos = g_coneCos, *normalSin = g_coneSin;
  if (!flat) {
    T = Scaled(t, RoundFixed(width));
    S = Scaled(s, RoundFixed(width));
  } else {
    // T is half a width and S two widths, so a width of 0.02 gives half axes of 0.01 and 0.04. A
    // round bar uses the width as its radius in both directions.
    T = Scaled(t, int32_t(std::lround(double(width) * 32768.0)));
    S = Scaled(s, int32_t(std::lround(double(width) * 131072.0)));
    // S.y is a divisor in the next step, so a plate with almost no extent along y is given up
    // first.
    if (std::abs(S.y) < 256) return false;
    // A plate lying along the car's y axis.
    S = FixedVec3{0, S.y + int32_t(int64_t(S.x) * S.x / S.y), 0};
    normalCos = g_coneNormalCos, normalSin = g_coneNormalSin;
  }
  int prevA = -1, prevB = -1;
  // Each corner adds one vertex at either end of the bar and joins them to the previous pair; the
  // first has no pair yet, marked by -1.
  const auto corner = [&](const FixedVec3& offset, const FixedVec3& normal) {
    FixedVec3 n;
    FixedMat3::Transform(P.rotation, normal, n);
    const uint32_t colour = ComputeHighlightColour(LightVec{n.x, n.y, n.z});
    FixedVec3 pa, pb;
    FixedTransform::ToWorld(P, Sum(a, offset), pa);
    FixedTransform::ToWorld(P, Sum(b, offset), pb);
    const int va = Add3DVertex(float(pa.x) * kFixedToFloat, float(pa.y) * kFixedToFloat, float(pa.z) * kFixedToFloat, 0, 0, colour);
    const int vb = Add3DVertex(float(pb.x) * kFixedToFloat, float(pb.y) * kFixedToFloat, float(pb.z) * kFixedToFloat, 0, 0, colour);
    if (prevA >= 0) Add3DQuad(prevA, va, vb, prevB);
    prevA = va, prevB = vb;
  };
  const auto at = [&](int k) {
    corner(Sum(Scaled(T, g_coneCos[k]), Scaled(S, g_coneSin[k])), Sum(Scaled(t, normalCos[k]), Scaled(s, normalSin[k])));
  };
  // The eight-sided outline starts and ends at 0 degrees, with 45 to 315 between. The four-sided
  // one starts at 315 and goes through 45, 135 and 225 back to 315. The repeated corner closes the
  // tube.
  if (detailed) {
    corner(T, t);
    for (int k = 0; k <= 6; ++k) at(k);
    corner(T, t);
  } else {
    at(6);
    for (int k : {0, 2, 4, 6}) at(k);
  }
  return true;
}

void DrawDisc3D(const FixedVec3& p, int32_t r, uint32_t colour) {
  FixedVec3 u;
  FixedVec3::UnitOrUp(p, u);
  // s is at right angles to the view direction u, and t to both, so the disc's plane faces the
  // viewer wherever the point lies.
  FixedVec3 s{u.y, -u.x, 0};
  s.Normalise();
  const FixedVec3 t = Cross(s, u);
  const auto vertex = [&](const FixedVec3& q) {
    return Add3DVertex(float(q.x) * kFixedToFloat, float(q.y) * kFixedToFloat, float(q.z) * kFixedToFloat, 0, 0, colour);
  };
  const int centre = vertex(p);
  int rim[8];
  rim[0] = vertex(Sum(p, Scaled(s, r)));
  for (int i = 0; i < 7; ++i)
    rim[i + 1] = vertex(Sum(Sum(p, Scaled(t, FixMul(r, g_coneSin[i]))), Scaled(s, FixMul(r, g_coneCos[i]))));
  // The modulo joins rim point 7 back to 0 and closes the disc.
  for (int i = 0; i < 8; ++i) Add3DTriangle(centre, rim[i], rim[(i + 1) % 8]);
}

}  // namespace kvz
