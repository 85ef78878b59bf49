#pragma once
// The path curve: a cubic detour over x and y between two nodes of a looped track path, as the AI's
// track knowledge stores its racing line, and the AI's record of one path node.
#include <cstdint>

#include "core/cubic.h"
#include "core/fixed.h"
#include "world/path.h"

namespace kvz {

class DataFile;

// One record of the AI's track knowledge per path node.
struct AiPathNode {
  float offset = 0.0f;  // racing line across the road, metres
  float speed = 0.0f, curvature = 0.0f, verticalTerm = 0.0f, rearGrip = 0.0f, frontGrip = 0.0f;
  float camber = 0.0f, slope = 0.0f, camberFactor = 0.0f, step = 0.0f, rollingValue = 0.0f;
  uint8_t leftKind = 0, rightKind = 0, kind = 0, rough = 0, brake = 0, throttle = 0;
  FixedVec3 point;
  float direction[3] = {};
  float normal[3] = {};
};

// The world's object probe (the track world's contact query at a point along a motion): returns the
// kind byte of the world object hit, or -1 when nothing is hit. Null while no world is loaded.
using ObjectKindProbe = int (*)(const FixedVec3& point, const FixedVec3& motion);
extern ObjectKindProbe g_objectKindProbe;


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
