// The shape of a road section between its two end profiles: the spine along one edge, the span across,
// each curve's lateral and height cubic, the rows of points, the surface normals, and the contact query
// of a moving point. Fixed point throughout but for the solve for t and the final normal.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/dmath.h"
#include "core/fixed.h"
#include "world/path.h"
#include "world/road_section.h"
#include "world/world.h"

namespace kvz {

namespace {

// Caps a curve's yaw at its ends, so the tangent taken in Init stays finite: tan(0.46 pi) is about
// 7.9.
constexpr float kMaxYaw = 1.4451327f;  // 0.46 pi
// FindContact still accepts a point this far past an end line, so rounding at the seam between two
// sections does not lose it.
constexpr int32_t kEndSlack = 655;     // 0.01 m
// A level is built from at most this many rows along the section, whatever its segment length says.
constexpr int32_t kMaxAlong = 4096;

// Sums and differences of 16.16 values wrap as the fixed-point code's products do.
int32_t W(int64_t v) { return Low32(v); }
FixedVec3 Sub(const FixedVec3& a, const FixedVec3& b) {
  return {W(int64_t(a.x) - b.x), W(int64_t(a.y) - b.y), W(int64_t(a.z) - b.z)};
}
FixedVec3 Add(const FixedVec3& a, const FixedVec3& b) {
  return {W(int64_t(a.x) + b.x), W(int64_t(a.y) + b.y), W(int64_t(a.z) + b.z)};
}
// Takes 64 bits, so even the lowest 32-bit value has a magnitude.
int64_t Abs(int64_t v) { return v < 0 ? -v : v; }
// The horizontal vector v scaled by the 16.16 value s.
FixedVec3 Scaled(const FixedVec3& v, int32_t s) { return {FixMul(v.x, s), FixMul(v.y, s), 0}; }
// a / b in 16.16, 0 when b is 0 or the quotient leaves the 32-bit range.
int32_t Div(int64_t a, int64_t b) {
  // Zero also stands for "no usable quotient", so a caller that must tell the two apart has to
  // test the divisor itself.
  if (b == 0) return 0;
  // The dividend is widened to 128 bits because a 64-bit value times 65536 may not fit in 64. The
  // quotient truncates toward zero: Div(1, 4) is 16384, or 0.25.
  const __int128 q = static_cast<__int128>(a) * 65536 / b;
  return q > INT32_MAX || q < INT32_MIN ? 0 : static_cast<int32_t>(q);
}
float Metres(int64_t v) { return static_cast<float>(v) * kFixedToFloat; }
// Horizontal cross product in 16.16 (square metres).
int32_t Cross2(const FixedVec3& a, const FixedVec3& b) {
  return Low32((static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(a.y) * b.x) >> 16);
}

// The cubic part-way from a to b, coefficient by coefficient.
Cubic Between(const Cubic& a, const Cubic& b, int32_t s) {
  // With s = 0 this yields p and with s = 65536 it yields q. The sum is made unsigned so that it
  // wraps instead of overflowing a signed value.
  auto mix = [s](int32_t p, int32_t q) {
    return static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(FixMul(s, Low32(static_cast<int64_t>(q) - p))));
  };
  return {mix(a.a, b.a), mix(a.b, b.b), mix(a.c, b.c), mix(a.d, b.d)};
}

}  // namespace

// Cross product of dir with the offset from the line's point: positive to the left of dir,
// negative to the right. It is a distance in 16.16 metres as long as dir has unit length: with dir
// (1, 0), a point 2 m up in y gives 131072.
int32_t EndLineDistance(const FixedVec3& point, const FixedVec3& line, const FixedVec3& dir) {
  return Low32(((static_cast<int64_t>(point.y) - line.y) * dir.x - (static_cast<int64_t>(point.x) - line.x) * dir.y) >>
               16);
}

