#include "core/cubic.h"

#include "core/datafile.h"
#include "core/dmath.h"

namespace kvz {

ObjectKindProbe g_objectKindProbe = nullptr;

namespace {

int32_t Wrap(int64_t v) { return Low32(v); }

constexpr int32_t kProbeHeight = -20 * kFixedOne;
constexpr int32_t kProbeDepth = -80 * kFixedOne;

float AcrossDistance(const PathNode& n, int32_t px, int32_t py) {
  float ox = static_cast<float>(static_cast<int64_t>(px) - n.x) * kFixedToFloat;
  float oy = static_cast<float>(static_cast<int64_t>(py) - n.y) * kFixedToFloat;
  return n.dir[1] * ox - n.dir[0] * oy;
}

bool Blocks(int kind) {
  switch (kind) {
    case 2: case 3: case 4: case 5: case 8: case 11: case 13:
      return true;
    default:
      return false;
  }
}

}  // namespace

FixedVec3 PathNode::GetPointAcross(const PathNode& node, float margin, float s) {
  float low = node.roadLeft + (margin + 1.0f);
  float high = node.roadRight - (margin + 1.0f);
  if (s < low) s = low;
  if (s > high) s = high;
  return FixedVec3{Wrap(static_cast<int64_t>(node.x) + RoundAway(s * node.dir[1] * 65536.0f)),
                   Wrap(static_cast<int64_t>(node.y) - RoundAway(s * node.dir[0] * 65536.0f)), node.z};
}

void Cubic::SetLinear(int32_t a0, int32_t a1) {
  a = 0;
  b = 0;
  c = Wrap(static_cast<int64_t>(a1) - a0);
  d = a0;
}

void Cubic::SetHermite(int32_t p0, int32_t p1, int32_t t0, int32_t t1) {
  uint32_t P0 = static_cast<uint32_t>(p0), P1 = static_cast<uint32_t>(p1);
  uint32_t T0 = static_cast<uint32_t>(t0), T1 = static_cast<uint32_t>(t1);
  a = static_cast<int32_t>(2u * P0 - 2u * P1 + T0 + T1);
  b = static_cast<int32_t>(3u * P1 - 3u * P0 - 2u * T0 - T1);
  c = t0;
  d = p0;
}

void CubicF::SetHermite(float p0, float p1, float t0, float t1) {
  a = 2.0f * p0 - 2.0f * p1 + t0 + t1;
  b = 3.0f * p1 - 3.0f * p0 - 2.0f * t0 - t1;
  c = t0;
  d = p0;
}

bool PathSpline::NodesValid(const TrackPath& path) const {
  return path.nodes && path.nodeCount > 0 && startNode >= 0 && startNode < path.nodeCount && endNode >= 0 &&
         endNode < path.nodeCount;
}

int PathSpline::GetNodeSpan(const TrackPath& path) const {
  if (!NodesValid(path)) return 0;
  return (endNode + path.nodeCount - startNode) % path.nodeCount;
}

void PathSpline::PointAt(int k, int span, int32_t& px, int32_t& py) const {
  int32_t t = static_cast<int32_t>(static_cast<int64_t>(k) * 0x10000 / span);
  px = x.Eval(t);
  py = y.Eval(t);
}

void PathSpline::Build(const TrackPath& path, const AiPathNode* records, int start, int end, float startOffset,
                       float endOffset, float halfWidth) {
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
  FixedVec3 sp = PathNode::GetPointAcross(s, halfWidth, startOffset);
  FixedVec3 ep = PathNode::GetPointAcross(e, halfWidth, endOffset);
  const PathNode& next = path.nodes[(start + 1) % n];
  const PathNode& before = path.nodes[(end + n - 1) % n];
  FixedVec3 sv{s.x, s.y, 0}, nv{next.x, next.y, 0}, ev{e.x, e.y, 0}, bv{before.x, before.y, 0};
  float startLength = FixedDistance2D(sv, nv) * 65536.0f;
  float endLength = FixedDistance2D(ev, bv) * 65536.0f;
  float span = static_cast<float>(GetNodeSpan(path));
  float startScale = startLength * (static_cast<float>(startPercent + 100) * 0.01f) * span;
  float endScale = endLength * (static_cast<float>(endPercent + 100) * 0.01f) * span;
  x.SetHermite(sp.x, ep.x, RoundEven(startScale * sdx), RoundEven(endScale * edx));
  y.SetHermite(sp.y, ep.y, RoundEven(startScale * sdy), RoundEven(endScale * edy));
}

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

void PathSpline::GetLateralOffsets(const TrackPath& path, float* perNode) const {
  const int span = GetNodeSpan(path);
  for (int k = 1; k < span; k++) {
    int node = (startNode + k) % path.nodeCount;
    int32_t px, py;
    PointAt(k, span, px, py);
    perNode[node] = AcrossDistance(path.nodes[node], px, py);
  }
}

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
    if (f - halfWidth < n.outerLeft || f + halfWidth > n.outerRight) return 1;
    bool inside = f - halfWidth >= n.roadLeft && !(f + halfWidth > n.roadRight);
    float ref = referenceLine[node];
    if (k == 1) {
      startedAbove = f > ref;
    } else {
      if (inside != prevInside && ++insideChanges > 1) return 1;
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
    AiPathNode& r = records[(static_cast<int64_t>(firstIndex) + k) % recordCount];
    PointAt(k, span, r.point.x, r.point.y);
    r.point.z = 0;
  }
}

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
