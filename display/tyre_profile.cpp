/*
 * Turns an axle's tyre and rim sizes into a cross-section of points and edges, then revolves its
 * rigid part into a triangle mesh. BuildTyreProfile puts points at fixed indices, joins the tyre
 * before the rim, appends the rim design's outline if given, and works out normals last, when
 * every edge is in. BuildWheelMesh needs that finished profile and uses the edge order to pass
 * over the tyre. Its vertices point at the profile's colours, so the profile must stay in place,
 * unchanged, while the mesh is used.
 */
#include "display/tyre_profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "display/wheel_shape.h"
#include "vehicle/rim.h"
#include "core/fixed.h"

namespace kvz {

namespace {

const uint8_t kGrey[4] = {32, 32, 32, 0}, kDarkGrey[4] = {16, 16, 16, 0}, kBlack[4] = {0, 0, 0, 0};

// The shading of the builders: hub half-width, strength and whether it is one-sided.
struct Shading {
  float hub = 1.0f, strength = 0.0f;
  bool on = true, asymmetric = false;
};

// Ignores the fourth byte, so a rim colour of exactly 32, 32, 32 is shaded by the tyre's rule.
bool IsGrey(const uint8_t* c) { return std::memcmp(c, kGrey, 3) == 0; }

void SetPoint(TyreProfilePoint& p, const Shading& s, float x, float y, const uint8_t* colour, float v, uint8_t kind,
              uint8_t a, uint8_t b) {
  p = TyreProfilePoint{};
  p.x = x, p.y = y, p.v = v, p.kind = kind, p.neighbourA = a, p.neighbourB = b, p.weight = 1.0f;
  std::memcpy(p.colour, colour, 4);
  if (!s.on) return;
  float f;
  const float k = s.strength, G0 = s.hub > 0.0f ? s.hub : 1.0f;
  if (s.asymmetric) {
    // Grey fades across the whole width, from 0 at x = -hub to 1 at x = hub. Other colours stay at
    // 1 - k on the negative side and climb to full at the positive hub edge.
    f = IsGrey(colour) ? (G0 + x) / 2.0f / G0 : (x < 0.0f ? 1.0f - k : x / G0 * k + (1.0f - k));
  } else {
    if (IsGrey(colour)) return;
    // Darkest at the centre plane: with k = 0.4, x = 0 keeps 0.6 of the colour and x = hub keeps
    // all of it.
    f = std::fabs(x) / G0 * k + (1.0f - k);
  }
  // A strength above 1 can make f negative; such points turn black here, before the cast to a
  // byte.
  if (f < 0.01f) {
    p.colour[0] = p.colour[1] = p.colour[2] = 0;
  } else if (f < 0.99f) {
    for (int i = 0; i < 3; ++i) p.colour[i] = uint8_t(std::lround(float(colour[i]) * f));
  }
}

void AddEdge(TyreProfile& p, int a, int b) {
  // A full table drops the edge without a sign to the caller.
  if (p.edgeCount >= kProfileEdges) return;
  TyreProfileEdge& e = p.edges[p.edgeCount++];
  e = TyreProfileEdge{};
  e.a = a, e.b = b;
}

void Unit(float* v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  if (l > 0.0f) v[0] /= l, v[1] /= l;
}

// The rim design's outline in the cross-section: x about the mean of its first two points scaled to
// the rim's half width, y a quarter of the hub ring's radius a unit. Each spoke record joins two outline
// points (its first two values) in the material its third value names; points 0 and 1 of an edge
// whose third and fourth values are both 0 are the rim faces' own points. The spoke material (named
// "M2spoke", present when a point lies on the axis) is not shaded. Points and edges beyond the
// profile's room are left out.
void AddRimOutline(TyreProfile& out, const RimDesign& rim, Shading s, float h, float Rh) {
  // Reads points 12 and 13 and appends at pointCount, so the caller must have set all of these
  // first.
  const size_t count = rim.outline.size();
  if (count < 2 || rim.spokes.empty()) return;
  const auto name = [&](size_t m) {
    char text[13] = {};
    std::memcpy(text, rim.materials[m].bytes + 4, 12);
    return std::string(text);
  };
  int spoke = -1;
  for (const auto& p : rim.outline)
    if (p[1] == 0.0f) {
      for (size_t m = 0; m < rim.materials.size() && spoke < 0; ++m)
        if (strcasecmp(name(m).c_str(), "M2spoke") == 0) spoke = int(m);
      break;
    }
  const float cx = (rim.outline[0][0] + rim.outline[1][0]) / 2.0f, span = rim.outline[1][0] - cx;
  // With first points at x = 2 and 10, cx is 6 and span 4, so they land on -h and h. Equal x
  // values give scale 0, which puts the outline on the centre plane instead of dividing by zero.
  const float xs = span != 0.0f ? h / span : 0.0f, ys = Rh / 4.0f;
  struct Mapped {
    int32_t point, n1, n2;
    int index;
  };
  std::vector<Mapped> mapped;
  const uint8_t white[4] = {200, 200, 200, 0};
  for (const SpokeRecord& e : rim.spokes) {
    if (out.edgeCount >= kProfileEdges) break;
    const int32_t a = e.v[0], b = e.v[1];
    if (a < 0 || b < 0 || size_t(a) >= count || size_t(b) >= count) continue;
    const int material = rim.materials.empty() ? -1 : std::clamp(e.v[2], 0, int(rim.materials.size()) - 1);
    const uint8_t* colour = material >= 0 ? rim.materials[size_t(material)].bytes : white;
    s.on = material != spoke || spoke < 0;
    const auto map = [&](int32_t point) {
      if (point < 2 && e.v[2] == 0 && e.v[3] == 0) return 12 + point;
      // A point is shared just between spokes with the same third and fourth values; others get a
      // copy, so that colours and summed normals do not mix between materials.
      for (const Mapped& m : mapped)
        if (m.point == point && m.n1 == e.v[2] && m.n2 == e.v[3]) return m.index;
      if (out.pointCount >= kProfilePoints) return -1;
      const int i = out.pointCount++;
      float x, y;
      if (point < 2) {
        x = out.points[12 + point].x, y = out.points[12 + point].y;
      } else {
        x = (rim.outline[size_t(point)][0] - cx) * xs, y = rim.outline[size_t(point)][1] * ys;
      }
      SetPoint(out.points[i], s, x, y, colour, 0.125f, kProfileRigid, 0, 0);
      mapped.push_back(Mapped{point, e.v[2], e.v[3], i});
      return i;
    };
    const int ma = map(a), mb = map(b);
    if (ma >= 0 && mb >= 0) AddEdge(out, ma, mb);
  }
}

}  // namespace

bool BuildTyreProfile(const WheelDef& d, const uint8_t modelColour[4], bool innerBlack, bool round, bool textureFlag,
                      bool asymmetric, TyreProfile& out, const RimDesign* rim) {
  // Cleared before the checks, so a refused definition leaves no points or edges of an earlier
  // build. The negated comparisons also refuse NaN.
  out = TyreProfile{};
  const float W = d.tyreWidth, R = d.tyreRadius, S = d.shoulderRadius;
  if (!(W > 0.0f) || !(R > 0.0f) || !(d.rimRadius > 0.0f)) return false;
  const float w = W / 2.0f, h = d.rimWidth / 2.0f + 0.005f, Z = d.rimRadius + 0.015f;
  const float Rh = d.rimRadius - 0.001f * float(d.rimBytes[4]);
  const float G0 = h + 0.001f * float(d.rimBytes[1]), Hw = std::max(w, G0);
  const bool edgeFlag = d.rimBytes[3] == 1;
  float u, e, f, c, b, dd;
  // The round flag must match the one given to DeriveWheelShape, because S comes from a different
  // formula for each shape. The b and c formulas are repeated there for the tread width and must
  // stay in step.
  if (round) {
    u = R - 0.0123f * S, e = 0.1564f * S, f = R - 0.109f * S, c = 0.4539f * S, b = R - 0.2929f * S;
    dd = Z + (b - Z) / 2.0f;
  } else {
    u = R, f = R - 0.02f * W;
    dd = Z + (edgeFlag ? 0.125f : 0.3f) * (f - Z);
    const float B = 0.3f * (f - Z);
    // With W = 0.2, R = 0.3 and Z = 0.2: f = 0.296, B = 0.0288, b = 0.2672, c = 0.0712. Taking e
    // as c / 3 splits the tread into three equal zones.
    b = f - B, c = w - B, e = c / 3.0f;
  }
  const uint8_t* inner = innerBlack ? kBlack : modelColour;
  // Each tyre type above 3 has its own eighth of the picture: type 5 starts at row 0.625 and its
  // tread ends at 0.75, the row of point 15.
  const float F = d.tyreType > 3 ? 0.125f * float(d.tyreType) : (textureFlag ? 0.125f : 0.0f);
  Shading s;
  s.hub = G0, s.strength = 0.1f * float(d.rimBytes[5]), s.asymmetric = asymmetric;
  const uint8_t side = edgeFlag ? kProfileRim : kProfileSidewall;
  TyreProfilePoint* P = out.points;
  SetPoint(P[0], s, -G0, Z, kDarkGrey, 0.125f, kProfileRim, 0, 0);
  SetPoint(P[1], s, -Hw, dd, kGrey, 0.125f, side, 0, edgeFlag ? 0 : 8);
  SetPoint(P[2], s, -c, f, kGrey, F + 0.0125f, kProfileTread, 0, 0);
  SetPoint(P[3], s, -e, u, kGrey, F + 0.045f, kProfileTread, 0, 0);
  SetPoint(P[4], s, e, u, kGrey, F + 0.08f, kProfileTread, 0, 0);
  SetPoint(P[5], s, c, f, kGrey, F + 0.1125f, kProfileTread, 0, 0);
  SetPoint(P[6], s, Hw, dd, kGrey, 0.125f, side, edgeFlag ? 0 : 9, edgeFlag ? 0 : 7);
  SetPoint(P[7], s, G0, Z, kDarkGrey, 0.125f, kProfileRim, 0, 0);
  // Points 8 and 14, like 9 and 15, share a position but not a texture row: the side wall keeps
  // row 0.125 while the shoulder runs on into the tread's rows.
  SetPoint(P[8], s, -w, b, kGrey, 0.125f, kProfileSidewall, 1, round ? 8 : 2);
  SetPoint(P[9], s, w, b, kGrey, 0.125f, kProfileSidewall, round ? 9 : 5, 6);
  SetPoint(P[10], s, -G0, Z, inner, 0.125f, kProfileRigid, 0, 0);
  SetPoint(P[11], s, G0, Z, modelColour, 0.125f, kProfileRigid, 0, 0);
  SetPoint(P[12], s, -h, Rh, inner, 0.125f, kProfileRigid, 0, 0);
  SetPoint(P[13], s, h, Rh, modelColour, 0.125f, kProfileRigid, 0, 0);
  SetPoint(P[14], s, -w, b, kGrey, F, kProfileSidewall, round ? 14 : 1, 2);
  SetPoint(P[15], s, w, b, kGrey, F + 0.125f, kProfileSidewall, 5, round ? 15 : 6);
  int n = 16;
  // Doubles points 1 and 6 so that the rim edge and the side wall have separate normals and meet
  // in a sharp crease.
  if (edgeFlag) {
    SetPoint(P[16], s, -Hw, dd, kGrey, 0.125f, kProfileRim, 0, 0);
    SetPoint(P[17], s, Hw, dd, kGrey, 0.125f, kProfileRim, 0, 0);
    n = 18;
  }
  const int step = d.rimBytes[2];
  const int stepPoint = n;
  if (step) {
    SetPoint(P[n], s, -G0, Z - 0.001f * float(step), inner, 0.125f, kProfileRigid, 0, 0);
    SetPoint(P[n + 1], s, G0, Z - 0.001f * float(step), modelColour, 0.125f, kProfileRigid, 0, 0);
    n += 2;
  }
  out.pointCount = n;
  // Exactly kTyreEdges edges must be added before the rim's. They run from negative x over the
  // tread to positive x, which makes the normal (-dy, dx) point outwards; reversing one would turn
  // its normal inwards.
  AddEdge(out, 0, edgeFlag ? 16 : 1);
  AddEdge(out, 1, 8);
  AddEdge(out, 14, 2);
  AddEdge(out, 2, 3);
  AddEdge(out, 3, 4);
  AddEdge(out, 4, 5);
  AddEdge(out, 5, 15);
  AddEdge(out, 9, 6);
  AddEdge(out, edgeFlag ? 17 : 6, 7);
  // The inner face is walked outwards from the axis and the outer face back towards it, again for
  // outward normals.
  if (step) {
    AddEdge(out, 12, stepPoint);
    AddEdge(out, stepPoint + 1, 13);
    AddEdge(out, stepPoint, 10);
    AddEdge(out, 11, stepPoint + 1);
  } else {
    AddEdge(out, 12, 10);
    AddEdge(out, 11, 13);
  }
  if (rim) AddRimOutline(out, *rim, s, h, Rh);
  // Edge normals and the lines the visibility test reads; point normals from their edges.
  for (int i = 0; i < out.edgeCount; ++i) {
    TyreProfileEdge& ed = out.edges[i];
    const TyreProfilePoint &A = P[ed.a], &B = P[ed.b];
    float dx = B.x - A.x;
    const float dy = B.y - A.y;
    ed.normal[0] = -dy, ed.normal[1] = dx;
    Unit(ed.normal);
    // Unit normals are summed, so a long edge counts no more than a short one at a shared point.
    for (int k = 0; k < 2; ++k) P[ed.a].normal[k] += ed.normal[k], P[ed.b].normal[k] += ed.normal[k];
    if (std::fabs(dy) > 0.0001f) {
      // Done after the normal is taken, so the nudge that avoids dividing by zero does not tilt
      // it.
      if (std::fabs(dx) < 0.0001f) dx = dx > 0.0f ? 0.0001f : -0.0001f;
      const float sl = dy / dx;
      // The x where the line meets the axis. From (-0.10, 0.20) to (-0.11, 0.23), sl is -3, the
      // intercept -0.033 and the stored slope 3: it takes the sign of dy. Edges of nearly constant
      // y keep 0 for both.
      ed.intercept = A.x - A.y / sl;
      ed.slope = dx > 0.0f ? sl : -sl;
    }
  }
  for (int i = 0; i < out.pointCount; ++i) Unit(P[i].normal);
  if (!round) {
    // Gives both copies of each shoulder point one normal, hiding the seam between their edges in
    // the shading.
    for (const auto& pair : {std::pair{8, 14}, std::pair{9, 15}}) {
      float m[2] = {P[pair.first].normal[0] + P[pair.second].normal[0], P[pair.first].normal[1] + P[pair.second].normal[1]};
      Unit(m);
      for (int k = 0; k < 2; ++k) P[pair.first].normal[k] = P[pair.second].normal[k] = m[k];
    }
  }
  return true;
}

void BuildWheelMesh(const TyreProfile& p, int n, const WheelTextureRegion& t, WheelMesh& out) {
  out.vertices.clear();
  out.triangles.clear();
  int column[kProfilePoints];
  int columns = 0;
  for (int i = 0; i < p.pointCount; ++i) column[i] = p.points[i].kind == kProfileRigid ? columns++ : -1;
  // Triangle indices are 16-bit, so a larger mesh is left empty rather than letting them wrap.
  if (n <= 0 || columns == 0 || n * columns > 65535) return;
  // The floor of 64 keeps a flat or unset region from dividing by zero.
  const float dY = float(std::max(64, t.yHigh - t.yLow)), dZ = float(std::max(64, t.zHigh - t.zLow));
  for (int i = 0; i < n; ++i) {
    const float a = -kTwoPi * float(i) / float(n), c = std::cos(a), s = std::sin(a);
    for (int k = 0; k < p.pointCount; ++k) {
      const TyreProfilePoint& q = p.points[k];
      if (column[k] < 0) continue;
      WheelMeshVertex v{};
      v.position[0] = int32_t(std::lround(65536.0f * q.x));
      v.position[1] = int32_t(std::lround(65536.0f * c * q.y));
      v.position[2] = int32_t(std::lround(65536.0f * s * q.y));
      v.normal[0] = int32_t(std::lround(65536.0f * q.normal[0]));
      v.normal[1] = int32_t(std::lround(65536.0f * c * q.normal[1]));
      v.normal[2] = int32_t(std::lround(65536.0f * s * q.normal[1]));
      // The picture is projected flat along the axle, not wrapped round: yLow maps to us / 64 and
      // yHigh to (us + du) / 64. The other coordinate is flipped, so zLow gives the larger v.
      v.u = float(t.us) / 64.0f + float(t.du) / 64.0f * float(v.position[1] - t.yLow) / dY;
      v.v = 1.0f - (float(t.vs) / 64.0f + float(t.dv) / 64.0f * float(v.position[2] - t.zLow) / dZ);
      v.colour = q.colour;
      out.vertices.push_back(v);
    }
  }
  for (int i = 0; i < n; ++i) {
    // The last segment joins back to the first ring. With 4 columns and 24 segments, segment 23
    // starts at vertex 92 and its next ring at 0.
    const int C = i * columns, N = i + 1 < n ? (i + 1) * columns : 0;
    for (int e = kTyreEdges; e < p.edgeCount; ++e) {
      const int a = column[p.edges[e].a], b = column[p.edges[e].b];
      if (a < 0 || b < 0) continue;
      // Two triangles fill the quad between the rings, sharing the diagonal from C + a to N + b;
      // both keep the same winding.
      for (int v : {C + a, N + b, C + b, C + a, N + a, N + b}) out.triangles.push_back(uint16_t(v));
    }
  }
}

}  // namespace kvz