// Derives the section's shape from its two profiles, which must already hold their final positions
// and points. The order matters: the axes and extremes give the spine and span, these give each
// curve's cubics, and the bounds come last because they sample the cubics at the finest level.
void CurveObject::Init() {
  ProfileObject* p0 = endProfile[0];
  ProfileObject* p1 = endProfile[1];
  if (!p0 || !p1) {
    SetBoxToPosition();
    boundingRadius = 0;
    centre = {x, y, 0};
    return;
  }
  if (sectionFlags & 2) {
    // A joined far profile keeps its own shape, and the request to copy is withdrawn.
    if (p1->IsJoined()) {
      sectionFlags &= ~2;
    } else {
      // The far end takes the near end's shape; its point table is made to fit, and caps that would
      // name points it no longer has are dropped.
      p1->heading = p0->heading;
      if (p1->pointCount != p0->pointCount) {
        p1->pointCount = p0->pointCount;
        // At least one element is allocated, so an empty profile still owns an array.
        p1->points.reset(new ProfilePoint[std::max<int>(p0->pointCount, 1)]);
        // Setting capCount to 0 also ends this loop, so a single bad cap drops the whole list.
        for (int i = 0; i < p1->capCount; ++i)
          for (uint8_t q : p1->caps[i].point)
            if (q >= p1->pointCount) p1->capCount = 0;
      }
      std::copy(p0->points.get(), p0->points.get() + p0->pointCount, p1->points.get());
    }
  }
  x = static_cast<int32_t>((static_cast<int64_t>(p0->x) + p1->x) >> 1);
  y = static_cast<int32_t>((static_cast<int64_t>(p0->y) + p1->y) >> 1);

  // The side of each profile that the section attaches to decides whether its heading is turned by
  // half a turn.
  float h[2] = {p0->heading + (endSide[0] != 1 ? kPi : 0.0f), p1->heading + (endSide[1] != 1 ? kPi : 0.0f)};
  endAxis[0] = {RoundEven(DCos(h[0]) * 65536.0f), RoundEven(DSin(h[0]) * 65536.0f), 0};
  // The second axis is negated so that both run the same way across. With both headings 0 and
  // sides 1 and 0, h is 0 and pi, and both axes become (1, 0). lateral1 changes sign for the same
  // reason.
  endAxis[1] = {-RoundEven(DCos(h[1]) * 65536.0f), -RoundEven(DSin(h[1]) * 65536.0f), 0};

  auto lateral0 = [&](const SectionCurve& c) { return p0->GetPointLateral(endSide[0], c.endPoint[0]); };
  auto lateral1 = [&](const SectionCurve& c) { return -p1->GetPointLateral(endSide[1], c.endPoint[1]); };
  int32_t min0 = 0, max0 = 0, min1 = 0, max1 = 0;
  for (int i = 0; i < curveCount; ++i) {
    int32_t a = lateral0(curves[i]), b = lateral1(curves[i]);
    // The first curve seeds the extremes; starting from 0 would pull in the profile's centre even
    // when every curve lies to one side of it.
    min0 = i ? std::min(min0, a) : a, max0 = i ? std::max(max0, a) : a;
    min1 = i ? std::min(min1, b) : b, max1 = i ? std::max(max1, b) : b;
  }
  // An edge without a straight edge curve on it gets a metre of margin.
  bool minEdge = false, maxEdge = false;
  for (int i = 0; i < curveCount; ++i) {
    if (curves[i].kind != 2) continue;
    int32_t a = lateral0(curves[i]), b = lateral1(curves[i]);
    // A straight curve counts as the edge when it is outermost at both ends, not at one alone.
    if (a == min0 && b == min1) minEdge = true;
    if (a == max0 && b == max1) maxEdge = true;
  }
  auto widen = [](int32_t& v, int32_t by) { v = W(int64_t(v) + by); };
  if (!maxEdge) widen(max0, kFixedOne), widen(max1, kFixedOne);
  if (!minEdge) widen(min0, -kFixedOne), widen(min1, -kFixedOne);
  // A lone straight edge curve gets no margin above, which leaves the span empty. Widening both
  // ways makes it usable: a curve at 3 m spans 2 m to 4 m, and the divisions by the span length
  // below keep a divisor.
  if (min0 == max0) widen(min0, -kFixedOne), widen(max0, kFixedOne);
  if (min1 == max1) widen(min1, -kFixedOne), widen(max1, kFixedOne);

  FixedVec3 at0{p0->x, p0->y, 0}, at1{p1->x, p1->y, 0};
  FixedVec3 minStart = Add(at0, Scaled(endAxis[0], min0)), minEnd = Add(at1, Scaled(endAxis[1], min1));
  FixedVec3 maxStart = Add(at0, Scaled(endAxis[0], max0)), maxEnd = Add(at1, Scaled(endAxis[1], max1));
  const FixedVec3 minEdgeVector = Sub(minEnd, minStart), maxEdgeVector = Sub(maxEnd, maxStart);
  int32_t minLength = IntLength2D(minEdgeVector.x, minEdgeVector.y);
  int32_t maxLength = IntLength2D(maxEdgeVector.x, maxEdgeVector.y);
  // This is the mean of both edges and not the spine's own length: edges of 90 m and 110 m give
  // 100 m, though the spine is the 90 m one.
  spineLength = static_cast<int32_t>((static_cast<int64_t>(minLength) + maxLength) / 2);
  int32_t origin0, origin1;
  // The shorter edge becomes the spine; on a tie it is the max edge. The origins remember which
  // lateral counts as 0.
  if (minLength < maxLength) {
    spineStart = minStart, spineEnd = minEnd, origin0 = min0, origin1 = min1;
  } else {
    spineStart = maxStart, spineEnd = maxEnd, origin0 = max0, origin1 = max1;
  }
  // The span runs from min to max whichever edge is the spine, so laterals are negative when the
  // spine is the max edge.
  spanVector[0] = Scaled(endAxis[0], W(int64_t(max0) - min0));
  spanVector[1] = Scaled(endAxis[1], W(int64_t(max1) - min1));
  int32_t span0 = IntLength2D(spanVector[0].x, spanVector[0].y);
  int32_t span1 = IntLength2D(spanVector[1].x, spanVector[1].y);

  for (int i = 0; i < curveCount; ++i) {
    SectionCurve& c = curves[i];
    // Bit 1 is worked out afresh, since the profiles may have moved since the last Init.
    c.curveFlags &= ~2;
    bool edge0 = p0->IsJoined() || p0->GetPointEdgeKind(endSide[0], c.endPoint[0]) != 0;
    bool edge1 = p1->IsJoined() || p1->GetPointEdgeKind(endSide[1], c.endPoint[1]) != 0;
    if (edge0 && edge1) {
      // An edge at both ends forces the curve straight, whatever kind it had before.
      c.kind = 2;
      // Both ends fall on the same world point, so the curve has no length. BuildRows then repeats
      // that point and GetNormals uses straight up.
      if (p0->GetPointWorld(endSide[0], c.endPoint[0]) == p1->GetPointWorld(endSide[1], c.endPoint[1]))
        c.curveFlags |= 2;
    }
    // Laterals are shares of the span measured from the spine: with extremes -4 m and 4 m and the
    // spine on the max edge, a curve at 0 gets (0 - 4) / 8 = -0.5.
    int32_t l0 = Div(static_cast<int64_t>(lateral0(c)) - origin0, span0);
    int32_t l1 = Div(static_cast<int64_t>(lateral1(c)) - origin1, span1);
    float g0 = p0->GetPointSlope(endSide[0], c.endPoint[0]) + c.slopeAdd[0];
    // Slopes count in the direction from end 0 to end 1, so the far profile's own slope changes
    // sign while the curve's addition does not.
    float g1 = c.slopeAdd[1] - p1->GetPointSlope(endSide[1], c.endPoint[1]);
    float a0 = std::clamp(p0->GetPointYaw(endSide[0], c.endPoint[0]) + c.yawAdd[0], -kMaxYaw, kMaxYaw);
    float a1 = std::clamp(p1->GetPointYaw(endSide[1], c.endPoint[1]) + c.yawAdd[1], -kMaxYaw, kMaxYaw);
    // The chords join the two ends at a constant lateral: chord0 at the curve's first lateral,
    // chord1 at its last.
    FixedVec3 from0 = Add(spineStart, Scaled(spanVector[0], l0)), to0 = Add(spineEnd, Scaled(spanVector[1], l0));
    FixedVec3 from1 = Add(spineStart, Scaled(spanVector[0], l1)), to1 = Add(spineEnd, Scaled(spanVector[1], l1));
    FixedVec3 chord0 = Sub(to0, from0), chord1 = Sub(to1, from1);
    if (c.kind == 0) {
      int32_t length0 = IntLength2D(chord0.x, chord0.y), length1 = W(-int64_t(IntLength2D(chord1.x, chord1.y)));
      // Holding the lateral constant would carry the curve along the chord, including the chord's
      // part across the profile. The Hermite slope cancels that part, so with no yaw the curve
      // leaves square to the profile. If the chord drifts 10 m across a 20 m span, the starting
      // slope is -0.5; the yaw adds its tangent times the chord's length.
      int32_t t0 = W(int64_t(RoundEven(static_cast<float>(chord0.x) * DCos(h[0]) + static_cast<float>(chord0.y) * DSin(h[0]))) +
                     RoundEven(DTan(a0) * static_cast<float>(length0)));
      // The same cancellation at the far end. h[1] points against endAxis[1] and length1 is
      // negative, so the sum is already negated and Div takes t1 as it is.
      int32_t t1 = W(int64_t(RoundEven(static_cast<float>(chord1.x) * DCos(h[1]) + static_cast<float>(chord1.y) * DSin(h[1]))) +
                     RoundEven(DTan(a1) * static_cast<float>(length1)));
      c.lateral.SetHermite(l0, l1, Div(-static_cast<int64_t>(t0), span0), Div(t1, span1));
    } else {
      c.lateral.SetLinear(l0, l1);
    }
    int32_t z0 = p0->GetPointHeight(endSide[0], c.endPoint[0]);
    int32_t z1 = p1->GetPointHeight(endSide[1], c.endPoint[1]);
    if (c.kind == 2) {
      c.height.SetLinear(z0, z1);
    } else {
      // Profile slopes are per metre, but the cubic needs them per whole section. The horizontal
      // run converts them: 0.04 over 50 m becomes 2 m.
      FixedVec3 run = Sub(Add(spineEnd, Scaled(spanVector[1], l1)), Add(spineStart, Scaled(spanVector[0], l0)));
      float run16 = static_cast<float>(IntLength2D(run.x, run.y));
      c.height.SetHermite(z0, z1, RoundEven(run16 * g0), RoundEven(run16 * g1));
    }
  }

  // Levels of detail: only the first is drawn from the section's own strips.
  float segments = Metres(spineLength) / segmentLength;
  // A segment length of zero gives infinity or NaN and falls back to one segment. The cap of 1e9
  // keeps the float within range for rounding, and kMaxAlong keeps the count within int16_t.
  int32_t n = std::isfinite(segments) ? std::clamp(RoundEven(std::min(segments, 1e9f)), 1, kMaxAlong) : 1;
  for (LodLevelDef& l : levels) l = LodLevelDef{};
  levels[0].along = static_cast<int16_t>(n);
  levels[0].across = 1;
  if (n <= 2) {
    levelCount = 1;
    // 16384 m is 2^30 in 16.16; twice that would no longer fit in 32 bits.
    levels[0].maxDistance = 16384 * kFixedOne;
  } else if (n <= 5) {
    levelCount = 2;
    levels[0].maxDistance = 64 * kFixedOne;
    levels[1].along = static_cast<int16_t>(std::max(n >> 2, 1));
    levels[1].maxDistance = 16384 * kFixedOne;
  } else {
    // A 47 m spine with 5 m segments rounds to 9, so the levels have 9, 4 and 2 segments along.
    levelCount = 3;
    levels[0].maxDistance = 64 * kFixedOne;
    levels[1].along = static_cast<int16_t>(n >> 1);
    levels[1].maxDistance = 256 * kFixedOne;
    levels[2].along = static_cast<int16_t>(std::max(n >> 2, 1));
    levels[2].maxDistance = 16384 * kFixedOne;
  }
  usesDistance = 0;

  boundingRadius = 0;
  if (curveCount == 0) {
    SetBoxToPosition();
    centre = {x, y, 0};
    return;
  }
  BuildBounds();
}

