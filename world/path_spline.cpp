/*
 * Builds a cubic detour between two nodes of a looped path, then samples it once per node step to
 * measure, test or store it. The end nodes and the cubics are the shared state: Build or
 * BuildFromPoints must set both before the sampling methods give meaningful results, and Read
 * restores the nodes but not the cubics. The sampling loops run from step 1 to span - 1, so the
 * end nodes themselves are not sampled, and a span of 0 or 1 does no work.
 */
#include "world/path_spline.h"

#include "core/datafile.h"
#include "core/dmath.h"

namespace kvz {

ObjectKindProbe g_objectKindProbe = nullptr;

namespace {

int32_t Wrap(int64_t v) { return Low32(v); }

// The curve has no height, so each probe starts at this fixed z and its motion runs along z alone.
constexpr int32_t kProbeHeight = -20 * kFixedOne;
constexpr int32_t kProbeDepth = -80 * kFixedOne;

float AcrossDistance(const PathNode& n, int32_t px, int32_t py) {
  float ox = static_cast<float>(static_cast<int64_t>(px) - n.position.x) * kFixedToFloat;
  float oy = static_cast<float>(static_cast<int64_t>(py) - n.position.y) * kFixedToFloat;
  return n.dir[1] * ox - n.dir[0] * oy;
}

// Kind 1 is absent because IsBlocked treats it as a touch before it asks here.
bool Blocks(int kind) {
  switch (kind) {
    case 2: case 3: case 4: case 5: case 8: case 11: case 13:
      return true;
    default:
      return false;
  }
}

}  // namespace



bool PathSpline::NodesValid(const TrackPath& path) const {
  return path.nodes && path.nodeCount > 0 && startNode >= 0 && startNode < path.nodeCount && endNode >= 0 &&
         endNode < path.nodeCount;
}

int PathSpline::GetNodeSpan(const TrackPath& path) const {
  if (!NodesValid(path)) return 0;
  // Adding nodeCount first keeps the value positive when the curve passes the last node: from 95
  // to 5 on 100 nodes gives (5 + 100 - 95) % 100 = 10.
  return (endNode + path.nodeCount - startNode) % path.nodeCount;
}

void PathSpline::PointAt(int k, int span, int32_t& px, int32_t& py) const {
  // The parameter is 16.16, from 0 at the start to 65536 at the end: step 1 of 4 is 16384. The
  // span must not be 0; the callers' loops never get here with one.
  int32_t t = static_cast<int32_t>(static_cast<int64_t>(k) * 0x10000 / span);
  px = x.Eval(t);
  py = y.Eval(t);
}

void PathSpline::Build(const TrackPath& path, const AiPathNode* records, int start, int end, float startOffset,
                       float endOffset, float halfWidth) {
  // The nodes are stored before the check, so after a refused build the later operations see the
  // bad nodes and refuse as well.
  startNode = start;
  endNode = end;
  if (!NodesValid(path)) return;
  const int n = path.nodeCount;
  const PathNode& s = path.nodes[start];
  const PathNode& e = path.nodes[end];
  float sdx = records ? records[start].direction[0] : s.dir[0];
  float sdy = records ? records[start].direction[1] : s.dir[1];
  float edx = records ? records[end].direction[0] : e.dir[0];
  float edy = records ? records[end].direction[1] : e.dir[1];
  FixedVec3 sp = s.GetPointAcross(halfWidth, startOffset);
  FixedVec3 ep = e.GetPointAcross(halfWidth, endOffset);
  const PathNode& next = path.nodes[(start + 1) % n];
  const PathNode& before = path.nodes[(end + n - 1) % n];
  FixedVec3 sv{s.position.x, s.position.y, 0}, nv{next.position.x, next.position.y, 0}, ev{e.position.x, e.position.y, 0},
      bv{before.position.x, before.position.y, 0};
  // The length of the node step beside each end, in 16.16 units and with height left out.
  float startLength = FixedDistance2D(sv, nv) * 65536.0f;
  float endLength = FixedDistance2D(ev, bv) * 65536.0f;
  float span = static_cast<float>(GetNodeSpan(path));
  // A tangent covers the whole curve, so the step length is multiplied by the number of steps: 5 m
  // steps, a span of 10 and a percentage of 20 give 5 * 10 * 1.2 = 60 m.
  float startScale = startLength * (static_cast<float>(startPercent + 100) * 0.01f) * span;
  float endScale = endLength * (static_cast<float>(endPercent + 100) * 0.01f) * span;
  x.SetHermite(sp.x, ep.x, RoundEven(startScale * sdx), RoundEven(endScale * edx));
  y.SetHermite(sp.y, ep.y, RoundEven(startScale * sdy), RoundEven(endScale * edy));
}

// Here the caller gives the step lengths, in the units of the points. They are scaled by the span
// as in Build, but the start and end percentages are not applied.
void PathSpline::BuildFromPoints(const TrackPath& path, int start, int end, const FixedVec3& startPoint,
                                 const FixedVec3& endPoint, float startDirX, float startDirY, float endDirX,
                                 float endDirY, int32_t startLength, int32_t endLength) {
  startNode = start;
  endNode = end;
  float span = static_cast<float>(GetNodeSpan(path));
  float s = span * static_cast<float>(startLength);
  float e = span * static_cast<float>(endLength);
  x.SetHermite(startPoint.x, endPoint.x, RoundEven(s * startDirX), RoundEven(e * endDirX));
  y.SetHermite(startPoint.y, endPoint.y, RoundEven(s * startDirY), RoundEven(e * endDirY));
}

// perNode is indexed by path node and needs nodeCount entries; entries outside the curve's inner
// nodes keep their values.
void PathSpline::GetLateralOffsets(const TrackPath& path, float* perNode) const {
  const int span = GetNodeSpan(path);
  for (int k = 1; k < span; k++) {
    int node = (startNode + k) % path.nodeCount;
    int32_t px, py;
    PointAt(k, span, px, py);
    perNode[node] = AcrossDistance(path.nodes[node], px, py);
  }
}

// Walks the inner nodes and stops at the first reason to refuse. touchedFlag is only ever set,
// never cleared, so the caller must initialise it, and it may be set even when the result is 1.
int PathSpline::IsBlocked(const TrackPath& path, const float* referenceLine, int& touchedFlag, float halfWidth,
                          int allowedKind, ObjectKindProbe probe) const {
  if (!NodesValid(path)) return 1;
  const int span = GetNodeSpan(path);
  bool startedAbove = false;
  bool prevInside = false;
  int insideChanges = 0;
  for (int k = 1; k < span; k++) {
    int node = (startNode + k) % path.nodeCount;
    const PathNode& n = path.nodes[node];
    int32_t px, py;
    PointAt(k, span, px, py);
    if (probe) {
      // Both sides of the car are probed, half a width to the left and right of the curve along
      // the node's right-hand vector.
      for (float side : {-1.0f, 1.0f}) {
        float across = side * halfWidth;
        FixedVec3 point{Wrap(static_cast<int64_t>(px) + RoundEven(across * n.dir[1] * 65536.0f)),
                        Wrap(static_cast<int64_t>(py) - RoundEven(across * n.dir[0] * 65536.0f)), kProbeHeight};
        int kind = probe(point, FixedVec3{0, 0, kProbeDepth});
        if (kind == 1) {
          touchedFlag = 1;
        } else if (kind >= 0 && Blocks(kind) && kind != allowedKind) {
          return 1;
        }
      }
    }
    float f = AcrossDistance(n, px, py);
    // The whole width must fit the outer limits: at offset 4.2 with half-width 1 the right edge is
    // at 5.2, which a limit of 5 refuses.
    if (f - halfWidth < n.outerLeft || f + halfWidth > n.outerRight) return 1;
    bool inside = f - halfWidth >= n.driveLeft && !(f + halfWidth > n.driveRight);
    float ref = referenceLine[node];
    if (k == 1) {
      startedAbove = f > ref;
    } else {
      // One change between inside and outside the drive limits is accepted, so a curve may start
      // or end beyond them. A second change, such as leaving and coming back, refuses it.
      if (inside != prevInside && ++insideChanges > 1) return 1;
      // The first sample fixes the side of the reference line and later ones may touch the line
      // but not cross it. A first sample exactly on the line counts as not above.
      if (startedAbove ? f < ref : f > ref) return 1;
    }
    prevInside = inside;
  }
  return 0;
}

void PathSpline::StoreToNodes(const TrackPath& path, AiPathNode* records, int recordCount, int firstIndex) const {
  if (recordCount <= 0 || firstIndex < 0) return;
  const int span = GetNodeSpan(path);
  for (int k = 1; k < span; k++) {
    // With 100 records and firstIndex 98, step 3 lands in record 1. The 64-bit sum cannot
    // overflow.
    AiPathNode& r = records[(static_cast<int64_t>(firstIndex) + k) % recordCount];
    PointAt(k, span, r.point.x, r.point.y);
    r.point.z = 0;
  }
}

// The two discarded shorts are padding that brings the record to 24 bytes; Write puts zeros there.
void PathSpline::Read(DataFile& f) {
  value = static_cast<int16_t>(f.ReadShort());
  f.ReadShort();
  startPercent = static_cast<int8_t>(f.ReadByte());
  endPercent = static_cast<int8_t>(f.ReadByte());
  f.ReadShort();
  startNode = f.ReadInt();
  endNode = f.ReadInt();
  endHeading = f.ReadFloat();
  endOffset = f.ReadFloat();
}

void PathSpline::Write(DataFile& f) const {
  f.WriteShort(value);
  f.WriteShort(0);
  f.WriteByte(static_cast<uint8_t>(startPercent));
  f.WriteByte(static_cast<uint8_t>(endPercent));
  f.WriteShort(0);
  f.WriteInt(startNode);
  f.WriteInt(endNode);
  f.WriteFloat(endHeading);
  f.WriteFloat(endOffset);
}

}  // namespace kvz
