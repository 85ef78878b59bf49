#pragma once
// Cubic curves a·t³ + b·t² + c·t + d, in 16.16 (t from 0 to 0x10000) and in floats, and the path
// curve: a cubic detour over x and y between two nodes of a looped track path.
#include <cstdint>

#include "core/fixed.h"
#include "core/pathnode.h"

namespace kvz {

class DataFile;

struct Cubic {
  int32_t a = 0, b = 0, c = 0, d = 0;

  // From a0 at t = 0 to a1 at t = 1.
  void SetLinear(int32_t a0, int32_t a1);
  // Value p0 and slope t0 at t = 0, value p1 and slope t1 at t = 1 (32-bit arithmetic, wrapping).
  void SetHermite(int32_t p0, int32_t p1, int32_t t0, int32_t t1);
  // d + c·t + b·t² + a·t³, every product a 16.16 product, the terms added as 32-bit ints.
  int32_t Eval(int32_t t) const {
    int32_t t2 = FixMul(t, t);
    int32_t t3 = FixMul(t2, t);
    uint32_t v = static_cast<uint32_t>(d) + static_cast<uint32_t>(FixMul(c, t)) +
                 static_cast<uint32_t>(FixMul(b, t2)) + static_cast<uint32_t>(FixMul(a, t3));
    return static_cast<int32_t>(v);
  }
};

struct CubicF {
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;

  void SetHermite(float p0, float p1, float t0, float t1);
  float Eval(float t) const {
    float t2 = t * t;
    float t3 = t2 * t;
    return d + c * t + b * t2 + a * t3;
  }
};

struct PathSpline {
  int16_t value = 0;          // carried with the curve, not used by it
  int8_t startPercent = 0;    // start tangent scaled by (100 + p) / 100
  int8_t endPercent = 0;
  int32_t startNode = 0;
  int32_t endNode = 0;
  float endHeading = 0.0f;    // radians
  float endOffset = 0.0f;     // metres across the road at the end node
  Cubic x, y;

  static constexpr int kStoredSize = 24;

  // Both nodes lie inside the path. Every operation checks this first (the nodes come from files):
  // with bad nodes nothing is built or written and IsBlocked says blocked.
  bool NodesValid(const TrackPath& path) const;
  // Node steps from start to end along the looped path (0 when they are equal).
  int GetNodeSpan(const TrackPath& path) const;
  void Build(const TrackPath& path, const AiPathNode* records, int start, int end, float startOffset,
             float endOffset, float halfWidth);
  void BuildFromPoints(const TrackPath& path, int start, int end, const FixedVec3& startPoint,
                       const FixedVec3& endPoint, float startDirX, float startDirY, float endDirX, float endDirY,
                       int32_t startLength, int32_t endLength);
  // Across distance (metres) of the curve at each inner node, into perNode[node index].
  void GetLateralOffsets(const TrackPath& path, float* perNode) const;
  // 1 when a car of the half-width cannot drive the curve. An object of kind 1 beside it sets
  // touchedFlag. probe defaults to the world's.
  int IsBlocked(const TrackPath& path, const float* referenceLine, int& touchedFlag, float halfWidth,
                int allowedKind, ObjectKindProbe probe = g_objectKindProbe) const;
  // Writes the curve point of the k-th inner step into records[(firstIndex + k) mod recordCount]
  // (point x and y, z cleared). Wrapping keeps a curve that passes the last node inside the array.
  void StoreToNodes(const TrackPath& path, AiPathNode* records, int recordCount, int firstIndex) const;
  // The 24 stored bytes; the cubics are rebuilt by the caller.
  void Read(DataFile& f);
  void Write(DataFile& f) const;

  // Curve point at inner step k of span.
  void PointAt(int k, int span, int32_t& px, int32_t& py) const;
};

}  // namespace kvz