// Fills n + 1 rows of curveCount points each, with point i of row k at k * curveCount + i. Missing
// profiles or curves leave the list empty, which callers must check.
void CurveObject::BuildRows(int along, std::vector<FixedVec3>& rows) const {
  rows.clear();
  const ProfileObject* p0 = endProfile[0];
  const ProfileObject* p1 = endProfile[1];
  if (!p0 || !p1 || curveCount == 0) return;
  int32_t n = std::clamp(along, 1, kMaxAlong);
  rows.resize(static_cast<size_t>(n + 1) * curveCount);
  // The first and last rows come straight from the profiles instead of the cubics, so sections
  // that share a profile meet without rounding gaps.
  for (int i = 0; i < curveCount; ++i) rows[i] = p0->GetPointWorld(endSide[0], curves[i].endPoint[0]);
  // Each step is truncated by less than one unit, so the drift stays below 4096 units (about 6 cm)
  // even at the largest n, and the last row does not depend on it.
  FixedVec3 stepP{Low32((static_cast<int64_t>(spineEnd.x) - spineStart.x) / n),
                  Low32((static_cast<int64_t>(spineEnd.y) - spineStart.y) / n), 0};
  FixedVec3 stepS{Low32((static_cast<int64_t>(spanVector[1].x) - spanVector[0].x) / n),
                  Low32((static_cast<int64_t>(spanVector[1].y) - spanVector[0].y) / n), 0};
  FixedVec3 P = spineStart, S = spanVector[0];
  for (int32_t k = 1; k < n; ++k) {
    P = Add(P, stepP);
    S = Add(S, stepS);
    int32_t t = Div(k, n);
    FixedVec3* row = &rows[static_cast<size_t>(k) * curveCount];
    for (int i = 0; i < curveCount; ++i) {
      const SectionCurve& c = curves[i];
      if (c.curveFlags & 2) {
        row[i] = rows[i];
        continue;
      }
      int32_t l = c.lateral.Eval(t);
      // A point is the spine at t plus the interpolated span times the lateral; the height has its
      // own cubic.
      row[i] = {W(int64_t(P.x) + FixMul(S.x, l)), W(int64_t(P.y) + FixMul(S.y, l)), c.height.Eval(t)};
    }
  }
  FixedVec3* last = &rows[static_cast<size_t>(n) * curveCount];
  for (int i = 0; i < curveCount; ++i) last[i] = p1->GetPointWorld(endSide[1], curves[i].endPoint[1]);
}

void CurveObject::BuildBounds() {
  std::vector<FixedVec3> rows;
  BuildRows(levels[0].along, rows);
  if (rows.empty()) {
    SetBoxToPosition();
    centre = {x, y, 0};
    return;
  }
  // The box starts from a real point; starting from zero would stretch it to the world's origin.
  boxMinX = boxMaxX = rows[0].x;
  boxMinY = boxMaxY = rows[0].y;
  int32_t zMin = rows[0].z, zMax = rows[0].z;
  for (const FixedVec3& p : rows) {
    boxMinX = std::min(boxMinX, p.x), boxMaxX = std::max(boxMaxX, p.x);
    boxMinY = std::min(boxMinY, p.y), boxMaxY = std::max(boxMaxY, p.y);
    zMin = std::min(zMin, p.z), zMax = std::max(zMax, p.z);
  }
  centre = {static_cast<int32_t>((static_cast<int64_t>(boxMinX) + boxMaxX) >> 1),
            static_cast<int32_t>((static_cast<int64_t>(boxMinY) + boxMaxY) >> 1),
            static_cast<int32_t>((static_cast<int64_t>(zMin) + zMax) >> 1)};
  float largest = 0.0f;
  for (const FixedVec3& p : rows) {
    // The centre is subtracted in fixed point before the conversion, which keeps float precision
    // far from the origin.
    float dx = Metres(static_cast<int64_t>(p.x) - centre.x), dy = Metres(static_cast<int64_t>(p.y) - centre.y);
    float dz = Metres(static_cast<int64_t>(p.z) - centre.z);
    largest = std::max(largest, dx * dx + dy * dy + dz * dz);
  }
  boundingRadius = RoundEven(std::sqrt(largest) * 65536.0f);
}

// Gives two normals per part at parameter t: entry 2p for its curve A and 2p + 1 for its curve B.
// A part without width or height keeps zero normals unless a smooth curve fills them in the last
// pass.
void CurveObject::GetNormals(int32_t t, std::vector<FixedVec3>& normals) const {
  normals.assign(static_cast<size_t>(partCount) * 2, FixedVec3{});
  if (curveCount == 0) return;
  struct At {
    int32_t l, dl, z, dz, m;
    FixedVec3 sum;
  } at[kMaxSectionCurves];
  for (int i = 0; i < curveCount; ++i) {
    const SectionCurve& c = curves[i];
    At& a = at[i];
    a.l = c.lateral.Eval(t), a.dl = c.lateral.Slope(t);
    a.z = c.height.Eval(t), a.dz = c.height.Slope(t);
    // The derivative of t times the lateral, needed because the span itself changes with t. The
    // position is start + tD + (S0 + t dS) l, so its tangent is D + S0 l' + dS (l + t l').
    a.m = W(int64_t(a.l) + FixMul(t, a.dl));
    a.sum = {};
  }
  FixedVec3 D = Sub(spineEnd, spineStart), dS = Sub(spanVector[1], spanVector[0]);
  FixedVec3 S = Add(spanVector[0], Scaled(dS, t));
  int32_t w = IntLength2D(S.x, S.y);
  // A span under about 4 mm has no reliable direction, so the unit vector stays zero.
  FixedVec3 u = w > 255 ? FixedVec3{Div(S.x, w), Div(S.y, w), 0} : FixedVec3{};
  for (int p = 0; p < partCount; ++p) {
    const SurfacePart& part = parts[p];
    const At& a = at[part.curveA];
    const At& b = at[part.curveB];
    int32_t dl = W(int64_t(b.l) - a.l), dz = W(int64_t(b.z) - a.z);
    if (dl == 0 && dz == 0) continue;
    // The true across vector divided by the span length w, which keeps its direction: with w = 10
    // m, dl = 0.5 and dz = 1 m, (5, 0, 1) becomes (0.5, 0, 0.1).
    FixedVec3 across{FixMul(dl, u.x), FixMul(dl, u.y), w > 255 ? Div(dz, w) : 0};
    for (int e = 0; e < 2; ++e) {
      int ci = e ? part.curveB : part.curveA;
      FixedVec3 n;
      if (curves[ci].curveFlags & 2) {
        n = {0, 0, kFixedOne};
      } else {
        const At& c = at[ci];
        FixedVec3 along{W(int64_t(D.x) + FixMul(spanVector[0].x, c.dl) + FixMul(dS.x, c.m)),
                        W(int64_t(D.y) + FixMul(spanVector[0].y, c.dl) + FixMul(dS.y, c.m)), c.dz};
        FixedCrossNormal(across, along, n);
      }
      normals[static_cast<size_t>(p) * 2 + e] = n;
      at[ci].sum = Add(at[ci].sum, n);
    }
  }
  // Smoothing needs a second pass because a curve's sum is complete once the parts on both sides
  // have added to it. Curves without bit 0 keep their face normals and so a hard crease.
  for (int p = 0; p < partCount; ++p)
    for (int e = 0; e < 2; ++e) {
      int ci = e ? parts[p].curveB : parts[p].curveA;
      FixedVec3 sum = at[ci].sum;
      if (!(curves[ci].curveFlags & 1) || sum == FixedVec3{}) continue;
      if (sum.Normalise()) normals[static_cast<size_t>(p) * 2 + e] = sum;
    }
}

bool CurveObject::IsNear(const FixedVec3& point, int32_t distance) const {
  // The section lies to the right of its far axis and to the left of its near one, so reversing
  // the near axis makes positive mean "outside" at both ends.
  FixedVec3 back{-endAxis[0].x, -endAxis[0].y, 0};
  return EndLineDistance(point, spineEnd, endAxis[1]) <= distance && EndLineDistance(point, spineStart, back) <= distance;
}

int32_t CurveObject::BumpHeight(const TrackMaterial& m, int32_t t, int32_t x, int32_t y) const {
  const int32_t amplitude = m.BumpAmplitude();
  const World* w = g_trackWorld;
  if (amplitude == 0 || !w) return 0;
  const int shift = m.BumpShift(), kind = m.BumpKind();
  const BumpMap& map = w->bumpMap;
  if (kind == 1 || kind == 2) {
    // n whole periods of 2^shift along the section.
    const int64_t period = int64_t(1) << shift;
    // Rounding to whole periods lets the pattern end where it began: a 100 m spine with 16 m
    // periods gets 6.
    const int64_t n = std::clamp<int64_t>((int64_t(spineLength) + period / 2) / period, 1, 65536);
    const int64_t along = int64_t(t) * 65536 / (65536 / n);
    if (kind == 2) return amplitude * map.table[(along / 256) & 255];
    int64_t phase = along & 0xFFFF;
    // Folds the phase into a triangle that peaks mid-period at 64 times the amplitude; a phase of
    // 49152 folds to 16384 and gives 32 times.
    if (phase > 32768) phase = 65536 - phase;
    return static_cast<int32_t>(phase * 128 * amplitude / 65536);
  }
  const uint32_t mask = (uint32_t(1) << shift) - 1;
  // The map is a 256 by 256 tile that repeats every 2^shift units. The top 8 of the masked bits
  // choose the column, and those of y the row, already multiplied by 256. The shift must lie
  // between 16 and 31 here.
  const uint32_t column = (uint32_t(x) & mask) >> (shift - 8);
  const uint32_t row = ((uint32_t(y) & mask) >> (shift - 16)) & 0xFF00;
  return amplitude * map.texels[column + row];
}

// Q is the point at the end of its step and V its motion over that step. A hit's fraction is
// measured backwards from Q, so the position is Q - fV. The caller's contact.fraction is the value
// to beat: a larger one means an earlier crossing, so passing the same contact through several
// sections keeps the earliest.
bool CurveObject::FindContact(const FixedVec3& Q, const FixedVec3& V, WorldContact& contact, BumpState* bump) const {
  if (curveCount == 0 || !IsNear(Q, kEndSlack)) return false;
  const FixedVec3 D = Sub(spineEnd, spineStart);
  const FixedVec3& S0 = spanVector[0];
  const FixedVec3 dS = Sub(spanVector[1], spanVector[0]);
  const int64_t qx = static_cast<int64_t>(Q.x) - spineStart.x, qy = static_cast<int64_t>(Q.y) - spineStart.y;

  // Where along the section the point lies: the t at which it sits on the line across.
  float Dx = Metres(D.x), Dy = Metres(D.y), Sx = Metres(S0.x), Sy = Metres(S0.y);
  float dSx = Metres(dS.x), dSy = Metres(dS.y), Qx = Metres(qx), Qy = Metres(qy);
  // Solves (S0 + t dS) x (q - tD) = 0, which is quadratic when the span changes direction or
  // length unevenly along the section. For parallel ends a is 0: D = (0, 100), S0 = (10, 0) and q
  // = (5, 25) give b = -1000, c = 250 and t = 0.25.
  float a = Dx * dSy - Dy * dSx;
  float b = (Dx * Sy - Dy * Sx) + (dSx * Qy - dSy * Qx);
  float c = Sx * Qy - Sy * Qx;
  float tf;
  if (std::fabs(a) >= 0.001f) {
    float disc = b * b - 4.0f * a * c;
    // Written as a negation so that NaN is rejected too.
    if (!(disc >= 0.001f)) return false;
    // The span normally lies to the right of the spine's direction, which makes b negative. This
    // root then approaches -c / b as a shrinks, in line with the linear case.
    tf = -0.5f * (b + std::sqrt(disc)) / a;
  } else if (std::fabs(b) >= 0.001f) {
    tf = -c / b;
  } else {
    return false;
  }
  // The limit keeps t within 32 bits once scaled by 65536.
  if (!std::isfinite(tf) || std::fabs(tf) > 16384.0f) return false;
  const int32_t t = RoundEven(tf * 65536.0f);

  // Lateral and height of the curves that bound collidable parts.
  int32_t lat[kMaxSectionCurves], hgt[kMaxSectionCurves];
  bool used[kMaxSectionCurves] = {};
  for (int p = 0; p < partCount; ++p)
    if (parts[p].collide) used[parts[p].curveA] = used[parts[p].curveB] = true;
  int32_t lmin = 0, lmax = 0;
  bool any = false;
  for (int i = 0; i < curveCount; ++i) {
    if (!used[i]) continue;
    lat[i] = curves[i].lateral.Eval(t);
    hgt[i] = curves[i].height.Eval(t);
    lmin = any ? std::min(lmin, lat[i]) : lat[i];
    lmax = any ? std::max(lmax, lat[i]) : lat[i];
    any = true;
  }
  if (!any) return false;

  // The point's own lateral coordinate, from the larger component of the span.
  int64_t num, den;
  // The larger component avoids dividing by one that is nearly zero when the span runs along an
  // axis.
  if (Abs(S0.y) < Abs(S0.x)) {
    num = qx - FixMul(t, D.x);
    den = static_cast<int64_t>(S0.x) + FixMul(t, dS.x);
  } else {
    num = qy - FixMul(t, D.y);
    den = static_cast<int64_t>(S0.y) + FixMul(t, dS.y);
  }
  if (std::llabs(den) < 66) return false;
  int64_t lq64 = num * 65536 / den;
  if (lq64 > INT32_MAX || lq64 < INT32_MIN) return false;
  const int32_t lq = static_cast<int32_t>(lq64);

  const FixedVec3 S = Add(S0, Scaled(dS, t));
  // Cross product over length gives the section's width square to the spine. At 10 m wide, one
  // metre is about 6553 lateral units, or 0.1.
  int32_t k = Div(Cross2(S, D), spineLength);
  if (k > 255) {
    int64_t metre = (static_cast<int64_t>(kFixedOne) << 16) / k;  // one metre across, in lateral units
    if (lq < lmin - metre || lq > lmax + metre) return false;
  }
  const int32_t w = IntLength2D(S.x, S.y);
  if (w <= 255) return false;
  const FixedVec3 u{Div(S.x, w), Div(S.y, w), 0};
  // The point meets the surface as high as the bumps last found under it; without a state, the bare one.
  const int32_t z = W(int64_t(Q.z) - (bump ? bump->value : 0));
  const int32_t uv = Low32(((static_cast<int64_t>(u.x) * V.x) >> 16) + ((static_cast<int64_t>(u.y) * V.y) >> 16));

  bool found = false;
  for (int p = 0; p < partCount; ++p) {
    const SurfacePart& part = parts[p];
    if (!part.collide) continue;
    int ia = part.curveA, ib = part.curveB;
    int32_t la = lat[ia], lb = lat[ib], za = hgt[ia], zb = hgt[ib];
    int32_t dl = W(int64_t(lb) - la);
    int32_t N = Div(static_cast<int64_t>(zb) - za, w);
    int64_t O = std::max(Abs(dl), Abs(N));
    if (O == 0) continue;
    // The strip's normal in the upright plane across the section, scaled by its larger component
    // instead of its length. That spares a root and does no harm, as e and s carry the same scale
    // and it cancels in f. The order of curves A and B decides which side is open.
    int32_t acrossShare = Div(-static_cast<int64_t>(N), O), upShare = Div(dl, O);
    const int32_t lqa = W(int64_t(lq) - la), za2 = W(int64_t(z) - za);
    int32_t e = W(int64_t(FixMul(FixMul(lqa, w), acrossShare)) + FixMul(za2, upShare));
    if (e >= 0) continue;  // the point lies on the open side of the strip
    int32_t s = W(int64_t(FixMul(uv, acrossShare)) + FixMul(V.z, upShare));
    if (!(s < -256 && s < e)) continue;  // not moving into it, or it started below it
    // How far back along the step the surface was crossed: 0.1 m below a flat strip after falling
    // 0.5 m gives f = 0.2. The tests above keep it below one whole step.
    int32_t f = Div(e, s);
    if (f <= contact.fraction) continue;
    // The crossing must lie between the strip's two curves.
    int32_t gx = FixMul(dl, w), gy = W(int64_t(zb) - za);
    int64_t m = std::max(Abs(gx), Abs(gy));
    if (m <= 255) continue;
    int32_t rx = W(int64_t(FixMul(lqa, w)) - FixMul(f, uv)), ry = W(int64_t(za2) - FixMul(f, V.z));
    int64_t rg = ((static_cast<int64_t>(rx) * gx) >> 16) + ((static_cast<int64_t>(ry) * gy) >> 16);
    int64_t gg = ((static_cast<int64_t>(gx) * gx) >> 16) + ((static_cast<int64_t>(gy) * gy) >> 16);
    // The crossing's distance from curve A along the strip, with 128 units of slack at either end
    // so that a point on the seam of two strips is not missed by both.
    const __int128 along = static_cast<__int128>(rg) * 65536 / m;
    if (along < -128 || along > static_cast<__int128>(gg) * 65536 / m + 128) continue;
    int32_t sigma = gg > 0 ? Div(rg, gg) : 0;
    // Blending the two curves' cubics at the crossing gives the slope along the section there, so
    // the normal varies smoothly across a twisted strip.
    Cubic cl = Between(curves[ia].lateral, curves[ib].lateral, sigma);
    Cubic ch = Between(curves[ia].height, curves[ib].height, sigma);
    int32_t l = cl.Eval(t), dLat = cl.Slope(t), dz = ch.Slope(t);
    int32_t m2 = W(int64_t(l) + FixMul(t, dLat));
    float alongX = Metres(static_cast<int64_t>(D.x) + FixMul(S0.x, dLat) + FixMul(dS.x, m2));
    float alongY = Metres(static_cast<int64_t>(D.y) + FixMul(S0.y, dLat) + FixMul(dS.y, m2));
    float alongZ = Metres(dz);
    float acrossX = Metres(FixMul(dl, u.x)), acrossY = Metres(FixMul(dl, u.y)), acrossZ = Metres(N);
    float nx = acrossY * alongZ - acrossZ * alongY;
    float ny = acrossZ * alongX - acrossX * alongZ;
    float nz = acrossX * alongY - acrossY * alongX;
    float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(length > 0.0f)) continue;
    // Traced back from the real Q, not the lowered z, so the contact sits on top of the bump
    // height.
    contact.position = {W(int64_t(Q.x) - FixMul(f, V.x)), W(int64_t(Q.y) - FixMul(f, V.y)),
                        W(int64_t(Q.z) - FixMul(f, V.z))};
    contact.normal[0] = nx / length, contact.normal[1] = ny / length, contact.normal[2] = nz / length;
    contact.material = g_trackWorld ? g_trackWorld->materials.Get(part.material) : nullptr;
    contact.word = 0;
    // Raises the bar for the remaining parts, which now need an earlier crossing to replace this
    // one.
    contact.fraction = f;
    contact.checkpoint =
        checkpoint && (static_cast<uint32_t>(configMaskCheckpoint) & g_checkpointSelectMask) ? checkpoint : 0;
    if (bump && contact.material) {
      // On the same bumps the height follows them; onto other bumps it keeps this step's height.
      const TrackMaterial& m = *contact.material;
      if (m.BumpSignature() == bump->signature) {
        const int32_t b = BumpHeight(m, t, contact.position.x, contact.position.y);
        // A blend of 0 takes the new height at once; otherwise the value moves by that share of
        // the difference, so 32768 goes half way.
        bump->value = bump->blend ? W(int64_t(bump->value) + FixMul(W(int64_t(b) - bump->value), bump->blend)) : b;
      } else {
        bump->blend = kFixedOne;
        bump->signature = m.BumpSignature();
      }
    }
    found = true;
  }
  return found;
}

}  // namespace kvz
